#include "dialog_settings.h"

#include "kit/codepage.h"
#include "kit/ini.h"
#include "kit/paths.h"
#include "settings_io.h"

namespace kelda::cipherhub {

namespace {

// The keys and values are 1251 texts, widened byte for byte, so that a value
// naming a path keeps its bytes through the writer; the file's own path is
// the file system's bytes.
constexpr std::string_view kProviders = "CryptoProviders";

std::u16string wide_entry(std::string_view text) { return kelda::kit::decode(kelda::kit::CodePage::cp1251, text); }

}  // namespace

bool store_provider_settings(std::string_view ini_path, std::string_view section,
                             std::string_view module, std::string_view ini_file) {
  if (ini_path.empty() || section.empty()) return true;
  // The three keys in one rewrite of the file: never some of them alone.
  const std::u16string providers = wide_entry(kProviders);
  const std::u16string name = wide_entry(section);
  const std::u16string module_path = wide_entry(module);
  const std::u16string settings_file = wide_entry(ini_file);
  const kelda::kit::IniEntry entries[] = {{providers.c_str(), name.c_str(), u"1"},
                                          {name.c_str(), u"Module", module_path.c_str()},
                                          {name.c_str(), u"IniFile", settings_file.c_str()}};
  return kelda::kit::ini_write_strings(entries, kelda::kit::wide_path(ini_path).c_str()) == 1;
}

bool forget_provider_settings(std::string_view ini_path, std::string_view section) {
  if (ini_path.empty() || section.empty()) return true;
  const std::u16string file = kelda::kit::wide_path(ini_path);
  const bool line =
      kelda::kit::ini_delete_key(wide_entry(kProviders).c_str(), wide_entry(section).c_str(), file.c_str()) == 1;
  const bool own = kelda::kit::ini_delete_section(wide_entry(section).c_str(), file.c_str()) == 1;
  return line && own;
}

}  // namespace kelda::cipherhub
