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

#include "messages/records_feeds.h"
#include "messages/records_trades.h"
#include "own_rows_fixture.h"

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

const RowTable kTables[] = {
    {"trades", &deliver_trade, &KelapiBookTrades, 0x1C,
     [](const Library& lib, int32_t n) { return lib.trades.rows.find(n) != nullptr; }, true},
    {"orders", &deliver_order, &KelapiBookOrders, 0x1E,
     [](const Library& lib, int32_t n) { return lib.orders.find(n) != nullptr; }, true},
    {"stop_orders", &deliver_stop_order, &KelapiBookStopOrders, 0xA2,
     [](const Library& lib, int32_t n) { return lib.stop_orders.find(n) != nullptr; }, true},
    {"quotes",
     [](FakeNet& net, int32_t n) {
       Msg804F_Quote q{};
       q.number = n;
       q.security_id = 1000;
       net.deliver(0x804F, q);
     },
     &KelapiBookQuotes, 0xC0, [](const Library& lib, int32_t n) { return lib.quote_tables.quotes.find(n) != nullptr; }, false},
    {"negotiated_deals", [](FakeNet& net, int32_t n) { net.deliver(0x8079, own_row<Msg8079_NegDeal>(n, 1000)); },
     &KelapiBookNegDeals, 0x40, [](const Library& lib, int32_t n) { return lib.negotiated.deals.find(n) != nullptr; }, false},
    {"negotiated_trades",
     [](FakeNet& net, int32_t n) { net.deliver(0x807F, own_row<Msg807F_NegTrade>(n, 1000)); }, &KelapiBookNegDeals,
     0x82, [](const Library& lib, int32_t n) { return lib.negotiated.trades.find(n) != nullptr; }, false},
    {"negotiated_reports",
     [](FakeNet& net, int32_t n) { net.deliver(0x807E, own_row<Msg807E_NegReport>(n, 1000)); }, &KelapiBookNegDeals,
     0x7E, [](const Library& lib, int32_t n) { return lib.negotiated.reports.find(n) != nullptr; }, false},
};

class UnaskedRowsTest : public OwnRowsTest, public ::testing::WithParamInterface<RowTable> {
 protected:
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
  start_with_cls();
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
  start_with_cls();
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
  start_with_cls();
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
  start_with_cls();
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
  start_with_cls();
  deliver({0, 1});
  reconnect_to_cls();
  deliver({6});  // rows 2 to 5 were made while the caller was away
  restart_from_journal();
  EXPECT_TRUE(holds(6)) << "the row is replayed";
  EXPECT_EQ(book(), 2) << "asked from the gap after the restart";
  deliver({2, 3});
  restart_from_journal();
  EXPECT_EQ(book(), 4) << "asked from the rest of the gap";
  deliver({4, 5});
  for (const int32_t n : {2, 3, 4, 5}) EXPECT_TRUE(holds(n)) << "row " << n;
  restart_from_journal();
  EXPECT_EQ(book(), 7) << "the gap has been filled";
}

INSTANTIATE_TEST_SUITE_P(Tables, UnaskedRowsTest, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<RowTable>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelda::kelapi::test
