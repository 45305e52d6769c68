// demo_work_folder: prepares the terminal's work folder for the loopback
// demo market, as the run command uses it.
//
//   demo_work_folder FOLDER PORT
//
// The folder is the user's: what the terminal wrote there on an earlier day
// (its settings, the open windows and their columns, the server list, the
// log) stays. Made only when missing: the folder, the settings file
// "KeldaMobile.txt" (the demo connection over the null cipher, reconnection,
// the global filter and the archive request) and the window-table file
// "pdainfo.tcf" with the global filter of both demo classes. Updated on every
// start, through the terminal's own writers: the port of the [connect]
// section and the "Demo market" line of the server list "IP.CFG" (added when
// missing; the user's other servers stay as they are).
//
// Exit status: 0 when the folder is ready, 1 when a file could not be written
// (the reason on the standard error stream), 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kit/paths.h"
#include "terminal/profile.h"
#include "terminal/save_failures.h"
#include "terminal/server_list.h"
#include "terminal/text_log.h"

namespace {

using namespace kelda::terminal;

constexpr char kDemoServer[] = "Demo market";
constexpr char kAddress[] = "127.0.0.1";

struct Entry {
  const char* section;
  const char* key;
  const char* value;
};

// The settings of a new folder, in the file's order.
constexpr Entry kNewSettings[] = {
    {"connect", "name", "demo"},
    {"connect", "trade-server-ip-address", kAddress},
    {"connect", "port", ""},  // set below
    {"connect", "auth-name", ""},
    {"settings", "autoreconnect", "1"},
    {"settings", "global_filter", "1"},
    {"settings", "reqarchive", "1"},
    {"CryptoProviders", "NullCipher", "1"},
    {"NullCipher", "Module", "NullCipher.DLL"},
    {"NullCipher", "IniFile", ""},
    {"CryptoProvidersSettings", "CipherCryptoProvider", "NullCipher"},
};

// Every security and parameter of the demo market's two classes, so that
// current values flow without data windows.
constexpr char kGlobalFilter[] = "[global_filter]\n2\n1 0 0 0 0\n\n\n2 0 0 0 0\n\n\n";

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(kelda::kit::path_from_ansi(path.c_str()), ec);
}

bool prepare_settings(const std::string& path, const std::string& port) {
  if (!exists(path)) {
    for (const Entry& e : kNewSettings) {
      if (!profile_set_string(e.section, e.key, e.value, path)) return false;
    }
  }
  return profile_set_string("connect", "port", port, path);
}

bool prepare_server_list(const std::string& path, const std::string& port) {
  std::vector<ConnectionRecord> records;
  if (!load_server_list(records, path) && exists(path)) {
    std::fprintf(stderr, "demo_work_folder: cannot read %s\n", path.c_str());
    return false;
  }
  ConnectionRecord* demo = nullptr;
  for (ConnectionRecord& r : records) {
    if (field_text(r.description) == kDemoServer && field_text(r.address) == kAddress) {
      demo = &r;
      break;
    }
  }
  if (demo == nullptr) {
    records.emplace_back();
    demo = &records.back();
    copy_text(demo->description, kDemoServer);
    copy_text(demo->address, kAddress);
  }
  if (field_text(demo->port) == port && exists(path)) return true;
  copy_text(demo->port, port);
  return save_server_list(records, path);
}

bool prepare_window_table(const std::string& path) {
  return exists(path) || write_user_file(path, kGlobalFilter);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: demo_work_folder FOLDER PORT\n");
    return 2;
  }
  char* end = nullptr;
  const long port_number = std::strtol(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0' || port_number < 1 || port_number > 65535) {
    std::fprintf(stderr, "demo_work_folder: not a port: %s\n", argv[2]);
    return 2;
  }
  const std::string port = std::to_string(port_number);
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "demo_work_folder: cannot make %s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  // Paths are the file system's bytes, as given.
  const std::string folder = std::string(argv[1]) + "/";
  const bool ready = prepare_settings(folder + "KeldaMobile.txt", port) &&
                     prepare_server_list(folder + "IP.CFG", port) && prepare_window_table(folder + "pdainfo.tcf");
  return ready ? 0 : 1;
}
