#include "receive_queue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <malloc.h>

namespace kelda::dtcp {

namespace {

constexpr std::size_t kSparePages = 4;        // emptied pages kept for reuse

constexpr std::size_t kSpareLimit = 4096;  // larger freed blocks go back to malloc

// One freed block per thread, kept for the next block made on that thread:
// a caller that frees each block before it takes the next (as the upper
// layer does, message by message) gets the same memory back without a trip
// through malloc and free. The block is an ordinary malloc block all along
// (it may be handed on, grown or freed by anyone); the thread's spare is
// freed when the thread ends.
struct SpareBlock {
  void* block = nullptr;
  std::size_t capacity = 0;
  SpareBlock() = default;
  SpareBlock(const SpareBlock&) = delete;
  SpareBlock& operator=(const SpareBlock&) = delete;
  ~SpareBlock() { std::free(block); }
};
thread_local SpareBlock t_spare;

}  // namespace

void Block::Free::operator()(uint8_t* p) const noexcept { free_block(p); }

void free_block(void* block) noexcept {
  if (block == nullptr) return;
  SpareBlock& spare = t_spare;
  if (spare.block == nullptr) {
    const std::size_t capacity = malloc_usable_size(block);
    if (capacity <= kSpareLimit) {
      spare.block = block;
      spare.capacity = capacity;
      return;
    }
  }
  std::free(block);
}

Block make_block(std::span<const uint8_t> bytes) {
  Block b;
  // Never a zero-byte allocation, so that a keep-alive-sized block is not null.
  const std::size_t need = bytes.size() ? bytes.size() : 1;
  SpareBlock& spare = t_spare;
  uint8_t* p = nullptr;
  if (spare.block != nullptr && spare.capacity >= need) {
    p = static_cast<uint8_t*>(std::exchange(spare.block, nullptr));
  } else {
    p = static_cast<uint8_t*>(std::malloc(need));
  }
  if (p == nullptr) throw std::bad_alloc();
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  b.data.reset(p);
  b.size = static_cast<uint32_t>(bytes.size());
  return b;
}

ReceiveQueue::Page& ReceiveQueue::tail_with_room(std::size_t need) {
  if (stored_pages_.empty() || stored_pages_.back().capacity - stored_pages_.back().end < need) {
    Page page;
    if (need <= kPageSize && !spare_pages_.empty()) {
      page = std::move(spare_pages_.back());
      spare_pages_.pop_back();
    } else {
      page.capacity = std::max(kPageSize, need);
      page.bytes = std::make_unique_for_overwrite<uint8_t[]>(page.capacity);
    }
    stored_pages_.push_back(std::move(page));
  }
  return stored_pages_.back();
}

void ReceiveQueue::count_stored(uint64_t blocks, uint64_t bytes) {
  // Counted before a taker can see the blocks (takers take the pages over
  // under the store mutex), so taken never passes stored.
  stored_bytes_.store(stored_bytes_.load(std::memory_order_relaxed) + bytes,
                      std::memory_order_release);
  stored_blocks_.store(stored_blocks_.load(std::memory_order_relaxed) + blocks,
                       std::memory_order_release);
}

bool ReceiveQueue::store(std::span<const uint8_t> bytes) {
  publish();  // the blocks staged before it come first
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  const std::size_t need = sizeof size + bytes.size();
  Lock lock(store_mutex_);
  if (stopped_.load()) return false;
  Page& tail = tail_with_room(need);
  std::memcpy(tail.bytes.get() + tail.end, &size, sizeof size);
  if (size > 0) std::memcpy(tail.bytes.get() + tail.end + sizeof size, bytes.data(), size);
  tail.end += need;
  count_stored(1, size);
  return true;
}

bool ReceiveQueue::stage(std::span<const uint8_t> bytes) {
  if (stopped_.load()) return false;
  uint8_t* room = reserve(bytes.size());
  if (!bytes.empty()) std::memcpy(room, bytes.data(), bytes.size());
  return commit_reserved();
}

uint8_t* ReceiveQueue::reserve_elsewhere(std::size_t size) {
  reserved_at_ = kNoRoom;
  reserved_page_.reset();
  const uint32_t size32 = static_cast<uint32_t>(size);
  const std::size_t need = sizeof size32 + size;
  if (need > kPageSize) {
    // A block larger than a page is written into a page of its own, which
    // goes over whole.
    reserved_page_ = std::make_unique_for_overwrite<uint8_t[]>(need);
    std::memcpy(reserved_page_.get(), &size32, sizeof size32);
    reserved_size_ = size;
    return reserved_page_.get() + sizeof size32;
  }
  // A long burst is handed over page by page, which bounds the buffer.
  if (kPageSize - staged_end_ < need) publish();
  if (!staged_) staged_ = std::make_unique_for_overwrite<uint8_t[]>(kPageSize);
  reserved_at_ = staged_end_;
  reserved_size_ = size;
  return staged_.get() + staged_end_ + sizeof size32;
}

bool ReceiveQueue::commit_elsewhere() {
  const uint32_t size = static_cast<uint32_t>(reserved_size_);
  if (reserved_page_) {
    Page page;
    page.capacity = page.end = sizeof size + size;
    page.bytes = std::move(reserved_page_);
    publish();  // the blocks staged before it come first
    Lock lock(store_mutex_);
    if (stopped_.load()) return false;
    append_page(std::move(page));
    return true;
  }
  if (reserved_at_ == kNoRoom) return false;
  const std::size_t at = std::exchange(reserved_at_, kNoRoom);
  if (stopped_.load()) return false;
  // A publish while the room was filled (a take on the receive thread) left
  // the staged end before it.
  if (at != staged_end_ && size > 0) {
    std::memmove(staged_.get() + staged_end_ + sizeof size, staged_.get() + at + sizeof size, size);
  }
  std::memcpy(staged_.get() + staged_end_, &size, sizeof size);
  staged_end_ += sizeof size + size;
  ++staged_blocks_;
  staged_bytes_ += size;
  return true;
}

void ReceiveQueue::append_page(Page page) {
  uint32_t size = 0;
  std::memcpy(&size, page.bytes.get(), sizeof size);
  stored_pages_.push_back(std::move(page));
  count_stored(1, size);
}

void ReceiveQueue::append_stored(std::span<const uint8_t> laid_out, Published& done) {
  while (done.pos < laid_out.size()) {
    // The blocks from here on that fit in the tail page go in one copy; the
    // first block that does not fit starts the next page.
    const uint8_t* from = laid_out.data() + done.pos;
    const std::size_t left = laid_out.size() - done.pos;
    uint32_t size = 0;
    std::memcpy(&size, from, sizeof size);
    Page& tail = tail_with_room(sizeof size + size);
    const std::size_t room = tail.capacity - tail.end;
    std::size_t run = 0;
    uint64_t blocks = 0;
    uint64_t bytes = 0;
    while (run < left) {
      std::memcpy(&size, from + run, sizeof size);
      if (run + sizeof size + size > room) break;
      run += sizeof size + size;
      ++blocks;
      bytes += size;
    }
    std::memcpy(tail.bytes.get() + tail.end, from, run);
    tail.end += run;
    count_stored(blocks, bytes);
    done.pos += run;
    done.blocks += blocks;
    done.bytes += bytes;
  }
}

void ReceiveQueue::publish() {
  if (staged_blocks_ == 0) return;
  Published done;
  // What went over stays over, also when a new page could not be had.
  auto forget = [this, &done] {
    const std::size_t left = staged_end_ - done.pos;
    if (left > 0 && done.pos > 0) std::memmove(staged_.get(), staged_.get() + done.pos, left);
    staged_end_ = left;
    staged_blocks_ -= done.blocks;
    staged_bytes_ -= done.bytes;
  };
  try {
    Lock lock(store_mutex_);
    if (stopped_.load()) {
      done = {staged_end_, staged_blocks_, staged_bytes_};
    } else if (stored_pages_.empty() ||
               stored_pages_.back().capacity - stored_pages_.back().end >= staged_end_) {
      // All of them fit in the tail page (or a page of their own when the
      // takers took the stored ones over), as nearly always: one copy,
      // counted at once, with no walk over the blocks.
      Page& tail = tail_with_room(staged_end_);
      std::memcpy(tail.bytes.get() + tail.end, staged_.get(), staged_end_);
      tail.end += staged_end_;
      count_stored(staged_blocks_, staged_bytes_);
      done = {staged_end_, staged_blocks_, staged_bytes_};
    } else {
      append_stored({staged_.get(), staged_end_}, done);
    }
  } catch (const std::bad_alloc&) {
    forget();
    throw;
  }
  forget();
}

bool ReceiveQueue::blocks_over_taken(uint64_t stored, uint64_t limit) {
  taken_blocks_seen_ = taken_blocks_.load();
  return stored - taken_blocks_seen_ > limit;
}

bool ReceiveQueue::bytes_over_taken(uint64_t stored, uint64_t limit) {
  taken_bytes_seen_ = taken_bytes_.load();
  return stored - taken_bytes_seen_ > limit;
}

bool ReceiveQueue::wait_for_takers(std::size_t bytes, std::chrono::milliseconds timeout) {
  auto reached = [this, bytes] {
    return stopped_.load() || blocks() == 0 || (bytes > 0 && this->bytes() <= bytes);
  };
  Lock lock(store_mutex_);
  if (bytes > wake_bound_.load(std::memory_order_relaxed)) wake_bound_.store(bytes);
  wake_at_bytes_.store(bytes);
  // Set before the counts are looked at: a taker that lowers them afterwards
  // sees the flag and wakes this wait through the mutex.
  storer_waiting_.store(true);
  const bool done = stored_cv_.wait_for(lock.native(), timeout, reached);
  storer_waiting_.store(false);
  return done;
}

void ReceiveQueue::take_over_stored_pages() {
  // Everything stored so far comes over in one go; the storing thread goes
  // on filling new pages meanwhile and gets the emptied ones back.
  Lock lock(store_mutex_);
  for (Page& page : stored_pages_) taken_pages_.push_back(std::move(page));
  stored_pages_.clear();
  for (Page& page : used_pages_) {
    if (spare_pages_.size() < kSparePages) spare_pages_.push_back(std::move(page));
  }
  used_pages_.clear();
}

ReceiveQueue::Taken ReceiveQueue::take(Block& out) {
  out = Block{};
  platform::OwnedHold take(take_lock_);
  if (stopped_.load()) return Taken::stopped;
  if (taken_pages_.empty()) {
    if (taken_blocks_.load(std::memory_order_relaxed) == stored_blocks_.load()) return Taken::empty;
    take_over_stored_pages();
  }
  if (taken_pages_.empty()) return Taken::empty;
  Page& page = taken_pages_.front();
  uint32_t size = 0;
  std::memcpy(&size, page.bytes.get() + page.pos, sizeof size);
  try {
    out = make_block({page.bytes.get() + page.pos + sizeof size, size});
  } catch (const std::bad_alloc&) {
    return Taken::no_memory;  // the block stays for the next call
  }
  page.pos += sizeof size + size;
  if (page.pos == page.end) {
    page.pos = page.end = 0;
    if (page.capacity == kPageSize) used_pages_.push_back(std::move(page));
    taken_pages_.pop_front();
  }
  const uint64_t taken_blocks = taken_blocks_.load(std::memory_order_relaxed) + 1;
  const uint64_t taken_bytes = taken_bytes_.load(std::memory_order_relaxed) + size;
  // The bytes first and released by the count of blocks, which alone meets
  // the storing thread's wait flag in one order: a wait that reads the new
  // count (its predicate reads it before the bytes) sees the bytes as well.
  // That order costs a full barrier, so only a take that may end a wait
  // pays it; any other one's counts end no wait.
  taken_bytes_.store(taken_bytes, std::memory_order_release);
  if (may_end_a_wait(taken_blocks, taken_bytes)) {
    taken_blocks_.store(taken_blocks);
    wake_storer(taken_blocks, taken_bytes);
  } else {
    taken_blocks_.store(taken_blocks, std::memory_order_release);
  }
  return Taken::block;
}

bool ReceiveQueue::may_end_a_wait(uint64_t taken_blocks, uint64_t taken_bytes) const {
  // The stored pair read here is never older than the pages this taker took
  // over, so it is never below the taken pair: the last block stored is
  // always seen as such. An older bound may let one more take go by before
  // a wait for bytes ends; the take of the last block ends it in any case.
  if (stored_blocks_.load(std::memory_order_relaxed) == taken_blocks) return true;
  const std::size_t bound = wake_bound_.load(std::memory_order_relaxed);
  return bound > 0 && stored_bytes_.load(std::memory_order_relaxed) - taken_bytes <= bound;
}

void ReceiveQueue::wake_storer(uint64_t taken_blocks, uint64_t taken_bytes) {
  if (!storer_waiting_.load()) return;
  const std::size_t wake_at = wake_at_bytes_.load();
  if (stored_blocks_.load() == taken_blocks ||
      (wake_at > 0 && stored_bytes_.load() - taken_bytes <= wake_at)) {
    { Lock lock(store_mutex_); }
    stored_cv_.notify_all();
  }
}

std::size_t ReceiveQueue::blocks() const {
  const uint64_t taken = taken_blocks_.load();  // first: never more than stored
  return static_cast<std::size_t>(stored_blocks_.load() - taken);
}

std::size_t ReceiveQueue::bytes() const {
  const uint64_t taken = taken_bytes_.load();
  return static_cast<std::size_t>(stored_bytes_.load() - taken);
}

void ReceiveQueue::stop() {
  stopped_.store(true);
  // Taking the mutex once orders the flag before the wake-up.
  { Lock lock(store_mutex_); }
  stored_cv_.notify_all();
}

void ReceiveQueue::clear() {
  platform::OwnedHold take(take_lock_);
  Lock lock(store_mutex_);
  taken_pages_.clear();
  used_pages_.clear();
  stored_pages_.clear();
  spare_pages_.clear();
  taken_blocks_.store(stored_blocks_.load());
  taken_bytes_.store(stored_bytes_.load());
}

}  // namespace kelda::dtcp
