// Firms and depository accounts: header order and status changes, the
// merged firm text and its layouts, the firms version word, and the
// depository accounts in their forms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <span>
#include <thread>
#include <string>

#include "firms/depo_accounts.h"
#include "firms/firms.h"
#include "library_fixture.h"

namespace kelda::kelapi::test {
namespace {

// Fixture for the firm tests; each test calls start first, so messages it delivers are handled
// after the class lists have ended.
class FirmsTest : public LibraryTest {
 protected:
  // Initialises with the given flags, connects, opens a session, describes one class with one
  // security and one field, and ends the class lists. Flag 0x20 is what makes a version word
  // rebuild the firm table; without it the word is only logged.
  void start(uint32_t flags = 0) {
    ASSERT_EQ(init(flags, 1), KELAPI_OK);
    ASSERT_EQ(connect(), KELAPI_OK);
    open_session();
    describe_market(5, "CLS", {"AAA"}, {"last"});
    end_class_lists();
  }

  // Builds a firm header. second_code and word are fixed at "SC" and 77, so tests can read them
  // back. The strings must fit their fields.
  static Msg8089_Firm firm(int32_t number, const char* id, const char* name, int16_t status = 0) {
    Msg8089_Firm f{};
    f.number = number;
    std::strcpy(f.firm_id, id);
    std::strcpy(f.name, name);
    f.status = status;
    std::strcpy(f.second_code, "SC");
    f.word = 77;
    return f;
  }

