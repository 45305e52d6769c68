// CPDAPI_* exports by provider handle: the provider's entry point with the
// arguments unchanged. Each clears the caller's error buffer first, checks
// the handle's valid mark and the entry point, and answers a bad handle
// itself. No lock: these run on the transport's threads at once; each is
// counted as a call by handle (CallByHandle) from before its check until the
// provider returns, so that no module is unloaded under it.
#include "cipherhub/cipherhub.h"
#include "dispatcher.h"

namespace kelda::cipherhub {
namespace {

// The bound entry point, or null for a bad handle or a missing entry point.
template <typename Fn>
Fn* entry_point(const cp_provider_record* provider, Fn* cp_provider_entry_points::*slot, char* error,
                uint32_t error_size) {
  // Clearing comes before the handle check, so a bad handle leaves an empty error buffer and
  // writes no message of its own. The memory exports pass a null buffer and a size of 0 here.
  ErrorText(error, error_size).clear();
  // record_valid reads the valid mark that uninitialisation clears. Each caller constructs its
  // CallByHandle before calling this, so uninitialisation either finds the call already counted
  // and waits for it, or the call finds the handle invalid.
  if (!record_valid(provider)) return nullptr;
  // A provider may leave any entry point unbound. Null is then returned, and each caller answers
  // with its own failure value instead of calling.
  return provider->entry.*slot;
}

// The entry point in slot called with args and the error buffer, or
// `invalid` for a bad handle or a missing entry point.
template <typename Fn, typename R, typename... Args>
R forward(const cp_provider_record* provider, Fn* cp_provider_entry_points::*slot, R invalid,
          char* error, uint32_t error_size, Args... args) {
  // The counter lives until forward returns, so it covers both the handle check and the whole
  // provider call. The module cannot be unloaded in between.
  CallByHandle call;
  Fn* fn = entry_point(provider, slot, error, error_size);
  // The error buffer and its size always go after the forwarded arguments, matching the provider's
  // signature. For example, CPDAPI_Random ends up calling fn(buffer, length, error, error_size).
  return fn != nullptr ? fn(args..., error, error_size) : invalid;
}

// Opened and freed contexts count against removing their provider.
void count_context(const cp_provider_record* provider, int delta) noexcept {
  // This is noexcept because an exception from the look-up or the lock is swallowed. A failure to
  // count never turns a provider call that succeeded into a failed export.
  try {
    Dispatcher& d = dispatcher();
    // The dispatcher's lock is taken here, unlike in the forwarded calls, because open_contexts
    // lives in the table, which the lock guards.
    kelda::platform::Lock lock(d.lock);
    ProviderEntry* entry = d.table.find_by_record(provider);
    // If the record is no longer in the table, the count is simply skipped.
    if (entry == nullptr) return;
    if (delta > 0) {
      ++entry->open_contexts;
    } else if (entry->open_contexts > 0) {
      --entry->open_contexts;
    }
  } catch (...) {
  }
}

}  // namespace
}  // namespace kelda::cipherhub

using namespace kelda::cipherhub;
using EP = cp_provider_entry_points;

