// The marks of threads that take from a connection without a reference, and
// the wait of a dying connection for them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "receivers.h"

namespace kelda::dtcp::testing {
namespace {

TEST(Receivers, ADyingConnectionWaitsForTheThreadsThatNameItAndForNoOther) {
  if (this_thread_mark() == nullptr) GTEST_SKIP() << "no process-wide barrier here: no marks";
  // Two connections only by their addresses: the marks never look inside.
  const int places[2] = {0, 0};
  const auto* named = reinterpret_cast<const Connection*>(&places[0]);
  const auto* other = reinterpret_cast<const Connection*>(&places[1]);
  std::atomic<bool> marked{false};
  std::atomic<bool> clear{false};
  std::thread receiver([&] {
    ReceiverMark* mark = this_thread_mark();
    ASSERT_NE(mark, nullptr);
    mark->receiving.store(named);
    marked.store(true);
    while (!clear.load()) std::this_thread::yield();
    mark->receiving.store(nullptr, std::memory_order_release);
  });
  while (!marked.load()) std::this_thread::yield();
  wait_for_receivers(other);  // another connection holds nothing up
  std::atomic<bool> waited{false};
  std::thread dying([&] {
    // Nor does the dying thread's own mark.
    this_thread_mark()->receiving.store(named);
    wait_for_receivers(named);
    this_thread_mark()->receiving.store(nullptr);
    waited.store(true);
  });
  for (int i = 0; i < 2000; ++i) {
    ASSERT_FALSE(waited.load()) << "the wait ended while a thread still named the connection";
    std::this_thread::yield();
  }
  clear.store(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!waited.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(waited.load());
  dying.join();
  receiver.join();
}

}  // namespace
}  // namespace kelda::dtcp::testing
