// Traders and trader messages: the sorted list, receipts, the reads and the
// booking, through the library's real handler table and worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"
#include "messages/records_services.h"
#include "saved_files.h"
#include "testsupport/test_dir.h"
#include "traders/traders.h"

namespace kelda::kelapi::test {
namespace {

constexpr int32_t kUser = 7;  // the session id of open_session()

// Builds a 0x803E trader with code "C" and an empty text one unless one is given; strcpy needs
// each string to fit its field.
Msg803E_Trader trader(int32_t id, const char* name, const char* text1 = "") {
  Msg803E_Trader t{};
  t.trader_id = id;
  std::strcpy(t.name, name);
  std::strcpy(t.text1, text1);
  std::strcpy(t.code, "C");
  return t;
}

// Trader ids in list order; each list entry is reached through a pointer that holds the message as
// t beside its on-line state.
std::vector<int32_t> trader_ids(const TraderTables& tables) {
  std::vector<int32_t> out;
  for (const auto& r : tables.traders) out.push_back(r->t.trader_id);
  return out;
}

// The sort ignores case, so "Alpha" and "alpha" tie and text one decides: "a" puts 3 before 2, and
// both come before "bravo".
TEST(TraderList, SortedByNameThenTextOneAndARenamedTraderIsKeptOnce) {
  TraderTables tables;
  put_trader(tables, trader(1, "bravo"));
  put_trader(tables, trader(2, "Alpha", "z"));
  put_trader(tables, trader(3, "alpha", "a"));
  EXPECT_EQ(trader_ids(tables), (std::vector<int32_t>{3, 2, 1}));
  // put_trader answers the stored entry, so on_line is set on the trader held in the list.
  put_trader(tables, trader(1, "bravo")).on_line = 1;
  // Renamed to sort before its place: it moves there, once.
  put_trader(tables, trader(1, "aaron"));
  EXPECT_EQ(trader_ids(tables), (std::vector<int32_t>{1, 3, 2}));
  EXPECT_EQ(tables.traders[0]->on_line, 1u) << "the on-line state stays with the trader";
  // Renamed while the walk meets its entry first: replaced where it stands.
  put_trader(tables, trader(1, "zulu"));
  // The order stays 1, 3, 2, so "zulu" now stands ahead of both alphas.
  EXPECT_EQ(trader_ids(tables), (std::vector<int32_t>{1, 3, 2}));
  EXPECT_STREQ(tables.traders[0]->t.name, "zulu");
  EXPECT_EQ(tables.traders[0]->on_line, 1u);
}

// Names are code page 1251: Cyrillic names sort without regard to case.
TEST(TraderList, CyrillicNamesSortWithoutRegardToCase) {
  TraderTables tables;
  put_trader(tables, trader(1, "\xC2\xE5\xF0\xE0"));          // Вера
  put_trader(tables, trader(2, "\xE1\xEE\xF0\xE8\xF1"));     // борис
  put_trader(tables, trader(3, "\xC0\xED\xED\xE0"));          // Анна
  put_trader(tables, trader(4, "\xE0\xED\xED\xE0", "b"));     // анна, text one "b"
  put_trader(tables, trader(5, "\xC0\xCD\xCD\xC0", "a"));     // АННА, text one "a"
  // The three spellings of one name tie, and text one then sorts them: the empty one of 3 first,
  // then "a" of 5, then "b" of 4.
  EXPECT_EQ(trader_ids(tables), (std::vector<int32_t>{3, 5, 4, 2, 1})) << "equal names by text one";
}

class TradersTest : public LibraryTest {
 protected:
  // Flags go straight to init together with a fresh start. The session opens as kUser, so messages
  // to and from 7 count as the user's.
  void start(uint32_t flags = 0) {
    ASSERT_EQ(init(flags, 1), KELAPI_OK);
    ASSERT_EQ(connect(), KELAPI_OK);
    open_session(kUser);
    describe_market(5, "CLS", {"AAA"}, {"last"});
    end_class_lists();
  }

