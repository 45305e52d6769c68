// Test support: the event codes the client library raises, recorded by a
// plain callback (for KelapiSetEventCallback) and waited for with a
// deadline (a guard against hangs, not a measure of speed).
//
// Threading: the callback runs on the library's threads; one mutex guards
// the record, shared by the whole test program. Errors: none.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "testsupport/deadline.h"

namespace kelda::test {

class ClientEvents {
 public:
  static int record(uint32_t code, uintptr_t, uintptr_t) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.codes.push_back(code);
    s.changed.notify_all();
    return 0;
  }

  // True once `n` events with this code have been recorded.
  static bool wait(uint32_t code, std::size_t n, std::chrono::seconds limit = std::chrono::seconds(60)) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, patience(limit), [&] {
      return static_cast<std::size_t>(std::count(s.codes.begin(), s.codes.end(), code)) >= n;
    });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> codes;
  };
  static State& state() {
    static State s;
    return s;
  }
};

}  // namespace kelda::test
