// INI reader and writer over whole-file reads and whole-file rewrites.
#include "kit/ini.h"

#include <climits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.h"
#include "kit/codepage.h"
#include "kit/files.h"
#include "kit/paths.h"
#include "kit/wipe.h"
#include "platform/last_error.h"

namespace kelda::kit {
namespace {

// Settings files hold passwords (a proxy's, a key carrier's): every buffer
// that holds a file's text, a line of it or a value read or written is a
// wiped one, so none is left in released memory.
using Line = SecretText;
using Lines = std::vector<Line, WipingAllocator<Line>>;

// Splits file bytes into lines: CR LF becomes LF and a line keeps its LF. A
// line longer than the readers take stays one line (text_of() gives them its
// start): were its rest a line of its own, text at the end of a long value
// could start a section or set a key.
Lines split_lines(std::string_view bytes) {
  Lines lines;
  Line current;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    current += c;
    if (c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

// A file that opens with the UTF-8 byte-order mark (as some editors save
// it) holds UTF-8 text: it is read as code page 1251 text without the mark,
// and a rewrite writes it back in UTF-8 with the mark. Only when the text
// comes back whole from 1251 (valid UTF-8, every character one 1251 has):
// anything else is taken byte for byte as it stands, so that a rewrite
// never changes a line it does not touch.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool take_utf8_mark(SecretText& bytes) {
  if (std::string_view(bytes).substr(0, kUtf8Mark.size()) != kUtf8Mark) return false;
  const std::string_view utf8 = std::string_view(bytes).substr(kUtf8Mark.size());
  std::string text = cp1251_from_utf8(utf8);
  std::string again = utf8_from_cp1251(text);
  const bool whole = again == utf8;
  wipe(again);
  if (!whole) {
    wipe(text);
    return false;
  }
  wipe(bytes);
  bytes.assign(std::string_view(text));
  wipe(text);
  return true;
}

std::optional<Lines> read_lines(const char16_t* path) {
  std::optional<SecretText> bytes = detail::read_file(path_from_wide(path));
  if (!bytes) return std::nullopt;
  take_utf8_mark(*bytes);
  return split_lines(*bytes);
}

// The lines of a file about to be rewritten: none when there is no file yet;
// nothing at all when a file is there but cannot be read, since rewriting it
// from nothing would lose every line in it. `utf8` tells whether the file
// was a UTF-8 one.
std::optional<Lines> read_lines_to_rewrite(const char16_t* path, bool& utf8) {
  bool missing = false;
  utf8 = false;
  std::optional<SecretText> bytes = detail::read_file(path_from_wide(path), &missing);
  if (!bytes) return missing ? std::optional<Lines>(Lines{}) : std::nullopt;
  utf8 = take_utf8_mark(*bytes);
  return split_lines(*bytes);
}

// The bytes of the lines as the file holds them (line feeds written as CR LF).
SecretText file_bytes(const Lines& lines, bool utf8) {
  SecretText bytes;
  for (const Line& line : lines) {
    for (char c : line) {
      if (c == '\n') bytes += '\r';
      bytes += c;
    }
  }
  if (utf8) {
    std::string text = utf8_from_cp1251(std::string_view(bytes));
    wipe(bytes);
    bytes.assign(kUtf8Mark);
    bytes.append(std::string_view(text));
    wipe(text);
  }
  return bytes;
}

bool write_lines(const char16_t* path, const Lines& lines, bool utf8) {
  // The settings file and the providers' INI files hold passwords (a
  // proxy's, a key carrier's): every INI file is its owner's alone.
  return write_whole_file(path_from_wide(path), file_bytes(lines, utf8), FileAccess::owner_only);
}

// A line as the readers take it: up to its first NUL, and at most its first
// kIniLineLimit characters (the rest of a longer line is not read).
std::string_view text_of(const Line& line) {
  const std::string_view text(line.c_str());
  return text.substr(0, kIniLineLimit);
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The line without its LF and without spaces at both ends (the writer's view).
std::string_view trimmed(const Line& line) {
  std::string_view s = text_of(line);
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return trim_spaces(s);
}

SecretText narrow(const char16_t* text) {
  const std::u16string_view wide(text);
  SecretText bytes(wide.size(), '\0');
  bytes.resize(encode(CodePage::cp1251, wide, std::span<char>(bytes.data(), bytes.size())));
  return bytes;
}

// Concatenation by appending (GCC 12 warns wrongly on operator+ chains at -O3).
SecretText join(std::initializer_list<std::string_view> parts) {
  SecretText out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

SecretText header_of(const char16_t* section) { return join({"[", narrow(section), "]"}); }

// Index of the section's header line for the readers, or the count: the
// first line that, without its line end and the spaces at both ends, is the
// header text. Only the whole line counts: a value holding the header text
// (a password "x[proxy]") is a value, not the start of another section.
std::size_t first_header(const Lines& lines, std::string_view header) {
  std::size_t i = 0;
  while (i < lines.size() && trimmed(lines[i]) != header) ++i;
  return i;
}

// Finds the value of a key the readers' way; nothing when the section or the
// key is missing.
std::optional<SecretText> find_value(const Lines& lines, std::string_view section, std::string_view key) {
  const SecretText header = join({"[", section, "]"});
  std::size_t i = first_header(lines, header);
  for (++i; i < lines.size(); ++i) {
    const std::string_view line = text_of(lines[i]);
    if (!line.empty() && line.front() == '[') break;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim_spaces(line.substr(0, eq)) != key) continue;
    return SecretText(trim_spaces(line.substr(eq + 1)));
  }
  return std::nullopt;
}

// Index of the first line that is, trimmed, the section header.
std::optional<std::size_t> find_header(const Lines& lines, std::string_view header, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (trimmed(lines[i]) == header) return i;
  }
  return std::nullopt;
}

bool section_ends(const Line& line) {
  const std::string_view t = trimmed(line);
  return !t.empty() && t.front() == '[';
}

bool has_line_break(const char16_t* text) {
  for (; *text != 0; ++text) {
    if (*text == u'\r' || *text == u'\n') return true;
  }
  return false;
}

int copy_out(std::string_view text, char16_t* dst, std::size_t capacity) {
  const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  decode(CodePage::cp1251, text.substr(0, n), std::span<char16_t>(dst, n));
  dst[n] = 0;
  return static_cast<int>(n);
}

// The standard decimal conversion, saturating instead of overflowing.
int to_int(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

int ini_read_int(const char16_t* section, const char16_t* key, int default_value,
                 const char16_t* path) noexcept {
  if (section == nullptr || key == nullptr || path == nullptr) return default_value;
  try {
    const std::optional<Lines> lines = read_lines(path);
    if (!lines) return default_value;
    const std::optional<SecretText> value = find_value(*lines, narrow(section), narrow(key));
    return value ? to_int(*value) : default_value;
  } catch (...) {
    return default_value;
  }
}

int ini_read_string(const char16_t* section, const char16_t* key, const char16_t* default_value,
                    char16_t* dst, std::size_t capacity, const char16_t* path) noexcept {
  if (dst == nullptr || capacity == 0) return 0;
  int n = 0;
  try {
    std::optional<SecretText> value;
    if (section != nullptr && key != nullptr && path != nullptr) {
      if (std::optional<Lines> lines = read_lines(path)) value = find_value(*lines, narrow(section), narrow(key));
    }
    if (value) {
      n = copy_out(*value, dst, capacity);
    } else {
      const std::u16string_view def(default_value == nullptr ? u"" : default_value);
      n = static_cast<int>(def.size() < capacity - 1 ? def.size() : capacity - 1);
      def.copy(dst, static_cast<std::size_t>(n));
      dst[n] = 0;
    }
  } catch (...) {
    dst[0] = 0;
    return 0;
  }
  if (n > 0 && (dst[n - 1] == u'\r' || dst[n - 1] == u'\n')) dst[--n] = 0;
  return n;
}

int ini_read_section(const char16_t* section, char16_t* dst, std::size_t capacity,
                     const char16_t* path) noexcept {
  if (dst == nullptr || capacity == 0) return 0;
  dst[0] = 0;
  if (section == nullptr || path == nullptr) return 0;
  try {
    const std::optional<Lines> lines = read_lines(path);
    if (!lines) return 0;
    std::size_t i = first_header(*lines, header_of(section));
    std::size_t len = 0;
    for (++i; i < lines->size(); ++i) {
      std::string_view line = text_of((*lines)[i]);
      if (!line.empty() && line.front() == '[') break;
      // A line cut where the readers stop still ends with its line feed.
      SecretText cut;
      if (line.size() == kIniLineLimit && line.back() != '\n' && (*lines)[i].back() == '\n') {
        cut = join({line, "\n"});
        line = cut;
      }
      const std::size_t room = capacity - 1 - len;
      const std::size_t take = line.size() < room ? line.size() : room;
      decode(CodePage::cp1251, line.substr(0, take), std::span<char16_t>(dst + len, take));
      len += take;
      if (take < line.size() || len == capacity - 1) break;
    }
    dst[len] = 0;
    return static_cast<int>(len);
  } catch (...) {
    dst[0] = 0;
    return 0;
  }
}

namespace {

// A section name the file keeps apart from others: not empty and without
// brackets (a header "[a]]" or "[a[b]" reads as no section a person meant).
bool readable_section(std::u16string_view section) {
  return !section.empty() && section.find_first_of(u"[]") == std::u16string_view::npos;
}

// A key the readers and the writer take back as written: no "=" (the key
// ends at the first), no spaces at its ends (readers trim them), and not
// starting with ";" (the writer passes over comments) or "[" (readers end
// the section there).
bool readable_key(std::u16string_view key) {
  if (key.find(u'=') != std::u16string_view::npos) return false;
  if (!key.empty() && (key.front() == u' ' || key.back() == u' ' || key.front() == u';' || key.front() == u'['))
    return false;
  return true;
}

// Sets key=value in the lines as ini_write_string does; false (lines
// untouched) for a section, key or value that the file cannot hold.
bool set_key(Lines& lines, const char16_t* section, const char16_t* key, const char16_t* value) {
  if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return false;
  if (!readable_section(section) || !readable_key(key)) return false;
  const SecretText header = header_of(section);
  const SecretText k = narrow(key);
  const SecretText key_line = join({k, "=", narrow(value), "\n"});
  if (key_line.size() > kIniLineLimit || header.size() + 1 > kIniLineLimit) return false;

  if (const std::optional<std::size_t> at = find_header(lines, header)) {
    for (std::size_t j = *at + 1; j < lines.size() && !section_ends(lines[j]); ++j) {
      const std::string_view t = trimmed(lines[j]);
      if (!t.empty() && t.front() == ';') continue;
      const std::size_t eq = t.find('=');
      if (eq == std::string_view::npos || t.substr(0, eq) != k) continue;
      lines[j] = key_line;
      return true;
    }
    if (lines[*at].empty() || lines[*at].back() != '\n') lines[*at] += '\n';
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*at) + 1, key_line);
  } else {
    if (!lines.empty() && !lines.back().empty() && lines.back() != "\n") lines.push_back("\n");
    lines.push_back(join({header, "\n"}));
    lines.push_back(key_line);
  }
  return true;
}

// Removes the key's lines as ini_delete_key does; whether any went.
bool remove_key(Lines& lines, const char16_t* section, const char16_t* key) {
  const SecretText header = header_of(section);
  const SecretText k = narrow(key);
  bool changed = false;
  for (std::optional<std::size_t> at = find_header(lines, header); at; at = find_header(lines, header, *at + 1)) {
    for (std::size_t j = *at + 1; j < lines.size() && !section_ends(lines[j]);) {
      const std::string_view t = trimmed(lines[j]);
      const std::size_t eq = t.find('=');
      if (!t.empty() && t.front() != ';' && eq != std::string_view::npos && trim_spaces(t.substr(0, eq)) == k) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j));
        changed = true;
      } else {
        ++j;
      }
    }
  }
  return changed;
}

}  // namespace

