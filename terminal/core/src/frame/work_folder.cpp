// The terminal's work folder (work_folder.h).
#include "terminal/work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/module.h"

namespace kelda::terminal {
namespace {

namespace fs = std::filesystem;

bool writable_folder(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return false;
  // The effective identity decides, as it does for the writes that follow.
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Makes the folder and each missing folder above it, private to the user
// (the settings may hold a saved password).
bool make_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  const fs::path parent = folder.parent_path();
  if (parent.empty() || parent == folder || !make_private_folder(parent)) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && fs::is_directory(folder, ec));
}

bool set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

fs::path choose_work_folder(const WorkFolderChoice& choice) {
  if (set(choice.keldamobile_home)) return fs::path(choice.keldamobile_home);
  if (writable_folder(choice.program)) return choice.program;
  fs::path data;
  // Relative values of XDG_DATA_HOME are invalid and ignored.
  if (set(choice.xdg_data_home) && fs::path(choice.xdg_data_home).is_absolute()) {
    data = fs::path(choice.xdg_data_home);
  } else if (set(choice.home) && fs::path(choice.home).is_absolute()) {
    data = fs::path(choice.home) / ".local" / "share";
  } else {
    return choice.program;
  }
  const fs::path folder = data / "KeldaMobile";
  return make_private_folder(folder) ? folder : choice.program;
}

fs::path work_folder() {
  return choose_work_folder({std::getenv("KELDAMOBILE_HOME"), platform::program_folder(),
                             std::getenv("XDG_DATA_HOME"), std::getenv("HOME")});
}

}  // namespace kelda::terminal
