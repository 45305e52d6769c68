// The receive queue on its own: blocks of every size come out whole and in
// order across pages, the counts the flow control reads, the wait for
// takers, the stop and the clear, blocks staged for one publish, staging,
// publishing, taking and clearing in any order, one storer against a taker
// thread, and several takers sharing the queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "receive_queue.h"

namespace kelda::dtcp::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Block i of `size` bytes: its index in the first bytes, then filler.
Bytes numbered(uint32_t i, std::size_t size) {
  Bytes b(size, static_cast<uint8_t>(i * 13 + 1));
  for (std::size_t k = 0; k < std::min<std::size_t>(size, 4); ++k) {
    b[k] = static_cast<uint8_t>(i >> (8 * k));
  }
  return b;
}

Bytes bytes_of(const Block& b) { return Bytes(b.data.get(), b.data.get() + b.size); }

TEST(ReceiveQueueUnit, BlocksOfEverySizeComeOutWholeAndInOrder) {
  // Empty blocks, blocks that fill a 64 KB page exactly or just miss it, and
  // blocks larger than a page, stored in rounds and taken in between so that
  // emptied pages are filled again.
  const std::size_t sizes[] = {0, 1, 5, 65532, 65531, 3, 70000, 200, 65536, 0, 1000};
  ReceiveQueue q;
  uint32_t stored = 0;
  uint32_t taken = 0;
  for (int round = 0; round < 6; ++round) {
    std::size_t bytes = 0;
    for (std::size_t size : sizes) {
      ASSERT_TRUE(q.store(numbered(stored++, size)));
      bytes += size;
    }
    EXPECT_EQ(q.blocks(), std::size(sizes));
    EXPECT_EQ(q.bytes(), bytes);
    for (std::size_t size : sizes) {
      Block b;
      ASSERT_EQ(q.take(b), ReceiveQueue::Taken::block);
      ASSERT_NE(b.data, nullptr);  // an empty block is handed out too
      ASSERT_EQ(bytes_of(b), numbered(taken++, size)) << "block " << taken - 1;
    }
    Block none;
    EXPECT_EQ(q.take(none), ReceiveQueue::Taken::empty);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(q.blocks(), 0u);
    EXPECT_EQ(q.bytes(), 0u);
  }
}

TEST(ReceiveQueueUnit, TheLimitsCountWhatIsStoredAndNotTaken) {
  ReceiveQueue q;
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(q.store(numbered(i, 100)));
  EXPECT_TRUE(q.blocks_over(2));
  EXPECT_FALSE(q.blocks_over(3));
  EXPECT_TRUE(q.bytes_over(299));
  EXPECT_FALSE(q.bytes_over(300));
  Block b;
  ASSERT_EQ(q.take(b), ReceiveQueue::Taken::block);
  EXPECT_FALSE(q.blocks_over(2));
  EXPECT_FALSE(q.bytes_over(200));
  EXPECT_TRUE(q.bytes_over(199));
}

TEST(ReceiveQueueUnit, TheWaitForTakersEndsWhenReachedStoppedOrTimedOut) {
  ReceiveQueue q;
  EXPECT_TRUE(q.wait_for_takers(0, 0ms));  // nothing stored
  for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(q.store(numbered(i, 100)));
  EXPECT_TRUE(q.wait_for_takers(400, 0ms));    // no more than 400 bytes
  EXPECT_FALSE(q.wait_for_takers(300, 10ms));  // nobody takes
  EXPECT_FALSE(q.wait_for_takers(0, 10ms));

  // A taker wakes the wait once it has taken enough.
  std::thread taker([&q] {
    for (int i = 0; i < 4; ++i) {
      Block b;
      while (q.take(b) != ReceiveQueue::Taken::block) std::this_thread::yield();
    }
  });
  EXPECT_TRUE(q.wait_for_takers(0, 30s));
  taker.join();
  EXPECT_EQ(q.blocks(), 0u);

  // The stop ends a wait at once and refuses stores and takes from then on.
  ASSERT_TRUE(q.store(numbered(9, 10)));
  std::thread stopper([&q] { q.stop(); });
  EXPECT_TRUE(q.wait_for_takers(0, 30s));
  stopper.join();
  EXPECT_FALSE(q.store(numbered(10, 10)));
  Block b;
  EXPECT_EQ(q.take(b), ReceiveQueue::Taken::stopped);
  q.clear();
  EXPECT_EQ(q.blocks(), 0u);
  EXPECT_EQ(q.bytes(), 0u);
}

