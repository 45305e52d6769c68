// A short busy wait for what another thread is about to hand over, for a
// consumer that would otherwise sleep between the producer's batches.
//
// Why not sleep at once: a thread that sleeps is woken by the producer, and
// the scheduler tends to put the woken thread on the producer's own
// processor, where the two then take turns although a second processor is
// free; a consumer that is woken hundreds of times a second is moved there
// sooner or later, and stays. A consumer that looks again for a while after
// it ran dry is not woken while the producer is in the middle of a burst.
// Between looks it yields the processor, so that on a single processor (or
// one shared with the producer) the producer runs instead of the spin.
//
// Threading: any thread; `ready` is called on the calling thread only.
// Ownership: none. Errors: none; whatever `ready` throws passes through.
#pragma once

#include <thread>

namespace kelda::platform {

// A hint to the processor that the thread is busy waiting.
inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

// About a tenth of a millisecond on an idle processor of our machines: a
// little longer than a producer takes for a batch of a few hundred blocks.
inline constexpr int kSpinLooks = 64;
inline constexpr int kPausesPerLook = 32;

// Looks at `ready` until it holds or it has been false `looks` + 1 times,
// with a few processor pauses and a yield between looks; true when it held.
template <class Ready>
bool spin_until(Ready&& ready, int looks = kSpinLooks) {
  for (int i = 0; i < looks; ++i) {
    if (ready()) return true;
    for (int j = 0; j < kPausesPerLook; ++j) cpu_relax();
    std::this_thread::yield();
  }
  return static_cast<bool>(ready());
}

}  // namespace kelda::platform
