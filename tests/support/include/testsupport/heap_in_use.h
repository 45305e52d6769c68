// Test support: the bytes the process holds on its heap now, for tests that
// hold a long run's heap to a bound. Under a sanitizer its own allocator
// keeps the count (glibc's figures would see none of its blocks); else
// glibc's.
//
// Threading: any thread. Ownership: none. Errors: none.
#pragma once

#include <cstddef>

#include "testsupport/sanitizers.h"

#if defined(KELDA_TEST_ADDRESS_SANITIZER) || defined(KELDA_TEST_THREAD_SANITIZER)
// The sanitizers' runtime has it; the compiler ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace kelda::test {

inline std::size_t heap_in_use() {
#if defined(KELDA_TEST_ADDRESS_SANITIZER) || defined(KELDA_TEST_THREAD_SANITIZER)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace kelda::test
