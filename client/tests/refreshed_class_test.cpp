// The rows of a class the server lists again within the session (the
// trading session confirmed anew, its classes described again) while the
// class's securities are asked for once more: the class is not complete
// until their answer, and no row of it is announced before then, also not
// by the booking of a link that has not given the rows yet; the class's
// announcement gives them once it is complete again. A link that ends
// before the answer leaves the class unconfirmed until the next link's
// listing.
#include <gtest/gtest.h>

#include <string>

#include "own_rows_fixture.h"

namespace kelda::kelapi::test {
namespace {

struct RefreshedTable {
  const char* name;
  void (*deliver)(FakeNet& net, int32_t number);
  KelapiResult (*book)();
  uint16_t request;  // the booking's request for the rows
  uint32_t event;
};

const RefreshedTable kRefreshedTables[] = {
    {"trades", &deliver_trade, &KelapiBookTrades, 0x1C, KELAPI_EVENT_NEWTRADE},
    {"orders", &deliver_order, &KelapiBookOrders, 0x1E, KELAPI_EVENT_NEWORDER},
    {"stop_orders", &deliver_stop_order, &KelapiBookStopOrders, 0xA2, KELAPI_EVENT_NEWSTOPORDER},
};

class RefreshedClassTest : public OwnRowsTest, public ::testing::WithParamInterface<RefreshedTable> {
 protected:
  // A row of the table held from a first link; on the next link the server
  // confirms the session and lists class CLS again, and the library asks
  // for the class's securities again.
  void hold_a_row_and_list_cls_again(const RefreshedTable& t) {
    ASSERT_NO_FATAL_FAILURE(start_with_cls());
    t.deliver(*net, 0);
    ASSERT_TRUE(net->wait_handled());
    reconnect_to_cls();
    open_session();
    net->clear_sent();
    net->deliver(0x803C, class_description(5, "CLS"));
    ASSERT_TRUE(net->wait_handled());
    ASSERT_TRUE(wait_sent(0x8039));
  }
};

TEST_P(RefreshedClassTest, NoRowOfAClassWhoseSecuritiesAreAskedForAgainIsAnnouncedUntilTheyAreKnown) {
  const RefreshedTable& t = GetParam();
  ASSERT_NO_FATAL_FAILURE(hold_a_row_and_list_cls_again(t));
  const std::size_t before = events(t.event).size();
  ASSERT_EQ(t.book(), KELAPI_OK);
  ASSERT_TRUE(wait_sent(t.request));
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(events(t.event).size(), before) << "announced while the class's securities are asked for";

  // Known again: the class is complete and its announcement gives the row.
  confirm_securities({1000, 1001});
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(KelapiBookClasses(), KELAPI_OK);
  EXPECT_TRUE(wait_events(t.event, before + 1));
}

// The link ends while the class's securities are asked for again: they
// never came, and the class is not there to read until a link lists it and
// has them. A booking run meanwhile (posted before the end or after it)
// gives no row of it.
TEST_P(RefreshedClassTest, AClassWhoseSecuritiesWereAskedForWhenTheLinkEndedGivesNoRowUntilTheyAreKnown) {
  const RefreshedTable& t = GetParam();
  ASSERT_NO_FATAL_FAILURE(hold_a_row_and_list_cls_again(t));
  const std::size_t lost = events(KELAPI_EVENT_NEWSTATUS).size();
  net->raise(kNetEventClosed);
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWSTATUS, lost + 1));
  KelapiClassRecord cls{};
  EXPECT_EQ(KelapiGetClassEx3(1, &cls, sizeof cls), KELAPI_E_INVALIDARG) << "the class is read without securities";
  const std::size_t before = events(t.event).size();
  ASSERT_EQ(t.book(), KELAPI_OK);

  // The worker runs the next connect after the booking.
  const std::size_t starts = events(KELAPI_EVENT_START).size();
  ASSERT_EQ(connect(0xC006), KELAPI_OK);
  EXPECT_EQ(events(t.event).size(), before) << "announced while its class's securities are not known";

  open_session();
  relist_class(5, "CLS", {1000, 1001});
  end_class_lists();
  ASSERT_TRUE(wait_events(KELAPI_EVENT_START, starts + 1));
  ASSERT_EQ(t.book(), KELAPI_OK);
  EXPECT_TRUE(wait_events(t.event, before + 1)) << "the row once the class is there again";
}

INSTANTIATE_TEST_SUITE_P(Tables, RefreshedClassTest, ::testing::ValuesIn(kRefreshedTables),
                         [](const ::testing::TestParamInfo<RefreshedTable>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelda::kelapi::test
