// Initialisation, formats, flags, algorithm names and the certificate, CA
// and CRL stores.
#include "state.h"

#include <openssl/err.h>

#include <algorithm>
#include <filesystem>

namespace kelda::pkcs7tk {

namespace {
using Lock = platform::Lock<platform::AnnotatedMutex>;

bool same(const X509* a, const X509* b) { return X509_cmp(a, b) == 0; }
// Two CRLs count as the same when their issuers match and their content digests are equal.
bool same(const X509_CRL* a, const X509_CRL* b) { return X509_CRL_cmp(a, b) == 0 && X509_CRL_match(a, b) == 0; }

bool blank(const char* text) { return text == nullptr || text[0] == '\0'; }

// Loads every certificate (or CRL) file of a directory into the state's list
// `into` names.
template <typename T, typename Parse>
int load_directory(const char* directory, std::vector<T> ToolkitState::*into, Parse parse, const char* what) {
  // Files are read and parsed before the lock is taken; an unreadable file, or one that parses to
  // nothing, is skipped.
  if (blank(directory)) return fail(tk_bad_argument, std::string("No directory of ") + what);
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) {
    return fail(tk_read_failed, std::string("Directory of ") + what + " \"" + directory + "\" not found");
  }
  std::vector<T> loaded;
  for (const std::string& file : files_of(directory)) {
    std::string bytes;
    if (!read_file(file, bytes)) continue;
    parse(bytes, loaded);
  }
  ERR_clear_error();  // files of other kinds in the directory are skipped
  ToolkitState& s = state();
  Lock lock(s.lock);
  std::vector<T>& list = s.*into;
  // Every context adds the directories again: what is there already stays once.
  for (T& item : loaded) {
    // The check runs against the list as it grows, so a duplicate within one directory is also
    // added only once.
    const bool known =
        std::any_of(list.begin(), list.end(), [&](const T& have) { return same(have.get(), item.get()); });
    if (!known) list.push_back(std::move(item));
  }
  succeed();
  return tk_ok;
}
}  // namespace

ToolkitState& state() {
  static auto* s = new ToolkitState;  // lives for the process: contexts may outlive statics
  return *s;
}

// Runs with the lock held when the last initialisation ends; formats, algorithm names and
// callbacks are kept.
void ToolkitState::clear_stores() {
  certificates.clear();
  cas.clear();
  crls.clear();
  keys.clear();
}

// Each copy takes its own reference, so the certificates are shared, not duplicated, and stay
// valid if the list later changes.
std::vector<X509Ptr> copies(const std::vector<X509Ptr>& certificates) {
  std::vector<X509Ptr> out;
  out.reserve(certificates.size());
  for (const X509Ptr& c : certificates) {
    X509_up_ref(c.get());
    out.emplace_back(c.get());
  }
  return out;
}

// A blank path is allowed and skips the directory check, and the flags are ignored.
int PKCS7Init(const char* pse_path, int /*flags*/) {
  if (is_token_path(pse_path)) {
    return fail(tk_token_not_supported,
                std::string("Hardware key carriers (iButton, eToken, ruToken) are not supported on this "
                            "system: \"") + pse_path + "\"");
  }
  if (!blank(pse_path)) {
    std::error_code ec;
    if (!std::filesystem::is_directory(pse_path, ec)) {
      return fail(tk_read_failed, std::string("Key carrier directory \"") + pse_path + "\" not found");
    }
  }
  load_national_algorithms();
  Lock lock(state().lock);
  // Each success must be matched by one PKCS7Final; after two inits and one final the stores are
  // still loaded.
  ++state().open_count;
  succeed();
  return tk_ok;
}

int PKCS7Final() {
  ToolkitState& s = state();
  Lock lock(s.lock);
  // Extra finals are refused, so the count never drops below zero.
  if (s.open_count == 0) return fail(tk_not_initialized, "The toolkit is not initialised");
  // Only the final close empties the stores.
  if (--s.open_count == 0) s.clear_stores();
  succeed();
  return tk_ok;
}

int OpenInitCount() {
  Lock lock(state().lock);
  return state().open_count;
}

int SetInputFormat(int format) {
  // Only FORMAT_ASN1 and FORMAT_PEM are accepted.
  if (format != FORMAT_ASN1 && format != FORMAT_PEM) return fail(tk_bad_argument, "Unknown data format");
  Lock lock(state().lock);
  state().input_format = format;
  return tk_ok;
}

