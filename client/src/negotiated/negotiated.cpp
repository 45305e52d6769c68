// The negotiated tables: messages, booking, journal replay and reads.
#include "negotiated/negotiated.h"

#include <cstring>
#include <type_traits>

#include "core/event_guard.h"
#include "core/message_rows.h"
#include "core/numbers.h"
#include "core/text_util.h"
#include "market/class_gate.h"
#include "negotiated/negotiated_forms.h"
#include "platform/last_error.h"

namespace kelda::kelapi {
namespace {

// Each table has two requests: one for a range of rows from a start number, and one for a single
// row by its sequence number.
constexpr uint16_t kMsgDealsRequest = 0x40;
constexpr uint16_t kMsgDealRequest = 0x41;
constexpr uint16_t kMsgNegTradesRequest = 0x82;
constexpr uint16_t kMsgTradeRequest = 0x83;
constexpr uint16_t kMsgReportsRequest = 0x7E;
constexpr uint16_t kMsgReportRequest = 0x7F;
// The first three tags are the ones store_row writes. The tags from 47 down are read only by
// replay_negotiated, for the older forms of the rows.
constexpr uint8_t kJournalDeal = 66;
constexpr uint8_t kJournalNegTrade = 70;
constexpr uint8_t kJournalReport = 69;
constexpr uint8_t kJournalDeal805D = 47;
constexpr uint8_t kJournalDeal8011 = 44;
constexpr uint8_t kJournalDeal00F7 = 37;
constexpr uint8_t kJournalTrade8058 = 48;
constexpr uint8_t kJournalTrade00DE = 38;
constexpr uint8_t kJournalReport805E = 49;
constexpr uint8_t kJournalReport007D = 23;

// The number after the highest row held (0 when none is): where a request
// for the rows after the ones held starts. The rows arrive in ascending
// order but for those of a gap (core/missed_rows.h), so this is the number
// after the row that arrived last but for them.
template <typename Row>
int32_t after_last_arrival(const ArrivalRows<Row>& table) {
  // When the table is empty this returns 0, so the request starts from the beginning. Otherwise it
  // returns next_wire_number of the highest sequence held.
  const std::optional<int32_t> highest = table.highest();
  return highest ? next_wire_number(*highest) : 0;
}

// Stores a row whose security the server named; false when it is unknown.
template <typename Row>
const Row* store_row(TableContext& ctx, ArrivalRows<Row>& table, Row row, uint8_t tag) {
  // Converts the server's security id to the local index, and a negative result means the security
  // is unknown. The row is then neither stored, journalled nor announced.
  const int64_t s = ctx.securities.find_by_server_id(row.security);
  if (s < 0) return nullptr;
  // The stored row, and so its journal record, holds the local index rather than the server's id.
  // where() and read_row rely on this.
  row.security = static_cast<int32_t>(s);
  const Row& stored = table.put(row);
  // The journal receives the stored copy, which already carries the local security index.
  ctx.journal_write(tag, &stored, sizeof stored, true);
  // The pointer refers into the table's vector and holds only until the next put that makes it
  // grow.
  return &stored;
}

// A received row: stored, journalled and announced; dropped when its
// security is unknown.
template <typename Row>
void on_negotiated_row(TableContext& ctx, ArrivalRows<Row>& table, const Row& m, uint8_t tag, uint32_t event) {
  // Taken before the row is stored, because put can raise highest. This lets missed compare the
  // arriving sequence with where the held rows ended before it.
  const int32_t after_held = after_last_arrival(table);
  if (const Row* r = store_row(ctx, table, m, tag)) {
    table.missed.taken(ctx, m.sequence, after_held);
    // lparam is the row number the caller reads with, the sequence plus one. For example, sequence
    // 0 is announced as 1.
    ctx.raise_event(event, 0, static_cast<uintptr_t>(static_cast<uint32_t>(r->sequence) + 1));
  }
}

// Sends a request whose record is one 32-bit value: a start number or a sequence number.
void send_word(TableContext& ctx, uint16_t id, int32_t value) { ctx.send_kept(id, value); }

// The range request (from the last row on) and the rows asked for again.
template <typename Row, typename Again>
void request_rows(TableContext& ctx, ArrivalRows<Row>& table, uint16_t range_id, uint16_t row_id, Again again) {
  // ask_from can move the start back from the end of the held rows to a gap that missed remembers.
  const int32_t from = table.missed.ask_from(after_last_arrival(table));
  // The request is recorded as asked only when send_kept returns nonzero. After a failed send, the
  // next booking asks again.
  if (ctx.send_kept(range_id, from) != 0) table.missed.asked(ctx);
  // Each held row whose flags match the table's predicate is requested again on its own, one
  // message per row.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (again(table.at(i).flags)) send_word(ctx, row_id, table.at(i).sequence);
  }
}

// Stops at the first event the caller's handler refuses. The later rows of that table are then not
// announced, while run_book_negotiated still moves on to the next table.
template <typename Row>
void announce_all(TableContext& ctx, const ArrivalRows<Row>& table, uint32_t event) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!raise_event_kept(ctx, event, 0, static_cast<uintptr_t>(static_cast<uint32_t>(table.at(i).sequence) + 1))) {
      return;
    }
  }
}

