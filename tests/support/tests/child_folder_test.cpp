// The test main's folders of programs started by a test program: a death
// test's child (gtest's "threadsafe" style runs the program again from
// main() and ends inside the test) and a program a test starts itself and
// that is ended by a signal never remove their own folders. Each makes it
// inside its parent's folder, so nothing of theirs is left in the system's
// temporary folder once the parent is done.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/test_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Run only by ChildFolder.NothingIsLeftInTheTemporaryFolder, in a program
// of their own.
TEST(ChildFolderRun, DISABLED_DeathTest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(3), ::testing::ExitedWithCode(3), "");
  EXPECT_DEATH(std::abort(), "");
}

TEST(ChildFolderRun, DISABLED_EndedBySignal) { std::raise(SIGKILL); }

std::set<fs::path> entries(const fs::path& folder) {
  std::set<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) found.insert(entry.path());
  return found;
}

// Runs this program with `filter`, with TMPDIR set to `temp`; answers its
// wait status.
int run_self(const std::string& filter, const fs::path& temp) {
  std::string program = fs::read_symlink("/proc/self/exe").string();
  std::string filter_flag = "--gtest_filter=" + filter;
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv = {program.data(), filter_flag.data(), disabled.data(), nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("TMPDIR=")) env.emplace_back(*e);
  }
  env.push_back("TMPDIR=" + temp.string());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return status;
}

TEST(ChildFolder, NothingIsLeftInTheTemporaryFolder) {
  const fs::path program = kelda::test::program_dir();
  ASSERT_FALSE(program.empty());
  const struct {
    const char* filter;
    bool ends_well;
  } cases[] = {{"ChildFolderRun.DISABLED_DeathTest", true}, {"ChildFolderRun.DISABLED_EndedBySignal", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const fs::path temp = kelda::test::test_dir() / c.filter;
    ASSERT_TRUE(fs::create_directory(temp));
    const std::set<fs::path> before = entries(program);

    const int status = run_self(c.filter, temp);
    ASSERT_NE(status, -1);
    if (c.ends_well) {
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0) << "see the output of the run above";
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    }

    EXPECT_TRUE(fs::is_empty(temp)) << "left in the temporary folder: " << fs::directory_iterator(temp)->path();
    // A child that ended well took its folder (and its own children's)
    // with it; the killed one's is in this program's folder, which goes
    // with this program.
    std::set<fs::path> added;
    for (const fs::path& path : entries(program)) {
      if (!before.contains(path)) added.insert(path);
    }
    if (c.ends_well) {
      EXPECT_TRUE(added.empty()) << *added.begin();
    } else {
      ASSERT_EQ(added.size(), 1u);
      EXPECT_TRUE(added.begin()->filename().string().starts_with("kelda-test-")) << *added.begin();
    }
  }
}

}  // namespace
