// The connection manager stand-in: links are tokens in a table; what a
// request gets is set by tests.
#include "platform/connection_manager.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/last_error.h"
#include "platform/no_destroy.h"
#include "platform/thread_annotations.h"

namespace kelda::platform {
namespace {

using connection_manager_test::Outcome;

// A request waiting in wait_pending: it lives on the waiting thread's stack, and State::pending
// points to it only while that thread waits; done and status are written under the mutex by
// finish_pending or reset.
struct Pending {
  bool done = false;
  uint32_t status = conn_status::waiting_connection;
};

// Shared by every call; all fields but the condition variable are touched only under mutex.
struct State {
  AnnotatedMutex mutex;
  std::condition_variable finished;
  std::map<ConnectionHandle, uint32_t> links KELDA_GUARDED_BY(mutex);  // handle -> status
  // Starts at 1, so the 0 that establish_connection writes on failure is never a live handle.
  ConnectionHandle next KELDA_GUARDED_BY(mutex) = 1;
  Outcome outcome KELDA_GUARDED_BY(mutex) = Outcome::connects;
  uint32_t failure_status KELDA_GUARDED_BY(mutex) = conn_status::connection_failed;
  std::vector<Pending*> pending KELDA_GUARDED_BY(mutex);
  std::vector<connection_manager_test::Asked> asked KELDA_GUARDED_BY(mutex);
};

State& state() {
  static NoDestroy<State> s;  // a link thread may still ask at process exit
  return s.get();
}

// Sets the thread's last error and passes the result code through, so each error path is a single
// return.
uint32_t fail(uint32_t result, uint32_t last_error) {
  set_last_error(last_error);
  return result;
}

// Waits (lock held by `lock`) until a test finishes the request or the
// time-out passes; answers the final status.
uint32_t wait_pending(State& s, Lock<AnnotatedMutex>& lock, uint32_t timeout_ms) KELDA_REQUIRES(s.mutex) {
  Pending p;
  s.pending.push_back(&p);
  // wait_for lets the mutex go while it sleeps, so finish_pending and reset can take it and mark p
  // done.
  s.finished.wait_for(lock.native(), std::chrono::milliseconds(timeout_ms), [&] { return p.done; });
  // The entry must leave the list before p's frame ends, or later walks of pending would touch a
  // dead object.
  std::erase(s.pending, &p);
  return p.done ? p.status : conn_status::waiting_connection;
}

}  // namespace

uint32_t establish_connection(const ConnectionRequest* request, ConnectionHandle* handle,
                              uint32_t timeout_ms, uint32_t* status) {
  if (request == nullptr || handle == nullptr || request->size != sizeof(ConnectionRequest))
    return fail(kConnInvalidArg, error::invalid_parameter);
  State& s = state();
  Lock lock(s.mutex);
  // Every well-formed request is recorded before the outcome is chosen, so requests() also lists
  // failed and timed-out ones.
  s.asked.push_back({*request, timeout_ms});
  *handle = 0;
  uint32_t result_status = conn_status::connected;
  if (s.outcome == Outcome::fails) result_status = s.failure_status;
  // On time-out p.done stays false and the result is waiting_connection, which becomes
  // kConnTimedOut; reset's connection_canceled becomes kConnFailed with operation_aborted.
  if (s.outcome == Outcome::pending) result_status = wait_pending(s, lock, timeout_ms);
  if (status != nullptr) *status = result_status;
  if (result_status == conn_status::waiting_connection) return fail(kConnTimedOut, error::timeout);
  if (result_status != conn_status::connected) return fail(kConnFailed, error::operation_aborted);
  *handle = s.next++;
  s.links[*handle] = conn_status::connected;
  return 0;
}

uint32_t connection_status(ConnectionHandle handle, uint32_t* status) {
  if (status == nullptr) return fail(kConnInvalidArg, error::invalid_parameter);
  State& s = state();
  Lock lock(s.mutex);
  auto it = s.links.find(handle);
  if (it == s.links.end()) return fail(kConnInvalidArg, error::invalid_handle);
  *status = it->second;
  return 0;
}

uint32_t release_connection(ConnectionHandle handle, bool /*cache*/) {
  State& s = state();
  Lock lock(s.mutex);
  if (s.links.erase(handle) == 0) return fail(kConnInvalidArg, error::invalid_handle);
  return 0;
}

namespace connection_manager_test {

void reset() {
  State& s = state();
  Lock lock(s.mutex);
  // Every waiter is woken with connection_canceled so none stays blocked past a reset; each
  // removes its own entry once it runs again, so pending is not cleared here.
  for (Pending* p : s.pending) p->done = true, p->status = conn_status::connection_canceled;
  s.finished.notify_all();
  s.links.clear();
  s.outcome = Outcome::connects;
  s.failure_status = conn_status::connection_failed;
  s.asked.clear();
}

void set_outcome(Outcome outcome, uint32_t status) {
  State& s = state();
  Lock lock(s.mutex);
  s.outcome = outcome;
  // connected as a failure status would let fails behave like connects, so it is replaced with
  // connection_failed.
  s.failure_status = status == conn_status::connected ? conn_status::connection_failed : status;
}

int finish_pending(uint32_t status) {
  State& s = state();
  Lock lock(s.mutex);
  int n = 0;
  for (Pending* p : s.pending)
    if (!p->done) p->done = true, p->status = status, ++n;
  s.finished.notify_all();
  return n;
}

bool set_link_status(ConnectionHandle handle, uint32_t status) {
  State& s = state();
  Lock lock(s.mutex);
  auto it = s.links.find(handle);
  if (it == s.links.end()) return false;
  it->second = status;
  return true;
}

std::vector<Asked> requests() {
  State& s = state();
  Lock lock(s.mutex);
  return s.asked;
}

int open_links() {
  State& s = state();
  Lock lock(s.mutex);
  return static_cast<int>(s.links.size());
}

int pending_requests() {
  State& s = state();
  Lock lock(s.mutex);
  int n = 0;
  for (Pending* p : s.pending) n += p->done ? 0 : 1;
  return n;
}

}  // namespace connection_manager_test
}  // namespace kelda::platform
