// NullCipher: a cipher provider (usage 2) for tests. Its key exchange is
// done at once with nothing to send; encryption and decryption copy the
// bytes. It records every call (probe.h).
//
// Contexts: usage 3 or 4, as a channel cipher takes. Initialisation mode 99
// makes CPAPI_InitializeLib fail, so that tests can see a refused provider.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cipherhub/cpapi.h"
#include "probe_record.h"

using testplugins::record_call;
using testplugins::word;
using testplugins::write_error;

namespace {

// Written into the first field of every context this plug-in creates, and set to zero by
// free_context before deletion, so that context_of accepts only pointers whose first word carries
// it.
constexpr uint32_t kTag = 0x4E554C4C;  // "NULL"

// The record behind each CpapiContext handle this plug-in hands out. tag must stay the first
// field, because context_of reads it through the caller's opaque pointer. usage keeps the 3 or 4
// that CPAPI_NewCryptoContext accepted.
struct NullContext {
  uint32_t tag;
  int32_t usage;
  // Written only by CPAPI_SetContextParam, with an atomic store; CPAPI_GetContextParam never
  // reports it.
  std::atomic<uintptr_t> protect_flags;
};

// Provider parameter 1, shared by the whole module and zero until set. CPAPI_SetProviderParam
// stores it and CPAPI_GetProviderParam returns it.
uintptr_t g_owner = 0;

// Turns a caller's handle back into a NullContext. A null handle, or one whose first word is not
// kTag, gives null, and every context entry point checks through this before touching any field.
NullContext* context_of(CpapiContext* context) {
  auto* c = reinterpret_cast<NullContext*>(context);
  return c != nullptr && c->tag == kTag ? c : nullptr;
}

// Encryption and decryption alike: the bytes copied into the caller-kept
// provider buffer, grown when short.
int32_t copy_out(CpapiContext* context, const void* input, uint32_t length, void** out,
                 uint32_t* out_length, char* error, uint32_t error_size) {
  if (context_of(context) == nullptr) {
    write_error(error, error_size, "Wrong crypto context info");
    return CP_CRYPT_ERROR;
  }
  // Null output pointers are refused, and so is a null input unless length is zero. An empty
  // message with no input therefore still succeeds, with out_length set to 0.
  if (out == nullptr || out_length == nullptr || (input == nullptr && length > 0)) return CP_CRYPT_ERROR;
  // The buffer is only ever grown. With *out_length 16 and length 10, the existing block is reused
  // and out_length becomes 10; with length 32, it is reallocated to 32 bytes.
  if (*out == nullptr || *out_length < length) {
    // realloc of a null *out acts as malloc, and a zero length asks for 1 byte, so an empty
    // message still leaves a non-null block. On failure *out keeps the old block, which realloc
    // leaves allocated.
    void* grown = std::realloc(*out, length == 0 ? 1 : length);
    if (grown == nullptr) return CP_CRYPT_ERROR;
    *out = grown;
  }
  // The copy is skipped at length zero because input may then be null.
  if (length > 0) std::memcpy(*out, input, length);
  *out_length = length;
  return CP_CRYPT_DONE;
}

}  // namespace

