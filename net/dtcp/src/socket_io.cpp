/*
 * Runs one connection's TCP traffic over a non-blocking IPv4 socket, paired with an eventfd as a
 * wake-up signal. Every wait polls both descriptors, so stop() ends any pending wait with
 * kStopped. Writes loop until every byte is sent; reads are served from a 64 KiB read-ahead buffer
 * that is refilled from the socket. Both bound their total blocked time by the check time-out. The
 * owner's byte counters are updated under a mutex, so once set_counters returns, the old counters
 * are no longer written. create or adopt must run before connect_to or any I/O.
 */
#include "socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/last_error.h"

namespace kelda::dtcp {

namespace {

// Size of the read-ahead buffer; a read whose remainder is at least this size bypasses it.
constexpr std::size_t kReadAhead = 64 * 1024;

using Clock = std::chrono::steady_clock;

int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

uint32_t socket_code_of(int err) { return platform::socket_error_from_errno(err); }

}  // namespace

Link::Link() : read_buffer_(kReadAhead) {
  // If eventfd fails, wake_fd_ stays negative and create refuses to make a socket.
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Link::~Link() {
  close();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool Link::create(uint32_t& socket_code) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || wake_fd_ < 0) {
    socket_code = socket_code_of(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  // TCP_NODELAY sends small frames at once instead of holding them back to merge them.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_.store(fd);
  return true;
}

// Only O_NONBLOCK is added and the other flags are kept, so the poll-driven loops also work on an
// adopted socket.
void Link::adopt(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fd_.store(fd);
}

void Link::set_counters(uint32_t* written, uint32_t* read) {
  platform::Lock<platform::AnnotatedMutex> lock(counters_mutex_);
  written_ = written;
  read_ = read;
}

// counter selects written_ or read_. The add runs under the lock, so set_counters cannot swap the
// pointer mid-add, and atomic_ref lets the owner read the counter while it grows.
void Link::add_counter(uint32_t* Link::*counter, std::size_t n) {
  platform::Lock<platform::AnnotatedMutex> lock(counters_mutex_);
  if (uint32_t* p = this->*counter) {
    // The owner reads its counters while they grow.
    std::atomic_ref<uint32_t>(*p).fetch_add(static_cast<uint32_t>(n), std::memory_order_relaxed);
  }
}

// EINTR is reported as kTimedOut so callers simply retry. A stop seen after poll wins over
// readiness, and POLLERR or POLLHUP still yields kOk so the next send or recv reports the actual
// error.
int Link::wait_for(short events, int timeout_ms, uint32_t& socket_code) {
  if (stopped_.load()) return kStopped;
  pollfd fds[2] = {{fd_.load(), events, 0}, {wake_fd_, POLLIN, 0}};
  int n = ::poll(fds, 2, timeout_ms);
  if (n < 0) {
    if (errno == EINTR) return kTimedOut;
    socket_code = socket_code_of(errno);
    return kSocketError;
  }
  if (stopped_.load() || (fds[1].revents & POLLIN)) return kStopped;
  if (n == 0) return kTimedOut;
  return kOk;  // ready, or an error/hang-up that the next call reports
}

int Link::connect_to(uint32_t address, uint16_t port, uint32_t timeout_ms, uint32_t& socket_code) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = address;
  // A non-blocking connect normally fails with EINPROGRESS; its outcome is then read from SO_ERROR
  // once the socket becomes writable.
  if (::connect(fd_.load(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return kOk;
  if (errno != EINPROGRESS) {
    socket_code = socket_code_of(errno);
    return kSocketError;
  }
  Clock::time_point start = Clock::now();
  for (;;) {
    int wait = -1;
    if (timeout_ms > 0) {
      int64_t left = static_cast<int64_t>(timeout_ms) - elapsed_ms(start);
      if (left <= 0) return kTimedOut;
      wait = static_cast<int>(left);
    }
    int r = wait_for(POLLOUT, wait, socket_code);
    // A timed-out or interrupted wait goes back to the top, where the remaining time is
    // recomputed, or kTimedOut is returned once none is left.
    if (r == kTimedOut) continue;
    if (r != kOk) return r;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_.load(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      socket_code = socket_code_of(err);
      return kSocketError;
    }
    return kOk;
  }
}

int Link::send_all(std::span<const uint8_t> bytes, uint32_t& socket_code) {
  const uint32_t t = check_timeout_ms_.load();
  // The limit is two thirds of the check time-out, divided before multiplying: 9000 gives 6000 and
  // 100 gives 66; a limit of -1 means no limit.
  const int64_t limit = t > 0 ? (static_cast<int64_t>(t) / 3) * 2 : -1;
  std::size_t done = 0;
  // Counts only time spent blocked in waits, summed over every stall in this call.
  int64_t waited = 0;
  while (done < bytes.size()) {
    if (stopped_.load()) return kStopped;
    ssize_t n = ::send(fd_.load(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      add_counter(&Link::written_, static_cast<std::size_t>(n));
      continue;
    }
    // EINTR retries the send. A zero return falls through to the wait, as EAGAIN does.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      socket_code = socket_code_of(errno);
      return kSocketError;
    }
    Clock::time_point start = Clock::now();
    int wait = -1;
    if (limit >= 0) {
      if (waited >= limit) return kTimedOut;
      wait = static_cast<int>(limit - waited);
    }
    int r = wait_for(POLLOUT, wait, socket_code);
    waited += elapsed_ms(start);
    if (r == kTimedOut) {
      if (limit >= 0 && waited >= limit) return kTimedOut;
      continue;
    }
    if (r != kOk) return r;
  }
  return kOk;
}

// Reads fully covered by the read-ahead bytes cost a single copy, with no system call.
int Link::recv_exact(std::span<uint8_t> out, uint32_t& socket_code) {
  // Most reads are of bytes already read ahead.
  if (read_end_ - read_pos_ >= out.size()) {
    std::memcpy(out.data(), read_buffer_.data() + read_pos_, out.size());
    read_pos_ += out.size();
    return kOk;
  }
  const uint32_t t = check_timeout_ms_.load();
  std::size_t done = 0;
  int64_t waited = 0;
  while (done < out.size()) {
    if (read_pos_ < read_end_) {
      std::size_t n = std::min(out.size() - done, read_end_ - read_pos_);
      std::memcpy(out.data() + done, read_buffer_.data() + read_pos_, n);
      read_pos_ += n;
      done += n;
      continue;
    }
    if (stopped_.load()) return kStopped;
    // The buffer is empty at this point, so refilling starts at its front.
    read_pos_ = read_end_ = 0;
    // Large remainders go straight to the caller; small reads fill the buffer.
    std::size_t want = out.size() - done;
    // With the 65536-byte buffer, a remainder of 100000 bytes is received straight into out, while
    // a remainder of 100 fills the buffer and leaves the extra bytes for later calls.
    bool direct = want >= read_buffer_.size();
    ssize_t n = direct ? ::recv(fd_.load(), out.data() + done, want, 0)
                       : ::recv(fd_.load(), read_buffer_.data(), read_buffer_.size(), 0);
    if (n > 0) {
      add_counter(&Link::read_, static_cast<std::size_t>(n));
      if (direct) {
        done += static_cast<std::size_t>(n);
      } else {
        read_end_ = static_cast<std::size_t>(n);
      }
      continue;
    }
    // A zero return is an orderly close by the peer.
    if (n == 0) return kPeerClosed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      socket_code = socket_code_of(errno);
      return kSocketError;
    }
    Clock::time_point start = Clock::now();
    int wait = -1;
    if (t > 0) {
      // The test is strictly greater and the wait adds 1 ms, so a full t is allowed; with t = 5000
      // and nothing waited yet, poll gets 5001 ms.
      if (waited > static_cast<int64_t>(t)) return kTimedOut;
      wait = static_cast<int>(static_cast<int64_t>(t) - waited + 1);
    }
    int r = wait_for(POLLIN, wait, socket_code);
    waited += elapsed_ms(start);
    if (r == kTimedOut) {
      if (t > 0 && waited > static_cast<int64_t>(t)) return kTimedOut;
      continue;
    }
    if (r != kOk) return r;
  }
  return kOk;
}

int Link::wait_readable(uint32_t timeout_ms, uint32_t& socket_code) {
  // Buffered bytes count as readable, because polling the socket cannot see them.
  if (read_pos_ < read_end_) return kOk;
  return wait_for(POLLIN, static_cast<int>(timeout_ms), socket_code);
}

// The flag is set before the eventfd is written, so a wait already inside poll wakes up and a
// later wait sees the flag first. The eventfd is never read, so it stays readable.
void Link::stop() {
  stopped_.store(true);
  if (wake_fd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }
}

// A zero-timeout poll; any error, hang-up or invalid descriptor gives false even when the socket
// is writable.
bool Link::takes_bytes_now() const {
  const int fd = fd_.load();
  if (fd < 0) return false;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, 0) != 1) return false;
  return (p.revents & POLLOUT) != 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// Sends a FIN while leaving the receive side open.
void Link::shutdown_send() {
  int fd = fd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

void Link::shutdown_both() {
  int fd = fd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void Link::close() {
  // The exchange makes exactly one of several racing callers close the descriptor; the others see
  // -1.
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

}  // namespace kelda::dtcp
