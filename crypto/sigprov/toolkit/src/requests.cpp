// Key generation into a key carrier and certificate requests: the new key
// pair is written as an encrypted PEM PKCS#8 file of the carrier's "keys"
// directory, the request is signed with it over the distinguished name set
// before; requests are decoded back into their subject fields.
#include <openssl/err.h>
#include <openssl/rand.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "contexts.h"
#include "state.h"

namespace kelda::pkcs7tk {

namespace {

using Lock = platform::Lock<platform::AnnotatedMutex>;
using ReqPtr = std::unique_ptr<X509_REQ, Deleter<X509_REQ_free>>;
using KeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME_free>>;

// File stem used when NewKeysGenerationEx gets a null or empty key name; ".pem" is appended,
// giving keys/pse_key.pem.
constexpr char kDefaultKeyName[] = "pse_key";

// Subject fields for the next certificate request; an empty field is left out of the subject
// rather than written as an empty entry.
struct DistinguishedName {
  std::string country, state_or_province, locality, organization, organizational_unit, title, common_name, email;
};

// Settings and result shared by the generation calls, used in order: algorithm and name setters,
// then NewKeysGenerationEx, then MakePSECertificateRequestEx, which signs with the key stored
// here.
struct Generation {
  platform::AnnotatedMutex lock;
  // One of "ECR3410", "RSA" or "EC", since SetNewKeysAlgorithm refuses anything else.
  std::string algorithm KELDA_GUARDED_BY(lock) = "ECR3410";
  // Stored as given; only the REQUEST_PEM bit is read, and it chooses PEM over DER output.
  int request_flags KELDA_GUARDED_BY(lock) = 0;
  DistinguishedName name KELDA_GUARDED_BY(lock);
  // Replaced only after the new key file has been written, so a failed generation leaves the
  // earlier pair in use.
  KeyPtr key KELDA_GUARDED_BY(lock);  // the pair made last
};

// Allocated on first use and never destroyed, like the toolkit state.
Generation& generation() {
  static Generation* g = new Generation;
  return *g;
}

bool blank_request_text(const char* text) { return text == nullptr || text[0] == '\0'; }

// The carrier's key files live in its "keys" subdirectory; for example "/pse" gives "/pse/keys".
std::filesystem::path keys_of(const char* pse_path) { return std::filesystem::path(pse_path) / "keys"; }

// Writes the text into the member that `field` points at, under the generation lock; null becomes
// "", which clears the field.
int set_field(std::string DistinguishedName::*field, const char* text) {
  Lock lock(generation().lock);
  generation().name.*field = text != nullptr ? text : "";
  succeed();
  return tk_ok;
}

// The key pair of the algorithm; null with the failure recorded.
KeyPtr new_key(const std::string& algorithm) {
  // Each branch leaves a context ready for keygen; a failure while setting it up records
  // tk_crypto_failed, except that unavailable national algorithms return null at once.
  KeyCtxPtr ctx;
  if (algorithm == "ECR3410") {
    if (!NationalAlgorithmsAvailable()) return nullptr;
    // GOST R 34.10-2012 with a 256-bit key on parameter set "A".
    ctx.reset(EVP_PKEY_CTX_new_id(NID_id_GostR3410_2012_256, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", "A") <= 0) {
      fail(tk_crypto_failed, "Can not prepare generation of a GOST R 34.10-2012 key");
      return nullptr;
    }
  } else if (algorithm == "RSA") {
    ctx.reset(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) != 1) {
      fail(tk_crypto_failed, "Can not prepare generation of an RSA key");
      return nullptr;
    }
  } else {
    // Any other name, in practice "EC", gets a NIST P-256 (prime256v1) key.
    ctx.reset(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), NID_X9_62_prime256v1) != 1) {
      fail(tk_crypto_failed, "Can not prepare generation of an EC key");
      return nullptr;
    }
  }
  EVP_PKEY* key = nullptr;
  // On success keygen allocates the key, and the returned KeyPtr takes ownership of it.
  if (EVP_PKEY_keygen(ctx.get(), &key) != 1) {
    fail(tk_crypto_failed, "Key generation failed");
    return nullptr;
  }
  return KeyPtr(key);
}

