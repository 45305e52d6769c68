#include "core/text_util.h"

#include <array>

namespace kelda::kelapi {
namespace {

// The small letter of a code page 1251 character, by the system's rule:
// Latin A to Z, Cyrillic А to Я and the capitals of U+0400 to U+040F that
// the code page holds (Ё, Ђ, Ѓ, Є, Ѕ, І, Ї, Ј, Љ, Њ, Ћ, Ќ, Ў, Џ). Every other
// byte is its own. Locale-free: the process's locale plays no part.
constexpr std::array<unsigned char, 256> kLower1251 = [] {
  std::array<unsigned char, 256> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<unsigned char>(i);
  for (unsigned c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<unsigned char>(c + 0x20);
  for (unsigned c = 0xC0; c <= 0xDF; ++c) t[c] = static_cast<unsigned char>(c + 0x20);
  constexpr unsigned char kPairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
                                         {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA8, 0xB8},
                                         {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (const auto& p : kPairs) t[p[0]] = p[1];
  return t;
}();

unsigned char lower(char c) { return kLower1251[static_cast<unsigned char>(c)]; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Calls f(item) for each item of the list; stops when f returns true.
template <typename F>
bool for_each_item(std::string_view list, char separator, F f) {
  while (true) {
    const std::size_t end = list.find(separator);
    if (f(trimmed(list.substr(0, end)))) return true;
    if (end == std::string_view::npos) return false;
    list.remove_prefix(end + 1);
  }
}

}  // namespace

char* copy_bounded(char* dst, const char* src, std::size_t n) noexcept {
  const std::size_t len = src == nullptr ? 0 : strnlen(src, n);
  if (len > 0) std::memmove(dst, src, len);
  std::memset(dst + len, 0, n - len + 1);
  return dst;
}

void trim_right_field(char* text, std::size_t capacity) noexcept {
  if (text == nullptr || capacity == 0) return;
  std::size_t len = strnlen(text, capacity);
  if (len == capacity) text[--len] = '\0';
  while (len > 0 && text[len - 1] == ' ') text[--len] = '\0';
}

void trim_left(char* text) noexcept {
  if (text == nullptr) return;
  std::size_t skip = 0;
  while (text[skip] == ' ') ++skip;
  if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

bool equal_nocase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int compare_nocase(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = lower(a[i]);
    const unsigned char y = lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {

bool listed(std::string_view word, char separator, std::string_view list) {
  if (list.empty()) return false;
  return for_each_item(list, separator, [&](std::string_view item) { return equal_nocase(item, word); });
}

}  // namespace

int in_list(const char* word, char separator, const char* list) noexcept {
  if (list == nullptr || word == nullptr) return 0;
  return listed(word, separator, list) ? 1 : 0;
}

void merge_list(const char* source, char* dest, std::size_t capacity, char separator) noexcept {
  if (source == nullptr || dest == nullptr) return;
  for_each_item(source, separator, [&](std::string_view item) {
    if (item.empty()) return false;
    const std::size_t len = std::strlen(dest);
    // Room for the separator, the item and the terminator within capacity.
    if (len + 1 + item.size() + 1 > capacity || listed(item, separator, std::string_view(dest, len))) return false;
    dest[len] = separator;
    std::memcpy(dest + len + 1, item.data(), item.size());
    dest[len + 1 + item.size()] = '\0';
    return false;
  });
}

}  // namespace kelda::kelapi
