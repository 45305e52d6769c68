// Transactions: formatting values, the kind table and trans.dat, sending in
// chunks, the last-transaction description and the replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "library_access.h"
#include "market/class_table.h"
#include "testsupport/test_dir.h"
#include "transactions/transaction_table.h"
#include "library_fixture.h"
#include "transactions_fixture.h"
#include "core/table_context.h"
#include "transactions/transaction_text.h"
#include "transactions/transactions.h"

namespace kelda::kelapi::test {
namespace {

// ---- values ----

TEST(TransactionText, ValuesAreFormattedToTheirWidthAndType) {
  // Each case feeds format_value and checks the result code, the padded text that goes to the
  // server and the readable text. Trace {2, 8, "-12.5"}: at type 2's two decimals 12.5 becomes
  // 1250, the sign takes one of the 8 places and zeros fill the remaining 7, giving "-0001250".
  // Type 3 takes its decimals from the scale argument, so "7.25" at scale 3 gives 7250 and pads to
  // "007250". A comma works as the separator. A refused case leaves sent and shown unchecked.
  struct Case {
    int16_t type;
    int width;
    const char* value;
    int scale;
    KelapiResult result;
    const char* sent;
    const char* shown;
  };
  const Case cases[] = {
      {2, 8, "-12.5", 0, KELAPI_OK, "-0001250", "12.5"},  // the shown value loses its sign
      {1, 5, "42", 0, KELAPI_OK, "00042", "42"},
      {2, 6, "1,5", 0, KELAPI_OK, "000150", "1,5"},
      {0, 4, "AB", 0, KELAPI_OK, "AB  ", "AB"},
      {4, 2, "ABC", 0, KELAPI_E_INVALID_LENGTH, "", ""},
      {2, 6, "1.500", 0, KELAPI_OK, "000150", "1.5"},     // trailing zeros beyond the scale are accepted
      {2, 6, "1.505", 0, KELAPI_E_INVALID_SCALE, "", ""},
      {2, 6, "1.5.0", 0, KELAPI_E_INVALIDARG, "", ""},     // a second separator
      {1, 6, "+5", 0, KELAPI_E_INVALIDARG, "", ""},
      {1, 6, "1 5", 0, KELAPI_E_INVALIDARG, "", ""},
      {1, 3, "-123", 0, KELAPI_E_INVALID_LENGTH, "", ""},  // no room for the sign
      {1, 4, "-123", 0, KELAPI_OK, "-123", "123"},
      {1, 2, "123", 0, KELAPI_E_INVALID_LENGTH, "", ""},
      {6, 8, "", 0, KELAPI_OK, "00000000", ""},
      {3, 6, "7.25", 3, KELAPI_OK, "007250", "7.25"},     // the security's scale
      {7, 6, "1", 0, KELAPI_E_INVALIDARG, "", ""},          // unknown type
      {0, 5001, "x", 0, KELAPI_E_INVALID_LENGTH, "", ""},   // wider than any value buffer
      {1, -1, "", 0, KELAPI_E_INVALID_LENGTH, "", ""},
  };
  // Only the result is compared for refused cases, because their sent and shown texts are not
  // specified.
  for (const Case& c : cases) {
    const FormattedValue v = format_value(c.value, c.width, c.type, c.scale);
    EXPECT_EQ(v.result, c.result) << c.value << " type " << c.type << " width " << c.width;
    if (c.result != KELAPI_OK) continue;
    EXPECT_EQ(v.sent, c.sent) << c.value;
    EXPECT_EQ(v.shown, c.shown) << c.value;
  }
  // Together with the 5001 case this pins the upper bound: width 5000 is formatted in full, one
  // more is refused.
  EXPECT_EQ(format_value("1", 5000, 1, 0).sent.size(), 5000u);
}

TEST(TransactionText, KeysMatchExactlyAndValuesLoseTheirBlanks) {
  // The pairs are separated by "|". Blanks around keys and values are dropped, keys compare
  // case-sensitively, and "NOEQUALS" has no "=" and so counts as no pair.
  const std::string_view text = " PRICE = 12.5 |price=1|QTY=3|NOEQUALS| QTY = 9 |EMPTY=";
  EXPECT_EQ(text_value(text, "PRICE"), "12.5");
  EXPECT_EQ(text_value(text, "price"), "1");
  EXPECT_EQ(text_value(text, "QTY"), "3") << "the first pair wins";
  EXPECT_EQ(text_value(text, "EMPTY"), "");
  // EXPECT_FALSE means no value at all, which is different from the empty value that "EMPTY="
  // gives.
  EXPECT_FALSE(text_value(text, "NOEQUALS"));
  EXPECT_FALSE(text_value(text, "ACCOUNT"));
  EXPECT_FALSE(text_value("", "A"));

  // choice_text maps a code to its text in a "code=text|..." list. Codes must match whole, so "B"
  // skips "BB=Both". No match, or an item without "=", yields an empty text.
  EXPECT_EQ(choice_text("B=Buy|S=Sell", "S"), "Sell");
  EXPECT_EQ(choice_text("BB=Both|B=Buy", "B"), "Buy");
  EXPECT_EQ(choice_text("B=Buy", "X"), "");
  EXPECT_EQ(choice_text("B", "B"), "");
}

// ---- the library ----

TEST_F(TransactionsTest, KindsAndFieldsArriveAreAnnouncedAndRead) {
  // start() connects the fixture's library with the class CLS (server id kClassId). The kind and
  // field messages delivered below then build its kind table.
  start();
  net->clear_sent();
  // The newer kind form makes the library ask for the kind's fields at once, with one 0x3A request
  // carrying the kind id and the class's server id.
  net->deliver(0x8095, kind(2, "New order", 4, 2));
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(net->sent(0x3A).size(), 1u);
  EXPECT_EQ(net->sent(0x3A)[0].as<Msg003A_FieldsRequest>().kind_id, 2);
  EXPECT_EQ(net->sent(0x3A)[0].as<Msg003A_FieldsRequest>().class_server_id, kClassId);
  net->deliver(0x8096, field(2, "SECCODE", 4, 12, kRoleSecurity));
  KelapiTransactionRecord r;
  // GetTransaction wants a complete field list, while IsTransactionAvailable only wants the kind
  // to be present. Here only one of the two announced fields has arrived, and the kind's number is
  // already 3.
  EXPECT_EQ(KelapiGetTransaction(3, &r), KELAPI_E_TRANS_NOT_AVAILABLE) << "fields incomplete";
  EXPECT_EQ(KelapiIsTransactionAvailable(3), KELAPI_OK) << "present is enough here";
  net->deliver(0x8096, field(2, "PRICE", 3, 10, 0x10000));
  // 0x49 with kind id 2 follows the last field. From then on the kind reads as complete.
  net->deliver(0x49, Word16{2});
  ASSERT_TRUE(net->wait_handled());
  EXPECT_TRUE(events(KELAPI_EVENT_NEWTRANSACTION).empty()) << "nothing is announced before the booking";

  // Booking is what releases the NEWTRANSACTION events, one per available kind. A second booking
  // is refused and raises nothing new.
  ASSERT_EQ(KelapiBookTransactions(), KELAPI_OK);
  EXPECT_EQ(KelapiBookTransactions(), KELAPI_E_ALREADY_BOOKED);
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWTRANSACTION, 1));
  // The event's lparam is the public kind number, which is the server kind id 2 plus one. Every
  // kind in this file follows that rule: 8→9, 24→25 and 30→31.
  EXPECT_EQ(events(KELAPI_EVENT_NEWTRANSACTION)[0].lparam, 3u);

