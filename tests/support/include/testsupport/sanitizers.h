// Which sanitizer the test is built under, as one macro each for every
// compiler: KELDA_TEST_ADDRESS_SANITIZER is 1 under AddressSanitizer and
// KELDA_TEST_THREAD_SANITIZER under ThreadSanitizer, else undefined. g++
// says so with __SANITIZE_ADDRESS__ / __SANITIZE_THREAD__; the clang the
// builds use says it only through __has_feature, so a test that asks g++'s
// macro alone would quietly skip its checks in clang's sanitizer builds.
// Test-only; a header of macros, no state.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KELDA_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELDA_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define KELDA_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELDA_TEST_THREAD_SANITIZER 1
#endif
#endif
