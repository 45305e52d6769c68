// The rows of the user's own tables that the library holds when the caller
// books them (orders, stop orders, quotes): each goes out once to the
// caller of a connection, whether the classes' announcement or the table's
// own booking gives it. Through the library's real handler table and worker.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "library_fixture.h"
#include "messages/records_orders.h"
#include "messages/records_values.h"

namespace kelda::kelapi::test {
namespace {

struct Table {
  const char* name;
  uint32_t event;
  KelapiResult (*book)();
  uint16_t request;  // what the booking asks the server for
  // Delivers the row of that sequence (quote number) of security 1001.
  std::function<void(FakeNet&, int32_t)> deliver;
};

const std::vector<Table>& tables() {
  static const std::vector<Table> t = {
      {"orders", KELAPI_EVENT_NEWORDER, &KelapiBookOrders, 0x1E,
       [](FakeNet& net, int32_t n) {
         Msg807B_Order o{};
         o.sequence = n;
         o.number = 9000000000.0 + n;
         o.security = 1001;
         o.price = 10050;
         o.quantity = 10;
         o.balance = 10;
         o.flags = 0x1;
         net.deliver(0x807B, o);
       }},
      {"stop orders", KELAPI_EVENT_NEWSTOPORDER, &KelapiBookStopOrders, 0xA2,
       [](FakeNet& net, int32_t n) {
         Msg808F_StopOrder s{};
         s.sequence = n;
         s.number = 500.0 + n;
         s.security = 1001;
         s.condition_security = 1001;
         s.stop_price = 9900;
         s.price = 9850;
         s.quantity = 5;
         s.kind = 1;
         s.flags = 0x1;
         net.deliver(0x808F, s);
       }},
      {"quotes", KELAPI_EVENT_NEWQUOTE, &KelapiBookQuotes, 0xC0,
       [](FakeNet& net, int32_t n) {
         Msg804F_Quote q{};
         q.number = n;
         q.security_id = 1001;
         std::strcpy(q.text3, "three");
         net.deliver(0x804F, q);
       }},
  };
  return t;
}

class HeldRowsTest : public LibraryTest {
 protected:
  // Class CLS (server id 5) with AAA (1000) and BBB (1001).
  // (A fresh library; the events recorded go on from the earlier ones.)
  void start() {
    const std::size_t starts = events(KELAPI_EVENT_START).size();
    ASSERT_EQ(init(0, 1), KELAPI_OK);
    ASSERT_EQ(connect(0xC006), KELAPI_OK);
    open_session();
    describe_market(5, "CLS", {"AAA", "BBB"}, {"last"});
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, starts + 1));
  }
  void reconnect() {
    const std::size_t starts = events(KELAPI_EVENT_START).size();
    ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);
    ASSERT_EQ(connect(0xC006), KELAPI_OK);
    open_session();
    relist_class(5, "CLS", {1000, 1001});
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, starts + 1));
  }
  std::vector<uintptr_t> announced(uint32_t event) const {
    std::vector<uintptr_t> out;
    for (const auto& e : events(event)) out.push_back(e.lparam);
    return out;
  }
};

// Booked in one go (at the start, and again after a reconnect), whichever
// of the two the worker serves first: each held row goes out once.
TEST_F(HeldRowsTest, AHeldRowGoesOutOnceWhenClassesAndItsTableAreBookedTogether) {
  struct Order {
    const char* name;
    bool classes_first;
  };
  for (const Table& table : tables()) {
    for (const Order order : {Order{"classes first", true}, Order{"table first", false}}) {
      SCOPED_TRACE(std::string(table.name) + ", " + order.name);
      make_library(default_options());
      start();
      table.deliver(*net, 0);
      table.deliver(*net, 1);
      ASSERT_TRUE(net->wait_handled());
      for (std::size_t link = 1; link <= 2; ++link) {
        if (link == 2) reconnect();
        const std::size_t before = announced(table.event).size();
        const std::size_t classes_before = events(KELAPI_EVENT_NEWCLASS).size();
        net->clear_sent();
        {
          // The worker serves the two bookings only once both are booked.
          LibraryLock lock(*lib);
          ASSERT_EQ(order.classes_first ? KelapiBookClasses() : table.book(), KELAPI_OK);
          ASSERT_EQ(order.classes_first ? table.book() : KelapiBookClasses(), KELAPI_OK);
        }
        ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWCLASS, classes_before + 1));
        ASSERT_TRUE(wait_sent(table.request));  // the table's booking has run
        { LibraryLock lock(*lib); }  // both commands are over: each ran under the lock
        std::vector<uintptr_t> held = announced(table.event);
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(held, (std::vector<uintptr_t>{1, 2})) << "link " << link;
      }
    }
  }
}

}  // namespace
}  // namespace kelda::kelapi::test
