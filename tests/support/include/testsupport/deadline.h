// Test support: how long a test waits for a condition before it calls the
// wait a hang. A deadline here guards against a hang and never measures
// speed, so it must hold on a small, loaded machine under the slowest
// sanitizer: every wait of a test takes its deadline from here, scaled by
// the build's sanitizer, and waits for a condition rather than a fixed time.
//
// Threading: everything here may be used from any thread; `eventually`
// calls its condition on the caller's thread only. Ownership: none. Errors:
// nothing here throws but what the condition throws.
#pragma once

#include <chrono>
#include <thread>

#include "testsupport/sanitizers.h"

namespace kelda::test {

// How many times longer than in a plain build a program takes under the
// build's sanitizer (ThreadSanitizer slows threads that share data the
// most, and a loaded machine slows it again), and whether the build runs
// under ThreadSanitizer (for the few tests whose order of events it takes
// out of the test's hands).
#if defined(KELDA_TEST_THREAD_SANITIZER)
inline constexpr int kSanitizerSlowdown = 4;
inline constexpr bool kThreadSanitizer = true;
#elif defined(KELDA_TEST_ADDRESS_SANITIZER)
inline constexpr int kSanitizerSlowdown = 2;
inline constexpr bool kThreadSanitizer = false;
#else
inline constexpr int kSanitizerSlowdown = 1;
inline constexpr bool kThreadSanitizer = false;
#endif

// What a plain build gives one condition by default.
inline constexpr std::chrono::milliseconds kPlainPatience{30000};

// The longest a wait for one condition lasts in this build: `plain` (what
// a plain build would give it) times the sanitizer's slowdown.
constexpr std::chrono::milliseconds patience(std::chrono::milliseconds plain = kPlainPatience) {
  return plain * kSanitizerSlowdown;
}

// The same in whole milliseconds, for the interfaces that count them in an int.
constexpr int patience_ms(std::chrono::milliseconds plain = kPlainPatience) {
  return static_cast<int>(patience(plain).count());
}

// The moment a wait that starts now gives up.
inline std::chrono::steady_clock::time_point deadline(std::chrono::milliseconds plain = kPlainPatience) {
  return std::chrono::steady_clock::now() + patience(plain);
}

// Checks `done` until it holds or the deadline passes, sleeping a moment
// between checks (the condition is usually another thread's work or
// another process's); answers `done()` as last seen, so a condition that
// came true just at the deadline still counts.
template <typename F>
bool eventually(F&& done, std::chrono::milliseconds plain = kPlainPatience) {
  const auto until = deadline(plain);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace kelda::test
