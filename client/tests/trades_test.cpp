// Trades from the server's messages to the caller's records, through the
// library's real handler table, worker and journal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "library_fixture.h"
#include "messages/records_trades.h"

namespace kelda::kelapi::test {
namespace {

class TradesTest : public LibraryTest {
 protected:
  // Class CLS (server id 5) with AAA (1000) and BBB (1001), scale 2.
  void start(uint32_t flags = 0, int fresh = 1) {
    ASSERT_EQ(init(flags, fresh), KELAPI_OK);
    ASSERT_EQ(connect(0xC006), KELAPI_OK);  // orders and trades enabled
    open_session();
    describe_market(5, "CLS", {"AAA", "BBB"}, {"last"});
    end_class_lists();
    ASSERT_EQ(events(KELAPI_EVENT_START).size(), 1u);
  }

  static Msg806F_Trade trade(int32_t sequence, int32_t security = 1001) {
    Msg806F_Trade t{};
    t.sequence = sequence;
    t.number = 7000000000.0 + sequence;
    t.order_number = 9000000001.0;
    t.time = 101503;
    std::strcpy(t.comment, "c");
    std::strcpy(t.account, "L01-00000F00");
    t.security = security;
    t.price = 10050;
    t.quantity = 3;
    t.value = 301500;
    t.amount1 = 150;
    t.amount2 = -20;
    t.flags = 0x4 | 0x1;
    t.price2 = 1;
    t.amount4 = 40;
    t.short1 = 7;
    t.short2 = -1;
    t.fee1 = 100;
    t.fee2 = 20;
    t.fee3 = 3;
    t.word1 = 11;
    std::strcpy(t.short_code1, "SC1");
    t.text_count = 200;  // more than the array holds
    std::memset(t.text, 'x', sizeof t.text);
    t.short_text_count = 3;
    std::memcpy(t.short_text, "abcdef", 6);
    return t;
  }

