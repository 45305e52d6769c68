// Checks of the terminal's own text files as it starts.
#include "terminal/file_checks.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "kit/files.h"
#include "kit/paths.h"
#include "terminal/text_log.h"

namespace kelda::terminal {
namespace {

// Each check names at most this many offending lines in the log; it only counts the rest.
constexpr int kLinesNamed = 3;

// A missing path, a folder or an unreadable file all give nullopt, which the checks treat as
// nothing to check. The file buffer is copied into the string and then released.
std::optional<std::string> read_text(const std::string& path) {
  const std::filesystem::path p = kit::path_from_ansi(path.c_str());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
  char* buffer = nullptr;
  std::size_t size = 0;
  if (kit::read_whole_file(path.c_str(), &buffer, &size) == 0) return std::nullopt;
  std::string text(buffer, size);
  kit::free_file_buffer(&buffer, &size);
  return text;
}

// The start of a line for a log line: at most 40 characters, control
// characters shown as '?'.
std::string excerpt(std::string_view line) {
  std::string shown;
  for (const char c : line.substr(0, 40)) shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  // A 50-character line is shown as its first 40 characters followed by "...".
  if (line.size() > 40) shown += "...";
  return shown;
}

template <typename F>
void for_each_line(std::string_view bytes, F f) {
  int number = 0;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    f(++number, line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
}

// Only spaces are trimmed at the front, and only spaces and '\r' at the back; tabs are kept.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

}  // namespace

// Returns how many lines are longer than limit. For example, five such lines name lines one to
// three and then log "2 more lines".
int log_long_lines(const std::string& path, std::string_view bytes, std::size_t limit) {
  int count = 0;
  for_each_line(bytes, [&](int number, std::string_view line) {
    if (line.size() <= limit) return;
    if (++count <= kLinesNamed) {
      log_line("ERROR: Line %d of %s is %zu characters long; only its first %zu are read.", number, path_text(path).c_str(),
               line.size(), limit);
    }
  });
  if (count > kLinesNamed) log_line("ERROR: %s has %d more lines that long.", path_text(path).c_str(), count - kLinesNamed);
  return count;
}

// Returns true when the file is absent or unreadable, or when it has an uncommented [general]
// header followed by a num key with a numeric value. Otherwise it renames the file and returns
// false.
bool check_open_windows_file(const std::string& path) {
  const std::optional<std::string> text = read_text(path);
  if (!text) return true;
  log_long_lines(path, *text);
  std::string wrong;
  if (text->empty()) {
    wrong = "it is empty";
  } else {
    bool general = false;
    bool num = false;
    for_each_line(*text, [&](int, std::string_view line) {
      // The line is cut to the length a reader takes, so the check sees what loading would see.
      line = line.substr(0, kLongestReadLine);
      const std::string_view t = trimmed(line);
      if (t.starts_with('[')) {
        // Once [general] has been found, later headers do not clear the flag.
        if (general) return;
        general = !line.starts_with(';') && line.find("[general]") != std::string_view::npos;
        return;
      }
      if (!general || num) return;
      const std::size_t eq = t.find('=');
      if (eq == std::string_view::npos || trimmed(t.substr(0, eq)) != "num") return;
      const std::string_view value = trimmed(t.substr(eq + 1));
      // A value such as "3" or "-1" passes; "3 windows" or an empty value does not.
      num = !value.empty() && value.find_first_not_of("-0123456789") == std::string_view::npos;
    });
    if (!general) {
      wrong = "it has no [general] section";
    } else if (!num) {
      wrong = "its [general] section has no window count (num)";
    }
  }
  if (wrong.empty()) return true;
  const std::string aside = path + ".damaged";
  std::error_code ec;
  // If the rename fails, the damaged file stays in place, but false is still returned, so nothing
  // is restored from it.
  std::filesystem::rename(kit::path_from_ansi(path.c_str()), kit::path_from_ansi(aside.c_str()), ec);
  if (ec) {
    log_line("ERROR: Layout file %s is damaged (%s): no windows restored; it could not be kept as %s (%s).",
             path_text(path).c_str(), wrong.c_str(), path_text(aside).c_str(), ec.message().c_str());
  } else {
    log_line("ERROR: Layout file %s is damaged (%s): no windows restored; it is kept as %s.", path_text(path).c_str(),
             wrong.c_str(), path_text(aside).c_str());
  }
  return false;
}

// Only writes to the log. The file is never changed, and a missing or empty file logs nothing.
void check_window_table_file(const std::string& path) {
  const std::optional<std::string> text = read_text(path);
  if (!text || text->empty()) return;
  log_long_lines(path, *text);
  // For example, "a=1\nb=" ends without a newline, so "b=" is named as the cut-short last line.
  if (text->back() != '\n') {
    const std::size_t last = text->rfind('\n');
    log_line("ERROR: Window table file %s is cut short: its last line \"%s\" has no line end.", path_text(path).c_str(),
             excerpt(std::string_view(*text).substr(last == std::string::npos ? 0 : last + 1)).c_str());
  }
  int named = 0;
  int more = 0;
  bool in_filter = false;
  // Lines under a [global_filter] header are skipped. Elsewhere, a line is reported when it is
  // non-blank, does not start with ';' and has no '='.
  for_each_line(*text, [&](int number, std::string_view line) {
    const std::string_view t = trimmed(line);
    if (t.starts_with('[')) {
      // Only the first kLongestReadLine characters of a header are searched for the filter section
      // name.
      in_filter = t.substr(0, kLongestReadLine).find("[global_filter]") != std::string_view::npos;
      return;
    }
    if (in_filter || t.empty() || t.starts_with(';') || t.find('=') != std::string_view::npos) return;
    if (++named <= kLinesNamed) {
      log_line("ERROR: Line %d of window table file %s is neither a section nor a key and value: \"%s\".", number,
               path_text(path).c_str(), excerpt(line).c_str());
    } else {
      ++more;
    }
  });
  if (more > 0) log_line("ERROR: Window table file %s has %d more such lines.", path_text(path).c_str(), more);
}

}  // namespace kelda::terminal
