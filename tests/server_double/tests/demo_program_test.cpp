// The demo server as a program keeps one trading day for the whole server:
// every link meets the same rows and books, a server started again on its
// state file goes on with the day (or, without one, opens a trading session
// of its own), --day opens a given day and SIGUSR1 moves to the next.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program_support.h"
#include "server_double/server_double.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"

namespace {

namespace sd = kelda::server_double;
using namespace sd::program_support;

int32_t word32(const sd::Bytes& b, std::size_t at) {
  if (b.size() < at + 4) return 0;
  return static_cast<int32_t>((uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
                              b[at + 3]);
}

double word64(const sd::Bytes& b, std::size_t at) {
  uint64_t bits = 0;
  for (std::size_t k = 0; k < 8 && at + k < b.size(); ++k) bits = (bits << 8) | b[at + k];
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

sd::Bytes zero() {
  sd::Bytes b;
  sd::put32(b, 0);
  return b;
}

// A client's link to the demo program, negotiated, and what it meets.
class DemoLink {
 public:
  explicit DemoLink(uint16_t port) {
    const int fd = connect_to(port);
    if (fd >= 0 && negotiate(fd)) link_ = std::make_unique<sd::Session>(fd);
    else if (fd >= 0) ::close(fd);
  }
  bool up() const { return link_ != nullptr; }

  // Reads until a message with `id` comes (none once the deadline passes);
  // messages read on the way are seen by `also`.
  template <typename Also>
  std::optional<sd::Message> until(uint16_t id, Also also) {
    const auto deadline = kelda::test::deadline(std::chrono::seconds(10));
    for (std::optional<sd::Message> m; std::chrono::steady_clock::now() < deadline && (m = link_->read_message(10000));) {
      if (m->id == id) return m;
      also(*m);
    }
    return std::nullopt;
  }
  std::optional<sd::Message> until(uint16_t id) {
    return until(id, [](const sd::Message&) {});
  }
  // The trading session's key and date the link was opened with (or moved
  // to).
  std::pair<std::string, int32_t> trading_session() {
    const std::optional<sd::Message> m = until(0x22);
    if (!m) return {};
    const std::string key(reinterpret_cast<const char*>(m->body.data()));
    return {key, word32(m->body, key.size() + 1 + 4)};
  }
  // Everything the server sent for requests made so far: its echo of a
  // probe comes after them.
  template <typename Also>
  void settle(Also also) {
    link_->send_message(0x5A, zero());
    until(0x5A, also);
  }
  // The day's trade rows from the first: sequence and number of each.
  std::vector<std::pair<int32_t, int64_t>> trades() {
    std::vector<std::pair<int32_t, int64_t>> rows;
    link_->send_message(0x1C, zero());
    settle([&](const sd::Message& m) {
      if (m.id == 0x806F) rows.emplace_back(word32(m.body, 0), static_cast<int64_t>(word64(m.body, 4)));
    });
    return rows;
  }
  // The current balance of the GAZP holding.
  double gazp() {
    double held = -1;
    link_->send_message(0x62, zero());
    settle([&](const sd::Message& m) {
      if (m.id != 0x8072) return;
      std::size_t at = 4;
      std::vector<std::string> codes;
      for (int i = 0; i < 4 && at < m.body.size(); ++i) {
        codes.emplace_back(reinterpret_cast<const char*>(m.body.data()) + at);
        at += codes.back().size() + 1;
      }
      if (codes.size() == 4 && codes[1] == "GAZP") held = word64(m.body, at + 16);
    });
    return held;
  }
  // A buy of GAZP at any price (it trades at the best offer): the reply's
  // status.
  int buy_gazp(int quantity) {
    std::string text;
    for (const auto& [value, width] : std::vector<std::pair<std::string, std::size_t>>{
             {"TQBR", 12}, {"GAZP", 12}, {"L01-00000F00", 12}, {"B", 1}, {"L", 1}, {"99999", 12},
             {std::to_string(quantity), 10}, {"DEMO1", 12}}) {
      text += value + std::string(width - value.size(), ' ');
    }
    sd::Bytes chunk;
    for (uint32_t w : {++trans_, 0u}) sd::put32(chunk, w);
    for (uint16_t w : {5, 11, 0, 1, 4}) sd::put16(chunk, w);
    sd::put16(chunk, static_cast<uint16_t>(text.size()));
    chunk.insert(chunk.end(), text.begin(), text.end());
    link_->send_message(0xFA, chunk);
    const std::optional<sd::Message> reply = until(0xF2);
    return reply ? static_cast<int16_t>((reply->body[8] << 8) | reply->body[9]) : -1;
  }
  void leave() { link_->send_message(sd::kLogout, {}); link_->wait_closed(); }

 private:
  std::unique_ptr<sd::Session> link_;
  uint32_t trans_ = 0;
};

// Two links, one after the other, to one running server: the second meets
// the first one's trade and the books it moved.
TEST(DemoProgram, EveryLinkMeetsTheSameTradingDay) {
  const uint16_t port = free_port();
  ASSERT_NE(port, 0) << "no free loopback port";
  Program p = start(port, {"9", "--demo", "7", "5"});
  std::pair<std::string, int32_t> session;
  std::vector<std::pair<int32_t, int64_t>> rows;
  {
    DemoLink first(port);
    ASSERT_TRUE(first.up());
    session = first.trading_session();
    ASSERT_EQ(first.buy_gazp(3), 3);
    rows = first.trades();
    ASSERT_EQ(rows.size(), 1u);
    first.leave();
  }
  DemoLink second(port);
  ASSERT_TRUE(second.up());
  EXPECT_EQ(second.trading_session(), session);
  EXPECT_EQ(second.trades(), rows) << "the day's trade is the server's, not the link's";
  EXPECT_EQ(second.gazp(), 1003);
  // A link that takes the day over while another holds it: the older one
  // is let go.
  DemoLink third(port);
  ASSERT_TRUE(third.up());
  EXPECT_EQ(third.trades(), rows);
  stop(p);
}

// A server started again on its state file goes on with the day: its key,
// its rows, its books, and numbers after the last; one without a state
// file opens a trading session of its own each start.
TEST(DemoProgram, AServerStartedAgainOnItsStateFileGoesOnWithTheDay) {
  const uint16_t port = free_port();
  ASSERT_NE(port, 0) << "no free loopback port";
  const std::string state = (kelda::test::test_dir() / "demo-state.txt").string();
  std::pair<std::string, int32_t> session;
  std::vector<std::pair<int32_t, int64_t>> rows;
  {
    Program p = start(port, {"9", "--demo", "7", "5", "--state", state});
    DemoLink link(port);
    ASSERT_TRUE(link.up());
    session = link.trading_session();
    ASSERT_EQ(link.buy_gazp(3), 3);
    rows = link.trades();
    ASSERT_EQ(rows.size(), 1u);
    stop(p);  // at once, the link still open
  }
  Program again = start(port, {"9", "--demo", "7", "5", "--state", state});
  DemoLink link(port);
  ASSERT_TRUE(link.up());
  EXPECT_EQ(link.trading_session(), session);
  EXPECT_EQ(link.trades(), rows);
  EXPECT_EQ(link.gazp(), 1003);
  ASSERT_EQ(link.buy_gazp(2), 3);
  const auto now = link.trades();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[1].first, 1);
  EXPECT_GT(now[1].second, rows[0].second) << "a number of the day is never given twice";
  EXPECT_EQ(link.gazp(), 1005);
  stop(again);

  std::string keys[2];
  for (std::string& key : keys) {
    Program p = start(port, {"9", "--demo", "7", "5"});
    DemoLink l(port);
    ASSERT_TRUE(l.up());
    key = l.trading_session().first;
    stop(p);
  }
  EXPECT_NE(keys[0], keys[1]) << "without a state file each start is a trading session of its own";
}

// --day opens the given trading day; SIGUSR1 moves the running server to
// the next one: the link is told, the day's rows are gone, the books open
// with what is held.
TEST(DemoProgram, OpensTheGivenDayAndMovesToTheNextOnTheSignal) {
  const uint16_t port = free_port();
  ASSERT_NE(port, 0) << "no free loopback port";
  Program p = start(port, {"9", "--demo", "7", "5", "--day", "20240229"});
  DemoLink link(port);
  ASSERT_TRUE(link.up());
  EXPECT_EQ(link.trading_session().second, 20240229);
  ASSERT_EQ(link.buy_gazp(4), 3);
  ASSERT_EQ(link.trades().size(), 1u);
  ::kill(p.pid, SIGUSR1);
  const auto next = link.trading_session();
  EXPECT_EQ(next.second, 20240301);
  EXPECT_NE(next.first.find("20240301"), std::string::npos) << next.first;
  EXPECT_TRUE(link.trades().empty());
  EXPECT_EQ(link.gazp(), 1004);
  stop(p);
}

}  // namespace
