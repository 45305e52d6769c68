// Path helpers.
#include "kit/paths.h"

#include <cstring>
#include <string>
#include <string_view>

#include "kit/codepage.h"

namespace kelda::kit {
namespace {

// Both '/' and '\\' count as separators in every helper here, whichever character type the path
// uses.
template <typename Char>
bool is_separator(Char c) {
  return c == Char('/') || c == Char('\\');
}

// Paths that are never joined to a base: "X:" and a separator, two leading
// backslashes, or a leading '/'.
template <typename Char>
bool is_rooted(const Char* p) {
  // A leading '/' is rooted, so "//host" is caught here; "\\\\host" takes the next line, and
  // "C:/x" or "C:\\x" the one after, while "C:x" is not rooted. Each index is read only after the
  // one before it was found non-zero.
  if (p[0] == Char('/')) return true;
  if (p[0] == Char('\\') && p[1] == Char('\\')) return true;
  return p[0] != 0 && p[1] == Char(':') && is_separator(p[2]);
}

// Always writes a terminator and keeps at most size - 1 characters; a null destination or a size
// of 0 writes nothing.
void copy_cut(std::string_view text, char* dst, std::size_t size) {
  if (dst == nullptr || size == 0) return;
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(dst, text.data(), n);
  dst[n] = 0;
}

// Gives the character after the last separator (or colon when colon_too), or path itself when
// there is none: "a/b:c" with colon_too gives "c".
template <typename Char>
const Char* after_last(const Char* path, bool colon_too) {
  const Char* result = path;
  for (const Char* p = path; *p != 0; ++p) {
    if (is_separator(*p) || (colon_too && *p == Char(':'))) result = p + 1;
  }
  return result;
}

}  // namespace

std::filesystem::path path_from_ansi(const char* path) {
  if (path == nullptr) return {};
  return std::filesystem::path(std::string(path));
}

std::u16string wide_path(std::string_view path) { return utf16_from_utf8(path); }

std::string narrow_path(std::u16string_view path) { return utf8_from_utf16(path); }

std::filesystem::path path_from_wide(const char16_t* path) {
  if (path == nullptr) return {};
  return std::filesystem::path(utf8_from_utf16(path));
}

const char* make_full_path(char* path, const char* base, std::size_t size) noexcept {
  static const char kRefused[] = "";
  // Every refusal returns the same empty string, so callers test for an empty result, not for
  // null.
  if (path == nullptr || base == nullptr || *path == 0 || *base == 0) return kRefused;
  if (is_rooted(path)) return path;
  const char* rest = path;
  // Only "." alone or "." before a separator is stripped; ".x" and ".." are refused. "./lib"
  // leaves rest "/lib", so no separator is added.
  if (path[0] == '.') {
    if (path[1] != 0 && !is_separator(path[1])) return kRefused;
    rest = path + 1;
  }
  const std::size_t base_len = std::strlen(base);
  const std::size_t rest_len = std::strlen(rest);
  const bool separator = !is_separator(rest[0]);
  const std::size_t total = base_len + (separator ? 1 : 0) + rest_len;
  // The joined text plus its terminator must fit both kMaxPath and the caller's size. With base
  // "/usr" and path "lib": 4 + 1 + 3 = 8, giving "/usr/lib".
  if (total > kMaxPath - 1 || total + 1 > size) return kRefused;
  // rest points into path, so the result is built apart and copied back last; writing base
  // straight into path would overwrite rest before it was read.
  char joined[kMaxPath];
  std::memcpy(joined, base, base_len);
  std::size_t at = base_len;
  if (separator) joined[at++] = '/';
  std::memcpy(joined + at, rest, rest_len + 1);
  std::memcpy(path, joined, total + 1);
  return path;
}

// Splits in place: the last separator in the caller's path is overwritten with a terminator.
// "a/b/c" gives directory "a/b" and name "c"; "/x" gives an empty directory.
void split_path(char* path, char* directory, std::size_t directory_size, char* name,
                std::size_t name_size) noexcept {
  if (path == nullptr) {
    copy_cut("", directory, directory_size);
    copy_cut("", name, name_size);
    return;
  }
  char* last = nullptr;
  for (char* p = path; *p != 0; ++p) {
    if (is_separator(*p)) last = p;
  }
  if (last == nullptr) {
    copy_cut("", directory, directory_size);
    copy_cut(path, name, name_size);
    return;
  }
  *last = 0;
  copy_cut(path, directory, directory_size);
  copy_cut(last + 1, name, name_size);
}

// Writes up to total + 1 characters (at most kMaxPath) into path with no size check against the
// caller's buffer. A "./" prefix or one leading '\\' is dropped, and '/' is added only if base
// does not already end in a separator.
int wpath_make_full(char16_t* path, const char16_t* base) noexcept {
  if (path == nullptr || base == nullptr || *base == 0) return 0;
  if (is_rooted(path)) return 1;
  const char16_t* rest = path;
  if (rest[0] == u'.' && is_separator(rest[1])) rest += 2;
  else if (is_separator(rest[0])) rest += 1;
  const std::u16string_view b(base);
  const std::u16string_view r(rest);
  // b is non-empty here because an empty base was rejected above.
  const bool separator = !is_separator(b.back());
  const std::size_t total = b.size() + (separator ? 1 : 0) + r.size();
  if (total > kMaxPath - 1) return 0;
  char16_t joined[kMaxPath];
  b.copy(joined, b.size());
  std::size_t at = b.size();
  if (separator) joined[at++] = u'/';
  r.copy(joined + at, r.size());
  joined[total] = 0;
  std::memcpy(path, joined, (total + 1) * sizeof(char16_t));
  return 1;
}

// A colon also ends the directory, so "C:f" gives "f".
const char16_t* wpath_file_name(const char16_t* path) noexcept {
  return path == nullptr ? nullptr : after_last(path, true);
}

// A colon does not count here, and with no separator the whole string is emptied: "a/b" becomes
// "a", "b" becomes "".
void wpath_remove_file_name(char16_t* path) noexcept {
  if (path == nullptr) return;
  char16_t* cut = path;
  for (char16_t* p = path; *p != 0; ++p) {
    if (is_separator(*p)) cut = p;
  }
  *cut = 0;
}

// Only dots after the last separator or colon count: "x.tar.gz" gives "gz", and "a.b/c" gives the
// empty string at the terminator, never null.
const char16_t* wpath_extension(const char16_t* path) noexcept {
  if (path == nullptr) return nullptr;
  const char16_t* name = after_last(path, true);
  const char16_t* dot = nullptr;
  const char16_t* p = name;
  for (; *p != 0; ++p) {
    if (*p == u'.') dot = p;
  }
  return dot != nullptr ? dot + 1 : p;
}

}  // namespace kelda::kit
