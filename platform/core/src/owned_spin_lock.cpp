#include "platform/owned_spin_lock.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace kelda::platform {

namespace {

long membarrier(int command) { return syscall(SYS_membarrier, command, 0, 0); }

// Whether this process may make its threads pass a barrier: asked once,
// registering the process for the expedited barrier on the way.
bool process_barrier_available() {
  static const bool available = [] {
    const long commands = membarrier(MEMBARRIER_CMD_QUERY);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
    return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
  }();
  return available;
}

}  // namespace

void OwnedSpinLock::lock_shared_way(uintptr_t me) {
  spin_.lock();
  const uintptr_t owner = owner_.load(std::memory_order_relaxed);
  if (owner != kNoOwner && owner != me) {
    owner_.store(kNoOwner, std::memory_order_seq_cst);
    // Registered before the ownership was given, so the barrier is not refused.
    membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    while (busy_.load(std::memory_order_acquire)) std::this_thread::yield();
  } else if (!ever_owned_ && process_barrier_available()) {
    ever_owned_ = true;
    owner_.store(me, std::memory_order_relaxed);
  }
  by_owner_ = false;
}

}  // namespace kelda::platform
