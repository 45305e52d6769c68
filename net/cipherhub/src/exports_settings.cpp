// CPDAPI_* exports for the settings keys: which provider signs and which
// encrypts, per settings file and as the dispatcher's defaults.
#include "binding.h"
#include "cipherhub/cipherhub.h"
#include "dispatcher.h"
#include "settings_io.h"

namespace kelda::cipherhub {
namespace {

// Reads and writes which provider section is chosen for ciphering and for signing, and hands out
// the dispatcher's remembered default provider names, all through a C interface. key_of picks one
// of four keys of the [CryptoProvidersSettings] section: the Default keys in the dispatcher's own
// settings file when is_default is set, and the plain keys in the file the caller names otherwise.
// The getter maps the stored section name to a provider name through provider_name_for_key, while
// the setter writes the section name as given. The two default getters copy the dispatcher's
// stored name, cut to the buffer, into name when one is given, and return the stored pointer
// itself. Each export works under the dispatcher's lock and turns any exception into a failure
// result (0 or null), so none leaves through the C boundary.
const char* key_of(int32_t cipher, int32_t is_default) {
  if (is_default) return cipher ? "DefaultCipherCryptoProvider" : "DefaultSignCryptoProvider";
  return cipher ? "CipherCryptoProvider" : "SignCryptoProvider";
}

const char* copy_default(const char* remembered, char* name, uint32_t name_size) {
  if (name != nullptr) copy_field(name, name_size, remembered);
  return remembered;
}

}  // namespace
}  // namespace kelda::cipherhub

using namespace kelda::cipherhub;

extern "C" {

int32_t CPDAPI_GetCryptoProviderName(const char* ini_path, char* name, uint32_t name_size,
                                     int32_t cipher, int32_t is_default) {
  try {
    if (name == nullptr || name_size == 0) return 0;
    // The name is emptied first, so any failure, thrown or returned, leaves an empty text rather
    // than the caller's old one.
    name[0] = '\0';
    Dispatcher& d = dispatcher();
    kelda::platform::Lock lock(d.lock);
    const std::string file = is_default ? d.ini_path : std::string(ini_path ? ini_path : "");
    const std::string found = provider_name_for_key(d, file, key_of(cipher, is_default));
    copy_field(name, name_size, found);
    return found.empty() ? 0 : 1;
  } catch (...) {
    return 0;
  }
}

int32_t CPDAPI_SetCryptoProviderName(const char* ini_path, const char* section_name, int32_t cipher,
                                     int32_t is_default) {
  try {
    Dispatcher& d = dispatcher();
    kelda::platform::Lock lock(d.lock);
    const std::string file = is_default ? d.ini_path : std::string(ini_path ? ini_path : "");
    if (file.empty() || section_name == nullptr) return 0;
    return write_ini_string(file, "CryptoProvidersSettings", key_of(cipher, is_default),
                            section_name)
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

const char* CPDAPI_GetDefaultCipherCryptoProvider(char* name, uint32_t name_size) {
  try {
    Dispatcher& d = dispatcher();
    kelda::platform::Lock lock(d.lock);
    return copy_default(d.default_cipher, name, name_size);
  } catch (...) {
    return nullptr;
  }
}

const char* CPDAPI_GetDefaultSignCryptoProvider(char* name, uint32_t name_size) {
  try {
    Dispatcher& d = dispatcher();
    kelda::platform::Lock lock(d.lock);
    return copy_default(d.default_sign, name, name_size);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
