// The program's scripted session against a market that never pauses: the
// server double's demo market moves every millisecond, so the terminal's
// activity lamp never goes out and its queue never empties. Every step still
// takes its picture once what it waits for holds, at the end of the batch of
// events that runs then. Apart from the threaded scripted-session tests: the
// feed keeps every core it gets busy. The prices hold still while the rest
// moves: a thousand moves a second would carry the market past the book's
// offer the session buys at before a loaded machine gets the buy there, and
// the trades table would wait for a trade that never comes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "demo_session.h"
#include "program_run.h"
#include "testsupport/test_dir.h"

namespace kelda::terminal {
namespace {

using test_program::read_text;
using test_program::run_program;

TEST(ScriptedSessionBusyFeed, AFeedThatNeverPausesStillGetsEveryPicture) {
  const std::filesystem::path home = test::test_dir();
  const std::filesystem::path out = home / "day.txt";
  const std::filesystem::path shots = home / "shots";
  auto server = std::make_unique<DemoSession>(1, /*hold_prices=*/true);
  ASSERT_EQ(run_program({KELDA_WORK_FOLDER_PROGRAM, home.string(), std::to_string(server->port())}, out), 0);
  const int status = run_program({KELDA_TERMINAL_PROGRAM, "--scripted-session=" + shots.string(), "--user=demo",
                                  "--password=demo"},
                                 out, {"KELDAMOBILE_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(status, 0) << read_text(out) << read_text(home / "infolog.txt");
  for (const char* name : {"1-order-book", "2-current-parameters", "3-chart", "4-order-window", "5-orders",
                           "6-trades"}) {
    EXPECT_TRUE(std::filesystem::exists(shots / (std::string(name) + ".png"))) << name << "\n" << read_text(out);
  }
}

}  // namespace
}  // namespace kelda::terminal
