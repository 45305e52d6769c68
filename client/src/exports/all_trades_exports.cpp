// The C exports of all trades.
#include "all_trades/all_trades.h"
#include "exports/export_guard.h"
#include "platform/export.h"

using kelda::kelapi::guarded;
using kelda::kelapi::Library;

extern "C" {

// Exposes the all-trades table through C entry points, each running one call inside guarded, which
// finds the process's library and turns a thrown exception into a result code. Booking and
// unbooking change what l.all_trades holds, and alerts are booked into that same table. The three
// Get forms share one reader and differ only in their record type and the layout number 1, 2 or 3
// they pass.
KELDA_EXPORT KelapiResult KelapiBookAllTrades(uint32_t restore) {
  return guarded([&](Library& l) { return kelda::kelapi::book_all_trades(l, l.all_trades, restore); });
}

KELDA_EXPORT KelapiResult KelapiBookAlerts(uint32_t restore) {
  return guarded([&](Library& l) { return kelda::kelapi::book_alerts(l, l.all_trades, restore); });
}

KELDA_EXPORT KelapiResult KelapiUnbookAllTrades(void) {
  return guarded([](Library& l) { return kelda::kelapi::unbook_all_trades(l, l.all_trades); });
}

// Placed among the all-trades exports, though it works on the library as a whole and not on its
// all-trades table.
KELDA_EXPORT KelapiResult KelapiSetDataRefreshTimeout(uint32_t period) {
  return guarded([&](Library& l) { return kelda::kelapi::set_data_refresh_timeout(l, period); });
}

KELDA_EXPORT KelapiResult KelapiGetAllTradeEx(uint32_t number, KelapiAllTradeRecord* record, uint32_t size) {
  return guarded([&](Library& l) { return kelda::kelapi::get_all_trade(l, l.all_trades, number, record, size, 1); });
}

KELDA_EXPORT KelapiResult KelapiGetAllTradeEx2(uint32_t number, KelapiAllTradeRecord2* record, uint32_t size) {
  return guarded([&](Library& l) { return kelda::kelapi::get_all_trade(l, l.all_trades, number, record, size, 2); });
}

KELDA_EXPORT KelapiResult KelapiGetAllTradeEx3(uint32_t number, KelapiAllTradeRecord3* record, uint32_t size) {
  return guarded([&](Library& l) { return kelda::kelapi::get_all_trade(l, l.all_trades, number, record, size, 3); });
}

}  // extern "C"
