// Reader and writer of the server list file.
#include "terminal/server_list.h"

#include <fstream>
#include <string_view>

#include "kit/files.h"
#include "kit/paths.h"
#include "terminal/save_failures.h"
#include "terminal/text_log.h"

namespace kelda::terminal {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// A connection's line: its fields are at most 63 + 29 + 19 + 19 characters.
constexpr std::size_t kLongestServerLine = 255;

bool holds_any(std::string_view field, std::string_view characters) {
  return field.find_first_of(characters) != std::string_view::npos;
}

// Whether the reader takes the record's line back into the same fields: no
// line end anywhere, and none of the characters the reader cuts that field
// at (the first "[" ends the description, the next two ":" the address and
// the port, the first "]" after them the key).
bool reads_back(const ConnectionRecord& r) {
  return !holds_any(field_text(r.description), "[\r\n") && !holds_any(field_text(r.address), ":\r\n") &&
         !holds_any(field_text(r.port), ":\r\n") && !holds_any(field_text(r.key), "]\r\n");
}

}  // namespace

std::string server_list_path() { return program_file("IP.CFG"); }

bool parse_server_line(const std::string& line, ConnectionRecord& out) {
  out = ConnectionRecord{};
  const std::size_t open = line.find('[');
  if (open == std::string::npos) return false;
  const std::size_t colon1 = line.find(':', open + 1);
  if (colon1 == std::string::npos) return false;
  const std::size_t colon2 = line.find(':', colon1 + 1);
  if (colon2 == std::string::npos) return false;
  const std::size_t close = line.find(']', colon2 + 1);
  if (close == std::string::npos) return false;
  const std::string_view text(line);
  copy_text(out.description, trimmed(text.substr(0, open)));
  copy_text(out.address, trimmed(text.substr(open + 1, colon1 - open - 1)));
  copy_text(out.port, trimmed(text.substr(colon1 + 1, colon2 - colon1 - 1)));
  copy_text(out.key, trimmed(text.substr(colon2 + 1, close - colon2 - 1)));
  copy_text(out.line, line);
  return true;
}

std::string format_server_line(const ConnectionRecord& r) {
  return std::string(field_text(r.description)) + " [" + std::string(field_text(r.address)) + ":" +
         std::string(field_text(r.port)) + ":" + std::string(field_text(r.key)) + "]";
}

bool load_server_list(std::vector<ConnectionRecord>& records, const std::string& path) {
  records.clear();
  std::ifstream in(kit::path_from_ansi(path.c_str()), std::ios::binary);
  if (!in) return false;
  std::string text;
  int number = 0;
  int skipped = 0;
  while (std::getline(in, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // A carriage return alone ends a line as well (a file from a system
    // that ends lines so): no field read here holds one, and every record
    // read can be written back.
    std::size_t from = 0;
    while (from <= text.size()) {
      std::size_t end = text.find('\r', from);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(from, end - from);
      from = end + 1;
      if (line.size() > kLongestServerLine) {
        log_line("ERROR: Line %d of server list %s is %zu characters long; skipped.", number, path.c_str(),
                 line.size());
        continue;
      }
      ConnectionRecord record;
      if (parse_server_line(line, record)) {
        records.push_back(record);
      } else if (!trimmed(line).empty() && ++skipped <= 3) {
        log_line("ERROR: Line %d of server list %s is not \"description [address:port:key]\"; skipped.", number,
                 path.c_str());
      }
    }
  }
  if (skipped > 3) log_line("ERROR: Server list %s has %d more such lines.", path.c_str(), skipped - 3);
  return true;
}

bool save_server_list(const std::vector<ConnectionRecord>& records, const std::string& path) {
  std::string bytes;
  bool all = true;
  for (const ConnectionRecord& r : records) {
    if (!reads_back(r)) {
      const std::string_view description = field_text(r.description);
      log_line("ERROR: Server \"%.*s\" not written to %s: its description, address, port or key holds a character "
               "that separates them.",
               static_cast<int>(description.size()), description.data(), path.c_str());
      all = false;
      continue;
    }
    bytes += format_server_line(r) + "\n";
  }
  return write_user_file(path, bytes) && all;
}

}  // namespace kelda::terminal
