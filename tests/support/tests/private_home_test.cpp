// The test main's private home: every variable by which a program finds the
// user's files points into the test case's own folder already while the
// fixture's members are built, the runtime folder is one Qt accepts, and each
// test case starts with a fresh home whatever the one before did to its own.
#include <gtest/gtest.h>

#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testsupport/test_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kVariables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                      "XDG_STATE_HOME", "XDG_CACHE_HOME",  "XDG_RUNTIME_DIR"};

std::map<std::string, std::string> user_folders() {
  std::map<std::string, std::string> values;
  for (const char* name : kVariables) {
    if (const char* value = std::getenv(name)) values[name] = value;
  }
  return values;
}

bool is_inside(const fs::path& folder, const fs::path& path) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// Every user folder is an absolute path inside `folder`, none of them in the
// test's work folder (which starts empty); the home is not the account's.
void expect_all_inside(const std::map<std::string, std::string>& values, const fs::path& folder) {
  for (const char* name : kVariables) {
    SCOPED_TRACE(name);
    ASSERT_EQ(values.count(name), 1u);
    const fs::path value = values.at(name);
    EXPECT_TRUE(value.is_absolute()) << value;
    EXPECT_TRUE(is_inside(folder, value)) << value << " is outside " << folder;
    EXPECT_FALSE(is_inside(kelda::test::test_dir(), value)) << value;
  }
  if (const passwd* account = getpwuid(geteuid()); account != nullptr && values.count("HOME") == 1) {
    EXPECT_NE(fs::path(values.at("HOME")), fs::path(account->pw_dir));
  }
}

class PrivateHome : public ::testing::Test {
 protected:
  // Built before any constructor body of the fixture runs.
  const std::map<std::string, std::string> seen_by_member_ = user_folders();
};

TEST_F(PrivateHome, EveryUserFolderIsInTheTestsOwnFolderBeforeTheFixtureIsBuilt) {
  const fs::path case_folder = kelda::test::test_dir().parent_path();
  expect_all_inside(seen_by_member_, case_folder);
  EXPECT_TRUE(fs::is_empty(kelda::test::test_dir()));
  EXPECT_TRUE(fs::is_directory(seen_by_member_.at("HOME")));

  struct stat runtime {};
  ASSERT_EQ(::stat(seen_by_member_.at("XDG_RUNTIME_DIR").c_str(), &runtime), 0);
  EXPECT_TRUE(S_ISDIR(runtime.st_mode));
  EXPECT_EQ(runtime.st_mode & 07777, 0700u);
  EXPECT_EQ(runtime.st_uid, ::geteuid());
}

// Run by the next test in a program of their own, in this order.
class PrivateHomeSequence : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { before_any_case_ = user_folders(); }
  static inline std::map<std::string, std::string> before_any_case_;
  static inline fs::path first_home_;
};

TEST_F(PrivateHomeSequence, DISABLED_FirstLeavesTracesInItsHome) {
  // Outside every test case the program's home is in its own temporary
  // folder, the one that holds the test cases' folders.
  expect_all_inside(before_any_case_, kelda::test::test_dir().parent_path().parent_path());
  first_home_ = std::getenv("HOME");
  std::ofstream(first_home_ / "trace") << "left by the first test";
  ASSERT_TRUE(fs::exists(first_home_ / "trace"));
  setenv("XDG_CONFIG_HOME", "/nonexistent/kelda-test-config", 1);
  setenv("HOME", "/nonexistent/kelda-test-home", 1);
}

TEST_F(PrivateHomeSequence, DISABLED_SecondFindsAFreshHome) {
  expect_all_inside(user_folders(), kelda::test::test_dir().parent_path());
  ASSERT_FALSE(first_home_.empty());
  EXPECT_NE(fs::path(std::getenv("HOME")), first_home_);
  EXPECT_FALSE(fs::exists(fs::path(std::getenv("HOME")) / "trace"));
  if (std::getenv("KELDA_KEEP_TEST_DIRS") == nullptr) {
    EXPECT_FALSE(fs::exists(first_home_)) << "the first test's folder is gone";
  }
}

TEST(PrivateHomeSequenceRun, EachTestCaseStartsWithAFreshHome) {
  std::string program = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=PrivateHomeSequence.*";
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv = {program.data(), filter.data(), disabled.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the output of the run above";
}

}  // namespace