// The carrier password: the preset one, else the carrier callback's answer.
std::optional<std::string> carrier_password() {
  PasswordCallback callback;
  std::string preset;
  {
    // Both values are copied under the lock, and the callback then runs without the lock, so a
    // callback that calls into the toolkit cannot block on the state lock.
    Lock lock(state().lock);
    preset = state().pse_password;
    callback = state().pse_callback;
  }
  // A non-empty preset password wins; the callback is asked only when none is set.
  if (!preset.empty()) return preset;
  if (callback == nullptr) return std::nullopt;
  char buffer[1024] = "";
  const int length = callback(buffer, sizeof buffer);
  std::optional<std::string> answer;
  // The callback returns the password length, and only 1 to 1023 is accepted; 0, a negative value
  // or a full 1024-byte buffer gives no password.
  if (length > 0 && length < static_cast<int>(sizeof buffer)) answer.emplace(buffer, static_cast<std::size_t>(length));
  // The stack buffer is wiped whether or not the answer was taken.
  OPENSSL_cleanse(buffer, sizeof buffer);
  return answer;
}

// Writes the bytes to a temporary file beside the target, then renames it.
// The file gets `mode` (less the umask, except that a private key's 0600 is
// set whatever the umask and whatever a temporary file left behind had).
bool write_whole(const std::filesystem::path& file, const std::string& bytes, mode_t mode = 0666) {
  // For example keys/pse_key.pem is first written as keys/pse_key.pem.tmp, and O_TRUNC empties any
  // leftover file of that name.
  const std::filesystem::path temporary = file.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // open applies its mode only when it creates the file, and then less the umask, so fchmod forces
  // 0600 on both new and leftover temporaries. On success fdopen takes over the descriptor, and
  // fclose later closes it.
  FILE* out = (mode == 0600 && ::fchmod(fd, mode) != 0) ? nullptr : ::fdopen(fd, "wb");
  if (out == nullptr) {
    ::close(fd);
    std::remove(temporary.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose flushes the stream, so a write error may show up only here.
  if (std::fclose(out) != 0 || !written) {
    std::remove(temporary.c_str());
    return false;
  }
  std::error_code ec;
  // Within one file system the rename replaces the target in one step, so readers see either the
  // old bytes or the new ones.
  std::filesystem::rename(temporary, file, ec);
  if (ec) std::remove(temporary.c_str());
  return !ec;
}

bool add_entry(X509_NAME* name, int nid, const std::string& text) {
  // An empty field adds nothing and counts as success.
  if (text.empty()) return true;
  // Location -1 appends the entry, and set 0 puts each value in an RDN of its own.
  return X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(text.c_str()),
                                    static_cast<int>(text.size()), -1, 0) == 1;
}

NamePtr subject_of(const DistinguishedName& dn) {
  NamePtr name(X509_NAME_new());
  if (!name) return nullptr;
  // Entries go in the order C, ST, L, O, OU, title, CN, email; the first failure stops the chain
  // and yields null.
  const bool ok = add_entry(name.get(), NID_countryName, dn.country) &&
                  add_entry(name.get(), NID_stateOrProvinceName, dn.state_or_province) &&
                  add_entry(name.get(), NID_localityName, dn.locality) &&
                  add_entry(name.get(), NID_organizationName, dn.organization) &&
                  add_entry(name.get(), NID_organizationalUnitName, dn.organizational_unit) &&
                  add_entry(name.get(), NID_title, dn.title) && add_entry(name.get(), NID_commonName, dn.common_name) &&
                  add_entry(name.get(), NID_pkcs9_emailAddress, dn.email);
  return ok ? std::move(name) : nullptr;
}

const EVP_MD* request_digest(EVP_PKEY* key) {
  const int id = EVP_PKEY_get_base_id(key);
  // GOST keys are signed with Streebog-256, and digest_by_name returns null, with the failure
  // recorded, when that digest is unavailable; RSA and EC keys use SHA-256.
  if (id == NID_id_GostR3410_2012_256) return digest_by_name("GOST3411-2012-256");
  return EVP_sha256();
}

// A request in PEM or DER whose signature verifies; null with the failure recorded.
ReqPtr parse_request(const void* buffer, std::size_t length) {
  if (buffer == nullptr || length == 0) {
    fail(tk_bad_argument, "Empty certificate request");
    return nullptr;
  }
  BioPtr pem = memory_bio(buffer, length);
  // PEM is tried first. Its errors are then cleared and the bytes read again as DER from a fresh
  // BIO, because the PEM attempt has consumed the first one.
  ReqPtr request(PEM_read_bio_X509_REQ(pem.get(), nullptr, nullptr, nullptr));
  if (!request) {
    ERR_clear_error();
    BioPtr der = memory_bio(buffer, length);
    request.reset(d2i_X509_REQ_bio(der.get(), nullptr));
  }
  if (!request) {
    fail(tk_bad_format, "Data is not a certificate request");
    return nullptr;
  }
  // get0 borrows the key, so it is not freed here. The check uses the request's own key, so it
  // shows only that the signer holds the matching private key.
  EVP_PKEY* key = X509_REQ_get0_pubkey(request.get());
  if (key == nullptr || X509_REQ_verify(request.get(), key) != 1) {
    fail(tk_bad_format, "The certificate request's signature does not verify");
    return nullptr;
  }
  return request;
}

// A null or empty file name is reported as tk_read_failed, the same as an unreadable file.
std::optional<std::string> file_bytes(const char* file) {
  std::string bytes;
  if (blank_request_text(file) || !read_file(file, bytes)) {
    fail(tk_read_failed, std::string("Can not read file \"") + (file != nullptr ? file : "") + "\"");
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

int PSE_Generation(const char* pse_path) {
  if (blank_request_text(pse_path)) return fail(tk_bad_argument, "Key carrier PSE path undefined");
  if (is_token_path(pse_path)) return fail(tk_token_not_supported, "Hardware key carriers are not supported");
  std::error_code ec;
  // Creates the carrier and its keys subdirectory along with any missing parents; a directory that
  // already exists is success.
  std::filesystem::create_directories(keys_of(pse_path), ec);
  if (ec) return fail(tk_write_failed, std::string("Can not create key carrier directory \"") + pse_path + "\"");
  succeed();
  return tk_ok;
}

int PSE_Erase(const char* pse_path) {
  if (blank_request_text(pse_path)) return fail(tk_bad_argument, "Key carrier PSE path undefined");
  // Removes each file listed in the keys directory and keeps the directory itself; the first
  // removal that fails ends the loop, and files already removed stay gone.
  for (const std::string& file : files_of(keys_of(pse_path).string())) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) return fail(tk_write_failed, "Can not remove key file \"" + file + "\"");
  }
  succeed();
  return tk_ok;
}

int SetNewKeysAlgorithm(const char* name) {
  if (blank_request_text(name)) return fail(tk_bad_argument, "Key algorithm not set");
  const std::string algorithm = name;
  // The match is case-sensitive, and the choice applies to the next NewKeysGenerationEx.
  if (algorithm != "ECR3410" && algorithm != "RSA" && algorithm != "EC") {
    return fail(tk_unsupported_algorithm, "Unknown key algorithm \"" + algorithm + "\"");
  }
  Lock lock(generation().lock);
  generation().algorithm = algorithm;
  succeed();
  return tk_ok;
}

int SetCertificateRequestFlags(int flags) {
  Lock lock(generation().lock);
  generation().request_flags = flags;
  succeed();
  return tk_ok;
}

int ResetDistinguishedName() {
  Lock lock(generation().lock);
  // Empties every field, so the next request has an empty subject.
  generation().name = {};
  succeed();
  return tk_ok;
}

int SetCountry(const char* text) {
  // Blank text is allowed and clears the field; otherwise the text must be exactly two bytes, so
  // "RU" passes and "RUS" fails. Only the length is checked, not the characters.
  if (!blank_request_text(text) && std::string_view(text).size() != 2) return fail(tk_bad_argument, "Country must be two letters");
  return set_field(&DistinguishedName::country, text);
}
int SetStateOrProvince(const char* text) { return set_field(&DistinguishedName::state_or_province, text); }
int SetLocality(const char* text) { return set_field(&DistinguishedName::locality, text); }
int SetOrganization(const char* text) { return set_field(&DistinguishedName::organization, text); }
int SetOrganizationalUnit(const char* text) { return set_field(&DistinguishedName::organizational_unit, text); }
int SetTitle(const char* text) { return set_field(&DistinguishedName::title, text); }
int SetCommonName(const char* text) { return set_field(&DistinguishedName::common_name, text); }
int SetEmailAddress(const char* text) { return set_field(&DistinguishedName::email, text); }

int NewKeysGenerationEx(const char* pse_path, const char* key_name) {
  if (blank_request_text(pse_path)) return fail(tk_bad_argument, "Key carrier PSE path undefined");
  std::string algorithm;
  {
    Lock lock(generation().lock);
    // The algorithm is copied so that key generation runs without the lock.
    algorithm = generation().algorithm;
  }
  KeyPtr key = new_key(algorithm);
  if (!key) return tk_crypto_failed;
  std::optional<std::string> password = carrier_password();
  // The password is asked for only after generation, so a refused password discards the new pair.
  if (!password) return fail(tk_password_refused, "Password for the key carrier was not given");
  BioPtr bio(BIO_new(BIO_s_mem()));
  // Encrypted PKCS#8 in PEM under AES-256-CBC, keyed from the password; a failed BIO allocation
  // counts as a failed write.
  const int written = bio ? PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), EVP_aes_256_cbc(), password->data(),
                                                          static_cast<int>(password->size()), nullptr, nullptr)
                          : 0;
  // The password copy is wiped before any of the returns that follow.
  OPENSSL_cleanse(password->data(), password->size());
  if (written != 1) return fail(tk_crypto_failed, "Can not encode the new private key");
  // For example the key name "main" gives <pse>/keys/main.pem. The keys directory must already
  // exist, made by PSE_Generation, because write_whole creates no directories.
  const std::filesystem::path file =
      keys_of(pse_path) / (std::string(blank_request_text(key_name) ? kDefaultKeyName : key_name) + ".pem");
  // The private key, even encrypted, is its owner's alone.
  if (!write_whole(file, bio_text(bio.get()), 0600)) {
    return fail(tk_write_failed, "Can not write key file \"" + file.string() + "\"");
  }
  Lock lock(generation().lock);
  generation().key = std::move(key);
  succeed();
  return tk_ok;
}

