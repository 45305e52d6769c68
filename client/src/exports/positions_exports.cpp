// The C exports of account positions: thin wrappers over positions.h given
// the library's position table.
#include "exports/export_guard.h"
#include "keldaapi/keldaapi.h"
#include "platform/export.h"
#include "positions/positions.h"

using kelda::kelapi::guarded;
using kelda::kelapi::Library;
namespace k = kelda::kelapi;

extern "C" {

KELDA_EXPORT KelapiResult KelapiBookAccountPositions(void) {
  return guarded([](Library& l) { return k::book_positions(l); });
}

KELDA_EXPORT KelapiResult KelapiGetAccountPosition(int number, KelapiAccountPositionRecord* record) {
  return guarded([&](Library& l) {
    // The three getters share get_position. The last argument is 0, 1 or 2 for the plain, Ex and
    // Ex2 record types. The plain export supplies the size of its own record, and the Ex exports
    // pass the caller's size.
    return k::get_position(l, l.positions, number, record, sizeof(KelapiAccountPositionRecord), 0);
  });
}

KELDA_EXPORT KelapiResult KelapiGetAccountPositionEx(int number, KelapiAccountPositionRecordEx* record,
                                                     unsigned size) {
  return guarded([&](Library& l) { return k::get_position(l, l.positions, number, record, size, 1); });
}

KELDA_EXPORT KelapiResult KelapiGetAccountPositionEx2(int number, KelapiAccountPositionRecordEx2* record,
                                                      unsigned size) {
  return guarded([&](Library& l) { return k::get_position(l, l.positions, number, record, size, 2); });
}

}  // extern "C"
