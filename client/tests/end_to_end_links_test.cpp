// The shipped client library against the server double's demo market
// across the ends of a connection: a history request that a dropped link
// left unanswered, the journal of an earlier run read back before the
// connection, a second factor the caller refuses, and the trades of a day
// that went on while the link was down. Only the C interface is used.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "server_double/market_messages.h"
#include "server_double/server_double.h"
#include "support/end_to_end_settings.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"

namespace sd = kelda::server_double;

namespace {

struct Event {
  uint32_t code;
  uintptr_t wparam;
  uintptr_t lparam;
  std::string text;  // the reason of a status event
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<Event> g_events;
std::vector<KelapiDataLineBar> g_bars;  // of every line, in delivery order

int on_event(uint32_t code, uintptr_t wparam, uintptr_t lparam) {
  Event e{code, wparam, lparam, {}};
  if (code == KELAPI_EVENT_NEWSTATUS && wparam == 1 && lparam != 0) e.text = reinterpret_cast<const char*>(lparam);
  std::lock_guard lock(g_mutex);
  g_events.push_back(e);
  g_changed.notify_all();
  return 0;
}

int on_bar(int32_t, const KelapiDataLineBar* bar, uintptr_t, const void*) {
  std::lock_guard lock(g_mutex);
  g_bars.push_back(*bar);
  g_changed.notify_all();
  return 0;
}

// Waits (with a generous deadline) until n events of the code have come.
std::vector<Event> wait_events(uint32_t code, std::size_t n) {
  std::unique_lock lock(g_mutex);
  std::vector<Event> found;
  g_changed.wait_for(lock, std::chrono::seconds(30), [&] {
    found.clear();
    for (const Event& e : g_events) {
      if (e.code == code) found.push_back(e);
    }
    return found.size() >= n;
  });
  return found;
}

// Waits until n bars of the date have been delivered; the count reached.
std::size_t wait_bars_of(uint32_t date, std::size_t n) {
  std::unique_lock lock(g_mutex);
  std::size_t count = 0;
  g_changed.wait_for(lock, std::chrono::seconds(30), [&] {
    count = 0;
    for (const KelapiDataLineBar& b : g_bars) count += b.date == date ? 1 : 0;
    return count >= n;
  });
  return count;
}

// Waits until the event of the code has come for the row number.
bool wait_row_event(uint32_t code, uintptr_t row) {
  std::unique_lock lock(g_mutex);
  return g_changed.wait_for(lock, std::chrono::seconds(30), [&] {
    for (const Event& e : g_events) {
      if (e.code == code && e.lparam == row) return true;
    }
    return false;
  });
}

// The trades of the desk are in the library's table, each announced under
// its row number (its sequence plus one).
void expect_trades_announced(const std::vector<sd::DemoTrade>& trades) {
  for (const sd::DemoTrade& t : trades) {
    SCOPED_TRACE("trade " + std::to_string(t.number));
    const auto row = static_cast<uint32_t>(t.sequence) + 1;
    ASSERT_TRUE(wait_row_event(KELAPI_EVENT_NEWTRADE, row));
    KelapiTradeRecord r{};
    ASSERT_EQ(KelapiGetTradeEx7(row, &r, sizeof r), KELAPI_OK);
    EXPECT_EQ(static_cast<int64_t>(r.trade_number), t.number);
  }
}

int refusing_token_callback(char*, uint32_t) { return 0; }

class EndToEndLinks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char folder[] = "/tmp/kelapi-e2e-links-XXXXXX";
    settings_folder_ = ::mkdtemp(folder);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(settings_folder_); }

