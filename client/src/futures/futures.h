// Futures limits and holdings: the limits of each futures trading account
// and the holdings of each client in each futures contract, kept in arrival
// order in two tables found by number, announced by events, recorded in the
// journal and read by caller number (the entry's number plus 1). Futures
// limits go when the server deletes them (later entries move up); holdings
// are never removed.
//
// A table exists from its first entry until the library is uninitialised;
// reads before that give KELAPI_E_INVALIDARG.
//
// Each function is given the table context (core/table_context.h) and the
// two tables. Everything runs under the library lock. Allocation failure
// throws and leaves the tables as they were.
#pragma once

#include <cstdint>
#include <span>

#include "core/message_rows.h"
#include "core/sent_on_link.h"
#include "firms/numbered_rows.h"
#include "keldaapi/keldaapi.h"
#include "messages/records_limits.h"

namespace kelda::kelapi {

class TableContext;

struct FuturesTables {
  NumberedRows<Msg8068_FuturesLimit> limits;
  NumberedRows<Msg8069_FuturesHolding> holdings;
  bool limits_exist = false;
  bool holdings_exist = false;
  SentOnLink limits_sent;  // the limits the server sent on the current link
  // A new session: the entries go, the tables stay.
  void clear_rows() {
    limits.clear_rows();
    holdings.clear_rows();
    limits_sent.clear();
  }
  void release() {
    limits.release();
    holdings.release();
    limits_sent.clear();
    limits_exist = holdings_exist = false;
  }
};

// The older forms as current records (codes terminated).
Msg8068_FuturesLimit futures_limit_of(const Msg0092_FuturesLimitOld& old);
Msg8069_FuturesHolding futures_holding_of(const Msg0095_FuturesHoldingOld& old);

// ---- messages ----
// The futures messages, as rows bound to the tables.
TableMessages<FuturesTables> futures_messages();
void on_futures_limit(TableContext& ctx, FuturesTables& futures, const Msg8068_FuturesLimit& limit);
void on_futures_holding(TableContext& ctx, FuturesTables& futures, const Msg8069_FuturesHolding& holding);
void on_futures_limit_deleted(TableContext& ctx, FuturesTables& futures, const Msg0098_FuturesLimitDeleted& message);
// Journal tags 29 (136-byte limit, the 0x92 part taken), 28 (112-byte
// holding of the 0x95 form) and 30 (a deletion); 55 and 56 are not applied.
// No event.
void replay_futures(FuturesTables& futures, uint8_t tag, std::span<const uint8_t> payload);

// ---- worker command 12 ----
// A booking that asks first removes, each with its event and a deletion in
// the journal, the futures limits held that the server has not sent on this
// link (as the money limits' booking does, limits/limits.h). Holdings are
// never removed: the server deletes none.
void run_book_futures(TableContext& ctx, FuturesTables& futures);

// ---- record builders ----
void fill_futures_limit(const Msg8068_FuturesLimit& l, KelapiFuturesLimitRecord& r);
void fill_futures_limit_ex(const Msg8068_FuturesLimit& l, KelapiFuturesLimitRecordEx& r);
// `scale`: the decimal scale of the holding's security.
void fill_futures_holding(const Msg8069_FuturesHolding& h, int scale, KelapiFuturesHoldingRecord& r);
void fill_futures_holding_ex(const Msg8069_FuturesHolding& h, int scale, KelapiFuturesHoldingRecordEx& r);

// ---- exports (lock taken inside) ----
KelapiResult book_futures(TableContext& ctx);
KelapiResult get_futures_limit(TableContext& ctx, const FuturesTables& futures, int number, void* record,
                               uint32_t size, bool ex);
KelapiResult get_futures_holding(TableContext& ctx, const FuturesTables& futures, int number, void* record,
                                 uint32_t size, bool ex);
KelapiResult correct_open_position(TableContext& ctx, const FuturesTables& futures, const char* security,
                                   const char* account, const char* firm, double value);

}  // namespace kelda::kelapi
