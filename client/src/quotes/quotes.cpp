// What the quote and order-book messages do, and the reads of both tables.
#include "quotes/quotes.h"

#include <cstring>

#include "core/diag.h"
#include "core/event_guard.h"
#include "core/numbers.h"
#include "core/security_subscriptions.h"
#include "core/table_rows.h"
#include "core/text_util.h"
#include "market/class_gate.h"

namespace kelda::kelapi {
namespace {

// Journal tag of each quote written.
constexpr uint8_t kJournalQuote = 46;
// Asks for the quotes from a given number on.
constexpr uint16_t kMsgQuotesRequest = 0xC0;
// Asks for one quote by number.
constexpr uint16_t kMsgQuoteRequest = 0xC1;
constexpr SubscriptionMessages kBookMessages{0x804B, 0x804C};

// The index must lie in the securities table and its class index must be valid.
bool valid_quote_security(const TableContext& ctx, int64_t s) {
  return s >= 0 && static_cast<std::size_t>(s) < ctx.securities.size() &&
         ctx.classes.valid_index(ctx.securities.at(static_cast<std::size_t>(s)).class_index);
}

// What announces a quote, once its class is complete and not withdrawn
// (market/class_gate.h): one the library
// holds (the booking, its class's announcement) only when the caller has
// not been given it on this connection; one as it comes (`held` false)
// unless it comes again as the table held it (`changed` false) and the
// caller has been given it, as when the booking's request crosses a quote
// on its way. Either way the quote is given from then on. False when the
// caller's callback ended the tables (core/event_guard.h).
bool announce_quote(TableContext& ctx, QuoteTables& tables, const QuoteRecord& q, bool held, bool changed) {
  // A closed gate is no error: true lets callers go on, with nothing announced.
  if (!class_gate_open(ctx, q.security_id)) return true;
  // Announced when first given on this session generation, or when it arrives (held false)
  // changed. Traced: a held quote already given is skipped; an arriving unchanged quote already
  // given is skipped; an arriving changed one already given is announced again.
  if (!tables.announced.first(ctx.session_generation(), q.number) && (held || !changed)) return true;
  // The quote's caller number is its number plus 1, the form get_quote takes back.
  return raise_event_kept(ctx, KELAPI_EVENT_NEWQUOTE, 0, static_cast<uintptr_t>(static_cast<uint32_t>(q.number) + 1));
}

template <std::size_t N>
void terminate_at(char (&text)[N], std::size_t n) {
  // Terminates at n and at the array's last byte, so a text is at most n characters even if n is
  // past the data.
  text[n] = '\0';
  text[N - 1] = '\0';
}

double scaled(int32_t v, int scale) { return scaled_to_double(v, scale); }

// The book of a security named by its server id, or null.
OrderBook* book_of(const TableContext& ctx, QuoteTables& tables, int32_t server_id) {
  const int64_t s = ctx.securities.find_by_server_id(server_id);
  if (s < 0) return nullptr;
  auto it = tables.books.find(static_cast<int32_t>(s));
  return it == tables.books.end() ? nullptr : &it->second;
}

// The number after the last quote held (0 when none is): where a request for
// the quotes after the ones held starts.
int32_t after_last_quote(const QuoteTable& table) {
  // Rows are sorted by number, so the last row holds the highest.
  return table.size() == 0 ? 0 : next_wire_number(table.at(table.size() - 1).number);
}

}  // namespace

void on_quote(TableContext& ctx, QuoteTables& tables, const QuoteRecord& quote) {
  // A quote the missed-row logic is holding back is skipped.
  if (tables.missed.holds_back(quote.number)) return;
  const int64_t s = ctx.securities.find_by_server_id(quote.security_id);
  // Unknown server id: logged and marked dropped in missed, so it can be asked for again once
  // securities are known.
  if (s < 0) {
    diag("CRITICAL ERROR: received quote (seqnumber = %d) with unknown sid!\n", quote.number);
    tables.missed.dropped(ctx, quote.number);
    return;
  }
  // Records the quote as received; the number after the last held quote is passed as the start of
  // any request.
  tables.missed.taken(ctx, quote.number, after_last_quote(tables.quotes));
  QuoteRecord q = quote;
  // Kept with the security's index in place of its server id.
  q.security_id = static_cast<int32_t>(s);
  terminate_at(q.text3, 12);
  terminate_at(q.text4, 12);
  terminate_at(q.text7, 3);
  // put reports whether the table held this quote byte for byte already.
  const bool changed = tables.quotes.put(q);
  // Journalled even when unchanged.
  ctx.journal_write(kJournalQuote, &q, sizeof q, true);
  // Stops when the caller's callback ended the tables, before missed is touched again.
  if (!announce_quote(ctx, tables, q, false, changed)) return;
  tables.missed.ask_after_hold(ctx, kMsgQuotesRequest, after_last_quote(tables.quotes));
}

void on_quotes_restart(TableContext& ctx, QuoteTables&) { ask_rows_again(ctx, Booked::quotes, kMsgQuotesRequest); }

void on_order_book_begin(TableContext& ctx, QuoteTables& tables, int32_t server_id) {
  // Pending is emptied and its capacity freed at the start of each book.
  if (OrderBook* book = book_of(ctx, tables, server_id)) {
    book->pending.clear();
    book->pending.shrink_to_fit();
  }
}

void on_order_book_level(TableContext& ctx, QuoteTables& tables, const BookLevel& level) {
  const int64_t s = ctx.securities.find_by_server_id(level.security_id);
  if (s < 0) return;
  auto it = tables.books.find(static_cast<int32_t>(s));
  if (it == tables.books.end()) return;
  // Books are given out with a 16-bit count, so levels past 65535 are dropped with a log line.
  if (it->second.pending.size() >= kMaxBookLevels) {
    diag("KeldaApi: order book of SID=%d: more than %zu levels; the rest is dropped\n", level.security_id,
         kMaxBookLevels);
    return;
  }
  BookLevel l = level;
  l.security_id = static_cast<int32_t>(s);
  terminate_at(l.text1, 12);
  terminate_at(l.text2, 12);
  it->second.pending.push_back(l);
}

void on_order_book_end(TableContext& ctx, QuoteTables& tables, int32_t server_id) {
  const int64_t s = ctx.securities.find_by_server_id(server_id);
  if (s < 0) return;
  auto it = tables.books.find(static_cast<int32_t>(s));
  if (it == tables.books.end()) return;
  // The complete book replaces current whole; pending is reset after the move since a moved-from
  // vector's state is unspecified.
  it->second.current = std::move(it->second.pending);
  it->second.pending = {};
  const SecurityRecord& sec = ctx.securities.at(static_cast<std::size_t>(s));
  // Event with the class and security as caller numbers (index plus 1).
  ctx.raise_event(KELAPI_EVENT_NEWQUOTESPRICE, static_cast<uintptr_t>(sec.class_index) + 1,
                  static_cast<uintptr_t>(s) + 1);
}

// The zero fill leaves the fields the older layout lacks at 0.
QuoteRecord quote_from_older(const Msg00BF_QuoteOld& old) {
  QuoteRecord q;
  std::memset(&q, 0, sizeof q);
  q.number = old.number;
  q.value1 = old.value1;
  q.word2 = old.word2;
  q.flags = old.flags;
  std::memcpy(q.text3, old.text3, sizeof q.text3);
  std::memcpy(q.text4, old.text4, sizeof q.text4);
  q.security_id = old.security_id;
  q.price5 = old.price5;
  q.word6 = old.word6;
  std::memcpy(q.text7, old.text7, sizeof q.text7);
  q.price8 = old.price8;
  q.price9 = old.price9;
  return q;
}

void replay_quote(QuoteTables& tables, std::span<const uint8_t> payload) {
  QuoteRecord q;
  std::memset(&q, 0, sizeof q);
  // The body's size picks the layout: the newer record or the older one.
  if (payload.size() == sizeof(QuoteRecord)) {
    std::memcpy(&q, payload.data(), sizeof q);
  } else if (payload.size() == sizeof(Msg00BF_QuoteOld)) {
    Msg00BF_QuoteOld old;
    std::memcpy(&old, payload.data(), sizeof old);
    q = quote_from_older(old);
  } else {
    return;  // a body of another size is skipped
  }
  // Journalled texts are terminated again as received ones are.
  terminate_at(q.text3, 12);
  terminate_at(q.text4, 12);
  terminate_at(q.text7, 3);
  // Replay only fills the table: no event, no announcement.
  tables.quotes.put(q);
}

void run_book_quotes(TableContext& ctx, QuoteTables& tables) {
  const QuoteTable& table = tables.quotes;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Each held quote goes out as held; the loop stops if a callback ended the tables.
    if (!announce_quote(ctx, tables, table.at(i), true, false)) return;
  }
  if (!ctx.connected()) return;
  // The request starts after the last held quote, or where missed says an earlier drop needs it.
  const int32_t from = tables.missed.ask_from(after_last_quote(table));
  // The request is recorded as asked only when it was sent (nonzero).
  if (ctx.send_kept(kMsgQuotesRequest, from) != 0) tables.missed.asked(ctx);
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Each quote with flag bit 0x1 set is also asked for on its own.
    if ((table.at(i).flags & 0x1) != 0) ctx.send_kept(kMsgQuoteRequest, table.at(i).number);
  }
}

