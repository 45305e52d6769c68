// The receive queue of a connection in data mode: blocks the receive thread
// stored and the caller has not yet taken, with the counts the receive
// thread's flow control and back-pressure look at.
//
// Layout: blocks lie one after another in pages (a 32-bit size in native
// order, then the bytes). The receive thread appends to the newer pages under
// the store mutex; takers read, under the take lock, from the older pages
// they took over all at once when they had read everything before, so the two
// sides meet on a lock once per batch rather than once per block. Emptied
// pages go back to the receive thread for reuse (a few of them). The storing
// thread may also stage the blocks of a burst in a buffer of its own and
// publish them all under one lock when the burst ends.
// Threading: one storing thread (store, stage, publish, blocks_over,
// bytes_over, wait_for_takers); any number of takers (take), serialised by the take
// lock; stop and clear from any thread. The take lock is taken before the
// store mutex. Counts only grow; their difference is what waits in the pages.
// Errors: store, stage and publish throw nothing but std::bad_alloc; take
// reports a failed copy as a result and keeps the block.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "platform/owned_spin_lock.h"
#include "platform/thread_annotations.h"

namespace kelda::dtcp {

using platform::AnnotatedMutex;
using platform::Lock;

// A block handed out to the caller: malloc'ed, freed with free_block (the
// caller frees it through zn_tcp_free_mem).
struct Block {
  struct Free {
    void operator()(uint8_t* p) const noexcept;
  };
  std::unique_ptr<uint8_t, Free> data;
  uint32_t size = 0;
};
Block make_block(std::span<const uint8_t> bytes);  // throws std::bad_alloc
// Frees a malloc block (null: nothing), or keeps a small one as the calling
// thread's spare, which that thread's next make_block takes.
void free_block(void* block) noexcept;

class ReceiveQueue {
 public:
  enum class Taken { block, empty, stopped, no_memory };

  // --- the storing thread ---
  // Stores a block at the tail, after the staged ones, which it publishes;
  // false once stopped. Throws std::bad_alloc.
  bool store(std::span<const uint8_t> bytes);
  // Appends a block that takers see from the next publish() on (the blocks
  // staged before it at once when it does not fit in the page they fill, and
  // itself at once when it is larger than a page); false once
  // stopped. The flow-control counts (blocks_over, bytes_over) include it at
  // once, blocks() and bytes() from the publish on. Throws std::bad_alloc.
  bool stage(std::span<const uint8_t> bytes);
  // Room for the bytes of a block of `size` bytes to be staged, written in
  // place: commit_reserved() stages it, the next reserve or stage forgets
  // it. The room stays where it is until then, also across a
  // publish. The staged blocks are published first when they leave no room
  // for it in their page. Throws std::bad_alloc.
  uint8_t* reserve(std::size_t size) {
    // Nearly every block: room in the staging buffer, in a few instructions.
    if (sizeof(uint32_t) + size <= kPageSize - staged_end_ && staged_ && !reserved_page_) {
      reserved_at_ = staged_end_;
      reserved_size_ = size;
      return staged_.get() + staged_end_ + sizeof(uint32_t);
    }
    return reserve_elsewhere(size);
  }
  // Stages the block last reserved, as stage() would; false once stopped.
  // Throws std::bad_alloc (a block larger than a page goes over at once).
  bool commit_reserved() {
    if (reserved_at_ != staged_end_ || stopped_.load()) return commit_elsewhere();
    // The size word goes before the bytes written in place.
    const auto size = static_cast<uint32_t>(reserved_size_);
    std::memcpy(staged_.get() + staged_end_, &size, sizeof size);
    staged_end_ += sizeof size + size;
    reserved_at_ = kNoRoom;
    ++staged_blocks_;
    staged_bytes_ += size;
    return true;
  }
  // Hands every staged block to the takers, in order, under one lock; once
  // the queue is stopped they are dropped instead, as a store is refused.
  // Throws std::bad_alloc when a page cannot be had: the blocks before it
  // have gone over, the rest stay staged.
  void publish();
  // More than `limit` blocks (bytes) stored and not taken. The takers' counts
  // are only read when the last look at them says so, which keeps the
  // storing thread off their cache line.
  bool blocks_over(uint64_t limit) {
    const uint64_t stored = stored_blocks_.load(std::memory_order_relaxed) + staged_blocks_;
    return stored - taken_blocks_seen_ > limit && blocks_over_taken(stored, limit);
  }
  bool bytes_over(uint64_t limit) {
    const uint64_t stored = stored_bytes_.load(std::memory_order_relaxed) + staged_bytes_;
    return stored - taken_bytes_seen_ > limit && bytes_over_taken(stored, limit);
  }
  // Waits until no more than `bytes` are stored (0: until none is), the stop,
  // or the time-out. true when reached.
  bool wait_for_takers(std::size_t bytes, std::chrono::milliseconds timeout);

  // --- takers ---
  // The oldest block into `out` (block), none (empty), or a refusal: the
  // queue is stopped, or the copy could not be allocated (the block stays).
  Taken take(Block& out);

  // Blocks and bytes stored and not yet taken.
  std::size_t blocks() const;
  std::size_t bytes() const;

