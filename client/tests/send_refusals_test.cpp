// Every call that sends and answers at once tells the link's refusals
// alike: a full send queue, a link that is ending and no link each have
// their own code and text, whichever call met them. Through the library's
// real exports over the stand-in stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/result_text.h"
#include "keldaapi/keldaapi_limits.h"
#include "keldaapi/keldaapi_news.h"
#include "library_fixture.h"

namespace kelda::kelapi::test {
namespace {

class SendRefusalsTest : public LibraryTest {
 protected:
  // Class CLS (server id 5) with AAA (1000) and BBB (1001), parameter
  // "last"; every permission.
  void start() {
    ASSERT_EQ(init(0, 1), KELAPI_OK);
    ASSERT_EQ(connect(0xFFFF), KELAPI_OK);
    open_session();
    describe_market(5, "CLS", {"AAA", "BBB"}, {"last"});
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, 1));
  }
};

struct SendingCall {
  const char* name;
  KelapiResult (*call)();
  // A booking whose request a full queue keeps and sends later (answered Ok.).
  bool kept_for_room;
  // Undoes what the call set once it went out, so that the same call sends
  // again (null: nothing to undo).
  KelapiResult (*undo)();
};

const SendingCall kSendingCalls[] = {
    {"KelapiSetClassFilterEx", +[] {
       const int16_t params[] = {1};
       const uint32_t securities[] = {1};
       return KelapiSetClassFilterEx(1, 1, params, 1, securities);
     }, false, +[] { return KelapiSetClassFilterEx(1, 0, nullptr, 0, nullptr); }},
    {"KelapiSetMoneyLimitR", +[] { return KelapiSetMoneyLimitR(77, "SUR", "EQTV", "C1", "F1", 1, 2); }, false, nullptr},
    {"KelapiSetDepoLimitR", +[] { return KelapiSetDepoLimitR(78, "A1", "AAA", "C1", "F1", 1, 2); }, false, nullptr},
    {"KelapiSendTraderMsgEx", +[] { return KelapiSendTraderMsgEx(5, 0, 0, "hello"); }, false, nullptr},
    {"KelapiBookDliFile", +[] {
       // A firm of its own each time: a request taken stays until answered.
       static int firms = 0;
       const std::string firm = "F" + std::to_string(++firms);
       uint16_t number = 0;
       return KelapiBookDliFile(firm.c_str(), &number);
     }, false, nullptr},
    {"KelapiBookMinutesEx", +[] { return KelapiBookMinutesEx(1, 1); }, true, +[] { return KelapiUnbookMinutesEx(1, 1); }},
};

TEST_F(SendRefusalsTest, EveryCallThatSendsNamesTheRefusalsCause) {
  start();
  struct Refusal {
    const char* what;
    std::string reason;  // the stack's text for the refused send
    KelapiResult expected;
  };
  const Refusal refusals[] = {
      {"full queue", std::string(kSendQueueFullReason), KELAPI_E_SEND_QUEUE_FULL},
      {"link ending", std::string(kLinkEndingReason), KELAPI_E_LINK_ENDING},
      {"any other refusal", "Crypto error: the cipher failed", KELAPI_E_CONNECT_FAILED},
  };
  for (const Refusal& r : refusals) {
    for (const SendingCall& c : kSendingCalls) {
      SCOPED_TRACE(std::string(c.name) + ", " + r.what);
      net->fail_sends_after(0, r.reason);
      const KelapiResult got = c.call();
      net->fail_sends_after(-1);
      if (c.kept_for_room && r.expected == KELAPI_E_SEND_QUEUE_FULL) {
        EXPECT_EQ(got, KELAPI_OK) << result_text(got);
      } else {
        EXPECT_EQ(got, r.expected) << result_text(got);
      }
      // Nothing of the refused call stays: it answers Ok. once the link takes it.
      EXPECT_EQ(c.call(), KELAPI_OK);
      if (c.undo != nullptr) {
        ASSERT_EQ(c.undo(), KELAPI_OK);
      }
    }
  }
  // No link: each answers so.
  ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);
  for (const SendingCall& c : kSendingCalls) {
    SCOPED_TRACE(c.name);
    const KelapiResult got = c.call();
    EXPECT_EQ(got, KELAPI_E_NOT_CONNECTED) << result_text(got);
  }
}

// Each cause reads as its own text, none of them "Connection attempt failed.".
TEST(SendRefusalTexts, EachCauseHasItsOwnText) {
  EXPECT_EQ(result_text(KELAPI_E_SEND_QUEUE_FULL), "Send queue is full: the server does not take the data sent.");
  EXPECT_EQ(result_text(KELAPI_E_LINK_ENDING), "The link to the server is ending: nothing more is sent on it.");
  EXPECT_EQ(result_text(KELAPI_E_NOT_CONNECTED), "KeldaApi not connected to server.");
  // KelapiGetErrorDesc writes at most 64 bytes: each text fits whole.
  for (const KelapiResult code : {KELAPI_E_SEND_QUEUE_FULL, KELAPI_E_LINK_ENDING, KELAPI_E_VALUES_PUSHED}) {
    EXPECT_LT(result_text(code).size(), 64u) << result_text(code);
  }
}

}  // namespace
}  // namespace kelda::kelapi::test