TEST(ReceiveQueueUnit, StagedBlocksReachTakersWithThePublishInOrderAmongStoredOnes) {
  // Small blocks staged around a stored one (which comes after those staged
  // before it), a block larger than a page (which goes over at once, after
  // those staged before it), and enough small ones to fill a page (handed
  // over as they fill it).
  ReceiveQueue q;
  uint32_t next = 0;
  std::vector<std::size_t> sizes;
  auto stage = [&](std::size_t size) {
    ASSERT_TRUE(q.stage(numbered(next++, size)));
    sizes.push_back(size);
  };
  stage(10);
  stage(0);
  ASSERT_TRUE(q.store(numbered(next++, 7)));
  sizes.push_back(7);
  EXPECT_EQ(q.blocks(), 3u);  // the store published the two staged before it
  stage(3);
  EXPECT_EQ(q.blocks(), 3u);
  EXPECT_TRUE(q.blocks_over(3));  // the flow control counts the staged one
  EXPECT_FALSE(q.blocks_over(4));
  EXPECT_TRUE(q.bytes_over(19));
  EXPECT_FALSE(q.bytes_over(20));
  q.publish();
  EXPECT_EQ(q.blocks(), 4u);
  EXPECT_EQ(q.bytes(), 20u);
  stage(5);
  stage(70000);
  EXPECT_EQ(q.blocks(), 6u);
  stage(1);
  for (int i = 0; i < 100; ++i) stage(1000);
  EXPECT_GT(q.blocks(), 7u);
  q.publish();
  EXPECT_EQ(q.blocks(), sizes.size());
  for (uint32_t i = 0; i < sizes.size(); ++i) {
    Block b;
    ASSERT_EQ(q.take(b), ReceiveQueue::Taken::block);
    ASSERT_EQ(bytes_of(b), numbered(i, sizes[i])) << "block " << i;
  }
  Block none;
  EXPECT_EQ(q.take(none), ReceiveQueue::Taken::empty);

  // Staged, or being written into reserved room (a small block's or one
  // larger than a page), when the queue stops: never published, and no
  // more is staged.
  ASSERT_TRUE(q.stage(numbered(next++, 4)));
  uint8_t* room = q.reserve(4);
  q.stop();
  std::fill_n(room, 4, uint8_t{7});
  EXPECT_FALSE(q.commit_reserved());
  room = q.reserve(70000);
  std::fill_n(room, 70000, uint8_t{7});
  EXPECT_FALSE(q.commit_reserved());
  EXPECT_FALSE(q.stage(numbered(next++, 4)));
  q.publish();
  EXPECT_EQ(q.blocks(), 0u);
  EXPECT_FALSE(q.blocks_over(0));
}

