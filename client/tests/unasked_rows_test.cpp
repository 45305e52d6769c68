// Rows that come past the one after the last row held: handed over before
// the caller has booked their table on the link (a server may send every new
// row of the firm to every link), the rows before them were made while the
// caller was away; sent out of their order, the earlier ones may be cut off
// by the end of the link (in the tables whose numbers skip none). Every
// table booked from the row after its last one asks from the first row
// missing instead, takes the missing rows as they come, and once they have
// come books from its last row again.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "messages/records_feeds.h"
#include "messages/records_orders.h"
#include "messages/records_trades.h"

namespace kelda::kelapi::test {
namespace {

// A table booked from a row number, as these tests drive it.
struct RowTable {
  const char* name;
  void (*deliver)(FakeNet& net, int32_t number);      // sends the row with the number
  KelapiResult (*book)();
  uint16_t request;                                   // the booking's request for the rows from a number on
  bool (*holds)(const Library& lib, int32_t number);  // whether the table holds the row
  // Its numbers run on without skipping any (the server's running number of
  // the row): a number skipped on a booked link is a row missing too.
  bool numbers_run_on;
};

template <typename Row>
Row row_of(int32_t number, int32_t security) {
  Row r{};
  r.sequence = number;
  r.security = security;
  return r;
}

const RowTable kTables[] = {
    {"trades", [](FakeNet& net, int32_t n) { net.deliver(0x806F, row_of<Msg806F_Trade>(n, 1000)); },
     &KelapiBookTrades, 0x1C, [](const Library& lib, int32_t n) { return lib.trades.rows.find(n) != nullptr; }, true},
    {"orders", [](FakeNet& net, int32_t n) { net.deliver(0x807B, row_of<Msg807B_Order>(n, 1000)); },
     &KelapiBookOrders, 0x1E, [](const Library& lib, int32_t n) { return lib.orders.find(n) != nullptr; }, true},
    {"stop_orders",
     [](FakeNet& net, int32_t n) {
       Msg808F_StopOrder s = row_of<Msg808F_StopOrder>(n, 1000);
       s.condition_security = 1001;
       net.deliver(0x808F, s);
     },
     &KelapiBookStopOrders, 0xA2, [](const Library& lib, int32_t n) { return lib.stop_orders.find(n) != nullptr; }, true},
    {"quotes",
     [](FakeNet& net, int32_t n) {
       Msg804F_Quote q{};
       q.number = n;
       q.security_id = 1000;
       net.deliver(0x804F, q);
     },
     &KelapiBookQuotes, 0xC0, [](const Library& lib, int32_t n) { return lib.quote_tables.quotes.find(n) != nullptr; }, false},
    {"negotiated_deals", [](FakeNet& net, int32_t n) { net.deliver(0x8079, row_of<Msg8079_NegDeal>(n, 1000)); },
     &KelapiBookNegDeals, 0x40, [](const Library& lib, int32_t n) { return lib.negotiated.deals.find(n) != nullptr; }, false},
    {"negotiated_trades",
     [](FakeNet& net, int32_t n) { net.deliver(0x807F, row_of<Msg807F_NegTrade>(n, 1000)); }, &KelapiBookNegDeals,
     0x82, [](const Library& lib, int32_t n) { return lib.negotiated.trades.find(n) != nullptr; }, false},
    {"negotiated_reports",
     [](FakeNet& net, int32_t n) { net.deliver(0x807E, row_of<Msg807E_NegReport>(n, 1000)); }, &KelapiBookNegDeals,
     0x7E, [](const Library& lib, int32_t n) { return lib.negotiated.reports.find(n) != nullptr; }, false},
};

class UnaskedRowsTest : public LibraryTest, public ::testing::WithParamInterface<RowTable> {
 protected:
  // Class CLS (server id 5) with AAA (1000) and BBB (1001); orders and
  // trades enabled.
  void start() {
    ASSERT_EQ(init(0, 1), KELAPI_OK);
    ASSERT_EQ(connect(0xC006), KELAPI_OK);
    open_session();
    describe_market(5, "CLS", {"AAA", "BBB"}, {"last"});
    end_class_lists();
    ASSERT_EQ(events(KELAPI_EVENT_START).size(), 1u);
  }
  void deliver(std::initializer_list<int32_t> numbers) {
    for (const int32_t n : numbers) GetParam().deliver(*net, n);
    ASSERT_TRUE(net->wait_handled());
  }
  // Books the table on this link and returns where its request asked from.
  int32_t book() {
    const RowTable& t = GetParam();
    net->clear_sent();
    EXPECT_EQ(t.book(), KELAPI_OK);
    EXPECT_TRUE(wait_sent(t.request));
    const auto sent = net->sent(t.request);
    return sent.empty() ? -1 : sent.at(0).as<Word32>().value;
  }
  bool holds(int32_t number) {
    LibraryLock lock(*lib);
    return GetParam().holds(*lib, number);
  }
};

TEST_P(UnaskedRowsTest, ARowHandedOverBeforeTheBookingLeavesTheRowsBeforeItToBeAskedFor) {
  start();
  deliver({0, 1});
  reconnect_to_cls();
  // Rows 2 to 4 were made while the caller was away; row 5 comes first.
  deliver({5});
  EXPECT_TRUE(holds(5)) << "the row is taken";
  EXPECT_EQ(book(), 2) << "asked from the first row missing, not from the row after 5";
  deliver({2, 3, 4, 5});
  for (const int32_t n : {2, 3, 4}) EXPECT_TRUE(holds(n)) << "row " << n;

  // The gap has been filled: the next booking asks from the last row on.
  reconnect_to_cls();
  EXPECT_EQ(book(), 6);
}

// The gap outlives the link that left it: the next link asks from it.
TEST_P(UnaskedRowsTest, AGapLeftByALostLinkIsAskedForOnTheNextLink) {
  start();
  deliver({0});
  reconnect_to_cls();
  deliver({3});
  reconnect_to_cls();
  EXPECT_EQ(book(), 1);
}

// Rows that follow the booking's request leave no gap: a number the server
// skips is not asked for again where numbers may skip.
TEST_P(UnaskedRowsTest, RowsThatFollowTheBookingLeaveNoGap) {
  if (GetParam().numbers_run_on) GTEST_SKIP() << "its numbers skip none";
  start();
  EXPECT_EQ(book(), 0);
  deliver({0, 4});
  EXPECT_TRUE(holds(4));
  reconnect_to_cls();
  EXPECT_EQ(book(), 5);
}

// Rows sent out of their order on a booked link, cut off by its end: the
// later ones came, an earlier one did not. Where numbers skip none, the
// next booking asks from the first row missing, and once it has come from
// the last row on again.
TEST_P(UnaskedRowsTest, ARowLostOutOfOrderWhenTheLinkEndsIsAskedForAgain) {
  if (!GetParam().numbers_run_on) GTEST_SKIP() << "its numbers may skip";
  start();
  EXPECT_EQ(book(), 0);
  deliver({0, 1, 4, 2});  // 3 was still in flight
  EXPECT_TRUE(holds(4));
  reconnect_to_cls();
  EXPECT_EQ(book(), 3) << "asked from the row lost, not from the row after 4";
  deliver({3, 4});
  EXPECT_TRUE(holds(3));
  reconnect_to_cls();
  EXPECT_EQ(book(), 5);
}

// The gap outlives a restart of the caller: the journal keeps it, as far as
// its rows have come, and the first booking after the restart asks from it;
// once its rows have all come, from the row after the last one.
TEST_P(UnaskedRowsTest, AGapOutlivesARestartAsFarAsItsRowsHaveNotCome) {
  const auto restart = [this] {
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
    ASSERT_EQ(init(0, 0), KELAPI_OK);
    const std::size_t starts = events(KELAPI_EVENT_START).size();
    ASSERT_EQ(connect(0xC006), KELAPI_OK);
    open_session();
    relist_class(5, "CLS", {1000, 1001});
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, starts + 1));
  };
  start();
  deliver({0, 1});
  reconnect_to_cls();
  deliver({6});  // rows 2 to 5 were made while the caller was away
  restart();
  EXPECT_TRUE(holds(6)) << "the row is replayed";
  EXPECT_EQ(book(), 2) << "asked from the gap after the restart";
  deliver({2, 3});
  restart();
  EXPECT_EQ(book(), 4) << "asked from the rest of the gap";
  deliver({4, 5});
  for (const int32_t n : {2, 3, 4, 5}) EXPECT_TRUE(holds(n)) << "row " << n;
  restart();
  EXPECT_EQ(book(), 7) << "the gap has been filled";
}

INSTANTIATE_TEST_SUITE_P(Tables, UnaskedRowsTest, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<RowTable>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelda::kelapi::test
