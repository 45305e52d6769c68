// Exports for key generation into a key carrier and for decoding
// certificate requests.
#include <cstring>
#include <functional>
#include <memory>

#include "passwords.h"
#include "pkcs7tk/pkcs7tk.h"
#include "provider.h"
#include "sigprov/sigprov.h"

using namespace kelda::sigprov;
namespace tk = kelda::pkcs7tk;

namespace {

// A text field of the caller's record, read within its size.
template <std::size_t N>
std::string field(const char (&text)[N]) {
  // Copies at most N bytes and stops at the first NUL, so a text that fills the whole array
  // without a terminator is still read safely within the record.
  return std::string(text, strnlen(text, N));
}

// Returns false on tk_ok and leaves the error buffer untouched; for any other status it copies the
// toolkit's last error text, converted from UTF-8, into the caller's buffer and returns true.
bool toolkit_failed(int status, char* error, uint32_t size) {
  if (status == tk::tk_ok) return false;
  write_text(error, size, from_utf8(tk::GetErrorText()));
  return true;
}

// One open initialisation of the toolkit for the length of a call.
class ToolkitSession {
 public:
  // open_ records whether PKCS7Init succeeded, so the destructor calls PKCS7Final only then and
  // each successful Init is paired with exactly one Final.
  ToolkitSession() : open_(tk::PKCS7Init(nullptr, 0) == tk::tk_ok) {}
  ~ToolkitSession() {
    if (open_) tk::PKCS7Final();
  }
  // Copying is deleted so two objects can never both call PKCS7Final for one initialisation.
  ToolkitSession(const ToolkitSession&) = delete;
  ToolkitSession& operator=(const ToolkitSession&) = delete;
  bool open() const { return open_; }