  void SetUp() override {
    {
      std::lock_guard lock(g_mutex);
      g_events.clear();
      g_bars.clear();
    }
    settings_ = settings_folder_ + "/KeldaMobile.txt";
    kelda::kelapi::test::write_end_to_end_settings(settings_, server_.port());
    ASSERT_EQ(KelapiSetEventCallback(&on_event), KELAPI_OK);
    ASSERT_EQ(initialise(), KELAPI_OK);
  }
  void TearDown() override {
    KelapiUninitialize();
    KelapiSetTwoFactorAuthCallback(nullptr, nullptr, nullptr);
    KelapiSetEventCallback(nullptr);
  }

  KelapiResult initialise() { return KelapiInitializeEx3(0, kelda::test::test_dir().c_str(), settings_.c_str(), 0); }

  // Connects to a session that serves the market (with handlers of its own
  // installed after the market's) and opens its trading day. Orders are
  // permitted.
  std::unique_ptr<sd::Session> connect(sd::DemoMarket& market,
                                       const std::function<void(sd::Session&)>& handlers = {}) {
    auto result = std::async(std::launch::async, [] {
      char error[256] = "";
      return KelapiConnect("trader", "secret", error);
    });
    std::unique_ptr<sd::Session> session = server_.accept();
    if (!session) return nullptr;
    sd::HandshakeScript script;
    script.permissions = 0xC004;
    if (!session->handshake(script)) return nullptr;
    EXPECT_EQ(result.get(), KELAPI_OK);
    market.attach(*session);
    if (handlers) handlers(*session);
    session->serve();
    market.open(*session);
    return session;
  }

  static inline std::string settings_folder_;
  sd::ServerDouble server_;
  std::string settings_;
};

// SBER (server id 1001) is security 2 of class 1 in the demo market.
TEST_F(EndToEndLinks, AHistoryRequestLeftUnansweredByABrokenLinkIsAskedAgainAndTheChartFills) {
  sd::DemoMarket mute(11);
  auto s = connect(mute, [](sd::Session& session) { session.on(0x8031, [](sd::Session&, const sd::Message&) {}); });
  ASSERT_TRUE(s);
  ASSERT_EQ(wait_events(KELAPI_EVENT_START, 1).size(), 1u);
  int32_t line = 0;
  ASSERT_EQ(KelapiRegisterDataLine(1, 2, 1, on_bar, 0, &line), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(line), KELAPI_OK);
  ASSERT_TRUE(s->wait_for(0x8031));
  s->drop();
  ASSERT_EQ(wait_events(KELAPI_EVENT_NEWSTATUS, 1).size(), 1u);

  sd::DemoMarket market(11);
  auto again = connect(market);
  ASSERT_TRUE(again);
  ASSERT_EQ(wait_events(KELAPI_EVENT_START, 2).size(), 2u);
  const auto request = again->wait_for(0x8031);
  ASSERT_TRUE(request) << "the series is asked for again after the reconnect";
  EXPECT_EQ(sd::market::get32(request->body, 0), 1001);
  EXPECT_EQ(sd::market::get32(request->body, 12), 0) << "from the start: nothing was stored";
  const std::size_t history = market.feeds().history(1001, 1).size();
  ASSERT_GT(history, 0u);
  EXPECT_EQ(wait_bars_of(20240104, history), history) << "the previous day's history reaches the chart";
  EXPECT_TRUE(std::filesystem::exists(kelda::test::test_dir() / "archive" / "TQBR_SBER_1.dat"));
}

