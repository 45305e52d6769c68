// Test program entry. Before anything else runs, the program makes a
// temporary folder of its own and takes a private home in it: HOME and the
// XDG base folders (configuration, data, state, cache, runtime), so that no
// test, fixture or library, whatever the order in which it is built, reads
// or writes the user's own files. Every test case then gets a fresh folder
// in it with a home of its own again and an empty work folder as its
// current directory:
//
//   <temp>/kelda-test-<random>/          the program's folder
//     home/, runtime/                    the home outside any test case
//     case-<n>/work/                     a test case's current directory (test_dir())
//     case-<n>/home/, case-<n>/runtime/  that test case's home
//     kelda-test-<random>/               the folder of a test program this one started
//
// A test case's folder is removed at its end and the program's at the
// program's end, unless KELDA_KEEP_TEST_DIRS is set.
//
// A test program started by another makes its folder inside its parent's
// program folder rather than in <temp>: the parent names that folder in
// KELDA_TEST_PARENT_DIR, which every process it starts inherits. A death
// test's child ("threadsafe" style: gtest runs the program again from main()
// for the one statement) ends inside the test and never reaches the end of
// main(); a program a test starts itself may be ended by a signal. Either
// way its folder goes with its parent's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "testsupport/test_dir.h"

namespace kelda::test::detail {
extern std::filesystem::path current_test_dir;
extern std::filesystem::path current_program_dir;
}  // namespace kelda::test::detail

namespace {

namespace fs = std::filesystem;

[[noreturn]] void give_up(const fs::path& folder, const std::error_code& ec) {
  std::fprintf(stderr, "test main: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
  std::abort();
}

void make_folder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::create_directories(folder, ec) && ec) give_up(folder, ec);
}

constexpr const char* kParentVariable = "KELDA_TEST_PARENT_DIR";

// The folder the program's folder is made in: the parent test program's
// folder when it still exists, else the system's temporary folder.
fs::path folder_for_program_folder() {
  std::error_code ec;
  if (const char* parent = std::getenv(kParentVariable); parent != nullptr && *parent == '/') {
    if (fs::is_directory(parent, ec)) return parent;
  }
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) give_up("the temporary folder", ec);
  return temp;
}

fs::path make_program_folder() {
  std::random_device rd;
  std::error_code ec;
  const fs::path temp = folder_for_program_folder();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = temp / ("kelda-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    if (fs::create_directory(candidate, ec)) return candidate;
  }
  give_up(temp / "kelda-test-*", ec);
}

// Points HOME and the XDG base folders into `folder`: home/ and runtime/.
void use_private_home(const fs::path& folder) {
  const fs::path home = folder / "home";
  const fs::path runtime = folder / "runtime";
  make_folder(home);
  make_folder(runtime);
  // Qt takes a runtime folder only when it is the user's alone.
  std::error_code ec;
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) give_up(runtime, ec);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / ".local" / "state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

bool keep_folders() { return std::getenv("KELDA_KEEP_TEST_DIRS") != nullptr; }

class TempDirListener : public ::testing::EmptyTestEventListener {
 public:
  explicit TempDirListener(fs::path program_folder) : program_folder_(std::move(program_folder)) {}

  // Runs before the test's fixture is built.
  void OnTestStart(const ::testing::TestInfo&) override {
    original_ = fs::current_path();
    case_folder_ = program_folder_ / ("case-" + std::to_string(++cases_));
    const fs::path work = case_folder_ / "work";
    make_folder(work);
    use_private_home(case_folder_);
    kelda::test::detail::current_test_dir = work;
    fs::current_path(work);
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    std::error_code ec;
    fs::current_path(original_, ec);
    use_private_home(program_folder_);
    if (!keep_folders()) fs::remove_all(case_folder_, ec);
    kelda::test::detail::current_test_dir.clear();
  }

 private:
  fs::path program_folder_;
  fs::path case_folder_;
  fs::path original_;
  int cases_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path program_folder = make_program_folder();
  kelda::test::detail::current_program_dir = program_folder;
  setenv(kParentVariable, program_folder.c_str(), 1);
  use_private_home(program_folder);
  // Tests never open a real screen (unless the caller chose a platform).
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new TempDirListener(program_folder));
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  if (!keep_folders()) fs::remove_all(program_folder, ec);
  return result;
}
