/*
 * Tests the thread layer. Thread::start runs a body on a new thread whose message queue already
 * exists when start returns. join, finished and exit_code report on the thread, and the Thread
 * object itself can be waited on. post, peek and get move messages through a per-thread queue that
 * holds at most kMessageQueueLimit entries. The queue tests use the test thread's own queue after
 * ensure_message_queue(), and each drains what it posts.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/last_error.h"
#include "platform/thread.h"

using namespace kelda::platform;

namespace {
// kCommand is the message number the worker reacts to; a kCommand whose wparam is kEnd stops the
// worker, which returns that message's lparam as its exit code.
constexpr uint32_t kCommand = 1801;
constexpr uint32_t kEnd = 100;
}  // namespace

TEST(ThreadMessages, WorkerTakesNumberedCommandsInOrder) {
  std::vector<WPARAM> seen;  // written by the worker, read after join
  auto worker = Thread::start("worker", [&]() -> uint32_t {
    ThreadMessage m;
    while (get_message(m)) {
      // Other message numbers are skipped, so seen records only command values.
      if (m.message != kCommand) continue;
      if (m.wparam == kEnd) return static_cast<uint32_t>(m.lparam);
      seen.push_back(m.wparam);
    }
    // get_message returns false on a quit message, which ends the loop with exit code 0.
    return 0;
  });
  // The queue exists as soon as start() returns.
  for (WPARAM cmd : {1, 2, 3}) ASSERT_TRUE(post_thread_message(worker->id(), kCommand, cmd, 0));
  ASSERT_TRUE(post_thread_message(worker->id(), kCommand, kEnd, 42));
  // The join comes before seen is read, so the worker's pushes are complete when the vector is
  // compared.
  ASSERT_TRUE(worker->join(kInfinite));
  EXPECT_EQ(worker->exit_code(), 42u);
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2, 3}));
}

TEST(ThreadMessages, PostFailsForUnknownOrEndedThreads) {
  EXPECT_FALSE(post_thread_message(0xFFFFFF, kCommand, 0, 0));
  EXPECT_EQ(get_last_error(), error::invalid_thread_id);

  auto t = Thread::start("short", [] { return 0u; });
  const ThreadId id = t->id();
  ASSERT_TRUE(t->join(kInfinite));
  // With the thread joined and its object destroyed, its id must no longer accept posts.
  t.reset();
  set_last_error(0);
  EXPECT_FALSE(post_thread_message(id, kCommand, 0, 0));
  EXPECT_EQ(get_last_error(), error::invalid_thread_id);
}

namespace {
// Holds a thread in its exit, after its body returned, until the gate opens.
Event* g_exit_gate = nullptr;
// A thread_local object is destroyed in the thread's exit, after the body returned, so this
// destructor keeps the thread inside its exit while the gate is closed.
struct ExitGate {
  ~ExitGate() {
    if (g_exit_gate) wait_one(*g_exit_gate, kInfinite);
  }
};
}  // namespace

TEST(ThreadMessages, PostFailsAsSoonAsAWaitSeesTheThreadEnded) {
  Event gate(Event::Reset::manual);
  g_exit_gate = &gate;
  auto t = Thread::start("ending", [] {
    thread_local ExitGate held_in_exit;
    (void)held_in_exit;
    return 0u;
  });
  // The wait already reports the thread as ended while it is still held in its exit, and the post
  // below must already be refused.
  ASSERT_EQ(wait_one(*t, kInfinite).status, WaitStatus::signaled);
  set_last_error(0);
  EXPECT_FALSE(post_thread_message(t->id(), kCommand, 0, 0));
  EXPECT_EQ(get_last_error(), error::invalid_thread_id);
  // Opening the gate lets the exit finish so the join can succeed.
  gate.set();
  EXPECT_TRUE(t->join(kInfinite));
  g_exit_gate = nullptr;
}

TEST(ThreadMessages, FullQueueRefusesWithQuotaError) {
  ensure_message_queue();
  const ThreadId self = current_thread_id();
  // Exactly kMessageQueueLimit posts fit; the next is refused, and draining returns them in
  // posting order with wparam 0, 1, 2 and so on.
  for (std::size_t i = 0; i < kMessageQueueLimit; ++i) ASSERT_TRUE(post_thread_message(self, 7, i, 0));
  EXPECT_FALSE(post_thread_message(self, 7, 0, 0));
  EXPECT_EQ(get_last_error(), error::not_enough_quota);
  ThreadMessage m;
  for (std::size_t i = 0; i < kMessageQueueLimit; ++i) {
    ASSERT_TRUE(peek_message(m, true));
    ASSERT_EQ(m.wparam, i);
  }
  EXPECT_FALSE(peek_message(m, true));
}

TEST(ThreadMessages, QuitGetsInEvenWhenTheQueueIsFull) {
  ensure_message_queue();
  const ThreadId self = current_thread_id();
  for (std::size_t i = 0; i < kMessageQueueLimit; ++i) ASSERT_TRUE(post_thread_message(self, 7, i, 0));
  // The quit message goes in past the limit and is read after every earlier message.
  post_quit_message(9);
  ThreadMessage m;
  for (std::size_t i = 0; i < kMessageQueueLimit; ++i) ASSERT_TRUE(peek_message(m, true));
  ASSERT_TRUE(peek_message(m, true));
  EXPECT_EQ(m.message, kQuitMessage);
  EXPECT_EQ(m.wparam, 9u);
}

TEST(ThreadMessages, PeekLeavesOrRemovesAndQuitEndsGet) {
  ensure_message_queue();
  ThreadMessage m;
  EXPECT_FALSE(peek_message(m, false));
  ASSERT_TRUE(post_thread_message(current_thread_id(), 5, 1, 2));
  ASSERT_TRUE(peek_message(m, false));
  ASSERT_TRUE(peek_message(m, true));
  EXPECT_EQ(m.message, 5u);
  EXPECT_EQ(m.lparam, 2);
  EXPECT_FALSE(peek_message(m, false));
  post_quit_message(3);
  // get_message returns false for a quit but still fills m, with the quit's value in wparam.
  EXPECT_FALSE(get_message(m));
  EXPECT_EQ(m.message, kQuitMessage);
  EXPECT_EQ(m.wparam, 3u);
}

TEST(ThreadMessages, WaitForMessageOrObjects) {
  ensure_message_queue();
  Event e(Event::Reset::manual);
  Waitable* list[] = {&e};
  EXPECT_EQ(wait_for_message_or(list, 5).status, WaitStatus::timeout);
  ASSERT_TRUE(post_thread_message(current_thread_id(), 9, 0, 0));
  // The final peek removes this message so no message is left for later tests.
  EXPECT_EQ(wait_for_message_or(list, 0).status, WaitStatus::message);
  e.set();  // an object wins over a waiting message
  WaitResult r = wait_for_message_or(list, 0);
  EXPECT_EQ(r.status, WaitStatus::signaled);
  EXPECT_EQ(r.index, 0u);
  ThreadMessage m;
  EXPECT_TRUE(peek_message(m, true));
}

TEST(Thread, StopsCooperativelyAndReportsAStuckThread) {
  Event never(Event::Reset::manual);
  auto t = Thread::start("cooperative", [&]() -> uint32_t {
    // The stop event sits at index 1, so only request_stop makes the body return 7.
    Waitable* list[] = {&never, current_stop_event()};
    WaitResult r = wait_any(list, kInfinite);
    return r.index == 1 ? 7u : 0u;
  });
  // join with a time-out returns false while the body is still waiting.
  EXPECT_FALSE(t->join(10));  // still waiting: a join with a time-out says so
  EXPECT_FALSE(t->finished());
  t->request_stop();
  EXPECT_TRUE(t->join(kInfinite));
  EXPECT_EQ(t->exit_code(), 7u);
  EXPECT_EQ(current_stop_event(), nullptr);  // the test thread was not started by Thread
}

TEST(Thread, IsWaitableAndSurvivesAnExceptionInItsBody) {
  auto t = Thread::start("thrower", []() -> uint32_t { throw std::runtime_error("boom"); });
  Waitable* list[] = {t.get()};
  EXPECT_EQ(wait_any(list, kInfinite).status, WaitStatus::signaled);
  // The exception does not escape the thread: the object still becomes signaled, and the exit code
  // is all ones.
  EXPECT_EQ(t->exit_code(), 0xFFFFFFFFu);
}

TEST(Thread, CanBeDestroyedByItsOwnBody) {
  std::unique_ptr<Thread> t;
  Event go(Event::Reset::manual), done(Event::Reset::manual);
  t = Thread::start("self-ending", [&]() -> uint32_t {
    wait_one(go, kInfinite);
    // The body drops the only owner of its own Thread, so the destructor runs on that same thread
    // and reaching done shows it did not join itself.
    t.reset();  // must not wait for itself
    done.set();
    return 0;
  });
  go.set();
  EXPECT_EQ(wait_one(done, kInfinite).status, WaitStatus::signaled);
}

TEST(Thread, IdsAreUniqueAndStable) {
  const ThreadId mine = current_thread_id();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(mine, current_thread_id());
  std::atomic<ThreadId> inside{0};
  auto t = Thread::start("ids", [&]() -> uint32_t {
    inside = current_thread_id();
    return 0;
  });
  ASSERT_TRUE(t->join(kInfinite));
  EXPECT_EQ(inside.load(), t->id());
  EXPECT_NE(inside.load(), mine);
}

TEST(Thread, StartThatCannotCreateTheSystemThreadLeavesNoQueueBehind) {
  auto first = Thread::start("first", [] { return 0u; });
  const ThreadId failed_id = first->id() + 1;  // ids are handed out in order
  // The armed fault makes the next system thread creation fail, so start throws.
  fault_injection::arm(fault_injection::Point::thread_create, 1);
  EXPECT_THROW(Thread::start("never", [] { return 0u; }), std::system_error)
      << "and the half-made object's destructor did not wait for a thread that never ran";
  set_last_error(0);
  // The id the failed start would have taken has no queue left to post to.
  EXPECT_FALSE(post_thread_message(failed_id, kCommand, 0, 0));
  EXPECT_EQ(get_last_error(), error::invalid_thread_id);
  auto again = Thread::start("again", [] { return 7u; });
  ASSERT_TRUE(again->join(kInfinite));
  EXPECT_EQ(again->exit_code(), 7u);
  EXPECT_TRUE(first->join(kInfinite));
}

// A thread started here blocks the asynchronous signals, whatever the
// starting thread blocks, and the starting thread's mask is left as it was:
// a process-directed SIGINT goes to a thread of the program.
TEST(ThreadSignals, AStartedThreadBlocksTheAsynchronousSignals) {
  sigset_t none;
  sigemptyset(&none);
  sigset_t before;
  // The test thread's mask is cleared first, so a blocked signal seen in the started thread cannot
  // come from the starting thread's mask.
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &none, &before), 0);
  sigset_t inside;
  sigemptyset(&inside);
  auto t = Thread::start("masked", [&inside] {
    pthread_sigmask(SIG_BLOCK, nullptr, &inside);
    return 0u;
  });
  ASSERT_TRUE(t->join(kInfinite));
  for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD, SIGALRM, SIGPIPE, SIGWINCH,
                      SIGRTMIN + 3, SIGRTMAX}) {
    EXPECT_EQ(sigismember(&inside, s), 1) << "signal " << s;
  }
  // The synchronous fault signals stay deliverable in the started thread.
  for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) EXPECT_EQ(sigismember(&inside, s), 0) << "signal " << s;
  sigset_t after;
  // Restoring the saved mask returns the current one, which shows that start left the caller's
  // SIGINT unblocked.
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, &after), 0);
  EXPECT_EQ(sigismember(&after, SIGINT), 0) << "the starting thread's mask changed";
}
