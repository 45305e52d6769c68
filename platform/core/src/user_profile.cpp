// The per-user profile: an INI-like UTF-8 file per program under the user's
// configuration folder, read on every call and written whole.
#include "platform/user_profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/thread_annotations.h"

namespace kelda::platform {
namespace {

// Files above 1 << 20 bytes (1048576) are not read as a profile: read_file gives nullopt, so reads
// fall back to their defaults and writes refuse with read_fault rather than replace the file.
constexpr std::uintmax_t kMaxProfileBytes = 1 << 20;

// A high surrogate followed by a low one forms one code point, e.g. D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80; any other surrogate becomes U+FFFD.
std::string to_utf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;  // a lone surrogate
    }
    // One to four bytes by range; e.g. U+00E9 is below 0x800 and gives C3 A9.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Bytes that are not UTF-8 become U+FFFD.
std::u16string from_utf8(std::string_view bytes) {
  std::u16string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the length: C0, C1, F5 to FF and a stray continuation byte (80 to BF)
    // get 0 and so count as invalid.
    size_t len = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // A sequence cut off by the end of the input is invalid as well.
    bool ok = len != 0 && i + len <= bytes.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms (E0 80 80 decodes to 0, under the minimum 0x800), values past 0x10FFFF and
    // encoded surrogates (ED A0 80) are all rejected.
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) ok = false;
    // Only the lead byte is skipped, so the next byte is tried afresh as a lead: E2 82 followed by
    // 'A' gives FFFD FFFD 'A'.
    if (!ok) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // Code points above the BMP go back out as a surrogate pair.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// Only spaces and tabs count as blanks; CR is removed by Lines::parse instead.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Case folding covers ASCII letters only; bytes of other UTF-8 characters must match exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool has_line_end(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }
// Names are taken without the blanks around them, as the file's lines are.
std::string name_of(std::u16string_view s) { return std::string(trim(to_utf8(s))); }
// Brackets, '=' and line ends would turn the name into a header, split the key from its value or
// break the line, so they are refused; a name of blanks only trims to empty.
bool usable_name(std::u16string_view s) {
  return !name_of(s).empty() && !has_line_end(s) && s.find_first_of(u"[]=") == std::u16string_view::npos;
}

// The profile as lines (without their line ends).
struct Lines {
  // Lines hold UTF-8 bytes exactly as read, blanks included; only trailing CRs are removed.
  std::vector<std::string> lines;

  // Empty text gives no lines, and a final LF adds no empty line: "a\r\n\nb" gives "a", "" and
  // "b".
  static Lines parse(std::string_view text) {
    Lines out;
    while (!text.empty()) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // Every CR before the line end goes, so a line reads the same once
      // written back with a plain LF.
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      out.lines.emplace_back(line);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out;
  }
  // Every line, the last included, ends with LF, so parse(text()) gives back the same lines.
  std::string text() const {
    std::string out;
    for (const auto& l : lines) out.append(l).push_back('\n');
    return out;
  }
  // Leading and trailing blanks are ignored, so "  [x]  " is a header; "[]" is one too, with an
  // empty name.
  static bool is_header(std::string_view line) {
    line = trim(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
  }
  // The index of the section's header, or npos.
  size_t section(std::string_view name) const {
    for (size_t i = 0; i < lines.size(); ++i)
      if (is_header(lines[i])) {
        std::string_view h = trim(lines[i]);
        // The size is at least 2 here, so the bracket-less slice never underflows.
        if (same_name(trim(h.substr(1, h.size() - 2)), name)) return i;
      }
    return std::string::npos;
  }
  // One past the section's last line.
  size_t section_end(size_t header) const {
    // The section runs to the next header or to the end of the file.
    size_t i = header + 1;
    while (i < lines.size() && !is_header(lines[i])) ++i;
    return i;
  }
  // The index of the key's line in the section, or npos.
  size_t key(size_t header, std::string_view name) const {
    // Lines without '=' are skipped; the first line whose trimmed left part matches wins.
    for (size_t i = header + 1, end = section_end(header); i < end; ++i) {
      size_t eq = lines[i].find('=');
      if (eq != std::string::npos && same_name(trim(std::string_view(lines[i]).substr(0, eq)), name)) return i;
    }
    return std::string::npos;
  }
};

// Writes of this process read, change and replace a profile one at a time, so
// that two of them never lose each other's change.
AnnotatedMutex g_write_mutex;

// The file's bytes; nullopt when it exists but cannot be read (or is too big
// to be a profile), "" when it does not exist.
std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::error_code ec;
  // An error while checking gives nullopt; a file that surely does not exist reads as empty.
  if (!std::filesystem::exists(file, ec)) return ec ? std::nullopt : std::optional<std::string>("");
  auto size = std::filesystem::file_size(file, ec);
  // The size is checked before any byte is read.
  if (ec || size > kMaxProfileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream that went bad part-way would leave a partial profile, so the read fails instead.
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Writes to a fresh file beside the target and renames it over the target, so readers see the old
// file or the whole new one; on failure the temporary file goes and the old file stays.
bool write_whole(const std::filesystem::path& file, const std::string& bytes) KELDA_REQUIRES(g_write_mutex) {
  std::error_code ec;
  // Its error is not checked: if the folder is still missing, mkstemp fails and false follows.
  std::filesystem::create_directories(file.parent_path(), ec);
  std::string tmp = file.string() + ".XXXXXX";
  // mkstemp replaces the six X characters with a unique suffix and creates the file.
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A call interrupted by a signal is retried; a zero-byte write ends the loop, leaving done
    // short.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Owner-only mode, and the data is flushed to disk before the rename makes it visible.
  bool ok = done == bytes.size() && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
  // The descriptor is closed even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  // The temporary file sits in the same folder, so the rename replaces the profile in one step.
  if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// Each name becomes one path element, so a slash, "." or ".." is refused to keep the file one
// folder below the configuration folder.
bool usable_element(std::u16string_view s) {
  return !s.empty() && s != u"." && s != u".." && s.find_first_of(u"/\r\n") == std::u16string_view::npos &&
         s.find(u'\0') == std::u16string_view::npos;
}

bool refuse(uint32_t code) {
  set_last_error(code);
  return false;
}

}  // namespace

// XDG_CONFIG_HOME counts only when absolute; otherwise HOME, then the password database, then
// /tmp, each with ".config" appended.
std::filesystem::path user_config_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr)
      return std::filesystem::path(found->pw_dir) / ".config";
    return std::filesystem::path("/tmp") / ".config";
  }
  return std::filesystem::path(home) / ".config";
}

