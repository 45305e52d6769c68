#include "platform/owned_spin_lock.h"

#include <chrono>
#include <thread>

#include "platform/process_barrier.h"

namespace kelda::platform {

void OwnedSpinLock::lock_shared_way(uintptr_t me) {
  spin_.lock();
  const uintptr_t owner = owner_.load(std::memory_order_relaxed);
  if (owner != kNoOwner && owner != me) {
    owner_.store(kNoOwner, std::memory_order_seq_cst);
    // The process passed the barrier (process_barrier.h) when the ownership
    // was given; should it fail now, the owner's busy mark is given far
    // longer than a store waits in a processor's buffer.
    if (!pass_process_barrier()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (busy_.load(std::memory_order_acquire)) std::this_thread::yield();
  } else if (!ever_owned_ && pass_process_barrier()) {
    ever_owned_ = true;
    owner_.store(me, std::memory_order_relaxed);
  }
  by_owner_ = false;
}

}  // namespace kelda::platform
