// Mutexes and scoped locks with clang's thread-safety annotations, so that a
// clang build with -Wthread-safety (KELDA_THREAD_SAFETY) checks the lock rules
// written beside the data: a member marked KELDA_GUARDED_BY is only touched
// with its mutex held, a function marked KELDA_REQUIRES is only called with
// it held. Other compilers see plain standard-library code; nothing here
// changes what runs.
//
// Threading: as the standard mutexes they wrap. A Lock may be let go and taken
// again (for the waits of a condition variable, through native()). Lambdas
// are checked as functions of their own: one that runs with the mutex held (a
// wait's predicate) says so with assert_held(). Where a rule cannot be said
// (a lock taken in one function and let go in another, a lock taken through
// a multi-object wait), KELDA_NO_THREAD_SAFETY_ANALYSIS marks the one
// function, with a comment saying why.
#pragma once

#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define KELDA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KELDA_THREAD_ANNOTATION(x)
#endif

#define KELDA_CAPABILITY(x) KELDA_THREAD_ANNOTATION(capability(x))
#define KELDA_SCOPED_CAPABILITY KELDA_THREAD_ANNOTATION(scoped_lockable)
#define KELDA_GUARDED_BY(x) KELDA_THREAD_ANNOTATION(guarded_by(x))
#define KELDA_PT_GUARDED_BY(x) KELDA_THREAD_ANNOTATION(pt_guarded_by(x))
#define KELDA_ACQUIRED_BEFORE(...) KELDA_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define KELDA_ACQUIRED_AFTER(...) KELDA_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define KELDA_REQUIRES(...) KELDA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KELDA_REQUIRES_SHARED(...) KELDA_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define KELDA_EXCLUDES(...) KELDA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KELDA_ACQUIRE(...) KELDA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KELDA_ACQUIRE_SHARED(...) KELDA_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define KELDA_RELEASE(...) KELDA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KELDA_RELEASE_SHARED(...) KELDA_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define KELDA_RELEASE_GENERIC(...) KELDA_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define KELDA_TRY_ACQUIRE(...) KELDA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define KELDA_ASSERT_CAPABILITY(x) KELDA_THREAD_ANNOTATION(assert_capability(x))
#define KELDA_RETURN_CAPABILITY(x) KELDA_THREAD_ANNOTATION(lock_returned(x))
#define KELDA_NO_THREAD_SAFETY_ANALYSIS KELDA_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace kelda::platform {

// std::mutex.
class KELDA_CAPABILITY("mutex") AnnotatedMutex {
 public:
  using native_type = std::mutex;
  void lock() KELDA_ACQUIRE() { mutex_.lock(); }
  bool try_lock() KELDA_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void unlock() KELDA_RELEASE() { mutex_.unlock(); }
  // Tells the analysis that the caller holds the mutex (no run-time check).
  void assert_held() const KELDA_ASSERT_CAPABILITY(this) {}
  std::mutex& native() { return mutex_; }

 private:
  std::mutex mutex_;
};

// std::recursive_mutex. The analysis counts no depth: a function that takes
// it again while a caller holds it says so with assert_held() instead.
class KELDA_CAPABILITY("mutex") AnnotatedRecursiveMutex {
 public:
  using native_type = std::recursive_mutex;
  void lock() KELDA_ACQUIRE() { mutex_.lock(); }
  bool try_lock() KELDA_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void unlock() KELDA_RELEASE() { mutex_.unlock(); }
  void assert_held() const KELDA_ASSERT_CAPABILITY(this) {}
  std::recursive_mutex& native() { return mutex_; }

 private:
  std::recursive_mutex mutex_;
};

// std::shared_mutex: Lock takes it exclusively, SharedLock shared.
class KELDA_CAPABILITY("mutex") AnnotatedSharedMutex {
 public:
  using native_type = std::shared_mutex;
  void lock() KELDA_ACQUIRE() { mutex_.lock(); }
  void unlock() KELDA_RELEASE() { mutex_.unlock(); }
  void lock_shared() KELDA_ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void unlock_shared() KELDA_RELEASE_SHARED() { mutex_.unlock_shared(); }
  void assert_held() const KELDA_ASSERT_CAPABILITY(this) {}
  std::shared_mutex& native() { return mutex_; }

 private:
  std::shared_mutex mutex_;
};

// Holds one of the mutexes above from construction to destruction (or to an
// early unlock()).
template <class M>
class KELDA_SCOPED_CAPABILITY Lock {
 public:
  explicit Lock(M& mutex) KELDA_ACQUIRE(mutex) : lock_(mutex.native()) {}
  ~Lock() KELDA_RELEASE() {}
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() KELDA_ACQUIRE() { lock_.lock(); }
  void unlock() KELDA_RELEASE() { lock_.unlock(); }
  // For the waits of a std::condition_variable(_any).
  std::unique_lock<typename M::native_type>& native() { return lock_; }

 private:
  std::unique_lock<typename M::native_type> lock_;
};

// Holds an AnnotatedSharedMutex shared.
class KELDA_SCOPED_CAPABILITY SharedLock {
 public:
  explicit SharedLock(AnnotatedSharedMutex& mutex) KELDA_ACQUIRE_SHARED(mutex) : lock_(mutex.native()) {}
  ~SharedLock() KELDA_RELEASE() {}
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  std::shared_lock<std::shared_mutex> lock_;
};

}  // namespace kelda::platform
