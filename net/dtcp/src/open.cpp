// Opening a transport connection (zn_tcp_connect) and the library-wide
// settings of zn_tcp_init and zn_tcp_set_param.
#include "open.h"

#include "crypto_port.h"
#include "library.h"
#include "proxy_dialogs.h"
#include "setup.h"
#include "texts.h"

namespace kelda::dtcp {

namespace {

// Returned by request_accepted for every argument it refuses, whichever of its checks failed.
constexpr const char* kWrongParameters = "Wrong parameters for connection initialization.";

// Only an accepted triple replaces a locale; any zero part, or another language or sub-language,
// returns false and the caller keeps the locale it already had.
bool locale_accepted(uint16_t language, uint16_t sub_language, uint16_t dialect) {
  // The only locale the system supports is English (0x09, 0x01, 0x01).
  return language != 0 && sub_language != 0 && dialect != 0 && language == 0x09 &&
         sub_language == 0x01;
}

std::string cut(const char* text) {
  // A null pointer gives an empty string, and longer texts keep their first 1023 characters, so a
  // 2000-character INI path is stored as 1023.
  return text ? std::string(text).substr(0, 1023) : std::string();
}

// The request's own arguments, checked before anything is made.
bool request_accepted(const ConnectRequest& request, std::string& error) {
  // The crypto parameters and the setup block must both be present, the crypto structure must have
  // version 1, and the length width must be 0, 2 or 4.
  if (request.crypto == nullptr || request.crypto->version != 1 || request.setup == nullptr ||
      (request.length_width != 0 && request.length_width != 2 && request.length_width != 4)) {
    error = kWrongParameters;
    return false;
  }
  return true;
}

// The connection's settings from the library and the request.
void configure(Connection& c, const ConnectRequest& request) {
  Library& lib = library();
  {
    Lock<AnnotatedSharedMutex> lock(lib.mutex);
    // The library's locale is the default; the request's own locale replaces it only when
    // locale_accepted takes it, and an owner of 0 falls back to the library's owner.
    c.locale = lib.locale;
    if (locale_accepted(request.language, request.sub_language, request.dialect)) {
      c.locale = Locale{request.language, request.sub_language, request.dialect};
    }
    c.owner = request.owner ? request.owner : lib.owner;
    c.settings_ini = lib.ini_path;
  }
}

// The cipher provider's name and, when asked, its opened context.
bool prepare_crypto(Connection& c, const zn_crypto_params& crypto, std::string& error) {
  // A copy of the INI path, so the fallback message below names the path that was handed to the
  // crypto port.
  std::string library_ini = c.settings_ini;
  if (!crypto_port().cipher_provider_name(crypto, library_ini, c.owner, c.crypto.provider_name,
                                          error)) {
    // The port's own message is kept; this text is used only when the port failed without giving
    // one.
    if (error.empty()) {
      error = format("Wrong settings in INI-file \"%s\": can't get cipher crypto provider name.",
                     library_ini.c_str());
    }
    return false;
  }
  // With open_context other than 1 only the provider name is fetched; with 1 the context is opened
  // too, and a failure there fails the call.
  return crypto.open_context != 1 || crypto_port().open(c.crypto, crypto, c.locale, c.owner, error);
}

}  // namespace

bool initialize_library(const char* ini_path, uint16_t language, uint16_t sub_language,
                        uint16_t dialect, uintptr_t owner, std::string& error) {
  Library& lib = library();
  Lock<AnnotatedSharedMutex> lock(lib.mutex);
  // Everything below, the crypto port's initialisation included, runs under the exclusive lock, so
  // configure in another thread reads either all old or all new settings.
  lib.ini_path = cut(ini_path);
  // An unaccepted locale leaves the previous library locale in place, while the owner is replaced
  // whatever its value.
  if (locale_accepted(language, sub_language, dialect)) {
    lib.locale = Locale{language, sub_language, dialect};
  }
  lib.owner = owner;
  if (!crypto_port().initialize(lib.ini_path, lib.locale, owner, error)) return false;
  // Set only after the crypto port initialised; on failure the path, locale and owner have still
  // changed but initialized keeps its old value.
  lib.initialized = true;
  return true;
}

bool set_library_param(uint32_t number, uintptr_t value) {
  Library& lib = library();
  Lock<AnnotatedSharedMutex> lock(lib.mutex);
  // Numbers 1, 2 and 5 change the owner, the INI path and the further text; 3 and 4 are accepted
  // without changing anything; any other number returns false.
  switch (number) {
    case 1: lib.owner = value; return true;
    case 2: lib.ini_path = cut(reinterpret_cast<const char*>(value)); return true;
    case 3:
    case 4: return true;
    case 5: lib.further_text = cut(reinterpret_cast<const char*>(value)); return true;
    default: return false;
  }
}

void finish_library() {
  Library& lib = library();
  // Connections are stopped first and the crypto port finished next, both without the library
  // mutex; the mutex is taken only to clear the flag.
  stop_all_connections();
  crypto_port().finish();
  Lock<AnnotatedSharedMutex> lock(lib.mutex);
  lib.initialized = false;
}

int32_t config_proxy_settings_of_library(uintptr_t owner, const std::string& ini_path,
                                         zn_proxy_params* proxy) {
  Locale locale;
  {
    // Locale and owner are copied under a shared lock that is released before the modal dialog
    // runs, so the library mutex is not held while the dialog is open; an owner of 0 means the
    // library's owner.
    SharedLock lock(library().mutex);
    locale = library().locale;
    if (owner == 0) owner = library().owner;
  }
  return config_proxy_settings(owner, ini_path, proxy, locale);
}

std::shared_ptr<Connection> open_connection(const ConnectRequest& request, uint32_t* out_number,
                                            std::string& error) {
  if (!request_accepted(request, error)) return nullptr;
  stop_connections_at_exit();
  auto c = std::make_shared<Connection>();
  configure(*c, request);
  // The callback is checked only after configure, so its absence fails with its own message rather
  // than kWrongParameters.
  if (request.callback == nullptr) {
    error = "TCP tcp_connection callback function was not set";
    return nullptr;
  }
  c->callback = request.callback;
  c->user_data = request.user_data;
  // Names are cut to 127 characters, and a width of 0 in the request means 2.
  c->name = cut(request.name).substr(0, 127);
  c->width = request.length_width == 0 ? 2 : request.length_width;
  c->handshake_mode = request.handshake_mode;
  // The crypto parameters are copied into the connection, so the request's structure need not
  // outlive this call.
  c->crypto_params = *request.crypto;
  if (!read_connection_params(*c, *request.setup, error) ||
      !prepare_crypto(*c, *request.crypto, error)) {
    return nullptr;
  }
  {
    Library& lib = library();
    Lock<AnnotatedSharedMutex> lock(lib.mutex);
    // Each connection takes the next value of the counter under the exclusive lock, and the number
    // is written to out_number before the thread starts.
    c->number = ++lib.counter;
  }
  if (out_number) *out_number = c->number;
  // The connection is linked before its thread starts; if starting throws, it is unlinked again
  // and its resources released before null is returned.
  link_connection(c);
  try {
    c->start_connection_thread();
  } catch (const std::exception&) {
    unlink_connection(c.get());
    c->release_resources();  // the provider context opened above
    error = "Can't start connection thread.";
    return nullptr;
  }
  return c;
}

}  // namespace kelda::dtcp
