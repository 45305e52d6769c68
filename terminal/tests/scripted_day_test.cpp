// The program's trading day for machines without a display, run for real
// and then started again in the same work folder: the terminal program
// against the server double's moving demo market walks the day step by step
// (scripted_session.h) and photographs it into the test's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "demo_session.h"
#include "program_run.h"
#include "terminal/main_view.h"
#include "terminal/profile.h"
#include "testsupport/test_dir.h"

namespace kelda::terminal {
namespace {

using test_program::read_text;
using test_program::run_program;

// The pictures in `shots`, by name, in the order they were taken.
std::vector<std::string> pictures(const std::filesystem::path& shots) {
  std::vector<std::pair<int, std::string>> found;
  for (const auto& entry : std::filesystem::directory_iterator(shots)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(read_text(entry.path()).substr(1, 3), "PNG") << name;
    found.emplace_back(std::atoi(name.c_str()), name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [number, name] : found) names.push_back(std::move(name));
  return names;
}

// The trading day, run for real, then the program started again: the day
// buys from the order book, reconnects with the order window open and sends
// the same order again, opens twenty windows, the "Окно" menu and every
// "Настройки" dialog (none reaching under the command bar), saves and loads
// the layout, and exits; the next start brings back the twenty windows and
// shows them with the market's data. Each step is photographed.
TEST(ScriptedDay, ATradingDayAndTheNextStartBringBackItsTwentyWindows) {
  const std::filesystem::path home = test::test_dir();
  const DemoSession server(1000);
  const std::filesystem::path out = home / "day.txt";
  ASSERT_EQ(run_program({KELDA_WORK_FOLDER_PROGRAM, home.string(), std::to_string(server.port())}, out), 0);
  const std::vector<std::string> environment{"KELDAMOBILE_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"};
  const std::filesystem::path day = home / "day";
  ASSERT_EQ(run_program({KELDA_TERMINAL_PROGRAM, "--scripted-day=" + day.string(), "--password=demo"}, out, environment),
            0)
      << read_text(out) << read_text(home / "infolog.txt");
  EXPECT_EQ(pictures(day), (std::vector<std::string>{"1-order-book.png", "2-order-window.png",
                                                     "3-order-window-after-reconnect.png", "4-twenty-windows.png",
                                                     "5-window-menu.png", "6-settings-main.png",
                                                     "7-settings-connections.png", "8-settings-lists.png",
                                                     "9-layout-loaded.png"}))
      << read_text(out);
  EXPECT_EQ(read_text(home / "infolog.txt").find("ERROR"), std::string::npos) << read_text(home / "infolog.txt");
  EXPECT_EQ(profile_get_int("general", "num", 0, (home / "pdainfo.awf").string()), kSlotCount);

  const std::filesystem::path next = home / "next";
  ASSERT_EQ(
      run_program({KELDA_TERMINAL_PROGRAM, "--scripted-day=" + next.string(), "--password=demo"}, out, environment), 0)
      << read_text(out) << read_text(home / "infolog.txt");
  EXPECT_NE(read_text(out).find("KeldaMobile: 20 windows open from the last session"), std::string::npos)
      << read_text(out);
  EXPECT_EQ(pictures(next), (std::vector<std::string>{"1-restored-windows.png", "2-window-menu.png"}));
}

}  // namespace
}  // namespace kelda::terminal
