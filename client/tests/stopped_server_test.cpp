// A server that stops reading while the caller goes on ordering: the shipped
// client library over the real network stack against the server double.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "keldaapi/keldaapi_news.h"
#include "keldaapi/keldaapi_transactions.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "server_double/server_double.h"
#include "support/trading_day_caller.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"

namespace {

namespace sd = kelda::server_double;
using namespace kelda::kelapi::test::day;

// The orders from `first` on that the library answered as not sent, in
// order (under g_mutex). The server may still have read and answered the
// first few sent after it was told to stop reading: those left, so each
// comes before every order named.
std::vector<uint32_t> orders_named_not_sent(uint32_t first) {
  std::vector<uint32_t> named;
  uint32_t last_answered = 0;
  for (const auto& [id, seen] : g_caller.replies) {
    if (id < first) continue;
    if (seen.text != KELAPI_TEXT_NOT_SENT) {
      EXPECT_NE(seen.status, 0) << id << ": " << seen.text;
      last_answered = id;
      continue;
    }
    named.push_back(id);
    EXPECT_EQ(seen.status, 0) << id;
  }
  if (!named.empty()) {
    EXPECT_LT(last_answered, named.front()) << "an order the server answered was named not sent";
  }
  return named;
}

// The first order a full queue's orders are numbered from.
constexpr uint32_t kFirst = 1000;

// The demo day of the server double over one link of the shipped library,
// the caller's record fresh, from a work folder of its own under the test's:
// open() returns once the caller is told the start. The library is left
// initialised: the test ends it.
//
// The link has no check time-out. With one, the send thread gives up a
// socket that takes nothing for two thirds of it (100 s by default) and ends
// the link; here the server's silence is the test's own doing and lasts as
// long as the queue takes to fill and the server then takes to read its
// backlog, which on a loaded machine under a sanitizer is minutes. The link
// then ends only when its socket does.
struct OrderingDay {
  sd::ServerDouble server;
  sd::DemoMarket market{5};
  sd::DemoTrading desk{market};
  std::unique_ptr<sd::Session> session;

  void open(const std::filesystem::path& folder) {
    const std::filesystem::path work = kelda::test::test_dir() / folder;
    std::filesystem::create_directories(work);
    const std::string settings = (kelda::test::program_dir() / "trading-day" / "KeldaMobile.txt").string();
    write_day_settings(settings, server.port(), false, /*check_seconds=*/0);
    {
      std::lock_guard lock(g_mutex);
      g_caller = Caller{};
    }
    ASSERT_EQ(KelapiSetEventCallback(&on_event), KELAPI_OK);
    ASSERT_EQ(KelapiInitializeEx3(1, work.c_str(), settings.c_str(), 0x10), KELAPI_OK);
    auto client = std::async(std::launch::async, [] {
      char error[256] = "";
      return KelapiConnect("trader", "secret", error);
    });
    session = server.accept();
    ASSERT_TRUE(session);
    sd::HandshakeScript script;
    script.permissions = 0xC006;
    ASSERT_TRUE(session->handshake(script));
    ASSERT_EQ(client.get(), KELAPI_OK);
    market.attach(*session);
    desk.attach(*session);
    session->serve();
    market.open(*session);
    desk.describe(*session);
    ASSERT_TRUE(wait_caller([](const Caller& c) { return c.starts == 1; }));
  }

