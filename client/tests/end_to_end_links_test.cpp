// The shipped client library against the server double's demo market
// across the ends of a connection: a history request that a dropped link
// left unanswered, the journal of an earlier run read back before the
// connection, a second factor the caller refuses, the trades of a day
// that went on while the link was down, and the day's rows announced by the
// bookings of a caller started again on its work folder. Only the C
// interface is used.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "server_double/market_messages.h"
#include "server_double/server_double.h"
#include "support/end_to_end_settings.h"
#include "support/event_log.h"
#include "support/own_rows.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"

namespace sd = kelda::server_double;
using kelda::kelapi::test::EventLog;
using kelda::kelapi::test::MadeRow;

namespace {

struct Event {
  uint32_t code;
  uintptr_t wparam;
  uintptr_t lparam;
  std::string text;  // the reason of a status event
};

EventLog<Event> g_events;
EventLog<KelapiDataLineBar> g_bars;  // of every line, in delivery order

int on_event(uint32_t code, uintptr_t wparam, uintptr_t lparam) {
  Event e{code, wparam, lparam, {}};
  if (code == KELAPI_EVENT_NEWSTATUS && wparam == 1 && lparam != 0) e.text = reinterpret_cast<const char*>(lparam);
  g_events.add(std::move(e));
  return 0;
}

int on_bar(int32_t, const KelapiDataLineBar* bar, uintptr_t, const void*) {
  g_bars.add(*bar);
  return 0;
}

// Waits until n bars of the date have been delivered; the count reached.
std::size_t wait_bars_of(uint32_t date, std::size_t n) {
  return g_bars.wait_matching([date](const KelapiDataLineBar& b) { return b.date == date; }, n).size();
}

// The trades of the desk are in the library's table, each announced under
// its row number (its sequence plus one).
void expect_trades_announced(const std::vector<sd::DemoTrade>& trades) {
  for (const sd::DemoTrade& t : trades) {
    SCOPED_TRACE("trade " + std::to_string(t.number));
    const auto row = static_cast<uint32_t>(t.sequence) + 1;
    ASSERT_TRUE(g_events.wait_row(KELAPI_EVENT_NEWTRADE, row));
    KelapiTradeRecord r{};
    ASSERT_EQ(KelapiGetTradeEx7(row, &r, sizeof r), KELAPI_OK);
    EXPECT_EQ(static_cast<int64_t>(r.trade_number), t.number);
  }
}

int refusing_token_callback(char*, uint32_t) { return 0; }

class EndToEndLinks : public ::testing::Test {
 protected:
  // The network stack is initialised once in the process, with the settings
  // file of the first connect, and goes on choosing the cipher provider from
  // that file: the settings live as long as the test program, for both
  // suites of this fixture.
  static std::string settings_file() {
    const std::filesystem::path folder = kelda::test::program_dir() / "end-to-end-links";
    std::filesystem::create_directories(folder);
    return (folder / "KeldaMobile.txt").string();
  }

