// The library fixture of the tests of the user's own tables (trades, orders,
// stop orders, each row numbered by the server): the market they start
// from, class CLS with its two securities; the library restarted from its
// journal; and the rows as the server sends them. Test support, header
// only; called from the test's thread. (The end-to-end tests make their
// own rows on the demo desk instead: own_rows.h.)
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "library_fixture.h"
#include "messages/records_orders.h"
#include "messages/records_trades.h"

namespace kelda::kelapi::test {

// A row of one of the user's own tables with its number (the server's
// running number of the row) and its security, all else zero.
template <typename Row>
Row own_row(int32_t number, int32_t security) {
  Row r{};
  r.sequence = number;
  r.security = security;
  return r;
}

// The row with the number, of security AAA (1000), sent on the link.
inline void deliver_trade(FakeNet& net, int32_t number) {
  net.deliver(0x806F, own_row<Msg806F_Trade>(number, 1000));
}

inline void deliver_order(FakeNet& net, int32_t number) {
  net.deliver(0x807B, own_row<Msg807B_Order>(number, 1000));
}

// Its condition on BBB (1001).
inline void deliver_stop_order(FakeNet& net, int32_t number) {
  Msg808F_StopOrder s = own_row<Msg808F_StopOrder>(number, 1000);
  s.condition_security = 1001;
  net.deliver(0x808F, s);
}

class OwnRowsTest : public LibraryTest {
 protected:
  // A start without a journal, orders and trades enabled: the server lists
  // class CLS (server id 5) with AAA (1000) and BBB (1001), and one start
  // event comes. (With a library made again by the test, the events
  // recorded go on from the earlier ones.)
  void start_with_cls() {
    const std::size_t starts = events(KELAPI_EVENT_START).size();
    ASSERT_EQ(init(0, 1), KELAPI_OK);
    ASSERT_EQ(connect(0xC006), KELAPI_OK);
    open_session();
    describe_market(5, "CLS", {"AAA", "BBB"}, {"last"});
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, starts + 1));
    ASSERT_EQ(events(KELAPI_EVENT_START).size(), starts + 1);
  }

  // The library ended and started again from its journal: the server lists
  // class CLS again, versions unchanged, with the same securities, and the
  // start event comes.
  void restart_from_journal() {
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
    ASSERT_EQ(init(0, 0), KELAPI_OK);
    const std::size_t starts = events(KELAPI_EVENT_START).size();
    ASSERT_EQ(connect(0xC006), KELAPI_OK);
    open_session();
    relist_class(5, "CLS", {1000, 1001});
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, starts + 1));
  }
};

}  // namespace kelda::kelapi::test
