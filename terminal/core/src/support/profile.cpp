// Reader and writer of the terminal's profile files.
#include "terminal/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "kit/files.h"
#include "kit/paths.h"
#include "kit/wipe.h"
#include "platform/last_error.h"
#include "terminal/save_failures.h"
#include "terminal/text_log.h"

namespace kelda::terminal {
namespace {

constexpr std::size_t kReadLineLimit = 1999;

// The settings file holds the saved connection password: every buffer that
// holds the file's bytes, a line of it or a value read from it is wiped
// when released.
using Bytes = kit::SecretText;
using Line = kit::SecretText;
using Lines = std::vector<Line, kit::WipingAllocator<Line>>;

// The text cut into lines, each with its line feed when it had one.
Lines split_lines(std::string_view bytes) {
  Lines lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    lines.emplace_back(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
  return lines;
}

// The file's bytes; nothing when it cannot be opened. `read_failed`, when
// given, tells a read that failed before the end (a path that names a
// folder opens, then fails).
std::optional<Bytes> read_bytes(const std::string& path, bool* read_failed = nullptr) {
  std::ifstream in(kit::path_from_ansi(path.c_str()), std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  kit::wipe(chunk, sizeof chunk);
  if (read_failed != nullptr) *read_failed = in.bad();
  return bytes;
}

// Lines of the file, each with its line feed when it had one; nothing when
// the file cannot be opened.
std::optional<Lines> read_lines(const std::string& path, bool* read_failed = nullptr) {
  std::optional<Bytes> bytes = read_bytes(path, read_failed);
  if (!bytes) return std::nullopt;
  return split_lines(*bytes);
}

// The file as the reader takes it: each line cut to its first
// kReadLineLimit characters (and its line feed) while it is read, so that a
// line of megabytes is never held; nothing when the file cannot be opened.
std::optional<Bytes> read_capped(const std::string& path, bool* read_failed = nullptr) {
  std::ifstream in(kit::path_from_ansi(path.c_str()), std::ios::binary);
  if (!in) return std::nullopt;
  Bytes text;
  std::size_t line = 0;  // characters of the current line read so far
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    std::string_view rest(chunk, static_cast<std::size_t>(in.gcount()));
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view piece = rest.substr(0, end);
      if (line < kReadLineLimit) text.append(piece.substr(0, kReadLineLimit - line));
      line += piece.size();
      if (end == std::string_view::npos) break;
      text += '\n';
      line = 0;
      rest.remove_prefix(end + 1);
    }
  }
  kit::wipe(chunk, sizeof chunk);
  if (read_failed != nullptr) *read_failed = in.bad();
  return text;
}

// The lines as the reader takes them: views of at most kReadLineLimit
// characters each (the rest of a longer line is not read).
std::vector<std::string_view> reader_lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(0, std::min(take, kReadLineLimit)));
    bytes.remove_prefix(take);
  }
  return lines;
}

Bytes joined_lines(const Lines& lines) {
  std::size_t size = 0;
  for (const Line& l : lines) size += l.size();
  Bytes bytes;
  bytes.reserve(size);
  for (const Line& l : lines) bytes += l;
  return bytes;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}
std::string_view trim_left(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}
std::string_view trim(std::string_view s) { return trim_left(trim_right(s)); }

std::string header_of(std::string_view section) { return "[" + std::string(section) + "]"; }

// The index of the section's header line, or the count: the first line
// that, without its line end and the blanks at both ends, is the header
// text. Only the whole line counts, as it does for the writer: a value that
// holds the header text (a name "ivanov[settings]") stays a value.
std::size_t reader_header_at(const std::vector<std::string_view>& lines, std::string_view section) {
  const std::string header = header_of(section);
  std::size_t i = 0;
  while (i < lines.size() && trim(lines[i]) != header) ++i;
  return i;
}

