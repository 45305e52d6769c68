// The waits of the tests: a condition another thread makes true ends the
// wait, one that never holds ends it with false, and not before the deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testsupport/deadline.h"

namespace {

using namespace std::chrono_literals;

TEST(Deadline, AWaitEndsWithItsConditionOrAtTheDeadline) {
  std::atomic<bool> set{false};
  std::thread other([&] { set = true; });
  EXPECT_TRUE(kelda::test::eventually([&] { return set.load(); }));
  other.join();

  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(kelda::test::eventually([] { return false; }, 20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - started, kelda::test::patience(20ms));
}

}  // namespace
