// Context creation (parameters, key carrier, certificate checks, toolkit
// initialisation, signer or recipient), the live-context registry, and the
// certificate validity check.
#include "context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "cipherhub/live_contexts.h"
#include "kit/wipe.h"
#include "passwords.h"
#include "provider.h"
#include "settings.h"
#include "sigprov/sigprov.h"

namespace kelda::sigprov {

namespace {

namespace tk = pkcs7tk;
using Lock = kelda::platform::Lock<kelda::platform::AnnotatedMutex>;

using Registry = cpapi::LiveContexts<Context, SIGPROV_CONTEXT_TAG>;
// The registry is created on first use and never destroyed, so handles can still be looked up or
// freed while other static objects are being torn down at exit.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// A text field of a caller's record, read within its size.
std::string field(const char (&text)[1024]) { return std::string(text, strnlen(text, sizeof text)); }

// A text field holds its terminator within its size.
bool terminated(const char (&text)[1024]) { return std::memchr(text, '\0', sizeof text) != nullptr; }

// A key-carrier record of a known version whose every text field (those its
// version carries) ends within the field; a path cut at the field's end
// would name another file.
bool read_carrier_params(const void* params, ContextSettings& s) {
  // A missing record is rejected the same way as a malformed one, so the caller reports the same
  // "wrong params" text for both.
  if (params == nullptr) return false;
  const auto* p = static_cast<const CpapiKeyCarrierParams*>(params);
  // Only versions V1 to V3 are read; any other version number is rejected before a field is
  // touched, because the record's layout beyond the common fields depends on the version.
  if (p->version != SIGPROV_KEY_CARRIER_V1 && p->version != SIGPROV_KEY_CARRIER_V2 &&
      p->version != SIGPROV_KEY_CARRIER_V3) {
    return false;
  }
  // The five path fields exist in every version, so they are all checked before anything is
  // copied; a field with no terminator inside its 1024 bytes fails the whole record.
  for (const auto* text : {&p->pse_path, &p->ca_cert_file, &p->crl_file, &p->key_file, &p->cert_file}) {
    if (!terminated(*text)) return false;
  }
  // The key password field is present from V2 on, and the further field only in V3, so each is
  // checked only for the versions that carry it.
  if (p->version != SIGPROV_KEY_CARRIER_V1 && !terminated(p->key_password)) return false;
  if (p->version == SIGPROV_KEY_CARRIER_V3 && !terminated(p->further)) return false;
  // The settings are reset first, so nothing read earlier (for example from the settings file)
  // survives into a context built from a caller's record.
  s = ContextSettings{};
  s.pse_path = field(p->pse_path);
  s.ca_cert_file = field(p->ca_cert_file);
  s.crl_file = field(p->crl_file);
  s.key_file = field(p->key_file);
  s.cert_file = field(p->cert_file);
  if (p->version != SIGPROV_KEY_CARRIER_V1) {
    s.key_password = field(p->key_password);
    // Mode 1 is what makes init_toolkit hand the password to the toolkit; an empty password leaves
    // the mode at its default, so no password is passed.
    if (!s.key_password.empty()) s.key_password_mode = 1;
  }
  return true;
}

// Parameters by initialisation mode; false with the text written.
bool parameters(const CreateRequest& r, bool cipher, const std::string& ini, ContextSettings& s, char* error,
                uint32_t size) {
  // Mode 2 reads the settings file, mode 4 reads the caller's record in r.params, and mode 5 asks
  // the callback for the record; each failure path writes its own text except a callback that
  // returns 0.
  switch (r.init_mode) {
    case 2:
      // Mode 2 cannot fail here; missing values surface later as a blank certificate name or an
      // undefined carrier path.
      s = read_context_settings(ini, cipher);
      return true;
    case 4:
      if (read_carrier_params(r.params, s)) return true;
      write_text(error, size, "Wrong initialization params for chiper crypto context was set");
      return false;
    case 5: {
      // The callback's address is checked before the call, so a pointer that does not lead to code
      // is reported instead of being jumped to.
      if (!is_code_address(reinterpret_cast<const void*>(r.callback))) {
        write_text(error, size, "Wrong callback function address was set");
        return false;
      }
      void* out = nullptr;
      uint32_t value = 0;
      // A callback result of 0 ends creation with whatever text the callback itself wrote into
      // error.
      if (r.callback(r.provider, r.callback_value, 0, 0, &out, &value, error, size) == 0) return false;
      // The callback fills the record the call gave; one the callback hands
      // back is read only when the call gave none.
      if (read_carrier_params(r.params != nullptr ? r.params : out, s)) return true;
      write_text(error, size, "Wrong output params in callback function was set");
      return false;
    }
    default:
      write_error(error, size, "Crypto context initialization mode '%ld' not supported", static_cast<long>(r.init_mode));
      return false;
  }
}

// The certificate, CA and CRL files a key carrier directory holds.
void take_carrier_files(const std::string& carrier, ContextSettings& s, bool& ca_from_carrier, bool cipher,
                        bool write_back, const std::string& ini) {
  // Values found in the carrier are written back only to the section of this context's kind
  // (cipher or signing), and only when write_back is set.
  const char* section = cipher ? kCipherSection : kSignSection;
  // Returns the first name in the list that exists in the carrier, in list order, so
  // "cert_main.cer" wins over "cert_main.pem" when both exist; it returns empty when none exist.
  const auto first_present = [&](std::initializer_list<const char*> names) -> std::string {
    for (const char* name : names) {
      if (file_exists(carrier + name)) return carrier + name;
    }
    return {};
  };
  // A file found in the carrier replaces whatever certificate name the parameters gave; when none
  // is found, the given name is kept.
  if (std::string cert = first_present({"cert_main.cer", "cert_main.pem"}); !cert.empty()) {
    s.cert_file = cert;
    if (write_back) ini_write(ini, section, cert_key_name(cipher), cert);
  }
  if (std::string ca = first_present({"certca.cer", "certca.pem"}); !ca.empty()) {
    s.ca_cert_file = ca;
    // Marking the CA as carrier-supplied makes init_toolkit skip the provider's common CA
    // directory.
    ca_from_carrier = true;
    if (write_back) ini_write(ini, section, "CA_cert_file_name", ca);
  }
  if (std::string crl = first_present({"crl.crl"}); !crl.empty()) {
    s.crl_file = crl;
    if (write_back) ini_write(ini, section, "CRL_file_name", crl);
  }
}

// Everything before the last '/', e.g. "/keys/a/cert.cer" gives "/keys/a"; "/cert.cer" gives an
// empty string, as does a name with no slash.
std::string directory_of(const std::string& file) {
  const std::size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// Returns true only when the file exists; otherwise the message says whether the file is missing
// from an existing directory or the directory itself is absent.
bool check_certificate_file(const std::string& cert, bool cipher, char* error, uint32_t size) {
  const char* what = cipher ? "Cipher key" : "Digital signature";
  if (blank(cert)) {
    write_text(error, size, cipher ? "Cipher key certificate file name was not set. Check current cipher settings."
                                   : "Digital signature certificate file name was not set. Check current digital "
                                     "signature settings.");
    return false;
  }
  if (file_exists(cert)) return true;
  const std::string dir = directory_of(cert);
  if (directory_exists(dir)) {
    write_error(error, size,
                "%s certificate file \"%s\" was not found. Check content and access rights for directory for "
                "directory \"%s\".",
                what, cert.c_str(), dir.c_str());
  } else {
    write_error(error, size,
                "%s certificate file \"%s\" was not found because directory \"%s\" not exist. Check presence and "
                "access rights for directory.",
                what, cert.c_str(), dir.c_str());
  }
  return false;
}

// Converts a toolkit status into this file's bool-with-text style: true means failed, and the
// toolkit's last error text, converted from UTF-8, is in error.
bool toolkit_failed(int status, char* error, uint32_t size) {
  if (status == tk::tk_ok) return false;
  write_text(error, size, from_utf8(tk::GetErrorText()));
  return true;
}

// Toolkit initialisation for one context.
bool init_toolkit(const std::string& carrier, const ContextSettings& s, bool ca_from_carrier, bool with_keys,
                  char* error, uint32_t size) {
  // The common settings are copied under the provider lock, so every toolkit call below runs
  // without holding it.
  CommonSettings common;
  {
    Lock lock(provider().lock);
    common = provider().common;
  }
  // A password is used only when its mode is 1; otherwise an empty string stands for "none" and is
  // later passed as nullptr.
  std::string pse_password = s.pse_password_mode == 1 ? s.pse_password : "";
  std::string key_password = s.key_password_mode == 1 ? s.key_password : "";
  // Both password copies are wiped when the function returns, on every path.
  const kit::WipedOnExit wipe_pse_password(pse_password), wipe_key_password(key_password);
  const std::string key_file = os_path(s.key_file);
  const std::string carrier_os = os_path(carrier);
  tk::SetPSEPasswordCallbackFun(pse_password_callback, pse_password.c_str(), key_file.c_str(), key_password.c_str());
  tk::Set_eTokenPasswordCallbackFun(etoken_password_callback);
  tk::Set_ruTokenPasswordCallbackFun(rutoken_password_callback);
  // With no carrier, the toolkit is initialised with nullptr instead of an empty path.
  if (toolkit_failed(tk::PKCS7Init(carrier.empty() ? nullptr : carrier_os.c_str(), 0), error, size)) return false;
  // Global toolkit options (the key-password callback and the input and output formats) are
  // applied only by the first open initialisation; format 0 leaves the toolkit's own default.
  if (tk::OpenInitCount() == 1) {
    tk::SetKeysPasswordCallbackFun(key_password_callback);
    if (common.input_format != 0) tk::SetInputFormat(common.input_format);
    if (common.output_format != 0) tk::SetOutputFormat(common.output_format);
  }
  if (!blank(common.certificates_path) &&
      toolkit_failed(tk::AddCertificates(os_path(common.certificates_path).c_str()), error, size)) {
    return false;
  }
  // A CA certificate taken from the carrier takes the place of the common CA directory.
  if (!ca_from_carrier && !blank(common.cas_path) && toolkit_failed(tk::AddCAs(os_path(common.cas_path).c_str()), error, size)) {
    return false;
  }
  if (!blank(common.crls_path) && toolkit_failed(tk::AddCRLs(os_path(common.crls_path).c_str()), error, size)) {
    return false;
  }
  if (toolkit_failed(tk::SetCipherAlgorithm("RUS-GAMMAR"), error, size) ||
      toolkit_failed(tk::SetDigestAlgorithm("SHA1"), error, size) ||
      toolkit_failed(tk::InsertCertificateToSign(1), error, size)) {
    return false;
  }
  // Verification contexts, and contexts without a carrier, stop here without loading any private
  // key.
  if (!with_keys || carrier.empty()) return true;
  int status = tk::tk_ok;
  // Keys from the common private-keys directory are loaded first; a failure there skips the
  // carrier's own keys.
  if (!blank(common.pse_private_keys_path)) {
    status = tk::AddPSEPrivateKeys(carrier_os.c_str(), os_path(common.pse_private_keys_path).c_str());
  }
  if (status == tk::tk_ok) {
    // An explicit key file or key password selects the single-key call, with each empty value
    // passed as nullptr; otherwise all of the carrier's keys are loaded.
    if (!s.key_file.empty() || !key_password.empty()) {
      status = tk::AddPSEPrivateKeyEx(carrier_os.c_str(), pse_password.empty() ? nullptr : pse_password.c_str(),
                                      s.key_file.empty() ? nullptr : key_file.c_str(),
                                      key_password.empty() ? nullptr : key_password.c_str());
    } else {
      // The carrier's own keys join those of the private-keys directory.
      status = tk::AddPSEPrivateKeys(carrier_os.c_str(), nullptr);
    }
  }
  // On a key-loading failure, the cached passwords are cleared and the toolkit's text is reported;
  // toolkit_failed is true here, so the function returns false.
  if (status != tk::tk_ok) {
    clear_password_cache();
    return !toolkit_failed(status, error, size);
  }
  return true;
}

// Reads the file in 4096-byte blocks; bytes is cleared only once the file has opened, and a failed
// open or a read error both give the same "Can't read" text.
bool read_whole(const std::string& file, std::string& bytes, char* error, uint32_t size) {
  std::string os = os_path(file);
  FILE* f = std::fopen(os.c_str(), "rb");
  if (f != nullptr) {
    char block[4096];
    std::size_t n;
    bytes.clear();
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (ok) return true;
  }
  write_error(error, size, "Can't read content for file \"%s\"", file.c_str());
  return false;
}

// The certificate matched with its secret key.
bool match_key(const std::string& carrier, const ContextSettings& s, char* error, uint32_t size) {
  CommonSettings common;
  {
    Lock lock(provider().lock);
    common = provider().common;
  }
  // With a named key file, the certificate is matched against that one key, read as bytes together
  // with the certificate.
  if (!s.key_file.empty()) {
    std::string cert, key;
    if (!read_whole(s.cert_file, cert, error, size) || !read_whole(s.key_file, key, error, size)) return false;
    const int status = tk::CertAndPSEPrivateKeyMatchBufferEx(cert.data(), cert.size(), key.data(), key.size(),
                                                             os_path(s.key_file).c_str());
    if (status == tk::tk_key_mismatch) {
      write_error(error, size, "Certificate from file \"%s\" not correspond to secret key from file \"%s\"",
                  s.cert_file.c_str(), s.key_file.c_str());
      return false;
    }
    return !toolkit_failed(status, error, size);
  }
  // Without a key file, the certificate is matched against every key already loaded into the
  // toolkit by init_toolkit.
  const int status = tk::CertAndPSEPrivateKeysMatch(os_path(s.cert_file).c_str());
  if (status == tk::tk_key_mismatch) {
    // The mismatch text names the private-keys catalog when one is configured, and otherwise the
    // carrier directory.
    if (!blank(common.pse_private_keys_path)) {
      write_error(error, size, "There is no secret key from catalog \"%s\", corresponding to certificate from file \"%s\"",
                  common.pse_private_keys_path.c_str(), s.cert_file.c_str());
    } else {
      write_error(error, size,
                  "Certificate from file \"%s\" not correspond to any secret key from from root key carrier "
                  "directory \"%s\".",
                  s.cert_file.c_str(), carrier.c_str());
    }
    return false;
  }
  return !toolkit_failed(status, error, size);
}

// Holds the toolkit context while create_context may still fail: whatever pointer is still set
// when it goes out of scope is passed to the toolkit's free function, and create_context clears
// both on success.
struct ToolkitContexts {
  tk::SignCTX* sign = nullptr;
  tk::CipherCTX* cipher = nullptr;
  ~ToolkitContexts() {
    tk::FreeSignCTX(sign);
    tk::FreeCipherCTX(cipher);
  }
};

}  // namespace

Context* context_of(CpapiContext* handle) { return registry().find(handle); }

CpapiContext* create_context(const CreateRequest& r, char* error, uint32_t size) {
  // Encrypt and decrypt contexts are cipher contexts; sign and verify use the signing settings.
  // Any other type returns nullptr without an error text.
  const bool cipher = r.type == SIGPROV_CONTEXT_DECRYPT || r.type == SIGPROV_CONTEXT_ENCRYPT;
  if (!cipher && r.type != SIGPROV_CONTEXT_SIGN && r.type != SIGPROV_CONTEXT_VERIFY) return nullptr;
  std::string ini;
  std::string provider_carrier;
  int warn_days;
  {
    // The settings-file path, the provider's carrier and the expiry-warning days are copied under
    // the lock; a blank ini_path in the request falls back to the provider's.
    Lock lock(provider().lock);
    ini = blank(r.ini_path) ? provider().ini_path : std::string(r.ini_path);
    provider_carrier = provider().pse_path;
    warn_days = provider().common.days_to_check_expiry;
  }
  ContextSettings s;
  if (!parameters(r, cipher, ini, s, error, size)) return nullptr;
  const bool with_keys = r.type != SIGPROV_CONTEXT_VERIFY;
  // A verification context has no key carrier: the signing section's
  // folder must not lend it a certificate or a CA certificate.
  std::string carrier = with_keys ? carrier_path(!blank(s.pse_path) ? s.pse_path : provider_carrier) : std::string();
  if (with_keys) {
    if (carrier.empty()) {
      write_text(error, size, "Key carrier PSE path undefined");
      return nullptr;
    }
    // Only a context read from the settings file (mode 2) writes the resolved carrier path back
    // into it.
    if (r.init_mode == 2) ini_write(ini, cipher ? kCipherSection : kSignSection, "pse_path", carrier);
  }
  bool ca_from_carrier = false;
  // Token carriers are not directories, so no certificate, CA or CRL files are looked up in them.
  if (!carrier.empty() && !is_token_path(carrier)) {
    take_carrier_files(carrier, s, ca_from_carrier, cipher, r.init_mode == 2, ini);
  }
  // Cached passwords are cleared before the toolkit is initialised, so any password for this
  // context is asked for again.
  clear_password_cache();
  // All four paths are made absolute before they are checked or handed to the toolkit.
  for (std::string* path : {&s.cert_file, &s.key_file, &s.ca_cert_file, &s.crl_file}) *path = absolute_path(*path);
  if (with_keys) {
    if (!check_certificate_file(s.cert_file, cipher, error, size)) return nullptr;
    // A validity result of 0 (not yet valid, expired or unreadable) stops creation; a near-expiry
    // warning returns 1 and creation goes on, with the warning text left in error.
    if (check_validity_period(s.cert_file, warn_days, error, size) == 0) return nullptr;
  }
  // A verification context opens no secret key, so the toolkit goes without
  // a key carrier for it.
  if (!init_toolkit(with_keys ? carrier : std::string(), s, ca_from_carrier, with_keys, error, size)) return nullptr;
  ToolkitContexts t;
  if (cipher) {
    t.cipher = tk::GetCipherCTX();
  } else {
    t.sign = tk::GetSignCTX();
  }
  // Exactly one of the two is requested, so this catches the toolkit returning no context.
  if (t.sign == nullptr && t.cipher == nullptr) {
    write_text(error, size, "Can not create sign context");
    return nullptr;
  }
  // The CA and CRL are added to signing contexts, both sign and verify; a blank name is passed as
  // nullptr.
  if (t.sign != nullptr) {
    if (toolkit_failed(tk::AddCA(t.sign, blank(s.ca_cert_file) ? nullptr : os_path(s.ca_cert_file).c_str()), error, size) ||
        toolkit_failed(tk::AddCRL(t.sign, blank(s.crl_file) ? nullptr : os_path(s.crl_file).c_str()), error, size)) {
      return nullptr;
    }
  }
  if (with_keys) {
    // The key is matched before the certificate becomes signer or recipient, so a certificate
    // without its secret key is never added.
    if (!match_key(carrier, s, error, size)) return nullptr;
    const std::string cert = os_path(s.cert_file);
    const int status = t.sign != nullptr ? tk::AddSigner(t.sign, cert.c_str()) : tk::AddRecipient(t.cipher, cert.c_str());
    if (toolkit_failed(status, error, size)) return nullptr;
  }
  // Out of memory here leaves the toolkit's objects to `t` and reaches the
  // export, which gives "Memory allocation error".
  auto context =
      std::make_unique<Context>(Context{SIGPROV_CONTEXT_TAG, r.type, r.language, r.sub_language, r.dialect});
  // Ownership passes to the context; zeroing t's pointers keeps its destructor from freeing them.
  context->sign = std::exchange(t.sign, nullptr);
  context->cipher = std::exchange(t.cipher, nullptr);
  // The registry takes ownership and returns the handle the caller passes to context_of and
  // free_context.
  return registry().add(std::move(context));
}

int32_t free_context(CpapiContext* handle) {
  // Removing the context from the registry first means a second free of the same handle is
  // answered with 0.
  std::unique_ptr<Context> context = registry().take(handle);
  if (context == nullptr) return 0;
  tk::FreeSignCTX(context->sign);
  tk::FreeCipherCTX(context->cipher);
  // The tag is cleared before the record is destroyed when context goes out of scope.
  context->tag = 0;
  return 1;
}

int32_t check_validity_period(const std::string& cert_file, int32_t warning_days, char* error, uint32_t size) {
  std::time_t now;
  {
    Lock lock(provider().lock);
    // When expiry checking is switched off, every certificate passes without its file being read.
    if (provider().common.check_certs_expiry == 0) return 1;
    now = provider().now();
  }
  std::string bytes;
  if (!read_whole(cert_file, bytes, error, size)) return 0;
  tk::CertificateInfo info;
  if (toolkit_failed(tk::GetCertificateInfoBuffer(bytes.data(), bytes.size(), &info), error, size)) return 0;
  if (now < info.not_before) {
    write_text(error, size, "The period of validity for Your digital signature certificate not begin.");
    return 0;
  }
  // A time equal to not_after still passes.
  if (now > info.not_after) {
    write_text(error, size, "The period of validity for Your digital signature certificate was expired.");
    return 0;
  }
  const double seconds_left = std::difftime(info.not_after, now);
  // A warning is written but the result stays 1. Example: with 30 warning days and 10.6 days left,
  // 10.6 + 0.5 = 11.1, floored to "11 days"; with 10.25 days left it reports 10.
  if (seconds_left <= static_cast<double>(warning_days) * 86400.0) {
    const long days = static_cast<long>(std::floor(seconds_left / 86400.0 + 0.5));
    write_error(error, size, "The period of validity for Your digital signature certificate expired in %ld days.", days);
  }
  return 1;
}

}  // namespace kelda::sigprov
