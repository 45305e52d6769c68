// The transport's forwarders to the crypto-provider dispatcher, and its
// signing contexts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "cipherhub/cipherhub.h"
#include "dispatcher_users.h"
#include "library.h"
#include "platform/export.h"
#include "texts.h"
#include "zn_dtcp/zn_dtcp.h"

using namespace kelda::dtcp;

namespace {

// Size of the text buffers given to the dispatcher's free, init and context calls; a refusal text
// longer than this is cut to fit.
constexpr uint32_t kProviderErrorSize = 1024;

// A signing context. Its provider context is freed, and its provider let go,
// when the last user leaves: the list, or a call still running with it after
// the context was deleted.
struct SignContext {
  // Taken from SignContexts::counter under its mutex when the context enters the list, so the
  // first context gets 1; lookups go by address, not by this number.
  uint32_t number = 0;
  // Set by sign_provider_name; the same string is the key for both provider_acquired and
  // provider_released, so both must see the same name.
  std::string provider_name;
  // Record from CPDAPI_InitCryptoProviderByName; null until that call succeeds.
  cp_provider_record* provider = nullptr;
  // Provider context from CPDAPI_NewCryptoContext; it is non-null only when initialisation got
  // that far, and the destructor frees it once.
  CpapiContext* context = nullptr;
  // Set right after provider_acquired, so that the destructor pairs every acquire with exactly one
  // release, also when a later initialisation step fails.
  bool acquired = false;  // counted as a user of the provider

