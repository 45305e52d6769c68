#include "receivers.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/no_destroy.h"
#include "platform/process_barrier.h"

namespace kelda::dtcp {

namespace {

struct Marks {
  std::mutex mutex;
  std::vector<std::unique_ptr<ReceiverMark>> all;  // never shrinks
  std::vector<ReceiverMark*> unused;               // of threads that ended
};
Marks& marks() {
  static platform::NoDestroy<Marks> state;
  return *state;
}

// The thread's own mark (plain thread-locals, readable while the thread's
// other thread-locals are destroyed), handed on when the thread ends.
thread_local ReceiverMark* t_own = nullptr;
thread_local bool t_asked = false;
struct HandOn {
  HandOn() = default;
  HandOn(const HandOn&) = delete;
  HandOn& operator=(const HandOn&) = delete;
  ~HandOn() {
    if (t_own == nullptr) return;
    Marks& m = marks();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.unused.push_back(t_own);
    t_own = nullptr;
    detail::t_given_mark = nullptr;
  }
};
thread_local HandOn t_hand_on;

}  // namespace

namespace detail {
thread_local constinit ReceiverMark* t_given_mark = nullptr;
}  // namespace detail

ReceiverMark* detail::give_thread_mark() {
  if (t_asked) return t_own;
  t_asked = true;
  if (!platform::pass_process_barrier()) return nullptr;
  (void)&t_hand_on;  // made now, so that it hands the mark on at the thread's end
  Marks& m = marks();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (!m.unused.empty()) {
    t_own = m.unused.back();
    m.unused.pop_back();
  } else {
    m.all.push_back(std::make_unique<ReceiverMark>());
    t_own = m.all.back().get();
  }
  detail::t_given_mark = t_own;
  return t_own;
}

void wait_for_receivers(const Connection* c) {
  Marks& m = marks();
  {
    // A thread given its mark after this look finds the connection dead:
    // the look comes after the last reference went.
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.all.empty()) return;
  }
  platform::pass_process_barrier();  // it passed when the first mark was given
  const ReceiverMark* own = t_own;
  std::lock_guard<std::mutex> lock(m.mutex);
  for (const std::unique_ptr<ReceiverMark>& mark : m.all) {
    if (mark.get() == own) continue;
    while (mark->receiving.load(std::memory_order_acquire) == c) std::this_thread::yield();
  }
}

}  // namespace kelda::dtcp
