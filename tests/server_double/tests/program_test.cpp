// The server double as a program: it listens on the port given on its command
// line and runs the negotiation with a client up to the permissions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program_support.h"
#include "server_double/server_double.h"

extern char** environ;

namespace {

using namespace kelda::server_double::program_support;

TEST(ServerDoubleProgram, ListensOnTheGivenPortAndNegotiates) {
  const uint16_t port = free_port();
  ASSERT_NE(port, 0) << "no free loopback port";
  Program p = start(port, {"9"});
  EXPECT_EQ(p.first_line, "server_double: listening on 127.0.0.1:" + std::to_string(port) + "\n");
  int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(negotiate(fd));
  ::close(fd);
  stop(p);
}

// With --demo the client gets the demo market: the session information
// first, then the trading day and the classes.
TEST(ServerDoubleProgram, WithDemoOpensTheDemoMarket) {
  const uint16_t port = free_port();
  ASSERT_NE(port, 0) << "no free loopback port";
  Program p = start(port, {"9", "--demo", "7", "60000"});
  int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(negotiate(fd));
  const Bytes head = read_n(fd, 8);
  ASSERT_EQ(head.size(), 8u);
  EXPECT_EQ(head[2], 0x80);
  EXPECT_EQ(head[3], 0x3D);
  EXPECT_EQ(head[4], 0) << "session id 1, big-endian";
  EXPECT_EQ(head[7], 1);
  ::close(fd);
  stop(p);
}

// Runs the program with `args` to its end: what it wrote to its standard
// output and error, and its exit status.
struct Ran {
  std::string out;
  int status = -1;
};
Ran run_to_end(std::vector<std::string> args) {
  const std::string program = SERVER_DOUBLE_PROGRAM;
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Ran r;
  int out[2];
  if (::pipe(out) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char buffer[512];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) r.out.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

TEST(ServerDoubleProgram, HelpPrintsTheUsageWithEveryArgument) {
  const std::string usage =
      "usage: server_double PORT [PERMISSIONS] [--demo SEED [INTERVAL]] [--day YYYYMMDD] [--state FILE]\n";
  for (const char* help : {"--help", "-h"}) {
    const Ran r = run_to_end({help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
    for (const char* argument : {"\n  PORT ", "\n  PERMISSIONS ", "\n  --demo ", "\n  SEED ", "\n  INTERVAL ",
                                 "\n  --day ", "\n  --state ", "SIGUSR1", "\n  --help"}) {
      EXPECT_NE(r.out.find(argument), std::string::npos) << argument << " is not explained:\n" << r.out;
    }
  }
  // A port that is none says so under the program's name, with the usage.
  for (const char* port : {"x", "0", "65536", "80x"}) {
    const Ran r = run_to_end({port});
    EXPECT_EQ(r.status, 2) << port;
    EXPECT_EQ(r.out.rfind(std::string("server_double: bad port \"") + port + "\"\n" + usage, 0), 0u) << r.out;
  }
  for (const char* day : {"2024", "20241301", "20240132", "x"}) {
    const Ran r = run_to_end({"1", "0", "--demo", "--day", day});
    EXPECT_EQ(r.status, 2) << day;
    EXPECT_EQ(r.out.rfind(std::string("server_double: bad trading day \"") + day + "\"\n" + usage, 0), 0u) << r.out;
  }
}

// The demo client's limits through the program: nothing moves them while
// the market moves, the client's own trade moves them at once.
TEST(ServerDoubleProgram, TheDemoBooksMoveWithTheClientsOwnTradesOnly) {
  namespace sd = kelda::server_double;
  const uint16_t port = free_port();
  ASSERT_NE(port, 0) << "no free loopback port";
  Program p = start(port, {"9", "--demo", "7", "5"});
  const int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(negotiate(fd));
  sd::Session link(fd);
  const auto zero = [] {
    sd::Bytes b;
    sd::put32(b, 0);
    return b;
  };
  // Twenty-five moves of the market: its quotes, one a move, counted.
  link.send_message(0xC0, zero());
  for (int quotes = 0; quotes < 25;) {
    std::optional<sd::Message> m = link.read_message(5000);
    ASSERT_TRUE(m) << "the market stands still";
    if (m->id == 0x804F) ++quotes;
  }
  // The GAZP holding's quantities: opening balance and limit, current
  // balance and limit, locked for sale and for purchase.
  const auto gazp = [&]() -> std::vector<double> {
    for (std::optional<sd::Message> m; (m = link.read_message(5000));) {
      if (m->id != 0x8072) continue;
      // The limit's number, then four terminated codes: the account, the
      // security, the firm and the client.
      std::vector<std::string> codes;
      std::size_t at = 4;
      for (int i = 0; i < 4 && at < m->body.size(); ++i) {
        codes.emplace_back(reinterpret_cast<const char*>(m->body.data()) + at);
        at += codes.back().size() + 1;
      }
      if (codes.size() < 2 || codes[1] != "GAZP" || m->body.size() < at + 6 * 8) continue;
      std::vector<double> q;
      for (std::size_t i = 0; i < 6; ++i) {
        uint64_t bits = 0;
        for (std::size_t k = 0; k < 8; ++k) bits = (bits << 8) | m->body[at + 8 * i + k];
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        q.push_back(d);
      }
      return q;
    }
    return {};
  };
  link.send_message(0x62, zero());
  EXPECT_EQ(gazp(), (std::vector<double>{1000, 0, 1000, 0, 0, 0}));
  // A buy of 3 at any price: it trades at the best offer.
  std::string text;
  for (const auto& [value, width] : std::vector<std::pair<std::string, std::size_t>>{
           {"TQBR", 12}, {"GAZP", 12}, {"L01-00000F00", 12}, {"B", 1}, {"L", 1}, {"99999", 12}, {"3", 10},
           {"DEMO1", 12}}) {
    text += value + std::string(width - value.size(), ' ');
  }
  sd::Bytes chunk;
  for (uint32_t w : {1u, 0u}) sd::put32(chunk, w);
  for (uint16_t w : {5, 11, 0, 1, 4}) sd::put16(chunk, w);
  sd::put16(chunk, static_cast<uint16_t>(text.size()));
  chunk.insert(chunk.end(), text.begin(), text.end());
  link.send_message(0xFA, chunk);
  EXPECT_EQ(gazp(), (std::vector<double>{1000, 0, 1003, 0, 0, 0}));
  link.drop();
  stop(p);
}

}  // namespace