  ASSERT_EQ(KelapiGetTransaction(3, &r), KELAPI_OK);
  EXPECT_EQ(r.kind_code, 4u);
  EXPECT_EQ(r.class_number, 1);
  EXPECT_EQ(r.field_count, 2);
  EXPECT_EQ(r.kind_number, 3);
  EXPECT_STREQ(r.name, "New order");
  EXPECT_EQ(KelapiGetTransaction(4, &r), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiGetTransaction(3, nullptr), KELAPI_E_POINTER);
  KelapiTransactionRecordEx ex;
  // The Ex reader checks the caller's struct size before anything else. A wrong size therefore
  // wins over a null pointer, as the next line shows.
  EXPECT_EQ(KelapiGetTransactionEx(3, &ex, 140), KELAPI_E_STRUCT_SIZE);
  EXPECT_EQ(KelapiGetTransactionEx(3, nullptr, 140), KELAPI_E_STRUCT_SIZE) << "the size is tested first";
  ASSERT_EQ(KelapiGetTransactionEx(3, &ex, sizeof ex), KELAPI_OK);
  // extra1 and extra2 come from the extra words of the newer kind form. The older form further
  // down reads them as 0.
  EXPECT_EQ(ex.extra1, 11u);
  EXPECT_EQ(ex.extra2, 22u);

  KelapiTransFieldRecordEx fields[2];
  // The third argument is the size of one element, and the call fills one element per field. 468
  // is not an accepted size.
  ASSERT_EQ(KelapiGetTransFieldsEx(3, fields, sizeof fields[0]), KELAPI_OK);
  EXPECT_STREQ(fields[0].field.key, "SECCODE") << "trailing blanks removed";
  // SECCODE was delivered with type 4 but carries the security role, and that role forces type 0.
  EXPECT_EQ(fields[0].field.type, 0) << "a security code is never a choice";
  EXPECT_EQ(fields[1].field.width, 10);
  EXPECT_EQ(fields[1].field_code, 7);
  EXPECT_EQ(fields[1].extra4, 8);
  EXPECT_EQ(KelapiGetTransFieldsEx(3, fields, 468), KELAPI_E_STRUCT_SIZE);
  KelapiTransFieldRecord short_fields[2];
  ASSERT_EQ(KelapiGetTransFields(3, short_fields), KELAPI_OK);
  EXPECT_STREQ(short_fields[1].description, "About PRICE");

  // A kind described again while present changes nothing.
  net->clear_sent();
  // A new name and revision 9 for a kind that is still present ask for no fields. The stored
  // description is kept.
  net->deliver(0x8095, kind(2, "NEW ORDER", 4, 2, 9));
  ASSERT_TRUE(net->wait_handled());
  EXPECT_TRUE(net->sent(0x3A).empty());
}

// The older kind (0xD2) and field (0x3B) forms lack the extra words, which
// read as 0; an account or security field is never a choice, another field
// of type 4 stays one.
TEST_F(TransactionsTest, OlderKindAndFieldFormsReadWithoutTheirExtraWords) {
  start();
  // The older kind form is delivered with kind id 8, so its public number is 9.
  Msg00D2_TransactionKindOld k{};
  k.kind_id = 8;
  std::strcpy(k.name, "Old order");
  k.class_server_id = kClassId;
  k.field_count = 2;
  k.kind_code = 4;
  k.revision = 1;
  net->deliver(0xD2, k);
  // Both old fields are given type 4 and the same choice list, so the role alone decides whether a
  // field stays a choice.
  auto old_field = [](const char* key, uint32_t roles) {
    Msg003B_TransactionFieldOld f{};
    f.class_server_id = kClassId;
    f.kind_id = 8;
    // The key is padded with blanks to 10 characters and the description ends in two blanks. The
    // reads below find both trimmed.
    std::snprintf(f.key, sizeof f.key, "%-10s", key);
    std::snprintf(f.description, sizeof f.description, "About %s  ", key);
    f.roles = roles;
    f.width = 4;
    f.type = 4;
    f.extra3 = 3;
    std::strcpy(f.values, "B=Buy|S=Sell");
    return f;
  };
  net->deliver(0x3B, old_field("ACCOUNT", kRoleAccount));
  net->deliver(0x3B, old_field("SIDE", 0x40000));
  net->deliver(0x49, Word16{8});
  ASSERT_TRUE(net->wait_handled());
  KelapiTransactionRecordEx ex;
  ASSERT_EQ(KelapiGetTransactionEx(9, &ex, sizeof ex), KELAPI_OK);
  EXPECT_STREQ(ex.name, "Old order");
  EXPECT_EQ(ex.kind_code, 4u);
  EXPECT_EQ(ex.field_count, 2);
  EXPECT_EQ(ex.extra1, 0u);
  EXPECT_EQ(ex.extra2, 0u);
  KelapiTransFieldRecordEx fields[2];
  ASSERT_EQ(KelapiGetTransFieldsEx(9, fields, sizeof fields[0]), KELAPI_OK);
  EXPECT_STREQ(fields[0].field.key, "ACCOUNT");
  EXPECT_STREQ(fields[0].field.description, "About ACCOUNT");
  EXPECT_EQ(fields[0].field.type, 0) << "an account is never a choice";
  EXPECT_EQ(fields[1].field.type, 4);
  EXPECT_EQ(fields[1].field.extra3, 3);
  EXPECT_STREQ(fields[1].field.values, "B=Buy|S=Sell");
  // The older field form has no field_code or extra4, so both read as 0.
  EXPECT_EQ(fields[1].field_code, 0);
  EXPECT_EQ(fields[1].extra4, 0);
}

