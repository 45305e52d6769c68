// Booking a table whose request the link refused (for a cause other than a
// full send queue, which keeps the request: the link ending, the library
// not told yet): the table is not counted as booked, so that booking it
// again asks the server again. Bookings made while the queue is full are
// kept and reach the server once it has room. Through the library's real
// handler table and worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/table_context.h"
#include "library_fixture.h"

namespace kelda::kelapi::test {
namespace {

class BookedTablesTest : public LibraryTest {
 protected:
  // Class CLS (server id 5) with AAA (1000) and BBB (1001); every
  // permission, news kept. (A fresh library; the events recorded go on
  // from the earlier ones.)
  void start() {
    const std::size_t starts = events(KELAPI_EVENT_START).size();
    ASSERT_EQ(init(0, 1), KELAPI_OK);
    ASSERT_EQ(connect(0xFFFF), KELAPI_OK);
    open_session();
    describe_market(5, "CLS", {"AAA", "BBB"}, {"last"});
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, starts + 1));
  }
  // The diagnostic lines that name a refused request.
  std::size_t refusals() const {
    std::size_t n = 0;
    for (const std::string& d : diagnostics()) n += d.find("refused") != std::string::npos ? 1 : 0;
    return n;
  }
};

TEST_F(BookedTablesTest, ATableWhoseRequestTheLinkRefusedIsAskedForWhenBookedAgain) {
  struct Case {
    const char* name;
    KelapiResult (*book)();
    uint16_t request;  // a message the booking sends
  };
  const Case cases[] = {
      {"trades", &KelapiBookTrades, 0x1C},
      {"orders", &KelapiBookOrders, 0x1E},
      {"stop orders", &KelapiBookStopOrders, 0xA2},
      {"quotes", &KelapiBookQuotes, 0xC0},
      {"trade accounts", &KelapiBookTrdAccounts, 0x42},
      {"traders", &KelapiBookTraders, 0x71},
      {"limits", &KelapiBookLimits, 0x5E},
      {"firms", &KelapiBookFirms, 0x9A},
      {"depo accounts", &KelapiBookDepoAccounts, 0x54},
      {"futures", &KelapiBookFutures, 0x96},
      {"positions", &KelapiBookAccountPositions, 0x43},
      {"news", &KelapiBookNews, 0x59},
      {"negotiated deals", &KelapiBookNegDeals, 0x40},
  };
  start();
  std::size_t refused = 0;
  std::size_t logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net->clear_sent();
    net->fail_sends_after(0);
    ASSERT_EQ(c.book(), KELAPI_OK);  // the call cannot know: it only posts the booking
    ASSERT_TRUE(net->wait_refused(refused + 1));
    { LibraryLock lock(*lib); }  // the booking is over: it ran under the lock
    refused = net->refused();
    net->fail_sends_after(-1);
    EXPECT_EQ(refusals(), ++logged) << "no line names the refusal";
    ASSERT_EQ(c.book(), KELAPI_OK) << "the refused booking is still counted";
    ASSERT_TRUE(wait_sent(c.request)) << "the server was never asked";
    EXPECT_EQ(c.book(), KELAPI_E_ALREADY_BOOKED);
  }
}

