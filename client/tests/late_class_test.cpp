// A class that completes after the start: the rows and transaction kinds
// that arrived while it was incomplete are announced with it, in order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library_fixture.h"
#include "messages/records_feeds.h"
#include "messages/records_orders.h"
#include "messages/records_services.h"
#include "messages/records_trades.h"
#include "messages/records_values.h"

namespace kelda::kelapi::test {
namespace {

constexpr int32_t kLateClass = 6;
constexpr int32_t kLateSecurity = 2000;

class LateClassTest : public LibraryTest {
 protected:
  // Class CLS (server id 5) with AAA (1000) up to the start event.
  void start() {
    ASSERT_EQ(init(0, 1), KELAPI_OK);
    ASSERT_EQ(connect(0xC006), KELAPI_OK);  // orders and trades enabled
    open_session();
    describe_market(5, "CLS", {"AAA"}, {"last"});
    end_class_lists();
    ASSERT_EQ(events(KELAPI_EVENT_START).size(), 1u);
  }

  // Class NEW is described and its security BBB arrives; its parameters
  // are still missing. Returns the parameter request to complete it with.
  int32_t describe_late_class() {
    net->clear_sent();
    net->deliver(0x803C, class_description(kLateClass, "NEW"));
    EXPECT_TRUE(net->wait_handled());
    const int32_t sec_request = last_request(0x8034);
    net->deliver(0x8081, security(sec_request, kLateSecurity, "BBB"));
    net->deliver(0x2, Msg0002_RequestComplete{static_cast<int16_t>(sec_request)});
    EXPECT_TRUE(net->wait_handled());
    return last_request(0x8032);
  }

  void complete_late_class(int32_t par_request) {
    net->deliver(0x24, parameter(static_cast<int16_t>(par_request), "last"));
    net->deliver(0x2, Msg0002_RequestComplete{static_cast<int16_t>(par_request)});
    ASSERT_TRUE(net->wait_handled());
  }

  // One row of every class-bound table and one transaction kind of class NEW.
  void deliver_rows_of_late_class() {
    Msg8025_AllTrade all{};
    all.sequence = 4;
    all.security = kLateSecurity;
    all.price = 100;
    all.quantity = 1;
    net->deliver(0x8025, all);
    Msg806F_Trade trade{};
    trade.sequence = 2;
    trade.security = kLateSecurity;
    net->deliver(0x806F, trade);
    Msg807B_Order order{};
    order.sequence = 7;
    order.security = kLateSecurity;
    net->deliver(0x807B, order);
    Msg804F_Quote quote{};
    quote.number = 3;
    quote.security_id = kLateSecurity;
    net->deliver(0x804F, quote);
    Msg808F_StopOrder stop{};
    stop.sequence = 5;
    stop.security = kLateSecurity;
    stop.condition_security = kLateSecurity;
    net->deliver(0x808F, stop);
    Msg8095_TransactionKind kind{};
    kind.kind_id = 8;
    std::strcpy(kind.name, "New order");
    kind.class_server_id = kLateClass;
    kind.field_count = 1;
    kind.kind_code = 1;
    kind.revision = 1;
    net->deliver(0x8095, kind);
    Msg8096_TransactionField field{};
    field.class_server_id = kLateClass;
    field.kind_id = 8;
    std::strcpy(field.key, "PRICE");
    field.type = 2;
    field.width = 8;
    net->deliver(0x8096, field);
    net->deliver(0x49, Word16{8});
    ASSERT_TRUE(net->wait_handled());
  }

  // The codes of the events raised from the late class's NEWCLASS on.
  std::vector<uint32_t> codes_from_late_class() const {
    std::vector<uint32_t> codes;
    bool seen = false;
    for (const auto& e : all_events()) {
      if (e.code == KELAPI_EVENT_NEWCLASS && e.lparam == 2) seen = true;
      if (seen) codes.push_back(e.code);
    }
    return codes;
  }
};

TEST_F(LateClassTest, ItsRowsAndKindsAreAnnouncedWithItInOrder) {
  start();
  ASSERT_EQ(KelapiBookAllTrades(0), KELAPI_OK);
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  ASSERT_EQ(KelapiBookQuotes(), KELAPI_OK);
  ASSERT_EQ(KelapiBookStopOrders(), KELAPI_OK);
  ASSERT_EQ(KelapiBookTransactions(), KELAPI_OK);
  ASSERT_EQ(KelapiBookClasses(), KELAPI_OK);
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWCLASS, 1));  // the worker has served every booking

