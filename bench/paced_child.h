// A benchmark's market feed in a child process of its own, so that the
// server's work is not counted in the measured process's processor time and
// the two do not share a heap. The parent asks for paced runs over one pipe
// (a rate in moves a second and a length in milliseconds) and reads the
// child's report after each run from another.
//
// Report is a trivially copyable record with an `int32_t port`: the child's
// first report gives the port it listens on, each later one the figures of a
// run. Serve is the child's whole life: it is called in the child with the
// two pipe ends, reads runs with `next_run` until the parent closes the
// command pipe, answers each with `tell`, and returns; the child then exits
// without running the parent's destructors.
//
// Single-threaded: a PacedChild belongs to the benchmark thread that made it.
// Failures are quiet: a child that could not start leaves port() at 0, a
// report that does not come in time makes next() answer false.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <type_traits>

template <class Report>
class PacedChild {
  static_assert(std::is_trivially_copyable_v<Report>, "a report crosses a pipe as bytes");

 public:
  using Serve = void (*)(int commands, int reports);

  explicit PacedChild(Serve serve) {
    if (::pipe(commands_) != 0 || ::pipe(reports_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(commands_[1]);
      ::close(reports_[0]);
      serve(commands_[0], reports_[1]);
      ::_exit(0);
    }
    ::close(commands_[0]);
    ::close(reports_[1]);
    Report r;
    if (pid_ > 0 && next(&r, 30000)) port_ = static_cast<uint16_t>(r.port);
  }
  ~PacedChild() {
    ::close(commands_[1]);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    ::close(reports_[0]);
  }
  PacedChild(const PacedChild&) = delete;
  PacedChild& operator=(const PacedChild&) = delete;

  uint16_t port() const { return port_; }

  // Asks the child for `moves_per_second` for `ms` milliseconds.
  void pace(int32_t moves_per_second, int32_t ms) {
    const int32_t command[2] = {moves_per_second, ms};
    (void)!::write(commands_[1], command, sizeof command);
  }

  // The child's next report, waiting at most `timeout_ms` (0: only if it is there).
  bool next(Report* r, int timeout_ms) {
    pollfd p{reports_[0], POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1 && ::read(reports_[0], r, sizeof *r) == sizeof *r;
  }

  // In the child: the next run asked for; false once the parent has gone.
  static bool next_run(int commands, int32_t* moves_per_second, int32_t* ms) {
    int32_t command[2];
    if (::read(commands, command, sizeof command) != sizeof command) return false;
    *moves_per_second = command[0];
    *ms = command[1];
    return true;
  }

  // In the child: hands a report to the parent.
  static void tell(int reports, const Report& r) { (void)!::write(reports, &r, sizeof r); }

 private:
  int commands_[2] = {-1, -1};
  int reports_[2] = {-1, -1};
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};