TEST_F(TransactionsTest, ClassEndKeepsStopKindsAndReconnectReusesUnchangedRevisions) {
  // The second argument of start() is the table flags, here 0x800. With it, code lookups disregard
  // bit 0x20 of a kind's code.
  start(0, 0x800);
  // New order gets kind code 36, which is 0x24; without bit 0x20 it becomes 4. The kinds Stop
  // order (code 8192) and Other (code 4) are added next to it.
  describe_new_order(36);
  describe_kind(kind(4, "Stop order", 8192, 1), {field(4, "STOPPRICE", 2, 8)});
  describe_kind(kind(6, "Other", 4, 1), {field(6, "X", 0, 1)});
  EXPECT_EQ(KelapiIsTransactionAvailableEx("CLS", 4), KELAPI_OK) << "flag 0x800: code 4 finds only 36";
  {
    LibraryLock lock(*lib);
    // find_code answers with kind 2 whether or not the flag is given, even though kind 6 carries
    // code 4 exactly.
    const auto* k = lib->transactions.table.find_code(0, 4, 0x800);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->d.kind_id, 2);
    EXPECT_EQ(lib->transactions.table.find_code(0, 4, 0)->d.kind_id, 2) << "without the flag bit 0x20 is ignored";
  }
  // A class code that the class table does not know is refused as a class error, before any kind
  // is looked for.
  EXPECT_EQ(KelapiIsTransactionAvailableEx("NONE", 4), KELAPI_E_INVALID_CLASS);
  ASSERT_EQ(KelapiBookTransactions(), KELAPI_OK);
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWTRANSACTION, 3));

  // 0x44 with the class's server id ends the class's kind list. Kinds that were not described
  // again lose their presence, but those of code 8192 keep it.
  net->deliver(0x44, Word16{kClassId});
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWTRANSACTIONSTOP, 1));
  EXPECT_EQ(events(KELAPI_EVENT_NEWTRANSACTIONSTOP)[0].lparam, 1u);
  EXPECT_EQ(KelapiIsTransactionAvailable(3), KELAPI_E_TRANS_NOT_AVAILABLE);
  EXPECT_EQ(KelapiIsTransactionAvailable(5), KELAPI_OK) << "stop-order kinds stay";

  // After a new connection the same revision is present at once; another
  // revision asks for its fields again.
  ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);
  reconnect();
  net->clear_sent();
  net->deliver(0x8095, kind(2, "New order", 36, 5));
  // Kind 4 comes back with revision 2, unlike the one its fields were stored under. Only this kind
  // is asked for its fields again.
  net->deliver(0x8095, kind(4, "Stop order", 8192, 1, 2));
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(net->sent(0x3A).size(), 1u);
  EXPECT_EQ(net->sent(0x3A)[0].as<Msg003A_FieldsRequest>().kind_id, 4);
  EXPECT_EQ(KelapiIsTransactionAvailable(3), KELAPI_OK);
  KelapiTransactionRecord r;
  EXPECT_EQ(KelapiGetTransaction(3, &r), KELAPI_OK);
  // While kind 4 waits for new fields it is not readable, although kind 2 under its old revision
  // is.
  EXPECT_EQ(KelapiGetTransaction(5, &r), KELAPI_E_TRANS_NOT_AVAILABLE) << "its fields were dropped";
}

// A class table as full as it may be (100 classes), each class with a kind:
// trans.dat holds a hundred classes and is read back as it was written.
TEST(TransDat, AFullClassTableIsReadBackAsItWasWritten) {
  ClassTable classes;
  TransactionTable table;
  // Each class gets one kind with a single field list marked complete. The class table must accept
  // exactly kMaxClasses appends, numbered from 0.
  for (std::size_t c = 0; c < kMaxClasses; ++c) {
    ASSERT_EQ(classes.append(), c);
    std::snprintf(classes.at(c).d.code, sizeof classes.at(c).d.code, "C%zu", c);
    classes.at(c).d.server_id = static_cast<int32_t>(10 + c);
    TransactionKind& k = table.append(c);
    k.d.kind_id = 1;
    k.fields_complete = true;
  }
  const std::string path = (kelda::test::test_dir() / "trans.dat").string();
  // The class table is passed along when saving. After loading, each kind's class_server_id equals
  // its class's server_id (10 + c), narrowed to int16.
  ASSERT_TRUE(save_transactions(table, classes, path));
  TransactionTable loaded;
  std::string problem;
  ASSERT_TRUE(load_transactions(loaded, classes, path, problem)) << problem;
  for (std::size_t c = 0; c < kMaxClasses; ++c) {
    ASSERT_EQ(loaded.kinds(c).size(), 1u) << c;
    EXPECT_EQ(loaded.kinds(c).at(0).d.class_server_id, static_cast<int16_t>(10 + c));
  }
}