// A journalled row of one form in the newest form, stored; false for a record
// of another size.
template <typename Form, typename Row>
bool replay(ArrivalRows<Row>& table, std::span<const uint8_t> payload) {
  // Only an exact size is accepted. The bytes are copied into a local record instead of being read
  // in place from the payload.
  if (payload.size() != sizeof(Form)) return false;
  Form record;
  std::memcpy(&record, payload.data(), sizeof record);
  // A record already in the newest form is stored as it is, and an older form goes through
  // newest_negotiated. Replay neither journals nor announces.
  if constexpr (std::is_same_v<Form, Row>) {
    table.put(record);
  } else {
    table.put(newest_negotiated(record));
  }
  return true;
}

// A record of a size the tag has but of a form whose fields are not known:
// read and skipped.
bool skip_unknown_form(std::span<const uint8_t> payload, std::size_t size) { return payload.size() == size; }

// The checks of a read and the row it names.
template <typename Row>
KelapiResult find_row(const TableContext& ctx, const ArrivalRows<Row>& table, uint32_t number, const void* record,
                      uint32_t size, uint32_t expected_size, const Row*& row) {
  // The checks run in this order, and the first one that fails decides the result. For example, a
  // null record before initialisation gives KELAPI_E_NOT_INITIALIZED and not KELAPI_E_POINTER.
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  if (record == nullptr) return KELAPI_E_POINTER;
  // A table that has never held a row answers KELAPI_E_INVALIDARG whatever the number is.
  if (!table.ever_held()) return KELAPI_E_INVALIDARG;
  // The caller's size must equal the expected size exactly. Neither a smaller nor a larger record
  // is accepted.
  if (size != expected_size) return KELAPI_E_STRUCT_SIZE;
  // row_sequence turns the caller's row number into a sequence, and a negative result is treated
  // as no row.
  const int64_t sequence = row_sequence(number);
  row = sequence < 0 ? nullptr : table.find(static_cast<int32_t>(sequence));
  return row == nullptr ? KELAPI_E_INVALIDARG : KELAPI_OK;
}

// The scale, class number and security number of a row's security.
struct Where {
  // All three stay zero when the security's class cannot be found.
  int scale = 0;
  uint32_t class_number = 0;
  uint32_t security_number = 0;
};
Where where(const TableContext& ctx, int32_t security) {
  Where w;
  // When class_of_security is negative, the row's prices are converted with scale 0 and the class
  // and security numbers read as 0.
  const int32_t c = class_of_security(ctx, security);
  if (c < 0) return w;
  w.scale = ctx.securities.at(static_cast<std::size_t>(security)).h.scale;
  // Both numbers are the caller's one-based forms of the zero-based indexes.
  w.class_number = static_cast<uint32_t>(c) + 1;
  w.security_number = static_cast<uint32_t>(security) + 1;
  return w;
}

// A caller's read of a row of one of the tables: the checks, the row, and
// the record that `fill(record, row, where)` makes of it, copied as far as
// the caller's size.
template <typename Record, typename Row, typename Fill>
KelapiResult read_row(TableContext& ctx, const ArrivalRows<Row>& table, uint32_t number, Record* record, uint32_t size,
                      uint32_t expected_size, Fill fill) {
  // The lock is held through the checks, the fill and the copy, so the row cannot change or move
  // meanwhile.
  ContextLock lock(ctx);
  const Row* row = nullptr;
  if (const KelapiResult found = find_row(ctx, table, number, record, size, expected_size, row); found != KELAPI_OK) {
    return found;
  }
  // Zeroed before fill runs, so that any field fill leaves unset reaches the caller as zero.
  Record r;
  std::memset(&r, 0, sizeof r);
  fill(r, *row, where(ctx, row->security));
  // find_row has already made size equal to expected_size, so exactly that many bytes are copied.
  std::memcpy(record, &r, size);
  return KELAPI_OK;
}

