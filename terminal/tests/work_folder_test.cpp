// Where the terminal keeps its files: $KELDAMOBILE_HOME, a program folder it
// can write, or the user's data folder for an installed program. Every path
// here is inside the test's own folder; the real home is never touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/module.h"
#include "terminal/text_log.h"
#include "terminal/work_folder.h"
#include "testsupport/test_dir.h"

namespace kelda::terminal {
namespace {

namespace fs = std::filesystem;

// Runs `body` on a thread of its own without the capabilities that let root
// write into any folder, so that a folder's mode says what may be written
// whoever runs the tests. Capabilities are a thread's own on Linux.
void without_override(const std::function<void()>& body) {
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      data[cap / 32].effective &= ~(1u << (cap % 32));
    }
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    body();
  }).join();
}

mode_t mode_of(const fs::path& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct Folders {
  fs::path writable = test::test_dir() / "unpacked";
  fs::path read_only = test::test_dir() / "usr" / "bin";  // the installed program's folder
  fs::path xdg = test::test_dir() / "xdg-data";
  fs::path home = test::test_dir() / "home";

  Folders() {
    for (const fs::path& f : {writable, read_only, xdg, home}) fs::create_directories(f);
    fs::permissions(read_only, fs::perms(0555));
  }
  ~Folders() { fs::permissions(read_only, fs::perms(0755)); }
};

TEST(TerminalWorkFolder, KeldamobileHomeWinsThenAWritableProgramFolderThenTheDataFolder) {
  const Folders f;
  const std::string xdg = f.xdg.string(), home = f.home.string(), own = (test::test_dir() / "own").string();
  const std::string under_a_file = (test::test_dir() / "a-file" / "data").string();
  test::write_file_bytes(test::test_dir() / "a-file", "not a folder");
  struct Case {
    const char* what;
    const char* keldamobile_home;
    fs::path program;
    const char* xdg_data_home;
    const char* home;
    fs::path expected;
  };
  const Case cases[] = {
      {"KELDAMOBILE_HOME", own.c_str(), f.read_only, xdg.c_str(), home.c_str(), own},
      {"KELDAMOBILE_HOME before a writable program folder", own.c_str(), f.writable, nullptr, nullptr, own},
      {"an empty KELDAMOBILE_HOME counts as unset", "", f.writable, xdg.c_str(), home.c_str(), f.writable},
      {"a program folder that can be written", nullptr, f.writable, xdg.c_str(), home.c_str(), f.writable},
      {"read-only: XDG_DATA_HOME", nullptr, f.read_only, xdg.c_str(), home.c_str(), f.xdg / "KeldaMobile"},
      {"read-only, relative XDG_DATA_HOME: the default data folder", nullptr, f.read_only, "relative/data",
       home.c_str(), f.home / ".local" / "share" / "KeldaMobile"},
      {"read-only, no XDG_DATA_HOME: the default data folder", nullptr, f.read_only, nullptr, home.c_str(),
       f.home / ".local" / "share" / "KeldaMobile"},
      {"read-only, neither variable: the program folder", nullptr, f.read_only, "", nullptr, f.read_only},
      {"read-only, a data folder that cannot be made: the program folder", nullptr, f.read_only,
       under_a_file.c_str(), home.c_str(), f.read_only},
  };
  without_override([&] {
    ASSERT_NE(::faccessat(AT_FDCWD, f.read_only.c_str(), W_OK, AT_EACCESS), 0) << "the stand-in must be read-only";
    for (const Case& c : cases) {
      EXPECT_EQ(choose_work_folder({c.keldamobile_home, c.program, c.xdg_data_home, c.home}), c.expected)
          << c.what;
    }
  });
  EXPECT_FALSE(fs::exists(own)) << "KELDAMOBILE_HOME is taken as it is";
  EXPECT_EQ(mode_of(f.xdg / "KeldaMobile"), 0700u) << "private: the settings may hold a password";
  EXPECT_EQ(mode_of(f.home / ".local"), 0700u);
  EXPECT_EQ(mode_of(f.home / ".local" / "share" / "KeldaMobile"), 0700u);
  EXPECT_TRUE(fs::is_empty(f.read_only));
}

// Every file path of the terminal follows the process's choice: its
// KELDAMOBILE_HOME, else, in the build tree, the program's own folder (the
// tests' folder), as before; a private XDG_DATA_HOME is not used then.
TEST(TerminalWorkFolder, TheTerminalsFilesFollowTheEnvironment) {
  const Folders f;
  ::setenv("XDG_DATA_HOME", f.xdg.c_str(), 1);
  ::setenv("KELDAMOBILE_HOME", f.home.c_str(), 1);
  EXPECT_EQ(program_file("KeldaMobile.txt"), (f.home / "KeldaMobile.txt").string());
  ::unsetenv("KELDAMOBILE_HOME");
  EXPECT_EQ(program_folder(), platform::program_folder().string());
  EXPECT_TRUE(fs::is_empty(f.xdg));
}

// The folder's path reaches the file system as the bytes it was given,
// whatever characters it holds; a path named in the log (1251 text) is
// written with the characters the code page has.
TEST(TerminalWorkFolder, AFolderOfAnyNameIsTheFolderTheFilesGoTo) {
  const char* names[] = {"Счёт", "josé", "Zoë", "取引", "my folder"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path home = test::test_dir() / name;
    fs::create_directories(home);
    ::setenv("KELDAMOBILE_HOME", home.c_str(), 1);
    reset_log();
    EXPECT_EQ(program_folder(), home.string());
    EXPECT_EQ(program_file("KeldaMobile.txt"), (home / "KeldaMobile.txt").string());
    log_line("Settings file %s not found.", path_text(program_file("KeldaMobile.txt")).c_str());
    ASSERT_TRUE(fs::exists(home / "infolog.txt"));
    EXPECT_NE(test::read_file_bytes(home / "infolog.txt").find(path_text(home.string()) + "/KeldaMobile.txt"),
              std::string::npos);
  }
  EXPECT_EQ(path_text(test::test_dir().string() + "/Счёт"), test::test_dir().string() + "/\xD1\xF7\xB8\xF2");
  EXPECT_EQ(path_text(test::test_dir().string() + "/取引"), test::test_dir().string() + "/??");
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
}

}  // namespace
}  // namespace kelda::terminal