  SignContext() = default;
  // Copies are deleted because a copy would free the same provider context and release the
  // provider's count a second time.
  SignContext(const SignContext&) = delete;
  SignContext& operator=(const SignContext&) = delete;
  // Runs when the last shared_ptr goes: when the list's reference is dropped on delete, when c
  // goes out of scope after a failed initialisation, or when a sign, check or is-signed call that
  // outlived the delete returns.
  ~SignContext() {
    if (context != nullptr) {
      char text[kProviderErrorSize] = "";
      // The free call's text is discarded because a destructor cannot report it.
      CPDAPI_FreeCryptoContext(provider, context, 0, 0, 0, 0, text, sizeof text);
    }
    // Released only after the context is freed: the last release de-initialises the provider, and
    // that must not happen while a context is still open on it.
    if (acquired) provider_released(provider_name);
  }
};

// Registry of live signing contexts. Each key is a SignContext's address, which is also the handle
// given to callers, so a handle is valid only while its key is in the list.
struct SignContexts {
  std::mutex mutex;
  // Holds one strong reference per live handle; lookups copy it, so a running call keeps the
  // context alive after the handle is removed.
  std::map<const void*, std::shared_ptr<SignContext>> list;
  uint32_t counter = 0;
};

// Allocated once and never deleted, so no destructor runs at process exit and contexts still in
// the list are not freed then.
SignContexts& sign_contexts() {
  static auto* contexts = new SignContexts;
  return *contexts;
}

// Looks a handle up under the registry mutex and returns a shared reference, or null with a
// refusal text. The handle is only compared as a map key and never dereferenced, so an unknown
// pointer is refused rather than read.
std::shared_ptr<SignContext> find_sign_context(const zn_tcp_sign_context* handle,
                                               std::string& error) {
  SignContexts& all = sign_contexts();
  std::lock_guard<std::mutex> lock(all.mutex);
  if (handle == nullptr) {
    error = "Wrong sign context handle info was set, sign contexts list is empty.";
    return nullptr;
  }
  auto it = all.list.find(handle);
  if (it == all.list.end()) {
    error = "Wrong sign context handle info was set.";
    return nullptr;
  }
  // The copy is taken before the lock is dropped, so a concurrent delete can erase the entry
  // without freeing the context under this caller.
  return it->second;
}

// The sign provider's name chosen by the crypto parameters.
bool sign_provider_name(const zn_crypto_params& p, uintptr_t owner, std::string& name,
                        std::string& error) {
  // Receives the name from whichever mode runs; if it stays empty, the check after the switch
  // turns that into a failure.
  char buffer[256] = "";
  std::string library_ini;
  {
    // The library's settings path is copied under its lock, and the lock ends before any
    // dispatcher call, including the dialog of mode 3.
    Library& lib = library();
    Lock<AnnotatedSharedMutex> lock(lib.mutex);
    library_ini = lib.ini_path;
  }
  // Mode 1 takes the remembered default, mode 2 the provider the settings files choose, and mode 3
  // a dialog for a settings file; any other value fails with its number in the text.
  switch (p.selection_mode) {
    case 1:
      CPDAPI_GetDefaultSignCryptoProvider(buffer, sizeof buffer);
      if (buffer[0] == '\0') {
        // "Не указан криптопровайдер подписи, используемый по умолчанию"
        error = "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED \xEA\xF0\xE8\xEF\xF2\xEE\xEF\xF0\xEE\xE2\xE0\xE9"
                "\xE4\xE5\xF0 \xEF\xEE\xE4\xEF\xE8\xF1\xE8, \xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5"
                "\xEC\xFB\xE9 \xEF\xEE \xF3\xEC\xEE\xEB\xF7\xE0\xED\xE8\xFE";
        return false;
      }
      break;
    case 2:
    case 3: {
      // ini_path is a fixed-size field that need not be terminated, so strnlen bounds the read to
      // the field's size.
      std::string path(p.ini_path, strnlen(p.ini_path, sizeof p.ini_path));
      // With no file in the parameters, the library's file is used; when both are empty, modes 2
      // and 3 both fail.
      if (path.empty()) path = library_ini;
      if (path.empty()) {
        // "Не указан INI-файл с настройками криптопровайдера подписи"
        error = "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED INI-\xF4\xE0\xE9\xEB \xF1 \xED\xE0\xF1\xF2\xF0"
                "\xEE\xE9\xEA\xE0\xEC\xE8 \xEA\xF0\xE8\xEF\xF2\xEE\xEF\xF0\xEE\xE2\xE0\xE9\xE4"
                "\xE5\xF0\xE0 \xEF\xEE\xE4\xEF\xE8\xF1\xE8";
        return false;
      }
      if (p.selection_mode == 3) {
        // The user picks the provider, which is stored for that file; a
        // cancelled dialog leaves no name.
        if (CPDAPI_SelectSignCryptoProvider(owner, path.c_str(), buffer, sizeof buffer, 0) != 1) {
          // Clearing the buffer makes a cancelled or failed dialog end in the no-provider failure
          // after the switch, whatever the dispatcher left in it.
          buffer[0] = '\0';
        }
      } else {
        std::string chosen;
        // Looks at path, then the library's file, then the built-in provider; it fails only when a
        // chosen provider is not installed, and then error already holds the text.
        if (!provider_of_files(path, library_ini, false, chosen, error)) return false;
        // snprintf cuts a longer name to 255 bytes and always terminates it.
        std::snprintf(buffer, sizeof buffer, "%s", chosen.c_str());
      }
      break;
    }
    default:
      // "Режим инициализации криптопровайдера подписи %ld не поддерживается"
      error = format("\xD0\xE5\xE6\xE8\xEC \xE8\xED\xE8\xF6\xE8\xE0\xEB\xE8\xE7\xE0\xF6\xE8\xE8 "
                     "\xEA\xF0\xE8\xEF\xF2\xEE\xEF\xF0\xEE\xE2\xE0\xE9\xE4\xE5\xF0\xE0 \xEF\xEE"
                     "\xE4\xEF\xE8\xF1\xE8 %ld \xED\xE5 \xEF\xEE\xE4\xE4\xE5\xF0\xE6\xE8\xE2\xE0"
                     "\xE5\xF2\xF1\xFF",
                     static_cast<long>(p.selection_mode));
      return false;
  }
  name = buffer;
  if (name.empty()) {
    // "Не указан криптопровайдер подписи"
    error = "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED \xEA\xF0\xE8\xEF\xF2\xEE\xEF\xF0\xEE\xE2\xE0\xE9"
            "\xE4\xE5\xF0 \xEF\xEE\xE4\xEF\xE8\xF1\xE8";
    return false;
  }
  return true;
}

using SignFn = int32_t (*)(cp_provider_record*, CpapiContext*, const void*, uint32_t, void**,
                           uint32_t*, uintptr_t, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t);

// The shared body of sign and check. It resolves the handle, checks the pointers, calls the
// dispatcher, and copies the dispatcher-owned result into the caller's block, grown with realloc.
// It returns 1, or 0 with a text in error.
int32_t sign_or_check_checked(bool sign, zn_tcp_sign_context* handle, const void* data,
                              uint32_t length, void** output, uint32_t* output_length,
                              const uintptr_t words[4], char* error, uint32_t error_size) {
  std::string text;
  // Holding c keeps the context alive for the whole call even if the handle is deleted meanwhile.
  std::shared_ptr<SignContext> c = find_sign_context(handle, text);
  if (!c) {
    copy_out(error, error_size, text);
    return 0;
  }
  // Data may be null only with length 0; output and output_length are always required.
  if (output == nullptr || output_length == nullptr || (data == nullptr && length > 0)) {
    copy_out(error, error_size, "Wrong input params was set.");
    return 0;
  }
  void* produced = nullptr;
  uint32_t produced_length = 0;
  int32_t r = 0;
  if (sign) {
    // The dispatcher writes its own refusal into error, and this function adds nothing when that
    // call returns 0.
    r = CPDAPI_SignData(c->provider, c->context, data, length, &produced, &produced_length,
                        words[0], words[1], words[2], words[3], error, error_size);
  } else {
    // The first word is the sender record the signature must be of (null:
    // any signer), the other three the provider's values.
    r = CPDAPI_CheckData(c->provider, c->context, data, length, &produced, &produced_length,
                         reinterpret_cast<CpapiSenderInfo*>(words[0]), words[1], words[2],
                         words[3], error, error_size);
  }
  // On failure, produced still goes back to the provider's free, so nothing the dispatcher
  // allocated is kept.
  if (r == 0) {
    CPDAPI_FreeMemory(c->provider, produced);
    return 0;
  }
  // *output must be null or a block from the C allocator, since realloc reuses it. A zero-length
  // result still asks for 1 byte: for example, produced_length 0 yields a 1-byte block and
  // *output_length 0.
  void* grown = std::realloc(*output, produced_length ? produced_length : 1);
  // When realloc fails, it leaves the old block in *output untouched and still owned by the
  // caller.
  if (grown == nullptr) {
    CPDAPI_FreeMemory(c->provider, produced);
    copy_out(error, error_size, "Memory allocation error.");
    return 0;
  }
  // The result is copied out before produced is freed, so the caller never holds dispatcher memory
  // and frees its block with the C allocator.
  if (produced_length) std::memcpy(grown, produced, produced_length);
  *output = grown;
  *output_length = produced_length;
  CPDAPI_FreeMemory(c->provider, produced);
  return 1;
}

// Writes the provider of one kind into a settings file; a file that cannot
// be written is a failure with its text.
int32_t set_provider(bool cipher, const char* name, const char* ini_path, char* error,
                     uint32_t error_size) {
  if (name == nullptr || ini_path == nullptr) {
    copy_out(error, error_size, "Wrong input params was set.");
    return 0;
  }
  // Only a return of exactly 1 counts as written; any other value builds the failure text.
  if (CPDAPI_SetCryptoProviderName(ini_path, name, cipher ? 1 : 0, 0) == 1) return 1;
  // format allocates and can throw; in that case the fallback leaves an empty text, so no
  // exception crosses the C boundary.
  try {
    copy_out(error, error_size,
             format("Can't write crypto provider \"%s\" into INI-file \"%s\"", name, ini_path));
  } catch (...) {
    copy_out(error, error_size, "");
  }
  return 0;
}

// No exception leaves the signing calls.
int32_t sign_or_check(bool sign, zn_tcp_sign_context* handle, const void* data, uint32_t length,
                      void** output, uint32_t* output_length, const uintptr_t words[4],
                      char* error, uint32_t error_size) {
  // The lookup's string and the refusal texts allocate, and catch (...) stops any exception here,
  // before it reaches the exported C calls.
  try {
    return sign_or_check_checked(sign, handle, data, length, output, output_length, words, error,
                                 error_size);
  } catch (...) {
    copy_out(error, error_size, "Memory allocation error.");
    return 0;
  }
}

// The remembered default cipher or sign provider's name; 1 when there is one.
int32_t default_provider(bool cipher, char* name, uint32_t name_size) {
  // Nothing is written for a null name or a zero size, so there would be no byte to test.
  if (name == nullptr || name_size == 0) return 0;
  if (cipher) {
    CPDAPI_GetDefaultCipherCryptoProvider(name, name_size);
  } else {
    CPDAPI_GetDefaultSignCryptoProvider(name, name_size);
  }
  // The answer rests on the first byte alone; the dispatcher call's own result is not used.
  return name[0] != '\0' ? 1 : 0;
}

// The cipher or sign provider a settings file chooses; 1 when there is one.
int32_t chosen_provider(bool cipher, char* name, uint32_t name_size, const char* ini_path) {
  if (name == nullptr || name_size == 0) return 0;
  // The buffer is cleared before the path check, so a null path also leaves an empty string.
  name[0] = '\0';
  if (ini_path == nullptr) return 0;
  CPDAPI_GetCryptoProviderName(ini_path, name, name_size, cipher ? 1 : 0, 0);
  return name[0] != '\0' ? 1 : 0;
}

// The providers dialog of one kind; an empty error text when cancelled.
int32_t select_provider(bool cipher, uintptr_t owner, const char* ini_path, char* name,
                        uint32_t name_size, int32_t as_default, char* error, uint32_t error_size) {
  // as_default is 1 from the set-default exports, which pass no settings file, and 0 from the
  // select exports, which pass the caller's file.
  const int32_t chosen = cipher ? CPDAPI_SelectCipherCryptoProvider(owner, ini_path, name,
                                                                    name_size, as_default)
                                : CPDAPI_SelectSignCryptoProvider(owner, ini_path, name,
                                                                  name_size, as_default);
  // Any result other than 1 writes an empty error text, so a cancel differs from a success only in
  // the 0 return.
  if (chosen != 1) {
    copy_out(error, error_size, "");
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

// The error buffer arguments are unused; these getters answer only 1 or 0.
KELDA_EXPORT int32_t zn_tcp_get_default_cipher_crypto_provider(char* name, uint32_t name_size,
                                                               char*, uint32_t) {
  return default_provider(true, name, name_size);
}

KELDA_EXPORT int32_t zn_tcp_get_default_sign_crypto_provider(char* name, uint32_t name_size,
                                                             char*, uint32_t) {
  return default_provider(false, name, name_size);
}

// The error arguments are unused; a null path or name gives 0.
KELDA_EXPORT int32_t zn_tcp_get_cipher_crypto_provider(char* name, uint32_t name_size,
                                                       const char* ini_path, char*, uint32_t) {
  return chosen_provider(true, name, name_size, ini_path);
}

KELDA_EXPORT int32_t zn_tcp_get_sign_crypto_provider(char* name, uint32_t name_size,
                                                     const char* ini_path, char*, uint32_t) {
  return chosen_provider(false, name, name_size, ini_path);
}

KELDA_EXPORT int32_t zn_tcp_set_cipher_crypto_provider(const char* name, const char* ini_path,
                                                       char* error, uint32_t error_size) {
  return set_provider(true, name, ini_path, error, error_size);
}

KELDA_EXPORT int32_t zn_tcp_set_sign_crypto_provider(const char* name, const char* ini_path,
                                                     char* error, uint32_t error_size) {
  return set_provider(false, name, ini_path, error, error_size);
}

// Only name is checked; every out pointer and value goes to the dispatcher as given.
KELDA_EXPORT int32_t zn_tcp_get_crypto_provider_info(
    const char* name, char* ini_file, uint32_t ini_file_size, char* module_file,
    uint32_t module_file_size, int32_t* initialized, int32_t* configurable, uintptr_t value1,
    uintptr_t value2, uintptr_t value3, uintptr_t value4, char* error, uint32_t error_size) {
  if (name == nullptr) {
    copy_out(error, error_size, "Wrong input params was set.");
    return 0;
  }
  return CPDAPI_GetCryptoProviderInfo(name, ini_file, ini_file_size, module_file,
                                      module_file_size, initialized, configurable, value1, value2,
                                      value3, value4, error, error_size);
}

// The trailing word is ignored, and a null name answers 0 without touching initialized.
KELDA_EXPORT int32_t zn_tcp_is_crypto_provider_supported(const char* name, int32_t* initialized,
                                                         uintptr_t) {
  if (name == nullptr) return 0;
  return CPDAPI_IsCryptoProviderSupported(name, initialized);
}

// A dialog with no settings file whose choice is asked to become the default; the picked name is
// written into name.
KELDA_EXPORT int32_t zn_tcp_set_default_cipher_crypto_provider(uintptr_t owner, char* name,
                                                               uint32_t name_size, char* error,
                                                               uint32_t error_size) {
  return select_provider(true, owner, nullptr, name, name_size, 1, error, error_size);
}

KELDA_EXPORT int32_t zn_tcp_set_default_sign_crypto_provider(uintptr_t owner, char* name,
                                                             uint32_t name_size, char* error,
                                                             uint32_t error_size) {
  return select_provider(false, owner, nullptr, name, name_size, 1, error, error_size);
}

// The same dialog for the given settings file, without making the choice the default.
KELDA_EXPORT int32_t zn_tcp_select_cipher_crypto_provider(const char* ini_path, uintptr_t owner,
                                                          char* name, uint32_t name_size,
                                                          char* error, uint32_t error_size) {
  return select_provider(true, owner, ini_path, name, name_size, 0, error, error_size);
}

KELDA_EXPORT int32_t zn_tcp_select_sign_crypto_provider(const char* ini_path, uintptr_t owner,
                                                        char* name, uint32_t name_size,
                                                        char* error, uint32_t error_size) {
  return select_provider(false, owner, ini_path, name, name_size, 0, error, error_size);
}

// ini_path may be null; only name is checked before the dispatcher call.
KELDA_EXPORT int32_t zn_tcp_config_crypto_provider(const char* name, const char* ini_path,
                                                   uintptr_t owner, uintptr_t value1,
                                                   uintptr_t value2, uintptr_t value3,
                                                   uintptr_t value4, char* error,
                                                   uint32_t error_size) {
  if (name == nullptr) {
    copy_out(error, error_size, "Wrong input params was set.");
    return 0;
  }
  return CPDAPI_ConfigCryptoProvider(name, ini_path, owner, value1, value2, value3, value4, error,
                                     error_size);
}

// Checks the parameters, takes the locale and owner from the library, picks the provider name,
// counts the provider, initialises it and opens a context. Only then does it register the context
// and return its address as the handle; any earlier return drops c, whose destructor undoes what
// was done.
KELDA_EXPORT zn_tcp_sign_context* zn_tcp_init_crypto_sign_context(
    uint16_t language, uint16_t sub_language, uint16_t dialect, const zn_crypto_params* crypto,
    uintptr_t owner, uintptr_t, uintptr_t, uintptr_t, uintptr_t, char* error,
    uint32_t error_size) {
  try {
    // Only version 1 of the parameters is accepted.
    if (crypto == nullptr || crypto->version != 1) {
      copy_out(error, error_size, "Wrong parameters for connection initialization.");
      return nullptr;
    }
    auto c = std::make_shared<SignContext>();
    Locale locale;
    {
      Library& lib = library();
      Lock<AnnotatedSharedMutex> lock(lib.mutex);
      locale = lib.locale;
      // A zero owner is replaced by the library's owner before it reaches the provider calls.
      if (owner == 0) owner = lib.owner;
    }
    std::string text;
    if (!sign_provider_name(*crypto, owner, c->provider_name, text)) {
      copy_out(error, error_size, text);
      return nullptr;
    }
    // The caller's locale replaces the library's only for this exact pair with a non-zero dialect:
    // (9,1,2) is used, while (9,1,0) or (7,1,2) keep the library's.
    if (language == 0x09 && sub_language == 0x01 && dialect != 0) {
      locale = Locale{language, sub_language, dialect};
    }
    // The provider_ini_path field is used if set, else the ini_path field, each bounded by its
    // field size; when both are empty, an empty string is passed.
    std::string ini(crypto->provider_ini_path,
                    strnlen(crypto->provider_ini_path, sizeof crypto->provider_ini_path));
    if (ini.empty()) ini.assign(crypto->ini_path, strnlen(crypto->ini_path, sizeof crypto->ini_path));
    // Words 0 to 3 go to the provider initialisation and words 4 to 7 to the context; word 6 is
    // reinterpreted as a callback pointer.
    const auto* w = crypto->provider_words;
    char buffer[kProviderErrorSize] = "";
    // Counted before it is initialised, so that a connection letting go of
    // the same provider meanwhile does not de-initialise it under this
    // context; the context's end lets go of it, also on a failure below.
    provider_acquired(c->provider_name);
    c->acquired = true;
    c->provider = CPDAPI_InitCryptoProviderByName(
        c->provider_name.c_str(), locale.language, locale.sub_language, locale.dialect, owner,
        static_cast<int32_t>(w[0]), w[1], w[2], ini.c_str(), w[3], 0, 0, 0, buffer, sizeof buffer);
    // Returning drops c, whose destructor releases the count; there is no context to free yet.
    if (c->provider == nullptr) {
      // The provider's own text comes first, then a note that is non-empty only when the built-in
      // provider was taken because no file chose one.
      copy_out(error, error_size, provider_refusal(buffer, c->provider_name, "initialise") +
                                       unchosen_provider_note(*crypto, c->provider_name, false));
      return nullptr;
    }
    c->context = CPDAPI_NewCryptoContext(
        c->provider, static_cast<int32_t>(w[4]), locale.language, locale.sub_language,
        locale.dialect, owner, static_cast<int32_t>(w[5]),
        reinterpret_cast<CpapiParamCallback>(w[6]), w[7], ini.c_str(),
        reinterpret_cast<const void*>(crypto->context_words[0]), crypto->context_words[1], 0, 0,
        buffer, sizeof buffer);
    // The destructor releases the count here as well; with context null, it skips the free.
    if (c->context == nullptr) {
      copy_out(error, error_size, provider_refusal(buffer, c->provider_name, "open a context") +
                                       unchosen_provider_note(*crypto, c->provider_name, false));
      return nullptr;
    }
    SignContexts& all = sign_contexts();
    std::lock_guard<std::mutex> lock(all.mutex);
    // Numbering and insertion happen in one critical section, after the context is fully open, so
    // find_sign_context never sees a half-built context.
    c->number = ++all.counter;
    // The insertion can throw on allocation; the catch below then runs and c, unwinding, frees the
    // context and releases the count.
    all.list[c.get()] = c;
    // The handle is the object's own address, and the list's reference keeps it valid until the
    // context is deleted.
    return reinterpret_cast<zn_tcp_sign_context*>(c.get());
  } catch (...) {
    copy_out(error, error_size, "Memory allocation error");
    return nullptr;
  }
}

// Removes the handle under the registry mutex and drops the list's reference outside it, so the
// provider free, and any de-initialisation, run without blocking other registry users.
KELDA_EXPORT int32_t zn_tcp_delete_crypto_sign_context(zn_tcp_sign_context* context, uintptr_t,
                                                       uintptr_t, uintptr_t, uintptr_t,
                                                       char* error, uint32_t error_size) {
  std::shared_ptr<SignContext> c;
  {
    SignContexts& all = sign_contexts();
    std::lock_guard<std::mutex> lock(all.mutex);
    // A null handle skips the search and gets its own refusal text.
    auto it = context ? all.list.find(context) : all.list.end();
    if (it == all.list.end()) {
      copy_out(error, error_size,
               context ? "Wrong sign context handle info was set."
                       : "Wrong sign context handle info was set, sign contexts list is empty.");
      return 0;
    }
    // The reference is moved out before the erase, so destroying the map entry under the lock
    // frees nothing.
    c = std::move(it->second);
    all.list.erase(it);
  }
  // The provider context goes with the last user (now, unless a call on
  // another thread still runs with it).
  c.reset();
  return 1;
}

KELDA_EXPORT int32_t zn_tcp_sign_data(zn_tcp_sign_context* context, const void* data,
                                      uint32_t length, void** output, uint32_t* output_length,
                                      uintptr_t value1, uintptr_t value2, uintptr_t value3,
                                      uintptr_t value4, char* error, uint32_t error_size) {
  // The four words go unchanged to the dispatcher's sign call.
  const uintptr_t words[4] = {value1, value2, value3, value4};
  return sign_or_check(true, context, data, length, output, output_length, words, error,
                       error_size);
}

KELDA_EXPORT int32_t zn_tcp_check_data(zn_tcp_sign_context* context, const void* data,
                                       uint32_t length, void** output, uint32_t* output_length,
                                       uintptr_t sender, uintptr_t value2, uintptr_t value3,
                                       uintptr_t value4, char* error, uint32_t error_size) {
  // sender goes first and is reinterpreted as a CpapiSenderInfo pointer in the check call.
  const uintptr_t words[4] = {sender, value2, value3, value4};
  return sign_or_check(false, context, data, length, output, output_length, words, error,
                       error_size);
}

// There is no output block, so the dispatcher's answer and its error text go straight back to the
// caller.
KELDA_EXPORT int32_t zn_tcp_is_data_signed(zn_tcp_sign_context* context, const void* data,
                                           uint32_t length, const CpapiSignedData* split,
                                           uintptr_t value1, uintptr_t value2, uintptr_t value3,
                                           char* error, uint32_t error_size) {
  try {
    std::string text;
    std::shared_ptr<SignContext> c = find_sign_context(context, text);
    if (!c) {
      copy_out(error, error_size, text);
      return 0;
    }
    // Data may be null only with length 0, the same rule as sign and check.
    if (data == nullptr && length > 0) {
      copy_out(error, error_size, "Wrong input params was set.");
      return 0;
    }
    return CPDAPI_IsDataSigned(c->provider, c->context, data, length, split, value1, value2,
                               value3, error, error_size);
  } catch (...) {
    copy_out(error, error_size, "Memory allocation error");
    return 0;
  }
}

}  // extern "C"