 private:
  bool open_;
};

// The generation parameters by parameter mode: the record (4) or the
// callback's answer (5); null with the text written.
const CpapiKeyGenParams* generation_params(int32_t params_mode, const CpapiKeyGenParams* params,
                                           CpapiParamCallback callback, uintptr_t callback_value, char* error,
                                           uint32_t size) {
  // Mode 4 takes the caller's record as it is, but only when it is non-null and carries
  // SIGPROV_KEYGEN_PARAMS_TAG.
  if (params_mode == 4) {
    if (params != nullptr && params->tag == SIGPROV_KEYGEN_PARAMS_TAG) return params;
    write_text(error, size, "Wrong parameters for crypto key generation was set");
    return nullptr;
  }
  if (params_mode == 5) {
    if (callback == nullptr) {
      write_text(error, size, "Wrong callback function address was set");
      return nullptr;
    }
    void* out = nullptr;
    uint32_t value = 0;
    // The callback gets the caller's error buffer, so a zero answer returns null with whatever
    // text the callback itself wrote.
    if (callback(nullptr, callback_value, 0, 0, &out, &value, error, size) == 0) return nullptr;
    const auto* answer = static_cast<const CpapiKeyGenParams*>(out);
    // The callback's answer must carry the same tag as a record passed in mode 4.
    if (answer != nullptr && answer->tag == SIGPROV_KEYGEN_PARAMS_TAG) return answer;
    write_text(error, size, "Wrong output params in callback function was set");
    return nullptr;
  }
  // Any mode other than 4 or 5 is rejected, and its number appears in the text.
  write_error(error, size, "Parameters request mode '%ld' for crypto key generation not supported",
              static_cast<long>(params_mode));
  return nullptr;
}

// The required fields, in the order they are checked.
bool complete(const CpapiKeyGenParams& p, char* error, uint32_t size) {
  // Only the first missing field is reported; for example, a blank PSE path hides a blank e-mail
  // address.
  const char* missing = nullptr;
  if (blank(field(p.pse_path))) {
    missing = "Key carrier PSE path undefined";
  } else if (blank(field(p.first_name)) || blank(field(p.second_name)) || blank(field(p.last_name))) {
    missing = "User first name or second name or last name not set";
  } else if (blank(field(p.email))) {
    missing = "User E-Mail address not set";
  } else if (blank(field(p.request_file))) {
    missing = "File name for user certificate request not set";
  } else if (p.request_in_memory != 0) {
    // A nonzero request_in_memory is refused even when every other field is set.
    missing = "Cerificate request file transmission through memory block not supported";
  }
  if (missing != nullptr) write_text(error, size, missing);
  return missing == nullptr;
}

std::string common_name(const CpapiKeyGenParams& p) {
  // Joins the three name parts with single spaces, e.g. "first", "second" and "last" give "first
  // second last"; complete() has already required all three to be non-blank.
  return field(p.first_name) + " " + field(p.second_name) + " " + field(p.last_name);
}

// The toolkit's steps: carrier, algorithm, subject, key pair, request.
bool generate(const CpapiKeyGenParams& p, char* error, uint32_t size) {
  // The carrier location is built from the absolute PSE path through carrier_path and then
  // os_path; the request file only needs its absolute OS path.
  const std::string carrier = os_path(carrier_path(absolute_path(field(p.pse_path))));
  const std::string request = os_path(absolute_path(field(p.request_file)));
  // The password cache is cleared and the PSE password callback set before the session opens, so
  // both are in place for every toolkit step below.
  clear_password_cache();
  tk::SetPSEPasswordCallbackFun(pse_password_callback, nullptr, nullptr, nullptr);
  ToolkitSession session;
  // When PKCS7Init fails, the toolkit's error text is written and false is returned; no step runs.
  if (!session.open()) return !toolkit_failed(tk::tk_not_initialized, error, size);
  // All subject fields are converted to UTF-8 and kept as named strings so that the c_str pointers
  // the lambdas pass stay valid while the steps run.
  const std::string country = utf8_text(field(p.country)), state = utf8_text(field(p.state_or_province)),
                    locality = utf8_text(field(p.locality)), organization = utf8_text(field(p.organization)),
                    unit = utf8_text(field(p.organizational_unit)), title = utf8_text(field(p.title)),
                    name = utf8_text(common_name(p)), email = utf8_text(field(p.email));
  // Each step runs only when the one before it succeeded.
  const std::function<int()> steps[] = {
      [&] { return tk::PSE_Generation(carrier.c_str()); },
      [&] { return tk::PSE_Erase(carrier.c_str()); },
      [] { return tk::SetNewKeysAlgorithm("ECR3410"); },
      [] { return tk::SetCertificateRequestFlags(tk::REQUEST_PEM); },
      [] { return tk::ResetDistinguishedName(); },
      [&] { return tk::SetCountry(country.c_str()); },
      [&] { return tk::SetStateOrProvince(state.c_str()); },
      [&] { return tk::SetLocality(locality.c_str()); },
      [&] { return tk::SetOrganization(organization.c_str()); },
      [&] { return tk::SetOrganizationalUnit(unit.c_str()); },
      [&] { return tk::SetTitle(title.c_str()); },
      [&] { return tk::SetCommonName(name.c_str()); },
      [&] { return tk::SetEmailAddress(email.c_str()); },
      [&] { return tk::NewKeysGenerationEx(carrier.c_str(), nullptr); },
      [&] { return tk::MakePSECertificateRequestEx(request.c_str()); },
  };
  // The first step that fails writes its toolkit text and returns false, so the steps after it
  // never run; the session's destructor still closes the toolkit.
  for (const auto& step : steps) {
    if (toolkit_failed(step(), error, size)) return false;
  }
  return true;
}

// The && chain stops at the first failed copy, so fields before it stay filled and fields after it
// stay null; the caller then releases the partial record.
bool fill_request(CpapiCertRequestInfo& record, const tk::RequestInfo& info, const char* fingerprint) {
  return put_utf8(&record.subject, info.subject) &&
         put_utf8(&record.country, info.country) &&
         put_utf8(&record.state_or_province, info.state_or_province) &&
         put_utf8(&record.locality, info.locality) &&
         put_utf8(&record.organization, info.organization) &&
         put_utf8(&record.organizational_unit, info.organizational_unit) &&
         put_utf8(&record.title, info.title) &&
         put_utf8(&record.common_name, info.common_name) &&
         put_utf8(&record.email, info.email) && replace_text(&record.fingerprint, fingerprint);
}

using InfoPtr = std::unique_ptr<tk::RequestInfo, void (*)(tk::RequestInfo*)>;
using TextPtr = std::unique_ptr<char, void (*)(char*)>;

}  // namespace

