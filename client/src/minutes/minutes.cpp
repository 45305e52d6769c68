// The minute-bar stores: bookings, the history, ticks and updates, the
// journal and the reads.
#include "minutes/minutes.h"

#include <algorithm>
#include <cstring>

#include "core/numbers.h"
#include "core/table_context.h"
#include "data_lines/feed_tables.h"
#include "data_lines/line_feeds.h"
#include "market/class_gate.h"
#include "market/security_args.h"
#include "messages/records_feeds.h"
#include "core/send_refusal.h"

namespace kelda::kelapi {
namespace {

constexpr uint16_t kMsgRequest = 0x802D;
constexpr uint16_t kMsgCancel = 0x802F;
constexpr uint8_t kJournalShort = 40;  // 28 bytes: no date
constexpr uint8_t kJournalLong = 61;   // 32 bytes

int32_t server_id_of(const TableContext& ctx, int32_t security) {
  return ctx.securities.at(static_cast<std::size_t>(security)).h.server_id;
}

// The security index of a server id, or -1.
int32_t security_of_id(const TableContext& ctx, int32_t server_id) {
  return static_cast<int32_t>(ctx.securities.find_by_server_id(server_id));
}

int32_t current_date(const TableContext& ctx) {
  return ctx.trade_date() != 0 ? static_cast<int32_t>(ctx.trade_date()) : local_date_packed();
}

// Asks for the minutes, naming the last one held whole: the one before the
// last, as the last may have been cut short by a lost link and a server may
// answer with the minutes after the one named (0, the whole day, when fewer
// than two are held). A server that answers from the named one, or with
// the whole day, sends what the store holds again, and the history rule
// keeps one bar a minute. False (nothing marked as asked for) when nothing
// went out.
bool send_request(TableContext& ctx, int32_t security, MinuteStore& store) {
  const std::size_t held = store.bars.size();
  const Msg802D_MinutesRequest m{server_id_of(ctx, security), held < 2 ? 0 : store.bars[held - 2].time};
  store.refused = ctx.send_kept(kMsgRequest, m) == 0;
  if (store.refused) return false;
  store.pending = true;
  store.streaming = false;
  return true;
}

void send_cancel(TableContext& ctx, int32_t security) {
  const int32_t id = server_id_of(ctx, security);
  ctx.send_kept(kMsgCancel, id);
}

void announce_minutes(TableContext& ctx, int32_t security, const MinuteStore& store) {
  if (!store.caller) return;
  const int32_t c = class_of_security(ctx, security);
  if (c < 0) return;
  ctx.raise_event(KELAPI_EVENT_NEWMINUTES, static_cast<uintptr_t>(c) + 1, static_cast<uintptr_t>(security) + 1);
}

// After the bar lines had the change: a line's callback may have ended the
// library, and the security's store with it.
void announce_if_held(TableContext& ctx, MinuteStores& stores, int32_t security) {
  if (const MinuteStore* store = stores.find(security)) announce_minutes(ctx, security, *store);
}

void journal_short(TableContext& ctx, int32_t security, const MinuteBar& b) {
  const int32_t r[7] = {security, b.time, b.open, b.high, b.low, b.close, b.volume};
  ctx.journal_write(kJournalShort, r, sizeof r, true);
}

int64_t moment(int32_t date, int32_t time) { return static_cast<int64_t>(date) * 1000000 + time; }

int32_t minute_date(const TableContext& ctx, const MinuteBar& b) { return b.date != 0 ? b.date : current_date(ctx); }
int64_t minute_moment(const TableContext& ctx, const MinuteBar& b) { return moment(minute_date(ctx, b), b.time); }

// The store's first minute on a date (HHMM00), or -1 when it holds none.
int32_t first_minute_on(const TableContext& ctx, const MinuteStore& store, int32_t date) {
  const auto it = std::lower_bound(store.bars.begin(), store.bars.end(), moment(date, 0),
                                   [&](const MinuteBar& b, int64_t m) { return minute_moment(ctx, b) < m; });
  return it != store.bars.end() && minute_date(ctx, *it) == date ? it->time : -1;
}

// The calendar date of a minute the server stamped with `date` (0: the
// current trade date): a day that passed midnight stamps its minutes after
// 00:00 with the trading date, and they are later than the day's 23:59.
int32_t day_of_minute(const TableContext& ctx, const MinuteStore& store, int32_t date, int32_t time) {
  const int32_t stamped = date != 0 ? date : current_date(ctx);
  return calendar_date_of(stamped, time, first_minute_on(ctx, store, stamped));
}

// The history rule: a later moment appends, the same moment overwrites the
// last bar, an earlier one is ignored.
void store_history_bar(const TableContext& ctx, MinuteStore& store, const MinuteBar& bar) {
  if (store.bars.empty() || minute_moment(ctx, bar) > minute_moment(ctx, store.bars.back())) {
    store.bars.push_back(bar);
  } else if (minute_moment(ctx, bar) == minute_moment(ctx, store.bars.back())) {
    store.bars.back() = bar;
  }
}

// Merges a change into the last bar or appends a new one; hands the bar to
// the lines and tells the caller. `minute` is the change's minute.
void apply_live(TableContext& ctx, FeedTables& feeds, int32_t security, MinuteStore& store, int32_t date,
                int32_t minute, const int32_t (&ohlcv)[5]) {
  const int32_t effective = day_of_minute(ctx, store, date, minute);
  if (store.renew) {
    // The first bar after a lost link with no history bar before it: one
    // earlier than the lost session's last shows the server's day begun
    // again, and the lost session's later bars go (they would hide every
    // bar of this session until its market passed them).
    store.renew = false;
    const int64_t now = moment(effective, minute);
    const auto later = [&](const MinuteBar& b) { return minute_moment(ctx, b) >= now; };
    if (!store.bars.empty() && later(store.bars.back())) {
      std::erase_if(store.bars, later);
      rebuild_bar_lines_of_security(ctx, feeds, security);
      // A line's callback may have ended the library, and the store with it.
      if (feeds.minutes.find(security) != &store) return;
    }
  }
  int32_t previous_volume = 0;
  if (!store.bars.empty()) {
    MinuteBar& last = store.bars.back();
    const int64_t now = moment(effective, minute);
    const int64_t then = minute_moment(ctx, last);
    if (now < then) return;
    if (now == then) {
      previous_volume = last.volume;
      last.high = std::max(last.high, ohlcv[1]);
      last.low = std::min(last.low, ohlcv[2]);
      last.close = ohlcv[3];
      last.volume += ohlcv[4];
      feed_bar_lines(ctx, feeds, security, last, previous_volume);
      announce_if_held(ctx, feeds.minutes, security);
      return;
    }
    journal_short(ctx, security, last);
  }
  MinuteBar fresh{effective, minute, ohlcv[0], ohlcv[1], ohlcv[2], ohlcv[3], ohlcv[4]};
  store.bars.push_back(fresh);
  feed_bar_lines(ctx, feeds, security, fresh, 0);
  announce_if_held(ctx, feeds.minutes, security);
}

}  // namespace

void book_minutes_for_lines(TableContext& ctx, MinuteStores& stores, int32_t security) {
  MinuteStore& store = stores.by_security[security];
  if (ctx.connected() && (!store.booked() || store.refused)) send_request(ctx, security, store);
  ++store.lines;
}

void release_minutes_for_lines(TableContext& ctx, MinuteStores& stores, int32_t security) {
  MinuteStore* store = stores.find(security);
  if (store == nullptr || store->lines == 0) return;
  if (--store->lines > 0 || (ctx.connected() && store->caller)) return;
  if (ctx.connected()) send_cancel(ctx, security);
  store->caller = false;
  store->pending = false;
  store->streaming = false;
  store->refused = false;
}

void on_minutes_history_begins(TableContext& ctx, FeedTables& feeds, int32_t server_id) {
  const int32_t s = security_of_id(ctx, server_id);
  MinuteStore* store = s < 0 ? nullptr : feeds.minutes.find(s);
  if (store == nullptr || !store->pending || store->streaming) return;
  store->streaming = true;
  refresh_lines_of_security(ctx, feeds, s, true);
}

void on_minutes_history_ends(TableContext& ctx, FeedTables& feeds, int32_t server_id) {
  const int32_t s = security_of_id(ctx, server_id);
  MinuteStore* store = s < 0 ? nullptr : feeds.minutes.find(s);
  if (store == nullptr || !store->pending || !store->streaming) return;
  store->pending = false;
  store->streaming = false;
  refresh_lines_of_security(ctx, feeds, s, true);
}

void on_minute_history_bar(TableContext& ctx, MinuteStores& stores, int32_t server_id, int32_t date,
                           const int32_t (&ohlcv)[5], int32_t time) {
  const int32_t s = security_of_id(ctx, server_id);
  MinuteStore* store = s < 0 ? nullptr : stores.find(s);
  if (store == nullptr || !store->booked() || !store->pending || !store->streaming) return;
  const MinuteBar bar{day_of_minute(ctx, *store, date, time), time, ohlcv[0], ohlcv[1], ohlcv[2], ohlcv[3], ohlcv[4]};
  if (store->renew) {
    // The first bar after a lost link: one earlier than the lost session's
    // last shows the server's day begun again. Its later bars would hide
    // this session's bars and every tick until its market passed them.
    store->renew = false;
    const int64_t first = minute_moment(ctx, bar);
    std::erase_if(store->bars, [&](const MinuteBar& kept) { return minute_moment(ctx, kept) >= first; });
  }
  store_history_bar(ctx, *store, bar);
  const int32_t r[8] = {s, bar.date, bar.time, bar.open, bar.high, bar.low, bar.close, bar.volume};
  ctx.journal_write(kJournalLong, r, sizeof r, true);
  announce_minutes(ctx, s, *store);
}

void on_minute_tick(TableContext& ctx, FeedTables& feeds, int32_t server_id, int32_t date, int32_t time, int32_t price,
                    int32_t quantity) {
  const int32_t s = security_of_id(ctx, server_id);
  MinuteStore* store = s < 0 ? nullptr : feeds.minutes.find(s);
  if (store == nullptr || !store->booked() || store->pending) return;
  const int32_t ohlcv[5] = {price, price, price, price, quantity};
  apply_live(ctx, feeds, s, *store, date, time / 100 * 100, ohlcv);
}

void on_minute_update(TableContext& ctx, FeedTables& feeds, int32_t server_id, int32_t date, int32_t time,
                      const int32_t (&ohlcv)[5]) {
  const int32_t s = security_of_id(ctx, server_id);
  MinuteStore* store = s < 0 ? nullptr : feeds.minutes.find(s);
  if (store == nullptr || !store->booked() || store->pending) return;
  apply_live(ctx, feeds, s, *store, date, time / 100 * 100, ohlcv);
}

void minutes_link_lost(TableContext& ctx, MinuteStores& stores) {
  for (auto& [security, store] : stores.by_security) {
    store.caller = false;
    store.pending = false;
    store.streaming = false;
    store.refused = false;  // the next session asks anew
    store.ask_at_start = false;
    store.renew = !store.bars.empty();
    if (!store.bars.empty()) journal_short(ctx, security, store.bars.back());
  }
}

void minutes_session_started(TableContext& ctx, FeedTables& feeds) {
  for (auto& [security, store] : feeds.minutes.by_security) {
    const bool again = store.ask_at_start && store.booked();
    store.ask_at_start = false;
    if ((store.lines == 0 && !again) || store.pending) continue;
    send_request(ctx, security, store);
    refresh_lines_of_security(ctx, feeds, security, false);
  }
}

void replay_minute_bar(TableContext& ctx, MinuteStores& stores, uint8_t tag, std::span<const uint8_t> payload) {
  int32_t r[8] = {};
  if (tag == kJournalShort && payload.size() == 28) {
    std::memcpy(r, payload.data(), 4);
    std::memcpy(r + 2, payload.data() + 4, 24);  // no date: the current trade date
  } else if (tag == kJournalLong && payload.size() == 32) {
    std::memcpy(r, payload.data(), 32);
  } else {
    return;
  }
  if (r[0] < 0 || static_cast<std::size_t>(r[0]) >= ctx.securities.size()) return;
  MinuteStore& store = stores.by_security[r[0]];
  store_history_bar(ctx, store, MinuteBar{day_of_minute(ctx, store, r[1], r[2]), r[2], r[3], r[4], r[5], r[6], r[7]});
  store.renew = true;  // bars of an earlier session
}

KelapiResult book_minutes(TableContext& ctx, MinuteStores& stores, uint32_t class_number, uint32_t security_number,
                          bool book) {
  ContextLock lock(ctx);
  int64_t s = -1;
  if (const KelapiResult r = check_subscription(ctx, class_number, security_number, s); r != KELAPI_OK) return r;
  const auto security = static_cast<int32_t>(s);
  if (book) {
    const auto [it, made] = stores.by_security.try_emplace(security);  // made at the first booking
    MinuteStore& store = it->second;
    // A request the link refused (it is ending; a full send queue keeps it)
    // is answered and leaves nothing booked: booking again asks again.
    if ((!store.booked() || store.refused) && !send_request(ctx, security, store)) {
      if (made) stores.by_security.erase(it);
      return send_refusal(ctx);
    }
    const bool announce_held = !store.caller && store.lines > 0 && !store.bars.empty();
    store.caller = true;
    if (announce_held) announce_minutes(ctx, security, store);
    return KELAPI_OK;
  }
  // Releasing makes no store: a security never booked keeps having none.
  MinuteStore* store = stores.find(security);
  if (store != nullptr && store->caller) {
    if (store->lines == 0) {
      send_cancel(ctx, security);
      store->pending = false;
      store->streaming = false;
      store->refused = false;
    }
    store->caller = false;
  }
  return KELAPI_OK;
}

KelapiResult get_minutes(TableContext& ctx, MinuteStores& stores, uint32_t class_number, uint32_t security_number,
                         int32_t from_time, uint32_t* count, KelapiMinuteRecord** records) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  const int64_t s = security_of(ctx, class_number, security_number);
  if (s < 0) return KELAPI_E_INVALIDARG;
  if (count == nullptr || records == nullptr) return KELAPI_E_POINTER;
  *count = 0;
  *records = nullptr;
  const MinuteStore* store = stores.find(static_cast<int32_t>(s));
  if (store == nullptr) return ctx.connected() ? KELAPI_E_NOT_BOOKED : KELAPI_OK;
  const auto& bars = store->bars;
  std::size_t first = 0;
  if (from_time >= 1) {
    // On a day that passed midnight a time earlier than its opening is
    // after midnight; on any other day it is the time itself.
    const int32_t today = current_date(ctx);
    int64_t from = moment(today, from_time);
    const int32_t day = day_of_minute(ctx, *store, today, from_time);
    if (day != today && !bars.empty() && minute_date(ctx, bars.back()) >= day) from = moment(day, from_time);
    first = bars.size();
    while (first > 0 && minute_moment(ctx, bars[first - 1]) >= from) --first;
  }
  if (first == bars.size()) return KELAPI_OK;
  const int scale = ctx.securities.at(static_cast<std::size_t>(s)).h.scale;
  const std::size_t n = bars.size() - first;
  auto* out = static_cast<KelapiMinuteRecord*>(ctx.hand_out(n * sizeof(KelapiMinuteRecord)));
  for (std::size_t i = 0; i < n; ++i) {
    const MinuteBar& b = bars[first + i];
    KelapiMinuteRecord& r = out[i];
    std::memset(&r, 0, sizeof r);
    r.close = scaled_to_double(b.close, scale);
    r.high = scaled_to_double(b.high, scale);
    r.low = scaled_to_double(b.low, scale);
    r.open = scaled_to_double(b.open, scale);
    r.volume = b.volume;
    r.time = b.time;
  }
  *count = static_cast<uint32_t>(n);
  *records = out;
  return KELAPI_OK;
}

}  // namespace kelda::kelapi