  // A first order taken, then the server stops reading and orders from
  // kFirst on go until the send queue is full: `end` is one past the last
  // one answered Ok.
  void fill_queue(uint32_t& end) {
    ASSERT_TRUE(kelda::test::eventually(
        [] { return KelapiDoTransactionNewOrder(1, "TQBR", "GAZP", "ACC1", "1", "1", "C1", 271) == KELAPI_OK; }));
    session->stop_reading(true);
    uint32_t next = kFirst;
    KelapiResult refused = KELAPI_OK;
    // The queue holds megabytes: it is full well before this many orders.
    while (next < kFirst + 400000 && refused == KELAPI_OK) {
      refused = KelapiDoTransactionNewOrder(next, "TQBR", "GAZP", "ACC1", "1", "1", "C1", 271);
      if (refused == KELAPI_OK) ++next;
    }
    ASSERT_EQ(refused, KELAPI_E_SEND_QUEUE_FULL) << result_text(refused);
    end = next;
  }
};

// A server that stops reading: the client's send queue fills while orders
// go on. Each order is answered at once (taken, or refused with the full
// queue's own code and text), and meanwhile another thread's calls of the
// library answer without waiting for the server; once the server reads
// again, orders are taken again.
TEST(AServerThatStopsReading, HoldsNoCallOfAnyThreadAndOrdersAreRefusedWithTheCause) {
  OrderingDay day;
  ASSERT_NO_FATAL_FAILURE(day.open("stopped-server"));
  std::unique_ptr<sd::Session>& s = day.session;
  // The desk's kinds follow the start: an order is taken once they are in.
  ASSERT_TRUE(kelda::test::eventually(
      [] { return KelapiDoTransactionNewOrder(1, "TQBR", "GAZP", "ACC1", "1", "1", "C1", 271) == KELAPI_OK; }));

  s->stop_reading(true);
  std::atomic<bool> done{false};
  std::atomic<int64_t> longest_ms{0};
  std::thread other([&] {
    while (!done.load()) {
      const auto begun = std::chrono::steady_clock::now();
      uint32_t date = 0;
      KelapiGetTradeDate(&date);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
      longest_ms.store(std::max<int64_t>(longest_ms.load(), took.count()));
      // A caller's timer, not a second sender: the orders keep the lock busy.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  KelapiResult refused = KELAPI_OK;
  int64_t slowest_order_ms = 0;
  int taken = 0;
  // The queue holds megabytes: it is full well before this many orders.
  for (int i = 0; i < 400000 && refused == KELAPI_OK; ++i) {
    const auto begun = std::chrono::steady_clock::now();
    refused = KelapiDoTransactionNewOrder(static_cast<uint32_t>(i + 1), "TQBR", "GAZP", "ACC1", "1", "1", "C1", 271);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    slowest_order_ms = std::max<int64_t>(slowest_order_ms, took.count());
    if (refused == KELAPI_OK) ++taken;
  }
  done.store(true);
  other.join();
  EXPECT_GT(taken, 0);
  EXPECT_EQ(refused, KELAPI_E_SEND_QUEUE_FULL) << result_text(refused);
  // A call that waited for room would wait until the server reads again,
  // which it does not while this runs; the bound only has to stand above
  // what a loaded machine adds to a call that never waits.
  const int64_t bound_ms = kelda::test::patience_ms(std::chrono::milliseconds(5000));
  EXPECT_LT(slowest_order_ms, bound_ms) << "an order waited for room under the library lock";
  EXPECT_LT(longest_ms.load(), bound_ms) << "another thread's call waited for an order";
  char text[256] = "";
  ASSERT_EQ(KelapiGetErrorDesc(text, refused), KELAPI_OK);
  EXPECT_STREQ(text, "Send queue is full: the server does not take the data sent.");
  KelapiLastTransDescEx last{};
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  EXPECT_EQ(last.result, refused);
  EXPECT_STREQ(last.result_text, text);

  // The server reads again: the queue empties and orders are taken again.
  s->stop_reading(false);
  KelapiResult again = refused;
  EXPECT_TRUE(kelda::test::eventually([&] {
    again = KelapiDoTransactionNewOrder(1, "TQBR", "GAZP", "ACC1", "1", "1", "C1", 271);
    return again == KELAPI_OK;
  })) << result_text(again);
  {
    std::lock_guard lock(g_mutex);
    EXPECT_EQ(g_caller.links_lost, 0) << "the link ended while the server did not read";
  }
  s->stop_serving();
  KelapiUninitialize();
  KelapiSetEventCallback(nullptr);
}

// Orders answered Ok. while the server reads nothing wait in the link's send
// queue; when the link is then lost they go with it. Each one that never
// left is answered as not sent once the link's end is told: the last ones
// accepted, in a row, each with status 0 and the library's text.
TEST(AServerThatStopsReading, OrdersALostLinkDroppedUnsentAreAnsweredAsNotSent) {
  OrderingDay day;
  ASSERT_NO_FATAL_FAILURE(day.open("dropped-orders"));
  std::unique_ptr<sd::Session>& s = day.session;
  uint32_t accepted_end = 0;  // orders kFirst .. accepted_end - 1 were answered Ok.
  ASSERT_NO_FATAL_FAILURE(day.fill_queue(accepted_end));
  s->drop();
  ASSERT_TRUE(wait_caller([](const Caller& c) { return c.links_lost == 1; }));
  uint32_t date = 0;
  KelapiGetTradeDate(&date);  // takes the lock: the link's end has been told whole
  std::vector<uint32_t> named;
  {
    std::lock_guard lock(g_mutex);
    named = orders_named_not_sent(kFirst);
    EXPECT_TRUE(g_caller.faults.empty()) << g_caller.faults.front();
  }
  s->stop_serving();
  KelapiUninitialize();
  KelapiSetEventCallback(nullptr);
  ASSERT_FALSE(named.empty()) << "the orders dropped with the queue were not named";
  EXPECT_EQ(named.back(), accepted_end - 1) << "the last order accepted never left";
  EXPECT_EQ(named.back() - named.front() + 1, named.size()) << "the orders named are not the last ones, in a row";
  EXPECT_LT(named.size(), accepted_end - kFirst) << "orders written to the socket were named too";
}

// The same orders waiting, and the caller ends the link itself
// (KelapiDisconnect, KelapiUninitialize): each one that never left is
// answered as not sent before the call returns, without a status event: the
// last ones accepted, in a row, fewer than all.
TEST(AServerThatStopsReading, OrdersARequestedDisconnectDroppedUnsentAreAnsweredBeforeTheCallReturns) {
  struct Case {
    const char* name;
    KelapiResult (*end)();
  };
  const Case cases[] = {{"disconnect", &KelapiDisconnect}, {"uninitialise", &KelapiUninitialize}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderingDay day;
    ASSERT_NO_FATAL_FAILURE(day.open(std::filesystem::path("ended-orders") / c.name));
    std::unique_ptr<sd::Session>& s = day.session;
    uint32_t accepted_end = 0;  // orders kFirst .. accepted_end - 1 were answered Ok.
    ASSERT_NO_FATAL_FAILURE(day.fill_queue(accepted_end));
    EXPECT_EQ(c.end(), KELAPI_OK);
    std::vector<uint32_t> named;
    {
      std::lock_guard lock(g_mutex);  // as the call returned
      named = orders_named_not_sent(kFirst);
      EXPECT_EQ(g_caller.links_lost, 0) << "a requested disconnect was told as a lost link";
      EXPECT_TRUE(g_caller.faults.empty()) << g_caller.faults.front();
    }
    s->stop_serving();
    KelapiUninitialize();
    KelapiSetEventCallback(nullptr);
    ASSERT_FALSE(named.empty()) << "the orders dropped with the queue were not named before the call returned";
    EXPECT_EQ(named.back(), accepted_end - 1) << "the last order accepted never left";
    EXPECT_EQ(named.back() - named.front() + 1, named.size()) << "the orders named are not the last ones, in a row";
    EXPECT_LT(named.size(), accepted_end - kFirst) << "orders written to the socket were named too";
  }
}

}  // namespace
