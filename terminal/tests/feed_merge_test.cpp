// A feed faster than the terminal: a security's repeated price lists and
// current values wait for the user-interface thread once, merged (each
// parameter's newest value kept), while every row event waits on its own;
// nothing merges across the coming of a class; and the header shows while
// the terminal is behind the feed and stops showing once it has caught up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_client.h"
#include "fake_terminal.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "testsupport/test_dir.h"
#include "ui/loop.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

constexpr uint32_t kClass = 1;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kYellow = 0x00FFFF;

// Counts the price lists the terminal reads.
class CountingClient : public FakeClient {
 public:
  CountingClient() : FakeClient(100) {}
  int price_reads = 0;
  KelapiResult get_price(uint32_t c, uint32_t s, uint16_t* count, KelapiPriceRecord** records) override {
    ++price_reads;
    return FakeClient::get_price(c, s, count, records);
  }
};

// A current-values event of one security, as the library raises it.
void raise_values(uint32_t security, const std::vector<std::pair<const char*, double>>& values) {
  std::vector<KelapiValueRecord> records(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    records[i].value = values[i].second;
    std::strncpy(records[i].db_name, values[i].first, sizeof records[i].db_name - 1);
  }
  KelapiDataEvent header{};
  header.values = records.data();
  header.count = static_cast<uint32_t>(records.size());
  header.class_number = kClass;
  header.security_number = security;
  DataFeedManager::on_client_event(KELAPI_EVENT_NEWDATAEX, reinterpret_cast<uintptr_t>(&header), 0);
}