  // Builds a 0x8083 message with a fixed send time and texts; the tests use flag 0x100 for a
  // sender that asks for no receipt.
  static Msg8083_TraderMessage message(int32_t id, int32_t sender, int32_t recipient, uint16_t flags = 0) {
    Msg8083_TraderMessage m{};
    m.times.sent = {20240105, 101010};
    m.message_id = id;
    m.sender = sender;
    m.recipient = recipient;
    m.flags = flags;
    std::strcpy(m.text, "hello");
    std::strcpy(m.text2, "two");
    return m;
  }
};

// Receipts go only to messages from others without 0x100, here ids 1 and 4. Message 4, between two
// other traders, is receipted yet not kept, and the receipt for the unknown id 77 changes nothing.
TEST_F(TradersTest, MessagesOfThisUserAreKeptAndEveryOtherOneIsReceipted) {
  start();
  net->clear_sent();
  net->deliver(0x8083, message(1, 3, kUser));          // to the user: receipt
  net->deliver(0x8083, message(2, 3, kUser, 0x100));   // asks for no receipt
  net->deliver(0x8083, message(3, kUser, 3));          // the user's own, echoed
  net->deliver(0x8083, message(4, 3, 9));              // between others: receipted, then dropped
  net->deliver(0x8083, message(5, 3, 9, 0x100));       // between others, no receipt asked
  net->deliver(0x8044, Msg8044_Receipt{{{0, 0}, {20240105, 121212}}, 77, 3, 0});  // unknown id
  ASSERT_TRUE(net->wait_handled());
  const auto receipts = net->sent(0x8044);
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(receipts[0].as<Msg8044_Receipt>().message_id, 1);
  EXPECT_EQ(receipts[1].as<Msg8044_Receipt>().message_id, 4);
  EXPECT_EQ(receipts[1].as<Msg8044_Receipt>().sender, 3);
  EXPECT_TRUE(events(KELAPI_EVENT_NEWTRADERMSG).empty()) << "nothing is announced before the booking";

  KelapiTraderMsgRecord r;
  ASSERT_EQ(KelapiGetTraderMsgEx(3, &r, sizeof r), KELAPI_OK);
  // The echoed message 3 is kept and marked as sent by the user.
  EXPECT_EQ(r.sent_by_user, 1u);
  EXPECT_STREQ(r.text, "hello");
  EXPECT_STREQ(r.text2, "two");
  EXPECT_EQ(KelapiGetTraderMsgEx(4, &r, sizeof r), KELAPI_E_INVALIDARG);
  // The plain read refuses the 1136-byte size of the larger record.
  EXPECT_EQ(KelapiGetTraderMsgEx(3, &r, 1136), KELAPI_E_STRUCT_SIZE);
  KelapiTraderMsgRecordEx ex;
  ASSERT_EQ(KelapiGetTraderMsgEx2(1, &ex, sizeof ex), KELAPI_OK);
  EXPECT_NE(ex.received_date, 0u) << "the receipt's moment is kept";

  // Booking announces the three held messages, 1, 2 and 3.
  ASSERT_EQ(KelapiBookTraders(), KELAPI_OK);
  EXPECT_EQ(KelapiBookTraders(), KELAPI_E_ALREADY_BOOKED);
  ASSERT_TRUE(wait_sent(0x71, 1));
  EXPECT_EQ(net->sent(0x71)[0].as<Word32>().value, 2) << "the newest message received from someone else";
  EXPECT_EQ(events(KELAPI_EVENT_NEWTRADERMSG).size(), 3u);

  // After the booking, a receipt for the user's own message 3 raises an event at once and stores
  // its time and flags in the record.
  net->deliver(0x8044, Msg8044_Receipt{{{0, 0}, {20240105, 131313}}, 3, kUser, 4});
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(events(KELAPI_EVENT_NEWTRADERMSG).size(), 4u);
  ASSERT_EQ(KelapiGetTraderMsgEx(3, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.received_time, 131313u);
  EXPECT_EQ(r.flags, 4u);
}

// Trader 5 arrives, goes on line with 0x8040 and is announced by the booking. 0x8041 and 0x803F
// then raise one more event each, and after 0x803F the trader can no longer be read.
TEST_F(TradersTest, TradersComeAndGoWithTheirState) {
  start();
  net->deliver(0x803E, trader(5, "Eve"));
  net->deliver(0x8040, Word32{5});
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(KelapiBookTraders(), KELAPI_OK);
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWTRADER, 1));
  KelapiTraderRecord r;
  ASSERT_EQ(KelapiGetTraderEx(5, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.on_line, 1u);
  EXPECT_STREQ(r.name, "Eve");
  EXPECT_EQ(KelapiGetTraderEx(5, &r, 215), KELAPI_E_STRUCT_SIZE);
  net->deliver(0x8041, Word32{5});
  net->deliver(0x803F, Word32{5});
  net->deliver(0x803F, Word32{6});  // unknown: nothing
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(events(KELAPI_EVENT_NEWTRADER).size(), 3u);
  EXPECT_EQ(KelapiGetTraderEx(5, &r, sizeof r), KELAPI_E_INVALIDARG);

  // Sending still works after trader 5 was removed; the message goes out as 0x8082 with the
  // session id as its sender.
  ASSERT_EQ(KelapiSendTraderMsgEx(5, 1, 0, "hi"), KELAPI_OK);
  ASSERT_EQ(net->sent(0x8082).size(), 1u);
  const auto sent = net->sent(0x8082)[0].as<Msg8082_SendTraderMessage>();
  EXPECT_EQ(sent.recipient, 5);
  EXPECT_EQ(sent.sender, kUser);
  EXPECT_EQ(sent.flags, 1);
  EXPECT_STREQ(sent.text, "hi");
  EXPECT_EQ(KelapiSendTraderMsgEx(5, 0, 0, nullptr), KELAPI_E_POINTER);
}

// A message's event carries its record: the 488-byte one with the text cut
// to 256 characters, or with KELAPI_INIT_TRADER_MSG_EX the 1136-byte one
// with the whole text; lparam is the message id.
TEST_F(TradersTest, TheMessageEventCarriesTheRecordOfItsForm) {
  struct Seen {
    uint32_t code = 0;
    uintptr_t lparam = 0;
    uint32_t sender = 0;
    std::string text;
  };
  // Static because the callback is a captureless lambda turned into a plain function pointer,
  // which can reach no locals.
  static std::vector<Seen> seen;
  const std::string long_text(600, 't');
  // Each pass builds a fresh library and uninitialises it at the end, once with the plain record
  // and once with the Ex flag.
  for (const bool ex : {false, true}) {
    SCOPED_TRACE(ex);
    make_library(default_options());
    start(ex ? KELAPI_INIT_TRADER_MSG_EX : 0);
    seen.clear();
    ASSERT_EQ(KelapiSetEventCallback([](uint32_t code, uintptr_t w, uintptr_t l) {
                if (code == KELAPI_EVENT_NEWTRADERMSG) {
                  const auto* r = reinterpret_cast<const KelapiTraderMsgRecord*>(w);
                  seen.push_back({code, l, r->sender, r->text});
                } else if (code == KELAPI_EVENT_NEWTRADERMSGEX) {
                  const auto* r = reinterpret_cast<const KelapiTraderMsgRecordEx*>(w);
                  seen.push_back({code, l, r->sender, r->text});
                }
                return 0;
              }),
              KELAPI_OK);
    ASSERT_EQ(KelapiBookTraders(), KELAPI_OK);
    // Waiting for the booking's 0x71 request puts the message after the booking, so it raises its
    // event at once.
    ASSERT_TRUE(wait_sent(0x71, 1));
    Msg8083_TraderMessage m = message(31, 3, kUser);
    std::snprintf(m.text, sizeof m.text, "%s", long_text.c_str());
    net->deliver(0x8083, m);
    ASSERT_TRUE(net->wait_handled());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, ex ? uint32_t{KELAPI_EVENT_NEWTRADERMSGEX} : uint32_t{KELAPI_EVENT_NEWTRADERMSG});
    EXPECT_EQ(seen[0].lparam, 31u);
    EXPECT_EQ(seen[0].sender, 3u);
    // With 600 't' characters sent, the plain record holds the first 256 and the Ex record holds
    // all of them.
    EXPECT_EQ(seen[0].text, ex ? long_text : long_text.substr(0, 256));
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  }
}

// The older forms with 16-bit ids reach the same traders and messages: a
// trader (0xED) goes on line (0x31), off line (0x32) and leaves (0x30); a
// message (0x6F) to the user is receipted and kept; a receipt (0x70) for a
// message not held changes nothing. Booking without messages asks from 0.
TEST_F(TradersTest, OlderFormsWithShortIdsReachTheSameTables) {
  start();
  // Booked before anything arrives, so later messages are announced as they come.
  ASSERT_EQ(KelapiBookTraders(), KELAPI_OK);
  ASSERT_TRUE(wait_sent(0x71, 1));
  EXPECT_EQ(net->sent(0x71)[0].as<Word32>().value, 0) << "no message held";

  Msg00ED_TraderOld old{};
  old.trader_id = 12;
  std::strcpy(old.name, "Old");
  std::strcpy(old.text1, "one");
  std::strcpy(old.code, "C12");
  net->deliver(0xED, old);
  net->deliver(0x31, Word16{12});
  ASSERT_TRUE(net->wait_handled());
  KelapiTraderRecord r;
  ASSERT_EQ(KelapiGetTraderEx(12, &r, sizeof r), KELAPI_OK);
  EXPECT_STREQ(r.name, "Old");
  EXPECT_STREQ(r.code, "C12");
  EXPECT_EQ(r.on_line, 1u);
  net->deliver(0x32, Word16{12});
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(KelapiGetTraderEx(12, &r, sizeof r), KELAPI_OK);
  EXPECT_EQ(r.on_line, 0u);

  Msg006F_TraderMessageOld m{};
  m.times.sent = {20240105, 101010};
  m.message_id = 20;
  m.recipient = kUser;
  m.sender = 12;
  std::strcpy(m.text2, "two");
  std::strcpy(m.text, "hello");
  // The receipt goes out in the newer 0x8044 form, carrying the old message's id and sender.
  net->deliver(0x6F, m);
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(net->sent(0x8044).size(), 1u);
  EXPECT_EQ(net->sent(0x8044)[0].as<Msg8044_Receipt>().message_id, 20);
  EXPECT_EQ(net->sent(0x8044)[0].as<Msg8044_Receipt>().sender, 12);
  ASSERT_EQ(events(KELAPI_EVENT_NEWTRADERMSG).size(), 1u);
  KelapiTraderMsgRecordEx ex;
  ASSERT_EQ(KelapiGetTraderMsgEx2(20, &ex, sizeof ex), KELAPI_OK);
  EXPECT_EQ(ex.sender, 12u);
  EXPECT_EQ(ex.recipient, static_cast<uint32_t>(kUser));
  EXPECT_STREQ(ex.text, "hello");
  // Sent by trader 12 to the user, so it is not marked as the user's own.
  EXPECT_EQ(ex.sent_by_user, 0u);

  Msg0070_ReceiptOld receipt{};
  receipt.message_id = 99;
  receipt.sender = 12;
  net->deliver(0x70, receipt);
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(events(KELAPI_EVENT_NEWTRADERMSG).size(), 1u) << "a receipt for a message not held raises nothing";

  // Leaving raises one more trader event and ends reads of trader 12.
  const std::size_t before = events(KELAPI_EVENT_NEWTRADER).size();
  net->deliver(0x30, Word16{12});
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(events(KELAPI_EVENT_NEWTRADER).size(), before + 1);
  EXPECT_EQ(KelapiGetTraderEx(12, &r, sizeof r), KELAPI_E_INVALIDARG);
}

// ---- the journal ----

std::string trader_journal_word(uint32_t w) { return std::string(reinterpret_cast<const char*>(&w), 4); }

// A journal record is one tag byte, then the payload size as a 16-bit word in native byte order,
// then the payload.
std::string trader_journal_record(uint8_t tag, const void* payload, std::size_t size) {
  const auto length = static_cast<uint16_t>(size);
  return std::string(1, static_cast<char>(tag)) + std::string(reinterpret_cast<const char*>(&length), 2) +
         std::string(static_cast<const char*>(payload), size);
}

// A trader or message record of a size its tag does not have ends the
// replay there (the journal is cut back to it); the two sizes of a removal
// are both read.
TEST_F(TradersTest, AJournalRecordOfTheWrongSizeEndsTheReplay) {
  struct Case {
    uint8_t tag;
    std::size_t size;
    bool ends;
  };
  // Tag 42 is read at 2 or 4 bytes and tag 71 at 1128; every other size listed ends the replay.
  const Case cases[] = {
      {59, 211, true}, {41, 209, true}, {42, 3, true},   {71, 1127, true}, {60, 483, true},
      {21, 481, true}, {42, 2, false},  {42, 4, false},  {71, 1128, false},
  };
  const Msg803E_Trader first = trader(1, "alpha");
  const Msg803E_Trader later = trader(2, "bravo");
  // Each case starts from a fresh library and saved tables, with info.log holding a header, trader
  // 1, the case's all-zero record and trader 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << int(c.tag) << ", " << c.size << " bytes");
    make_library(default_options());
    Tables(1, 1).write();
    const std::string good = "INFODATA" + trader_journal_word(1) + trader_journal_word(32) +
                             trader_journal_word(20231231) + trader_journal_record(59, &first, sizeof first);
    const std::vector<uint8_t> payload(c.size, 0);
    kelda::test::write_file_bytes("info.log", good + trader_journal_record(c.tag, payload.data(), payload.size()) +
                                                  trader_journal_record(59, &later, sizeof later));
    ASSERT_EQ(init(), KELAPI_OK);
    {
      LibraryLock lock(*lib);
      // Trader 2 is present only when the replay read past the case's record.
      EXPECT_EQ(trader_ids(lib->traders), c.ends ? std::vector<int32_t>{1} : (std::vector<int32_t>{1, 2}));
    }
    if (c.ends) {
      EXPECT_EQ(kelda::test::read_file_bytes("info.log"), good) << "cut back to the last good record";
    }
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  }
}

}  // namespace
}  // namespace kelda::kelapi::test
