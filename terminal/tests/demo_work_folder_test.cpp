// The run command's work-folder preparer, run as the command runs it: a
// first start makes the demo folder; a later start with the demo server on
// another port changes only that port and keeps what the user set up in
// between (settings, windows, columns, other servers).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "terminal/profile.h"
#include "testsupport/test_dir.h"

extern char** environ;

namespace kelda::terminal {
namespace {

namespace fs = std::filesystem;

// The preparer's exit status (-1 when it did not exit).
int prepare(std::vector<std::string> args) {
  args.insert(args.begin(), KELDA_WORK_FOLDER_PROGRAM);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string text(const fs::path& p) { return test::read_file_bytes(p); }

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST(DemoWorkFolder, ASecondStartChangesThePortAndKeepsTheUsersDay) {
  const fs::path home = test::test_dir() / "work folder";
  const std::string settings = (home / "KeldaMobile.txt").string();
  ASSERT_EQ(prepare({home.string(), "40001"}), 0);
  EXPECT_EQ(profile_get_string("connect", "port", "", settings), "40001");
  EXPECT_EQ(profile_get_string("connect", "trade-server-ip-address", "", settings), "127.0.0.1");
  EXPECT_EQ(profile_get_string("CryptoProvidersSettings", "CipherCryptoProvider", "", settings), "NullCipher");
  EXPECT_EQ(profile_get_int("settings", "global_filter", 0, settings), 1);
  EXPECT_EQ(profile_get_int("settings", "reqarchive", 0, settings), 1);
  EXPECT_EQ(text(home / "IP.CFG"), "Demo market [127.0.0.1:40001:]\n");
  EXPECT_EQ(text(home / "pdainfo.tcf").rfind("[global_filter]\n2\n", 0), 0u);

  // The user's day: settings changed, windows left open with widened
  // columns and no global filter, a real server added to the list.
  ASSERT_TRUE(profile_set_int("settings", "digit_grouping", 1, settings));
  ASSERT_TRUE(profile_set_int("settings", "quotes_depth", 10, settings));
  ASSERT_TRUE(profile_set_int("settings", "global_filter", 0, settings));
  const std::string columns = "[QuotesWnd]\nnumcols=3\nwidth0=77\n";
  const std::string windows = "[general]\nversion=1\nnum=1\nactive=1\n\n[ActiveWnd1]\ntype=1\n";
  test::write_file_bytes(home / "pdainfo.tcf", columns);
  test::write_file_bytes(home / "pdainfo.awf", windows);
  test::write_file_bytes(home / "IP.CFG", "Exchange [10.1.2.3:15100:K1]\nDemo market [127.0.0.1:40001:]\n");
  const std::string before = text(home / "KeldaMobile.txt");

  ASSERT_EQ(prepare({home.string(), "40002"}), 0);
  const std::string after = text(home / "KeldaMobile.txt");
  EXPECT_EQ(profile_get_string("connect", "port", "", settings), "40002");
  EXPECT_EQ(count(after, "port="), 1u) << after;
  EXPECT_EQ(profile_get_int("settings", "digit_grouping", 0, settings), 1);
  EXPECT_EQ(profile_get_int("settings", "quotes_depth", 0, settings), 10);
  EXPECT_EQ(profile_get_int("settings", "global_filter", 1, settings), 0);
  std::string expected = before;
  expected.replace(expected.find("port=40001"), 10, "port=40002");
  EXPECT_EQ(after, expected) << "only the port changes";
  EXPECT_EQ(text(home / "pdainfo.tcf"), columns);
  EXPECT_EQ(text(home / "pdainfo.awf"), windows);
  EXPECT_EQ(text(home / "IP.CFG"), "Exchange [10.1.2.3:15100:K1]\nDemo market [127.0.0.1:40002:]\n");

  // A list without the demo server gets it back, after the user's servers.
  test::write_file_bytes(home / "IP.CFG", "Exchange [10.1.2.3:15100:K1]\n");
  ASSERT_EQ(prepare({home.string(), "40003"}), 0);
  EXPECT_EQ(text(home / "IP.CFG"), "Exchange [10.1.2.3:15100:K1]\nDemo market [127.0.0.1:40003:]\n");
  EXPECT_EQ(profile_get_string("connect", "port", "", settings), "40003");
}

// The folder is named by the bytes given, whatever characters they hold:
// the files are made inside it, and no folder of another name appears.
TEST(DemoWorkFolder, PreparesAFolderOfAnyName) {
  const char* names[] = {"Счёт", "josé", "Zoë", "取引", "my folder", "jos\xE9 (not UTF-8)"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path home = test::test_dir() / name / "KeldaMobile";
    ASSERT_EQ(prepare({home.string(), "40001"}), 0);
    EXPECT_EQ(profile_get_string("connect", "port", "", (home / "KeldaMobile.txt").string()), "40001");
    EXPECT_EQ(text(home / "IP.CFG"), "Demo market [127.0.0.1:40001:]\n");
    EXPECT_TRUE(fs::exists(home / "pdainfo.tcf"));
    ASSERT_EQ(prepare({home.string(), "40002"}), 0);
    EXPECT_EQ(profile_get_string("connect", "port", "", (home / "KeldaMobile.txt").string()), "40002");
  }
  std::size_t folders = 0;
  for (const auto& entry : fs::directory_iterator(test::test_dir())) {
    ++folders;
    EXPECT_EQ(entry.path().filename().string().find('?'), std::string::npos) << entry.path();
  }
  EXPECT_EQ(folders, std::size(names));
}

TEST(DemoWorkFolder, RefusesAWrongCommandLineAndReportsAFileItCannotWrite) {
  const fs::path home = test::test_dir() / "home";
  const std::vector<std::vector<std::string>> wrong = {
      {}, {home.string()}, {home.string(), ""}, {home.string(), "0"}, {home.string(), "65536"},
      {home.string(), "12x"}, {home.string(), "-5"}, {home.string(), "1", "2"}};
  for (const std::vector<std::string>& args : wrong) {
    EXPECT_EQ(prepare(args), 2) << (args.size() > 1 ? args[1] : std::string("(short)"));
  }
  EXPECT_FALSE(fs::exists(home));

  // The settings file's place is taken by a folder: nothing can be written.
  fs::create_directories(home / "KeldaMobile.txt");
  EXPECT_EQ(prepare({home.string(), "40001"}), 1);
}

}  // namespace
}  // namespace kelda::terminal
