// The folder the terminal keeps its files in (settings, server list, layouts,
// log, the client library's saved tables): $KELDAMOBILE_HOME when set and not
// empty; else the program's own folder when it can be written (a build tree,
// a folder the user unpacked); else, for an installed program in a folder the
// user cannot write, the user's data folder: $XDG_DATA_HOME/KeldaMobile when
// XDG_DATA_HOME is an absolute path, else $HOME/.local/share/KeldaMobile,
// made (mode 0700) when missing. When no data folder can be made, the
// program folder is answered as before.
//
// Threading: any thread (reads the environment, touches no shared state).
// Errors: nothing throws; a folder that cannot be made falls back as above.
#pragma once

#include <filesystem>

namespace kelda::terminal {

struct WorkFolderChoice {
  const char* keldamobile_home = nullptr;  // $KELDAMOBILE_HOME, or null
  std::filesystem::path program;           // the program's folder
  const char* xdg_data_home = nullptr;     // $XDG_DATA_HOME, or null
  const char* home = nullptr;              // $HOME, or null
};

// The work folder for these inputs (UTF-8 paths), by the rule above.
std::filesystem::path choose_work_folder(const WorkFolderChoice& choice);

// The work folder of this process: the environment and the running program.
std::filesystem::path work_folder();

}  // namespace kelda::terminal