extern "C" {

CpapiContext* CPDAPI_NewCryptoContext(cp_provider_record* provider, int32_t type_or_usage,
                                      uint16_t language, uint16_t sub_language, uint16_t dialect,
                                      uintptr_t owner, int32_t init_mode, CpapiParamCallback callback,
                                      uintptr_t callback_value, const char* ini_path,
                                      const void* params, uintptr_t value1, uintptr_t value2,
                                      uintptr_t value3, char* error, uint32_t error_size) {
  CpapiContext* context = nullptr;
  {
    // The inner block ends the counted call before count_context takes the dispatcher's lock. The
    // count therefore covers only the check and the provider's own call.
    CallByHandle call;
    auto* fn = entry_point(provider, &EP::new_crypto_context, error, error_size);
    // A bad handle or a missing entry point returns a null context, and nothing is counted.
    if (fn == nullptr) return nullptr;
    // A null or empty ini_path falls back to the ini_file stored in the provider's record. For
    // example, passing "" makes the provider receive provider->ini_file.
    const char* ini = ini_path != nullptr && ini_path[0] != '\0' ? ini_path : provider->ini_file;
    context = fn(provider, type_or_usage, language, sub_language, dialect, owner, init_mode, callback,
                 callback_value, ini, params, value1, value2, value3, error, error_size);
  }
  // Only a non-null context adds to the provider's open_contexts.
  if (context != nullptr) count_context(provider, +1);
  return context;
}

int32_t CPDAPI_FreeCryptoContext(cp_provider_record* provider, CpapiContext* context,
                                 uintptr_t value1, uintptr_t value2, uintptr_t value3,
                                 uintptr_t value4, char* error, uint32_t error_size) {
  int32_t result = 0;
  {
    CallByHandle call;
    auto* fn = entry_point(provider, &EP::free_crypto_context, error, error_size);
    // The handle is checked before the context, so a bad handle returns 0 even when the context is
    // null.
    if (fn == nullptr) return 0;
    // A null context is answered with success (1) without calling the provider, and the
    // open-context count is left unchanged.
    if (context == nullptr) return 1;
    result = fn(context, value1, value2, value3, value4, error, error_size);
  }
  // Only a result of exactly 1 lowers the count. Any other value from the provider leaves the
  // context counted.
  if (result == 1) count_context(provider, -1);
  return result;
}

int32_t CPDAPI_SignData(cp_provider_record* provider, CpapiContext* context, const void* data,
                        uint32_t data_length, void** buffer, uint32_t* length, uintptr_t value1,
                        uintptr_t value2, uintptr_t value3, uintptr_t value4, char* error,
                        uint32_t error_size) {
  // The signing and checking exports answer a bad handle or a missing entry point with 0.
  return forward(provider, &EP::sign_data, 0, error, error_size, context, data, data_length, buffer,
                 length, value1, value2, value3, value4);
}

int32_t CPDAPI_IsDataSigned(cp_provider_record* provider, CpapiContext* context, const void* data,
                            uint32_t data_length, const CpapiSignedData* split, uintptr_t value1,
                            uintptr_t value2, uintptr_t value3, char* error, uint32_t error_size) {
  return forward(provider, &EP::is_data_signed, 0, error, error_size, context, data, data_length, split,
                 value1, value2, value3);
}

int32_t CPDAPI_CheckData(cp_provider_record* provider, CpapiContext* context, const void* data,
                         uint32_t data_length, void** content, uint32_t* content_length,
                         CpapiSenderInfo* sender, uintptr_t value1, uintptr_t value2,
                         uintptr_t value3, char* error, uint32_t error_size) {
  return forward(provider, &EP::check_data, 0, error, error_size, context, data, data_length, content,
                 content_length, sender, value1, value2, value3);
}

int32_t CPDAPI_Random(cp_provider_record* provider, void* buffer, uint32_t length, char* error,
                      uint32_t error_size) {
  return forward(provider, &EP::random, 0, error, error_size, buffer, length);
}

int32_t CPDAPI_EnCryptData(cp_provider_record* provider, CpapiContext* context, const void* input,
                           uint32_t length, void** out, uint32_t* out_length, uintptr_t value1,
                           uintptr_t value2, uintptr_t value3, uintptr_t value4, char* error,
                           uint32_t error_size) {
  // Encryption and decryption report a bad handle as CP_CRYPT_ERROR rather than 0, so callers test
  // the same value they would get from the provider.
  return forward(provider, &EP::encrypt_data, CP_CRYPT_ERROR, error, error_size, context, input,
                 length, out, out_length, value1, value2, value3, value4);
}

int32_t CPDAPI_DeCryptData(cp_provider_record* provider, CpapiContext* context, const void* input,
                           uint32_t length, void** out, uint32_t* out_length, uintptr_t value1,
                           uintptr_t value2, uintptr_t value3, uintptr_t value4, char* error,
                           uint32_t error_size) {
  return forward(provider, &EP::decrypt_data, CP_CRYPT_ERROR, error, error_size, context, input,
                 length, out, out_length, value1, value2, value3, value4);
}

// The handle appears twice: once to look up the entry point, and again as the first forwarded
// argument. A bad handle gives CP_HANDSHAKE_ERROR.
int32_t CPDAPI_HandShake(cp_provider_record* provider, CpapiContext* context, uintptr_t caller_value,
                         const void* input, uint32_t input_length, void** out, uint32_t* out_length,
                         uintptr_t value1, uintptr_t value2, uintptr_t validator_value1,
                         uintptr_t validator_value2, char* error, uint32_t error_size) {
  // The provider gets its handle back first.
  return forward(provider, &EP::hand_shake, CP_HANDSHAKE_ERROR, error, error_size, provider, context,
                 caller_value, input, input_length, out, out_length, value1, value2,
                 validator_value1, validator_value2);
}

int32_t CPDAPI_SetKeyHandler(cp_provider_record* provider, int32_t type, CpapiKeyHandler handler,
                             uintptr_t user_value, uintptr_t value1, uintptr_t value2,
                             uintptr_t value3, char* error, uint32_t error_size) {
  return forward(provider, &EP::set_key_handler, 0, error, error_size, type, handler, user_value,
                 value1, value2, value3);
}

int32_t CPDAPI_SetContextParam(cp_provider_record* provider, CpapiContext* context, int32_t param_id,
                               uintptr_t value, uintptr_t value2, uintptr_t value3, char* error,
                               uint32_t error_size) {
  return forward(provider, &EP::set_context_param, 0, error, error_size, context, param_id, value,
                 value2, value3);
}

int32_t CPDAPI_GetContextParam(cp_provider_record* provider, CpapiContext* context, int32_t param_id,
                               uintptr_t* value, uintptr_t value2, uintptr_t value3, char* error,
                               uint32_t error_size) {
  // Getting a context parameter answers a bad handle with -1, whereas setting one answers with 0.
  return forward(provider, &EP::get_context_param, -1, error, error_size, context, param_id, value,
                 value2, value3);
}

int32_t CPDAPI_SetProviderParamByHandle(cp_provider_record* provider, int32_t param_id,
                                        uintptr_t value, uintptr_t value2, uintptr_t value3,
                                        char* error, uint32_t error_size) {
  return forward(provider, &EP::set_provider_param, 0, error, error_size, param_id, value, value2,
                 value3);
}

int32_t CPDAPI_GetProviderParamByHandle(cp_provider_record* provider, int32_t param_id,
                                        uintptr_t* value, uint32_t* value_size, char* error,
                                        uint32_t error_size) {
  return forward(provider, &EP::get_provider_param, 0, error, error_size, param_id, value,
                 value_size);
}

// The memory exports carry no error buffer, so null and 0 are passed. A bad handle or a missing
// allocator yields null.
void* CPDAPI_AllocMemory(cp_provider_record* provider, uint32_t size) {
  CallByHandle call;
  auto* fn = entry_point(provider, &EP::alloc_memory, nullptr, 0);
  return fn ? fn(size) : nullptr;
}

void* CPDAPI_ReallocMemory(cp_provider_record* provider, void* block, uint32_t size) {
  CallByHandle call;
  auto* fn = entry_point(provider, &EP::realloc_memory, nullptr, 0);
  return fn ? fn(block, size) : nullptr;
}

// A null block returns before the call is counted or the handle checked. Freeing null is therefore
// a no-op even on an invalid handle.
void CPDAPI_FreeMemory(cp_provider_record* provider, void* block) {
  if (block == nullptr) return;
  CallByHandle call;
  auto* fn = entry_point(provider, &EP::free_memory, nullptr, 0);
  if (fn != nullptr) fn(block);
}

}  // extern "C"
