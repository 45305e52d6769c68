// Test support: a loopback TCP port for a program a test starts (a proxy
// daemon, the server double's own program) and then connects to.
// Threading: any thread. Ownership: nothing is held; the port is checked free
// and let go, for the program to bind. Errors: 0 when no free port was found.
//
// A port found by binding port 0 and letting it go comes from the kernel's
// ephemeral range, from which every listener bound to port 0 is served: a
// test in another process (a server double) may be handed that port before
// the program binds it, and the test's probe for the program's listener then
// connects to the other test's server, whose first accepted connection is the
// probe instead of its own client. Ports below the ephemeral range are never
// handed out that way. Candidates are spread by process and attempt, so that
// test programs running side by side start at different ports, and a port in
// use now is passed over.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace kelda::test {

// The first port of the kernel's ephemeral range (32768 when it cannot be read).
inline int ephemeral_range_start() {
  int start = 32768;
  if (std::FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
    char text[64] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    int value = 0;
    const char* begin = text;
    while (begin < text + n && (*begin == ' ' || *begin == '\t')) ++begin;
    if (std::from_chars(begin, text + n, value).ec == std::errc{} && value > 2048) start = value;
  }
  return start;
}

// 127.0.0.1:port, for a bind or a connect.
inline sockaddr_in loopback_address(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

inline bool loopback_port_is_free(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in sa = loopback_address(port);
  const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return free;
}

// A free port below the ephemeral range for the attempt'th start of a
// program (a caller that retries passes 0, 1, 2, ...).
inline uint16_t port_for_a_child(unsigned attempt) {
  const int end = ephemeral_range_start();
  const int base = end > 12000 ? 10000 : 1024;
  const auto span = static_cast<uint32_t>(end - base);
  const uint32_t spread = static_cast<uint32_t>(::getpid()) * 2654435761u + attempt * 7919u;
  for (uint32_t i = 0; i < 256; ++i) {
    const auto port = static_cast<uint16_t>(base + (spread + i * 101u) % span);
    if (loopback_port_is_free(port)) return port;
  }
  return 0;
}

}  // namespace kelda::test
