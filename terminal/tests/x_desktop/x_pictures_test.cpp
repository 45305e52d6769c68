// The terminal's window as the X server shows it, while the demo feed runs:
// the header's date field in its state's colour (red before the log-in,
// green once the day has started), the windows opened from the keyboard
// never drawn blank, and the wheel over the news headlines scrolling them
// and back.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/deadline.h"
#include "x_session.h"
#include "x_terminal.h"

namespace kelda::terminal::x_desktop {
namespace {

// The longest run of pixels of colour `c` along one row of the picture.
int longest_run(const QImage& img, QRgb c) {
  int best = 0;
  for (int y = 0; y < img.height(); ++y) {
    int run = 0;
    for (int x = 0; x < img.width(); ++x) {
      run = (img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF) ? run + 1 : 0;
      best = std::max(best, run);
    }
  }
  return best;
}

// The date field is some 60 pixels wide: a row of it above its text is a
// run of its colour that long (stripes of a misread picture are runs of one).
constexpr int kDateFieldRun = 40;

TEST(XDesktopPictures, TheHeaderShowsItsStateNoWindowIsBlankAndTheWheelScrollsTheNews) {
  DemoTerminalOnX t;
  bool skip = false;
  const std::string failed = t.start("pictures", skip, DemoTerminalOnX::Server::news);
  if (skip) GTEST_SKIP() << failed;
  ASSERT_EQ(failed, "");
  XSession& x = *t.x;
  // The start-up drew the screen (see launch); the header's date field comes
  // with its first paint or soon after.
  QImage before;
  EXPECT_TRUE(test::eventually([&] {
    before = photograph(x, "header_before_the_log_in", t.window);
    return longest_run(before, qRgb(255, 0, 0)) >= kDateFieldRun;
  })) << "the date field is not red before the log-in";
  ASSERT_FALSE(before.isNull());
  EXPECT_EQ(before.size(), QSize(240, 320)) << "the picture is the window's";
  // The whole screen's picture comes from the server in another pixel size
  // (three bytes where a window's has four): the field is red there too.
  const QImage screen = photograph(x, "screen_before_the_log_in");
  ASSERT_FALSE(screen.isNull());
  EXPECT_EQ(screen.size(), QSize(800, 600));
  EXPECT_GE(longest_run(screen, qRgb(255, 0, 0)), kDateFieldRun) << "the screen's picture shows stripes";
  ASSERT_TRUE(t.log_in()) << "no trading day after the log-in\n" << t.logs();
  // The terminal repaints its header after the log it writes as the day
  // starts: on a loaded machine the first picture may still be red.
  EXPECT_TRUE(test::eventually([&] {
    const QImage after = photograph(x, "header_after_the_log_in", t.window);
    return longest_run(after, qRgb(0, 255, 0)) >= kDateFieldRun;
  })) << "the date field is not green once the day started";

  // Windows opened from "Окно" > "Новое" while the market moves, each seen
  // three times once the header shows it: none is one colour below the header (a blank window), and
  // the whole window is never one colour. "Окно" opens at "Новое", Enter
  // opens it at its first command (the current parameters, which asks for
  // instruments first); Down goes on through the quotes to the trades and
  // on to the limits, which change as the client trades; Up wraps to the
  // last command, the news.
  struct Opened {
    const char* name;
    std::vector<std::string> keys;
  };
  const Opened windows[] = {
      {"trades", {"F10", "Right", "Return", "Down", "Down", "Return"}},
      {"money_limits", {"F10", "Right", "Return", "Down", "Down", "Down", "Down", "Down", "Return"}},
      {"securities_limits", {"F10", "Right", "Return", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}},
      {"news", {"F10", "Right", "Return", "Up", "Return"}},
  };
  for (const Opened& w : windows) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(keys_change_caption(x, t.window, w.keys)) << "the window did not open";
    for (int i = 0; i < 3; ++i) {
      const QImage p = photograph(x, std::string("feed_") + w.name + "_" + std::to_string(i), t.window);
      ASSERT_FALSE(p.isNull());
      EXPECT_GE(colours_in(p, QRect(0, 50, p.width(), p.height() - 80)), 3) << "drawn blank, picture " << i;
      EXPECT_GE(colours_in(p, p.rect()), 4) << "one colour, picture " << i;
    }
  }

  // The news window is open, its headlines many more than fit (one comes
  // every 100 ms, the newest last). The wheel turned a notch over them moves
  // them; a notch back shows the first headlines again as they were.
  const QRect headlines(2, 50, 200, 45);
  const QImage top = photograph(x, "news_at_the_top", t.window);
  ASSERT_EQ(x.run({"xdotool", "mousemove", "--window", t.window, "100", "70"}), 0);
  ASSERT_EQ(x.run({"xdotool", "click", "5"}), 0);
  QImage down;
  EXPECT_TRUE(test::eventually([&] {
    down = photograph(x, "news_a_notch_down", t.window);
    return !down.isNull() && down.copy(headlines) != top.copy(headlines);
  })) << "the wheel did not scroll the headlines";
  ASSERT_EQ(x.run({"xdotool", "click", "4"}), 0);
  QImage back;
  EXPECT_TRUE(test::eventually([&] {
    back = photograph(x, "news_a_notch_back", t.window);
    return !back.isNull() && back.copy(headlines) == top.copy(headlines);
  })) << "the wheel did not bring the first headlines back";

  const int status = t.close();
  ASSERT_NE(status, -1) << t.logs();
}

}  // namespace
}  // namespace kelda::terminal::x_desktop