int ini_write_string(const char16_t* section, const char16_t* key, const char16_t* value,
                     const char16_t* path) noexcept {
  if (section == nullptr || key == nullptr || path == nullptr) return 0;
  try {
    bool utf8 = false;
    std::optional<Lines> read = read_lines_to_rewrite(path, utf8);
    if (!read) return 0;
    if (value != nullptr && !set_key(*read, section, key, value)) return 0;
    return write_lines(path, *read, utf8) ? 1 : 0;
  } catch (...) {
    kelda::platform::set_last_error(kelda::platform::error::not_enough_memory);
    return 0;
  }
}

int ini_write_strings(std::span<const IniEntry> entries, const char16_t* path) noexcept {
  if (path == nullptr) return 0;
  try {
    for (const IniEntry& e : entries) {
      if (e.section == nullptr || e.key == nullptr) return 0;
    }
    bool utf8 = false;
    std::optional<Lines> lines = read_lines_to_rewrite(path, utf8);
    if (!lines) return 0;
    bool changed = false;
    for (const IniEntry& e : entries) {
      bool step = true;
      if (e.value == nullptr) {
        step = remove_key(*lines, e.section, e.key);
      } else if (!set_key(*lines, e.section, e.key, e.value)) {
        return 0;
      }
      // The lines as the next single call would read them back from the file.
      if (step) *lines = split_lines(file_bytes(*lines, false));
      changed = changed || step;
    }
    return !changed || write_lines(path, *lines, utf8) ? 1 : 0;
  } catch (...) {
    kelda::platform::set_last_error(kelda::platform::error::not_enough_memory);
    return 0;
  }
}

