// INI access through the kit (settings_io.h): 8-bit texts in, wide texts to
// the kit, 8-bit texts back.
#include "settings_io.h"

#include <vector>

#include "kit/codepage.h"
#include "kit/ini.h"
#include "kit/paths.h"
#include "kit/messages.h"

namespace kelda::cipherhub {
namespace {

// Bridges 8-bit texts to the kit's wide INI functions. wide converts each section, key and value
// with ansi_to_wide before a call, narrow converts the wide result back with wide_to_ansi, and
// paths go through kit::wide_path. Each reader allocates the caller's capacity in wide units and
// narrows only the length the kit reports. The writer reports success only when the kit returns 1.
std::u16string wide(std::string_view text) {
  const std::string terminated(text);
  // Copying into a string gives the view a terminator. The buffer holds one wide unit per byte
  // plus one for the terminator.
  std::vector<char16_t> buffer(terminated.size() + 1);
  kelda::kit::ansi_to_wide(terminated.c_str(), buffer.data(), buffer.size());
  // The result ends at the first null unit in the buffer.
  return std::u16string(buffer.data());
}

std::string narrow(const char16_t* text, std::size_t length) {
  // Every UTF-16 unit from the kit's 1251 reader is one byte of 1251.
  std::vector<char> buffer(length + 1);
  kelda::kit::wide_to_ansi(text, buffer.data(), buffer.size());
  return std::string(buffer.data());
}

}  // namespace

std::string read_ini_section(std::string_view ini_path, std::string_view section,
                             std::size_t capacity) {
  std::vector<char16_t> buffer(capacity);
  const int length = kelda::kit::ini_read_section(wide(section).c_str(), buffer.data(), buffer.size(),
                                           kelda::kit::wide_path(ini_path).c_str());
  // The kit's returned length, not the buffer size, bounds what narrow converts.
  return narrow(buffer.data(), static_cast<std::size_t>(length));
}

std::string read_ini_string(std::string_view ini_path, std::string_view section,
                            std::string_view key, std::size_t capacity) {
  std::vector<char16_t> buffer(capacity);
  // A missing key reads as the empty default passed here.
  const int length = kelda::kit::ini_read_string(wide(section).c_str(), wide(key).c_str(), u"", buffer.data(),
                                          buffer.size(), kelda::kit::wide_path(ini_path).c_str());
  return narrow(buffer.data(), static_cast<std::size_t>(length));
}

bool write_ini_string(std::string_view ini_path, std::string_view section, std::string_view key,
                      std::string_view value) {
  return kelda::kit::ini_write_string(wide(section).c_str(), wide(key).c_str(), wide(value).c_str(),
                        kelda::kit::wide_path(ini_path).c_str()) == 1;
}

const void* locale_record() {
  // Filled once, on first use; since C++11 the initialisation of a function-local static is
  // thread-safe. Every caller gets the same address for the life of the program.
  static const kelda::kit::LocaleInfo info = [] {
    kelda::kit::LocaleInfo i{};
    kelda::kit::get_locale_info(&i);
    return i;
  }();
  return &info;
}

}  // namespace kelda::cipherhub
