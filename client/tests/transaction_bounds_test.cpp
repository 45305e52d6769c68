// The bounds of what a caller hands to the transaction exports: the length
// of the text, the class code, and a send that fails on a standing link.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "transactions_fixture.h"

namespace kelda::kelapi::test {
namespace {

// Every export that sends. A caller's text goes to kind number 2, whose
// one field "V" takes "ab" from it; the other keys are ignored. A builder
// puts its argument into the field "V" of the kind it reaches, which then
// has kFillers optional fields with empty defaults: the text it makes is
// "V=", the argument and kFillers times "|" key "=".
constexpr int kFillers = 150;
constexpr std::size_t kFillerKeyChars = 32;
constexpr std::size_t kBuiltTextBeyondArgument = 2 + kFillers * (kFillerKeyChars + 2);

struct Sender {
  const char* name;
  bool builder;
  std::function<KelapiResult(const char* text_or_argument)> send;
};

std::vector<Sender> every_sender() {
  return {
      {"KelapiDoTransaction", false, [](const char* t) { return KelapiDoTransaction(1, 2, t); }},
      {"KelapiDoTransactionEx", false, [](const char* t) { return KelapiDoTransactionEx(1, "CLS", 32768, t); }},
      {"KelapiDoTransactionExR", false, [](const char* t) { return KelapiDoTransactionExR(1, "CLS", 32768, t); }},
      {"KelapiDoTransactionNewOrder", true,
       [](const char* v) { return KelapiDoTransactionNewOrder(1, "CLS", "AAA", "A", "1", "1", v, 271); }},
      {"KelapiDoTransactionNewOrderEx", true,
       [](const char* v) { return KelapiDoTransactionNewOrderEx(1, "CLS", "AAA", "A", "1", "1", v, 271); }},
      {"KelapiDoTransactionNewStopOrder", true,
       [](const char* v) { return KelapiDoTransactionNewStopOrder(1, "CLS", "AAA", "A", "1", "1", "1", v, 271); }},
      {"KelapiDoTransactionNewAdressOrder", true,
       [](const char* v) {
         return KelapiDoTransactionNewAdressOrder(1, "CLS", "AAA", "A", "1", "1", v, 271, "1", "2", "3");
       }},
      {"KelapiDoTransactionKillOrder", true, [](const char* v) { return KelapiDoTransactionKillOrder(1, "CLS", v); }},
      {"KelapiDoTransactionKillOrderEx", true,
       [](const char* v) { return KelapiDoTransactionKillOrderEx(1, "CLS", v); }},
      {"KelapiDoTransactionKillStopOrder", true,
       [](const char* v) { return KelapiDoTransactionKillStopOrder(1, "CLS", v); }},
      {"KelapiDoTransactionKillAdressOrder", true,
       [](const char* v) { return KelapiDoTransactionKillAdressOrder(1, "CLS", v); }},
      {"KelapiDoTransactionKillReport", true,
       [](const char* v) { return KelapiDoTransactionKillReport(1, "CLS", "AAA", v); }},
      {"KelapiDoTransactionNewReport", true, [](const char* v) { return KelapiDoTransactionNewReport(1, "CLS", v, 0); }},
      {"KelapiDoTransactionSetFuturesLimit", true,
       [](const char* v) { return KelapiDoTransactionSetFuturesLimit(1, 1, v, "1", "2", "3"); }},
  };
}

class TransactionBounds : public TransactionsTest {
 protected:
  // The kind of the callers' texts and one kind per builder (above).
  void describe_kinds_of_every_sender() {
    describe_kind(kind(1, "Text", 32768, 1), {field(1, "V", 0, 4)});
    struct Built {
      int16_t id;
      const char* name;
      uint32_t code;
      uint32_t roles;  // of the field that takes the argument
    };
    const Built kinds[] = {
        {2, "New order", 4, 0x400000},  // the client code
        {3, "New stop order", 8192, 0x400000},
        {4, "New address order", 8, 0x400000},
        {5, "Kill order", 1, 0x4000},  // the order number
        {6, "Kill stop order", 16384, 0x4000},
        {7, "Kill address order", 2, 0x8000},
        {8, "Kill report", 256, 0x8000},  // the report number
        {9, "New report", 128, 0x4000},   // the value
        {10, "Set futures limit", 0, kRoleAccount},
    };
    for (const Built& k : kinds) {
      std::vector<Msg8096_TransactionField> fields{field(k.id, "V", 0, 5000, k.roles)};
      for (int i = 0; i < kFillers; ++i) {
        Msg8096_TransactionField filler = field(k.id, "", 0, 0, kRoleOptional);
        std::snprintf(filler.key, sizeof filler.key, "F%0*d", static_cast<int>(kFillerKeyChars - 1), i);
        fields.push_back(filler);
      }
      describe_kind(kind(k.id, k.name, k.code, static_cast<int16_t>(fields.size())), fields);
    }
    Msg8068_FuturesLimit limit{};
    std::strcpy(limit.account, "SPBFUT7");
    limit.w1 = 10;
    net->deliver(0x8068, limit);
    ASSERT_TRUE(net->wait_handled());
  }
  std::string sent_text() const {
    std::string text;
    for (const auto& c : chunks()) {
      if (c.part == 1) text += data_of(c);
    }
    return text;
  }
};

TEST_F(TransactionBounds, ATextOfTenThousandCharactersGoesOutWholeAndALongerOneIsRefused) {
  start(0x2);
  describe_kinds_of_every_sender();
  for (const Sender& s : every_sender()) {
    for (const std::size_t length : {std::size_t{10000}, std::size_t{10001}}) {
      SCOPED_TRACE(testing::Message() << s.name << ", " << length << " characters");
      const std::string argument(length - kBuiltTextBeyondArgument, 'x');
      const std::string text = "V=ab|Z=" + std::string(length - 7, 'z');
      net->clear_sent();
      const KelapiResult result = s.send(s.builder ? argument.c_str() : text.c_str());
      KelapiLastTransDescEx last;
      ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
      if (length == 10000) {
        ASSERT_EQ(result, KELAPI_OK) << last.result_text;
        const std::string field = s.builder ? argument + std::string(5000 - argument.size(), ' ') : "ab  ";
        EXPECT_EQ(sent_text(), field + '\0') << "uncut";
      } else {
        EXPECT_EQ(result, KELAPI_E_INVALID_LENGTH);
        EXPECT_TRUE(chunks().empty()) << "nothing of a refused text is sent";
        EXPECT_EQ(last.result, KELAPI_E_INVALID_LENGTH);
        EXPECT_STREQ(last.result_text, "Parameter has invalid length.");
      }
    }
  }
}

// A code one character longer than a class code can be is not cut to find
// the class it starts with.
TEST_F(TransactionBounds, AClassCodeLongerThanTwelveCharactersNamesNoClass) {
  start(0x2, 0, false, "ABCDEFGHIJKL");
  describe_kind(kind(1, "Text", 32768, 1), {field(1, "V", 0, 4)});
  describe_kind(kind(2, "Order", 4, 1), {field(2, "V", 0, 4, 0x400000)});
  describe_kind(kind(3, "Kill", 1, 1), {field(3, "V", 0, 4, 0x4000)});
  net->clear_sent();
  ASSERT_EQ(KelapiIsTransactionAvailableEx("ABCDEFGHIJKL", 32768), KELAPI_OK);
  ASSERT_EQ(KelapiDoTransactionEx(1, "ABCDEFGHIJKL", 32768, "V=1"), KELAPI_OK) << "the code itself is found";
  net->clear_sent();
  struct Case {
    const char* name;
    std::function<KelapiResult(const char* code)> call;
    KelapiResult refused;
  };
  const Case cases[] = {
      {"KelapiIsTransactionAvailableEx", [](const char* c) { return KelapiIsTransactionAvailableEx(c, 32768); },
       KELAPI_E_INVALID_CLASS},
      {"KelapiDoTransactionEx", [](const char* c) { return KelapiDoTransactionEx(1, c, 32768, "V=1"); },
       KELAPI_E_INVALIDARG},
      {"KelapiDoTransactionExR", [](const char* c) { return KelapiDoTransactionExR(1, c, 32768, "V=1"); },
       KELAPI_E_INVALIDARG},
      {"KelapiDoTransactionNewOrder",
       [](const char* c) { return KelapiDoTransactionNewOrder(1, c, "AAA", "A", "1", "1", "C", 271); },
       KELAPI_E_INVALIDARG},
      {"KelapiDoTransactionKillOrder", [](const char* c) { return KelapiDoTransactionKillOrder(1, c, "7"); },
       KELAPI_E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call("ABCDEFGHIJKLZZZ"), c.refused);
    EXPECT_EQ(c.call("ABCDEFGHIJKLM"), c.refused);
  }
  EXPECT_TRUE(chunks().empty());
}

}  // namespace
}  // namespace kelda::kelapi::test
