// Signed files: the file read whole, its signatures checked with a
// verification context of the settings and compared with the certificates
// looked for, the outcome told with the texts of the file-signature exports.
#include "file_signatures.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "context.h"
#include "pkcs7tk/pkcs7tk.h"
#include "provider.h"
#include "signed_data.h"
#include "sigprov/sigprov.h"

namespace kelda::sigprov {

namespace tk = kelda::pkcs7tk;

namespace {

using Lock = kelda::platform::Lock<kelda::platform::AnnotatedMutex>;

// The issuer, serial number and subject of a certificate or signature, all converted from UTF-8.
struct Identity {
  std::string issuer, serial, subject;
};

struct Tally {
  int failed = 0;  // signatures of the certificates that did not verify
  std::string diagnostics;
  // Set only by a signature that matches a wanted certificate and verifies.
  bool verified = false;
  Identity signer;  // of the signature that verified
};

// The issuer, serial number and subject of each readable certificate.
std::vector<Identity> wanted_certificates(const std::string& source, bool directory) {
  // A directory is read one level deep and only its regular files are taken; the error code stops
  // the listing quietly instead of throwing.
  std::vector<std::string> files;
  if (directory) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(os_path(source), ec)) {
      if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
    }
  } else {
    files.push_back(source);
  }
  std::vector<Identity> wanted;
  for (const std::string& f : files) {
    tk::CertificateInfo info;
    std::string cert;
    // Files that cannot be read or parsed as a certificate are skipped, so a directory may yield
    // an empty list.
    if (read_whole_file(f, cert) && tk::GetCertificateInfoBuffer(cert.data(), cert.size(), &info) == tk::tk_ok) {
      wanted.push_back({from_utf8(info.issuer), from_utf8(info.serial), from_utf8(info.subject)});
    }
  }
  return wanted;
}

// Takes ownership of a toolkit text, returning its UTF-8 conversion (a null text gives an empty
// string), and then frees it.
std::string taken_text(char* text) {
  std::string result = from_utf8(text != nullptr ? text : "");
  tk::FreeText(text);
  return result;
}

// Goes through the signatures in order; the first one of a wanted
// certificate that verifies ends the search.
Tally compare_signatures(tk::PKCS7CTX* message, int count, const std::vector<Identity>& wanted, bool use_serial) {
  Tally tally;
  for (int i = 0; i < count; ++i) {
    char *issuer = nullptr, *serial = nullptr, *subject = nullptr, *text = nullptr;
    // status starts at 1, so a signature whose status is not filled in counts as not verified.
    int status = 1;
    tk::GetSignatureIssuer(message, i, &issuer);
    tk::GetPKCS7SignatureSerial(message, i, &serial);
    tk::GetSignatureSubject(message, i, &subject);
    tk::GetSignatureStatus(message, i, &status, &text);
    const Identity s{taken_text(issuer), taken_text(serial), taken_text(subject)};
    const std::string diagnostics = taken_text(text);
    bool match = false;
    for (const Identity& w : wanted) {
      // A signature matches when some wanted certificate has the same issuer and the same serial
      // or subject, depending on use_serial.
      match = match || (w.issuer == s.issuer && (use_serial ? w.serial == s.serial : w.subject == s.subject));
    }
    if (!match) continue;
    // Diagnostics are those of the last matching signature, so a failure message reports the last
    // one tried.
    tally.diagnostics = diagnostics;
    if (status == 0) {
      tally.verified = true;
      tally.signer = s;
      return tally;
    }
    // Only matching signatures count: with three signatures where the first is not wanted, the
    // second is wanted but fails, and the third is wanted and verifies, the result is failed 1 and
    // verified true with the third as signer.
    ++tally.failed;
  }
  return tally;
}

void write_failure(const Tally& tally, const std::string& source, bool directory, const Identity& first,
                   bool use_serial, char* error, uint32_t size) {
  // The serial number or the subject is shown, depending on which one was used for matching.
  const char* kind = use_serial ? "serial number" : "subject";
  const std::string& id = use_serial ? first.serial : first.subject;
  // A directory source names the directory; a single certificate source names its issuer and
  // identifier. failed then chooses among one failure, several failures, or no signature found.
  if (directory) {
    if (tally.failed == 1) {
      write_error(error, size, "Was found signature for certificate from directory \"%s\". Diagnostics was '%s'",
                  source.c_str(), tally.diagnostics.c_str());
    } else if (tally.failed > 1) {
      write_error(error, size,
                  "%d signatures for certifices from directory \"%s\" was found. All signatures not verified. "
                  "Diagnostics for last signature verification was: '%s'",
                  tally.failed, source.c_str(), tally.diagnostics.c_str());
    } else {
      write_error(error, size, "Not found signature for certificates from directory \"%s\"", source.c_str());
    }
  } else if (tally.failed == 1) {
    write_error(error, size, "One signature was found:\\n issuer '%s'\\n %s '%s'\\n Diagnostics was: '%s'",
                first.issuer.c_str(), kind, id.c_str(), tally.diagnostics.c_str());
  } else if (tally.failed > 1) {
    write_error(error, size,
                "%d signatures was found:\\n issuer '%s'\\n %s '%s'\\n All signatures not verified. Diagnostics "
                "for last signature verification was: '%s'",
                tally.failed, first.issuer.c_str(), kind, id.c_str(), tally.diagnostics.c_str());
  } else {
    write_error(error, size, "Not found signature for certificate with parameters:\\n issuer '%s'\\n %s '%s'",
                first.issuer.c_str(), kind, id.c_str());
  }
}

}  // namespace

