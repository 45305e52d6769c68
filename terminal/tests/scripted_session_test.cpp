// The program's scripted session for machines without a display, run for
// real, twice in one work folder as the run command starts it on two days:
// the terminal program against the server double's demo market logs in,
// opens the market's windows, places an order from the order book and
// photographs each window; it ends with status 0 only when every step saw
// its live data (the orders and trades tables included). The second day
// finds the first day's windows, columns and settings, and its server on
// another port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "demo_session.h"
#include "program_run.h"
#include "terminal/profile.h"
#include "terminal/window_protocol.h"
#include "testsupport/test_dir.h"

namespace kelda::terminal {
namespace {

using test_program::read_text;
using test_program::run_program;

// One day of the run command: the work folder prepared for the server's
// port, then the scripted session photographing into `shots`.
void run_day(const DemoSession& server, const std::filesystem::path& shots, const std::filesystem::path& out,
             const std::filesystem::path& home = test::test_dir()) {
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

// A work folder whose path holds characters outside code page 1251 (and
// blanks) is the folder the terminal works in: its settings and server list
// are read from there (the session logs in to the server they name), and the
// log, the layout and the settings are written there, under the path's own
// bytes; no other folder appears beside it.
TEST(ScriptedSession, AWorkFolderNamedOutsideTheCodePageIsUsedAsItIs) {
  const std::filesystem::path parent = test::test_dir() / "Счёт josé Zoë 取引";
  const std::filesystem::path home = parent / "my folder";
  auto server = std::make_unique<DemoSession>(1000);
  ASSERT_NO_FATAL_FAILURE(run_day(*server, home / "shots", test::test_dir() / "day.txt", home));
  const std::string log = read_text(home / "infolog.txt");
  EXPECT_NE(log.find("InitInstance..."), std::string::npos) << log;
  EXPECT_NE(log.find("Saving done."), std::string::npos) << log;
  EXPECT_GE(profile_get_int("general", "num", 0, (home / "pdainfo.awf").string()), 5);
  EXPECT_NE(profile_get_string("connect", "save", "unset", (home / "KeldaMobile.txt").string()), "unset")
      << "the log-in's settings were written elsewhere";
  EXPECT_EQ(profile_get_int("connect", "port", 0, (home / "KeldaMobile.txt").string()), server->port());
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(test::test_dir())) {
    // The thread sanitizer's suppressions for the program (child_environment.h).
    if (entry.path().filename() == "tsan.supp") continue;
    beside.push_back(entry.path().filename().string());
  }
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"day.txt", "Счёт josé Zoë 取引"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(parent), std::filesystem::directory_iterator()), 1);
}

// The program's help names its start options, the screen's among them, and
// starts nothing: no window, no file in the work folder.
TEST(TerminalProgram, HelpListsTheStartOptionsAndStartsNothing) {
  const std::filesystem::path home = test::test_dir() / "home";
  std::filesystem::create_directories(home);
  const std::filesystem::path out = test::test_dir() / "help.txt";
  ASSERT_EQ(run_program({KELDA_TERMINAL_PROGRAM, "--help"}, out,
                        {"KELDAMOBILE_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"}),
            0);
  const std::string help = read_text(out);
  for (const char* option : {"--screen=WxH", "--zoom=N", "--scripted-session=FOLDER", "--scripted-day=FOLDER",
                             "--user=NAME", "--password=TEXT", "--help", "KELDAMOBILE_HOME"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option << "\n" << help;
  }
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

}  // namespace
}  // namespace kelda::terminal
