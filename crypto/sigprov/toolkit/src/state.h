// The toolkit-wide state: formats, flags, algorithm names, stores, open
// keys, password callbacks and the count of open initialisations, behind
// one lock.
#pragma once

#include <string>
#include <vector>

#include "ossl.h"
#include "platform/thread_annotations.h"

namespace kelda::pkcs7tk {

struct OpenKey {
  KeyPtr key;
  X509Ptr certificate;  // the one stored with it (PKCS#12), or null
  std::string file;
};

struct ToolkitState {
  platform::AnnotatedMutex lock;
  int open_count KELDA_GUARDED_BY(lock) = 0;
  int input_format KELDA_GUARDED_BY(lock) = FORMAT_ASN1;
  int output_format KELDA_GUARDED_BY(lock) = FORMAT_ASN1;
  int verify_flags KELDA_GUARDED_BY(lock) = VERIFY_ALL;
  bool insert_certificate KELDA_GUARDED_BY(lock) = true;
  std::string cipher KELDA_GUARDED_BY(lock) = "RUS-GAMMAR";
  std::string digest KELDA_GUARDED_BY(lock) = "SHA1";
  std::vector<X509Ptr> certificates KELDA_GUARDED_BY(lock);  // extra certificates
  std::vector<X509Ptr> cas KELDA_GUARDED_BY(lock);           // trusted
  std::vector<CrlPtr> crls KELDA_GUARDED_BY(lock);
  std::vector<OpenKey> keys KELDA_GUARDED_BY(lock);
  PasswordCallback pse_callback KELDA_GUARDED_BY(lock) = nullptr;
  PasswordCallback keys_callback KELDA_GUARDED_BY(lock) = nullptr;
  PasswordCallback etoken_callback KELDA_GUARDED_BY(lock) = nullptr;
  PasswordCallback rutoken_callback KELDA_GUARDED_BY(lock) = nullptr;
  std::string pse_password KELDA_GUARDED_BY(lock);
  std::string preset_key_file KELDA_GUARDED_BY(lock);
  std::string preset_key_password KELDA_GUARDED_BY(lock);

  void clear_stores() KELDA_REQUIRES(lock);
};

ToolkitState& state();

// A copy of a certificate list (references taken), for use outside the lock.
std::vector<X509Ptr> copies(const std::vector<X509Ptr>& certificates);

// Loads the national algorithms into OpenSSL's tables once, so that data
// naming them by object identifier (enveloped or signed data made elsewhere)
// can be opened before anything here looked one up by name. A missing engine
// is not a failure here: look-ups by name report it.
void load_national_algorithms();

// The digest or cipher of a name, national names through the GOST engine;
// null with the failure recorded.
const EVP_MD* digest_by_name(const std::string& name);
const EVP_CIPHER* cipher_by_name(const std::string& name);
bool is_known_cipher_name(const std::string& name);
bool is_known_digest_name(const std::string& name);

}  // namespace kelda::pkcs7tk