  void SetUp() override {
    g_events.clear();
    g_bars.clear();
    settings_ = settings_file();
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

  sd::ServerDouble server_;
  std::string settings_;
};

// A server that accepts the connection and never answers was found: the
// connect fails once the check time-out has passed, with a text that says
// the server did not answer; and another thread's KelapiUninitialize ends a
// connect that waits for such a server at once.
TEST_F(EndToEndLinks, AServerThatAcceptsAndNeverAnswersFailsTheConnectAfterTheCheckTimeOut) {
  using Clock = std::chrono::steady_clock;
  auto write_settings = [&](int check_seconds) {
    kelda::test::write_file_bytes(
        settings_, "[connect]\r\ntrade-server-ip-address=127.0.0.1\r\nport=" + std::to_string(server_.port()) +
                       "\r\ncheck-tmo=" + std::to_string(check_seconds) +
                       "\r\nauth-name=\r\n"
                       "[CryptoProviders]\r\nNullCipher=1\r\n"
                       "[NullCipher]\r\nModule=NullCipher.DLL\r\nIniFile=\r\n"
                       "[CryptoProvidersSettings]\r\nCipherCryptoProvider=NullCipher\r\n");
  };
  auto connect_call = [] {
    auto error = std::make_shared<std::string>(256, '\0');
    return std::async(std::launch::async, [error] {
      const KelapiResult r = KelapiConnect("trader", "secret", error->data());
      return std::make_pair(r, std::string(error->c_str()));
    });
  };
  write_settings(2);
  const Clock::time_point began = Clock::now();
  auto call = connect_call();
  std::unique_ptr<sd::Session> silent = server_.accept();
  ASSERT_TRUE(silent);
  const auto [result, text] = call.get();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
  EXPECT_EQ(result, KELAPI_E_CONNECT_FAILED);
  EXPECT_NE(text.find("accepted the connection but did not answer within 2 s"), std::string::npos) << text;
  EXPECT_EQ(text.find("not found"), std::string::npos) << text;
  EXPECT_GE(waited.count(), 2000) << "the check time-out was not waited for";
  EXPECT_LT(waited.count(), 60000) << "the wait did not follow the check time-out";
  silent.reset();

  // The default time-out: another thread ends the wait.
  write_settings(150);
  auto waiting = connect_call();
  std::unique_ptr<sd::Session> silent_too = server_.accept();
  ASSERT_TRUE(silent_too);
  ASSERT_TRUE(silent_too->read_provider_request()) << "the connect never asked";
  const Clock::time_point ended = Clock::now();
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  const auto [ended_result, ended_text] = waiting.get();
  EXPECT_EQ(ended_result, KELAPI_E_CONNECT_FAILED);
  EXPECT_NE(ended_text.find("KelapiUninitialize ended the connection attempt"), std::string::npos) << ended_text;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended).count(), 30000);
  ASSERT_EQ(initialise(), KELAPI_OK);  // as TearDown expects
}

// SBER (server id 1001) is security 2 of class 1 in the demo market.
TEST_F(EndToEndLinks, AHistoryRequestLeftUnansweredByABrokenLinkIsAskedAgainAndTheChartFills) {
  sd::DemoMarket mute(11);
  auto s = connect(mute, [](sd::Session& session) { session.on(0x8031, [](sd::Session&, const sd::Message&) {}); });
  ASSERT_TRUE(s);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
  int32_t line = 0;
  ASSERT_EQ(KelapiRegisterDataLine(1, 2, 1, on_bar, 0, &line), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(line), KELAPI_OK);
  ASSERT_TRUE(s->wait_for(0x8031));
  s->drop();
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_NEWSTATUS, 1).size(), 1u);

  sd::DemoMarket market(11);
  auto again = connect(market);
  ASSERT_TRUE(again);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 2).size(), 2u);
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
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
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
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 2).size(), 2u);
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  const auto announced = g_events.wait(KELAPI_EVENT_NEWORDER, 1);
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
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
  s->send_message(0xFB, {});
  const auto status = g_events.wait(KELAPI_EVENT_NEWSTATUS, 1);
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
  EXPECT_EQ(g_events.wait(KELAPI_EVENT_START, 2).size(), 2u);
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
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  ASSERT_TRUE(s->wait_for(0x1C));
  desk.fill(*s, 1001, false, price, 1, "ACC1");
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_NEWTRADE, 1).size(), 1u);
  s->drop();
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_NEWSTATUS, 1).size(), 1u);
  const sd::DemoTrade unseen = desk.fill(*s, 1001, true, price, 2, "ACC1");  // the link is down

  auto again = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(again);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 2).size(), 2u);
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
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  // A trade of the day: it reaches the library once the desk has taken the
  // booking's request, either with the answer or as it is made.
  desk.fill(*s, 1001, false, price, 1, "ACC1");
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_NEWTRADE, 1).size(), 1u);

  desk.new_trading_day();
  market.new_trading_day(*s);
  const sd::DemoTrade opening = desk.fill(*s, 1001, false, price, 1, "ACC1");
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 2).size(), 2u);
  g_events.clear();  // the row numbers of the next day start again from 1
  const sd::DemoTrade started = desk.fill(*s, 1001, true, price, 2, "ACC1");
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  expect_trades_announced({opening, started});
}