// Hundredths as money: multiplied by 0.01 (a deal's amount 7 goes through
// the scale rule instead).
double money(double hundredths) { return hundredths * 0.01; }

}  // namespace

// Each received form binds its table, its journal tag and its event. The shared path is in
// on_negotiated_row.
void on_neg_deal(TableContext& ctx, NegotiatedTables& negotiated, const Msg8079_NegDeal& m) {
  on_negotiated_row(ctx, negotiated.deals, m, kJournalDeal, KELAPI_EVENT_NEWNEGDEAL);
}

void on_neg_trade(TableContext& ctx, NegotiatedTables& negotiated, const Msg807F_NegTrade& m) {
  on_negotiated_row(ctx, negotiated.trades, m, kJournalNegTrade, KELAPI_EVENT_NEWNEGTRADE);
}

void on_neg_report(TableContext& ctx, NegotiatedTables& negotiated, const Msg807E_NegReport& m) {
  on_negotiated_row(ctx, negotiated.reports, m, kJournalReport, KELAPI_EVENT_NEWNEGREPORT);
}

// Every held row is announced first, even with no link. The requests go out only when connected:
// the range from the last row or a gap, then the rows the flags mark.
void run_book_negotiated(TableContext& ctx, NegotiatedTables& t) {
  announce_all(ctx, t.deals, KELAPI_EVENT_NEWNEGDEAL);
  announce_all(ctx, t.trades, KELAPI_EVENT_NEWNEGTRADE);
  announce_all(ctx, t.reports, KELAPI_EVENT_NEWNEGREPORT);
  if (!ctx.connected()) return;
  // Deals and reports ask again for rows with bit 0x1 set in their flags. Trades also ask again
  // for rows where bit 0x2 is clear.
  request_rows(ctx, t.deals, kMsgDealsRequest, kMsgDealRequest, [](uint32_t f) { return (f & 0x1) != 0; });
  request_rows(ctx, t.trades, kMsgNegTradesRequest, kMsgTradeRequest,
               [](uint32_t f) { return (f & 0x1) != 0 || (f & 0x2) == 0; });
  request_rows(ctx, t.reports, kMsgReportsRequest, kMsgReportRequest, [](uint32_t f) { return (f & 0x1) != 0; });
}

// Returning false ends the replay. A deal or trade record of the wrong size returns false, and so
// does any unknown tag.
bool replay_negotiated(NegotiatedTables& t, uint8_t tag, std::span<const uint8_t> payload) {
  switch (tag) {
    case kJournalDeal: return replay<Msg8079_NegDeal>(t.deals, payload);
    case kJournalDeal805D: return replay<Msg805D_NegDeal>(t.deals, payload);
    // 240 and 312 are the only sizes accepted for these tags. A record of another size returns
    // false.
    case kJournalDeal8011: return skip_unknown_form(payload, 240);
    case kJournalDeal00F7: return skip_unknown_form(payload, 240);
    case kJournalNegTrade: return replay<Msg807F_NegTrade>(t.trades, payload);
    case kJournalTrade8058: return replay<Msg8058_NegTrade>(t.trades, payload);
    case kJournalTrade00DE: return skip_unknown_form(payload, 312);
    // A report record of the wrong size is skipped and the replay goes on.
    case kJournalReport: replay<Msg807E_NegReport>(t.reports, payload); return true;
    // As with the current report form, the size check's result is ignored and the replay goes on.
    case kJournalReport805E: replay<Msg805E_NegReport>(t.reports, payload); return true;
    // Accepted at any size without being read.
    case kJournalReport007D: return true;
    default: return false;
  }
}

// The booking itself runs later as the worker command, which calls run_book_negotiated.
KelapiResult book_negotiated(TableContext& ctx) { return book_table(ctx, Booked::negotiated, kCommandBookNegotiated); }