int MakePSECertificateRequestEx(const char* request_file) {
  if (blank_request_text(request_file)) return fail(tk_bad_argument, "File name for the certificate request not set");
  // The lock is held to the end, so the key and the name cannot change while the request is built;
  // the key is borrowed, not owned.
  Lock lock(generation().lock);
  EVP_PKEY* key = generation().key.get();
  if (key == nullptr) return fail(tk_no_private_key, "No key pair was generated for the certificate request");
  NamePtr subject = subject_of(generation().name);
  const EVP_MD* md = request_digest(key);
  if (md == nullptr) return tk_unsupported_algorithm;
  ReqPtr request(X509_REQ_new());
  // Version 0 encodes PKCS#10 version 1, and X509_REQ_sign returns the signature size, hence the
  // <= 0 test.
  if (!subject || !request || X509_REQ_set_version(request.get(), 0) != 1 ||
      X509_REQ_set_subject_name(request.get(), subject.get()) != 1 || X509_REQ_set_pubkey(request.get(), key) != 1 ||
      X509_REQ_sign(request.get(), key, md) <= 0) {
    return fail(tk_crypto_failed, "Can not make the certificate request");
  }
  BioPtr bio(BIO_new(BIO_s_mem()));
  const bool pem = (generation().request_flags & REQUEST_PEM) != 0;
  if (!bio || (pem ? PEM_write_bio_X509_REQ(bio.get(), request.get()) : i2d_X509_REQ_bio(bio.get(), request.get())) != 1) {
    return fail(tk_crypto_failed, "Can not encode the certificate request");
  }
  // The request is public, so it gets the default mode 0666 less the umask.
  if (!write_whole(request_file, bio_text(bio.get()))) {
    return fail(tk_write_failed, std::string("Can not write file \"") + request_file + "\"");
  }
  succeed();
  return tk_ok;
}

