// The process-wide memory barrier: every thread of the process that runs
// passes a full memory barrier before the call returns (membarrier, the
// expedited private kind; the process is registered for it at the first
// call). It lets a thread that is seldom in a hurry pay for the ordering
// another thread, often in a hurry, would otherwise pay with a fence or an
// atomic read-modify-write every time (owned_spin_lock.h).
//
// Threading: any thread. Errors: false when the kernel refuses the barrier
// (then nothing may rely on it).
#pragma once

#include "platform/export.h"

namespace kelda::platform {

KELDA_PLATFORM_API bool pass_process_barrier();

}  // namespace kelda::platform