std::optional<Bytes> find_value(std::string_view section, std::string_view key, const std::string& path) {
  const std::optional<Bytes> bytes = read_capped(path);
  if (!bytes) return std::nullopt;
  const std::vector<std::string_view> lines = reader_lines(*bytes);
  for (std::size_t i = reader_header_at(lines, section) + 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.starts_with('[')) break;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim(line.substr(0, eq)) != key) continue;
    return Bytes(trim(line.substr(eq + 1)));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> profile_find(std::string_view section, std::string_view key, const std::string& path) {
  const std::optional<Bytes> value = find_value(section, key, path);
  if (!value) return std::nullopt;
  return std::string(std::string_view(*value));
}

ProfileSection profile_section_state(std::string_view section, const std::string& path) {
  bool read_failed = false;
  const std::optional<Bytes> bytes = read_capped(path, &read_failed);
  if (!bytes || read_failed) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(kit::path_from_ansi(path.c_str()), ec);
    return exists ? ProfileSection::unreadable_file : ProfileSection::no_file;
  }
  const std::vector<std::string_view> lines = reader_lines(*bytes);
  return reader_header_at(lines, section) < lines.size() ? ProfileSection::present : ProfileSection::missing;
}

int profile_get_int(std::string_view section, std::string_view key, int fallback, const std::string& path) {
  const std::optional<Bytes> value = find_value(section, key, path);
  return value ? std::atoi(value->c_str()) : fallback;
}

std::string profile_get_string(std::string_view section, std::string_view key, std::string_view fallback,
                               const std::string& path, std::size_t limit) {
  const std::optional<Bytes> value = find_value(section, key, path);
  const std::string_view text = value ? std::string_view(*value) : fallback;
  return std::string(text.substr(0, limit));
}

ProfileEdit::ProfileEdit(std::string path) : path_(std::move(path)) {
  std::optional<Lines> lines = read_lines(path_, &read_failed_);
  opened_ = lines.has_value();
  if (opened_) lines_ = std::move(*lines);
}

namespace {

// A section and key the reader finds again as written: the reader takes a
// line "[" section "]" as the header, cuts the key at the first "="
// and trims it, ends the section at a line starting with "[", and the writer
// passes over lines starting with ";".
bool readable_names(std::string_view section, std::string_view key) {
  const bool section_ok = !section.empty() && section.find_first_of("[]\r\n") == std::string_view::npos;
  const bool key_ok = key.find_first_of("=\r\n") == std::string_view::npos && trim(key) == key &&
                      !key.starts_with('[') && !key.starts_with(';');
  return section_ok && key_ok;
}

}  // namespace

bool ProfileEdit::set_string(std::string_view section, std::string_view key, std::string_view value) {
  if (!readable_names(section, key)) {
    log_line("ERROR: Key \"%.*s\" of section \"%.*s\" not written to %s: the file could not give it back.",
             static_cast<int>(key.size()), key.data(), static_cast<int>(section.size()), section.data(),
             path_text(path_).c_str());
    return false;
  }
  dirty_ = true;
  change_lines(section, key, value);
  // The lines as the next single call would read them back from the file.
  lines_ = split_lines(joined());
  return true;
}

void ProfileEdit::change_lines(std::string_view section, std::string_view key, std::string_view value) {
  // An entry is one line: a value that holds a line break (a pasted name or
  // password) ends before it, so that it cannot add lines, keys or
  // sections to the file.
  value = value.substr(0, value.find_first_of("\r\n"));
  const std::string header = header_of(section);
  Line entry;
  entry.reserve(key.size() + value.size() + 2);
  entry.append(key).append("=").append(value).append("\n");
  std::size_t at = 0;
  while (at < lines_.size() && trim(lines_[at]) != header) ++at;
  if (at == lines_.size()) {
    // A blank line before the new section, unless the file is empty or
    // already ends with one; a last line without its line feed gets one.
    if (!lines_.empty() && lines_.back() != std::string_view("\n")) {
      if (lines_.back().ends_with('\n')) {
        lines_.push_back("\n");
      } else {
        lines_.back() += '\n';
      }
    }
    lines_.push_back(Line(header).append("\n"));
    lines_.push_back(entry);
    return;
  }
  for (std::size_t i = at + 1; i < lines_.size(); ++i) {
    const std::string_view line = trim(lines_[i]);
    if (line.starts_with('[')) break;
    if (line.starts_with(';')) continue;
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos && line.substr(0, eq) == key) {
      lines_[i] = entry;
      return;
    }
  }
  if (!lines_[at].ends_with('\n')) lines_[at] += '\n';
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at) + 1, entry);
}

