// Reader and writer of the server list file.
#include "terminal/server_list.h"

#include <fstream>
#include <optional>
#include <string_view>

#include "kit/files.h"
#include "kit/paths.h"
#include "terminal/save_failures.h"
#include "terminal/text_log.h"

namespace kelda::terminal {
namespace {

std::string_view trimmed_server_text(std::string_view s) {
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

namespace {

// The four parts of a line "description [address:port:key]", each trimmed;
// nothing when the line lacks the brackets or the two colons.
struct LineParts {
  std::string_view description, address, port, key;
};

std::optional<LineParts> split_server_line(std::string_view line) {
  const std::size_t open = line.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t colon1 = line.find(':', open + 1);
  if (colon1 == std::string_view::npos) return std::nullopt;
  const std::size_t colon2 = line.find(':', colon1 + 1);
  if (colon2 == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find(']', colon2 + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return LineParts{trimmed_server_text(line.substr(0, open)),
                   trimmed_server_text(line.substr(open + 1, colon1 - open - 1)),
                   trimmed_server_text(line.substr(colon1 + 1, colon2 - colon1 - 1)),
                   trimmed_server_text(line.substr(colon2 + 1, close - colon2 - 1))};
}

template <std::size_t N>
bool same_field(const char (&a)[N], const char (&b)[N]) {
  return field_text(a) == field_text(b);
}

// Whether the record still holds what its line read as: a record nobody
// edited is written back as the line it was read from, so that a line
// written by hand (a key longer than the field takes, blanks round the
// parts) stays as it was.
bool as_read(const ConnectionRecord& r) {
  ConnectionRecord read;
  return parse_server_line(r.line, read) && same_field(read.description, r.description) &&
         same_field(read.address, r.address) && same_field(read.port, r.port) && same_field(read.key, r.key);
}

// Logs each part of the line at `number` longer than its field takes.
void log_cut_parts(const LineParts& parts, int number, const std::string& path) {
  const ConnectionRecord sizes;
  const struct {
    const char* name;
    std::string_view text;
    std::size_t room;
  } fields[] = {
      {"description", parts.description, sizeof sizes.description - 1},
      {"address", parts.address, sizeof sizes.address - 1},
      {"port", parts.port, sizeof sizes.port - 1},
      {"key", parts.key, sizeof sizes.key - 1},
  };
  for (const auto& f : fields) {
    if (f.text.size() <= f.room) continue;
    log_line("ERROR: Line %d of server list %s: its %s is %zu characters long; the connection takes its first %zu, "
             "the line stays as it is in the file.",
             number, path_text(path).c_str(), f.name, f.text.size(), f.room);
  }
}

}  // namespace

bool parse_server_line(const std::string& line, ConnectionRecord& out) {
  out = ConnectionRecord{};
  const std::optional<LineParts> parts = split_server_line(line);
  if (!parts) return false;
  copy_text(out.description, parts->description);
  copy_text(out.address, parts->address);
  copy_text(out.port, parts->port);
  copy_text(out.key, parts->key);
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
        log_line("ERROR: Line %d of server list %s is %zu characters long; skipped.", number, path_text(path).c_str(),
                 line.size());
        continue;
      }
      ConnectionRecord record;
      if (parse_server_line(line, record)) {
        log_cut_parts(*split_server_line(line), number, path);
        records.push_back(record);
      } else if (!trimmed_server_text(line).empty() && ++skipped <= 3) {
        log_line("ERROR: Line %d of server list %s is not \"description [address:port:key]\"; skipped.", number,
                 path_text(path).c_str());
      }
    }
  }
  if (skipped > 3) log_line("ERROR: Server list %s has %d more such lines.", path_text(path).c_str(), skipped - 3);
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
               static_cast<int>(description.size()), description.data(), path_text(path).c_str());
      all = false;
      continue;
    }
    bytes += (as_read(r) ? std::string(field_text(r.line)) : format_server_line(r)) + "\n";
  }
  return write_user_file(path, bytes) && all;
}

}  // namespace kelda::terminal
