// The program's scripted session for machines without a display, run for
// real, twice in one work folder as the run command starts it on two days:
// the terminal program against the server double's demo market logs in,
// opens the market's windows, places an order from the order book and
// photographs each window; it ends with status 0 only when every step saw
// its live data (the orders and trades tables included). The second day
// finds the first day's windows, columns and settings, and its server on
// another port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_environment.h"
#include "demo_session.h"
#include "terminal/profile.h"
#include "terminal/window_protocol.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"

extern char** environ;

namespace kelda::terminal {
namespace {

// What a plain build gives each program (twice that under ASan, four times under TSan).
constexpr std::chrono::seconds kPlainSeconds{75};

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The exit status of the program run to its end (or -1 when it did not
// exit), its lines on the standard output in `out`.
int run_program(std::vector<std::string> args, const std::filesystem::path& out,
                const std::vector<std::string>& environment = {}) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = test_support::child_environment(environment);
  std::vector<char*> envp = test_support::environment_array(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (!kelda::test::eventually([&] { return waitpid(child, &status, WNOHANG) == child; }, kPlainSeconds)) {
    ::kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One day of the run command: the work folder prepared for the server's
// port, then the scripted session photographing into `shots`.
void run_day(const DemoSession& server, const std::filesystem::path& shots, const std::filesystem::path& out) {
  const std::filesystem::path home = test::test_dir();
  ASSERT_EQ(run_program({KELDA_WORK_FOLDER_PROGRAM, home.string(), std::to_string(server.port())}, out), 0);
  std::filesystem::remove_all(shots);
  const int status = run_program({KELDA_TERMINAL_PROGRAM, "--scripted-session=" + shots.string(), "--user=demo",
                                  "--password=demo"},
                                 out, {"KELDAMOBILE_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"});
  ASSERT_EQ(status, 0) << "the session failed or a step did not see its data\n"
                       << read_text(out) << read_text(home / "infolog.txt");
  const char* names[] = {"1-order-book", "2-current-parameters", "3-chart", "4-order-window", "5-orders", "6-trades"};
  for (const char* name : names) {
    const std::filesystem::path png = shots / (std::string(name) + ".png");
    ASSERT_TRUE(std::filesystem::exists(png)) << name;
    EXPECT_EQ(read_text(png).substr(1, 3), "PNG") << name;
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(shots)) ++files;
  EXPECT_EQ(files, std::size(names)) << "no other picture (the empty main view included)";
}

TEST(ScriptedSession, TwoDaysInOneWorkFolderPhotographTheMarketWindowsAndKeepTheFirstDaysLayout) {
  const std::filesystem::path home = test::test_dir();
  const std::string settings = (home / "KeldaMobile.txt").string();
  const std::string layout = (home / "pdainfo.awf").string();
  const std::string columns = (home / "pdainfo.tcf").string();
  // The market moves once a second, as for the run command: the buy at the
  // book's top offer crosses the book when it reaches the desk.
  auto first = std::make_unique<DemoSession>(1000);
  ASSERT_NO_FATAL_FAILURE(run_day(*first, home / "day1", home / "day1.txt"));
  EXPECT_NE(read_text(home / "day1.txt").find("KeldaMobile: 0 windows open from the last session"), std::string::npos)
      << read_text(home / "day1.txt");
  const int windows = profile_get_int("general", "num", 0, layout);
  EXPECT_GE(windows, 5) << read_text(home / "pdainfo.awf");

  // Between the days the user turns digit grouping on and widens the order
  // book's price column (the width its window and its kind keep); the next
  // day's server listens on another port.
  ASSERT_TRUE(profile_set_int("settings", "digit_grouping", 1, settings));
  std::string book;
  for (int i = 1; i <= windows; ++i) {
    const std::string section = "ActiveWnd" + std::to_string(i);
    if (profile_get_int(section, "type", -1, layout) == kind::quotes) book = section;
  }
  ASSERT_FALSE(book.empty()) << read_text(home / "pdainfo.awf");
  ASSERT_TRUE(profile_set_int(book, "price", 71, layout));
  ASSERT_TRUE(profile_set_int("QuotesWnd", "price", 71, columns));
  auto second = std::make_unique<DemoSession>(1000);
  ASSERT_NE(second->port(), first->port());
  first.reset();
  ASSERT_NO_FATAL_FAILURE(run_day(*second, home / "day2", home / "day2.txt"));
  EXPECT_NE(read_text(home / "day2.txt")
                .find("KeldaMobile: " + std::to_string(windows) + " windows open from the last session"),
            std::string::npos)
      << read_text(home / "day2.txt");
  EXPECT_EQ(profile_get_int("general", "num", 0, layout), windows) << "the session used the restored windows";
  EXPECT_EQ(profile_get_int("settings", "digit_grouping", 0, settings), 1);
  EXPECT_EQ(profile_get_int("QuotesWnd", "price", 0, columns), 71) << "the restored order book kept its width";
  EXPECT_EQ(profile_get_int("connect", "port", 0, settings), second->port());
}

}  // namespace
}  // namespace kelda::terminal
