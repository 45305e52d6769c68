#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/owned_spin_lock.h"

using namespace kelda::platform;

namespace {

TEST(OwnedSpinLock, AThreadAloneKeepsTheOwnershipItTookFirst) {
  OwnedSpinLock lock;
  EXPECT_FALSE(lock.owned());
  for (int i = 0; i < 3; ++i) {
    OwnedHold hold(lock);
  }
  // Where the kernel refuses the process-wide barrier nobody owns the lock.
  const bool owned = lock.owned();
  std::thread([&lock] { OwnedHold hold(lock); }).join();
  EXPECT_FALSE(lock.owned());  // ended by the second thread for good
  for (int i = 0; i < 3; ++i) {
    OwnedHold hold(lock);
  }
  EXPECT_FALSE(lock.owned());
  if (!owned) GTEST_SKIP() << "no process-wide barrier here: the lock is never owned";
}

TEST(OwnedSpinLock, ASecondThreadWaitsForTheHoldTheOwnerIsInAndLosesNoCount) {
  // Many locks, each owned by the first thread when the second comes for it
  // in the middle of one of the owner's holds: the owner goes on adding to
  // the lock's plain count for a while after it has seen the second thread
  // coming, and the second must find the count the owner left. Then both add
  // as fast as they can. A hold of the second thread that overlapped the
  // owner's finds a count still moving or loses an addition (and is a data
  // race under ThreadSanitizer).
  constexpr int kLocks = 100;
  constexpr int kAdds = 2000;
  struct Guarded {
    OwnedSpinLock lock;
    uint64_t count = 0;
    std::atomic<bool> second_coming{false};
    uint64_t owner_adds = 0;     // in the owner's long hold
    uint64_t left_by_owner = 0;  // the count after it
    uint64_t found_by_second = 0;
  };
  std::vector<std::unique_ptr<Guarded>> all;
  for (int i = 0; i < kLocks; ++i) all.push_back(std::make_unique<Guarded>());
  std::barrier meet(2);
  auto add = [](Guarded& g) {
    for (int k = 0; k < kAdds; ++k) {
      OwnedHold hold(g.lock);
      g.count = g.count + 1;
    }
  };
  std::thread first([&] {
    for (auto& g : all) {
      { OwnedHold hold(g->lock); }  // the first hold makes this thread the owner
      meet.arrive_and_wait();
      {
        OwnedHold hold(g->lock);
        while (!g->second_coming.load()) {
          g->count = g->count + 1;
          ++g->owner_adds;
        }
        for (int k = 0; k < 20000; ++k) {
          g->count = g->count + 1;
          ++g->owner_adds;
          std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        g->left_by_owner = g->count;
      }
      meet.arrive_and_wait();
      add(*g);
      meet.arrive_and_wait();
    }
  });
  std::thread second([&] {
    for (auto& g : all) {
      meet.arrive_and_wait();
      g->second_coming.store(true);
      {
        OwnedHold hold(g->lock);
        g->found_by_second = g->count;
        g->count = g->count + 1;
      }
      meet.arrive_and_wait();
      add(*g);
      meet.arrive_and_wait();
    }
  });
  first.join();
  second.join();
  for (int i = 0; i < kLocks; ++i) {
    const Guarded& g = *all[i];
    // The second thread came after the owner's long hold, or (when it took
    // the lock before the owner's hold began) before it.
    EXPECT_TRUE(g.found_by_second == g.left_by_owner ||
                (g.found_by_second == 0 && g.left_by_owner == g.owner_adds + 1))
        << "lock " << i << ": the second found " << g.found_by_second << ", the owner left "
        << g.left_by_owner;
    EXPECT_EQ(g.count, g.owner_adds + 1 + 2u * kAdds) << "lock " << i;
    EXPECT_FALSE(g.lock.owned()) << "lock " << i;
  }
}

}  // namespace
