// The server double's program as its tests start and meet it: a free port,
// the program started on it (waiting for the line that says it listens) and
// stopped, and the client's side of the negotiation up to the permissions.
// Single-threaded use from a test body.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/child_port.h"

extern char** environ;

namespace kelda::server_double::program_support {

using Bytes = std::vector<uint8_t>;

inline uint16_t free_port() { return kelda::test::port_for_a_child(0); }

inline int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in sa = kelda::test::loopback_address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return fd;
  ::close(fd);
  return -1;
}

inline Bytes read_n(int fd, std::size_t n) {
  Bytes out(n);
  std::size_t done = 0;
  while (done < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    ssize_t r = ::recv(fd, out.data() + done, n - done, 0);
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  out.resize(done);
  return out;
}

struct Program {
  pid_t pid = 0;
  int out = -1;
  std::string first_line;
};

// Starts the program with its arguments after the port and waits for the
// line that says it listens.
inline Program start(uint16_t port, std::vector<std::string> args) {
  const std::string program = SERVER_DOUBLE_PROGRAM;
  args.insert(args.begin(), {program, std::to_string(port)});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Program p;
  int out[2];
  if (::pipe(out) != 0) return p;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  ::posix_spawn(&p.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  p.out = out[0];
  for (char ch = 0; p.first_line.find('\n') == std::string::npos;) {
    pollfd pf{p.out, POLLIN, 0};
    if (::poll(&pf, 1, 5000) <= 0 || ::read(p.out, &ch, 1) != 1) break;
    p.first_line += ch;
  }
  return p;
}

inline void stop(Program& p) {
  ::close(p.out);
  ::kill(p.pid, SIGTERM);
  int status = 0;
  ::waitpid(p.pid, &status, 0);
}

// The client's side of the negotiation up to the permissions (9).
inline bool negotiate(int fd) {
  const Bytes provider = {0xFF, 0xFF, 0, 0, 0, 1, 'R', 'S', 'T', 'A', 0, 0, 0, 1, 0, 0, 0, 1,
                          'R', 'F', 'I', 'N'};
  const Bytes locale = {0xFF, 0xFF, 0, 0, 0, 1, 'R', 'S', 'T', 'A', 0, 0, 0, 2, 0, 0, 0, 9,
                        0, 0, 0, 1, 0, 0, 0, 1, 'R', 'F', 'I', 'N'};
  const Bytes rest = {0x00, 0x96, 0x00, 0x12, 0xF0, 0x03, 0, 3, 0, 0, 0, 2, 0, 0,
                      0, 0, 0, 0, 0, 0, 0, 3};
  ::send(fd, provider.data(), provider.size(), 0);
  if (read_n(fd, 26).size() != 26u) return false;
  ::send(fd, locale.data(), locale.size(), 0);
  if (read_n(fd, 22).size() != 22u) return false;
  ::send(fd, rest.data(), rest.size(), 0);
  return read_n(fd, 10) == Bytes{0x00, 0x08, 0xF0, 0x06, 0, 0, 0, 9, 0x61, 0x29};
}

}  // namespace kelda::server_double::program_support
