// Transactions in the library: the kind table's messages, booking and
// reads, sending a transaction (its text formatted field by field, signed
// when signing is on, sent in chunks), the description of the last
// transaction tried, and the server's replies.
//
// Each function is given the table context (core/table_context.h) and the
// transaction state. Everything runs under the library lock: handlers on the receive thread,
// the booking command on the worker, the exports on the caller's thread.
// Chunks of two transactions never interleave: a process-wide mutex is held
// while one transaction's chunks go out. Allocation failure throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/message_rows.h"
#include "keldaapi/keldaapi.h"
#include "messages/records_services.h"
#include "transactions/transaction_table.h"

namespace kelda::kelapi {

struct TransactionState {
  TransactionTable table;
  // The worker has announced the table for the booking: kinds that arrive
  // from now on are announced as they complete.
  bool replayed = false;
  // The last transaction tried (cleared by every transaction export).
  std::unique_ptr<KelapiLastTransDescEx> last = std::make_unique<KelapiLastTransDescEx>();

  void reset() {
    table.clear();
    replayed = false;
  }
};

// ---- messages, worker command 7, files ----
// The transaction messages, as rows bound to the state.
TableMessages<TransactionState> transaction_messages();
void on_transaction_kind(TableContext& ctx, TransactionState& transactions, const Msg8095_TransactionKind& message);
void on_transaction_field(TableContext& ctx, TransactionState& transactions, TransactionField field);
void on_kind_fields_end(TableContext& ctx, TransactionState& transactions, int16_t kind_id);
void on_class_kinds_end(TableContext& ctx, TransactionState& transactions, int16_t class_server_id);
void on_transaction_reply(TableContext& ctx, TransactionState& transactions, const Msg00F2_TransactionReply& reply);
// The library's own reply to a transaction answered Ok. that never left (the
// link ended while it waited in the send queue): status 0, reply number
// 0, the text KELAPI_TEXT_NOT_SENT, raised as a server's reply is.
void reply_not_sent(TableContext& ctx, TransactionState& transactions, uint32_t trans_id);
void run_book_transactions(TableContext& ctx, TransactionState& transactions);
// A class completed after the start: once the kind table has been announced,
// the class's available kinds are.
void announce_kinds_of_class(TableContext& ctx, TransactionState& transactions, int32_t class_index);
// Reads trans.dat at initialisation (after the classes); a damaged file
// leaves the table empty and is logged.
void load_saved_transactions(TableContext& ctx, TransactionState& transactions);

// The kind a caller's text goes to and its class.
struct TransactionTarget {
  int32_t class_index;
  const TransactionKind* kind;
};

// The class a caller names by its code, confirmed by the server, or -1. A
// code longer than any class code (12 characters) names no class: it is
// never cut to fit and then matched.
int64_t class_of_caller_code(const TableContext& ctx, const char* code);

// Clears the last-transaction description (every transaction export does
// first). Lock held.
void clear_last_transaction(TransactionState& transactions);
// Records a refusal before anything is sent in the last-transaction
// description: the code, and as its text the code's text followed by `why`
// (which names the argument refused). Returns the code. Lock held.
KelapiResult refuse_transaction(TransactionState& transactions, KelapiResult code, std::string_view why);
// Formats and sends a transaction text to a kind; every failure is also
// recorded in the last-transaction description. A text longer than
// kMaxTransactionBytes is refused (KELAPI_E_INVALID_LENGTH) and nothing is
// sent. A send the link refuses answers as every call that sends
// (core/send_refusal.h): KELAPI_E_SEND_QUEUE_FULL, KELAPI_E_LINK_ENDING or
// KELAPI_E_NOT_CONNECTED, any other refusal KELAPI_E_CONNECT_FAILED with the
// protocol library's reason as the result text. Lock held.
KelapiResult send_transaction(TableContext& ctx, TransactionState& transactions, const TransactionTarget& target,
                              std::string_view text, uint32_t trans_id);

// ---- exports (lock taken inside) ----
KelapiResult book_transactions(TableContext& ctx);
KelapiResult get_transaction(TableContext& ctx, TransactionState& transactions, uint32_t number,
                             KelapiTransactionRecord* record);
KelapiResult get_transaction_ex(TableContext& ctx, TransactionState& transactions, uint32_t number,
                                KelapiTransactionRecordEx* record, uint32_t size);
KelapiResult get_trans_fields(TableContext& ctx, TransactionState& transactions, uint32_t number,
                              KelapiTransFieldRecord* records);
KelapiResult get_trans_fields_ex(TableContext& ctx, TransactionState& transactions, uint32_t number,
                                 KelapiTransFieldRecordEx* records, uint32_t size);
KelapiResult is_transaction_available(TableContext& ctx, TransactionState& transactions, uint32_t number);
KelapiResult is_transaction_available_ex(TableContext& ctx, TransactionState& transactions, const char* class_code,
                                         uint32_t kind_code);
KelapiResult do_transaction(TableContext& ctx, TransactionState& transactions, uint32_t trans_id, uint32_t number,
                            const char* text);
KelapiResult do_transaction_ex(TableContext& ctx, TransactionState& transactions, uint32_t trans_id,
                               const char* class_code, uint32_t kind_code, const char* text, bool with_reply_record);
KelapiResult get_last_trans_desc(TableContext& ctx, TransactionState& transactions, KelapiLastTransDesc* record);
KelapiResult get_last_trans_desc_ex(TableContext& ctx, TransactionState& transactions, KelapiLastTransDescEx* record,
                                    uint32_t size);

}  // namespace kelda::kelapi
