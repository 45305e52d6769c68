// The threads inside a zn_tcp_recv that takes from a connection without
// holding a reference to it. A thread that calls zn_tcp_recv again and again
// on the handle it used last (the caller's receiving thread, once a
// message) finds the connection through a weak pointer; locking that
// pointer and letting it go cost two atomic read-modify-writes a call.
// Instead the thread names the connection in a mark of its own, then looks
// whether the connection still lives (the weak pointer's count, a plain
// read), and clears the mark when the call ends; a connection's destructor
// passes a process-wide barrier (platform/process_barrier.h) and waits until
// no mark names it. Either the thread looked after that barrier (and saw
// the connection dead) or its mark was written before it (and the
// destructor waits for it). Only a take from the receive queue goes this
// way: it never waits for anything, never raises an event and never lets a
// reference go, so a destructor never waits long, nor for its own thread.
//
// Threading: marks are per thread; wait_for_receivers from any thread.
// Ownership: marks live as long as the process (a thread's mark goes to the
// next thread when it ends). Errors: none; where the kernel refuses the
// barrier no thread has a mark.
#pragma once

#include <atomic>

namespace kelda::dtcp {

class Connection;

struct ReceiverMark {
  std::atomic<const Connection*> receiving{nullptr};
};

namespace detail {
// The calling thread's mark from when it is given until the thread ends.
extern thread_local constinit ReceiverMark* t_given_mark;
ReceiverMark* give_thread_mark();
}  // namespace detail

// The calling thread's mark (made at its first call), or null where the
// process-wide barrier is refused. Once given, one thread-local read a call.
inline ReceiverMark* this_thread_mark() {
  if (ReceiverMark* mark = detail::t_given_mark) return mark;
  return detail::give_thread_mark();
}

// Waits until no other thread's mark names `c`.
void wait_for_receivers(const Connection* c);

}  // namespace kelda::dtcp
