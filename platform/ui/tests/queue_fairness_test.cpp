// The loop's order of work: posted messages go before paints and timers, but
// a queue that never empties starves neither.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testsupport/deadline.h"
#include "ui/loop.h"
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

}  // namespace
