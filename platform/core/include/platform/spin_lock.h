// A lock for a few steps that one thread takes again and again and others
// rarely: one atomic exchange takes it and a plain store lets it go, where a
// mutex pays an atomic read-modify-write each way. A thread that finds it
// held yields until it is free, so it is only for holds of a few steps.
//
// Threading: any thread. Ownership: a member of what it guards; SpinHold
// holds it for a scope. Errors: none.
#pragma once

#include <atomic>
#include <thread>

#include "platform/thread_annotations.h"

namespace kelda::platform {

class KELDA_CAPABILITY("mutex") SpinLock {
 public:
  void lock() KELDA_ACQUIRE() {
    while (held_.exchange(true, std::memory_order_acquire)) {
      while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() KELDA_RELEASE() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

class KELDA_SCOPED_CAPABILITY SpinHold {
 public:
  explicit SpinHold(SpinLock& lock) KELDA_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
  ~SpinHold() KELDA_RELEASE() { lock_.unlock(); }
  SpinHold(const SpinHold&) = delete;
  SpinHold& operator=(const SpinHold&) = delete;

 private:
  SpinLock& lock_;
};

}  // namespace kelda::platform