namespace {

// Prices are scaled by the security's scale through scaled_to_double, and most amounts are
// hundredths passed through money. For example, 12345 becomes 123.45.
void fill_deal(KelapiNegDealRecord& r, const NegDealRow& d, const Where& w) {
  r.amount2 = money(d.amount2);
  r.deal_number = d.number;
  r.price = scaled_to_double(d.price, w.scale);
  r.price2 = scaled_to_double(d.price2, w.scale);
  r.price3 = scaled_to_double(d.price3, w.scale);
  r.amount4 = money(d.amount4);
  r.amount3 = money(d.amount3);
  r.amount1 = money(d.amount1);
  r.price5 = scaled_to_double(d.price5, w.scale);
  r.price4 = scaled_to_double(d.price4, w.scale);
  r.price6 = scaled_to_double(d.price6, w.scale);
  r.amount6 = money(d.amount6);
  r.amount5 = money(d.amount5);
  r.amount7 = scale_down(d.amount7, 2);
  r.price7 = scaled_to_double(d.price7, w.scale);
  r.flags = d.flags;
  r.word10 = d.word10;
  r.word1 = d.word1;
  // row_number is the sequence plus one, the same number the event announced.
  r.row_number = static_cast<uint32_t>(d.sequence) + 1;
  r.class_number = w.class_number;
  r.security_number = w.security_number;
  r.word2 = d.word2;
  r.word3 = d.word3;
  r.word4 = d.word4;
  r.word5 = d.word5;
  r.word6 = d.word6;
  r.word7 = d.word7;
  r.short3 = d.short3;
  r.short1 = d.short1;
  r.short2 = d.short2;
  // Each text field is copied with its own bound, which ranges from 3 to 20 characters.
  copy_bounded(r.text5, d.text5, 12);
  copy_bounded(r.comment, d.comment, 20);
  copy_bounded(r.text4, d.text4, 12);
  copy_bounded(r.text3, d.text3, 12);
  copy_bounded(r.text2, d.text2, 12);
  copy_bounded(r.text6, d.text6, 10);
  copy_bounded(r.text7, d.text7, 3);
  copy_bounded(r.text1, d.text1, 12);
  copy_bounded(r.text8, d.text8, 12);
  r.word8 = d.word8;
  r.word9 = d.word9;
  r.value8 = d.value8;
}

}  // namespace

// Only the table and the fill differ between the three reads. The checks and the copy are shared
// in read_row.
KelapiResult get_neg_deal(TableContext& ctx, const NegotiatedTables& negotiated, uint32_t number,
                          KelapiNegDealRecord* record, uint32_t size, uint32_t expected_size) {
  return read_row(ctx, negotiated.deals, number, record, size, expected_size, fill_deal);
}

namespace {

void fill_trade(KelapiNegTradeRecord& r, const NegTradeRow& t, const Where& w) {
  r.value3 = money(t.value3);
  r.value2 = t.value2;
  r.price = scaled_to_double(t.price, w.scale);
  r.price2 = scaled_to_double(t.price2, w.scale);
  r.price4 = scaled_to_double(t.price4, w.scale);
  r.price3 = scaled_to_double(t.price3, w.scale);
  r.value1 = t.value1;
  r.value4 = t.value4;
  r.trade_number = t.number;
  r.amount1 = money(t.amount1);
  r.amount3 = money(t.amount3);
  r.amount8 = money(t.amount8);
  r.amount7 = money(t.amount7);
  r.amount9 = money(t.amount9);
  r.amount5 = money(t.amount5);
  r.amount4 = money(t.amount4);
  r.amount6 = money(t.amount6);
  r.amount2 = money(t.amount2);
  r.price5 = scaled_to_double(t.price5, w.scale);
  r.price8 = scaled_to_double(t.price8, w.scale);
  r.price6 = scaled_to_double(t.price6, w.scale);
  r.price7 = scaled_to_double(t.price7, w.scale);
  // Only the low three bits of the flags reach the caller. For example, 0x1F becomes 0x7.
  r.flags = t.flags & 0x7u;
  r.word8 = t.word8;
  r.row_number = static_cast<uint32_t>(t.sequence) + 1;
  r.word9 = t.word9;
  r.word1 = t.word1;
  r.class_number = w.class_number;
  r.security_number = w.security_number;
  r.word2 = t.word2;
  r.word4 = t.word4;
  r.word3 = t.word3;
  r.short2 = t.short2;
  r.short5 = t.short5;
  r.short1 = t.short1;
  r.short4 = t.short4;
  r.short3 = t.short3;
  copy_bounded(r.text2, t.text2, 12);
  copy_bounded(r.comment, t.comment, 20);
  copy_bounded(r.text4, t.text4, 12);
  copy_bounded(r.text3, t.text3, 12);
  copy_bounded(r.text1, t.text1, 12);
  copy_bounded(r.text5, t.text5, 3);
  copy_bounded(r.text6, t.text6, 12);
  r.value5 = t.value5;
  r.value6 = t.value6;
  r.value7 = t.value7;
  r.short6 = t.short6;
  r.short7 = t.short7;
  r.word6 = t.word6;
  r.word7 = t.word7;
}

}  // namespace