bool ProfileEdit::set_int(std::string_view section, std::string_view key, int value) {
  return set_string(section, key, std::to_string(value));
}

void ProfileEdit::delete_section(std::string_view section) {
  if (!opened_) {
    log_line("ERROR: Can not delete profile section. Can not open file %s.", path_text(path_).c_str());
    return;
  }
  dirty_ = true;
  const std::string header = header_of(section);
  Lines kept;
  bool skipping = false;
  for (Line& line : lines_) {
    if (line.starts_with('[')) skipping = trim(line) == header;
    if (!skipping) kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
}

void ProfileEdit::delete_sections(const std::vector<std::string>& headers) {
  if (!opened_) {
    log_line("ERROR: Can not delete profile section list. Can not open file %s.", path_text(path_).c_str());
    return;
  }
  dirty_ = true;
  Lines kept;
  bool skipping = false;
  for (Line& line : lines_) {
    // A header of the list form ends with "]\n" (a header ended by "\r\n"
    // does not count as one here).
    const bool is_header = line.starts_with('[') && line.size() >= 2 && line[line.size() - 2] == ']';
    if (is_header) {
      skipping = false;
      for (const std::string& h : headers) {
        if (trim(line) == trim(h)) skipping = true;
      }
    }
    if (!skipping) kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
}

void ProfileEdit::append(std::string_view text) {
  dirty_ = true;
  // A last line without its line feed takes the text's first line.
  if (!lines_.empty() && !lines_.back().ends_with('\n')) {
    const std::size_t end = text.find('\n');
    const std::size_t take = end == std::string_view::npos ? text.size() : end + 1;
    lines_.back().append(text.substr(0, take));
    text.remove_prefix(take);
  }
  for (Line& line : split_lines(text)) lines_.push_back(std::move(line));
}

ProfileEdit::Line ProfileEdit::joined() const { return joined_lines(lines_); }

std::string ProfileEdit::text() const { return std::string(std::string_view(joined())); }

bool ProfileEdit::commit() {
  if (!dirty_) return true;
  dirty_ = false;
  if (read_failed_) {
    // Only part of the file is known: writing it would lose the rest.
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(kit::path_from_ansi(path_.c_str()), ec);
    report_save_failure(path_, folder ? platform::error_from_errno(EISDIR) : platform::error::read_fault);
    return false;
  }
  return write_user_file(path_, joined());
}

namespace {

bool quoted(std::string_view text) { return text.size() >= 2 && text.front() == '"' && text.back() == '"'; }

}  // namespace

std::string profile_quote_exact(std::string_view value) {
  const bool needed = quoted(value) || (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  // Built in one buffer: the value may be a password.
  std::string out;
  out.reserve(value.size() + 2);
  if (needed) out += '"';
  out.append(value);
  if (needed) out += '"';
  return out;
}

std::string profile_unquote_exact(std::string_view stored) {
  return std::string(quoted(stored) ? stored.substr(1, stored.size() - 2) : stored);
}

bool profile_set_string(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path) {
  ProfileEdit edit(path);
  return edit.set_string(section, key, value) && edit.commit();
}

bool profile_set_int(std::string_view section, std::string_view key, int value, const std::string& path) {
  return profile_set_string(section, key, std::to_string(value), path);
}

void profile_delete_section(std::string_view section, const std::string& path) {
  ProfileEdit edit(path);
  edit.delete_section(section);
  edit.commit();
}

void profile_delete_sections(const std::vector<std::string>& headers, const std::string& path) {
  ProfileEdit edit(path);
  edit.delete_sections(headers);
  edit.commit();
}

}  // namespace kelda::terminal
