// Enveloping for recipient certificates and opening with the open keys.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/cmserr.h>

#include <limits>
#include <new>

#include "contexts.h"
#include "state.h"

namespace kelda::pkcs7tk {

namespace {
using Lock = platform::Lock<platform::AnnotatedMutex>;

// Whether the failure on the OpenSSL queue is the content cipher being
// unknown here (the recipient key was found and opened): OpenSSL either finds
// no cipher for the identifier or finds a name whose implementation is not
// loaded.
bool unknown_content_cipher() {
  // Only peeks at the newest entry and removes nothing, so a later fail() still drains the whole
  // queue into the error text.
  const unsigned long last = ERR_peek_last_error();
  if (ERR_GET_LIB(last) != ERR_LIB_CMS) return false;
  if (ERR_GET_REASON(last) == CMS_R_UNKNOWN_CIPHER) return true;
  // The second case needs two things at once: the newest entry is the CMS initialisation error,
  // and the oldest entry (ERR_peek_error reads from the front of the queue) carries the generic
  // unsupported reason.
  return ERR_GET_REASON(last) == CMS_R_CIPHER_INITIALISATION_ERROR &&
         ERR_GET_REASON(ERR_peek_error()) == ERR_R_UNSUPPORTED;
}
}  // namespace

// Uses nothrow new so an allocation failure is recorded with fail() and reported as null instead
// of an exception; the context is released with FreeCipherCTX.
CipherCTX* GetCipherCTX() {
  auto* context = new (std::nothrow) CipherCTX;
  if (context == nullptr) fail(tk_no_memory, "Not enough memory");
  return context;
}

void FreeCipherCTX(CipherCTX* context) { delete context; }

// Each call appends one certificate without checking for repeats, so a file added twice is kept
// twice; a file that cannot be read or parsed leaves the list unchanged.
int AddRecipient(CipherCTX* context, const char* cert_file) {
  if (context == nullptr || cert_file == nullptr) return fail(tk_bad_argument, "Wrong arguments");
  std::string bytes;
  if (!read_file(cert_file, bytes)) return fail(tk_read_failed, std::string("Can not read certificate file \"") + cert_file + "\"");
  X509Ptr certificate = parse_certificate(bytes);
  if (!certificate) return fail(tk_bad_format, std::string("File \"") + cert_file + "\" holds no certificate");
  context->recipients.push_back(std::move(certificate));
  succeed();
  return tk_ok;
}

int EncryptBuffer(CipherCTX* context, const void* data, std::size_t length, uint8_t** out, std::size_t* out_length) {
  // Data may be null only when length is 0; memory_bio then gives an empty BIO.
  if (context == nullptr || out == nullptr || out_length == nullptr || (data == nullptr && length > 0)) {
    return fail(tk_bad_argument, "Wrong arguments of encryption");
  }
  if (context->recipients.empty()) return fail(tk_no_recipient, "No recipient was set for the cipher context");
  std::string cipher_name;
  int format;
  {
    Lock lock(state().lock);
    cipher_name = state().cipher;
    format = state().output_format;
  }
  const EVP_CIPHER* cipher = cipher_by_name(cipher_name);
  if (cipher == nullptr) return tk_unsupported_algorithm;
  // The stack takes a reference of its own on each certificate before the push, so the
  // certificates held by the context stay owned by the context.
  X509StackPtr recipients(sk_X509_new_null());
  if (!recipients) return fail(tk_no_memory, "Not enough memory");
  for (const X509Ptr& c : context->recipients) {
    X509_up_ref(c.get());
    sk_X509_push(recipients.get(), c.get());
  }
  BioPtr in = memory_bio(data, length);
  // memory_bio returns null only for lengths above INT_MAX, hence this message.
  if (!in) return fail(tk_bad_argument, "The data is too large to encrypt");
  // CMS_BINARY keeps the bytes exactly as given, with no MIME line-ending translation.
  CmsPtr cms(CMS_encrypt(recipients.get(), in.get(), cipher, CMS_BINARY));
  if (!cms) return fail(tk_crypto_failed, "Encryption with \"" + cipher_name + "\" failed");
  std::string encoded;
  if (!encode_message(cms.get(), format, encoded)) return fail(tk_crypto_failed, "Can not encode the enveloped data");
  // hand_out returns a malloc'd copy that the caller releases with FreeBuffer; the error text is
  // cleared only when that succeeds.
  const int result = hand_out(encoded, out, out_length);
  if (result == tk_ok) succeed();
  return result;
}

int DecryptBuffer(const void* data, std::size_t length, uint8_t** out, std::size_t* out_length) {
  // The upper limit is there because d2i_CMS_ContentInfo takes its length as a long.
  if (data == nullptr || out == nullptr || out_length == nullptr || length == 0 ||
      length > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
    return fail(tk_bad_argument, "Wrong arguments of decryption");
  }
  // Enveloped data in either format.
  CmsPtr cms;
  {
    BioPtr bio = memory_bio(data, length);
    // PEM is tried first. If it fails, or the BIO could not be made (over INT_MAX bytes), the data
    // is read again as DER, and the PEM errors are cleared so they do not appear in the DER
    // failure text.
    if (bio) cms.reset(PEM_read_bio_CMS(bio.get(), nullptr, nullptr, nullptr));
    if (!cms) {
      ERR_clear_error();
      const auto* p = static_cast<const unsigned char*>(data);
      cms.reset(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(length)));
    }
  }
  // Signed data and other CMS content types are rejected here.
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_enveloped) {
    return fail(tk_bad_format, "Input data is not PKCS#7 enveloped data");
  }
  std::vector<std::pair<KeyPtr, X509Ptr>> keys;
  {
    Lock lock(state().lock);
    // Each key and certificate gets an extra reference under the lock, so decryption runs unlocked
    // and a key that keep() replaces in the meantime stays valid. A missing certificate becomes a
    // null X509Ptr.
    for (const OpenKey& k : state().keys) {
      EVP_PKEY_up_ref(k.key.get());
      if (k.certificate) X509_up_ref(k.certificate.get());
      keys.emplace_back(KeyPtr(k.key.get()), X509Ptr(k.certificate.get()));
    }
  }
  if (keys.empty()) return fail(tk_no_private_key, "No private key is open to decrypt with");
  // Data made before this process looked up a national cipher by name.
  load_national_algorithms();
  // Keys are tried in the order they were opened, and the first one that decrypts wins.
  for (const auto& [key, certificate] : keys) {
    BioPtr plain(BIO_new(BIO_s_mem()));
    if (!plain) return fail(tk_no_memory, "Not enough memory");
    ERR_clear_error();  // each key's failure stands alone
    // With a null certificate, CMS_decrypt tries the key against each recipient of the message.
    if (CMS_decrypt(cms.get(), key.get(), certificate.get(), nullptr, plain.get(), CMS_BINARY) == 1) {
      const int result = hand_out(bio_text(plain.get()), out, out_length);
      if (result == tk_ok) succeed();
      return result;
    }
    // An unknown content cipher ends the search at once because every other key would meet the
    // same cipher; any other failure moves on to the next key.
    if (unknown_content_cipher()) {
      return fail(tk_unsupported_algorithm, "The enveloped data is enciphered with an unknown cipher algorithm");
    }
  }
  // After the per-key clearing, the queue holds only the last key's errors, and those go into the
  // text.
  return fail(tk_no_private_key, "No open private key can decrypt the data");
}

}  // namespace kelda::pkcs7tk
