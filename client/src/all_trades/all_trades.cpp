// The all-trades table: adding trades, the feed requests, the booking, the
// saved file and the reads.
#include "all_trades/all_trades.h"

#include <cstring>

#include "core/diag.h"
#include "core/event_guard.h"
#include "core/numbers.h"
#include "core/table_context.h"
#include "data_lines/feed_tables.h"
#include "data_lines/line_feeds.h"
#include "files/binary_file.h"
#include "files/journal.h"
#include "market/class_gate.h"
#include "messages/records_session.h"
#include "platform/last_error.h"

namespace kelda::kelapi {
namespace {

constexpr uint16_t kMsgAllTradesRequest = 0x75;
constexpr uint16_t kMsgAllTradesCancel = 0x76;
constexpr uint16_t kMsgRefreshPeriod = 0x801F;
constexpr uint8_t kFileEntry = 53;     // '5': a stored entry of 104 bytes
constexpr uint8_t kFileOldEntry = 22;  // the 0xE1 layout, security as index
constexpr uint32_t kAllTradesReadOnceFlags = 0x4 | 0x200;
// Records read from alltrades.dat per batch in read-once mode.
constexpr std::size_t kFileBatch = 2048;

bool read_once(const TableContext& ctx) { return (ctx.init_flags() & kAllTradesReadOnceFlags) != 0; }

void announce_entry(TableContext& ctx, const AllTradeEntry& e) {
  if (!class_gate_open(ctx, e.security)) return;
  ctx.raise_event(KELAPI_EVENT_NEWALLTRADE, 0, static_cast<uintptr_t>(static_cast<uint32_t>(e.sequence) + 1));
}

// By number: a caller in read-once mode takes the rows it reads inside the
// events out of the table under the walk.
void announce_all_entries(TableContext& ctx, AllTradesTable& table) {
  announce_all_rows(ctx, table.rows, announce_entry);
}

void accept_entry(AllTradesTable& table, const AllTradeEntry& e) {
  table.rows.put(e);
  table.last_accepted = e.sequence;
}

// Reads the next batch of alltrades.dat into the table.
void read_file_batch(TableContext& ctx, AllTradesTable& table) {
  ctx.all_trades_flush();
  const auto batch = read_all_trades_batch(
      work_file(ctx.work_dir(), "alltrades.dat"), table.file_offset, kFileBatch,
      [&ctx, &table](uint8_t tag, std::span<const uint8_t> p) { replay_all_trade(ctx, table, tag, p); },
      table.file_end);
  if (batch.replay.header_ok) table.file_offset = batch.replay.good_end;
  table.file_reading = batch.more;
}

const SecurityRecord* security_at(const TableContext& ctx, int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= ctx.securities.size()) return nullptr;
  return &ctx.securities.at(static_cast<std::size_t>(index));
}

}  // namespace

void AllTradesTable::reset() {
  rows.release();
  last_accepted.reset();
  requested = false;
  booked = false;
  tick_lines = false;
  file_offset = 0;
  file_reading = false;
  file_end = UINT64_MAX;
}

void on_all_trade(TableContext& ctx, FeedTables& feeds, AllTradeEntry entry, TradeValue value) {
  AllTradesTable& t = feeds.all_trades;
  const int64_t s = ctx.securities.find_by_server_id(entry.security);
  if (s < 0) {
    diag("CRITICAL ERROR: received all trade (seqnumber = %d) with unknown sid!\n", entry.sequence);
    return;
  }
  if (t.last_accepted && entry.sequence <= *t.last_accepted) return;
  entry.security = static_cast<int32_t>(s);
  entry.code[sizeof entry.code - 1] = '\0';
  const SecurityHead& h = ctx.securities.at(static_cast<std::size_t>(s)).h;
  const double unit = static_cast<double>(h.trading_unit) * entry.quantity;
  if (value == TradeValue::computed) {
    entry.value = scale_down(unit * entry.price * 100.0, h.scale);
  } else if (value == TradeValue::computed_scaled) {
    entry.value = unit * scaled_to_double(entry.price, h.scale) * 100.0;
  }
  accept_entry(feeds.all_trades, entry);
  feed_tick_lines(ctx, feeds, entry);
  ctx.all_trades_write(kFileEntry, &entry, sizeof entry);
  if (t.booked) announce_entry(ctx, entry);
}

