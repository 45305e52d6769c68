// The settings loader: older sections carried into the current ones, then
// the common section read.
#include "settings.h"

#include <filesystem>

namespace kelda::sigprov {

namespace {

// Moves settings from the older sections into the current ones and reads the common section into
// the provider state. load_settings first keeps a one-time ".sav" copy when the old carrier
// section still holds usage_mode. Then, for each setting, it writes a non-blank old value into the
// new section and reads the new section back. The file itself is rewritten, and when no old value
// exists the new section's own value stands. Paths read back are made absolute, and formats and
// warning days are normalised. read_context_settings reads one signing or cipher section.
constexpr char kOldCarrier[] = "key carrier settings";
constexpr char kOldCommon[] = "common settings";
constexpr char kOldSign[] = "sign settings";
// The fallback that marks usage_mode as absent: any stored value, even 0, differs from it and
// triggers the copy.
constexpr int kNoUsageMode = -0x7FFFFFFF;

// The ".sav" copy of a file that still has the older layout, made once.
void keep_old_copy(const std::string& ini) {
  const std::string copy = os_path(ini + ".sav");
  std::error_code ec;
  // An existing copy is left alone, so a later load never overwrites the first ".sav".
  if (std::filesystem::exists(copy, ec)) return;
  // The copy holds what the file holds, a key carrier's password among it.
  if (std::filesystem::copy_file(os_path(ini), copy, ec)) {
    // Only the owner may read or write the copy; a failure here, like a failed copy, is ignored
    // through ec.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  }
}

void carry_formats(const std::string& ini, CommonSettings& common) {
  const char* keys[] = {"input_data_format", "output_data_format"};
  int* targets[] = {&common.input_format, &common.output_format};
  for (int i = 0; i < 2; ++i) {
    const std::string old = ini_string(ini, kOldCommon, keys[i]);
    // Only a valid old value is carried over. Otherwise the new value is read, defaulting to
    // "FORMAT_ASN1", and written back normalised: "FORMAT_XML" gives format 0, whose name is "",
    // so "" is written.
    if (old == "FORMAT_PEM" || old == "FORMAT_ASN1") {
      ini_write(ini, kCommonSection, keys[i], old);
      *targets[i] = format_of(old);
      continue;
    }
    *targets[i] = format_of(ini_string(ini, kCommonSection, keys[i], "FORMAT_ASN1"));
    ini_write(ini, kCommonSection, keys[i], format_name(*targets[i]));
  }
}

std::string carried_path(const std::string& ini, const char* old_key, const char* key) {
  const std::string old = ini_string(ini, kOldCommon, old_key);
  // A blank old value never erases the new one.
  if (!blank(old)) ini_write(ini, kCommonSection, key, old);
  return absolute_path(ini_string(ini, kCommonSection, key));
}

}  // namespace

int format_of(const std::string& text) {
  if (text == "FORMAT_ASN1") return 1;
  if (text == "FORMAT_PEM") return 3;
  return 0;
}

const char* format_name(int format) {
  switch (format) {
    case 1: return "FORMAT_ASN1";
    case 3: return "FORMAT_PEM";
    default: return "";
  }
}

// 2 gives 5, 30 stays 30, and 31 gives 5.
int warning_days(int days) { return days < 3 || days > 30 ? 5 : days; }

void load_settings(const std::string& ini, ProviderState& state) {
  CommonSettings& common = state.common;
  if (ini_int(ini, kOldCarrier, "usage_mode", kNoUsageMode) != kNoUsageMode) keep_old_copy(ini);
  // The carrier path is read only from the old section, not carried over, and is given a trailing
  // separator.
  state.pse_path = carrier_path(ini_string(ini, kOldCarrier, "pse_path"));
  const std::string old_keys = ini_string(ini, kOldCarrier, "pse_private_keys_path");
  if (!blank(old_keys)) ini_write(ini, kCommonSection, "pse_private_keys_path", old_keys);
  common.pse_private_keys_path = absolute_path(ini_string(ini, kCommonSection, "pse_private_keys_path"));
  // The old serial-number flag is only the fallback for the new key; it is not written to the
  // file.
  const int old_serial = ini_int(ini, kOldCommon, "use_certificate_serial_number_instead_of_subject", 0);
  common.use_serial_number =
      ini_int(ini, kCommonSection, "use_certificate_serial_number_instead_of_subject", old_serial);
  carry_formats(ini, common);
  common.certificates_path = carried_path(ini, "certificates_path", "certificates_path");
  common.crls_path = carried_path(ini, "crl_path", "CRLs_path");
  common.cas_path = carried_path(ini, "ca_path", "CAs_path");
  common.check_certs_expiry = ini_int(ini, kCommonSection, "check_certs_expiry", 1);
  common.days_to_check_expiry = warning_days(ini_int(ini, kCommonSection, "n_days_to_check_certs_expiry", 5));
  const std::string old_cert = ini_string(ini, kOldSign, "sign_certificate_file");
  // The old sign certificate is copied under the sign section's current key name but not read
  // here.
  if (!blank(old_cert)) ini_write(ini, kSignSection, "sign_cert_file_name", old_cert);
}

const char* cert_key_name(bool cipher) { return cipher ? "cipher_cert_file_name" : "sign_cert_file_name"; }
const char* key_key_name(bool cipher) { return cipher ? "cipher_key_file_name" : "sign_key_file_name"; }

ContextSettings read_context_settings(const std::string& ini, bool cipher) {
  const char* section = cipher ? kCipherSection : kSignSection;
  ContextSettings s;
  s.pse_path = ini_string(ini, section, "pse_path");
  s.cert_file = ini_string(ini, section, cert_key_name(cipher));
  s.key_file = ini_string(ini, section, key_key_name(cipher));
  s.ca_cert_file = ini_string(ini, section, "CA_cert_file_name");
  s.crl_file = ini_string(ini, section, "CRL_file_name");
  s.pse_password_mode = ini_int(ini, section, "pse_get_password_mode", 2);
  s.key_password_mode = ini_int(ini, section, "get_key_password_mode", 2);
  // A stored password is read only when its mode is 1, up to 1023 characters like the cache;
  // otherwise it stays empty.
  if (s.pse_password_mode == 1) s.pse_password = ini_string(ini, section, "pse_password", "", 1023);
  if (s.key_password_mode == 1) s.key_password = ini_string(ini, section, "key_password", "", 1023);
  return s;
}

}  // namespace kelda::sigprov