TEST_F(TransactionsTest, TransDatKeepsTheTableAndADamagedFileGivesAnEmptyOne) {
  start();
  describe_new_order();
  // Uninitialising writes the kind table to trans.dat, and init(0, 0) reads it back. The loaded
  // kind is not present, yet it has all five fields.
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  ASSERT_EQ(init(0, 0), KELAPI_OK);
  {
    LibraryLock lock(*lib);
    const TransactionKind& k = lib->transactions.table.kinds(0).at(0);
    EXPECT_FALSE(k.present);
    EXPECT_TRUE(k.fields_complete);
    ASSERT_EQ(k.fields.size(), 5u);
    EXPECT_STREQ(k.fields[4].key, "COMMENT");
    EXPECT_EQ(k.fields[4].class_server_id, kClassId);
  }
  reconnect();
  net->clear_sent();
  // After reconnecting, the same kind described with revision 5 is complete at once from the
  // loaded fields, so no 0x3A request goes out.
  net->deliver(0x8095, kind(2, "New order", 4, 5));
  ASSERT_TRUE(net->wait_handled());
  EXPECT_TRUE(net->sent(0x3A).empty()) << "the saved fields serve";
  KelapiTransactionRecord r;
  EXPECT_EQ(KelapiGetTransaction(3, &r), KELAPI_OK);
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);

  // Counts that the file cannot hold: the table starts empty, with a log line.
  std::vector<char> bytes;
  {
    std::ifstream in("trans.dat", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 24u);
  const uint32_t code_length = 3;
  // The kind count is found at this offset: 16 leading bytes, a 4-byte code length, then the 3
  // bytes of "CLS", and after them the count.
  const std::size_t kinds_at = 16 + 4 + code_length;
  // One count is far too large and the other, 2, is one more than the file holds. Both make the
  // whole table load empty.
  for (uint32_t damaged : {0x7FFFFFFFu, 2u}) {
    std::vector<char> copy = bytes;
    std::memcpy(copy.data() + kinds_at, &damaged, 4);
    std::ofstream("trans.dat", std::ios::binary | std::ios::trunc).write(copy.data(), static_cast<std::streamsize>(copy.size()));
    ASSERT_EQ(init(0, 0), KELAPI_OK);
    {
      LibraryLock lock(*lib);
      EXPECT_TRUE(lib->transactions.table.empty()) << damaged;
    }
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  }
  std::vector<char> copy = bytes;
  const int16_t negative = -3;
  // A negative value written into the first kind's record, 160 bytes past the count's 4 bytes,
  // also empties the table and leaves the "damaged" log line.
  std::memcpy(copy.data() + kinds_at + 4 + 160, &negative, 2);
  std::ofstream("trans.dat", std::ios::binary | std::ios::trunc).write(copy.data(), static_cast<std::streamsize>(copy.size()));
  ASSERT_EQ(init(0, 0), KELAPI_OK);
  {
    LibraryLock lock(*lib);
    EXPECT_TRUE(lib->transactions.table.empty());
  }
  bool logged = false;
  for (const auto& d : diagnostics()) logged |= d.find("trans.dat is damaged") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(TransactionsTest, ATextIsFormattedFieldByFieldAndSentInChunks) {
  start();
  describe_new_order();
  net->clear_sent();
  // The text's order does not matter, because the sent data follows the order of the kind's
  // fields. Blanks around " PRICE = -12.5 " are dropped, and the unknown key UNKNOWN is ignored.
  ASSERT_EQ(KelapiDoTransaction(77, 3, "SIDE=B| PRICE = -12.5 |QUANTITY=40|SECCODE=AAA|UNKNOWN=1"), KELAPI_OK);
  auto sent = chunks();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].transaction_id, 77u);
  // A text that fits one chunk goes out as chunk 1 of part 1, with flags 5. The chunk-flag test
  // below shows 5 is the first-chunk flag 1 together with the last-chunk flag 4.
  EXPECT_EQ(sent[0].version, 1u);
  EXPECT_EQ(sent[0].class_server_id, kClassId);
  EXPECT_EQ(sent[0].kind_id, 2);
  EXPECT_EQ(sent[0].chunk, 1);
  EXPECT_EQ(sent[0].part, 1);
  EXPECT_EQ(sent[0].chunk_flags, 5);
  // The chunk data is the formatted fields followed by one NUL.
  EXPECT_EQ(data_of(sent[0]), std::string("AAA         -000001250000040Bnone    ") + '\0')
      << "a negative price keeps its sign; the optional comment gets its default";
  KelapiLastTransDescEx last;
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  EXPECT_EQ(last.trans_id, 77u);
  EXPECT_EQ(last.result, KELAPI_OK);
  EXPECT_STREQ(last.result_text, "Ok.");
  EXPECT_STREQ(last.sent_text, "AAA         -000001250000040Bnone    ");
  EXPECT_STREQ(last.class_code, "CLS");
  EXPECT_STREQ(last.kind_name, "New order");
  EXPECT_EQ(KelapiGetLastTransDescEx(&last, 15288), KELAPI_E_STRUCT_SIZE);

  // A missing field that is not optional: nothing goes out.
  net->clear_sent();
  // QUANTITY and SIDE are missing here. The refusal sends nothing, yet the description still keeps
  // the id, the caller's text and the code.
  EXPECT_EQ(KelapiDoTransaction(78, 3, "SECCODE=AAA|PRICE=1"), KELAPI_E_TRANS_FIELD_MISSING);
  EXPECT_TRUE(chunks().empty());
  KelapiLastTransDesc shorter;
  ASSERT_EQ(KelapiGetLastTransDesc(&shorter), KELAPI_OK);
  EXPECT_EQ(shorter.trans_id, 78);
  EXPECT_EQ(shorter.result, KELAPI_E_TRANS_FIELD_MISSING);
  EXPECT_STREQ(shorter.text, "SECCODE=AAA|PRICE=1");
  // The result text names the first missing field in the kind's order, QUANTITY, together with the
  // numeric code.
  EXPECT_EQ(std::string(shorter.result_text).rfind("Failed to format 'QUANTITY' param with error -2147220488, '", 0), 0u)
      << shorter.result_text;

  // 1.234 has more decimals than the price's scale allows. Thirteen A's are wider than the 12
  // places of SECCODE.
  EXPECT_EQ(KelapiDoTransaction(79, 3, "SECCODE=AAA|PRICE=1.234|QUANTITY=1|SIDE=S"), KELAPI_E_INVALID_SCALE);
  EXPECT_EQ(KelapiDoTransaction(79, 3, "SECCODE=AAAAAAAAAAAAA|PRICE=1|QUANTITY=1|SIDE=S"), KELAPI_E_INVALID_LENGTH);
  EXPECT_EQ(KelapiDoTransaction(79, 9, "X=1"), KELAPI_E_TRANS_NOT_AVAILABLE);
  EXPECT_EQ(KelapiDoTransaction(79, 3, nullptr), KELAPI_E_POINTER);
  EXPECT_TRUE(chunks().empty());
  ASSERT_EQ(KelapiGetLastTransDesc(&shorter), KELAPI_OK);
  // The null-text call cleared the description and then stopped, so the trans_id is 0 instead of
  // 79.
  EXPECT_EQ(shorter.trans_id, 0) << "every call clears the description first";
}

TEST_F(TransactionsTest, ChunkFlagsFollowTheTextAndTheDescription) {
  start();
  struct Case {
    int chars;
    uint32_t table_flags;
    std::vector<int16_t> flags;
    std::vector<int16_t> parts;
  };
  // A field of 997 characters still fits one chunk. At 998 the data splits into two chunks,
  // flagged 1 (first) and 4 (last), both in part 1. Table flag 0x80000 adds the readable
  // description as a second chunk in part 2.
  const Case cases[] = {
      {997, 0, {5}, {1}},
      {998, 0, {1, 4}, {1, 1}},
      {3, 0x80000, {1, 4}, {1, 2}},
  };
  for (const Case& c : cases) {
    // The width of the only field doubles as the revision, so each case is a new revision whose
    // fields are stored afresh.
    describe_kind(kind(1, "Long", 32768, 1, c.chars), {field(1, "T", 0, static_cast<int16_t>(c.chars))});
    set_table_flags(c.table_flags);
    net->clear_sent();
    // Although the field is 997 or 998 wide, "T=x" suffices, because the value is padded with
    // blanks to the width.
    ASSERT_EQ(KelapiDoTransactionEx(5, "CLS", 32768, "T=x"), KELAPI_OK) << c.chars << " " << last_result_text();
    const auto sent = chunks();
    ASSERT_EQ(sent.size(), c.flags.size()) << c.chars;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].chunk_flags, c.flags[i]) << c.chars << " chunk " << i;
      EXPECT_EQ(sent[i].part, c.parts[i]);
      EXPECT_EQ(sent[i].chunk, static_cast<int16_t>(i + 1));
    }
    if (c.table_flags != 0) {
      EXPECT_EQ(data_of(sent[1]), std::string("\nLong [Class CLS]\nAbout T = x;") + '\0');
    }
    // The kind is described again for the next case: drop its presence.
    net->deliver(0x44, Word16{kClassId});
    ASSERT_TRUE(net->wait_handled());
  }
}