void replay_all_trade(TableContext& ctx, AllTradesTable& table, uint8_t tag, std::span<const uint8_t> payload) {
  AllTradeEntry e{};
  if (tag == kFileEntry && payload.size() == sizeof e) {
    std::memcpy(&e, payload.data(), sizeof e);
  } else if (tag == kFileOldEntry && payload.size() == sizeof(Msg00E1_AllTrade)) {
    Msg00E1_AllTrade old;
    std::memcpy(&old, payload.data(), sizeof old);
    e.sequence = old.sequence;
    e.trade_number = old.trade_number;
    e.date = static_cast<int32_t>(ctx.trade_date());
    e.time = old.time;
    e.security = old.security;
    e.price = old.price;
    e.quantity = old.quantity;
    e.value = old.value;
    e.amount2 = old.amount2;
    e.amount3 = old.amount3;
    std::memcpy(e.code, old.code, sizeof e.code);
    e.rate = old.rate;
    e.amount5 = old.amount5;
    e.amount6 = old.amount6;
    e.word = old.word;
  } else {
    return;  // a record of another size is skipped
  }
  // A row of a security the market tables do not hold is not kept. Saved
  // rows are kept whatever the live feed accepted meanwhile (a tick line
  // may have started it before the file is read); the feed goes on after
  // the newest row of either.
  if (security_at(ctx, e.security) == nullptr) return;
  e.code[sizeof e.code - 1] = '\0';
  table.rows.put(e);
  if (!table.last_accepted || e.sequence > *table.last_accepted) table.last_accepted = e.sequence;
}

void all_trades_file_replayed(AllTradesTable& table, uint64_t good_end, uint64_t saved_end) {
  table.file_offset = good_end;
  table.file_end = saved_end;
}

void request_all_trades(TableContext& ctx, AllTradesTable& table) {
  if (table.file_reading || table.requested || !ctx.connected()) return;
  const int32_t from = table.next_sequence();
  // A request the link refused (it is ending) is not counted:
  // the next trigger asks again.
  table.requested = ctx.send_kept(kMsgAllTradesRequest, from) != 0;
}

void cancel_all_trades(TableContext& ctx, AllTradesTable& table) {
  table.requested = false;
  const int32_t none = 0;
  if (ctx.connected()) ctx.send_kept(kMsgAllTradesCancel, none);
}

void all_trades_link_lost(AllTradesTable& table) { table.requested = false; }

void run_book_all_trades(TableContext& ctx, AllTradesTable& table, bool restore) {
  if (restore) {
    if (read_once(ctx)) {
      table.file_reading = true;
      read_file_batch(ctx, table);
    }
    const TablesWatch watch(ctx);
    announce_all_entries(ctx, table);
    if (!watch.kept()) return;  // the callback ended the library: nothing is booked
  } else {
    table.file_reading = false;
  }
  if (ctx.connected() && !table.requested) request_all_trades(ctx, table);
  if (ctx.connected() && !table.requested && !table.file_reading) {
    // The server never heard of the booking: booking again asks again.
    table.booked = false;
    diag("KeldaApi: the request for all trades was refused: %s; booking them again asks again\n",
         ctx.last_error_text());
    return;
  }
  table.booked = true;
}

void run_unbook_all_trades(TableContext& ctx, AllTradesTable& table) {
  if (!table.tick_lines) cancel_all_trades(ctx, table);
  table.file_reading = false;
  table.booked = false;
}

void run_data_refresh(TableContext& ctx, uint32_t period) {
  const Msg801F_RefreshPeriod m{0, static_cast<int32_t>(period)};
  ctx.send_kept(kMsgRefreshPeriod, m);
}

void announce_all_trades_of_class(TableContext& ctx, const AllTradesTable& table, int32_t class_index) {
  if (!table.booked) return;
  announce_rows_of_class(ctx, table.rows, class_index, announce_entry);
}

namespace {

KelapiResult check_session(const TableContext& ctx) {
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  return KELAPI_OK;
}

}  // namespace

KelapiResult book_all_trades(TableContext& ctx, AllTradesTable& table, uint32_t restore) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_session(ctx); r != KELAPI_OK) return r;
  if (table.booked) return KELAPI_E_ALREADY_BOOKED;
  if (!ctx.post_command(kCommandBookAllTrades, restore)) return platform::get_last_error();
  table.booked = true;
  return KELAPI_OK;
}

KelapiResult book_alerts(TableContext& ctx, AllTradesTable& table, uint32_t restore) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (!ctx.connected()) return KELAPI_E_NOT_CONNECTED;
  if (!ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  // The same command as booking all trades; a second booking is no error.
  if (!ctx.post_command(kCommandBookAllTrades, restore)) return platform::get_last_error();
  table.booked = true;
  return KELAPI_OK;
}