  // Delivers one text part, unterminated, with its length in text_count. Flag 4 marks the last
  // part, and only that part announces the firm. The part must fit in t.text.
  void text(int32_t number, int16_t flags, const std::string& part) {
    Msg8067_FirmText t{};
    t.number = number;
    t.flags = flags;
    t.text_count = static_cast<uint16_t>(part.size());
    std::memcpy(t.text, part.data(), part.size());
    net->deliver(0x8067, t);
  }
};

TEST_F(FirmsTest, HeadersInOrderAStatusChangeAndTheMergedText) {
  start();
  net->deliver(0x8089, firm(5, "F5", "Firm five   "));
  // Headers must come with rising numbers: 3 after 5 is not taken, so only 5 and 7 are held.
  net->deliver(0x8089, firm(3, "F3", "Firm three"));  // below the last number: dropped
  net->deliver(0x8089, firm(7, "F7", "Firm seven"));
  net->deliver(0x8089, firm(5, "XX", "Renamed", 2));  // held: only the status changes
  // Items are split per part, not across the join: " B " ends the first part and "b" starts the
  // second.
  text(5, 0, " A | B ");
  text(5, 4, "b|C |   ");
  text(9, 4, "unknown firm");
  ASSERT_TRUE(net->wait_handled());
  {
    LibraryLock lock(*lib);
    // Only 5 and 7 are held: the header for 3 was dropped, and the repeated 5 did not add a row.
    ASSERT_EQ(lib->firms.size(), 2u);
  }
  // The text for firm 9 announces nothing because no firm 9 is held.
  const auto announced = events(KELAPI_EVENT_NEWFIRM);
  ASSERT_EQ(announced.size(), 1u) << "only a last text part announces";
  // Caller numbers are the server's number plus one: server firm 5 is 6.
  EXPECT_EQ(announced[0].lparam, 6u);

  KelapiFirmRecord r;
  ASSERT_EQ(KelapiGetFirm(6, &r), KELAPI_OK);
  EXPECT_STREQ(r.text, "|A|B|C") << "items trimmed, repeats dropped without regard to case";
  EXPECT_STREQ(r.name, "Firm five") << "trailing blanks cut";
  EXPECT_STREQ(r.firm_id, "F5");
  EXPECT_EQ(r.status, 2) << "a repeated header's status is applied";
  // Caller number 4 would be server firm 3, which was dropped.
  EXPECT_EQ(KelapiGetFirm(4, &r), KELAPI_E_INVALIDARG);
  KelapiFirmRecordEx3 ex3;
  // Number 8 is server firm 7, which got no text parts.
  ASSERT_EQ(KelapiGetFirmEx3(8, &ex3, sizeof ex3), KELAPI_OK);
  EXPECT_EQ(ex3.text, nullptr) << "a firm without text";
  EXPECT_EQ(ex3.word, 77);
  KelapiFirmRecordEx2 ex2;
  ASSERT_EQ(KelapiGetFirmEx2(6, &ex2, sizeof ex2), KELAPI_OK);
  ASSERT_NE(ex2.text, nullptr);
  EXPECT_STREQ(ex2.text, "|A|B|C");
  // 72 is not an accepted size for the Ex2 layout.
  EXPECT_EQ(KelapiGetFirmEx2(6, &ex2, 72), KELAPI_E_STRUCT_SIZE);
  // A null record with a wrong size gives E_STRUCT_SIZE, so the size is checked first. E_POINTER
  // here means 2120 is an accepted size for the Ex layout.
  EXPECT_EQ(KelapiGetFirmEx(6, nullptr, 2120), KELAPI_E_POINTER);
}

TEST_F(FirmsTest, ALongTextOverflowsTheShortLayoutAndNoItemIsLost) {
  start();
  net->deliver(0x8089, firm(0, "F0", "Firm"));
  // 200 distinct items of four characters: 1000 bytes with separators,
  // more than the part's own bytes.
  std::string part;
  // Joined, this is 999 bytes: 200 items of 4 characters and 199 separators. Item k starts at byte
  // 5k.
  for (int i = 0; i < 200; ++i) part += (i == 0 ? "" : "|") + std::to_string(1000 + i);
  // Byte 995 is where item 199 ("1199") starts. The first part ends with "1198|" and the last part
  // holds "1199" alone.
  text(0, 0, part.substr(0, 995));
  text(0, 4, part.substr(995));
  ASSERT_TRUE(net->wait_handled());
  KelapiFirmRecord r;
  // The merged text does not fit the short record, so the whole read is refused rather than cut.
  EXPECT_EQ(KelapiGetFirm(1, &r), KELAPI_E_OVERFLOW);
  KelapiFirmRecordEx ex;
  ASSERT_EQ(KelapiGetFirmEx(1, &ex, sizeof ex), KELAPI_OK);
  const std::string got(ex.text);
  EXPECT_NE(got.find("|1000|1001|"), std::string::npos);
  EXPECT_NE(got.find("|1199"), std::string::npos) << "the last item is kept";
  EXPECT_NE(got.find("|1198|"), std::string::npos);
}

TEST_F(FirmsTest, TheVersionWordRebuildsTheTableOnlyWhenAsked) {
  start(0x20);
  net->deliver(0x8089, firm(1, "F1", "One"));
  // A word the table has not seen empties the table and asks for every firm again, with -1.
  net->deliver(0xD6, Msg00D6_FirmsVersion{4});
  ASSERT_TRUE(net->wait_handled());
  {
    LibraryLock lock(*lib);
    EXPECT_EQ(lib->firms.size(), 0u);
  }
  ASSERT_EQ(net->sent(0x9A).size(), 1u);
  EXPECT_EQ(net->sent(0x9A)[0].as<Msg009A_FirmsRequest>().value, -1);
  net->deliver(0x8089, firm(1, "F1", "One"));
  net->deliver(0xD6, Msg00D6_FirmsVersion{4});
  ASSERT_TRUE(net->wait_handled());
  LibraryLock lock(*lib);
  // The header after the rebuild is kept, because the repeated word 4 neither empties the table
  // nor asks again.
  EXPECT_EQ(lib->firms.size(), 1u) << "the same word changes nothing";
  EXPECT_EQ(net->sent(0x9A).size(), 1u);
}

// A new version word whose request the link refused (for a cause other than
// a full send queue, which keeps it) is not taken: the same word again asks
// again.
TEST_F(FirmsTest, AVersionWordWhoseRequestTheLinkRefusedAsksAgainWhenItComesAgain) {
  start(0x20);
  // From here on every send is refused.
  net->fail_sends_after(0);
  net->deliver(0xD6, Msg00D6_FirmsVersion{4});
  ASSERT_TRUE(net->wait_refused(1));
  ASSERT_TRUE(net->wait_handled());
  // -1 lets sends through again.
  net->fail_sends_after(-1);
  net->deliver(0xD6, Msg00D6_FirmsVersion{4});
  ASSERT_TRUE(net->wait_handled());
  // sent lists only sends the link took, so this request comes from the second delivery of word 4.
  ASSERT_EQ(net->sent(0x9A).size(), 1u) << "the server was never asked";
  EXPECT_EQ(net->sent(0x9A)[0].as<Msg009A_FirmsRequest>().value, -1);
}

TEST_F(FirmsTest, WithoutTheFlagTheVersionWordIsOnlyLogged) {
  start();
  net->deliver(0x8089, firm(1, "F1", "One"));
  net->deliver(0xD6, Msg00D6_FirmsVersion{4});
  ASSERT_TRUE(net->wait_handled());
  {
    LibraryLock lock(*lib);
    EXPECT_EQ(lib->firms.size(), 1u);
  }
  bool logged = false;
  // Exactly this diagnostic line is looked for, with its newline.
  for (const auto& d : diagnostics()) logged = logged || d == "Flag KELAPI_INIT_RECURRING_FIRMS not set\n";
  EXPECT_TRUE(logged);
}

TEST_F(FirmsTest, DepositoryAccountsInEveryForm) {
  start();
  Msg0053_FirmDepoAccountOld oldest{};
  oldest.number = 2;
  std::strcpy(oldest.code1, "ACC");
  std::strcpy(oldest.code2, "FIRM");
  oldest.d1 = 10;
  oldest.d2 = 20;
  // Server number 2 becomes caller number 3. d1 and d2 are read back as doubles.
  net->deliver(0x53, oldest);
  Msg8076_SecDepoAccount sec{};
  sec.number = 0;
  std::strcpy(sec.code1, "c1");
  std::strcpy(sec.code4, "c4");
  sec.d8 = 8.5;
  net->deliver(0x8076, sec);
  Msg806C_SecDepoAccountOld sec_old{};
  // A record for a number already held is replaced whole, so fields the older form lacks read as
  // empty or zero.
  sec_old.number = 0;  // replaces the whole record
  std::strcpy(sec_old.code1, "n1");
  sec_old.d2 = 2;
  net->deliver(0x806C, sec_old);
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(events(KELAPI_EVENT_NEWFIRMDEPOACCOUNT).size(), 1u);
  // Each security-account arrival announces, and the replacement does too.
  EXPECT_EQ(events(KELAPI_EVENT_NEWSECDEPOACCOUNT).size(), 2u);

  KelapiFirmDepoAccountRecordEx f;
  ASSERT_EQ(KelapiGetFirmDepoAccountEx(3, &f, 80), KELAPI_OK);
  EXPECT_DOUBLE_EQ(f.d1, 10.0);
  EXPECT_DOUBLE_EQ(f.d2, 20.0);
  EXPECT_DOUBLE_EQ(f.d5, 0.0);
  EXPECT_STREQ(f.code1, "ACC");
  EXPECT_STREQ(f.code2, "FIRM");
  KelapiSecDepoAccountRecordEx s;
  ASSERT_EQ(KelapiGetSecDepoAccountEx(1, &s, 120), KELAPI_OK);
  EXPECT_STREQ(s.code1, "n1");
  EXPECT_STREQ(s.code4, "");
  EXPECT_DOUBLE_EQ(s.d8, 0.0) << "the older form has no d8";
  EXPECT_DOUBLE_EQ(s.d2, 2.0);
  // 88 is refused for the security-account layout before the null pointer is looked at.
  EXPECT_EQ(KelapiGetSecDepoAccountEx(1, nullptr, 88), KELAPI_E_STRUCT_SIZE);
  EXPECT_EQ(KelapiGetFirmDepoAccountEx(3, nullptr, 64), KELAPI_E_POINTER);
  // Caller number 1 would be server number 0, and no firm account has it.
  EXPECT_EQ(KelapiGetFirmDepoAccount(1, &f), KELAPI_E_INVALIDARG);

  net->clear_sent();
  ASSERT_EQ(KelapiBookDepoAccounts(), KELAPI_OK);
  // Booking gives the held security account once more, a third announcement. It sends 0x50 and
  // then 0x54, nothing else.
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWSECDEPOACCOUNT, 3));
  ASSERT_TRUE(wait_sent(0x54));
  const auto sent = net->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].id, 0x50);
  EXPECT_EQ(sent[1].id, 0x54);
}