TEST_F(TransactionsTest, EmptyValuesGoOutAsBlanksOnlyWhereTheClassFlagsAskForIt) {
  start();
  // Kind 24 asks for blanks (0x20000000); its price, quantity and letter
  // fields may be sent blank, other fields may not.
  describe_kind(kind(24, "Blankable", 0x20000000 | 0x28, 4),
                {field(24, "PRICE", 3, 6, 0x10000), field(24, "QTY", 1, 4, 0x20000, "7"),
                 field(24, "SIDE", 0, 2, 0x40000000), field(24, "NUM", 1, 3)});
  struct Case {
    uint32_t class_flags;
    uint32_t table_flags;
    const char* sent;
  };
  // Blanks are sent only when the class flags carry 0x80. PRICE (6 places), QTY (4) and SIDE (2)
  // then go out blank, and NUM, which has no blankable role, stays "000". Without blanks, the
  // empty price and quantity become zeros and SIDE stays two blanks.
  const Case cases[] = {
      {0x1000580, 0x800, "            000"},  // the class flags carry 0x80
      {0x1000500, 0x80, "0000000000  000"},   // only the table flags do: no blanks
      {0, 0, "0000000000  000"},
  };
  for (const Case& c : cases) {
    set_class_flags(c.class_flags);
    set_table_flags(c.table_flags);
    net->clear_sent();
    // QTY's default "7" is not used: the key is present, only empty, and it goes out as blanks or
    // zeros.
    ASSERT_EQ(KelapiDoTransaction(1, 25, "PRICE=|QTY=|SIDE=|NUM="), KELAPI_OK) << last_result_text();
    ASSERT_EQ(chunks().size(), 1u);
    EXPECT_EQ(data_of(chunks()[0]), std::string(c.sent) + '\0') << std::hex << c.class_flags;
  }
  // A value that is not empty is formatted as usual.
  set_class_flags(0x1000580);
  net->clear_sent();
  ASSERT_EQ(KelapiDoTransaction(1, 25, "PRICE=1.5|QTY=3|SIDE=X|NUM=2"), KELAPI_OK);
  // With values given, the blank rule does not apply. PRICE 1.5 at two decimals gives "000150",
  // QTY gives "0003", "X" is padded to "X ", and NUM gives "002".
  EXPECT_EQ(data_of(chunks()[0]), std::string("0001500003X 002") + '\0');
}

// A stop order on another instrument scales its stop price by that
// instrument's security, the other prices by the order's own; the readable
// description names the security, shows a choice by its text and a number
// without its sign and trailing zeros.
TEST_F(TransactionsTest, StopPricesTakeTheStopInstrumentsScaleAndTheDescriptionReadsWell) {
  start(0, 0x80000);
  {
    LibraryLock lock(*lib);
    const int64_t bbb = lib->securities.find_by_code("BBB", 0, false);
    ASSERT_GE(bbb, 0);
    // BBB's security scale is raised to 4 so that it differs from the order's scale of 2.
    lib->securities.mutable_at(static_cast<std::size_t>(bbb)).h.scale = 4;
  }
  Msg8096_TransactionField stop_price = field(30, "STOPPRICE", 3, 8);
  stop_price.field_code = 6;
  Msg8096_TransactionField side = field(30, "SIDE", 4, 1, 0x40000);
  std::snprintf(side.values, sizeof side.values, "B=Buy|S=Sell");
  // STYPE, SCLASS and SSEC carry kRoleFixed together with the stop-type, class and security roles.
  // With these the library finds the instrument whose scale the stop price uses.
  describe_kind(kind(30, "Stop", 8192, 7),
                {field(30, "SECCODE", 0, 4, kRoleSecurity), stop_price, field(30, "PRICE", 3, 8, 0x10000),
                 field(30, "STYPE", 0, 1, kRoleFixed | kRoleStopType),
                 field(30, "SCLASS", 0, 4, kRoleFixed | kRoleClass), field(30, "SSEC", 0, 4, kRoleFixed | kRoleSecurity),
                 side});
  struct Case {
    const char* stop_type;
    const char* stop_security;
    const char* stop_price;  // as sent
    bool warned;
  };
  // STOPPRICE 1.5 at scale 4 is 15000, padded to 8 as "00015000". At scale 2 it is 150, padded as
  // "00000150".
  const Case cases[] = {
      {"2", "BBB", "00015000", false},  // the other instrument's scale, 4
      {"1", "BBB", "00000150", false},  // no other instrument: the order's scale, 2
      {"2", "ZZZ", "00000150", true},   // an unknown instrument: the order's scale, with a warning
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop_security);
    net->clear_sent();
    // PRICE -0.50 at scale 2 goes out as "-0000050" in every case. The description shows it as
    // "0.5".
    const std::string text = std::string("SECCODE=AAA|STOPPRICE=1.5|PRICE=-0.50|STYPE=") + c.stop_type +
                             "|SCLASS=CLS|SSEC=" + c.stop_security + "|SIDE=S";
    // Only diagnostics logged during this call are searched for the warning.
    const std::size_t warnings_before = diagnostics().size();
    ASSERT_EQ(KelapiDoTransaction(2, 31, text.c_str()), KELAPI_OK) << last_result_text();
    const auto sent = chunks();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(data_of(sent[0]), std::string("AAA ") + c.stop_price + "-0000050" + c.stop_type + "CLS " +
                                    std::string(c.stop_security) + " S" + '\0');
    const std::string description = data_of(sent[1]);
    EXPECT_EQ(description.rfind("\nStop [Class CLS]\nAbout SECCODE = AAA, AAA;", 0), 0u) << description;
    EXPECT_NE(description.find("About PRICE = 0.5;"), std::string::npos) << description;
    EXPECT_NE(description.find("About SIDE = Sell;"), std::string::npos) << description;
    bool warned = false;
    const auto lines = diagnostics();
    for (std::size_t i = warnings_before; i < lines.size(); ++i) {
      warned |= lines[i].find("didn't find security id for stop-price") != std::string::npos;
    }
    EXPECT_EQ(warned, c.warned);
  }
}

TEST_F(TransactionsTest, SignedTextsAreSentWhole) {
  // The third argument of start() makes the fixture sign the sent texts.
  start(0, 0, true);
  describe_kind(kind(1, "Short", 32768, 1), {field(1, "T", 0, 3)});
  net->clear_sent();
  ASSERT_EQ(KelapiDoTransactionEx(5, "CLS", 32768, "T=ab"), KELAPI_OK);
  const auto sent = chunks();
  ASSERT_EQ(sent.size(), 1u);
  // The chunk carries the padded text, its NUL and the bytes "#S" that signing produced. The
  // description's sent_text stays the text alone.
  EXPECT_EQ(data_of(sent[0]), std::string("ab ") + '\0' + "#S") << "the signed bytes replace the text";
  KelapiLastTransDescEx last;
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  EXPECT_STREQ(last.sent_text, "ab ");
}

TEST_F(TransactionsTest, AFailedSendIsReported) {
  start();
  // A 2000-character field needs two chunks. fail_sends_after(1) lets the first go through and
  // makes the second fail.
  describe_kind(kind(1, "Long", 32768, 1), {field(1, "T", 0, 2000)});
  net->fail_sends_after(1);
  // The link stands: the protocol library's reason, not "not connected".
  EXPECT_EQ(KelapiDoTransactionEx(5, "CLS", 32768, "T=x"), KELAPI_E_CONNECT_FAILED);
  KelapiLastTransDescEx last;
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  EXPECT_EQ(last.result, KELAPI_E_CONNECT_FAILED);
  EXPECT_STREQ(last.result_text, kSendFailure);

  // A server that does not read: the refusal comes at once with its own
  // code and text, at the call and in the description.
  net->fail_sends_after(0, std::string(kelda::kelapi::kSendQueueFullReason));
  EXPECT_EQ(KelapiDoTransactionEx(6, "CLS", 32768, "T=x"), KELAPI_E_SEND_QUEUE_FULL);
  char text[256];
  ASSERT_EQ(KelapiGetErrorDesc(text, KELAPI_E_SEND_QUEUE_FULL), KELAPI_OK);
  EXPECT_STREQ(text, "Send queue is full: the server does not take the data sent.");
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  EXPECT_EQ(last.result, KELAPI_E_SEND_QUEUE_FULL);
  EXPECT_STREQ(last.result_text, text);

  // A link that is ending (lost, the library not told yet) is named so, not
  // as a failed connection attempt.
  net->fail_sends_after(0, std::string(kelda::kelapi::kLinkEndingReason));
  EXPECT_EQ(KelapiDoTransactionEx(6, "CLS", 32768, "T=x"), KELAPI_E_LINK_ENDING);
  ASSERT_EQ(KelapiGetErrorDesc(text, KELAPI_E_LINK_ENDING), KELAPI_OK);
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  EXPECT_EQ(last.result, KELAPI_E_LINK_ENDING);
  EXPECT_STREQ(last.result_text, text);
  net->fail_sends_after(-1);

  // The ExR form is refused whatever the library's state.
  EXPECT_EQ(KelapiDoTransactionExR(5, "CLS", 32768, "T=x"), KELAPI_E_NOT_SUPPORTED);
  ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  EXPECT_EQ(KelapiDoTransactionExR(5, "CLS", 32768, "T=x"), KELAPI_E_NOT_SUPPORTED) << "even uninitialised";
}