TEST(ReceiveQueueUnit, StagesPublishesTakesAndClearsInAnyOrderLoseAndDoubleNothing) {
  // Staging, publishing, taking and clearing in a seeded random order
  // against a model: the blocks not yet taken, in order, of which
  // blocks() are published (a prefix: a stage may publish those before
  // it), and a reserved block dropped leaves nothing. Takes catch up with the storing side again and again, pages fill
  // up and are left, blocks larger than a page or filling one exactly come
  // between small ones, and a clear drops what was published but not what
  // was staged, which the next publish hands over.
  const std::size_t sizes[] = {0, 1, 3, 17, 100, 1000, 4000, 65531, 65532, 70000};
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    ReceiveQueue q;
    std::deque<std::pair<uint32_t, std::size_t>> waiting;  // index and size
    std::size_t published = 0;
    uint32_t next = 0;
    for (int step = 0; step < 6000; ++step) {
      const uint32_t op = pick(100);
      if (op < 55) {
        // Mostly small blocks, now and then one of the edge sizes; staged
        // whole, or written into reserved room, with a publish (a take on
        // the storing thread) while it is filled, and then kept or dropped.
        const std::size_t size = pick(8) ? sizes[pick(5)] : sizes[pick(std::size(sizes))];
        const Bytes bytes = numbered(next, size);
        const uint32_t how = pick(4);
        bool kept = true;
        if (how == 0) {
          ASSERT_TRUE(q.stage(bytes));
        } else {
          uint8_t* room = q.reserve(size);
          if (how == 2) q.publish();
          std::copy(bytes.begin(), bytes.end(), room);
          kept = how != 3 || pick(2) == 0;  // dropped: the next one takes the room
          if (kept) {
            ASSERT_TRUE(q.commit_reserved());
          }
        }
        if (kept) waiting.emplace_back(next, size);
        ++next;
      } else if (op < 65) {
        q.publish();
        ASSERT_EQ(q.blocks(), waiting.size());
      } else if (op < 99) {
        Block b;
        if (published == 0) {
          ASSERT_EQ(q.take(b), ReceiveQueue::Taken::empty) << "step " << step;
          continue;
        }
        ASSERT_EQ(q.take(b), ReceiveQueue::Taken::block) << "step " << step;
        ASSERT_EQ(bytes_of(b), numbered(waiting.front().first, waiting.front().second))
            << "block " << waiting.front().first << " at step " << step;
        waiting.pop_front();
        --published;
      } else {
        q.clear();
        waiting.erase(waiting.begin(),
                      waiting.begin() + static_cast<std::ptrdiff_t>(published));
        published = 0;
        ASSERT_EQ(q.blocks(), 0u);
      }
      ASSERT_GE(q.blocks(), published) << "step " << step;  // nothing published is lost
      ASSERT_LE(q.blocks(), waiting.size()) << "step " << step;
      published = q.blocks();
    }
    q.publish();
    ASSERT_EQ(q.blocks(), waiting.size());
    for (const auto& [index, size] : waiting) {
      Block b;
      ASSERT_EQ(q.take(b), ReceiveQueue::Taken::block);
      ASSERT_EQ(bytes_of(b), numbered(index, size)) << "block " << index;
    }
    Block none;
    EXPECT_EQ(q.take(none), ReceiveQueue::Taken::empty);
    EXPECT_EQ(q.bytes(), 0u);
  }
}

TEST(ReceiveQueueUnit, AStorerAndATakerOnTwoThreadsLoseAndReorderNothing) {
  ReceiveQueue q;
  constexpr uint32_t kBlocks = 20000;
  auto size_of = [](uint32_t i) { return static_cast<std::size_t>((i * 7919) % 3000); };
  std::thread storer([&] {
    for (uint32_t i = 0; i < kBlocks; ++i) {
      ASSERT_TRUE(q.store(numbered(i, size_of(i))));
      // Flow control as the receive thread does it: waits for the taker.
      if (q.blocks_over(500)) q.wait_for_takers(0, 1000ms);
    }
  });
  uint32_t next = 0;
  while (next < kBlocks) {
    Block b;
    const ReceiveQueue::Taken t = q.take(b);
    ASSERT_NE(t, ReceiveQueue::Taken::stopped);
    if (t == ReceiveQueue::Taken::empty) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(bytes_of(b), numbered(next, size_of(next))) << "block " << next;
    ++next;
  }
  storer.join();
  EXPECT_EQ(q.blocks(), 0u);
}

