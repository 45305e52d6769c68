// What the trade messages do, the booking and the reads of the table.
#include "trades/trades.h"

#include <algorithm>
#include <cstring>

#include "core/diag.h"
#include "core/numbers.h"
#include "core/sequenced_row_read.h"
#include "core/table_rows.h"
#include "core/text_util.h"
#include "market/class_gate.h"
#include "orders/order_forms.h"
#include "platform/last_error.h"
#include "trades/trade_forms.h"

namespace kelda::kelapi {
namespace {

// Tags replay_trade reads back. on_trade writes only tag 63, the bounded newest-form row with the
// security index already in place.
constexpr uint8_t kJournalTrade = 63;
constexpr uint8_t kJournalTrade806B = 52;
constexpr uint8_t kJournalTrade00DF = 36;
// The request for the trades from a given sequence number on, sent on booking, on restart and by
// the missed-rows logic.
constexpr uint16_t kMsgTradesRequest = 0x1C;
// Either init flag makes get_trade remove a row once it has been handed out.
constexpr uint32_t kTradesReadOnceFlags = 0x80 | 0x200;

constexpr auto announce_held_trade = held_row_announcer<KELAPI_EVENT_NEWTRADE, TradeRow>;

// The row with every text bounded and both counts within their arrays.
TradeRow bounded_row(const TradeRow& t) {
  // Starts from a full copy so every numeric field passes through unchanged. The texts are then
  // re-copied bounded, and the two counts are clipped to their arrays so later copies of text and
  // short_text stay inside them.
  TradeRow r = t;
  copy_order_text(r.comment, t.comment);
  copy_order_text(r.text2, t.text2);
  copy_order_text(r.text1, t.text1);
  copy_order_text(r.account, t.account);
  copy_order_text(r.text3, t.text3);
  copy_order_text(r.text4, t.text4);
  copy_order_text(r.text5, t.text5);
  copy_order_text(r.short_code1, t.short_code1);
  copy_order_text(r.short_code2, t.short_code2);
  r.text_count = std::min<uint16_t>(t.text_count, sizeof r.text);
  r.short_text_count = std::min<uint16_t>(t.short_text_count, sizeof r.short_text);
  return r;
}

void accept(TradeTable& trades, const TradeRow& row) {
  // last_accepted only moves up. A gap trade accepted after newer ones leaves it where it is, so
  // the next request still starts after the newest trade held.
  trades.rows.put(row);
  if (!trades.last_accepted || row.sequence > *trades.last_accepted) trades.last_accepted = row.sequence;
}

// A journalled trade of one form in the newest form; none for a record of
// another size.
template <typename Form>
std::optional<TradeRow> journalled_trade(std::span<const uint8_t> payload) {
  // Only an exact size match is read. A shorter or longer record gives none, which makes
  // replay_trade return false and end the replay.
  if (payload.size() != sizeof(Form)) return std::nullopt;
  Form record;
  // Copied into a local rather than read in place, so nothing is assumed about the payload's
  // alignment.
  std::memcpy(&record, payload.data(), sizeof record);
  return newest_trade(record);
}

// A counted text into a zero-terminated one of at most `limit` characters.
template <std::size_t N>
void copy_counted(char (&to)[N], const uint8_t* from, uint16_t count, std::size_t limit) {
  // Bounded three ways: the row's count, the caller's limit and the room left for the terminator.
  // For example, count 70, limit 64 and N 65 copy 64 bytes and put '\0' at index 64.
  const std::size_t n = std::min<std::size_t>({count, limit, N - 1});
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// The number after the last trade accepted (0 when none was): where a
// request for the trades after the ones held starts.
int32_t after_last_accepted(const TradeTable& trades) {
  // With nothing accepted yet, 0 asks for the trades from the start.
  return trades.last_accepted ? next_wire_number(*trades.last_accepted) : 0;
}

}  // namespace

void on_trade(TableContext& ctx, TradeTable& trades, const TradeRow& trade) {
  // A trade of the gap left by a link that was handed later ones before it
  // asked (core/missed_rows.h) is new although older than the last one.
  const bool in_gap = trades.rows.missed.in_gap(trade.sequence);
  // A first trade (no last_accepted) always passes this test. Any later one must be newer than the
  // last accepted one or fall in the gap.
  if (trades.last_accepted && trade.sequence <= *trades.last_accepted && !in_gap) return;
  // A trade that missed rows holds back is not accepted now, so last_accepted stays below it.
  if (trades.rows.missed.holds_back(trade.sequence)) return;
  // The row keeps the security's index, not the server id. A negative result means the id names no
  // known security.
  const int64_t s = ctx.securities.find_by_server_id(trade.security);
  if (s < 0) {
    diag("CRITICAL ERROR: received trade (seqnumber = %d) with unknown sid!\n", trade.sequence);
    // Recorded as dropped, which core/missed_rows.h can turn into a hold on the later trades.
    trades.rows.missed.dropped(ctx, trade.sequence);
    return;
  }
  // A gap trade already in the rows came before, with the gap's rows. It is still counted in the
  // run below, but not stored, journalled or announced twice.
  const bool held = in_gap && trades.rows.find(trade.sequence) != nullptr;
  trades.rows.missed.taken_in_run(ctx, trade.sequence, after_last_accepted(trades));
  if (!held) {  // else it came again with the gap's rows
    TradeRow row = bounded_row(trade);
    row.security = static_cast<int32_t>(s);
    accept(trades, row);
    // Journalled after the index has replaced the server id, so replay_trade needs no security
    // lookup.
    ctx.journal_write(kJournalTrade, &row, sizeof row, true);
    announce_new_row<KELAPI_EVENT_NEWTRADE>(ctx, trades.rows.announced, true, row);
  }
  // Given the number after the newest trade accepted, including the one just taken, so any request
  // it makes starts past what is held.
  trades.rows.missed.ask_after_hold(ctx, kMsgTradesRequest, after_last_accepted(trades));
}

void on_trades_restart(TableContext& ctx, TradeTable&) { ask_rows_again(ctx, Booked::trades, kMsgTradesRequest); }

// Replay only rebuilds the rows and last_accepted. It neither journals, announces nor checks
// securities or missed rows.
bool replay_trade(TradeTable& trades, uint8_t tag, std::span<const uint8_t> payload) {
  std::optional<TradeRow> row;
  switch (tag) {
    case kJournalTrade: row = journalled_trade<Msg806F_Trade>(payload); break;
    case kJournalTrade806B: row = journalled_trade<Msg806B_Trade>(payload); break;
    case kJournalTrade00DF: row = journalled_trade<Msg00DF_Trade>(payload); break;
    default: return false;
  }
  if (!row) return false;
  // The journal holds the trades as they came: those of a gap after later ones.
  if (trades.rows.find(row->sequence) != nullptr) return true;
  // Replayed rows get the same bounding as received ones.
  accept(trades, bounded_row(*row));
  return true;
}

void run_book_trades(TableContext& ctx, TradeTable& trades) {
  // Held rows are announced even when the link is down. Only the request needs the connection.
  announce_all_rows(ctx, trades.rows, announce_held_trade(trades.rows.announced));
  if (!ctx.connected()) return;
  const int32_t from = trades.rows.missed.ask_from(after_last_accepted(trades));
  // The request is recorded as asked only when send_kept returns nonzero.
  if (ctx.send_kept(kMsgTradesRequest, from) != 0) trades.rows.missed.asked(ctx);
}

void ask_for_missed_trades(TableContext& ctx, TradeTable& trades) {
  trades.rows.missed.ask_again(ctx, kMsgTradesRequest, after_last_accepted(trades));
}

void announce_trades_of_class(TableContext& ctx, TradeTable& trades, int32_t class_index) {
  announce_rows_of_class(ctx, trades.rows, class_index, announce_held_trade(trades.rows.announced));
}

KelapiResult book_trades(TableContext& ctx) { return book_table(ctx, Booked::trades, kCommandBookTrades); }

KelapiResult get_trade(TableContext& ctx, TradeTable& trades, uint32_t number, KelapiTradeRecord* record, uint32_t size,
                       uint32_t expected_size) {
  ContextLock lock(ctx);
  const TradeRow* t = nullptr;
  // find_row_to_read validates the number and the record arguments and sets t. Any other result is
  // returned unchanged.
  if (const KelapiResult found = find_row_to_read(ctx, trades.rows, number, record, size, expected_size, t);
      found != KELAPI_OK) {
    return found;
  }

  KelapiTradeRecord r;
  // Zeroed so that, for a security with no known class, the class and security numbers stay 0 and
  // the prices use scale 0.
  std::memset(&r, 0, sizeof r);
  int scale = 0;
  const int32_t c = class_of_security(ctx, t->security);
  if (c >= 0) {
    scale = ctx.securities.at(static_cast<std::size_t>(t->security)).h.scale;
    // Numbers handed out are one-based: index 4 becomes 5, and 0 means none.
    r.class_number = static_cast<uint32_t>(c) + 1;
    r.security_number = static_cast<uint32_t>(t->security) + 1;
  }
  // Amounts and fees are kept in hundredths. For example, amount4 12345 reads as 123.45.
  r.amount1 = scale_down(t->amount1, 2);
  r.amount3 = scale_down(t->amount3, 2);
  r.price5 = scaled_to_double(t->price5, scale);
  r.order_number = t->order_number;
  r.price = scaled_to_double(t->price, scale);
  r.price2 = scaled_to_double(t->price2, scale);
  r.price3 = scaled_to_double(t->price3, scale);
  r.amount4 = t->amount4 * 0.01;
  r.amount5 = t->amount5 * 0.01;
  r.price4 = scaled_to_double(t->price4, scale);
  r.trade_number = t->number;
  // The three fees are summed before scaling, so the total is exact in hundredths.
  r.total_fee = (t->fee3 + t->fee2 + t->fee1) * 0.01;
  r.price6 = scaled_to_double(t->price6, scale);
  r.value = scale_down(t->value, 2);
  r.amount2 = scale_down(t->amount2, 2);
  // Bit 0x4 of the flags gives sell and bit 0x1 gives flag0, each as 0 or 1.
  r.sell = (t->flags & 0x4) != 0 ? 1 : 0;
  r.flag0 = (t->flags & 0x1) != 0 ? 1 : 0;
  r.quantity = t->quantity;
  // The sequence number, one-based, is the number the caller reads the row by.
  r.row_number = static_cast<uint32_t>(t->sequence) + 1;
  r.time = t->time;
  r.short2 = t->short2;
  r.short1 = t->short1;
  r.fee1 = t->fee1 * 0.01;
  r.fee2 = t->fee2 * 0.01;
  r.fee3 = t->fee3 * 0.01;
  copy_bounded(r.account, t->account, 12);
  copy_bounded(r.comment, t->comment, 20);
  copy_bounded(r.text5, t->text5, 12);
  copy_bounded(r.text4, t->text4, 12);
  copy_bounded(r.text1, t->text1, 12);
  copy_bounded(r.text3, t->text3, 12);
  copy_bounded(r.text2, t->text2, 12);
  copy_counted(r.text, t->text, t->text_count, 64);
  r.word1 = t->word1;
  copy_bounded(r.short_code1, t->short_code1, 4);
  copy_bounded(r.short_code2, t->short_code2, 4);
  copy_counted(r.short_text, t->short_text, t->short_text_count, 32);
  if (size < sizeof r) r.word1 = 0;  // the shorter record ends before word 1
  // Only size bytes reach the caller, so a shorter record receives the leading fields of the full
  // one.
  std::memcpy(record, &r, size);

  // Removed only after the copy, since t points into the rows. last_accepted is untouched, so a
  // repetition of this trade is still ignored.
  if ((ctx.init_flags() & kTradesReadOnceFlags) != 0) trades.rows.remove(t->sequence);
  return KELAPI_OK;
}

}  // namespace kelda::kelapi