// An order journalled by the program this library replaces, in the 0x805B
// form (tag 50): the date of the journal it was read from, not 0.
TEST_F(EndToEndLinks, AnOlderOrderFormFromTheJournalTakesTheJournalsTradeDate) {
  sd::DemoMarket first(11);
  auto s = connect(first);
  ASSERT_TRUE(s);
  ASSERT_EQ(wait_events(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  EXPECT_TRUE(s->wait_for(sd::kLogout));

  std::string order(248, '\0');
  const auto put = [&](std::size_t at, const auto& value) { std::memcpy(order.data() + at, &value, sizeof value); };
  put(0, int32_t{0});            // sequence
  put(8, 4711.0);                // order number
  put(16, int32_t{101500});      // time
  put(20, uint32_t{1});          // active
  put(84, int32_t{1001});        // SBER's server id
  put(88, int32_t{27000});       // price
  put(92, int32_t{3});           // quantity
  put(172, int32_t{19990101});   // replaced by the current trade date
  const uint16_t length = static_cast<uint16_t>(order.size());
  const std::filesystem::path journal = kelda::test::test_dir() / "info.log";
  const std::string written = kelda::test::read_file_bytes(journal);
  ASSERT_GE(written.size(), 20u);
  kelda::test::write_file_bytes(journal, written + '\x32' + std::string(reinterpret_cast<const char*>(&length), 2) +
                                             order);

  ASSERT_EQ(initialise(), KELAPI_OK);
  KelapiOrderRecord r{};
  ASSERT_EQ(KelapiGetOrderEx6(1, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.trade_date, sd::DemoMarket::kTradingDate) << "the journal's trade date";
  EXPECT_EQ(r.security_number, 2u);
  EXPECT_DOUBLE_EQ(r.price, 270.0);

  // The server's trading day is the same: the order stays and is announced.
  sd::DemoMarket market(11);
  auto again = connect(market);
  ASSERT_TRUE(again);
  ASSERT_EQ(wait_events(KELAPI_EVENT_START, 2).size(), 2u);
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  const auto announced = wait_events(KELAPI_EVENT_NEWORDER, 1);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].lparam, 1u);
  ASSERT_EQ(KelapiGetOrderEx6(1, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.trade_date, sd::DemoMarket::kTradingDate);
}

TEST_F(EndToEndLinks, ARefusedSecondFactorEndsTheConnectionWithTheStatusEvent) {
  ASSERT_EQ(KelapiSetTwoFactorAuthCallback(nullptr, refusing_token_callback, nullptr), KELAPI_OK);
  sd::DemoMarket market(11);
  auto s = connect(market);
  ASSERT_TRUE(s);
  ASSERT_EQ(wait_events(KELAPI_EVENT_START, 1).size(), 1u);
  s->send_message(0xFB, {});
  const auto status = wait_events(KELAPI_EVENT_NEWSTATUS, 1);
  ASSERT_EQ(status.size(), 1u) << "the caller learns that the connection is gone";
  EXPECT_EQ(status[0].wparam, 1u);
  EXPECT_EQ(status[0].text, "Connection was broken!");
  EXPECT_TRUE(s->wait_for(sd::kLogout)) << "the library ended it";
  EXPECT_EQ(KelapiDisconnect(), KELAPI_E_NOT_CONNECTED);
  for (const sd::Message& m : s->recorded()) EXPECT_NE(m.id, 0xFC) << "nothing answered the server";

  // Connecting again works.
  sd::DemoMarket next(11);
  auto again = connect(next);
  ASSERT_TRUE(again);
  EXPECT_EQ(wait_events(KELAPI_EVENT_START, 2).size(), 2u);
}

// A trade of the day made while the link was down, and then one made on the
// new link before the caller books trades again: the library takes rows in
// order and asks only for those after the last it holds, so the new link
// must not hand it the later trade ahead of the booking's request, or the
// one in between is never asked for.
TEST_F(EndToEndLinks, ATradeMadeWhileTheLinkWasDownReachesTheTableWhenTradesAreBookedAgain) {
  sd::DemoMarket market(11);
  sd::DemoTrading desk(market);
  const int32_t price = market.security(1001)->price;
  auto s = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(s);
  ASSERT_EQ(wait_events(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  ASSERT_TRUE(s->wait_for(0x1C));
  desk.fill(*s, 1001, false, price, 1, "ACC1");
  ASSERT_EQ(wait_events(KELAPI_EVENT_NEWTRADE, 1).size(), 1u);
  s->drop();
  ASSERT_EQ(wait_events(KELAPI_EVENT_NEWSTATUS, 1).size(), 1u);
  const sd::DemoTrade unseen = desk.fill(*s, 1001, true, price, 2, "ACC1");  // the link is down

  auto again = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(again);
  ASSERT_EQ(wait_events(KELAPI_EVENT_START, 2).size(), 2u);
  const sd::DemoTrade later = desk.fill(*again, 1001, false, price, 3, "ACC1");
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);

  expect_trades_announced({unseen, later});
}

// The next trading day: the library forgets the day before's trades and
// learns the day's securities again before it books trades again. A trade
// made as the day opens, and one made once the day has started, both reach
// the table when trades are booked again: the link must not hand the library
// the day's trades ahead of the booking, or the first (of a security not yet
// known again) is dropped, the second taken, and the booking then asks only
// for the trades after it.
TEST_F(EndToEndLinks, TheTradesOfTheNextDayReachTheTableWhenTradesAreBookedAgain) {
  sd::DemoMarket market(11);
  sd::DemoTrading desk(market);
  const int32_t price = market.security(1001)->price;
  auto s = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(s);
  ASSERT_EQ(wait_events(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  // A trade of the day: it reaches the library once the desk has taken the
  // booking's request, either with the answer or as it is made.
  desk.fill(*s, 1001, false, price, 1, "ACC1");
  ASSERT_EQ(wait_events(KELAPI_EVENT_NEWTRADE, 1).size(), 1u);

  desk.new_trading_day();
  market.new_trading_day(*s);
  const sd::DemoTrade opening = desk.fill(*s, 1001, false, price, 1, "ACC1");
  ASSERT_EQ(wait_events(KELAPI_EVENT_START, 2).size(), 2u);
  {
    std::lock_guard lock(g_mutex);
    g_events.clear();  // the row numbers of the next day start again from 1
  }
  const sd::DemoTrade started = desk.fill(*s, 1001, true, price, 2, "ACC1");
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  expect_trades_announced({opening, started});
}

// A request for trades sent on one day can reach the server after it has
// opened the next: the server then answers it with the next day's trades.
// The first of them comes while the library asks for the day's securities
// again and is dropped (its security is not known yet); a later one comes
// once they are known. The booking of the day brings both.
TEST_F(EndToEndLinks, ATradeDroppedWhileTheDaysSecuritiesAreAskedForComesWithTheDaysBooking) {
  sd::DemoMarket market(11);
  sd::DemoTrading desk(market);
  const int32_t price = market.security(1001)->price;
  auto s = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(s);
  ASSERT_EQ(wait_events(KELAPI_EVENT_START, 1).size(), 1u);

  // The desk opens the next day before it reads the booking's request of
  // the day before (the orders' request behind it shows it has been read).
  desk.new_trading_day();
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  ASSERT_TRUE(s->wait_for(0x1E));
  market.new_trading_day(*s);
  // Right behind the day's classes, ahead of the answer to the library's
  // question for the day's securities.
  const sd::DemoTrade opening = desk.fill(*s, 1001, false, price, 1, "ACC1");
  ASSERT_EQ(wait_events(KELAPI_EVENT_START, 2).size(), 2u);
  {
    std::lock_guard lock(g_mutex);
    g_events.clear();  // the row numbers of the next day start again from 1
  }
  const sd::DemoTrade started = desk.fill(*s, 1001, true, price, 2, "ACC1");
  // The later trade reaches the library before the day's booking: the
  // library answers the session information sent behind it once it has
  // read it.
  std::size_t answers = 0;
  for (const sd::Message& m : s->recorded()) answers += m.id == 0xA5 ? 1 : 0;
  s->send_message(0x803D, sd::market::session_info(1, "Demo server", "Demo session"));
  ASSERT_TRUE(s->wait_for(0xA5, kelda::test::patience_ms(), answers));
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  expect_trades_announced({opening, started});
}

}  // namespace
