// The user's own rows as the end-to-end tests make them on the demo desk
// (of the demo firm's account "ACC1"), and their numbers read back through
// the library's getters. Test support: header only, no state.
#pragma once

#include <cstdint>

#include "keldaapi/keldaapi.h"
#include "server_double/demo_trading.h"
#include "server_double/server_double.h"

namespace kelda::kelapi::test {

// A row the desk made: its sequence and its number.
struct MadeRow {
  int32_t sequence;
  int64_t number;
};

// A buy filled at once at the price.
inline MadeRow make_trade(server_double::DemoTrading& desk, server_double::Session& s, int32_t security,
                          int32_t price, int32_t quantity) {
  const server_double::DemoTrade t = desk.fill(s, security, false, price, quantity, "ACC1");
  return MadeRow{t.sequence, t.number};
}

// A buy well below the book: it rests.
inline MadeRow make_resting_order(server_double::DemoTrading& desk, server_double::Session& s, int32_t security,
                                  int32_t price, int32_t quantity) {
  const server_double::DemoOrder o = desk.enter_order(s, security, false, price / 2, quantity, "ACC1");
  return MadeRow{o.sequence, o.number};
}

// A buy when the price doubles: it waits.
inline MadeRow make_waiting_stop_order(server_double::DemoTrading& desk, server_double::Session& s,
                                       int32_t security, int32_t price, int32_t quantity) {
  const int32_t stop = price * 2;
  const server_double::DemoStopOrder o = desk.enter_stop_order(s, security, false, stop, stop, quantity, "ACC1");
  return MadeRow{o.sequence, o.number};
}

// The number of the row the caller reads under the row number (-1: none).
inline int64_t read_trade_number(uint32_t row) {
  KelapiTradeRecord r{};
  return KelapiGetTradeEx7(row, &r, sizeof r) == KELAPI_OK ? static_cast<int64_t>(r.trade_number) : -1;
}

inline int64_t read_order_number(uint32_t row) {
  KelapiOrderRecord r{};
  return KelapiGetOrderEx6(row, &r, sizeof r) == KELAPI_OK ? static_cast<int64_t>(r.order_number) : -1;
}

inline int64_t read_stop_order_number(uint32_t row) {
  KelapiStopOrderRecord r{};
  return KelapiGetStopOrderEx4(row, &r, sizeof r) == KELAPI_OK ? static_cast<int64_t>(r.stop_order_number) : -1;
}

}  // namespace kelda::kelapi::test