// The server's "send the rows again" of a booked table whose request the
// link refused: the table is not counted as booked any more, so that booking
// it again asks the server again.
TEST_F(BookedTablesTest, ATableWhoseRowsAskedForAgainTheLinkRefusedIsAskedForWhenBookedAgain) {
  struct Case {
    const char* name;
    KelapiResult (*book)();
    uint16_t again;    // the server's "send the rows again"
    uint16_t request;  // what it makes the library ask for
  };
  const Case cases[] = {
      {"trades", &KelapiBookTrades, 0x2D, 0x1C},
      {"orders", &KelapiBookOrders, 0x2E, 0x1E},
      {"stop orders", &KelapiBookStopOrders, 0xA4, 0xA2},
      {"quotes", &KelapiBookQuotes, 0xC2, 0xC0},
      {"trade accounts", &KelapiBookTrdAccounts, 0x45, 0x42},
      {"money limits", &KelapiBookLimits, 0x60, 0x5E},
      {"depo limits", &KelapiBookLimits, 0x64, 0x62},
      {"firms", &KelapiBookFirms, 0x9B, 0x9A},
      {"firm depo accounts", &KelapiBookDepoAccounts, 0x56, 0x54},
      {"security depo accounts", &KelapiBookDepoAccounts, 0x52, 0x50},
      {"futures limits", &KelapiBookFutures, 0x94, 0x93},
      {"futures holdings", &KelapiBookFutures, 0x97, 0x96},
      {"positions", &KelapiBookAccountPositions, 0x46, 0x43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_library(default_options());
    start();
    ASSERT_EQ(c.book(), KELAPI_OK);
    ASSERT_TRUE(wait_sent(c.request));
    const std::size_t logged = refusals();
    net->fail_sends_after(0);
    net->deliver(c.again, nullptr, 0);
    ASSERT_TRUE(net->wait_refused(1));
    ASSERT_TRUE(net->wait_handled());
    net->fail_sends_after(-1);
    net->clear_sent();
    EXPECT_EQ(refusals(), logged + 1) << "no line names the refusal";
    ASSERT_EQ(c.book(), KELAPI_OK) << "the table is still counted as booked";
    ASSERT_TRUE(wait_sent(c.request)) << "the server was never asked";
  }
}

// Bookings made while the link's send queue is full (the server reads
// nothing, the link up): each is answered at once, its requests are kept,
// and they reach the server once the queue has room, without booking again
// and without a refusal named.
TEST_F(BookedTablesTest, ABookingMadeWhileTheSendQueueIsFullReachesTheServerOnceTheQueueHasRoom) {
  struct Case {
    const char* name;
    KelapiResult (*book)();
    uint16_t request;    // a message the booking sends
    uint16_t then = 0;   // one it sends after it, if any
  };
  const Case cases[] = {
      {"orders", &KelapiBookOrders, 0x1E},
      {"trades", &KelapiBookTrades, 0x1C},
      {"news", &KelapiBookNews, 0x59},
      {"order book", +[] { return KelapiBookQuotesPriceEx(1, 1); }, 0x804B},
      {"stop orders", &KelapiBookStopOrders, 0xA2},
      {"limits", &KelapiBookLimits, 0x5E},
      {"futures", &KelapiBookFutures, 0x96},
      {"positions", &KelapiBookAccountPositions, 0x801B, 0x43},
  };
  start();
  const std::size_t logged = refusals();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net->clear_sent();
    net->fail_sends_after(0, std::string(kSendQueueFullReason));
    const std::size_t refused = net->refused();
    ASSERT_EQ(c.book(), KELAPI_OK);
    ASSERT_TRUE(net->wait_refused(refused + 1)) << "the booking met no full queue";
    { LibraryLock lock(*lib); }  // the booking is over: it ran under the lock
    EXPECT_TRUE(net->sent(c.request).empty());
    net->fail_sends_after(-1);
    EXPECT_TRUE(wait_sent(c.request)) << "the booking never reached the server";
    if (c.then != 0) {
      ASSERT_TRUE(wait_sent(c.then)) << "the booking's second request never reached the server";
      const std::vector<SentMessage> sent = net->sent();
      const auto first = std::find_if(sent.begin(), sent.end(), [&](const SentMessage& m) { return m.id == c.request; });
      const auto second = std::find_if(sent.begin(), sent.end(), [&](const SentMessage& m) { return m.id == c.then; });
      EXPECT_LT(first - sent.begin(), second - sent.begin()) << "the booking's requests went out of order";
    }
  }
  EXPECT_EQ(refusals(), logged) << "a kept request was named refused";
}

// What a full send queue kept belonged to its link: a link lost meanwhile
// drops it, and the next link's bookings ask anew.
TEST_F(BookedTablesTest, RequestsKeptForAFullSendQueueGoWithTheirLink) {
  start();
  net->fail_sends_after(0, std::string(kSendQueueFullReason));
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  ASSERT_TRUE(net->wait_refused(1));
  {
    LibraryLock lock(*lib);
    EXPECT_EQ(lib->held_sends(), 1u);
  }
  EXPECT_EQ(net->raise(kNetEventClosed), 0);
  net->fail_sends_after(-1);
  {
    LibraryLock lock(*lib);
    EXPECT_EQ(lib->held_sends(), 0u);
  }
  EXPECT_TRUE(net->sent(0x1E).empty()) << "a request of a lost link went out on no link";
}

// A booking made while the link ends: kept for a full send queue, refused
// by the ending link, or served by the worker only after the link was lost.
// Nothing of it goes out once the link is lost (not on the next link
// either), and booking again on the next link asks the server there, once.
TEST_F(BookedTablesTest, ABookingMadeWhileTheLinkEndsIsAskedForOnTheNextLinkOnceBookedAgain) {
  struct Case {
    const char* name;
    const char* refusal;  // why the link refuses the booking's request; null: it refuses nothing
  };
  const Case cases[] = {
      {"kept for a full queue", kSendQueueFullReason.data()},
      {"refused as the link ends", kLinkEndingReason.data()},
      {"served after the link was lost", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_library(default_options());
    start();
    net->clear_sent();
    if (c.refusal != nullptr) {
      net->fail_sends_after(0, c.refusal);
      ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
      ASSERT_TRUE(net->wait_refused(1));
      EXPECT_EQ(net->raise(kNetEventClosed), 0);
    } else {
      // The worker waits for the lock the test holds: the link is lost
      // before it serves the booking.
      LibraryLock lock(*lib);
      ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
      EXPECT_EQ(net->raise(kNetEventClosed), 0);
    }
    net->fail_sends_after(-1);
    // The next link; its connect is the worker's next command, so the
    // booking has been served by the time it is up.
    const std::size_t starts = events(KELAPI_EVENT_START).size();
    ASSERT_EQ(connect(0xFFFF), KELAPI_OK);
    open_session();
    net->deliver(0x803C, class_description(5, "CLS"));
    ASSERT_TRUE(net->wait_handled());
    confirm_securities({1000, 1001});
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, starts + 1));
    EXPECT_TRUE(net->sent(0x1E).empty()) << "the booking of the lost link went out";
    ASSERT_EQ(KelapiBookOrders(), KELAPI_OK) << "the booking of the lost link still counts on the next";
    ASSERT_TRUE(wait_sent(0x1E)) << "booking again did not ask the server";
    { LibraryLock lock(*lib); }  // the booking is over: it ran under the lock
    EXPECT_EQ(net->sent(0x1E).size(), 1u);
  }
}

}  // namespace
}  // namespace kelda::kelapi::test