TEST_F(TransactionsTest, BuildersChooseEachFieldByItsRoles) {
  start();
  describe_kind(kind(10, "Order", 4, 12),
                {field(10, "CLASS", 0, 4, kRoleClass), field(10, "SEC", 0, 4, kRoleSecurity),
                 field(10, "ACC", 0, 4, kRoleAccount), field(10, "PRICE", 3, 6, 0x10000),
                 field(10, "QTY", 1, 3, 0x20000), field(10, "CLIENT", 0, 3, 0x400000),
                 field(10, "OP", 0, 1, 0x40000), field(10, "TYPE", 0, 1, 0x800000),
                 field(10, "SPLIT", 0, 1, 0x40000000), field(10, "COND", 0, 1, 0x80000000),
                 field(10, "TIME", 0, 1, 0x10), field(10, "FIXED", 0, 2, kRoleFixed | kRoleSecurity, "FX")});
  describe_kind(kind(11, "Kill", 1, 2), {field(11, "CLASS", 0, 4, kRoleClass | kRoleFixed, "CLS"),
                                         field(11, "ORDER", 1, 8, 0x4000)});
  net->clear_sent();
  // Options 271 is 0x100 | 0x8 | 0x7. Bits 0x1, 0x2 and 0x4 give OP B, TYPE L and SPLIT S, 0x8
  // gives COND blank, and 0x100 gives TIME P, hence "BLS P". Without those three low bits and with
  // 0x10 | 0x80, the same fields become "SMONY" below.
  ASSERT_EQ(KelapiDoTransactionNewOrder(1, "CLS", "AAA", "ACC1", "12.5", "7", "C1", 271), KELAPI_OK);
  ASSERT_EQ(chunks().size(), 1u);
  // Every field is chosen by its role, not by its key. FIXED has kRoleFixed, so it sends its
  // default FX even though it also carries the security role.
  EXPECT_EQ(data_of(chunks()[0]), std::string("CLS AAA ACC1001250007C1 BLS PFX") + '\0');
  KelapiLastTransDescEx last;
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  // The description keeps the text the builder composed, one key=value pair per field of the kind
  // in its order.
  EXPECT_STREQ(last.text, "CLASS=CLS|SEC=AAA|ACC=ACC1|PRICE=12.5|QTY=7|CLIENT=C1|OP=B|TYPE=L|SPLIT=S|COND= |TIME=P|FIXED=FX");

  net->clear_sent();
  ASSERT_EQ(KelapiDoTransactionNewOrder(1, "CLS", "AAA", "ACC1", "12.5", "7", "C1", 0x10 | 0x80), KELAPI_OK);
  EXPECT_EQ(data_of(chunks()[0]), std::string("CLS AAA ACC1001250007C1 SMONYFX") + '\0');
  // Each refusal names the argument refused in the description's result
  // text (the code's own text is a bare number for the system codes).
  struct Refusal {
    const char* class_code;
    const char* security;
    const char* client;
    uint32_t options;
    KelapiResult result;
    const char* why;  // what the result text says after the code's text
  };
  // Each refusal row fails on one argument. The last row also has a client with "|", yet the null
  // security is reported, so the null check comes first.
  const Refusal refusals[] = {
      {"CLS", "AAA", "C1", 0x40, KELAPI_E_INVALIDARG,
       "Argument options 0x40 chooses no value for field \"COND\" (one of 0x8, 0x10 or 0x20 chooses the condition, "
       "one of 0x40, 0x80 or 0x100 the time)."},
      {"CLS", "AAA", "C1", 0x8, KELAPI_E_INVALIDARG,
       "Argument options 0x8 chooses no value for field \"TIME\" (one of 0x8, 0x10 or 0x20 chooses the condition, "
       "one of 0x40, 0x80 or 0x100 the time)."},
      {"CLS", "ZZZ", "C1", 271, KELAPI_E_INVALIDARG, "Argument security_code \"ZZZ\" names no security of class \"CLS\"."},
      {"NONE", "AAA", "C1", 271, KELAPI_E_INVALIDARG,
       "Argument class_code \"NONE\" names no class the server has confirmed."},
      {"CLS", "AAA", "C1|QTY=9", 271, KELAPI_E_INVALIDARG,
       "Argument client_code \"C1|QTY=9\" holds \"|\" or \"=\", which would make a field of its own."},
      {"CLS", "AAA", nullptr, 271, KELAPI_E_POINTER, "Argument client_code is null."},
      {"CLS", nullptr, "C1|", 271, KELAPI_E_POINTER, "Argument security_code is null."},
  };
  net->clear_sent();
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(KelapiDoTransactionNewOrder(1, r.class_code, r.security, "ACC1", "1", "1", r.client, r.options), r.result);
    ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
    EXPECT_EQ(last.text[0], '\0') << "nothing was sent";
    EXPECT_EQ(last.result, r.result);
    char code_text[256] = "";
    ASSERT_EQ(KelapiGetErrorDesc(code_text, r.result), KELAPI_OK);
    // The result text is the code's own text, one blank, and the reason.
    EXPECT_EQ(std::string(last.result_text), std::string(code_text) + " " + r.why);
  }
  // No present kind of CLS has the stop-order code 8192, and the result text names the code it
  // looked for.
  EXPECT_EQ(KelapiDoTransactionNewStopOrder(1, "CLS", "AAA", "A", "1", "1", "1", "C", 271), KELAPI_E_TRANS_NOT_AVAILABLE);
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  EXPECT_STREQ(last.result_text,
               "Transaction not available. Class \"CLS\" has no complete transaction kind of code 8192.");
  // The text form names its arguments the same way.
  EXPECT_EQ(KelapiDoTransactionEx(1, "NONE", 4, "CLASS=NONE"), KELAPI_E_INVALIDARG);
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  EXPECT_STREQ(last.result_text,
               "Error with code -2147024809. Argument class_code \"NONE\" names no class the server has confirmed.");
  EXPECT_EQ(KelapiDoTransactionEx(1, "CLS", 4, nullptr), KELAPI_E_POINTER);
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  EXPECT_STREQ(last.result_text, "Error with code -2147467261. Argument text is null.");
  EXPECT_TRUE(chunks().empty());

  // The kill order uses kind 11 (code 1). Its fixed CLASS field sends its default, and ORDER pads
  // 4711 to 8 places.
  ASSERT_EQ(KelapiDoTransactionKillOrder(2, "CLS", "4711"), KELAPI_OK);
  ASSERT_EQ(chunks().size(), 1u);
  EXPECT_EQ(data_of(chunks()[0]), std::string("CLS 00004711") + '\0') << "a fixed field keeps its default";
  EXPECT_EQ(chunks()[0].kind_id, 11);
}

