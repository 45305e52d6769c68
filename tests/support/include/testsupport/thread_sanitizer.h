// Whether the test is built under ThreadSanitizer, as one macro for every
// compiler: KELDA_TEST_THREAD_SANITIZER is 1 then, else undefined. g++ says
// so with __SANITIZE_THREAD__; the clang the builds use says it only through
// __has_feature(thread_sanitizer).
// Test-only; a header of macros, no state.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define KELDA_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELDA_TEST_THREAD_SANITIZER 1
#endif
#endif
