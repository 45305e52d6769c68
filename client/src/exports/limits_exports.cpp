// The C exports of money and depository limits and of the limit change
// requests: thin wrappers over limits.h and limit_requests.h given the
// library's limit tables.
#include "exports/export_guard.h"
#include "keldaapi/keldaapi.h"
#include "limits/limit_requests.h"
#include "limits/limits.h"
#include "platform/export.h"

using kelda::kelapi::DepoCodes;
using kelda::kelapi::guarded;
using kelda::kelapi::Library;
using kelda::kelapi::MoneyCodes;
namespace k = kelda::kelapi;

extern "C" {

// Takes no arguments, so the lambda captures nothing; every other export below captures its
// arguments by reference for the call it makes inside guarded.
KELDA_EXPORT KelapiResult KelapiBookLimits(void) {
  return guarded([](Library& l) { return k::book_limits(l); });
}

// Reads money limit row `number` from l.limits into the caller's record; no size goes with it,
// unlike the Ex variant below.
KELDA_EXPORT KelapiResult KelapiGetMoneyLimit(int number, KelapiMoneyLimitRecord* record) {
  return guarded([&](Library& l) { return k::get_money_limit(l, l.limits, number, record); });
}

// The caller's size is passed on unchanged with the record; get_money_limit_ex decides how that
// size bounds what it writes.
KELDA_EXPORT KelapiResult KelapiGetMoneyLimitEx(int number, KelapiMoneyLimitRecordEx* record, unsigned size) {
  return guarded([&](Library& l) { return k::get_money_limit_ex(l, l.limits, number, record, size); });
}

KELDA_EXPORT KelapiResult KelapiGetDepoLimit(int number, KelapiDepoLimitRecord* record) {
  return guarded([&](Library& l) { return k::get_depo_limit(l, l.limits, number, record); });
}

// Ex and Ex2 share get_depo_limit_ex and the same record type; they differ only in the last flag,
// which is false here and true in Ex2.
KELDA_EXPORT KelapiResult KelapiGetDepoLimitEx(int number, KelapiDepoLimitRecordEx* record, unsigned size) {
  return guarded([&](Library& l) { return k::get_depo_limit_ex(l, l.limits, number, record, size, false); });
}

KELDA_EXPORT KelapiResult KelapiGetDepoLimitEx2(int number, KelapiDepoLimitRecordEx* record, unsigned size) {
  return guarded([&](Library& l) { return k::get_depo_limit_ex(l, l.limits, number, record, size, true); });
}

// The R exports pass the caller's request_id to the request functions, and the variants without R
// at the end of the file pass 0. The four code strings are grouped as MoneyCodes in the order
// currency, tag, client, firm, and this wrapper does not check the pointers.
KELDA_EXPORT KelapiResult KelapiSetMoneyLimitR(int request_id, const char* currency, const char* tag,
                                               const char* client, const char* firm, double value1, double value2) {
  return guarded([&](Library& l) {
    return k::set_money_limit(l, request_id, MoneyCodes{currency, tag, client, firm}, value1, value2);
  });
}

// Fixes leverage_mode at 1, so KelapiSetMoneyLimitLeverageR(id, c, t, cl, f, lim, lev) makes the
// same call as KelapiSetMoneyLimitLeverageExR with a final argument of 1.
KELDA_EXPORT KelapiResult KelapiSetMoneyLimitLeverageR(int request_id, const char* currency, const char* tag,
                                                       const char* client, const char* firm, double limit,
                                                       double leverage) {
  return guarded([&](Library& l) {
    return k::set_money_limit_leverage(l, request_id, MoneyCodes{currency, tag, client, firm}, limit, leverage, 1);
  });
}

KELDA_EXPORT KelapiResult KelapiSetMoneyLimitLeverageExR(int request_id, const char* currency, const char* tag,
                                                         const char* client, const char* firm, double limit,
                                                         double leverage, int leverage_mode) {
  return guarded([&](Library& l) {
    return k::set_money_limit_leverage(l, request_id, MoneyCodes{currency, tag, client, firm}, limit, leverage,
                                       leverage_mode);
  });
}

// Killing by row number needs l.limits to find the row; the codes variant below names the limit by
// its four codes and does not pass the table.
KELDA_EXPORT KelapiResult KelapiKillMoneyLimitR(int request_id, int number) {
  return guarded([&](Library& l) { return k::kill_money_limit(l, l.limits, request_id, number); });
}

KELDA_EXPORT KelapiResult KelapiKillMoneyLimitExR(int request_id, const char* currency, const char* tag,
                                                  const char* client, const char* firm) {
  return guarded([&](Library& l) {
    return k::kill_money_limit_codes(l, request_id, MoneyCodes{currency, tag, client, firm});
  });
}

// Passes 0.0 as the third value, so KelapiSetDepoLimitR(id, ..., v1, v2) makes the same call as
// KelapiSetDepoLimitExR(id, ..., v1, v2, 0.0).
KELDA_EXPORT KelapiResult KelapiSetDepoLimitR(int request_id, const char* account, const char* security,
                                              const char* client, const char* firm, double value1, double value2) {
  return guarded([&](Library& l) {
    return k::set_depo_limit(l, request_id, DepoCodes{account, security, client, firm}, value1, value2, 0.0);
  });
}

KELDA_EXPORT KelapiResult KelapiSetDepoLimitExR(int request_id, const char* account, const char* security,
                                                const char* client, const char* firm, double value1, double value2,
                                                double value3) {
  return guarded([&](Library& l) {
    return k::set_depo_limit(l, request_id, DepoCodes{account, security, client, firm}, value1, value2, value3);
  });
}

KELDA_EXPORT KelapiResult KelapiKillDepoLimitR(int request_id, int number) {
  return guarded([&](Library& l) { return k::kill_depo_limit(l, l.limits, request_id, number); });
}

KELDA_EXPORT KelapiResult KelapiKillDepoLimitExR(int request_id, const char* account, const char* security,
                                                 const char* client, const char* firm) {
  return guarded([&](Library& l) {
    return k::kill_depo_limit_codes(l, request_id, DepoCodes{account, security, client, firm});
  });
}

KELDA_EXPORT KelapiResult KelapiSetMoneyLimitCorrection(int request_id, const char* currency, const char* tag,
                                                        const char* client, const char* firm, double value1,
                                                        double value2, double value3, double value4, int flags) {
  return guarded([&](Library& l) {
    // Packs the four values into an array in argument order. The array lives only inside the
    // lambda, so it exists just for the duration of the correct_money_limit call.
    const double values[4] = {value1, value2, value3, value4};
    return k::correct_money_limit(l, request_id, MoneyCodes{currency, tag, client, firm}, values, flags);
  });
}

KELDA_EXPORT KelapiResult KelapiSetDepoLimitCorrection(int request_id, const char* account, const char* security,
                                                       const char* client, const char* firm, double value1,
                                                       double value2, double value3, double value4, int flags) {
  return guarded([&](Library& l) {
    const double values[4] = {value1, value2, value3, value4};
    // Passes 0.0 as the value after flags; the Ex export below makes the same call with the
    // caller's value5 in that place.
    return k::correct_depo_limit(l, request_id, DepoCodes{account, security, client, firm}, values, flags, 0.0);
  });
}

KELDA_EXPORT KelapiResult KelapiSetDepoLimitCorrectionEx(int request_id, const char* account, const char* security,
                                                         const char* client, const char* firm, double value1,
                                                         double value2, double value3, double value4, int flags,
                                                         double value5) {
  return guarded([&](Library& l) {
    const double values[4] = {value1, value2, value3, value4};
    return k::correct_depo_limit(l, request_id, DepoCodes{account, security, client, firm}, values, flags, value5);
  });
}

// Each export without R forwards to its R export with request_id 0, so both names share one
// guarded call.
KELDA_EXPORT KelapiResult KelapiSetMoneyLimit(const char* currency, const char* tag, const char* client,
                                              const char* firm, double value1, double value2) {
  return KelapiSetMoneyLimitR(0, currency, tag, client, firm, value1, value2);
}

KELDA_EXPORT KelapiResult KelapiSetMoneyLimitLeverage(const char* currency, const char* tag, const char* client,
                                                      const char* firm, double limit, double leverage) {
  return KelapiSetMoneyLimitLeverageR(0, currency, tag, client, firm, limit, leverage);
}

// Same as KelapiKillMoneyLimitR with request_id 0, looked up by row number in l.limits.
KELDA_EXPORT KelapiResult KelapiKillMoneyLimit(int number) { return KelapiKillMoneyLimitR(0, number); }

KELDA_EXPORT KelapiResult KelapiKillMoneyLimitEx(const char* currency, const char* tag, const char* client,
                                                 const char* firm) {
  return KelapiKillMoneyLimitExR(0, currency, tag, client, firm);
}

// Goes through KelapiSetDepoLimitR, and so through the 0.0 third value that export passes.
KELDA_EXPORT KelapiResult KelapiSetDepoLimit(const char* account, const char* security, const char* client,
                                             const char* firm, double value1, double value2) {
  return KelapiSetDepoLimitR(0, account, security, client, firm, value1, value2);
}

// Same as KelapiKillDepoLimitR with request_id 0.
KELDA_EXPORT KelapiResult KelapiKillDepoLimit(int number) { return KelapiKillDepoLimitR(0, number); }

KELDA_EXPORT KelapiResult KelapiKillDepoLimitEx(const char* account, const char* security, const char* client,
                                                const char* firm) {
  return KelapiKillDepoLimitExR(0, account, security, client, firm);
}

}  // extern "C"
