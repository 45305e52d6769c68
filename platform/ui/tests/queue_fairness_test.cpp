// The loop's order of work: posted messages go before paints and timers, but
// a queue that never empties starves neither.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "testsupport/deadline.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/services.h"
#include "ui/testing.h"
#include "ui/window.h"

using namespace kelda::ui;

namespace {

// Posts itself a message for each one it handles while `flooding`, and
// marks itself for repainting: the queue holds one at every moment and a
// paint is always due. Counts its timer ticks and paints.
class Flooded : public Window {
 public:
  int ticks = 0;
  int paints = 0;
  bool flooding = true;

 private:
  LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == wm::user + 2) {
      if (flooding) post_message(hwnd(), wm::user + 2, 0, 0);
      invalidate_rect(hwnd(), nullptr, false);
      return 0;
    }
    if (msg == wm::timer) ++ticks;
    if (msg == wm::paint) ++paints;
    return default_proc(msg, wp, lp);
  }
};

TEST(QueueFairness, AStreamOfPostedMessagesStarvesNeitherTimersNorPaints) {
  // A feed that posts faster than its handlers keep up and changes what a
  // window shows each time: a due timer still fires, again and again, and
  // the window still paints.
  HeadlessUi ui(ScreenConfig{}, false);  // the real clock
  Flooded w;
  CreateParams p;
  p.style = ws::popup | ws::visible;
  p.rect = RECT{20, 40, 200, 240};
  ASSERT_TRUE(w.create(p));
  ASSERT_EQ(set_timer(w.hwnd(), 101, 10), 101u);
  ASSERT_TRUE(post_message(w.hwnd(), wm::user + 2, 0, 0));
  const auto until = kelda::test::deadline(std::chrono::seconds(5));
  run_loop_until([&] { return (w.ticks >= 3 && w.paints >= 1) || std::chrono::steady_clock::now() > until; });
  EXPECT_GE(w.ticks, 3);
  EXPECT_GE(w.paints, 1);
  w.flooding = false;
  process_pending();
}

// Handles a feed that another thread keeps about fifty messages ahead of it,
// and counts the taps it is given.
class Fed : public Window {
 public:
  std::atomic<int> outstanding{0};
  std::atomic<long> handled{0};
  int taps = 0;

 private:
  LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == wm::user + 3) {
      // Slower than the feed: each message costs its handler a moment.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
      while (std::chrono::steady_clock::now() < until) {
      }
      outstanding.fetch_sub(1);
      handled.fetch_add(1);
      return 0;
    }
    if (msg == wm::lbutton_down) ++taps;
    return default_proc(msg, wp, lp);
  }
};

TEST(QueueFairness, AFeedFromAnotherThreadStarvesNoTapAndProcessingWhatIsPendingEnds) {
  // The queue never empties while the feed runs: the tap is still handled,
  // and processing what is pending ends once what it found is done, instead
  // of chasing the feed.
  HeadlessUi ui;
  Fed w;
  CreateParams p;
  p.style = ws::popup | ws::visible;
  p.rect = RECT{20, 40, 200, 240};
  ASSERT_TRUE(w.create(p));
  const Hwnd target = w.hwnd();
  std::atomic<bool> feeding{true};
  std::thread feed([&] {
    while (feeding.load()) {
      if (w.outstanding.load() < 50) {
        w.outstanding.fetch_add(1);
        if (!post_message(target, wm::user + 3, 0, 0)) w.outstanding.fetch_sub(1);
      } else {
        std::this_thread::yield();
      }
    }
  });
  const auto until = kelda::test::deadline(std::chrono::seconds(5));
  while (w.outstanding.load() < 50 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  scripted::tap(target);  // processes what is pending
  const long handled = w.handled.load();
  // Handled while the feed still ran, not by the call after it stopped.
  const int taps_while_fed = w.taps;
  feeding = false;
  feed.join();
  process_pending();
  EXPECT_EQ(taps_while_fed, 1) << "the tap waited for the feed to stop";
  EXPECT_EQ(w.taps, 1);
  EXPECT_GT(handled, 0);
  // What it found was fifty messages and a tap; the feed's million would be
  // its old, unbounded work.
  EXPECT_LT(handled, 500000) << "chased the feed";
}

// Records the commands and closes it is asked for (a close does not
// destroy it) and counts the rest.
class Requested : public Window {
 public:
  std::vector<UINT> commands;
  int closes = 0;
  int others = 0;

  Requested() {
    CreateParams p;
    p.style = ws::popup | ws::visible;
    p.rect = RECT{0, 40, 100, 140};
    create(p);
  }

 private:
  LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == wm::command) commands.push_back(lo_word(wp));
    if (msg == wm::close) {
      ++closes;
      return 0;
    }
    if (msg == wm::user + 3) ++others;
    return default_proc(msg, wp, lp);
  }
};

// Posts to `w` until the queue is full; answers how many went in.
int fill_the_queue(const Requested& w) {
  int posted = 0;
  while (post_message(w.hwnd(), wm::user + 3, 0, 0)) ++posted;
  return posted;
}

// A request that meets a queue full of a feed's messages is not lost: a
// command chosen from a menu, and a quit posted from another thread (an exit
// signal's while the program starts), go in behind what waits and are taken
// in their turn.
TEST(QueueFairness, AChosenCommandAndAQuitFromAnotherThreadMeetingAFullQueueAreNotLost) {
  HeadlessUi ui;
  Requested w;
  const int filled = fill_the_queue(w);
  ASSERT_GT(filled, 0);
  Hmenu popup = create_popup_menu();
  append_menu(popup, mf::string, 301, u"Снять заявку");
  ui.script().choose_menu_command(301);
  EXPECT_NE(track_popup_menu(popup, 0, 10, 100, w.hwnd()), 0u);
  bool quit_in = false;
  std::thread([&quit_in] { quit_in = post_thread_message(ui_thread_id(), wm::quit, 7, 0); }).join();
  ASSERT_TRUE(quit_in);
  EXPECT_EQ(run_message_loop(), 7) << "the quit ends the loop once what came before it is taken";
  EXPECT_EQ(w.others, filled);
  EXPECT_EQ(w.commands, std::vector<UINT>{301});
  destroy_menu(popup);
}

// post_message_always() goes in where post_message() finds the queue full,
// and is taken after what waits.
TEST(QueueFairness, APostThatMustNotBeLostGoesInBehindAFullQueue) {
  HeadlessUi ui;
  Requested w;
  const int filled = fill_the_queue(w);
  ASSERT_GT(filled, 0);
  EXPECT_FALSE(post_message(w.hwnd(), wm::close, 0, 0));
  EXPECT_TRUE(post_message_always(w.hwnd(), wm::close));
  EXPECT_FALSE(post_message_always(Hwnd{}, wm::close)) << "a dead window takes nothing";
  process_pending();
  EXPECT_EQ(w.others, filled);
  EXPECT_EQ(w.closes, 1);
}

}  // namespace