// Reads in 4096-byte blocks until fread returns 0. bytes is cleared only after the file opens, and
// a read error returns false with the bytes read so far left in place.
bool read_whole_file(const std::string& file, std::string& bytes) {
  FILE* f = std::fopen(os_path(file).c_str(), "rb");
  if (f == nullptr) return false;
  char block[4096];
  std::size_t n;
  bytes.clear();
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

int32_t verify_file_signature(const char* signed_file, const char* certificates, int verify_flags,
                              FileVerdict& verdict, char* error, uint32_t size) {
  // Both paths are required; they are made absolute before any use.
  if (signed_file == nullptr || certificates == nullptr) {
    write_text(error, size, "Wrong input data");
    return 0;
  }
  const std::string file = absolute_path(signed_file);
  if (!file_exists(file)) {
    write_error(error, size, "Can not open file \"%s\"", file.c_str());
    return 0;
  }
  std::string bytes;
  if (!read_whole_file(file, bytes)) {
    write_error(error, size, "Can not read content of file \"%s\"", file.c_str());
    return 0;
  }
  // The whole file is passed on as the signed message.
  SplitData split{nullptr, 0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true};
  std::unique_ptr<tk::PKCS7CTX, void (*)(tk::PKCS7CTX*)> message(recognise_signed_data(split), tk::FreePKCS7CTX);
  if (!message) {
    write_error(error, size, "Can not get context of signed message from file \"%s\"", file.c_str());
    return 0;
  }
  // A verification context of the settings: their CAs and revocation lists.
  std::unique_ptr<CpapiContext, int32_t (*)(CpapiContext*)> verification(
      create_context({nullptr, SIGPROV_CONTEXT_VERIFY, 0, 0, 0, 2, nullptr, 0, nullptr, nullptr}, error, size),
      free_context);
  // create_context has already been given the error buffer, so nothing more is written here.
  if (!verification) return 0;
  tk::SignCTX* verifier = context_of(verification.get())->sign;
  // The caller's verify flags apply only to this temporary context.
  tk::SetSignCTXVerifyFlags(verifier, verify_flags);
  const std::string source = absolute_path(certificates);
  const bool directory = directory_exists(source);
  const std::vector<Identity> wanted = wanted_certificates(source, directory);
  // A single certificate file must give an identity. An empty directory instead goes on, and ends
  // with "not found".
  if (!directory && wanted.empty()) {
    write_error(error, size, "Can't read content for file \"%s\"", source.c_str());
    return 0;
  }
  uint8_t* content = nullptr;
  std::size_t content_length = 0;
  // Only the per-signature statuses matter, so the returned content is freed at once.
  const int status = tk::CheckBufferSignEx(verifier, message.get(), nullptr, 0, &content, &content_length, 1);
  tk::FreeBuffer(content);
  int count = 0;
  tk::GetSignatureCount(message.get(), &count);
  // A failed check is reported with the toolkit text only when there are no signatures at all;
  // otherwise each signature's own status decides.
  if (status != tk::tk_ok && count == 0) {
    write_text(error, size, from_utf8(tk::GetErrorText()));
    return 0;
  }
  bool use_serial;
  {
    Lock lock(provider().lock);
    use_serial = provider().common.use_serial_number == 1;
  }
  const Tally tally = compare_signatures(message.get(), count, wanted, use_serial);
  // The verdict shows the signer when a signature verified, otherwise the first wanted
  // certificate, or empty fields when there is none.
  const Identity shown = tally.verified ? tally.signer : (wanted.empty() ? Identity{} : wanted.front());
  // verdict is filled on failure as well as on success.
  verdict = {shown.issuer, use_serial ? shown.serial : shown.subject, tally.diagnostics};
  if (tally.verified) return 1;
  write_failure(tally, source, directory, shown, use_serial, error, size);
  return 0;
}

}  // namespace kelda::sigprov
