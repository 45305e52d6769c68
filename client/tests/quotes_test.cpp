// Quotes and order books from the server's messages to the caller's
// records, through the library's real handler table and worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "messages/records_values.h"

namespace kelda::kelapi::test {
namespace {

// `start(fresh)` passes `fresh` to `init`; the restart checks call `init(0, 0)` instead to read
// the journal back.
class QuotesTest : public LibraryTest {
 protected:
  // Class CLS (server id 5) with AAA (1000) and BBB (1001), scale 2.
  void start(int fresh = 1) {
    ASSERT_EQ(init(0, fresh), KELAPI_OK);
    ASSERT_EQ(connect(), KELAPI_OK);
    open_session();
    describe_market(5, "CLS", {"AAA", "BBB"}, {"last"});
    end_class_lists();
    ASSERT_EQ(events(KELAPI_EVENT_START).size(), 1u);
  }

  // Each field gets a distinct value so the copy-out can be checked field by field. `value1` puts
  // 3 in the high 32 bits and 5 in the low, and the record shows them low word first. A `word11`
  // of -1 reads back as 0xFFFF.
  static Msg804F_Quote quote(int32_t number, int32_t security, uint32_t flags = 0) {
    Msg804F_Quote q{};
    q.number = number;
    q.value1 = (int64_t{3} << 32) | 5;
    q.word2 = 2;
    q.flags = flags;
    std::strcpy(q.text3, "three");
    std::memcpy(q.text4, "fourfourfourfour", 13);  // no terminator
    q.security_id = security;
    q.price5 = 10050;
    q.word6 = 6;
    std::strcpy(q.text7, "RUB");
    q.amount10 = 1234;
    q.word11 = -1;
    q.price17 = 17;
    return q;
  }

  // `second_price` is one hundredth above `price`. `text2` is longer than the record keeps, which
  // shows the bound on copy-out.
  static Msg8050_OrderBookLevel level(int32_t security, int32_t price, int32_t quantity, uint32_t flags = 0) {
    Msg8050_OrderBookLevel l{};
    l.flags = flags;
    std::strcpy(l.text1, "L1");
    l.security_id = security;
    l.price = price;
    l.quantity = quantity;
    std::strcpy(l.text2, "ABCDEF");
    l.second_price = price + 1;
    l.value = 1234;
    return l;
  }

