// The C exports of futures limits and holdings: thin wrappers over futures.h
// given the library's futures tables.
#include "exports/export_guard.h"
#include "futures/futures.h"
#include "keldaapi/keldaapi.h"
#include "platform/export.h"

using kelda::kelapi::guarded;
using kelda::kelapi::Library;
namespace k = kelda::kelapi;

extern "C" {

// C exports for futures limits and holdings, each passing one call on l.futures through guarded.
// Limits and holdings each have a plain form and an Ex form. The plain form sends the size of its
// own record type and false, and the Ex form sends the caller's size and true.
KELDA_EXPORT KelapiResult KelapiBookFutures(void) {
  return guarded([](Library& l) { return k::book_futures(l); });
}

// sizeof *record is the size of the pointed-to type, fixed at compile time, so nothing is read
// through record here even when it is null.
KELDA_EXPORT KelapiResult KelapiGetFuturesLimit(int number, KelapiFuturesLimitRecord* record) {
  return guarded([&](Library& l) { return k::get_futures_limit(l, l.futures, number, record, sizeof *record, false); });
}

KELDA_EXPORT KelapiResult KelapiGetFuturesLimitEx(int number, KelapiFuturesLimitRecordEx* record, unsigned size) {
  return guarded([&](Library& l) { return k::get_futures_limit(l, l.futures, number, record, size, true); });
}

KELDA_EXPORT KelapiResult KelapiGetFuturesHolding(int number, KelapiFuturesHoldingRecord* record) {
  return guarded([&](Library& l) {
    return k::get_futures_holding(l, l.futures, number, record, sizeof *record, false);
  });
}

KELDA_EXPORT KelapiResult KelapiGetFuturesHoldingEx(int number, KelapiFuturesHoldingRecordEx* record,
                                                    unsigned size) {
  return guarded([&](Library& l) { return k::get_futures_holding(l, l.futures, number, record, size, true); });
}

// The three strings and value go to correct_open_position unchanged; no pointer is checked here.
KELDA_EXPORT KelapiResult KelapiFuturesClientHoldingOpenPosCorrection(const char* security, const char* account,
                                                                      const char* firm, double value) {
  return guarded([&](Library& l) { return k::correct_open_position(l, l.futures, security, account, firm, value); });
}

}  // extern "C"
