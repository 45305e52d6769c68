// A lock that one thread takes for nearly every hold, as the caller's
// receiving thread takes a connection's queue of received blocks: the first
// thread to take it becomes its owner and from then on takes and lets it go
// with plain stores, no atomic read-modify-write and no fence. The first
// time another thread wants it, that thread ends the ownership for good: it
// takes the spin lock underneath, marks the lock unowned, makes every thread
// of the process pass a memory barrier (membarrier), and waits until the
// owner is out of the hold it may be in; from then on the lock is a
// SpinLock for every thread. Where the kernel refuses the process-wide
// barrier, no thread ever owns the lock.
//
// Why the owner needs no fence: it marks itself busy, then reads whether it
// still owns the lock. A thread that ends the ownership writes the mark of
// no owner and then makes the owner pass a barrier: either the owner read the
// ownership after that barrier (and so sees it ended) or its busy mark was
// written before the barrier (and so the ending thread sees it and waits).
//
// Threading: any thread. Ownership: a member of what it guards; OwnedHold
// holds it for a scope. Errors: none.
#pragma once

#include <atomic>
#include <cstdint>

#include <pthread.h>

#include "platform/export.h"
#include "platform/spin_lock.h"
#include "platform/thread_annotations.h"

namespace kelda::platform {

class KELDA_CAPABILITY("mutex") OwnedSpinLock {
 public:
  void lock() KELDA_ACQUIRE() KELDA_NO_THREAD_SAFETY_ANALYSIS {
    // The thread's own pointer tells it from every other live thread, read
    // in place where pthread_self() is a call into the C library.
    const uintptr_t me = reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
    if (owner_.load(std::memory_order_relaxed) == me) {
      busy_.store(true, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (owner_.load(std::memory_order_relaxed) == me) {
        by_owner_ = true;
        return;
      }
      busy_.store(false, std::memory_order_release);
    }
    lock_shared_way(me);
  }
  void unlock() KELDA_RELEASE() KELDA_NO_THREAD_SAFETY_ANALYSIS {
    if (by_owner_) {
      busy_.store(false, std::memory_order_release);
    } else {
      spin_.unlock();
    }
  }
  // Whether a thread owns the lock now (for tests).
  bool owned() const { return owner_.load(std::memory_order_acquire) != kNoOwner; }

 private:
  static constexpr uintptr_t kNoOwner = 0;
  // Takes the spin lock underneath; the first thread to do so becomes the
  // owner, any other ends the ownership.
  KELDA_PLATFORM_API void lock_shared_way(uintptr_t me) KELDA_NO_THREAD_SAFETY_ANALYSIS;

  std::atomic<uintptr_t> owner_{kNoOwner};
  std::atomic<bool> busy_{false};  // the owner is in a hold it took as the owner
  bool by_owner_ = false;          // written by the holder: how it took the lock
  bool ever_owned_ = false;        // under spin_: the one ownership has been given
  SpinLock spin_;
};

class KELDA_SCOPED_CAPABILITY OwnedHold {
 public:
  explicit OwnedHold(OwnedSpinLock& lock) KELDA_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
  ~OwnedHold() KELDA_RELEASE() { lock_.unlock(); }
  OwnedHold(const OwnedHold&) = delete;
  OwnedHold& operator=(const OwnedHold&) = delete;

 private:
  OwnedSpinLock& lock_;
};

}  // namespace kelda::platform
