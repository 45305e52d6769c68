// Trading accounts: merging by code, the description's items, the reads and
// acnt.dat.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "accounts/trade_accounts.h"
#include "library_fixture.h"

namespace kelda::kelapi::test {
namespace {

// Runs account messages through the whole library. start() connects with a fresh start, opens the
// session and ends the class lists of one described class, so later 0xC8 messages meet a started
// session.
class TradeAccountsTest : public LibraryTest {
 protected:
  void start() {
    ASSERT_EQ(init(0, 1), KELAPI_OK);
    ASSERT_EQ(connect(), KELAPI_OK);
    open_session();
    describe_market(5, "CLS", {"AAA"}, {"last"});
    end_class_lists();
  }

  // Builds a 0xC8 account message, where a negative number stands for one the server has not given
  // yet. description_count is the item text's length without its terminator, and memcpy copies
  // just those bytes, so the zeroed struct supplies what follows them.
  static Msg00C8_TradeAccount account(int32_t number, const char* code, const char* second, const char* items) {
    Msg00C8_TradeAccount a{};
    a.number = number;
    std::strcpy(a.account, code);
    std::strcpy(a.second_code, second);
    a.description_count = static_cast<uint16_t>(std::strlen(items));
    std::memcpy(a.description, items, std::strlen(items));
    return a;
  }
};

// Items are split at '|', trimmed, and dropped when empty or already present, so "two" is not
// added twice. In the second half, 1018 characters leave five before the 1023 limit: "|toolong"
// needs eight and is skipped, while "|abcd" needs exactly five.
TEST(TradeAccountDescription, ItemsAreTrimmedAndAddedOnce) {
  char d[1024] = "one|two";
  merge_description(d, "  two | three  ||");
  EXPECT_STREQ(d, "one|two|three");
  char full[1024];
  std::memset(full, 'x', sizeof full - 1);
  full[sizeof full - 1] = '\0';
  full[1018] = '\0';  // room for "|" and four more characters
  merge_description(full, "toolong|abcd");
  EXPECT_EQ(std::strlen(full), 1023u);
  EXPECT_STREQ(full + 1018, "|abcd") << "an item that does not fit is skipped, a later one that fits is kept";
}

TEST_F(TradeAccountsTest, OneAccountGathersItsSecondCodeNumberAndItems) {
  start();
  // The first two merge into one account: the later message gives it number 4 and second code SC,
  // and adds only "gamma" to its items. The third, with another second code, becomes a second
  // account.
  net->deliver(0xC8, account(-1, "L01-00000F00", "", " alpha | beta "));
  net->deliver(0xC8, account(4, "L01-00000F00", "SC", "beta| gamma"));
  net->deliver(0xC8, account(9, "L01-00000F00", "OTHER", "delta"));
  ASSERT_TRUE(net->wait_handled());
  {
    LibraryLock lock(*lib);
    ASSERT_EQ(lib->trade_accounts.size(), 2u);
  }
  const auto announced = events(KELAPI_EVENT_NEWTRDACCOUNT);
  ASSERT_EQ(announced.size(), 3u);
  EXPECT_EQ(announced[0].lparam, 0u) << "a number not yet known plus one";
  // Reads use the server number plus one, so number 4 is read as 5 and number 9 as 10.
  EXPECT_EQ(announced[1].lparam, 5u);

  KelapiTrdAccountRecordEx ex;
  ASSERT_EQ(KelapiGetTrdAccountEx(5, &ex, sizeof ex), KELAPI_OK);
  EXPECT_STREQ(ex.description, " alpha | beta |gamma") << "the first description is kept as sent";
  EXPECT_STREQ(ex.code2, "SC");
  EXPECT_STREQ(ex.code, "L01-00000F00");
  EXPECT_EQ(KelapiGetTrdAccountEx(5, &ex, 1060), KELAPI_E_STRUCT_SIZE);
  KelapiTrdAccountRecord r;
  ASSERT_EQ(KelapiGetTrdAccount(10, &r), KELAPI_OK);
  EXPECT_STREQ(r.code2, "OTHER");
  // 0 now finds nothing, as the account that was unknown has been given its number.
  EXPECT_EQ(KelapiGetTrdAccount(0, &r), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiGetTrdAccount(5, nullptr), KELAPI_E_POINTER);

  // The booking raises one event per held account, two here, on top of the three raised on
  // delivery.
  ASSERT_EQ(KelapiBookTrdAccounts(), KELAPI_OK);
  EXPECT_EQ(KelapiBookTrdAccounts(), KELAPI_E_ALREADY_BOOKED);
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWTRDACCOUNT, 5));

  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  std::ifstream in("acnt.dat", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Uninitialise saves acnt.dat: a 20-byte header beginning INFOACNT, then each account as a
  // TradeAccount; byte 16 is the first byte of the count word.
  ASSERT_EQ(bytes.size(), 20u + 2 * sizeof(TradeAccount));
  EXPECT_EQ(bytes.substr(0, 8), "INFOACNT");
  EXPECT_EQ(bytes[16], 2) << "the count";
}

// An account whose number the server has not given yet is announced as 0
// and read under that number until a later message gives it its number.
TEST_F(TradeAccountsTest, AnAccountOfUnknownNumberIsReadAsZero) {
  start();
  KelapiTrdAccountRecord r;
  EXPECT_EQ(KelapiGetTrdAccount(0, &r), KELAPI_E_INVALIDARG) << "an empty table";
  net->deliver(0xC8, account(-1, "L01-00000F00", "", "alpha"));
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(events(KELAPI_EVENT_NEWTRDACCOUNT).at(0).lparam, 0u);
  // Filling the record with 0xAB first shows that the read itself wrote the zero number.
  std::memset(&r, 0xAB, sizeof r);
  ASSERT_EQ(KelapiGetTrdAccount(0, &r), KELAPI_OK);
  EXPECT_EQ(r.account_number, 0u);
  EXPECT_STREQ(r.code, "L01-00000F00");
  KelapiTrdAccountRecordEx ex;
  ASSERT_EQ(KelapiGetTrdAccountEx(0, &ex, sizeof ex), KELAPI_OK);
  EXPECT_STREQ(ex.description, "alpha");

  // Once number 3 arrives for the same code, the account is read as 4 and no longer as 0.
  net->deliver(0xC8, account(3, "L01-00000F00", "", ""));
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(KelapiGetTrdAccount(0, &r), KELAPI_E_INVALIDARG);
  ASSERT_EQ(KelapiGetTrdAccount(4, &r), KELAPI_OK);
  EXPECT_EQ(r.account_number, 4u);
}

// An empty table is saved as the frame alone; the server's fresh start asks
// for the list again.
TEST_F(TradeAccountsTest, AnEmptyTableIsSavedAsItsFrameAndAFreshStartAsksAgain) {
  start();
  // Cleared so that only the request 0x45 causes is counted; the list is asked for again with the
  // word 0.
  net->clear_sent();
  net->deliver(0x45, nullptr, 0);
  ASSERT_TRUE(wait_sent(0x42, 1));
  EXPECT_EQ(net->sent(0x42).at(0).as<Word32>().value, 0);
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  std::ifstream in("acnt.dat", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The saved file is the header alone, its last word the zero count.
  const uint32_t words[] = {7, 1060, 0};
  std::string expected = "INFOACNT";
  expected.append(reinterpret_cast<const char*>(words), sizeof words);
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace kelda::kelapi::test