TEST_F(FirmsTest, TheJournalRestoresHeadersAndAccounts) {
  ASSERT_EQ(init(0, 1), KELAPI_OK);
  // The lock is held because the tables are read and replayed directly.
  LibraryLock lock(*lib);
  Msg8066_FirmOld old{};
  old.number = 4;
  std::strcpy(old.firm_id, "F4");
  // Fills the name field to its end with no terminator, and the read below expects the same 31
  // characters.
  std::memcpy(old.name, "A name of thirty-one characters", 31);  // unterminated
  // Tag 62 with a full old-form header adds the firm.
  replay_firm(lib->firms, 62, std::span(reinterpret_cast<const uint8_t*>(&old), sizeof old));
  // A payload one byte short of the old form is not taken.
  replay_firm(lib->firms, 62, std::span(reinterpret_cast<const uint8_t*>(&old), sizeof old - 1));  // skipped
  Msg8077_FirmDepoAccount acc{};
  acc.number = 1;
  // Tag 65 with this form goes to the firm accounts.
  replay_depo_account(lib->depo_accounts, 65, std::span(reinterpret_cast<const uint8_t*>(&acc), sizeof acc));
  ASSERT_EQ(lib->firms.size(), 1u);
  EXPECT_STREQ(lib->firms.at(0).firm.name, "A name of thirty-one characters");
  EXPECT_EQ(lib->depo_accounts.firm.size(), 1u);
}

}  // namespace
}  // namespace kelda::kelapi::test