  std::vector<KelapiQuotesPriceRecord> book(KelapiResult expected = KELAPI_OK) {
    uint16_t count = 0xFFFF;
    KelapiQuotesPriceRecord* records = nullptr;
    EXPECT_EQ(KelapiGetQuotesPriceEx(1, 2, &count, &records), expected);
    if (expected != KELAPI_OK) return {};
    std::vector<KelapiQuotesPriceRecord> out(records, records + count);
    KelapiFree(records);
    return out;
  }
};

TEST_F(QuotesTest, QuotesAreKeptInNumberOrderAndCopiedOutScaled) {
  start();
  net->deliver(0x804F, quote(7, 1001));
  net->deliver(0x804F, quote(3, 1001));
  net->deliver(0x804F, quote(9, 4242));  // unknown security: dropped
  ASSERT_TRUE(net->wait_handled());
  const auto announced = events(KELAPI_EVENT_NEWQUOTE);
  ASSERT_EQ(announced.size(), 2u);
  // A quote's record number is its number plus one: quote 7 arrives first and is announced as
  // record 8, quote 3 as record 4.
  EXPECT_EQ(announced[0].lparam, 8u);
  EXPECT_EQ(announced[1].lparam, 4u);

  KelapiQuoteRecord r;
  ASSERT_EQ(KelapiGetQuoteEx(4, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.record_number, 4u);
  EXPECT_EQ(r.class_number, 1u);
  EXPECT_EQ(r.security_number, 2u);
  // Scale 2 divides by 100 through two factors of 0.1, and the expected values are computed the
  // same way so the doubles match exactly.
  EXPECT_EQ(r.price5, 10050 * 0.1 * 0.1);
  EXPECT_EQ(r.amount10, 12.34) << "hundredths: divided by 100";
  EXPECT_EQ(r.price17, 17 * 0.1 * 0.1);
  EXPECT_EQ(r.value1[0], 5u);
  EXPECT_EQ(r.value1[1], 3u);
  EXPECT_EQ(r.word11, 0xFFFF);
  EXPECT_STREQ(r.text3, "three");
  EXPECT_STREQ(r.text4, "fourfourfour") << "bounded to 12 characters";
  EXPECT_STREQ(r.text7, "RUB");
  // No quote numbered 4 exists, so record 5 is rejected as an argument.
  EXPECT_EQ(KelapiGetQuoteEx(5, &r, sizeof r), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiGetQuoteEx(4, &r, sizeof r - 1), KELAPI_E_STRUCT_SIZE);
  EXPECT_EQ(KelapiGetQuoteEx(4, nullptr, sizeof r), KELAPI_E_POINTER);
  bool logged = false;
  // The dropped quote for the unknown security is logged with its number 9.
  for (const auto& d : diagnostics()) logged |= d.find("seqnumber = 9") != std::string::npos;
  EXPECT_TRUE(logged);

  // The journal gives the table back after a restart.
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  ASSERT_EQ(init(0, 0), KELAPI_OK);
  ASSERT_EQ(KelapiGetQuoteEx(8, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.security_number, 2u);
}

TEST_F(QuotesTest, BookingAnnouncesTheTableAndAsksForWhatFollowsIt) {
  start();
  // The quotes follow the booking's request on this link: the numbers they
  // skip leave no gap to fill.
  ASSERT_EQ(KelapiBookQuotes(), KELAPI_OK);
  ASSERT_TRUE(wait_sent(0xC0));
  net->deliver(0x804F, quote(3, 1000, 0x1));
  net->deliver(0x804F, quote(7, 1000));
  ASSERT_TRUE(net->wait_handled());
  reconnect_to_cls();  // on the link that brought them the quotes went out as they came
  net->clear_sent();
  ASSERT_EQ(KelapiBookQuotes(), KELAPI_OK);
  EXPECT_EQ(KelapiBookQuotes(), KELAPI_E_ALREADY_BOOKED);
  ASSERT_TRUE(wait_sent(0xC1, 1));
  // Two events came when the quotes arrived, and booking announces the two held records again.
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWQUOTE, 4));
  EXPECT_EQ(net->sent(0xC0).at(0).as<Word32>().value, 8) << "after the last quote of the table";
  EXPECT_EQ(net->sent(0xC1).at(0).as<Word32>().value, 3) << "the quote flagged for asking again";
  // An empty 0xC2 makes the library send another 0xC0, this time with 0.
  net->deliver(0xC2, nullptr, 0);
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(net->sent(0xC0).back().as<Word32>().value, 0);
}

// A subscription whose message the link refused (for a cause other than a
// full send queue, which keeps it) is not kept: booking the security again
// asks the server again.
TEST_F(QuotesTest, ASubscriptionTheLinkRefusedIsAskedForAgain) {
  start();
  struct Case {
    const char* name;
    KelapiResult (*book)(uint32_t, uint32_t);
    uint16_t message;
  };
  const Case cases[] = {{"order book", &KelapiBookQuotesPriceEx, 0x804B}, {"price list", &KelapiBookPriceEx, 0x8049}};
  std::size_t refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net->clear_sent();
    // The next send is refused until sends are restored with -1. The wait counts refusals over the
    // whole test, which is why `refused` keeps growing across the cases.
    net->fail_sends_after(0);
    ASSERT_EQ(c.book(1, 2), KELAPI_OK);
    ASSERT_TRUE(net->wait_refused(++refused));
    net->fail_sends_after(-1);
    ASSERT_EQ(c.book(1, 2), KELAPI_OK);
    ASSERT_TRUE(wait_sent(c.message, 1)) << "the server was never asked";
  }
}

TEST_F(QuotesTest, AnOrderBookIsSwappedInWholeAndEndsWithItsSubscription) {
  start();
  // Security 3 and class 2 do not exist in the single class of two securities.
  EXPECT_EQ(KelapiBookQuotesPriceEx(1, 3), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiBookQuotesPriceEx(2, 1), KELAPI_E_INVALIDARG);
  book(KELAPI_E_NOT_BOOKED);
  ASSERT_EQ(KelapiBookQuotesPriceEx(1, 2), KELAPI_OK);
  // A repeat booking returns OK but sends no second subscription.
  ASSERT_EQ(KelapiBookQuotesPriceEx(1, 2), KELAPI_OK);
  ASSERT_TRUE(wait_sent(0x804B, 1));
  // 0x804D opens a book and 0x804E closes it. Levels between them stay hidden until the close
  // swaps them in as a whole.
  net->deliver(0x804D, Word32{1001});
  net->deliver(0x804E, Word32{1001});
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(events(KELAPI_EVENT_NEWQUOTESPRICE).size(), 1u) << "an empty book is announced too";
  EXPECT_TRUE(book().empty());

  net->deliver(0x804D, Word32{1001});
  net->deliver(0x8050, level(1001, 10050, 5, 0x4));
  net->deliver(0x8050, level(1001, 10040, 7));
  ASSERT_TRUE(net->wait_handled());
  EXPECT_TRUE(book().empty()) << "levels before the end are not visible";
  net->deliver(0x804E, Word32{1001});
  ASSERT_TRUE(net->wait_handled());
  const auto announced = events(KELAPI_EVENT_NEWQUOTESPRICE);
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[1].wparam, 1u);
  EXPECT_EQ(announced[1].lparam, 2u);
  const auto levels = book();
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].price, 10050 * 0.1 * 0.1);
  EXPECT_EQ(levels[0].second_price, 10051 * 0.1 * 0.1);
  EXPECT_EQ(levels[0].value, 12.34);
  // The 0x4 flag of the first level is copied through, and the unflagged level reads 0.
  EXPECT_EQ(levels[0].flags, 4u);
  EXPECT_EQ(levels[0].quantity, 5);
  EXPECT_STREQ(levels[0].text1, "L1");
  // `text2` is cut to three characters on copy-out.
  EXPECT_STREQ(levels[0].text2, "ABC");
  EXPECT_EQ(levels[1].flags, 0u);

  ASSERT_EQ(KelapiUnbookQuotesPriceEx(1, 2), KELAPI_OK);
  ASSERT_TRUE(wait_sent(0x804C, 1));
  EXPECT_EQ(net->sent(0x804C).size(), 1u);
  book(KELAPI_E_NOT_BOOKED);
  EXPECT_EQ(net->sent(0x804B).size(), 1u) << "a second subscription is ignored";

  // A broken link ends every book; booking again after the reconnect works.
  ASSERT_EQ(KelapiBookQuotesPriceEx(1, 1), KELAPI_OK);
  // The second subscription, for AAA, has to go out before the link breaks.
  ASSERT_TRUE(wait_sent(0x804B, 2));
  net->raise(kNetEventClosed);
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWSTATUS, 1));
  // The connection check comes before the pointer checks, so null pointers still give
  // NOT_CONNECTED.
  EXPECT_EQ(KelapiGetQuotesPriceEx(1, 1, nullptr, nullptr), KELAPI_E_NOT_CONNECTED);
  // The library's lock is held to read its quote tables directly and check that no book survived
  // the broken link.
  LibraryLock lock(*lib);
  EXPECT_TRUE(lib->quote_tables.books.empty());
}

}  // namespace
}  // namespace kelda::kelapi::test