TEST_F(TransactionsTest, FuturesLimitBuildersTakeTheirKindAndAccountFromTheLimit) {
  start();
  // A limit that has not arrived cannot be deleted, so the call is refused as an invalid argument.
  EXPECT_EQ(KelapiDoTransactionDelFuturesLimit(2, 1), KELAPI_E_INVALIDARG) << "no such limit yet";
  Msg8068_FuturesLimit limit{};
  limit.number = 0;
  std::strcpy(limit.firm, "F1");
  std::strcpy(limit.account, "SPBFUT7");
  limit.type = 1;
  // The limit names the server kinds that set it (w1) and delete it (w2). The builders take their
  // kinds from the limit, not from a kind code.
  limit.w1 = 20;  // the kind that sets it
  limit.w2 = 21;  // the kind that deletes it
  net->deliver(0x8068, limit);
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(KelapiDoTransactionSetFuturesLimit(1, 1, "A", "1", "2", "3"), KELAPI_E_FUTURES_LIMITS)
      << "no class has the kind";
  describe_kind(kind(20, "Set limit", 0, 5),
                {field(20, "FIX", 0, 2, kRoleFixed | kRoleAccount, "FX"), field(20, "ACC", 0, 8, kRoleAccount),
                 field(20, "V1", 0, 6, 0x2000000), field(20, "V2", 0, 6, 0x4000000), field(20, "V3", 0, 6, 0x8)});
  describe_kind(kind(21, "Delete limit", 0, 3),
                {field(21, "ACC", 0, 8, kRoleAccount), field(21, "KIND", 0, 1, 0x40), field(21, "OTHER", 0, 2, 0, "OT")});
  net->clear_sent();
  // FIX keeps its fixed default and ACC takes the account argument. V1, V2 and V3 take the three
  // values in order, and -20.5 is passed on as written.
  ASSERT_EQ(KelapiDoTransactionSetFuturesLimit(1, 1, "SPBFUT7", "100", "-20.5", "3"), KELAPI_OK);
  ASSERT_EQ(chunks().size(), 1u);
  EXPECT_EQ(chunks()[0].kind_id, 20);
  KelapiLastTransDescEx last;
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  EXPECT_STREQ(last.text, "FIX=FX|ACC=SPBFUT7|V1=100|V2=-20.5|V3=3");
  // Deleting takes the account SPBFUT7 and the KIND value from the limit with number 1. OTHER
  // sends its default.
  ASSERT_EQ(KelapiDoTransactionDelFuturesLimit(2, 1), KELAPI_OK);
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  EXPECT_STREQ(last.text, "ACC=SPBFUT7|KIND=D|OTHER=OT") << "account and type from the limit";
  EXPECT_EQ(chunks().back().kind_id, 21);

  // The class's kind list ends without them: neither kind is present any
  // more, and the limit is still set and deleted through them.
  net->deliver(0x44, Word16{kClassId});
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(KelapiIsTransactionAvailable(21), KELAPI_E_TRANS_NOT_AVAILABLE);
  // Both builders still find kinds 20 and 21 after the class's kind list ended without them.
  EXPECT_EQ(KelapiDoTransactionSetFuturesLimit(1, 1, "SPBFUT7", "100", "-20.5", "3"), KELAPI_OK);
  EXPECT_EQ(chunks().back().kind_id, 20);
  EXPECT_EQ(KelapiDoTransactionDelFuturesLimit(2, 1), KELAPI_OK);
  EXPECT_EQ(chunks().back().kind_id, 21);

  EXPECT_EQ(KelapiDoTransactionSetFuturesLimit(1, 1, "A", nullptr, "2", "3"), KELAPI_E_POINTER);
  // Limit types 0 and 2 are refused; only type 1, the one delivered, is accepted here.
  EXPECT_EQ(KelapiDoTransactionSetFuturesLimit(1, 0, "A", "1", "2", "3"), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiDoTransactionSetFuturesLimit(1, 2, "A", "1", "2", "3"), KELAPI_E_INVALIDARG);
  limit.type = 0;
  limit.w2 = 22;
  net->deliver(0x8068, limit);
  // The limit's delete kind is now 22. It is present, but its fields have not arrived.
  net->deliver(0x8095, kind(22, "Delete limit (fields pending)", 0, 2));
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(KelapiDoTransactionDelFuturesLimit(2, 1), KELAPI_E_TRANS_NOT_AVAILABLE) << "its fields are incomplete";
}

// What the reply events carried (their records live only during the call).
std::vector<KelapiTransReply> g_replies;
std::vector<std::pair<uintptr_t, std::string>> g_short_replies;

// The Ex event passes a KelapiTransReply pointer in wparam. The older event packs the id and
// status into wparam and passes the text pointer in lparam.
int capture_replies(uint32_t code, uintptr_t wparam, uintptr_t lparam) {
  if (code == KELAPI_EVENT_TRANSREPLYEX) g_replies.push_back(*reinterpret_cast<const KelapiTransReply*>(wparam));
  if (code == KELAPI_EVENT_TRANSREPLY) g_short_replies.emplace_back(wparam, reinterpret_cast<const char*>(lparam));
  return 0;
}

TEST_F(TransactionsTest, RepliesBecomeEvents) {
  // Init flag 0x2 makes replies arrive as KELAPI_EVENT_TRANSREPLYEX.
  start(0x2);
  g_replies.clear();
  g_short_replies.clear();
  ASSERT_EQ(KelapiSetEventCallback(capture_replies), KELAPI_OK);
  Msg00F2_TransactionReply reply{};
  reply.transaction_id = 9;
  reply.status = 3;
  std::memset(reply.text, 'r', 256);
  // The reply number packs 7 into the high 32 bits and 5 into the low ones, and it reaches the
  // event unchanged.
  reply.number = (int64_t{7} << 32) | 5;
  net->deliver(0xF2, reply);
  reply.status = 40;
  net->deliver(0xF2, reply);
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(g_replies.size(), 2u);
  EXPECT_EQ(g_replies[0].reply_number, (int64_t{7} << 32) | 5);
  EXPECT_EQ(g_replies[0].trans_id, 9u);
  EXPECT_EQ(g_replies[0].status, 3);
  // All 256 characters of the reply text reach the event.
  EXPECT_EQ(std::strlen(g_replies[0].text), 256u);
  EXPECT_EQ(g_replies[1].status, 0) << "a status outside 1 to 12";

  {
    LibraryLock lock(*lib);
    // Without flag 0x2 the reply comes as the older event.
    LibraryTestAccess::set_init_flags(*lib, 0);
  }
  std::snprintf(reply.text, sizeof reply.text, "done");
  for (const int16_t status : {3, 15, 0, 12, 13, -1}) {
    reply.status = status;
    net->deliver(0xF2, reply);
  }
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(g_short_replies.size(), 6u);
  const uintptr_t statuses[] = {3, 0, 0, 12, 0, 0};  // a status outside 1 to 12 becomes 0 here too
  for (std::size_t i = 0; i < 6; ++i) {
    // wparam is the trans id shifted left by 16 with the status in the low bits. For status 3 that
    // gives 9 << 16 | 3 = 589827. Statuses 15, 0, 13 and -1 all become 0.
    EXPECT_EQ(g_short_replies[i].first, (uintptr_t{9} << 16) | statuses[i]) << i;
    EXPECT_EQ(g_short_replies[i].second, "done");
  }
}

