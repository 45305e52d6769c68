#include "platform/owned_spin_lock.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kelda::platform {

namespace {

long membarrier(int command) { return syscall(SYS_membarrier, command, 0, 0); }

// Whether this process can make its threads pass a barrier, registering it
// for the expedited barrier the first time: asked (by passing one, a few
// microseconds) before each lock is given an owner, and again by the thread
// that ends an ownership.
bool process_barrier_ready() {
  if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return true;
  if (membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) != 0) return false;
  return membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
}

}  // namespace

void OwnedSpinLock::lock_shared_way(uintptr_t me) {
  spin_.lock();
  const uintptr_t owner = owner_.load(std::memory_order_relaxed);
  if (owner != kNoOwner && owner != me) {
    owner_.store(kNoOwner, std::memory_order_seq_cst);
    // The process passed the barrier when the ownership was given; should
    // it fail now, the owner's busy mark is given far longer than a store
    // waits in a processor's buffer.
    if (!process_barrier_ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (busy_.load(std::memory_order_acquire)) std::this_thread::yield();
  } else if (!ever_owned_ && process_barrier_ready()) {
    ever_owned_ = true;
    owner_.store(me, std::memory_order_relaxed);
  }
  by_owner_ = false;
}

}  // namespace kelda::platform