// The quotes take the same road: the market goes on publishing its quotes
// on a link that asked for them the day before, the first quote of the next
// day names a security the library does not know yet again, and a later one
// comes once it does. The booking of the day (or the library's question once
// it knows the securities) brings both.
TEST_F(EndToEndLinks, AQuoteDroppedWhileTheDaysSecuritiesAreAskedForReachesTheTable) {
  sd::DemoMarket market(11);
  auto s = connect(market);
  ASSERT_TRUE(s);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_EQ(KelapiBookQuotes(), KELAPI_OK);
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);  // behind the quotes' request
  ASSERT_TRUE(s->wait_for(0x1C));

  market.new_trading_day(*s);
  const int32_t opening = market.quotes();
  market.step(*s);  // right behind the day's classes
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 2).size(), 2u);
  const int32_t started = market.quotes();
  market.step(*s);
  std::size_t answers = 0;
  for (const sd::Message& m : s->recorded()) answers += m.id == 0xA5 ? 1 : 0;
  s->send_message(0x803D, sd::market::session_info(1, "Demo server", "Demo session"));
  ASSERT_TRUE(s->wait_for(0xA5, kelda::test::patience_ms(), answers));
  ASSERT_EQ(KelapiBookQuotes(), KELAPI_OK);
  for (const int32_t number : {opening, started}) {
    SCOPED_TRACE("quote " + std::to_string(number));
    const auto row = static_cast<uint32_t>(number) + 1;
    ASSERT_TRUE(g_events.wait_row(KELAPI_EVENT_NEWQUOTE, row));
    KelapiQuoteRecord r{};
    EXPECT_EQ(KelapiGetQuoteEx(row, &r, sizeof r), KELAPI_OK);
  }
}

