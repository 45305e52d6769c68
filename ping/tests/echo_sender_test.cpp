#include "ping/echo_sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

namespace kelda::ping {
namespace {

struct SystemPing {
  int received = -1;
  double max_ms = -1;
};

// Runs the system's ping on the loopback and reads its summary.
SystemPing run_system_ping(int count) {
  const std::string command = "ping -n -c " + std::to_string(count) + " -i 0.2 -W 2 127.0.0.1 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  SystemPing result;
  std::smatch match;
  if (std::regex_search(output, match, std::regex(R"((\d+) received)"))) result.received = std::stoi(match[1]);
  if (std::regex_search(output, match, std::regex(R"(= [\d.]+/[\d.]+/([\d.]+)/)"))) result.max_ms = std::stod(match[1]);
  return result;
}

TEST(IcmpEchoSender, LoopbackAnswersLikeTheSystemPing) {
  IcmpEchoSender sender;
  if (!sender.open()) GTEST_SKIP() << sender.error_text();
  constexpr int count = 3;
  int answered = 0;
  int max_ms = 0;
  for (int i = 0; i < count; ++i) {
    const EchoResult result = sender.send_echo(inet_addr("127.0.0.1"), std::chrono::milliseconds(2000));
    if (result.answered) ++answered;
    max_ms = std::max(max_ms, result.round_trip_ms);
    EXPECT_GE(result.round_trip_ms, 0);
  }
  const SystemPing system = run_system_ping(count);
  EXPECT_EQ(answered, count);
  ASSERT_EQ(system.received, count) << "the system's ping did not answer";
  // Same order: loopback answers well inside the 2000 ms time-out either
  // way, even on a machine whose every core is busy.
  EXPECT_LT(max_ms, 1000);
  EXPECT_LT(system.max_ms, 1000.0);
  EXPECT_LT(std::abs(max_ms - system.max_ms), 1000.0);
}

int read_ttl(int fd) {
  int value = -1;
  socklen_t size = sizeof value;
  return ::getsockopt(fd, IPPROTO_IP, IP_TTL, &value, &size) == 0 ? value : -1;
}

// The echo leaves with a time to live of 128 on either socket the sender may
// take (the system's default is 64), and on the one it did take.
TEST(IcmpEchoSender, RequestsLeaveWithATimeToLiveOf128) {
  int tried = 0;
  for (const int type : {SOCK_DGRAM, SOCK_RAW}) {
    SCOPED_TRACE(type == SOCK_DGRAM ? "ICMP datagram socket" : "raw socket");
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) continue;  // not allowed here
    ++tried;
    EXPECT_NE(read_ttl(fd), kEchoTtl) << "the system's default differs, or the test proves nothing";
    EXPECT_TRUE(set_echo_ttl(fd));
    EXPECT_EQ(read_ttl(fd), kEchoTtl);
    ::close(fd);
  }
  IcmpEchoSender sender;
  EXPECT_EQ(sender.ttl(), -1);
  if (!sender.open()) GTEST_SKIP() << sender.error_text();
  EXPECT_GT(tried, 0);
  EXPECT_EQ(kEchoTtl, 128);
  EXPECT_EQ(sender.ttl(), 128) << (sender.raw() ? "raw socket" : "datagram socket");
}

}  // namespace
}  // namespace kelda::ping