KelapiResult get_neg_trade(TableContext& ctx, const NegotiatedTables& negotiated, uint32_t number,
                           KelapiNegTradeRecord* record, uint32_t size, uint32_t expected_size) {
  return read_row(ctx, negotiated.trades, number, record, size, expected_size, fill_trade);
}

namespace {

// The report has no prices, so w supplies only the class and security numbers.
void fill_report(KelapiNegReportRecord& r, const NegReportRow& p, const Where& w) {
  r.report_number = p.number;
  r.amount = money(p.amount);
  // The mask keeps bits 0, 1, 6 and 7. For example, flags 0xFF reach the caller as 0xC3.
  r.flags = p.flags & 0xC3u;
  r.word3 = p.word3;
  r.word1 = p.word1;
  r.word2 = p.word2;
  r.row_number = static_cast<uint32_t>(p.sequence) + 1;
  r.class_number = w.class_number;
  r.security_number = w.security_number;
  r.word4 = p.word4;
  copy_bounded(r.text3, p.text3, 12);
  copy_bounded(r.text5, p.text5, 12);
  copy_bounded(r.text4, p.text4, 12);
  copy_bounded(r.text2, p.text2, 12);
  copy_bounded(r.text1, p.text1, 12);
  // Narrowed to the record's unsigned 16-bit field.
  r.short2 = static_cast<uint16_t>(p.short2);
  r.value8 = p.value8;
}

}  // namespace

KelapiResult get_neg_report(TableContext& ctx, const NegotiatedTables& negotiated, uint32_t number,
                            KelapiNegReportRecord* record, uint32_t size, uint32_t expected_size) {
  return read_row(ctx, negotiated.reports, number, record, size, expected_size, fill_report);
}

// ---- received messages ----

namespace {

// A restart signal, which may come without a record, asks for the whole table again from 0. It
// does not use the held rows' end.
void ask_for_deals(TableContext& ctx, NegotiatedTables&) { send_word(ctx, kMsgDealsRequest, 0); }
void ask_for_trades(TableContext& ctx, NegotiatedTables&) { send_word(ctx, kMsgNegTradesRequest, 0); }
void ask_for_reports(TableContext& ctx, NegotiatedTables&) { send_word(ctx, kMsgReportsRequest, 0); }

// Older forms are brought to the newest one and then follow its path. They are stored, and
// journalled under the newest tag.
constexpr auto take_older_deal = [](TableContext& ctx, NegotiatedTables& negotiated, const Msg805D_NegDeal& older) {
  on_neg_deal(ctx, negotiated, newest_negotiated(older));
};
constexpr auto take_older_neg_trade = [](TableContext& ctx, NegotiatedTables& negotiated,
                                         const Msg8058_NegTrade& older) {
  on_neg_trade(ctx, negotiated, newest_negotiated(older));
};
constexpr auto take_older_report = [](TableContext& ctx, NegotiatedTables& negotiated, const Msg805E_NegReport& older) {
  on_neg_report(ctx, negotiated, newest_negotiated(older));
};

using NegotiatedRows = RowsOf<NegotiatedTables>;

// A restart may come without a record.
constexpr MessageRow kNegotiatedMessages[] = {
    NegotiatedRows::signal<ask_for_deals, WithoutRecord::run>(0x0047),
    NegotiatedRows::signal<ask_for_trades, WithoutRecord::run>(0x0084),
    NegotiatedRows::signal<ask_for_reports, WithoutRecord::run>(0x0080),
    NegotiatedRows::received<Msg8079_NegDeal, on_neg_deal, KELAPI_RECORD_END(Msg8079_NegDeal, value8)>(0x8079),
    NegotiatedRows::received<Msg807F_NegTrade, on_neg_trade, KELAPI_RECORD_END(Msg807F_NegTrade, short8)>(0x807F),
    NegotiatedRows::received<Msg807E_NegReport, on_neg_report, KELAPI_RECORD_END(Msg807E_NegReport, value8)>(0x807E),
    NegotiatedRows::received<Msg805D_NegDeal, take_older_deal, KELAPI_RECORD_END(Msg805D_NegDeal, price7)>(0x805D),
    NegotiatedRows::received<Msg8058_NegTrade, take_older_neg_trade, KELAPI_RECORD_END(Msg8058_NegTrade, word5)>(
        0x8058),
    NegotiatedRows::received<Msg805E_NegReport, take_older_report, KELAPI_RECORD_END(Msg805E_NegReport, short2)>(
        0x805E),
};

}  // namespace

// The rows are bound to the NegotiatedTables the caller supplies.
TableMessages<NegotiatedTables> negotiated_messages() { return {kNegotiatedMessages}; }

}  // namespace kelda::kelapi