extern "C" {

// Provider id 100, cipher usage and the name, plus uninitialisation and C-heap allocation.
// CPAPI_FreeMemory below frees with std::free, which matches that allocation and copy_out's
// realloc.
TESTPLUGIN_COMMON_ENTRY_POINTS(100, CP_USAGE_CIPHER, "NullCipher")

int32_t CPAPI_InitializeLib(uint16_t language, uint16_t sub_language, uint16_t dialect,
                            uintptr_t owner, int32_t init_mode, uintptr_t value1, uintptr_t value2,
                            const char* ini_path, uintptr_t value3, uintptr_t value4,
                            uintptr_t value5, uintptr_t value6, char* error, uint32_t error_size) {
  // The arguments and the ini_path text are recorded before the mode check, so a refused
  // initialisation still shows in TestPlugin_LastCall and in the call count.
  record_call("CPAPI_InitializeLib",
              {language, sub_language, dialect, owner, word(init_mode), value1, value2,
               word(ini_path), value3, value4, value5, value6, word(error), error_size},
              ini_path, error);
  // Any other mode, the host's 2 included, succeeds; none of the arguments is kept.
  if (init_mode == 99) {
    write_error(error, error_size, "Wrong parameters for provider initialization function was set");
    return 0;
  }
  return 1;
}

int32_t CPAPI_GetProviderParam(int32_t param_id, uintptr_t* value, uint32_t* value_size, char* error,
                               uint32_t error_size) {
  record_call("CPAPI_GetProviderParam", {word(param_id), word(value), word(value_size)}, nullptr, error);
  // Only parameter 1 can be read, and both output pointers must be given. value_size becomes
  // sizeof(uintptr_t).
  if (param_id == 1 && value != nullptr && value_size != nullptr) {
    *value = g_owner;
    *value_size = sizeof g_owner;
    return 1;
  }
  char text[96];
  std::snprintf(text, sizeof text, "Provider parameter with identifier '%ld' not supported",
                static_cast<long>(param_id));
  write_error(error, error_size, text);
  return 0;
}

int32_t CPAPI_SetProviderParam(int32_t param_id, uintptr_t value, uintptr_t value2, uintptr_t value3,
                               char* error, uint32_t error_size) {
  record_call("CPAPI_SetProviderParam", {word(param_id), value, value2, value3}, nullptr, error);
  switch (param_id) {
    // Parameter 1 is kept for CPAPI_GetProviderParam, while 2 and 3 are accepted and dropped. The
    // locale id returns 0 without writing any error text, whereas unknown ids fall through to the
    // message below.
    case 1: g_owner = value; return 1;
    case 2:
    case 3: return 1;
    case CP_PARAM_LOCALE: return 0;  // taken note of, kept nowhere
    default: break;
  }
  char text[96];
  // The id is printed unsigned, so a negative id shows as a large number, -1 as 4294967295.
  std::snprintf(text, sizeof text, "It's impossible to get parameter with identifier '%u'",
                static_cast<unsigned>(param_id));
  write_error(error, error_size, text);
  return 0;
}

// A null block is a no-op for std::free and still returns 1.
int32_t CPAPI_FreeMemory(void* block) {
  record_call("CPAPI_FreeMemory", {word(block)}, nullptr, nullptr);
  std::free(block);
  return 1;
}

CpapiContext* CPAPI_NewCryptoContext(const cp_provider_record* provider, int32_t type_or_usage,
                                     uint16_t language, uint16_t sub_language, uint16_t dialect,
                                     uintptr_t owner, int32_t init_mode, CpapiParamCallback callback,
                                     uintptr_t callback_value, const char* ini_path,
                                     const void* params, uintptr_t value1, uintptr_t value2,
                                     uintptr_t value3, char* error, uint32_t error_size) {
  record_call("CPAPI_NewCryptoContext",
              {word(provider), word(type_or_usage), language, sub_language, dialect, owner,
               word(init_mode), word(callback), callback_value, word(ini_path), word(params),
               value1, value2, value3},
              ini_path, error);
  // The usage is checked before the test's question, so a refused usage never reaches the question
  // hook.
  if (type_or_usage != 3 && type_or_usage != 4) {
    char text[96];
    std::snprintf(text, sizeof text, "Crypto context usage mode '%ld' not supported",
                  static_cast<long>(type_or_usage));
    write_error(error, error_size, text);
    return nullptr;
  }
  // When the test's question hook answers 0, no context is made and error holds the refusal text.
  if (!testplugins::ask_question(error, error_size)) return nullptr;
  // Allocated with new so that free_context's delete matches; the caller owns it until
  // CPAPI_FreeCryptoContext.
  auto* context = new NullContext{kTag, type_or_usage, 70};
  return reinterpret_cast<CpapiContext*>(context);
}

int32_t CPAPI_FreeCryptoContext(CpapiContext* context, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                char* error, uint32_t error_size) {
  // A null handle succeeds, and a foreign one is refused. One of this plug-in's own is untagged,
  // then deleted.
  return testplugins::free_context(context, context_of, error, error_size);
}

int32_t CPAPI_SetContextParam(CpapiContext* context, int32_t param_id, uintptr_t value, uintptr_t,
                              uintptr_t, char* error, uint32_t error_size) {
  record_call("CPAPI_SetContextParam", {word(context), word(param_id), value}, nullptr, error);
  NullContext* c = context_of(context);
  // Each cause has its own message: a bad handle reports the context, and a good handle with
  // another id reports the parameter type. Both return 0 and leave protect_flags unchanged.
  if (c == nullptr || param_id != CP_CONTEXT_PARAM_PROTECT_FLAGS) {
    write_error(error, error_size, c == nullptr ? "Wrong crypto context info"
                                                : "Incorrect parameter type for chiper crypto context");
    return 0;
  }
  c->protect_flags.store(value);
  return 1;
}

int32_t CPAPI_GetContextParam(CpapiContext* context, int32_t param_id, uintptr_t* value, uintptr_t,
                              uintptr_t, char* error, uint32_t) {
  record_call("CPAPI_GetContextParam", {word(context), word(param_id), word(value)}, nullptr, error);
  // Every read is refused with 0, and neither *value nor the error text is written.
  return 0;
}

// Encryption and decryption share copy_out, so the output equals the input; the four trailing
// words are ignored.
int32_t CPAPI_EnCryptData(CpapiContext* context, const void* input, uint32_t length, void** out,
                          uint32_t* out_length, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                          char* error, uint32_t error_size) {
  return copy_out(context, input, length, out, out_length, error, error_size);
}

int32_t CPAPI_DeCryptData(CpapiContext* context, const void* input, uint32_t length, void** out,
                          uint32_t* out_length, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                          char* error, uint32_t error_size) {
  return copy_out(context, input, length, out, out_length, error, error_size);
}

int32_t CPAPI_HandShake(const cp_provider_record* provider, CpapiContext* context,
                        uintptr_t caller_value, const void* input, uint32_t input_length, void** out,
                        uint32_t* out_length, uintptr_t value1, uintptr_t value2,
                        uintptr_t validator_value1, uintptr_t validator_value2, char* error,
                        uint32_t error_size) {
  record_call("CPAPI_HandShake",
              {word(provider), word(context), caller_value, word(input), input_length, word(out),
               word(out_length), value1, value2, validator_value1, validator_value2},
              nullptr, error);
  // The exchange needs no rounds. With a valid context it finishes on the first call, leaving
  // input, *out and *out_length untouched.
  if (context_of(context) == nullptr) {
    write_error(error, error_size, "Wrong crypto context info");
    return CP_HANDSHAKE_ERROR;
  }
  return CP_HANDSHAKE_DONE;
}

int32_t CPAPI_SetKeyHandler(int32_t type, CpapiKeyHandler handler, uintptr_t user_value,
                            uintptr_t value1, uintptr_t value2, uintptr_t value3, char* error,
                            uint32_t error_size) {
  record_call("CPAPI_SetKeyHandler",
              {word(type), word(handler), user_value, value1, value2, value3}, nullptr, error);
  // The handler is checked but never stored: it must be non-null, with type inside the inclusive
  // range from CP_KEY_HANDLER_LOOKUP to CP_KEY_HANDLER_KEY_TEXT.
  if (handler == nullptr) {
    write_error(error, error_size, "Wrong key handler function address was set");
    return 0;
  }
  if (type < CP_KEY_HANDLER_LOOKUP || type > CP_KEY_HANDLER_KEY_TEXT) {
    char text[64];
    std::snprintf(text, sizeof text, "Key handler type '%ld' not supported", static_cast<long>(type));
    write_error(error, error_size, text);
    return 0;
  }
  return 1;
}

}  // extern "C"