// The codes of the events raised, in order, beside the replies.
std::vector<uint32_t> g_codes;

// Before the replies are captured, each event code is appended, so the test can check the order of
// status and reply events.
int capture_codes_and_replies(uint32_t code, uintptr_t wparam, uintptr_t lparam) {
  g_codes.push_back(code);
  return capture_replies(code, wparam, lparam);
}

// Orders answered Ok. while the server reads nothing wait in the link's send
// queue, and a link lost meanwhile drops them with it. Each one dropped is
// answered as not sent, after the status event, in both event forms; one
// that was written before is not.
TEST_F(TransactionsTest, TransactionsALostLinkDroppedUnsentAreAnsweredAsNotSent) {
  for (const uint32_t flags : {0x2u, 0x0u}) {
    SCOPED_TRACE(flags);
    make_library(default_options());
    // A new library is made for each flag value, so the events of the 0x2 run cannot show up in
    // the 0x0 run.
    start(flags);
    describe_kind(kind(1, "Long", 32768, 1), {field(1, "T", 0, 20)});
    g_replies.clear();
    g_short_replies.clear();
    g_codes.clear();
    ASSERT_EQ(KelapiSetEventCallback(capture_codes_and_replies), KELAPI_OK);
    // Order 1 is written before writing stops. Orders 2 and 3 get Ok. but stay in the send queue.
    ASSERT_EQ(KelapiDoTransactionEx(1, "CLS", 32768, "T=left"), KELAPI_OK);
    net->stop_writing(true);
    ASSERT_EQ(KelapiDoTransactionEx(2, "CLS", 32768, "T=waits"), KELAPI_OK);
    ASSERT_EQ(KelapiDoTransactionEx(3, "CLS", 32768, "T=waits too"), KELAPI_OK);
    // Raising the closed event drops the queued orders 2 and 3. The callbacks run within this
    // call, so the captured events can be checked right after it.
    EXPECT_EQ(net->raise(kNetEventClosed), 0);
    net->stop_writing(false);
    ASSERT_FALSE(g_codes.empty());
    EXPECT_EQ(g_codes.front(), uint32_t{KELAPI_EVENT_NEWSTATUS}) << "the link's end is told first";
    if (flags != 0) {
      ASSERT_EQ(g_replies.size(), 2u) << "an order that never left was not named";
      EXPECT_EQ(g_replies[0].trans_id, 2u);
      EXPECT_EQ(g_replies[1].trans_id, 3u);
      for (const KelapiTransReply& r : g_replies) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.reply_number, 0);
        EXPECT_STREQ(r.text, KELAPI_TEXT_NOT_SENT);
      }
    } else {
      ASSERT_EQ(g_short_replies.size(), 2u) << "an order that never left was not named";
      // In the older form the status part of wparam is 0, leaving only the id shifted by 16.
      EXPECT_EQ(g_short_replies[0].first, uintptr_t{2} << 16);
      EXPECT_EQ(g_short_replies[1].first, uintptr_t{3} << 16);
      for (const auto& r : g_short_replies) EXPECT_EQ(r.second, KELAPI_TEXT_NOT_SENT);
    }
    ASSERT_EQ(KelapiSetEventCallback(nullptr), KELAPI_OK);
  }
}

// The caller ends the link (KelapiDisconnect, KelapiUninitialize) while
// orders answered Ok. wait in the send queue. The network stack still
// writes some as it closes the link and drops the rest only when it tells
// the close, from its own thread. Each one that never left is answered as
// not sent before the call returns, without a status event; the one the
// close still wrote and the one written before are not named.
TEST_F(TransactionsTest, TransactionsARequestedDisconnectDroppedUnsentAreAnsweredBeforeTheCallReturns) {
  struct Case {
    const char* name;
    KelapiResult (*end)();
  };
  const Case cases[] = {{"disconnect", &KelapiDisconnect}, {"uninitialise", &KelapiUninitialize}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_library(default_options());
    start(0x2);
    describe_kind(kind(1, "Long", 32768, 1), {field(1, "T", 0, 20)});
    g_replies.clear();
    g_codes.clear();
    ASSERT_EQ(KelapiSetEventCallback(capture_codes_and_replies), KELAPI_OK);
    ASSERT_EQ(KelapiDoTransactionEx(1, "CLS", 32768, "T=left"), KELAPI_OK);
    net->stop_writing(true);
    for (const uint32_t id : {2u, 3u, 4u}) ASSERT_EQ(KelapiDoTransactionEx(id, "CLS", 32768, "T=waits"), KELAPI_OK);
    // This thread stands in for the network stack. It waits for the disconnect request, writes one
    // queued order (order 2), and only then reports the close.
    std::thread stack([this] {
      if (!net->wait_disconnects(1)) return;
      net->write_queued(1);  // order 2 gets out as the link closes
      net->raise(kNetEventClosed);
    });
    EXPECT_EQ(c.end(), KELAPI_OK);
    // The replies are copied as the end call returns and compared after the stack thread has
    // joined. Replies named after the return would show up as a difference.
    const std::vector<KelapiTransReply> told = g_replies;  // as the call returned
    const std::vector<uint32_t> codes = g_codes;
    stack.join();
    net->stop_writing(false);
    ASSERT_EQ(told.size(), 2u) << "the orders that never left were not named before the call returned";
    EXPECT_EQ(told[0].trans_id, 3u);
    EXPECT_EQ(told[1].trans_id, 4u);
    for (const KelapiTransReply& r : told) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.reply_number, 0);
      EXPECT_STREQ(r.text, KELAPI_TEXT_NOT_SENT);
    }
    EXPECT_EQ(std::count(codes.begin(), codes.end(), uint32_t{KELAPI_EVENT_NEWSTATUS}), 0)
        << "a requested disconnect raised a status event";
    EXPECT_EQ(g_replies.size(), told.size()) << "a reply came after the call";
    ASSERT_EQ(KelapiSetEventCallback(nullptr), KELAPI_OK);
  }
}

}  // namespace
}  // namespace kelda::kelapi::test