// A price list held across the next trading day: the market goes on moving
// it while the library asks for the day's securities again, and a level the
// market removed then is named to the library before it knows the security.
// Once the day has started, the library's list is the market's again: no
// level stays that the market has removed.
TEST_F(EndToEndLinks, APriceListHeldAcrossTheNextDayKeepsNoLevelTheMarketRemoved) {
  sd::DemoMarket market(11);
  auto s = connect(market);
  ASSERT_TRUE(s);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_EQ(KelapiBookPriceEx(1, 2), KELAPI_OK);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_NEWPRICE, 1).size(), 1u);

  market.new_trading_day(*s);
  for (int step = 0; step < 4; ++step) market.step(*s);  // right behind the day's classes
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 2).size(), 2u);
  market.step(*s);
  // The library has read the step once it answers the session information
  // sent behind it.
  std::size_t answers = 0;
  for (const sd::Message& m : s->recorded()) answers += m.id == 0xA5 ? 1 : 0;
  s->send_message(0x803D, sd::market::session_info(1, "Demo server", "Demo session"));
  ASSERT_TRUE(s->wait_for(0xA5, kelda::test::patience_ms(), answers));

  // SBER's prices carry two decimals: compared in hundredths.
  std::vector<int64_t> expected;
  for (const sd::DemoLevel& l : market.levels(1001)) expected.push_back(l.price);
  // The list may come again after the step: wait until it is the market's.
  std::vector<int64_t> held;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kelda::test::patience_ms());
  do {
    held.clear();
    uint16_t count = 0;
    KelapiPriceRecord* records = nullptr;
    ASSERT_EQ(KelapiGetPriceEx(1, 2, &count, &records), KELAPI_OK);
    for (uint16_t i = 0; i < count; ++i) held.push_back(std::llround(records[i].price * 100));
    KelapiFree(records);
    if (held == expected) break;
    g_events.wait_for_more(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(held, expected);
}

// A table of the user's own rows as these tests drive it: how the desk makes
// a row (of the demo firm's account, made elsewhere), how the caller books
// the table and reads a row's number back.
struct OwnRows {
  const char* name;
  uint32_t event;
  KelapiResult (*book)();
  // The request of another table, booked behind this one: the desk has read
  // the table's request once it has this one.
  KelapiResult (*book_behind)();
  uint16_t request_behind;
  // A row of the security near the price.
  MadeRow (*make)(sd::DemoTrading& desk, sd::Session& s, int32_t security, int32_t price, int32_t quantity);
  // The number of the row the caller reads under the row number (-1: none).
  int64_t (*read)(uint32_t row);
};

const OwnRows kOwnRows[] = {
    {"trades", KELAPI_EVENT_NEWTRADE, &KelapiBookTrades, &KelapiBookOrders, 0x1E,
     &kelda::kelapi::test::make_trade, &kelda::kelapi::test::read_trade_number},
    {"orders", KELAPI_EVENT_NEWORDER, &KelapiBookOrders, &KelapiBookTrades, 0x1C,
     &kelda::kelapi::test::make_resting_order, &kelda::kelapi::test::read_order_number},
    {"stop_orders", KELAPI_EVENT_NEWSTOPORDER, &KelapiBookStopOrders, &KelapiBookTrades, 0x1C,
     &kelda::kelapi::test::make_waiting_stop_order, &kelda::kelapi::test::read_stop_order_number},
};

class EndToEndOwnRows : public EndToEndLinks, public ::testing::WithParamInterface<OwnRows> {
 protected:
  // The rows are in the caller's table, each announced under its row number
  // (its sequence plus one).
  void expect_rows_announced(const std::vector<MadeRow>& made) {
    const OwnRows& rows = GetParam();
    for (const MadeRow& m : made) {
      SCOPED_TRACE(std::string(rows.name) + " row " + std::to_string(m.number));
      const auto row = static_cast<uint32_t>(m.sequence) + 1;
      ASSERT_TRUE(g_events.wait_row(rows.event, row));
      EXPECT_EQ(rows.read(row), m.number);
    }
  }

  // Books the table and the one behind it, and waits until the server has
  // read both requests.
  void book_and_wait(sd::Session& s) {
    const OwnRows& rows = GetParam();
    ASSERT_EQ(rows.book(), KELAPI_OK);
    ASSERT_EQ(rows.book_behind(), KELAPI_OK);
    ASSERT_TRUE(s.wait_for(rows.request_behind));
  }
};

// A request for the rows sent on one day can reach the server after it has
// opened the next: the server then answers it with the next day's rows. The
// first of them comes while the library asks for the day's securities again
// and is dropped (its security is not known yet); a later one comes once
// they are known. The library asks again for the missed one once it knows
// the securities, and the booking of the day asks from it on: the table gets
// both.
TEST_P(EndToEndOwnRows, ARowDroppedWhileTheDaysSecuritiesAreAskedForReachesTheTable) {
  const OwnRows& rows = GetParam();
  sd::DemoMarket market(11);
  sd::DemoTrading desk(market);
  const int32_t price = market.security(1001)->price;
  auto s = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(s);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);

  // The desk opens the next day before it reads the booking's request of
  // the day before.
  desk.new_trading_day();
  ASSERT_NO_FATAL_FAILURE(book_and_wait(*s));
  // Right behind the day's classes, ahead of the answer to the library's
  // question for the day's securities (held back until the row is out).
  s->hold_answers(true);
  market.new_trading_day(*s);
  const MadeRow opening = rows.make(desk, *s, 1001, price, 1);
  s->hold_answers(false);
  // No row of the day before: every row event is one of the day's, raised
  // when the missed row comes again, maybe before the start event has
  // reached this thread.
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 2).size(), 2u);
  const MadeRow started = rows.make(desk, *s, 1001, price, 2);
  // The later row reaches the library before the day's booking: the library
  // answers the session information sent behind it once it has read it.
  std::size_t answers = 0;
  for (const sd::Message& m : s->recorded()) answers += m.id == 0xA5 ? 1 : 0;
  s->send_message(0x803D, sd::market::session_info(1, "Demo server", "Demo session"));
  ASSERT_TRUE(s->wait_for(0xA5, kelda::test::patience_ms(), answers));
  ASSERT_EQ(rows.book(), KELAPI_OK);
  expect_rows_announced({opening, started});
}