class FeedMerge : public FakeTerminalTest<::testing::Test, CountingClient> {
 protected:
  void SetUp() override {
    FakeTerminalTest::SetUp();
    if (HasFatalFailure()) return;
    ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
    ASSERT_TRUE(m().connect_to_server(false));
    start();
    client.book.resize(2);
  }
  void start() {
    KelapiStartInfo info{};
    info.trade_date = 20240105;
    DataFeedManager::on_client_event(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
    DataFeedManager::on_client_event(KELAPI_EVENT_NEWCLASS, 0, kClass);
    ui::process_pending();
  }
  double value(uint32_t security, uint16_t param) {
    const SecurityRecord* sec = m().tables().find_security(kClass, security);
    if (sec == nullptr) return -1;
    const auto it = sec->values.find(param);
    return it == sec->values.end() ? 0 : it->second;
  }
  // The colour the header's date field was last drawn in (0 for none).
  COLORREF date_field_colour() const {
    COLORREF colour = 0;
    for (const ui::CanvasRecord& r : ui.screen_records()) {
      const COLORREF c = r.brush.color;
      if (r.op == ui::CanvasOp::fill_rect && (c == kRed || c == kGreen || c == kYellow)) colour = c;
    }
    return colour;
  }
};

// Far more events than the user-interface queue holds, raised while the
// user-interface thread waits: the ten securities' price lists are read once
// each, their values end as the newest of each parameter (the bid came only
// with every other value event), and every trade among them is kept, in
// order. Nothing had to wait outside the queue.
TEST_F(FeedMerge, RepeatedPricesAndValuesOfASecurityWaitOnceAndEveryRowEventStays) {
  constexpr uint32_t kRounds = 12000;
  constexpr uint32_t kSecurities = 10;
  constexpr uint32_t kTradeEvery = 100;
  client.price_reads = 0;
  std::thread library([] {
    for (uint32_t r = 1; r <= kRounds; ++r) {
      for (uint32_t s = 1; s <= kSecurities; ++s) {
        DataFeedManager::on_client_event(KELAPI_EVENT_NEWPRICE, kClass, s);
        if (r % 2 == 0) {
          raise_values(s, {{"LAST", static_cast<double>(r + s)}, {"BID", 2.0 * r}});
        } else {
          raise_values(s, {{"LAST", static_cast<double>(r + s)}});
        }
      }
      if (r % kTradeEvery == 0) DataFeedManager::on_client_event(KELAPI_EVENT_NEWTRADE, 0, r / kTradeEvery);
    }
  });
  library.join();
  for (int turn = 0; turn < 1000 && m().tables().trades.size() < kRounds / kTradeEvery; ++turn) {
    ui::process_pending();
  }
  ui::process_pending();
  EXPECT_EQ(client.price_reads, static_cast<int>(kSecurities)) << "a repeated price list waited on its own";
  for (uint32_t s = 1; s <= kSecurities; ++s) {
    EXPECT_EQ(value(s, 1), static_cast<double>(kRounds + s)) << "LAST of S" << s;
    EXPECT_EQ(value(s, 2), 2.0 * kRounds) << "BID of S" << s;
    EXPECT_EQ(value(s, 3), 0) << "OFFER of S" << s;
  }
  ASSERT_EQ(m().tables().trades.size(), kRounds / kTradeEvery);
  for (uint32_t i = 0; i < kRounds / kTradeEvery; ++i) {
    EXPECT_EQ(m().tables().trades[i]->trade_number, i + 1) << "row " << i;
  }
  const std::string text = log();
  EXPECT_EQ(text.find("fell behind the client library"), std::string::npos) << text;
}

// Values and a price list raised in a new trading session before its class
// came are never merged with those raised after the class: the ones after
// it are what the session's tables hold.
TEST_F(FeedMerge, WhatComesAfterAClassIsNotMergedIntoWhatCameBeforeIt) {
  DataFeedManager::on_client_event(KELAPI_EVENT_NEWSTATUS, 2, 0);
  raise_values(7, {{"LAST", 1}});
  DataFeedManager::on_client_event(KELAPI_EVENT_NEWPRICE, kClass, 7);
  KelapiStartInfo info{};
  info.trade_date = 20240108;
  DataFeedManager::on_client_event(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
  DataFeedManager::on_client_event(KELAPI_EVENT_NEWCLASS, 0, kClass);
  raise_values(7, {{"LAST", 2}});
  DataFeedManager::on_client_event(KELAPI_EVENT_NEWPRICE, kClass, 7);
  client.price_reads = 0;
  ui::process_pending();
  ASSERT_TRUE(m().started());
  EXPECT_EQ(value(7, 1), 2) << "the value raised after the class was handled before it";
  EXPECT_EQ(client.price_reads, 1) << "the price list raised after the class was handled before it";
  const SecurityRecord* sec = m().tables().find_security(kClass, 7);
  ASSERT_NE(sec, nullptr);
  EXPECT_EQ(sec->prices.size(), 2u);
}

// Rows announced faster than the terminal handles them: while thousands
// wait, the header's date field turns from green to yellow (what the
// windows show is not the server's present state); once they are handled
// it is green again.
TEST_F(FeedMerge, TheHeaderShowsWhileTheTerminalIsBehindTheFeed) {
  constexpr uint32_t kRows = 5000;
  ui::process_pending();
  ASSERT_EQ(date_field_colour(), kGreen);
  std::thread library([] {
    for (uint32_t n = 1; n <= kRows; ++n) DataFeedManager::on_client_event(KELAPI_EVENT_NEWTRADE, 0, n);
  });
  library.join();
  ui.clear_screen_records();
  std::size_t shown_at = 0;
  ui::run_loop_until([&] {
    if (shown_at == 0 && date_field_colour() == kYellow) shown_at = m().tables().trades.size();
    return shown_at != 0 || m().tables().trades.size() == kRows;
  });
  EXPECT_GT(shown_at, 0u) << "the header never showed that the terminal was behind";
  EXPECT_LT(shown_at, kRows / 2) << "it showed only when nearly caught up";
  ui::process_pending();
  ASSERT_EQ(m().tables().trades.size(), kRows);
  EXPECT_EQ(date_field_colour(), kGreen) << "still shown behind after catching up";
}

}  // namespace
}  // namespace kelda::terminal