// Decodes a verified request into a new RequestInfo, which the caller releases with
// FreeRequestInfo.
int GetRequestInfoBuffer(const void* buffer, std::size_t length, RequestInfo** info) {
  if (info == nullptr) return fail(tk_bad_argument, "Wrong arguments");
  *info = nullptr;
  ReqPtr request = parse_request(buffer, length);
  if (!request) return tk_bad_format;
  auto result = std::make_unique<RequestInfo>();
  const X509_NAME* subject = X509_REQ_get_subject_name(request.get());
  result->subject = name_text(subject);
  result->country = name_entry(subject, NID_countryName);
  result->state_or_province = name_entry(subject, NID_stateOrProvinceName);
  result->locality = name_entry(subject, NID_localityName);
  result->organization = name_entry(subject, NID_organizationName);
  result->organizational_unit = name_entry(subject, NID_organizationalUnitName);
  result->title = name_entry(subject, NID_title);
  result->common_name = name_entry(subject, NID_commonName);
  result->email = name_entry(subject, NID_pkcs9_emailAddress);
  const int nid = EVP_PKEY_get_base_id(X509_REQ_get0_pubkey(request.get()));
  // The long OpenSSL name of the key type, for example "rsaEncryption" for RSA, or empty when the
  // type has no NID.
  result->key_algorithm = nid != NID_undef ? OBJ_nid2ln(nid) : "";
  *info = result.release();
  succeed();
  return tk_ok;
}

