// Money limits and depository limits: the server's limits of each client,
// kept in two tables (limit_table.h), announced to the caller by events and
// read by caller number (the server's number plus 1). One booking books both.
//
// A stored limit keeps the message record it came with; its codes are
// stored terminated (at most 4 or 12 characters) and stay as first stored
// when later messages update its values.
//
// Each function is given the table context (core/table_context.h) and the
// two tables. Everything runs under the library lock: messages on the receive thread,
// the booking on the worker, exports on the caller's thread. Exports take
// the lock themselves. Allocation failure while adding drops the message.
#pragma once

#include <cstdint>

#include "core/message_rows.h"
#include "core/sent_on_link.h"
#include "keldaapi/keldaapi.h"
#include "limits/limit_table.h"
#include "messages/records_limits.h"

namespace kelda::kelapi {

class TableContext;

struct MoneyLimitEntry {
  int32_t live;  // 1 live, 0 deleted by the server
  Msg00F0_MoneyLimit limit;
};

struct DepoLimitEntry {
  int32_t live;
  Msg8072_DepoLimit limit;
};

struct LimitTables {
  LimitTable<MoneyLimitEntry> money;
  LimitTable<DepoLimitEntry> depo;
  // The limits the server sent on the current link.
  SentOnLink money_sent;
  SentOnLink depo_sent;
  void clear() {
    money.clear();
    depo.clear();
    money_sent.clear();
    depo_sent.clear();
  }
};

// ---- messages ----
// The limit messages and the replies to limit requests, as rows bound to
// the two tables.
TableMessages<LimitTables> limit_messages();
void on_money_limit(TableContext& ctx, LimitTables& limits, const Msg00F0_MoneyLimit& message);
void on_money_limit_amounts(TableContext& ctx, LimitTables& limits, const Msg800B_MoneyLimitAmounts& message);
void on_money_limit_deleted(TableContext& ctx, LimitTables& limits, const Msg0087_MoneyLimitDeleted& message);
void on_depo_limit(TableContext& ctx, LimitTables& limits, const Msg8072_DepoLimit& message);
void on_depo_limit_values(TableContext& ctx, LimitTables& limits, const Msg8073_DepoLimitValues& message);
void on_depo_limit_deleted(TableContext& ctx, LimitTables& limits, const Msg0088_DepoLimitDeleted& message);

// ---- worker command 10 ----
// Every request asks for the server's whole set, and the server's
// deletions reach only a link that is up: a booking that asks marks
// deleted, each with its event, the limits held that the server has not
// sent on this link (it deleted them while the link was down, or sends
// them again now and they live again), then announces the live ones.
void run_book_limits(TableContext& ctx, LimitTables& limits);

// ---- record builders (also used by the tests) ----
void fill_money_limit(const MoneyLimitEntry& e, KelapiMoneyLimitRecord& r);
void fill_money_limit_ex(const MoneyLimitEntry& e, KelapiMoneyLimitRecordEx& r);
void fill_depo_limit(const DepoLimitEntry& e, KelapiDepoLimitRecord& r);
// The 120-byte layout, and value9 after it when `with_value9`.
void fill_depo_limit_ex(const DepoLimitEntry& e, KelapiDepoLimitRecordEx& r, bool with_value9);

// ---- exports (lock taken inside) ----
KelapiResult book_limits(TableContext& ctx);
KelapiResult get_money_limit(TableContext& ctx, const LimitTables& limits, int number,
                             KelapiMoneyLimitRecord* record);
KelapiResult get_money_limit_ex(TableContext& ctx, const LimitTables& limits, int number,
                                KelapiMoneyLimitRecordEx* record, uint32_t size);
KelapiResult get_depo_limit(TableContext& ctx, const LimitTables& limits, int number, KelapiDepoLimitRecord* record);
// size 120 (`with_value9` false) or 128 (true).
KelapiResult get_depo_limit_ex(TableContext& ctx, const LimitTables& limits, int number,
                               KelapiDepoLimitRecordEx* record, uint32_t size, bool with_value9);

}  // namespace kelda::kelapi
