// Quotes and order books: what the server's quote and order-book messages
// do to the tables, the worker's booking commands and the exports that read
// them.
//
// Each function is given the table context (core/table_context.h) and the
// quote tables. Everything runs under the library lock: messages on the
// receive thread, commands on the worker, exports on the caller's thread.
// Messages for unknown securities or securities without a book are ignored
// (a quote dropped while the day's securities are asked for holds the later
// ones back, core/missed_rows.h).
#pragma once

#include <cstdint>
#include <span>

#include "core/message_rows.h"
#include "keldaapi/keldaapi.h"
#include "messages/records_values.h"
#include "quotes/quote_tables.h"

namespace kelda::kelapi {

class TableContext;

// ---- messages ----
// The quote and order-book messages, as rows bound to the tables.
TableMessages<QuoteTables> quote_messages();
// The older 0x00BF form of a quote brought to the newest one.
QuoteRecord quote_from_older(const Msg00BF_QuoteOld& old);
// A quote in the 0x804F form, the security given by its server id.
void on_quote(TableContext& ctx, QuoteTables& tables, const QuoteRecord& quote);
void on_quotes_restart(TableContext& ctx, QuoteTables& tables);
void on_order_book_begin(TableContext& ctx, QuoteTables& tables, int32_t server_id);
// A level of a book, the security given by its server id.
void on_order_book_level(TableContext& ctx, QuoteTables& tables, const BookLevel& level);
void on_order_book_end(TableContext& ctx, QuoteTables& tables, int32_t server_id);

// Journal tag 46: a 128-byte quote or an older 72-byte one.
void replay_quote(QuoteTables& tables, std::span<const uint8_t> payload);

// ---- worker commands ----
void run_book_quotes(TableContext& ctx, QuoteTables& tables);  // 24
// A class completed after the start: its quotes are announced.
void announce_quotes_of_class(TableContext& ctx, QuoteTables& tables, int32_t class_index);
// The day's securities are known: a missed quote is asked for again.
void ask_for_missed_quotes(TableContext& ctx, QuoteTables& tables);
void run_order_book(TableContext& ctx, QuoteTables& tables, int32_t security, bool subscribe);  // 21 and 22
// The link is gone: every book is freed.
void drop_order_books(TableContext& ctx, QuoteTables& tables);

// ---- exports (lock taken inside) ----
KelapiResult book_quotes(TableContext& ctx);
KelapiResult get_quote(TableContext& ctx, const QuoteTables& tables, uint32_t record_number, KelapiQuoteRecord* record,
                       uint32_t size);
KelapiResult book_order_book(TableContext& ctx, uint32_t class_number, uint32_t security_number, bool subscribe);
KelapiResult get_order_book(TableContext& ctx, const QuoteTables& tables, uint32_t class_number,
                            uint32_t security_number, uint16_t* count, KelapiQuotesPriceRecord** records);

}  // namespace kelda::kelapi