int ini_delete_key(const char16_t* section, const char16_t* key, const char16_t* path) noexcept {
  if (section == nullptr || key == nullptr || path == nullptr) return 0;
  try {
    bool utf8 = false;
    std::optional<Lines> lines = read_lines_to_rewrite(path, utf8);
    if (!lines) return 0;
    return !remove_key(*lines, section, key) || write_lines(path, *lines, utf8) ? 1 : 0;
  } catch (...) {
    kelda::platform::set_last_error(kelda::platform::error::not_enough_memory);
    return 0;
  }
}

int ini_delete_section(const char16_t* section, const char16_t* path) noexcept {
  if (section == nullptr || path == nullptr) return 0;
  try {
    bool utf8 = false;
    std::optional<Lines> lines = read_lines_to_rewrite(path, utf8);
    if (!lines) return 0;
    const SecretText header = header_of(section);
    bool changed = false;
    std::size_t from = 0;
    while (const std::optional<std::size_t> at = find_header(*lines, header, from)) {
      std::size_t end = *at + 1;
      while (end < lines->size() && !section_ends((*lines)[end])) ++end;
      std::size_t begin = *at;
      if (end == lines->size() && begin > 0 && (*lines)[begin - 1] == "\n") --begin;
      lines->erase(lines->begin() + static_cast<std::ptrdiff_t>(begin),
                   lines->begin() + static_cast<std::ptrdiff_t>(end));
      changed = true;
      from = begin;
    }
    return !changed || write_lines(path, *lines, utf8) ? 1 : 0;
  } catch (...) {
    kelda::platform::set_last_error(kelda::platform::error::not_enough_memory);
    return 0;
  }
}

}  // namespace kelda::kit
