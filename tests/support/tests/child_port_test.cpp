// A child program's port lies below the range a listener of port 0 is served
// from, is free when handed out, and is passed over while someone holds it.
#include "testsupport/child_port.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(ChildPort, IsFreeBelowTheEphemeralRangeAndSkipsAPortInUse) {
  const int ephemeral = kelda::test::ephemeral_range_start();
  const uint16_t port = kelda::test::port_for_a_child(0);
  ASSERT_NE(port, 0);
  EXPECT_LT(port, ephemeral);
  EXPECT_GE(port, 1024);

  // Held by a listener, the same attempt gives another port.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_FALSE(kelda::test::loopback_port_is_free(port));
  const uint16_t other = kelda::test::port_for_a_child(0);
  EXPECT_NE(other, port);
  EXPECT_LT(other, ephemeral);
  ::close(fd);

  // A retry starts elsewhere.
  EXPECT_NE(kelda::test::port_for_a_child(1), kelda::test::port_for_a_child(0));
}

}  // namespace
