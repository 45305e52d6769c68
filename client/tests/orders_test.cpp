// Orders from the server's messages to the caller's records, through the
// library's real handler table, worker and journal.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "library_fixture.h"
#include "messages/records_orders.h"
#include "messages/records_trades.h"
#include "messages/records_values.h"

namespace kelda::kelapi::test {
namespace {

// Fixture for the order tests: start() brings the library to a started session, and order() builds
// a newest-form order with every member set, so each test changes only the members it checks.
class OrdersTest : public LibraryTest {
 protected:
  // Class CLS (server id 5) with AAA (1000) and BBB (1001), scale 2.
  void start(uint32_t flags = 0, int fresh = 1) {
    // init(0, 1) begins a fresh library; the restart checks below call init(0, 0) after an
    // uninitialise to have the journal replayed.
    ASSERT_EQ(init(flags, fresh), KELAPI_OK);
    ASSERT_EQ(connect(0xC006), KELAPI_OK);  // orders and trades enabled
    open_session();
    describe_market(5, "CLS", {"AAA", "BBB"}, {"last"});
    end_class_lists();
    // Exactly one start event shows the class lists were taken and the library is ready for
    // orders.
    ASSERT_EQ(events(KELAPI_EVENT_START).size(), 1u);
  }

  // Prices and amounts are in hundredths at scale 2 (10050 reads as 100.5); value8 is 2^40 to show
  // all 64 bits reach the caller.
  static Msg807B_Order order(int32_t sequence, int32_t security, uint32_t flags = 0) {
    Msg807B_Order o{};
    o.sequence = sequence;
    o.number = 9000000000.0 + sequence;
    o.time = 101502;
    o.flags = flags;
    std::strcpy(o.comment, "my comment");
    // Thirteen bytes with no terminator, so the copy out must bound text1 itself.
    std::memcpy(o.text1, "ABCDEFGHIJKLM", 13);  // no terminator
    std::strcpy(o.account, "L01-00000F00");
    o.security = security;
    o.price = 10050;
    o.quantity = 10;
    o.balance = 4;
    o.value = 100500;
    o.amount1 = 1234;
    o.amount2 = -250;
    o.second_price = 10100;
    std::strcpy(o.text4, "four");
    o.trade_date = 20240105;
    std::strcpy(o.long_text, "long");
    o.word4 = 44;
    o.value8 = int64_t{1} << 40;
    o.word5 = 55;
    return o;
  }
};

TEST_F(OrdersTest, OrdersAreKeptBySequenceAndCopiedOutScaled) {
  start();
  // Sequence 7 on BBB; row numbers are the sequence plus one, so this becomes row 8 and sequence 3
  // becomes row 4.
  net->deliver(0x807B, order(7, 1001, 0x1 | 0x4));
  net->deliver(0x807B, order(3, 1000));
  // Security 4242 is not in CLS, so no row is made and only a diagnostic is logged.
  net->deliver(0x807B, order(9, 4242));  // unknown security: dropped
  Msg807B_Order changed = order(7, 1001, 0x2);
  changed.balance = 0;
  net->deliver(0x807B, changed);  // the newest message wins
  ASSERT_TRUE(net->wait_handled());
  const auto announced = events(KELAPI_EVENT_NEWORDER);
  // Three announcements: the first order, sequence 3, and the replaced sequence 7; the unknown
  // security makes none.
  ASSERT_EQ(announced.size(), 3u);
  EXPECT_EQ(announced[0].lparam, 8u);
  EXPECT_EQ(announced[1].lparam, 4u);
  EXPECT_EQ(announced[2].lparam, 8u) << "a replaced order is announced again under its number";

  KelapiOrderRecord r;
  std::memset(&r, 0xAB, sizeof r);
  ASSERT_EQ(KelapiGetOrderEx6(8, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.row_number, 8u);
  EXPECT_EQ(r.flags, 0x2u);
  EXPECT_EQ(r.balance, 0);
  // CLS is the first class and BBB its second security, so both numbers count from 1.
  EXPECT_EQ(r.class_number, 1u);
  EXPECT_EQ(r.security_number, 2u);
  EXPECT_EQ(r.order_number, 9000000007.0);
  // Scale 2 is applied as two multiplications by 0.1, and the exact comparison needs the same
  // steps: 10050 * 0.1 * 0.1.
  EXPECT_EQ(r.price, 10050 * 0.1 * 0.1);
  EXPECT_EQ(r.second_price, 10100 * 0.1 * 0.1);
  // 100500 hundredths divided by 100 gives exactly 1005.0.
  EXPECT_EQ(r.value, 1005.0);
  // 1234 through the scale rule gives 12.340000000000002, not the 12.34 that division would give.
  EXPECT_EQ(r.amount1, 12.340000000000002) << "the scale rule";
  EXPECT_EQ(r.amount2, -2.5);
  EXPECT_EQ(r.time, 101502);
  EXPECT_EQ(r.quantity, 10);
  EXPECT_EQ(r.trade_date, 20240105);
  EXPECT_STREQ(r.comment, "my comment");
  EXPECT_STREQ(r.text1, "ABCDEFGHIJKL") << "bounded to 12 characters";
  EXPECT_STREQ(r.account, "L01-00000F00");
  EXPECT_STREQ(r.text4, "four");
  EXPECT_STREQ(r.long_text, "long");
  EXPECT_EQ(r.reserved[0], 0);
  EXPECT_EQ(r.word4, 44);
  EXPECT_EQ(r.value8, int64_t{1} << 40);
  EXPECT_EQ(r.word5, 55);

  // Refilled with 0xAB so the bytes the shorter copy leaves untouched can be seen.
  std::memset(&r, 0xAB, sizeof r);
  // Ex5 takes the 248-byte record; word5 lies beyond it and keeps the fill.
  ASSERT_EQ(KelapiGetOrderEx5(8, &r, 248), KELAPI_OK);
  EXPECT_EQ(r.balance, 0);
  EXPECT_EQ(r.word4, 0) << "the shorter record's last 4 bytes are zero, not word 4";
  EXPECT_EQ(static_cast<uint32_t>(r.word5), 0xABABABABu) << "the shorter record ends there";

  // Each getter accepts only its own record size, whichever way round the sizes are swapped.
  EXPECT_EQ(KelapiGetOrderEx5(8, &r, 264), KELAPI_E_STRUCT_SIZE);
  EXPECT_EQ(KelapiGetOrderEx6(8, &r, 248), KELAPI_E_STRUCT_SIZE);
  // Row 0 is below the first row and row 10 is above the highest row held, row 8.
  EXPECT_EQ(KelapiGetOrderEx6(0, &r, sizeof r), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiGetOrderEx6(10, &r, sizeof r), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiGetOrderEx6(8, nullptr, sizeof r), KELAPI_E_POINTER);
  bool logged = false;
  // The dropped order is reported with its sequence, 9.
  for (const auto& d : diagnostics()) logged |= d.find("received order (seqnumber = 9) with unknown sid") != std::string::npos;
  EXPECT_TRUE(logged);

  // The journal gives the table back after a restart.
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  // With the library uninitialised, reads fail before any table is touched.
  EXPECT_EQ(KelapiGetOrderEx6(8, &r, sizeof r), KELAPI_E_NOT_INITIALIZED);
  // Not fresh: the journal written before the uninitialise is replayed into the order table.
  ASSERT_EQ(init(0, 0), KELAPI_OK);
  ASSERT_EQ(KelapiGetOrderEx6(8, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.security_number, 2u);
  EXPECT_EQ(r.flags, 0x2u);
  // Row 4 comes back too, not only the replaced row 8.
  ASSERT_EQ(KelapiGetOrderEx6(4, &r, sizeof r), KELAPI_OK);
}

// Hundredths reach the caller the way the server itself converts them: the
// last bit of a double tells the methods apart (41 hundredths: 0.41 divided
// by 100, 0.4100000000000001 through the scale rule).
TEST_F(OrdersTest, AmountOneGoesThroughTheScaleRuleWhileValueAndAmountTwoAreDivided) {
  start();
  Msg807B_Order o = order(0, 1000);
  // 41 hundredths in all three members, so any difference between the results comes from the
  // conversion method alone.
  o.value = 41;
  o.amount1 = 41;
  o.amount2 = 41;
  net->deliver(0x807B, o);
  ASSERT_TRUE(net->wait_handled());
  KelapiOrderRecord r;
  ASSERT_EQ(KelapiGetOrderEx6(1, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.amount1, 0.4100000000000001);
  EXPECT_EQ(r.value, 0.41);
  EXPECT_EQ(r.amount2, 0.41);
}

// Each older form is delivered with only a few members set and must still arrive as a full
// newest-form row.
TEST_F(OrdersTest, OlderFormsAreBroughtToTheNewest) {
  start();
  Msg805B_Order f805b{};
  f805b.sequence = 1;
  f805b.security = 1000;
  f805b.price = 500;
  f805b.amount2 = 300;
  f805b.trade_date = 19990101;
  std::strcpy(f805b.long_text, "old");
  // Sequence 1, so this is row 2.
  net->deliver(0x805B, f805b);
  Msg807A_Order f807a{};
  f807a.sequence = 2;
  f807a.security = 1001;
  f807a.word1 = 11;
  f807a.trade_date = 19990102;
  f807a.word5 = 5;
  net->deliver(0x807A, f807a);
  Msg00F4_Order ff4{};
  ff4.sequence = 3;
  ff4.security = 1001;
  ff4.balance = 6;
  ff4.amount1 = 700;
  ff4.word2 = -2;
  std::strcpy(ff4.text3, "t3");
  net->deliver(0x00F4, ff4);
  Msg800E_Order f800e{};
  f800e.sequence = 4;
  f800e.security = 1000;
  f800e.word3 = 33;
  net->deliver(0x800E, f800e);
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(events(KELAPI_EVENT_NEWORDER).size(), 4u);

  KelapiOrderRecord r;
  ASSERT_EQ(KelapiGetOrderEx6(2, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.price, 5.0);
  EXPECT_EQ(r.amount2, 3.0);
  // The 19990101 set in the message is not kept.
  EXPECT_EQ(r.trade_date, 20240105) << "0x805B takes the library's current trade date";
  EXPECT_STREQ(r.long_text, "old");
  ASSERT_EQ(KelapiGetOrderEx6(3, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.word1, 11);
  EXPECT_EQ(r.trade_date, 19990102) << "0x807A keeps its own";
  EXPECT_EQ(r.word5, 5);
  ASSERT_EQ(KelapiGetOrderEx6(4, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.security_number, 2u);
  EXPECT_EQ(r.balance, 6);
  EXPECT_EQ(r.amount1, 7.0);
  // A 16-bit -2 read as unsigned would reach the caller as 65534.
  EXPECT_EQ(r.word2, -2) << "a 16-bit word keeps its sign";
  EXPECT_STREQ(r.text3, "t3");
  ASSERT_EQ(KelapiGetOrderEx6(5, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.word3, 33);
}

TEST_F(OrdersTest, BookingAnnouncesTheTableAndAsksAgainForActiveOrders) {
  start();
  net->clear_sent();
  // A second booking while the first holds is refused.
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  EXPECT_EQ(KelapiBookOrders(), KELAPI_E_ALREADY_BOOKED);
  ASSERT_TRUE(wait_sent(0x1E, 1));
  // The range request carries the sequence to start from; nothing is held, so it starts at 0.
  EXPECT_EQ(net->sent(0x1E).at(0).as<Word32>().value, 0) << "an empty table asks from the start";
  // The second request lists active orders, and none are held yet.
  EXPECT_TRUE(net->sent(0x1F).empty());

  // Ten orders, sequences 0 to 9; only 3 and 7 carry flag 0x1, which the booking treats as active.
  for (int32_t i = 0; i < 10; ++i) net->deliver(0x807B, order(i, 1000, (i == 3 || i == 7) ? 0x1u : 0x2u));
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);
  ASSERT_EQ(connect(), KELAPI_OK);
  open_session();
  relist_class(5, "CLS", {1000, 1001});
  end_class_lists();
  net->clear_sent();
  const std::size_t before = events(KELAPI_EVENT_NEWORDER).size();
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  // Two 0x1F requests are expected, one per active order.
  ASSERT_TRUE(wait_sent(0x1F, 2));
  // Booking on the new link announces every held row again: all ten.
  EXPECT_EQ(events(KELAPI_EVENT_NEWORDER).size(), before + 10);
  ASSERT_EQ(net->sent(0x1E).size(), 1u);
  // Asks from 10, the sequence after the last one held (9).
  EXPECT_EQ(net->sent(0x1E).at(0).as<Word32>().value, 10);
  // The active orders are asked for again by their sequence, in order.
  EXPECT_EQ(net->sent(0x1F).at(0).as<Word32>().value, 3);
  EXPECT_EQ(net->sent(0x1F).at(1).as<Word32>().value, 7);

  // Message 0x2E has no payload; it makes the library ask for the orders from the start again.
  net->deliver(0x2E, nullptr, 0);
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(net->sent(0x1E).back().as<Word32>().value, 0) << "the server's reset asks from the start";
}

TEST_F(OrdersTest, ReadOnceModeHandsEachOrderOutOnce) {
  start(KELAPI_INIT_READ_ONCE);
  net->deliver(0x807B, order(0, 1000));
  ASSERT_TRUE(net->wait_handled());
  KelapiOrderRecord r;
  ASSERT_EQ(KelapiGetOrderEx6(1, &r, sizeof r), KELAPI_OK);
  // The first read took the row out of the table, so the second finds no row 1.
  EXPECT_EQ(KelapiGetOrderEx6(1, &r, sizeof r), KELAPI_E_INVALIDARG);
}

// The read-once flag for every table takes the orders' rows too.
TEST_F(OrdersTest, ReadOnceForEveryTableHandsEachOrderOutOnce) {
  start(KELAPI_INIT_READ_ONCE_ALL);
  net->deliver(0x807B, order(0, 1000));
  ASSERT_TRUE(net->wait_handled());
  KelapiOrderRecord r;
  // A read through the older 248-byte getter also counts as the one read.
  ASSERT_EQ(KelapiGetOrderEx5(1, &r, 248), KELAPI_OK);
  EXPECT_EQ(KelapiGetOrderEx6(1, &r, sizeof r), KELAPI_E_INVALIDARG);
}

// The server numbers the rows with signed 32-bit words: after a row
// numbered 2147483647 the booking asks for the rows from the number that
// follows it on the wire, -2147483648, for every table that asks so.
TEST_F(OrdersTest, BookingAfterTheHighestRowNumberAsksForTheWrappedNext) {
  start();
  // The highest signed 32-bit sequence; one table of each kind gets a row with it.
  constexpr int32_t kLast = INT32_MAX;
  net->deliver(0x807B, order(kLast, 1000));
  Msg806F_Trade t{};
  t.sequence = kLast;
  t.security = 1000;
  net->deliver(0x806F, t);
  Msg808F_StopOrder s{};
  s.sequence = kLast;
  s.security = 1000;
  s.condition_security = 1000;
  net->deliver(0x808F, s);
  Msg804F_Quote q{};
  q.number = kLast;
  q.security_id = 1000;
  net->deliver(0x804F, q);
  Msg8079_NegDeal d{};
  d.sequence = kLast;
  d.security = 1000;
  net->deliver(0x8079, d);
  ASSERT_TRUE(net->wait_handled());
  net->clear_sent();
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  ASSERT_EQ(KelapiBookStopOrders(), KELAPI_OK);
  ASSERT_EQ(KelapiBookQuotes(), KELAPI_OK);
  ASSERT_EQ(KelapiBookNegDeals(), KELAPI_OK);
  // One range request per booked table, each to carry the next sequence.
  for (const uint16_t range_request : {0x1E, 0x1C, 0xA2, 0xC0, 0x40}) {
    ASSERT_TRUE(wait_sent(range_request, 1)) << std::hex << range_request;
    // INT32_MAX + 1 wraps on the wire to INT32_MIN, so the request asks for -2147483648, not
    // 2147483648.
    EXPECT_EQ(net->sent(range_request).at(0).as<Word32>().value, INT32_MIN) << std::hex << range_request;
  }
}

// A caller in read-once mode reads each order inside its event. The booking
// announces the rows held while the reads take them out of the table: every
// row is still announced once and handed out once.
struct ReadInsideEvents {
  // Static because the callback is a plain function pointer with no context; each entry pairs the
  // row number announced with the result of reading it.
  static std::vector<std::pair<uintptr_t, KelapiResult>> reads;
  static int on_event(uint32_t code, uintptr_t, uintptr_t lparam) {
    // Other events are ignored; only order announcements trigger a read.
    if (code != KELAPI_EVENT_NEWORDER) return 0;
    KelapiOrderRecord r;
    reads.emplace_back(lparam, KelapiGetOrderEx6(static_cast<uint32_t>(lparam), &r, sizeof r));
    return 0;
  }
};
// Cleared by the test before the callback is set, since it outlives each test.
std::vector<std::pair<uintptr_t, KelapiResult>> ReadInsideEvents::reads;

TEST_F(OrdersTest, ReadOnceReadsInsideTheBookingEventsMissNoOrder) {
  start(KELAPI_INIT_READ_ONCE);
  // Five active orders, rows 1 to 5, none read yet.
  for (int32_t i = 0; i < 5; ++i) net->deliver(0x807B, order(i, 1000, 0x1));
  ASSERT_TRUE(net->wait_handled());
  reconnect_to_cls();  // on the link that brought them the orders went out as they came
  ReadInsideEvents::reads.clear();
  KelapiSetEventCallback(&ReadInsideEvents::on_event);
  net->clear_sent();
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  ASSERT_TRUE(wait_sent(0x1E, 1));
  const std::vector<std::pair<uintptr_t, KelapiResult>> expected = {
      {1, KELAPI_OK}, {2, KELAPI_OK}, {3, KELAPI_OK}, {4, KELAPI_OK}, {5, KELAPI_OK}};
  // Each row is announced once and its read inside the event succeeds, even though reads remove
  // rows while the booking walks the table.
  EXPECT_EQ(ReadInsideEvents::reads, expected);
  // Rows taken by the reads are not listed as active, so no 0x1F request goes out.
  EXPECT_TRUE(net->sent(0x1F).empty()) << "the rows read are no longer held";
  KelapiOrderRecord r;
  EXPECT_EQ(KelapiGetOrderEx6(3, &r, sizeof r), KELAPI_E_INVALIDARG);
}

// Rows restored from the journal stay only where the saved permissions or
// the classes' flags enable their table (0x4: orders).
TEST_F(OrdersTest, RestoredRowsAreDroppedWithoutThePermission) {
  // 0xC004 carries the orders bit 0x4 and 0xC000 does not; the order is journalled either way.
  for (const uint32_t permissions : {0xC004u, 0xC000u}) {
    ASSERT_EQ(init(0, 1), KELAPI_OK);
    ASSERT_EQ(connect(permissions), KELAPI_OK);
    open_session();
    describe_market(5, "CLS", {"AAA", "BBB"}, {"last"});
    end_class_lists();
    net->deliver(0x807B, order(0, 1000, 0x1));
    ASSERT_TRUE(net->wait_handled());
    ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
    // The replay checks the saved permissions before keeping restored order rows.
    ASSERT_EQ(init(0, 0), KELAPI_OK);
    {
      LibraryLock lock(*lib);
      EXPECT_EQ(lib->orders.size(), permissions == 0xC004u ? 1u : 0u) << std::hex << permissions;
    }
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  }
}

}  // namespace
}  // namespace kelda::kelapi::test

namespace kelda::kelapi::test {
namespace {

// Orders read once leave the table; the booking of the next link asks for
// the orders after the last one the table held, as the trades' does, and
// the caller is not told again of the orders it read.
class ReadOnceOrdersAcrossLinks : public OrdersTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ReadOnceOrdersAcrossLinks, TheNextLinkAsksAfterTheLastOrderRead) {
  // Runs once with each read-once flag.
  start(GetParam());
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  ASSERT_TRUE(wait_sent(0x1E));
  for (int32_t i = 0; i < 3; ++i) net->deliver(0x807B, order(i, 1000));
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWORDER, 3));
  KelapiOrderRecord r;
  // All three orders are read, so the table holds none of them when the link is remade.
  for (uint32_t n = 1; n <= 3; ++n) ASSERT_EQ(KelapiGetOrderEx6(n, &r, sizeof r), KELAPI_OK) << n;
  reconnect_to_cls();
  net->clear_sent();
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  ASSERT_TRUE(wait_sent(0x1E));
  // The table remembers the last sequence read (2) and asks from 3 even though it is empty.
  EXPECT_EQ(net->sent(0x1E).at(0).as<Word32>().value, 3) << "asked from the order after the last read";
  net->deliver(0x807B, order(3, 1000));
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWORDER, 4));
  // Numbering continues after the rows read: sequence 3 becomes row 4, and rows 1 to 3 are not
  // announced again.
  EXPECT_EQ(events(KELAPI_EVENT_NEWORDER).back().lparam, 4u);
}

// The same test under read-once for orders alone and read-once for every table.
INSTANTIATE_TEST_SUITE_P(Flags, ReadOnceOrdersAcrossLinks,
                         ::testing::Values(uint32_t{KELAPI_INIT_READ_ONCE}, uint32_t{KELAPI_INIT_READ_ONCE_ALL}));

}  // namespace
}  // namespace kelda::kelapi::test