// On a bad name file_ stays empty: every read then returns its default and every write fails with
// invalid_parameter.
UserProfile::UserProfile(std::u16string_view application_key, std::u16string_view program) {
  if (!usable_element(application_key) || !usable_element(program)) return;
  file_ = user_config_folder() / to_utf8(application_key) / (to_utf8(program) + ".ini");
}

std::u16string UserProfile::read_string(std::u16string_view section, std::u16string_view key,
                                        std::u16string_view default_value) const {
  if (file_.empty()) return std::u16string(default_value);
  auto bytes = read_file(file_);
  if (!bytes) return std::u16string(default_value);
  Lines l = Lines::parse(*bytes);
  // Reads do not check usable_name; a name that could never have been written just finds nothing.
  size_t h = l.section(name_of(section));
  if (h == std::string::npos) return std::u16string(default_value);
  size_t k = l.key(h, name_of(key));
  if (k == std::string::npos) return std::u16string(default_value);
  // The value is everything after the first '=', blanks kept: "key = on " reads as " on ".
  return from_utf8(std::string_view(l.lines[k]).substr(l.lines[k].find('=') + 1));
}

int UserProfile::read_int(std::u16string_view section, std::u16string_view key, int default_value) const {
  // Since a value never holds a line end, "\n" marks a missing key and fails the digit check
  // below.
  std::u16string v = read_string(section, key, u"\n");  // a value never holds a line end
  size_t i = 0;
  while (i < v.size() && v[i] == u' ') ++i;
  bool negative = i < v.size() && v[i] == u'-';
  if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) ++i;
  if (i >= v.size() || v[i] < u'0' || v[i] > u'9') return default_value;
  long long n = 0;
  // Capping at 2^32 keeps the sum from overflowing: "99999999999" stops at 4294967296 and is
  // clamped to INT_MAX.
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) n = std::min<long long>(n * 10 + (v[i] - u'0'), 1LL << 32);
  n = negative ? -n : n;
  return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

bool UserProfile::write_string(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  if (file_.empty() || !usable_name(section) || !usable_name(key) || has_line_end(value))
    return refuse(error::invalid_parameter);
  // The mutex orders writes within this process only.
  Lock lock(g_write_mutex);
  auto bytes = read_file(file_);
  if (!bytes) return refuse(error::read_fault);  // never replace a profile we cannot read
  Lines l = Lines::parse(*bytes);
  const std::string s = name_of(section), k = name_of(key);
  std::string line = k + "=" + to_utf8(value);
  size_t h = l.section(s);
  if (h == std::string::npos) {
    // A new section goes at the end, behind one blank line unless the last line is already blank.
    if (!l.lines.empty() && !trim(l.lines.back()).empty()) l.lines.emplace_back();
    l.lines.push_back("[" + s + "]");
    l.lines.push_back(line);
  } else if (size_t at = l.key(h, k); at != std::string::npos) {
    // The line is rewritten with the caller's trimmed key, so its spelling replaces the old one.
    l.lines[at] = line;
  } else {
    size_t end = l.section_end(h);
    while (end > h + 1 && trim(l.lines[end - 1]).empty()) --end;  // before the blank lines
    l.lines.insert(l.lines.begin() + static_cast<std::ptrdiff_t>(end), line);
  }
  if (!write_whole(file_, l.text())) return refuse(error::write_fault);
  return true;
}

bool UserProfile::write_int(std::u16string_view section, std::u16string_view key, int value) {
  // to_string yields ASCII only, so widening each char gives the same digits.
  std::string digits = std::to_string(value);
  return write_string(section, key, std::u16string(digits.begin(), digits.end()));
}

bool UserProfile::delete_key(std::u16string_view section, std::u16string_view key) {
  if (file_.empty() || !usable_name(section) || !usable_name(key)) return refuse(error::invalid_parameter);
  Lock lock(g_write_mutex);
  auto bytes = read_file(file_);
  if (!bytes) return refuse(error::read_fault);
  Lines l = Lines::parse(*bytes);
  size_t h = l.section(name_of(section));
  // A missing section or key counts as success, with nothing written.
  size_t k = h == std::string::npos ? h : l.key(h, name_of(key));
  if (k == std::string::npos) return true;
  // Only the first matching line goes, so a duplicate of the key further down becomes the one
  // read.
  l.lines.erase(l.lines.begin() + static_cast<std::ptrdiff_t>(k));
  if (!write_whole(file_, l.text())) return refuse(error::write_fault);
  return true;
}

}  // namespace kelda::platform
