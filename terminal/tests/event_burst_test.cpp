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
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "testsupport/test_dir.h"
#include "ui/loop.h"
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

class EventBurst : public ::testing::TestWithParam<Burst> {
 protected:
  void SetUp() override {
    ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
    reset_log();
    app = std::make_unique<TerminalApp>(client);
    ASSERT_TRUE(app->init_instance());
  }
  void TearDown() override { app.reset(); }
  std::string log() { return test::read_file_bytes(test::test_dir() / "infolog.txt"); }

  ui::HeadlessUi ui;
  FakeClient client{100};
  std::unique_ptr<TerminalApp> app;
};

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

}  // namespace
}  // namespace kelda::terminal
