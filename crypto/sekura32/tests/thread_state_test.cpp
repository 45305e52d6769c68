// Per-thread state: the stream error word and the random pool of one thread
// are never touched by another.
#include <pthread.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame.h"
#include "random_pool.h"
#include "session.h"

namespace kelda::sekura32 {
namespace {

TEST(ThreadState, StreamErrorWordIsPerThread) {
  // One thread fails a write (259) while another succeeds (0); each sees its
  // own outcome at every step.
  constexpr int kRounds = 2000;
  std::barrier step(2);
  std::atomic<int> mismatches{0};
  auto failing = [&] {
    char buffer[4];
    SkStream* s = skMemStream(buffer, sizeof buffer, sizeof buffer, &skDummyRealloc);
    for (int i = 0; i < kRounds; ++i) {
      s->write(s, "x", 1);
      step.arrive_and_wait();
      if (skIOerror != SK_IO_ERROR) ++mismatches;
      step.arrive_and_wait();
    }
    s->close(s);
  };
  auto succeeding = [&] {
    SkStream* s = skDummyStream();
    for (int i = 0; i < kRounds; ++i) {
      step.arrive_and_wait();
      s->write(s, "x", 1);
      if (skIOerror != 0) ++mismatches;
      step.arrive_and_wait();
    }
    s->close(s);
  };
  std::thread a(failing), b(succeeding);
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(ThreadState, EachThreadDrawsFromItsOwnSeededPool) {
  constexpr int kThreads = 4;
  std::vector<std::vector<uint8_t>> draws(kThreads, std::vector<uint8_t>(64));
  std::vector<const RandomPool*> pools(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) ASSERT_EQ(skGetRandomBytes(draws[t].data(), 64, -1, 0), SK_OK);
      pools[t] = thread_random_pool();
      thread_status() = uint32_t(t + 100);
      EXPECT_EQ(thread_status(), uint32_t(t + 100));
    });
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_NE(draws[t], draws[0]);
  EXPECT_EQ(thread_status(), 0u);
}

// A host's own thread-exit clean-up that runs after the library's (a key made
// later is destroyed later) still draws from a live pool: the library's
// clean-up left no dangling pool behind it.
TEST(ThreadState, ADrawAfterTheLibrarysThreadCleanUpGetsALivePool) {
  static std::atomic<uint32_t> late_result{0};
  static std::atomic<int> late_calls{0};
  pthread_key_t late_key;
  ASSERT_EQ(pthread_key_create(&late_key,
                               [](void*) {
                                 uint8_t bytes[32];
                                 late_result = skGetRandomBytes(bytes, sizeof bytes, -1, 0);
                                 ++late_calls;
                               }),
            0);
  late_result = SK_NO_MEMORY;
  std::thread worker([late_key] {
    uint8_t bytes[16];
    EXPECT_EQ(skGetRandomBytes(bytes, sizeof bytes, -1, 0), SK_OK);
    pthread_setspecific(late_key, &late_key);
  });
  worker.join();
  EXPECT_EQ(late_calls.load(), 1);
  EXPECT_EQ(late_result.load(), SK_OK);
  pthread_key_delete(late_key);
}


// After its key exchange a pair protects on the sending thread while it
// accepts on the receiving one: protecting from the own session to the
// peer's and accepting from the peer's to the own touch disjoint state, so
// both directions run at once and every block arrives whole and in order.
TEST(ThreadState, OnePairProtectsAndAcceptsAtOnce) {
  struct Side {
    SkSession* own = nullptr;
    SkSession* peer = nullptr;
  };
  // A linked pair whose exchange is complete, each direction's channel keyed
  // alike on both machines.
  auto make_side = [](Side& side) {
    ASSERT_EQ(Login(&side.own, nullptr), SK_OK);
    ASSERT_EQ(Login(&side.peer, side.own), SK_EXCHANGE_INCOMPLETE);
    for (SkSession* s : {side.own, side.peer}) {
      s->sent = 0;
      s->received = 0;
      ASSERT_EQ(ChanPassword(s, "one channel", 1), SK_OK);
    }
  };
  using Block = std::vector<uint8_t>;
  auto protect = [](SkSession* from, SkSession* to, const Block& data, Block& block) {
    uint8_t* out = nullptr;
    uint32_t capacity = 0, length = 0;
    const uint32_t result = Protect(&from, 1, &to, 1, SK_PROTECT_CHANNEL | SK_PROTECT_ENCIPHER, data.data(),
                                    uint32_t(data.size()), &out, &capacity, &length);
    if (out != nullptr) block.assign(out, out + length);
    skFree(out);
    return result;
  };
  auto accept = [](SkSession* from, SkSession* to, const Block& block, Block& data) {
    uint32_t flags = SK_PROTECT_CHANNEL | SK_PROTECT_ENCIPHER;
    uint8_t* out = nullptr;
    uint32_t capacity = 0, length = 0;
    const uint32_t result = Unprotect(&from, &to, &flags, block.data(), uint32_t(block.size()), &out, &capacity,
                                      &length, nullptr, nullptr, 0, nullptr);
    if (out != nullptr) data.assign(out, out + length);
    skFree(out);
    return result;
  };
  const SkGrowFunction previous = SetRealloc(&skRealloc);
  Side x, y;
  make_side(x);
  make_side(y);
  constexpr int kBlocks = 300;
  std::vector<Block> data(kBlocks), from_y(kBlocks), to_y(kBlocks);
  for (int i = 0; i < kBlocks; ++i) {
    data[i] = {uint8_t(i), 0x1B, uint8_t('a' + i % 26), uint8_t(i >> 8)};
    ASSERT_EQ(protect(y.own, y.peer, data[i], from_y[i]), SK_OK);
  }
  std::atomic<int> failures{0};
  std::thread sending([&] {
    for (int i = 0; i < kBlocks; ++i)
      if (protect(x.own, x.peer, data[i], to_y[i]) != SK_OK) ++failures;
  });
  std::thread receiving([&] {
    for (int i = 0; i < kBlocks; ++i) {
      Block got;
      if (accept(x.peer, x.own, from_y[i], got) != SK_OK || got != data[i]) ++failures;
    }
  });
  sending.join();
  receiving.join();
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < kBlocks; ++i) {
    Block got;
    EXPECT_EQ(accept(y.peer, y.own, to_y[i], got), SK_OK) << i;
    EXPECT_EQ(got, data[i]) << i;
  }
  int32_t sent = 0, received = 0;
  EXPECT_EQ(skChanInfo(x.own, nullptr, nullptr, &sent, &received, nullptr, nullptr, nullptr), SK_OK);
  EXPECT_EQ(sent, kBlocks);
  EXPECT_EQ(received, kBlocks);
  for (SkSession* s : {x.own, x.peer, y.own, y.peer}) EXPECT_EQ(LogOut(s), SK_OK);
  SetRealloc(previous);
}

}  // namespace
}  // namespace kelda::sekura32