TEST(ReceiveQueueUnit, AWaitForTakersEndsWithTheTakeThatReachesIt) {
  // The storer publishes a few blocks and waits, again and again, until the
  // taker on another thread has taken all of them or brought them down to a
  // bound. Only the take that reaches what the wait waits for meets the
  // storer's flag, so a wait that missed it would last its whole time-out.
  struct Case {
    std::size_t bound;  // bytes; 0: until none is stored
    uint32_t per_round;
  };
  for (const Case& k : {Case{0, 1}, Case{0, 7}, Case{300, 8}, Case{1000, 3}}) {
    SCOPED_TRACE(::testing::Message() << "bound " << k.bound << ", " << k.per_round << " a round");
    ReceiveQueue q;
    constexpr uint32_t kRounds = 400;
    const uint32_t blocks = kRounds * k.per_round;
    std::thread taker([&] {
      for (uint32_t taken = 0; taken < blocks;) {
        Block b;
        const ReceiveQueue::Taken r = q.take(b);
        if (r == ReceiveQueue::Taken::stopped) return;
        if (r == ReceiveQueue::Taken::block) {
          ++taken;
        } else {
          std::this_thread::yield();
        }
      }
    });
    uint32_t next = 0;
    for (uint32_t round = 0; round < kRounds; ++round) {
      for (uint32_t i = 0; i < k.per_round; ++i) ASSERT_TRUE(q.stage(numbered(next++, 100)));
      q.publish();
      const auto start = std::chrono::steady_clock::now();
      EXPECT_TRUE(q.wait_for_takers(k.bound, 20s));
      if (std::chrono::steady_clock::now() - start > 10s) {
        ADD_FAILURE() << "the wait of round " << round << " outlasted the take that ended it";
        q.stop();
        break;
      }
    }
    taker.join();
    if (::testing::Test::HasFailure()) return;
    EXPECT_EQ(q.blocks(), 0u);
  }
}

TEST(ReceiveQueueUnit, SeveralTakersGetEveryBlockOnceEachInTheOrderStored) {
  // The takers' lock keeps three takers apart while the storer publishes
  // bursts (and now and then stores a block on its own): every block comes
  // out whole, to one taker, and each taker sees its blocks in order. The
  // first taker to come owns the lock until another comes: the others start
  // with it, or once it has taken half the blocks alone (so that they end
  // its ownership in the middle of its takes).
  constexpr uint32_t kBlocks = 30000;
  constexpr int kTakers = 3;
  auto size_of = [](uint32_t i) { return static_cast<std::size_t>(4 + (i * 7919) % 200); };
  for (const uint32_t others_from : {0u, kBlocks / 2}) {
    SCOPED_TRACE(::testing::Message() << "the others start after " << others_from << " blocks");
    ReceiveQueue q;
    std::atomic<uint32_t> taken{0};
    std::vector<std::vector<uint32_t>> got(kTakers);
    std::vector<std::thread> takers;
    for (int t = 0; t < kTakers; ++t) {
      takers.emplace_back([&, t] {
        if (t > 0) {
          while (taken.load() < others_from) std::this_thread::yield();
        }
        while (taken.load() < kBlocks) {
          Block b;
          const ReceiveQueue::Taken r = q.take(b);
          ASSERT_NE(r, ReceiveQueue::Taken::stopped);
          if (r == ReceiveQueue::Taken::empty) {
            std::this_thread::yield();
            continue;
          }
          ASSERT_GE(b.size, 4u);
          uint32_t i = 0;
          for (int k = 0; k < 4; ++k) i |= static_cast<uint32_t>(b.data.get()[k]) << (8 * k);
          ASSERT_LT(i, kBlocks);
          ASSERT_EQ(bytes_of(b), numbered(i, size_of(i))) << "block " << i;
          got[t].push_back(i);
          taken.fetch_add(1);
        }
      });
    }
    for (uint32_t i = 0; i < kBlocks; ++i) {
      if (i % 97 == 0) {
        ASSERT_TRUE(q.store(numbered(i, size_of(i))));
      } else {
        ASSERT_TRUE(q.stage(numbered(i, size_of(i))));
      }
      if (i % 64 == 63) q.publish();
    }
    q.publish();
    for (std::thread& t : takers) t.join();
    std::vector<uint32_t> all;
    for (const std::vector<uint32_t>& mine : got) {
      EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
      all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), kBlocks);
    for (uint32_t i = 0; i < kBlocks; ++i) ASSERT_EQ(all[i], i);
    EXPECT_EQ(q.blocks(), 0u);
  }
}

}  // namespace
}  // namespace kelda::dtcp::testing