// A request sent on one day can reach the server after it has opened the
// next and made its first row: the server answers with the rows past the
// request's number, which the first row of the day is not. The day's next
// row comes while the library asks for the day's securities and is missed.
// Once they are known the library asks again from the first row it does not
// hold (the day's tables are empty), not from the missed one: the row the
// server never sent reaches the table too.
TEST_P(EndToEndOwnRows, ARowTheServerNeverSentBeforeAMissedOneReachesTheTable) {
  const OwnRows& rows = GetParam();
  sd::DemoMarket market(11);
  sd::DemoTrading desk(market);
  const int32_t price = market.security(1001)->price;
  auto s = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(s);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_NO_FATAL_FAILURE(book_and_wait(*s));
  const MadeRow before = rows.make(desk, *s, 1001, price, 1);
  ASSERT_TRUE(g_events.wait_row(rows.event, static_cast<uintptr_t>(before.sequence) + 1));
  s->drop();
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_NEWSTATUS, 1).size(), 1u);

  // While the link is down the desk opens the next day and makes its first
  // row; the library, back on the day before, books from the row after the
  // one it holds.
  desk.new_trading_day();
  const MadeRow unsent = rows.make(desk, *s, 1001, price, 2);
  auto again = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(again);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 2).size(), 2u);
  ASSERT_NO_FATAL_FAILURE(book_and_wait(*again));
  // The booking on the new link announces the row held again; the row
  // numbers of the next day start again from 1.
  ASSERT_TRUE(g_events.clear_when([&](const std::vector<Event>& all) {
    return std::count_if(all.begin(), all.end(), [&](const Event& e) { return e.code == rows.event; }) == 2;
  }));
  // Right behind the day's classes, ahead of the answer to the library's
  // question for the day's securities (held back until the row is out).
  again->hold_answers(true);
  market.new_trading_day(*again);
  const MadeRow missed = rows.make(desk, *again, 1001, price, 3);
  again->hold_answers(false);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_TRUE(g_events.wait_row(rows.event, static_cast<uintptr_t>(missed.sequence) + 1));
  ASSERT_EQ(rows.book(), KELAPI_OK);
  expect_rows_announced({unsent, missed});
}

// A row of a security the server never described, while no securities are
// asked for, is dropped and holds nothing back: the rows after it reach the
// table as they come, with no booking after them.
TEST_P(EndToEndOwnRows, TheRowsAfterOneOfANeverKnownSecurityReachTheTableAsTheyCome) {
  const OwnRows& rows = GetParam();
  sd::DemoMarket market(11);
  sd::DemoTrading desk(market);
  const int32_t price = market.security(1001)->price;
  auto s = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(s);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_NO_FATAL_FAILURE(book_and_wait(*s));
  rows.make(desk, *s, 4242, price, 1);  // no security of the market
  const MadeRow second = rows.make(desk, *s, 1001, price, 2);
  const MadeRow third = rows.make(desk, *s, 1000, price, 3);
  expect_rows_announced({second, third});
}

INSTANTIATE_TEST_SUITE_P(Tables, EndToEndOwnRows, ::testing::ValuesIn(kOwnRows),
                         [](const ::testing::TestParamInfo<OwnRows>& info) { return std::string(info.param.name); });

}  // namespace

// The caller started again on its work folder (uninitialised, initialised
// again, as a restarted program is): the day's rows its journal gave back
// are announced by the bookings of the next link, each under its row
// number, as are the rows the desk made since; none is announced twice.
TEST_F(EndToEndLinks, AfterARestartOnTheWorkFolderTheBookingsAnnounceTheDaysRows) {
  sd::DemoMarket market(11);
  sd::DemoTrading desk(market);
  const int32_t price = market.security(1001)->price;
  auto s = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(s);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  ASSERT_TRUE(s->wait_for(0x1C));
  ASSERT_TRUE(s->wait_for(0x1E));
  const sd::DemoTrade held = desk.fill(*s, 1001, false, price, 1, "ACC1");
  const sd::DemoOrder resting = desk.enter_order(*s, 1001, true, price / 2, 1, "ACC1");
  ASSERT_TRUE(g_events.wait_row(KELAPI_EVENT_NEWTRADE, static_cast<uint32_t>(held.sequence) + 1));
  ASSERT_TRUE(g_events.wait_row(KELAPI_EVENT_NEWORDER, static_cast<uint32_t>(resting.sequence) + 1));

  KelapiUninitialize();
  s.reset();
  g_events.clear();
  ASSERT_EQ(initialise(), KELAPI_OK);
  ASSERT_EQ(KelapiSetEventCallback(&on_event), KELAPI_OK);
  auto again = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(again);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  ASSERT_TRUE(again->wait_for(0x1C));
  const sd::DemoTrade later = desk.fill(*again, 1001, true, price, 2, "ACC1");
  expect_trades_announced({held, later});
  EXPECT_TRUE(g_events.wait_row(KELAPI_EVENT_NEWORDER, static_cast<uint32_t>(resting.sequence) + 1));
  for (const uint32_t code : {KELAPI_EVENT_NEWTRADE, KELAPI_EVENT_NEWORDER}) {
    std::vector<uintptr_t> rows;
    for (const Event& e : g_events.of(code)) rows.push_back(e.lparam);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end()) << "a row announced twice, event " << code;
  }
}