  std::vector<uintptr_t> announced() const {
    std::vector<uintptr_t> out;
    for (const auto& e : events(KELAPI_EVENT_NEWTRADE)) out.push_back(e.lparam);
    return out;
  }
};

TEST_F(TradesTest, OnlyNewerTradesAreKeptAndTheyAreCopiedOutScaled) {
  start();
  // Trades follow the booking's request on this link, each the server's
  // running number of the row: one that skips a number leaves a gap, which
  // the trade skipped fills although older than the last.
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  ASSERT_TRUE(wait_sent(0x1C));
  for (int32_t s : {0, 2, 1, 2, 1, 3}) net->deliver(0x806F, trade(s));
  net->deliver(0x806F, trade(4, 4242));  // unknown security: dropped
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(announced(), (std::vector<uintptr_t>{1, 3, 2, 4})) << "a trade not above the last is ignored";

  KelapiTradeRecord r;
  std::memset(&r, 0xAB, sizeof r);
  ASSERT_EQ(KelapiGetTradeEx7(3, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.row_number, 3u);
  EXPECT_EQ(r.class_number, 1u);
  EXPECT_EQ(r.security_number, 2u);
  EXPECT_EQ(r.trade_number, 7000000002.0);
  EXPECT_EQ(r.order_number, 9000000001.0);
  EXPECT_EQ(r.price, 10050 * 0.1 * 0.1);
  EXPECT_DOUBLE_EQ(r.price2, 0.01);
  EXPECT_EQ(r.value, 3015.0);
  EXPECT_EQ(r.amount1, 1.5);
  EXPECT_EQ(r.amount2, -0.2);
  EXPECT_DOUBLE_EQ(r.amount4, 0.4);
  EXPECT_DOUBLE_EQ(r.total_fee, 1.23);
  EXPECT_DOUBLE_EQ(r.fee1, 1.0);
  EXPECT_EQ(r.sell, 1);
  EXPECT_EQ(r.flag0, 1);
  EXPECT_EQ(r.quantity, 3);
  EXPECT_EQ(r.short1, 7);
  EXPECT_EQ(r.short2, -1);
  EXPECT_STREQ(r.account, "L01-00000F00");
  EXPECT_EQ(std::strlen(r.text), 64u) << "a counted text is bounded to 64 characters";
  EXPECT_EQ(r.word1, 11);
  EXPECT_STREQ(r.short_code1, "SC1");
  EXPECT_STREQ(r.short_text, "abc");

  std::memset(&r, 0xAB, sizeof r);
  ASSERT_EQ(KelapiGetTradeEx6(3, &r, 344), KELAPI_OK);
  EXPECT_EQ(r.word1, 0) << "the shorter record ends before word 1";
  EXPECT_EQ(static_cast<uint8_t>(r.short_code1[0]), 0xABu);
  EXPECT_EQ(KelapiGetTradeEx6(3, &r, 392), KELAPI_E_STRUCT_SIZE);
  EXPECT_EQ(KelapiGetTradeEx7(5, &r, sizeof r), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiGetTradeEx7(3, nullptr, sizeof r), KELAPI_E_POINTER);

  // The journal gives the table back, and repetitions stay ignored.
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  ASSERT_EQ(init(0, 0), KELAPI_OK);
  ASSERT_EQ(KelapiGetTradeEx7(4, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.security_number, 2u);
}

// Each amount reaches the caller the way the server itself converts it: the
// value and amounts 1 to 3 through the scale rule, amounts 4 and 5 and the
// fees multiplied by 0.01. The last bit of a double tells the methods apart
// (41 hundredths: 0.41 divided by 100, 0.41000000000000003 multiplied by
// 0.01, 0.4100000000000001 through the scale rule).
TEST_F(TradesTest, EachAmountIsScaledByItsOwnRule) {
  start();
  Msg806F_Trade t = trade(0);
  t.value = 67366674;
  t.amount1 = t.amount2 = t.amount3 = t.amount4 = t.amount5 = 41;
  t.fee1 = 41;
  t.fee2 = t.fee3 = 0;
  net->deliver(0x806F, t);
  ASSERT_TRUE(net->wait_handled());
  KelapiTradeRecord r;
  ASSERT_EQ(KelapiGetTradeEx7(1, &r, sizeof r), KELAPI_OK);
  const struct {
    const char* field;
    double got;
    double expected;
  } cases[] = {
      {"value", r.value, 673666.7400000001},     {"amount 1", r.amount1, 0.4100000000000001},
      {"amount 2", r.amount2, 0.4100000000000001}, {"amount 3", r.amount3, 0.4100000000000001},
      {"amount 4", r.amount4, 0.41000000000000003}, {"amount 5", r.amount5, 0.41000000000000003},
      {"fee 1", r.fee1, 0.41000000000000003},    {"total fee", r.total_fee, 0.41000000000000003},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.field;
}

// A trade goes out once on each link when the tables are booked in one go
// (at the start, and again after a reconnect), whichever of the class's
// announcement and the trades' own booking the worker serves first: on the
// first link the trades came as they were made, and the booking does not
// give them again; after the reconnect the booking gives the trades held.
TEST_F(TradesTest, AHeldTradeGoesOutOnceWhenClassesAndTradesAreBookedTogether) {
  struct Case {
    const char* name;
    KelapiResult (*first)();
    KelapiResult (*second)();
  };
  const Case cases[] = {{"classes first", &KelapiBookClasses, &KelapiBookTrades},
                        {"trades first", &KelapiBookTrades, &KelapiBookClasses}};
  start();
  std::size_t before = announced().size();
  net->deliver(0x806F, trade(0));
  net->deliver(0x806F, trade(1));
  ASSERT_TRUE(net->wait_handled());
  int32_t next = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (next > 2) {  // a reconnect: the trades held stay
      reconnect_to_cls();
      before = announced().size();
    }
    const std::size_t classes_before = events(KELAPI_EVENT_NEWCLASS).size();
    net->clear_sent();
    {
      // The worker serves the two bookings only once both are booked.
      LibraryLock lock(*lib);
      ASSERT_EQ(c.first(), KELAPI_OK);
      ASSERT_EQ(c.second(), KELAPI_OK);
    }
    ASSERT_TRUE(wait_sent(0x1C, 1));
    ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWCLASS, classes_before + 1));
    { LibraryLock lock(*lib); }  // both commands are over: each ran under the lock
    std::vector<uintptr_t> held = announced();
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(before));
    std::vector<uintptr_t> expected;
    for (int32_t sequence = 0; sequence < next; ++sequence) expected.push_back(static_cast<uintptr_t>(sequence) + 1);
    EXPECT_EQ(held, expected);
    net->deliver(0x806F, trade(next));
    ASSERT_TRUE(net->wait_handled());
    EXPECT_EQ(announced().back(), static_cast<uintptr_t>(next) + 1) << "a new trade goes out as it comes";
    EXPECT_EQ(announced().size(), before + static_cast<std::size_t>(next) + 1);
    ++next;
  }
}

TEST_F(TradesTest, BookingAsksForWhatFollowsAndTheResetRepeatsNothing) {
  start();
  net->deliver(0x806F, trade(0));
  net->deliver(0x806F, trade(1));
  ASSERT_TRUE(net->wait_handled());
  net->clear_sent();
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  EXPECT_EQ(KelapiBookTrades(), KELAPI_E_ALREADY_BOOKED);
  ASSERT_TRUE(wait_sent(0x1C, 1));
  EXPECT_EQ(net->sent(0x1C).at(0).as<Word32>().value, 2);
  { LibraryLock lock(*lib); }  // the booking is over: it ran under the lock
  EXPECT_EQ(events(KELAPI_EVENT_NEWTRADE).size(), 2u) << "the trades given as they came are not given again";

  net->deliver(0x2D, nullptr, 0);
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(net->sent(0x1C).back().as<Word32>().value, 0);
  net->deliver(0x806F, trade(0));
  net->deliver(0x806F, trade(1));
  net->deliver(0x806F, trade(2));
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(events(KELAPI_EVENT_NEWTRADE).size(), 3u) << "only trade 2 is new";
}

// The read-once flag for every table takes the trades' rows too.
TEST_F(TradesTest, ReadOnceForEveryTableHandsEachTradeOutOnce) {
  start(KELAPI_INIT_READ_ONCE_ALL);
  net->deliver(0x806F, trade(0));
  ASSERT_TRUE(net->wait_handled());
  KelapiTradeRecord r;
  ASSERT_EQ(KelapiGetTradeEx6(1, &r, 344), KELAPI_OK);
  EXPECT_EQ(KelapiGetTradeEx7(1, &r, sizeof r), KELAPI_E_INVALIDARG);
}

TEST_F(TradesTest, ReadOnceTradesAreNotDeliveredAgainWhenRepeated) {
  start(KELAPI_INIT_READ_ONCE_TRADES);
  net->deliver(0x806F, trade(0));
  ASSERT_TRUE(net->wait_handled());
  KelapiTradeRecord r;
  ASSERT_EQ(KelapiGetTradeEx7(1, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(KelapiGetTradeEx7(1, &r, sizeof r), KELAPI_E_INVALIDARG);
  net->deliver(0x806F, trade(0));  // the server repeats it
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(events(KELAPI_EVENT_NEWTRADE).size(), 1u);
  EXPECT_EQ(KelapiGetTradeEx7(1, &r, sizeof r), KELAPI_E_INVALIDARG);
}

// A caller in read-once mode that reads each trade inside its event still
// gets every trade held when it books the table (after a reconnect: on the
// link that brought them the trades went out as they came).
struct ReadTradesInsideEvents {
  static std::vector<std::pair<uintptr_t, KelapiResult>> reads;
  static int on_event(uint32_t code, uintptr_t, uintptr_t lparam) {
    if (code != KELAPI_EVENT_NEWTRADE) return 0;
    KelapiTradeRecord r;
    reads.emplace_back(lparam, KelapiGetTradeEx7(static_cast<uint32_t>(lparam), &r, sizeof r));
    return 0;
  }
};
std::vector<std::pair<uintptr_t, KelapiResult>> ReadTradesInsideEvents::reads;

TEST_F(TradesTest, ReadOnceReadsInsideTheBookingEventsMissNoTrade) {
  start(KELAPI_INIT_READ_ONCE_TRADES);
  for (int32_t i = 0; i < 4; ++i) net->deliver(0x806F, trade(i));
  ASSERT_TRUE(net->wait_handled());
  reconnect_to_cls();
  ReadTradesInsideEvents::reads.clear();
  KelapiSetEventCallback(&ReadTradesInsideEvents::on_event);
  net->clear_sent();
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  ASSERT_TRUE(wait_sent(0x1C, 1));
  const std::vector<std::pair<uintptr_t, KelapiResult>> expected = {
      {1, KELAPI_OK}, {2, KELAPI_OK}, {3, KELAPI_OK}, {4, KELAPI_OK}};
  EXPECT_EQ(ReadTradesInsideEvents::reads, expected);
  EXPECT_EQ(net->sent(0x1C).at(0).as<Word32>().value, 4) << "what follows the last trade accepted";
}

// A trade that comes while the class's securities are asked for again (after
// a reconnect) names a security not known yet: it is missed, and the trades
// after it wait. Once the securities are known the library asks for the
// trades again from the missed one; the missed one comes again of a security
// the server no longer lists, is given up, and the trades after it are taken.
TEST_F(TradesTest, AMissedTradeIsAskedForAgainAndGivenUpWhenItsSecurityStaysUnknown) {
  start();
  net->deliver(0x806F, trade(0));
  ASSERT_TRUE(net->wait_handled());
  reconnect_with_securities_asked();
  net->deliver(0x806F, trade(1, 1000));                // AAA: no longer listed
  net->deliver(0x806F, trade(2, 1001));                // waits behind it
  ASSERT_TRUE(net->wait_handled());
  EXPECT_TRUE(net->sent(0x1C).empty());
  confirm_securities({1001}, 1);  // BBB only
  end_class_lists();
  ASSERT_TRUE(wait_sent(0x1C, 1));
  EXPECT_EQ(net->sent(0x1C).at(0).as<Word32>().value, 1) << "asked again from the missed trade";

  for (int32_t s : {1, 2, 3}) net->deliver(0x806F, trade(s, s == 1 ? 1000 : 1001));
  ASSERT_TRUE(net->wait_handled());
  KelapiTradeRecord r;
  EXPECT_EQ(KelapiGetTradeEx7(2, &r, sizeof r), KELAPI_E_INVALIDARG) << "the missed trade is given up";
  EXPECT_EQ(KelapiGetTradeEx7(3, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(KelapiGetTradeEx7(4, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(net->sent(0x1C).size(), 1u) << "asked again once";
}

}  // namespace
}  // namespace kelda::kelapi::test