int GetRequestInfo(const char* file, RequestInfo** info) {
  // *info is cleared first so a read failure also leaves it null; a null info is passed on, and
  // the buffer variant refuses it.
  if (info != nullptr) *info = nullptr;
  const std::optional<std::string> bytes = file_bytes(file);
  if (!bytes) return tk_read_failed;
  return GetRequestInfoBuffer(bytes->data(), bytes->size(), info);
}

void FreeRequestInfo(RequestInfo* info) { delete info; }

int GetRequestFingerprintBuffer(const void* buffer, std::size_t length, char** text) {
  if (text == nullptr) return fail(tk_bad_argument, "Wrong arguments");
  *text = nullptr;
  ReqPtr request = parse_request(buffer, length);
  if (!request) return tk_bad_format;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // SHA-1 over the request's DER encoding, written as upper-case hex without separators: 20 bytes
  // give 40 characters.
  if (X509_REQ_digest(request.get(), EVP_sha1(), digest, &size) != 1) {
    return fail(tk_crypto_failed, "Can not compute the request's fingerprint");
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // The high nibble comes first, so byte 0xA7 gives "A7".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  *text = hand_out_text(hex);
  // hand_out_text copies the text for the caller; null means it could not allocate.
  if (*text == nullptr) return fail(tk_no_memory, "Not enough memory");
  succeed();
  return tk_ok;
}

int GetRequestFingerprint(const char* file, char** text) {
  if (text != nullptr) *text = nullptr;
  const std::optional<std::string> bytes = file_bytes(file);
  if (!bytes) return tk_read_failed;
  return GetRequestFingerprintBuffer(bytes->data(), bytes->size(), text);
}

}  // namespace kelda::pkcs7tk
