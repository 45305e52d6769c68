// Booking a table whose request the link refused (the transport gives up
// when its send queue stays full, the link still up): the table is not
// counted as booked, so that booking it again asks the server again.
// Through the library's real handler table and worker.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "library_fixture.h"

namespace kelda::kelapi::test {
namespace {

class BookedTablesTest : public LibraryTest {
 protected:
  // Class CLS (server id 5) with AAA (1000) and BBB (1001); every
  // permission, news kept.
  void start() {
    ASSERT_EQ(init(0, 1), KELAPI_OK);
    ASSERT_EQ(connect(0xFFFF), KELAPI_OK);
    open_session();
    describe_market(5, "CLS", {"AAA", "BBB"}, {"last"});
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, 1));
  }
  bool logged(const std::string& text) const {
    for (const std::string& d : diagnostics()) {
      if (d.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(BookedTablesTest, ATableWhoseRequestTheLinkRefusedIsAskedForWhenBookedAgain) {
  struct Case {
    const char* name;
    KelapiResult (*book)();
    uint16_t request;  // a message the booking sends
  };
  const Case cases[] = {
      {"trades", &KelapiBookTrades, 0x1C},
      {"orders", &KelapiBookOrders, 0x1E},
      {"stop orders", &KelapiBookStopOrders, 0xA2},
      {"quotes", &KelapiBookQuotes, 0xC0},
      {"trade accounts", &KelapiBookTrdAccounts, 0x42},
      {"traders", &KelapiBookTraders, 0x71},
      {"limits", &KelapiBookLimits, 0x5E},
      {"firms", &KelapiBookFirms, 0x9A},
      {"depo accounts", &KelapiBookDepoAccounts, 0x54},
      {"futures", &KelapiBookFutures, 0x96},
      {"positions", &KelapiBookAccountPositions, 0x43},
      {"news", &KelapiBookNews, 0x59},
      {"negotiated deals", &KelapiBookNegDeals, 0x40},
  };
  start();
  std::size_t refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net->clear_sent();
    net->fail_sends_after(0);
    ASSERT_EQ(c.book(), KELAPI_OK);  // the call cannot know: it only posts the booking
    ASSERT_TRUE(net->wait_refused(refused + 1));
    { LibraryLock lock(*lib); }  // the booking is over: it ran under the lock
    refused = net->refused();
    net->fail_sends_after(-1);
    EXPECT_TRUE(logged("refused")) << "no line names the refusal";
    ASSERT_EQ(c.book(), KELAPI_OK) << "the refused booking is still counted";
    ASSERT_TRUE(wait_sent(c.request)) << "the server was never asked";
    EXPECT_EQ(c.book(), KELAPI_E_ALREADY_BOOKED);
  }
}

}  // namespace
}  // namespace kelda::kelapi::test
