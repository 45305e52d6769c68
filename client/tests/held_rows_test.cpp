// The rows of the user's own tables (trades, orders, stop orders, quotes):
// each goes out once to the caller of a connection, whether it comes live,
// the classes' announcement or the table's own booking gives it; a row the
// server sends again as the library holds it is not announced again.
// Through the library's real handler table and worker.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "messages/records_classes.h"
#include "messages/records_common.h"
#include "messages/records_orders.h"
#include "messages/records_trades.h"
#include "messages/records_values.h"
#include "own_rows_fixture.h"

namespace kelda::kelapi::test {
namespace {

struct Table {
  const char* name;
  uint32_t event;
  KelapiResult (*book)();
  uint16_t request;  // what the booking asks the server for
  bool rows_change;  // the server may send a row again changed (not trades)
  // Delivers the row of that sequence (quote number) of security 1001, in
  // its first version or (1) a changed one.
  std::function<void(FakeNet&, int32_t, int)> deliver;
};

const std::vector<Table>& tables() {
  static const std::vector<Table> t = {
      {"trades", KELAPI_EVENT_NEWTRADE, &KelapiBookTrades, 0x1C, false,
       [](FakeNet& net, int32_t n, int) {
         Msg806F_Trade r{};
         r.sequence = n;
         r.number = 7000.0 + n;
         r.security = 1001;
         r.price = 10050;
         r.quantity = 10;
         net.deliver(0x806F, r);
       }},
      {"orders", KELAPI_EVENT_NEWORDER, &KelapiBookOrders, 0x1E, true,
       [](FakeNet& net, int32_t n, int version) {
         Msg807B_Order o{};
         o.sequence = n;
         o.number = 9000000000.0 + n;
         o.security = 1001;
         o.price = 10050;
         o.quantity = 10;
         o.balance = 10 - version;
         o.flags = 0x1;
         net.deliver(0x807B, o);
       }},
      {"stop orders", KELAPI_EVENT_NEWSTOPORDER, &KelapiBookStopOrders, 0xA2, true,
       [](FakeNet& net, int32_t n, int version) {
         Msg808F_StopOrder s{};
         s.sequence = n;
         s.number = 500.0 + n;
         s.security = 1001;
         s.condition_security = 1001;
         s.stop_price = 9900;
         s.price = 9850;
         s.quantity = 5;
         s.kind = 1;
         s.flags = 0x1 + 0x2 * version;
         net.deliver(0x808F, s);
       }},
      {"quotes", KELAPI_EVENT_NEWQUOTE, &KelapiBookQuotes, 0xC0, true,
       [](FakeNet& net, int32_t n, int version) {
         Msg804F_Quote q{};
         q.number = n;
         q.security_id = 1001;
         q.price5 = 100 + version;
         std::strcpy(q.text3, "three");
         net.deliver(0x804F, q);
       }},
  };
  return t;
}

class HeldRowsTest : public OwnRowsTest {
 protected:
  std::vector<uintptr_t> announced(uint32_t event) const {
    std::vector<uintptr_t> out;
    for (const auto& e : events(event)) out.push_back(e.lparam);
    return out;
  }
  // The rows announced since the first `before` events.
  std::vector<uintptr_t> announced_since(uint32_t event, std::size_t before) const {
    std::vector<uintptr_t> rows = announced(event);
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(before));
    return rows;
  }
  // Books the classes and the table in one go, whichever the worker serves
  // first, and waits until both bookings have run.
  void book_together(const Table& table, bool classes_first) {
    const std::size_t classes_before = events(KELAPI_EVENT_NEWCLASS).size();
    net->clear_sent();
    {
      // The worker serves the two bookings only once both are booked.
      LibraryLock lock(*lib);
      ASSERT_EQ(classes_first ? KelapiBookClasses() : table.book(), KELAPI_OK);
      ASSERT_EQ(classes_first ? table.book() : KelapiBookClasses(), KELAPI_OK);
    }
    ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWCLASS, classes_before + 1));
    ASSERT_TRUE(wait_sent(table.request));  // the table's booking has run
    { LibraryLock lock(*lib); }             // both commands are over: each ran under the lock
  }
};

// Booked in one go (at the start, and again after a reconnect), whichever
// of the two the worker serves first: each row goes out once on each
// connection. On the first the rows came live before the booking, which
// does not give them again; on the second the booking gives the rows held.
TEST_F(HeldRowsTest, AHeldRowGoesOutOnceWhenClassesAndItsTableAreBookedTogether) {
  struct Order {
    const char* name;
    bool classes_first;
  };
  for (const Table& table : tables()) {
    for (const Order order : {Order{"classes first", true}, Order{"table first", false}}) {
      SCOPED_TRACE(std::string(table.name) + ", " + order.name);
      make_library(default_options());
      ASSERT_NO_FATAL_FAILURE(start_with_cls());
      std::size_t before = announced(table.event).size();
      table.deliver(*net, 0, 0);
      table.deliver(*net, 1, 0);
      ASSERT_TRUE(net->wait_handled());
      for (std::size_t link = 1; link <= 2; ++link) {
        if (link == 2) {
          reconnect_to_cls();
          before = announced(table.event).size();
        }
        book_together(table, order.classes_first);
        EXPECT_EQ(announced_since(table.event, before), (std::vector<uintptr_t>{1, 2})) << "link " << link;
      }
    }
  }
}