extern "C" {

// Parameters are resolved before the generation mode is checked, so in mode 5 the callback is
// asked even when the generation mode is later refused.
int32_t CPAPI_GenerateNewKey(int32_t generation_mode, int32_t params_mode, const CpapiKeyGenParams* params,
                             CpapiParamCallback callback, uintptr_t callback_value, char* error,
                             uint32_t error_size) {
  // An exception returns 0 without writing any error text.
  try {
    const CpapiKeyGenParams* p = generation_params(params_mode, params, callback, callback_value, error, error_size);
    if (p == nullptr) return 0;
    if (generation_mode != SIGPROV_KEYGEN_NEW_KEYS) {
      write_error(error, error_size, "Crypto key generation mode '%ld' not supported",
                  static_cast<long>(generation_mode));
      return 0;
    }
    if (!complete(*p, error, error_size)) return 0;
    // Returns 1 only after every toolkit step, including writing the request file, has succeeded.
    return generate(*p, error, error_size) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t CPAPI_GetCertRequestInfo(int32_t source_kind, const void* source, uint32_t length,
                                 CpapiCertRequestInfo* info, char* error, uint32_t error_size) {
  try {
    // The caller must set SIGPROV_CERT_REQUEST_TAG in the record before calling; the tag is
    // checked before anything is decoded.
    if (info == nullptr || info->tag != SIGPROV_CERT_REQUEST_TAG) {
      write_text(error, error_size, "Wrong certificate request information record was set");
      return 0;
    }
    // A null source is reported with the same text as an unsupported kind. For a file, the source
    // is a path; for memory, it is a block of length bytes.
    if (source == nullptr || (source_kind != SIGPROV_REQUEST_FROM_FILE && source_kind != SIGPROV_REQUEST_FROM_MEMORY)) {
      write_error(error, error_size, "Certificate request source kind '%ld' not supported",
                  static_cast<long>(source_kind));
      return 0;
    }
    ToolkitSession session;
    if (!session.open()) {
      toolkit_failed(tk::tk_not_initialized, error, error_size);
      return 0;
    }
    tk::RequestInfo* decoded = nullptr;
    char* fingerprint = nullptr;
    int status;
    if (source_kind == SIGPROV_REQUEST_FROM_FILE) {
      const std::string file = os_path(absolute_path(static_cast<const char*>(source)));
      status = tk::GetRequestInfo(file.c_str(), &decoded);
      // The fingerprint is asked for only when decoding succeeded, so status holds the first
      // failure from either call.
      if (status == tk::tk_ok) status = tk::GetRequestFingerprint(file.c_str(), &fingerprint);
    } else {
      status = tk::GetRequestInfoBuffer(source, length, &decoded);
      if (status == tk::tk_ok) status = tk::GetRequestFingerprintBuffer(source, length, &fingerprint);
    }
    // The wrappers take ownership after both calls, so whatever the toolkit handed back is freed
    // on every path, failed ones included.
    InfoPtr owned_info(decoded, tk::FreeRequestInfo);
    TextPtr owned_fingerprint(fingerprint, tk::FreeText);
    if (toolkit_failed(status, error, error_size)) return 0;
    *info = CpapiCertRequestInfo{};
    // Zeroing also cleared the tag, so it is set again; CPAPI_FreeCertRequestInfo needs it.
    info->tag = SIGPROV_CERT_REQUEST_TAG;
    if (!fill_request(*info, *decoded, fingerprint)) {
      // A failed copy releases the fields already filled before reporting no memory.
      CPAPI_FreeCertRequestInfo(info, nullptr, 0);
      write_text(error, error_size, kNoMemory);
      return 0;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

// Refuses a record without the tag, just as the decoder does.
int32_t CPAPI_FreeCertRequestInfo(CpapiCertRequestInfo* info, char* error, uint32_t error_size) {
  if (info == nullptr || info->tag != SIGPROV_CERT_REQUEST_TAG) {
    write_text(error, error_size, "Wrong certificate request information record was set");
    return 0;
  }
  // Releases all ten text fields: the nine subject parts and the fingerprint. The tag is left as
  // it was.
  for (char** text : {&info->subject, &info->country, &info->state_or_province, &info->locality, &info->organization,
                      &info->organizational_unit, &info->title, &info->common_name, &info->email,
                      &info->fingerprint}) {
    release_text(*text);
  }
  return 1;
}

}  // extern "C"