int SetOutputFormat(int format) {
  if (format != FORMAT_ASN1 && format != FORMAT_PEM) return fail(tk_bad_argument, "Unknown data format");
  Lock lock(state().lock);
  state().output_format = format;
  return tk_ok;
}

int GetInputFormat() {
  Lock lock(state().lock);
  return state().input_format;
}

int GetOutputFormat() {
  Lock lock(state().lock);
  return state().output_format;
}

int SetVerifyFlags(int flags) {
  Lock lock(state().lock);
  // Bits outside VERIFY_ALL are dropped, and there is no -1 case as in SetSignCTXVerifyFlags.
  state().verify_flags = flags & VERIFY_ALL;
  return tk_ok;
}

int AddCertificates(const char* directory) {
  // Adds each certificate found in the directory's files to the extra certificates, each one only
  // once.
  return load_directory(directory, &ToolkitState::certificates,
                        [](const std::string& bytes, std::vector<X509Ptr>& out) {
                          for (X509Ptr& c : parse_certificates(bytes)) out.push_back(std::move(c));
                        },
                        "certificates");
}

int AddCAs(const char* directory) {
  // Same as AddCertificates, but the certificates go into the trusted list.
  return load_directory(directory, &ToolkitState::cas,
                        [](const std::string& bytes, std::vector<X509Ptr>& out) {
                          for (X509Ptr& c : parse_certificates(bytes)) out.push_back(std::move(c));
                        },
                        "CA certificates");
}

int AddCRLs(const char* directory) {
  // Takes at most one CRL from each file.
  return load_directory(directory, &ToolkitState::crls,
                        [](const std::string& bytes, std::vector<CrlPtr>& out) {
                          if (CrlPtr crl = parse_crl(bytes)) out.push_back(std::move(crl));
                        },
                        "CRL files");
}

int SetCipherAlgorithm(const char* name) {
  if (blank(name)) return fail(tk_bad_argument, "No cipher algorithm");
  // The name is checked against the known ciphers before it replaces the default "RUS-GAMMAR".
  if (!is_known_cipher_name(name)) {
    return fail(tk_unsupported_algorithm, std::string("Unknown cipher algorithm \"") + name + "\"");
  }
  Lock lock(state().lock);
  state().cipher = name;
  succeed();
  return tk_ok;
}

int SetDigestAlgorithm(const char* name) {
  if (blank(name)) return fail(tk_bad_argument, "No digest algorithm");
  // The name is checked before it replaces the default "SHA1" that SignBufferEx reads.
  if (!is_known_digest_name(name)) {
    return fail(tk_unsupported_algorithm, std::string("Unknown digest algorithm \"") + name + "\"");
  }
  Lock lock(state().lock);
  state().digest = name;
  succeed();
  return tk_ok;
}

int InsertCertificateToSign(int insert) {
  Lock lock(state().lock);
  // Any non-zero value puts the signer's certificate into signed messages (see SignBufferEx).
  state().insert_certificate = insert != 0;
  return tk_ok;
}

int SetPSEPasswordCallbackFun(PasswordCallback callback, const char* pse_password, const char* key_file,
                              const char* key_password) {
  ToolkitState& s = state();
  Lock lock(s.lock);
  s.pse_callback = callback;
  // Null arguments are stored as empty strings; an empty carrier password makes carrier_password
  // fall back to the callback.
  s.pse_password = pse_password != nullptr ? pse_password : "";
  s.preset_key_file = key_file != nullptr ? key_file : "";
  s.preset_key_password = key_password != nullptr ? key_password : "";
  return tk_ok;
}

int Set_eTokenPasswordCallbackFun(PasswordCallback callback) {
  Lock lock(state().lock);
  state().etoken_callback = callback;
  return tk_ok;
}

int Set_ruTokenPasswordCallbackFun(PasswordCallback callback) {
  Lock lock(state().lock);
  state().rutoken_callback = callback;
  return tk_ok;
}

int SetKeysPasswordCallbackFun(PasswordCallback callback) {
  Lock lock(state().lock);
  state().keys_callback = callback;
  return tk_ok;
}

}  // namespace kelda::pkcs7tk
