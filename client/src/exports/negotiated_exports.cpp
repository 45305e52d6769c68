// The C exports of the negotiated tables: thin wrappers over
// negotiated/negotiated.h, given the library's negotiated tables.
#include "exports/export_guard.h"
#include "keldaapi/keldaapi.h"
#include "negotiated/negotiated.h"
#include "platform/export.h"

using kelda::kelapi::guarded;
using kelda::kelapi::Library;
namespace k = kelda::kelapi;

extern "C" {

// Books the negotiated tables; the getters below read rows from l.negotiated.
KELDA_EXPORT KelapiResult KelapiBookNegDeals(void) {
  return guarded([](Library& l) { return k::book_negotiated(l); });
}

KELDA_EXPORT KelapiResult KelapiGetNegDealEx5(uint32_t number, KelapiNegDealRecord* record, uint32_t size) {
  // Ex5 and Ex6 take the same record type and differ only in the last argument: the fixed 288
  // here, the full sizeof(KelapiNegDealRecord) in Ex6.
  return guarded([&](Library& l) { return k::get_neg_deal(l, l.negotiated, number, record, size, 288); });
}

KELDA_EXPORT KelapiResult KelapiGetNegDealEx6(uint32_t number, KelapiNegDealRecord* record, uint32_t size) {
  return guarded(
      [&](Library& l) { return k::get_neg_deal(l, l.negotiated, number, record, size, sizeof(KelapiNegDealRecord)); });
}

KELDA_EXPORT KelapiResult KelapiGetNegTradeEx4(uint32_t number, KelapiNegTradeRecord* record, uint32_t size) {
  // Same pattern for trades: 320 here, sizeof(KelapiNegTradeRecord) in Ex5.
  return guarded([&](Library& l) { return k::get_neg_trade(l, l.negotiated, number, record, size, 320); });
}

KELDA_EXPORT KelapiResult KelapiGetNegTradeEx5(uint32_t number, KelapiNegTradeRecord* record, uint32_t size) {
  return guarded([&](Library& l) {
    return k::get_neg_trade(l, l.negotiated, number, record, size, sizeof(KelapiNegTradeRecord));
  });
}

KELDA_EXPORT KelapiResult KelapiGetNegReportEx2(uint32_t number, KelapiNegReportRecord* record, uint32_t size) {
  // Same pattern for reports: 120 here, sizeof(KelapiNegReportRecord) in Ex3.
  return guarded([&](Library& l) { return k::get_neg_report(l, l.negotiated, number, record, size, 120); });
}

KELDA_EXPORT KelapiResult KelapiGetNegReportEx3(uint32_t number, KelapiNegReportRecord* record, uint32_t size) {
  return guarded([&](Library& l) {
    return k::get_neg_report(l, l.negotiated, number, record, size, sizeof(KelapiNegReportRecord));
  });
}

}  // extern "C"