KelapiResult unbook_all_trades(TableContext& ctx, AllTradesTable& table) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_session(ctx); r != KELAPI_OK) return r;
  if (!table.booked) return KELAPI_OK;
  if (!ctx.post_command(kCommandUnbookAllTrades, 0)) return platform::get_last_error();
  table.booked = false;
  return KELAPI_OK;
}

KelapiResult set_data_refresh_timeout(TableContext& ctx, uint32_t period) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_session(ctx); r != KELAPI_OK) return r;
  if (!ctx.post_command(kCommandDataRefresh, period)) return platform::get_last_error();
  return KELAPI_OK;
}

namespace {

// Fills the fields that the three record forms share (the second form's
// order; the first form is copied from it).
void fill_common(const TableContext& ctx, const AllTradeEntry& e, KelapiAllTradeRecord2& r) {
  int scale = 0;
  const int32_t c = class_of_security(ctx, e.security);
  if (c >= 0) {
    scale = ctx.securities.at(static_cast<std::size_t>(e.security)).h.scale;
    r.class_number = static_cast<uint32_t>(c) + 1;
    r.security_number = static_cast<uint32_t>(e.security) + 1;
  }
  r.amount2 = e.amount2 / 100.0;
  r.price = scaled_to_double(e.price, scale);
  r.trade_number = e.trade_number;
  r.value = e.value / 100.0;
  r.amount3 = e.amount3 / 100.0;
  r.amount5 = e.amount5 / 100.0;
  r.amount6 = e.amount6 / 100.0;
  r.rate = scaled_to_double(e.rate, scale);
  r.quantity = e.quantity;
  r.record_number = static_cast<uint32_t>(e.sequence) + 1;
  r.time = e.time;
  r.date = e.date;
  r.word = e.word;
  std::memcpy(r.code, e.code, 3);
  r.code[3] = '\0';
}

void fill_first_form(const KelapiAllTradeRecord2& from, KelapiAllTradeRecord& r) {
  r.amount2 = from.amount2;
  r.price = from.price;
  r.trade_number = from.trade_number;
  r.value = from.value;
  r.amount3 = from.amount3;
  r.amount5 = from.amount5;
  r.amount6 = from.amount6;
  r.quantity = from.quantity;
  r.record_number = from.record_number;
  r.time = from.time;
  r.date = from.date;
  r.class_number = from.class_number;
  r.security_number = from.security_number;
  r.rate = static_cast<int32_t>(from.rate);
  r.word = from.word;
  std::memcpy(r.code, from.code, sizeof r.code);
}

// Read-once mode: the row handed out goes; an emptied table takes the next
// batch of the saved file, or asks the server for what follows.
void consume(TableContext& ctx, AllTradesTable& table, int32_t sequence) {
  table.rows.remove(sequence);
  if (!table.rows.empty()) return;
  if (table.file_reading) read_file_batch(ctx, table);
  announce_all_entries(ctx, table);
  if (ctx.connected() && !table.file_reading) request_all_trades(ctx, table);
}

}  // namespace

KelapiResult get_all_trade(TableContext& ctx, AllTradesTable& table, uint32_t number, void* record, uint32_t size,
                           int form) {
  ContextLock lock(ctx);
  const uint32_t expected = form == 3 ? sizeof(KelapiAllTradeRecord3) : sizeof(KelapiAllTradeRecord);
  if (const KelapiResult r = check_session(ctx); r != KELAPI_OK) return r;
  if (size != expected) return KELAPI_E_STRUCT_SIZE;
  if (record == nullptr) return KELAPI_E_POINTER;
  const int64_t sequence = row_sequence(number);
  if (sequence < 0) return KELAPI_E_INVALIDARG;
  const AllTradeEntry* e = table.rows.find(static_cast<int32_t>(sequence));
  if (e == nullptr) return KELAPI_E_INVALIDARG;

  KelapiAllTradeRecord3 full;
  std::memset(&full, 0, sizeof full);
  fill_common(ctx, *e, full.base);
  full.flags = e->flags;
  if (form == 1) {
    KelapiAllTradeRecord first;
    std::memset(&first, 0, sizeof first);
    fill_first_form(full.base, first);
    std::memcpy(record, &first, sizeof first);
  } else {
    std::memcpy(record, &full, size);
  }
  if (read_once(ctx)) consume(ctx, table, e->sequence);
  return KELAPI_OK;
}

}  // namespace kelda::kelapi