  const int32_t par_request = describe_late_class();
  deliver_rows_of_late_class();
  for (uint32_t code : {KELAPI_EVENT_NEWALLTRADE, KELAPI_EVENT_NEWTRADE, KELAPI_EVENT_NEWORDER,
                        KELAPI_EVENT_NEWQUOTE, KELAPI_EVENT_NEWSTOPORDER, KELAPI_EVENT_NEWTRANSACTION}) {
    EXPECT_TRUE(events(code).empty()) << "event " << code << " before its class is complete";
  }

  complete_late_class(par_request);
  const std::vector<uint32_t> expected = {KELAPI_EVENT_NEWCLASS,     KELAPI_EVENT_NEWALLTRADE, KELAPI_EVENT_NEWTRADE,
                                          KELAPI_EVENT_NEWORDER,     KELAPI_EVENT_NEWQUOTE,    KELAPI_EVENT_NEWSTOPORDER,
                                          KELAPI_EVENT_NEWTRANSACTION};
  EXPECT_EQ(codes_from_late_class(), expected);
  EXPECT_EQ(events(KELAPI_EVENT_NEWQUOTE).at(0).lparam, 4u);
  EXPECT_EQ(events(KELAPI_EVENT_NEWTRANSACTION).at(0).lparam, 9u);
}

// The kinds of a class still incomplete when the transactions are booked
// wait for the class: the booking does not announce them, the class's
// completion does, once.
TEST_F(LateClassTest, KindsHeldAtTheBookingWaitForTheirClass) {
  start();
  const int32_t par_request = describe_late_class();
  deliver_rows_of_late_class();
  ASSERT_EQ(KelapiBookTransactions(), KELAPI_OK);
  ASSERT_EQ(KelapiBookClasses(), KELAPI_OK);
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWCLASS, 1));  // the worker has served both bookings
  EXPECT_TRUE(events(KELAPI_EVENT_NEWTRANSACTION).empty()) << "a kind of an incomplete class";
  complete_late_class(par_request);
  const auto announced = events(KELAPI_EVENT_NEWTRANSACTION);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].lparam, 9u);
}

TEST_F(LateClassTest, TablesNotBookedStayQuiet) {
  start();
  ASSERT_EQ(KelapiBookClasses(), KELAPI_OK);
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWCLASS, 1));
  const int32_t par_request = describe_late_class();
  deliver_rows_of_late_class();
  complete_late_class(par_request);
  const std::vector<uint32_t> expected = {KELAPI_EVENT_NEWCLASS};
  EXPECT_EQ(codes_from_late_class(), expected) << "no table but the classes is booked";
}

// After a reconnect the server no longer lists class NEW: its rows kept from
// before are not announced when their tables are booked.
TEST_F(LateClassTest, RowsOfAWithdrawnClassAreNotAnnounced) {
  start();
  complete_late_class(describe_late_class());
  deliver_rows_of_late_class();
  ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);
  ASSERT_EQ(connect(0xC006), KELAPI_OK);
  open_session();
  relist_class(5, "CLS", {1000});
  end_class_lists();
  ASSERT_EQ(events(KELAPI_EVENT_START).size(), 2u);
  const std::size_t before = all_events().size();
  ASSERT_EQ(KelapiBookAllTrades(0), KELAPI_OK);
  ASSERT_EQ(KelapiBookTrades(), KELAPI_OK);
  ASSERT_EQ(KelapiBookOrders(), KELAPI_OK);
  ASSERT_EQ(KelapiBookStopOrders(), KELAPI_OK);
  ASSERT_EQ(KelapiBookQuotes(), KELAPI_OK);
  ASSERT_EQ(KelapiBookClasses(), KELAPI_OK);
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWCLASS, 1));  // the worker has served every booking
  const auto events_now = all_events();
  for (std::size_t i = before; i < events_now.size(); ++i) {
    const uint32_t code = events_now[i].code;
    EXPECT_TRUE(code != KELAPI_EVENT_NEWALLTRADE && code != KELAPI_EVENT_NEWTRADE && code != KELAPI_EVENT_NEWORDER &&
                code != KELAPI_EVENT_NEWSTOPORDER && code != KELAPI_EVENT_NEWQUOTE)
        << "event " << code << " of a withdrawn class";
  }
  EXPECT_EQ(events(KELAPI_EVENT_NEWCLASS).back().lparam, 1u) << "only CLS is announced";
}

}  // namespace
}  // namespace kelda::kelapi::test