  // Refuses stores and takes from now on and ends a wait for takers.
  void stop();
  // Empties the queue and frees its pages.
  void clear();

  // Blocks larger than this, with their size word, get a page of their own.
  static constexpr std::size_t kPageSize = 64 * 1024;

 private:
  // reserve and commit_reserved for the rest: a block larger than a page,
  // a staging buffer full or not yet made, a publish while the room was
  // filled, the queue stopped, nothing reserved.
  uint8_t* reserve_elsewhere(std::size_t size);
  bool commit_elsewhere();
  // blocks_over and bytes_over once the last look at the takers' counts
  // says over: a new look.
  bool blocks_over_taken(uint64_t stored, uint64_t limit);
  bool bytes_over_taken(uint64_t stored, uint64_t limit);
  struct Page {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t end = 0;  // filled up to here
    std::size_t pos = 0;  // taken up to here
  };
  // Under the store mutex: the tail page with room for `need` more bytes,
  // a new one (a spare if it fits) when the tail has not.
  Page& tail_with_room(std::size_t need) KELDA_REQUIRES(store_mutex_);
  // How much of the staged blocks went over to the stored pages.
  struct Published {
    std::size_t pos = 0;
    uint64_t blocks = 0;
    uint64_t bytes = 0;
  };
  // Under the store mutex: copies blocks laid out as in a page (size, then
  // bytes) from `done` on to the tail of the stored pages, in order, and
  // counts them as they go over.
  void append_stored(std::span<const uint8_t> laid_out, Published& done)
      KELDA_REQUIRES(store_mutex_);
  // Counts published blocks (the storing thread, under the store mutex).
  void count_stored(uint64_t blocks, uint64_t bytes) KELDA_REQUIRES(store_mutex_);
  // Under the store mutex: puts a page holding one block laid out as in a
  // page after the stored pages and counts it.
  void append_page(Page page) KELDA_REQUIRES(store_mutex_);
  // Under the take lock: moves every stored page to the takers' side.
  void take_over_stored_pages() KELDA_REQUIRES(take_lock_);
  // Whether a take that leaves these counts may end a wait for takers: it
  // took the last block stored, or left no more bytes than a wait's bound.
  bool may_end_a_wait(uint64_t taken_blocks, uint64_t taken_bytes) const;
  // Wakes the storing thread when it waits and what it waits for came.
  void wake_storer(uint64_t taken_blocks, uint64_t taken_bytes);

  alignas(64) AnnotatedMutex store_mutex_;
  std::condition_variable stored_cv_;
  std::deque<Page> stored_pages_ KELDA_GUARDED_BY(store_mutex_);  // the newer blocks
  std::vector<Page> spare_pages_ KELDA_GUARDED_BY(store_mutex_);  // emptied, to fill again
  // The takers' lock: a take holds it for a copy and at times a hand-over of
  // the stored pages. The usual single taker owns it and pays no atomic
  // read-modify-write for it; a second taker ends that for good.
  alignas(64) platform::OwnedSpinLock take_lock_;  // taken before the store mutex
  std::deque<Page> taken_pages_ KELDA_GUARDED_BY(take_lock_);  // the older blocks, in order
  std::vector<Page> used_pages_ KELDA_GUARDED_BY(take_lock_);  // emptied, to hand back
  // The storing thread writes the stored pair (under the store mutex),
  // takers the taken pair (under the take lock), each on a line of its own.
  // Takers read the stored pair for every block they take (to tell whether
  // the take may end a wait for them), so nothing that the storing thread
  // writes more often than it publishes shares its line.
  alignas(64) std::atomic<uint64_t> stored_blocks_{0};
  std::atomic<uint64_t> stored_bytes_{0};
  // The largest bytes bound a wait for takers has had (0: none yet); from
  // the first such wait on, every take that leaves no more bytes than it
  // pays the barrier of one that may end a wait.
  std::atomic<std::size_t> wake_bound_{0};
  // The storing thread's own: its last look at the taken pair, and the
  // blocks staged and not yet published, laid out as in a page, up to
  // staged_end_ of a buffer of a page's size (made at the first stage).
  alignas(64) uint64_t taken_blocks_seen_ = 0;
  uint64_t taken_bytes_seen_ = 0;
  std::unique_ptr<uint8_t[]> staged_;
  std::size_t staged_end_ = 0;
  // The room reserved for the next block: in the staging buffer at
  // reserved_at_ (its size word; the bytes follow), or, for a block larger
  // than a page, a page of its own laid out the same way.
  static constexpr std::size_t kNoRoom = ~std::size_t{0};
  std::size_t reserved_at_ = kNoRoom;
  std::size_t reserved_size_ = 0;
  std::unique_ptr<uint8_t[]> reserved_page_;
  uint64_t staged_blocks_ = 0;
  uint64_t staged_bytes_ = 0;
  alignas(64) std::atomic<uint64_t> taken_blocks_{0};
  std::atomic<uint64_t> taken_bytes_{0};
  alignas(64) std::atomic<bool> storer_waiting_{false};
  std::atomic<std::size_t> wake_at_bytes_{0};  // ... until this many bytes (0: empty)
  std::atomic<bool> stopped_{false};
};

}  // namespace kelda::dtcp
