// A burst of client events larger than the user-interface queue, raised on a
// library thread while the user-interface thread waits for the library (as
// it does inside the library's calls): the library thread never waits for
// the user-interface thread, and every row it announced reaches the
// terminal's tables once, in the order announced, with the log saying that
// the terminal fell behind and caught up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "fake_client.h"
#include "fake_terminal.h"
#include "pumping_boxes.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "testsupport/test_dir.h"
#include "ui/loop.h"
#include "ui/services.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

// The user-interface queue holds 100,000 messages.
constexpr uint32_t kQueueLimit = 100000;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

struct Burst {
  const char* name;
  uint32_t rows;       // own trades announced at once
  std::size_t spells;  // bursts in a row, each drained before the next
};

void PrintTo(const Burst& b, std::ostream* out) { *out << b.name; }

class EventBurst : public FakeTerminalTest<::testing::TestWithParam<Burst>, FakeClient, 100u> {};

TEST_P(EventBurst, EveryAnnouncedRowReachesTheTablesOnceInOrder) {
  const Burst& b = GetParam();
  DataFeedManager& m = app->data();
  uint32_t announced = 0;
  for (std::size_t spell = 0; spell < b.spells; ++spell) {
    // The user-interface thread waits for the library while the library's
    // thread announces the rows: a producer that waited for room in the
    // queue would never finish.
    ui::process_pending();  // an empty queue to begin with
    const uint32_t first = announced + 1;
    std::thread library([first, &b] {
      for (uint32_t n = first; n < first + b.rows; ++n) {
        DataFeedManager::on_client_event(KELAPI_EVENT_NEWTRADE, 0, n);
      }
    });
    library.join();
    announced += b.rows;
    for (int turn = 0; turn < 100000 && m.tables().trades.size() < announced; ++turn) ui::process_pending();
    ui::process_pending();  // nothing more may come
    ASSERT_EQ(m.tables().trades.size(), announced) << "spell " << spell;
  }
  for (uint32_t i = 0; i < announced; ++i) {
    ASSERT_EQ(m.tables().trades[i]->trade_number, i + 1) << "row " << i;
  }
  const std::string text = log();
  const bool overflowed = b.rows > kQueueLimit;
  EXPECT_EQ(count_of(text, "fell behind the client library"), overflowed ? b.spells : 0) << text;
  EXPECT_EQ(count_of(text, "caught up with the client library"), overflowed ? b.spells : 0) << text;
  if (overflowed) {
    EXPECT_NE(text.find("(" + std::to_string(b.rows - kQueueLimit) + " client events had waited)"),
              std::string::npos)
        << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Bursts, EventBurst,
                         ::testing::Values(Burst{"WithinTheQueue", 20000, 1},
                                           Burst{"BeyondTheQueue", 110000, 1},
                                           Burst{"TwoSpellsBehindInARow", 105000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

class EventBacklogBox : public FakeTerminalTest<::testing::Test, FakeClient, 100u> {};

// A transaction's reply that waited in the backlog opens its box from inside
// a turn of the backlog. While the box is up, its loop goes on with the rows
// that waited behind the reply and with those the library raises meanwhile:
// the tables follow the feed instead of freezing until OK. Each row reaches
// them once, in order.
TEST_F(EventBacklogBox, RowsKeepComingWhileAReplyBoxOpenedFromTheBacklogIsUp) {
  const auto boxes = std::make_shared<PumpingBoxes>();
  const std::shared_ptr<ui::Services> previous = ui::set_services(boxes);
  DataFeedManager& m = app->data();
  const std::string reply = "order accepted";
  constexpr uint32_t kBehindReply = 5000;
  constexpr uint32_t kDuringBox = 5000;
  const auto raise = [](uint32_t from, uint32_t to) {
    for (uint32_t n = from; n <= to; ++n) DataFeedManager::on_client_event(KELAPI_EVENT_NEWTRADE, 0, n);
  };
  ui::process_pending();
  std::thread library([&] {
    raise(1, kQueueLimit);  // fills the queue: what follows waits in the backlog
    DataFeedManager::on_client_event(KELAPI_EVENT_TRANSREPLY, 0, reinterpret_cast<uintptr_t>(reply.c_str()));
    raise(kQueueLimit + 1, kQueueLimit + kBehindReply);
  });
  library.join();
  const uint32_t total = kQueueLimit + kBehindReply + kDuringBox;
  std::size_t at_open = 0;
  std::size_t while_open = 0;
  boxes->while_open = [&] {
    at_open = m.tables().trades.size();
    std::thread more([&] { raise(kQueueLimit + kBehindReply + 1, total); });
    more.join();
    for (int turn = 0; turn < 10000 && m.tables().trades.size() < total; ++turn) ui::process_pending();
    while_open = m.tables().trades.size();
  };
  boxes->answer_message_box(ui::id::ok, u"order accepted");
  for (int turn = 0; turn < 10000 && m.tables().trades.size() < total; ++turn) ui::process_pending();
  ui::process_pending();
  ui::set_services(previous);
  EXPECT_TRUE(boxes->all_used()) << "the reply's box was not shown";
  EXPECT_EQ(at_open, kQueueLimit);
  EXPECT_EQ(while_open, total) << "the tables stood still while the reply's box was up";
  ASSERT_EQ(m.tables().trades.size(), total);
  for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(m.tables().trades[i]->trade_number, i + 1) << "row " << i;
  const std::string text = log();
  EXPECT_EQ(count_of(text, "fell behind the client library"), 1u) << text;
  EXPECT_EQ(count_of(text, "caught up with the client library"), 1u) << text;
}

}  // namespace
}  // namespace kelda::terminal