void ask_for_missed_quotes(TableContext& ctx, QuoteTables& tables) {
  // Asks again for quotes missed, starting after the last held.
  tables.missed.ask_again(ctx, kMsgQuotesRequest, after_last_quote(tables.quotes));
}

void announce_quotes_of_class(TableContext& ctx, QuoteTables& tables, int32_t class_index) {
  const QuoteTable& table = tables.quotes;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const QuoteRecord& q = table.at(i);
    // Only quotes of a valid security in the given class are announced, as held.
    if (valid_quote_security(ctx, q.security_id) &&
        ctx.securities.at(static_cast<std::size_t>(q.security_id)).class_index == class_index &&
        !announce_quote(ctx, tables, q, true, false)) {
      return;
    }
  }
}

void run_order_book(TableContext& ctx, QuoteTables& tables, int32_t security, bool subscribe) {
  if (!valid_quote_security(ctx, security)) return;
  run_subscription(ctx, tables.books, security, subscribe, kBookMessages);
}

void drop_order_books(TableContext& ctx, QuoteTables& tables) { drop_subscriptions(ctx, tables.books, kBookMessages); }

KelapiResult book_quotes(TableContext& ctx) { return book_table(ctx, Booked::quotes, kCommandBookQuotes); }

KelapiResult get_quote(TableContext& ctx, const QuoteTables& tables, uint32_t record_number, KelapiQuoteRecord* record,
                       uint32_t size) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_row_read(ctx, record, size, sizeof(KelapiQuoteRecord)); r != KELAPI_OK) return r;
  // Caller numbers start at 1: record_number 5 is quote 4, and 0 gives -1, which is range checked
  // and looked up like any other.
  const int64_t number = static_cast<int64_t>(record_number) - 1;
  if (number < INT32_MIN || number > INT32_MAX) return KELAPI_E_INVALIDARG;
  const QuoteRecord* q = tables.quotes.find(static_cast<int32_t>(number));
  if (q == nullptr) return KELAPI_E_INVALIDARG;
  std::memset(record, 0, sizeof *record);
  int scale = 0;
  // For an invalid security, class and security numbers stay 0 and prices are scaled by 0.
  if (valid_quote_security(ctx, q->security_id)) {
    const SecurityRecord& s = ctx.securities.at(static_cast<std::size_t>(q->security_id));
    scale = s.h.scale;
    record->class_number = static_cast<uint32_t>(s.class_index) + 1;
    record->security_number = static_cast<uint32_t>(q->security_id) + 1;
  }
  record->price5 = scaled(q->price5, scale);
  record->price8 = scaled(q->price8, scale);
  // The 64-bit value1 goes out as two 32-bit halves, low half first.
  const auto value1 = static_cast<uint64_t>(q->value1);
  record->value1[0] = static_cast<uint32_t>(value1);
  record->value1[1] = static_cast<uint32_t>(value1 >> 32);
  record->price9 = scaled(q->price9, scale);
  // Amounts are kept in hundredths: 12345 gives 123.45.
  record->amount10 = q->amount10 / 100.0;
  record->amount12 = q->amount12 / 100.0;
  record->amount15 = q->amount15 / 100.0;
  record->price13 = scaled(q->price13, scale);
  record->price17 = scaled(q->price17, scale);
  record->flags = q->flags;
  record->word2 = q->word2;
  record->word6 = q->word6;
  // The quote's caller number, its number plus 1.
  record->record_number = static_cast<uint32_t>(q->number) + 1;
  record->word16 = q->word16;
  record->word11 = static_cast<uint16_t>(q->word11);
  record->word14 = static_cast<uint16_t>(q->word14);
  // Texts are copied bounded at the same widths they were terminated at on receipt.
  copy_bounded(record->text4, q->text4, 12);
  copy_bounded(record->text7, q->text7, 3);
  copy_bounded(record->text3, q->text3, 12);
  return KELAPI_OK;
}

KelapiResult book_order_book(TableContext& ctx, uint32_t class_number, uint32_t security_number, bool subscribe) {
  return post_subscription(ctx, class_number, security_number,
                           subscribe ? kCommandBookOrderBook : kCommandUnbookOrderBook);
}

KelapiResult get_order_book(TableContext& ctx, const QuoteTables& tables, uint32_t class_number,
                            uint32_t security_number, uint16_t* count, KelapiQuotesPriceRecord** records) {
  // Reads the book last completed, never the one being built.
  return hand_out_levels(ctx, tables.books, &OrderBook::current, class_number, security_number, count, records,
                         [](const BookLevel& l, int scale, KelapiQuotesPriceRecord& o) {
                           o.price = scaled(l.price, scale);
                           o.second_price = scaled(l.second_price, scale);
                           o.value = l.value / 100.0;
                           // Only flag bit 4 passes to the caller; other bits read as 0.
                           o.flags = (l.flags & 4) != 0 ? 4 : 0;
                           o.quantity = l.quantity;
                           copy_bounded(o.text1, l.text1, 12);
                           copy_bounded(o.text2, l.text2, 3);
                         });
}

}  // namespace kelda::kelapi
