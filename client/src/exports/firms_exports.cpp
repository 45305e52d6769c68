// The C exports of firms and depository accounts: thin wrappers over
// firms.h and depo_accounts.h given the library's tables.
#include "exports/export_guard.h"
#include "firms/depo_accounts.h"
#include "firms/firms.h"
#include "keldaapi/keldaapi.h"
#include "platform/export.h"

using kelda::kelapi::guarded;
using kelda::kelapi::Library;
namespace k = kelda::kelapi;

extern "C" {

// C exports for firms and depository accounts, each handing one call on l.firms or l.depo_accounts
// to guarded, which supplies the library and turns exceptions into result codes. Each family
// shares one callee. get_firm takes a layout number from 0 to 3. The depository readers take a
// flag that is false for the plain forms and true for the Ex forms, along with either a fixed size
// or the caller's.
KELDA_EXPORT KelapiResult KelapiBookFirms(void) {
  return guarded([](Library& l) { return k::book_firms(l); });
}

// The plain form has no size parameter, so it passes sizeof(KelapiFirmRecord) together with layout
// 0.
KELDA_EXPORT KelapiResult KelapiGetFirm(int number, KelapiFirmRecord* record) {
  return guarded([&](Library& l) { return k::get_firm(l, l.firms, number, record, sizeof(KelapiFirmRecord), 0); });
}

KELDA_EXPORT KelapiResult KelapiGetFirmEx(int number, KelapiFirmRecordEx* record, unsigned size) {
  return guarded([&](Library& l) { return k::get_firm(l, l.firms, number, record, size, 1); });
}

KELDA_EXPORT KelapiResult KelapiGetFirmEx2(int number, KelapiFirmRecordEx2* record, unsigned size) {
  return guarded([&](Library& l) { return k::get_firm(l, l.firms, number, record, size, 2); });
}

KELDA_EXPORT KelapiResult KelapiGetFirmEx3(int number, KelapiFirmRecordEx3* record, unsigned size) {
  return guarded([&](Library& l) { return k::get_firm(l, l.firms, number, record, size, 3); });
}

KELDA_EXPORT KelapiResult KelapiBookDepoAccounts(void) {
  return guarded([](Library& l) { return k::book_depo_accounts(l); });
}

// Passes the literal 64 as the size and false, yet uses the Ex record type;
// KelapiGetFirmDepoAccountEx passes the caller's size and true instead.
KELDA_EXPORT KelapiResult KelapiGetFirmDepoAccount(int number, KelapiFirmDepoAccountRecordEx* record) {
  return guarded([&](Library& l) { return k::get_firm_depo_account(l, l.depo_accounts, number, record, 64, false); });
}

KELDA_EXPORT KelapiResult KelapiGetFirmDepoAccountEx(int number, KelapiFirmDepoAccountRecordEx* record,
                                                     unsigned size) {
  return guarded([&](Library& l) { return k::get_firm_depo_account(l, l.depo_accounts, number, record, size, true); });
}

// The same pattern for security depository accounts, with the literal 88 in place of a caller's
// size.
KELDA_EXPORT KelapiResult KelapiGetSecDepoAccount(int number, KelapiSecDepoAccountRecordEx* record) {
  return guarded([&](Library& l) { return k::get_sec_depo_account(l, l.depo_accounts, number, record, 88, false); });
}

KELDA_EXPORT KelapiResult KelapiGetSecDepoAccountEx(int number, KelapiSecDepoAccountRecordEx* record,
                                                    unsigned size) {
  return guarded([&](Library& l) { return k::get_sec_depo_account(l, l.depo_accounts, number, record, size, true); });
}

}  // extern "C"