// The server's rows once the table is booked: a row that comes again as the
// library holds it (the booking's request crossed the row on its way) is
// not announced again; a changed one is, and each is given once to the
// booking after a reconnect.
TEST_F(HeldRowsTest, ARowThatComesAgainUnchangedIsNotAnnouncedAgain) {
  for (const Table& table : tables()) {
    SCOPED_TRACE(table.name);
    make_library(default_options());
    ASSERT_NO_FATAL_FAILURE(start_with_cls());
    book_together(table, true);
    const std::size_t before = announced(table.event).size();
    table.deliver(*net, 0, 0);
    table.deliver(*net, 1, 0);
    table.deliver(*net, 0, 0);
    table.deliver(*net, 1, 0);
    ASSERT_TRUE(net->wait_handled());
    EXPECT_EQ(announced_since(table.event, before), (std::vector<uintptr_t>{1, 2}));
    if (table.rows_change) {
      table.deliver(*net, 1, 1);
      table.deliver(*net, 1, 1);
      ASSERT_TRUE(net->wait_handled());
      EXPECT_EQ(announced_since(table.event, before), (std::vector<uintptr_t>{1, 2, 2})) << "changed";
    }
    reconnect_to_cls();
    const std::size_t held = announced(table.event).size();
    book_together(table, false);
    EXPECT_EQ(announced_since(table.event, held), (std::vector<uintptr_t>{1, 2})) << "after the reconnect";
  }
}

// A row that comes while the class's securities are asked for again (after a
// reconnect) names a security not known yet and is missed; a later row that
// comes once they are known, before the missed one came again, is not taken
// either. After a restart from the journal the booking therefore asks from
// the missed row on.
TEST_F(HeldRowsTest, AfterARestartFromTheJournalTheBookingAsksFromARowMissedWhileSecuritiesWereAskedFor) {
  for (const Table& table : tables()) {
    SCOPED_TRACE(table.name);
    make_library(default_options());
    ASSERT_NO_FATAL_FAILURE(start_with_cls());
    table.deliver(*net, 0, 0);
    ASSERT_TRUE(net->wait_handled());
    reconnect_with_securities_asked();
    table.deliver(*net, 1, 0);
    ASSERT_TRUE(net->wait_handled());
    confirm_securities({1000, 1001});
    table.deliver(*net, 2, 0);
    ASSERT_TRUE(net->wait_handled());

    ASSERT_NO_FATAL_FAILURE(restart_from_journal());
    net->clear_sent();
    ASSERT_EQ(table.book(), KELAPI_OK);
    ASSERT_TRUE(wait_sent(table.request));
    EXPECT_EQ(net->sent(table.request).at(0).as<Word32>().value, 1);
  }
}

// The answer to the request made once the securities are known brings its
// rows out of their order: a row after the missed one comes before it and
// is held back. Taking the missed row ends the hold, and the rows after it
// are asked for: the row held back, sent again, is announced.
TEST_F(HeldRowsTest, ARowHeldBackBeforeTheMissedRowCameIsAskedForOnceTheMissedRowIsTaken) {
  for (const Table& table : tables()) {
    SCOPED_TRACE(table.name);
    make_library(default_options());
    ASSERT_NO_FATAL_FAILURE(start_with_cls());
    reconnect_with_securities_asked();
    const std::size_t before = announced(table.event).size();
    table.deliver(*net, 0, 0);  // its security not known yet: missed
    ASSERT_TRUE(net->wait_handled());
    confirm_securities({1000, 1001});
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, 2));
    ASSERT_EQ(net->sent(table.request).size(), 1u);
    EXPECT_EQ(net->sent(table.request).at(0).as<Word32>().value, 0) << "asked again from the missed row";
    table.deliver(*net, 1, 0);  // held back
    table.deliver(*net, 0, 0);
    ASSERT_TRUE(net->wait_handled());
    ASSERT_EQ(net->sent(table.request).size(), 2u) << "the rows after the missed one asked for";
    EXPECT_EQ(net->sent(table.request).at(1).as<Word32>().value, 1);
    table.deliver(*net, 1, 0);
    ASSERT_TRUE(net->wait_handled());
    EXPECT_EQ(announced_since(table.event, before), (std::vector<uintptr_t>{1, 2}));
  }
}

}  // namespace
}  // namespace kelda::kelapi::test
