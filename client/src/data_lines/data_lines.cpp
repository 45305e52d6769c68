// Data lines: registration, starting a line, building its bars from the
// feeds, and the exports.
#include "data_lines/data_lines.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "all_trades/all_trades.h"
#include "bars/archive.h"
#include "core/numbers.h"
#include "core/table_context.h"
#include "data_lines/delivery.h"
#include "data_lines/feed_tables.h"
#include "data_lines/line_feeds.h"
#include "data_lines/param_lines.h"
#include "data_lines/trading_day.h"
#include "market/security_args.h"
#include "minutes/minutes.h"
#include "values/values.h"

namespace kelda::kelapi {
namespace {

int scale_of(const TableContext& ctx, int32_t security) {
  return ctx.securities.at(static_cast<std::size_t>(security)).h.scale;
}

bool known_to_server(const TableContext& ctx, int32_t security) {
  return ctx.securities.at(static_cast<std::size_t>(security)).h.server_id != -1;
}

BarInput tick_input(const TableContext& ctx, const AllTradeEntry& t) {
  const double price = scaled_to_double(t.price, scale_of(ctx, t.security));
  return BarInput{price, price, price, price, static_cast<double>(t.quantity), t.date, t.time};
}

BarInput minute_input(const TableContext& ctx, int32_t security, int32_t period, const MinuteBar& m) {
  const int scale = scale_of(ctx, security);
  const auto trade_date = static_cast<int32_t>(ctx.trade_date());
  int32_t date = m.date != 0 ? m.date : trade_date;
  // A minute after midnight carries the calendar's next day; a line of
  // days, weeks or months files it under its trading day.
  if (period < 0 && trade_date != 0 && date > trade_date) date = trade_date;
  return BarInput{scaled_to_double(m.open, scale),
                  scaled_to_double(m.high, scale),
                  scaled_to_double(m.low, scale),
                  scaled_to_double(m.close, scale),
                  static_cast<double>(m.volume),
                  date,
                  m.time};
}

// A tick's date is the trading date; a minute bar's is the calendar's.
AddArgs args_of(const DataLine& line, double previous_volume = 0) {
  return AddArgs{line.kind, line.period, previous_volume, -1, -1, line.kind == LineKind::tick};
}

// A tick of the trading date `date`: its day as the library holds it.
AddArgs tick_args(const FeedTables& feeds, const DataLine& line, int32_t date) {
  AddArgs args = args_of(line);
  args.day_opening = opening_of_day_past_midnight(feeds, date);
  return args;
}

// A fresh series replaces the line's; only bars that differ stay changed.
void replace_bars(DataLine& line, BarSeries fresh) {
  mark_changes(fresh, line.bars);
  line.bars = std::move(fresh);
}

void rebuild_tick_line(TableContext& ctx, FeedTables& feeds, DataLine& line) {
  BarSeries fresh;
  const auto& rows = feeds.all_trades.rows;
  int32_t date = 0;  // the day the args were read for: the rows share one or a few
  AddArgs args = args_of(line);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const AllTradeEntry& trade = rows.at(i);
    if (trade.security != line.security) continue;
    if (trade.date != date) {
      date = trade.date;
      args = tick_args(feeds, line, date);
    }
    add_bar(fresh, tick_input(ctx, trade), args);
  }
  replace_bars(line, std::move(fresh));
}

// The archive's entry is taken once, when the line becomes ready; the line
// keeps those bars, as a later rebuild (the server's day begun again under a
// ready line) finds no entry and would otherwise lose the earlier days.
void rebuild_bar_line(TableContext& ctx, FeedTables& feeds, DataLine& line) {
  const SeriesKey key{line.security, kPriceSeries, line.period};
  if (archive_holds(feeds.bar_blocks, key)) line.history = take_archive(feeds.bar_blocks, key);
  BarSeries fresh = line.history;
  if (const MinuteStore* store = feeds.minutes.find(line.security)) {
    for (const MinuteBar& m : store->bars) add_bar(fresh, minute_input(ctx, line.security, line.period, m), args_of(line));
  }
  replace_bars(line, std::move(fresh));
}

bool minutes_ready(TableContext& ctx, FeedTables& feeds, const DataLine& line) {
  if (!ctx.connected()) return true;
  const MinuteStore* store = feeds.minutes.find(line.security);
  return store != nullptr && store->booked() && !store->pending && !store->streaming;
}

// The parameter a line is built from: kPriceSeries for bar lines.
SeriesKey series_of(const DataLine& line) {
  return SeriesKey{line.security, line.kind == LineKind::parameter ? line.param : kPriceSeries, line.period};
}

// A parameter line's start: the class's values are asked for again where
// entries are missing; period 0 is built from the store alone, the others
// on top of the archive.
void start_param_line(TableContext& ctx, FeedTables& feeds, DataLine& line) {
  const int32_t class_index = ctx.securities.at(static_cast<std::size_t>(line.security)).class_index;
  const ClassRecord& cls = ctx.classes.at(static_cast<std::size_t>(class_index));
  if (ctx.connected() && ClassTable::complete(cls))
    rerequest_entries(ctx, feeds.values, class_index, cls.highest_snapshot);
  if (line.period == 0) {
    fill_param_line(ctx, feeds, line);
    line.ready = true;
    return;
  }
  if (line.archive_request) ask_archive(ctx, feeds, series_of(line));
  refresh_line(ctx, feeds, line, false);
}

}  // namespace

void refresh_line(TableContext& ctx, FeedTables& feeds, DataLine& line, bool deliver_changed) {
  if (line.kind == LineKind::tick) return;
  if (line.kind == LineKind::parameter && !param_line_usable(ctx, line)) return;
  const bool was_ready = line.ready;
  const bool archive = archive_ready(ctx, feeds.bar_blocks, series_of(line));
  line.ready = line.kind == LineKind::parameter ? archive : minutes_ready(ctx, feeds, line) && archive;
  if (was_ready || !line.ready) return;
  if (line.kind == LineKind::parameter) {
    fill_param_line(ctx, feeds, line);
  } else {
    rebuild_bar_line(ctx, feeds, line);
  }
  if (deliver_changed) deliver(ctx, feeds, line, BarsToDeliver::changed);
}

namespace {

void start_line(TableContext& ctx, FeedTables& feeds, DataLine& line) {
  if (ctx.connected()) {
    if (line.started) return;
    line.started = true;
  }
  if (line.kind == LineKind::tick) {
    feeds.all_trades.tick_lines = true;
    request_all_trades(ctx, feeds.all_trades);
    // A line that has bars keeps them: the feed continues after the last
    // trade accepted, and read-once mode may have emptied the table.
    if (line.bars.empty()) rebuild_tick_line(ctx, feeds, line);
    line.ready = true;
    return;
  }
  if (line.kind == LineKind::parameter) {
    start_param_line(ctx, feeds, line);
    return;
  }
  line.param = -1;
  if (!line.holds_minutes) {
    book_minutes_for_lines(ctx, feeds.minutes, line.security);
    line.holds_minutes = true;
  }
  if (line.archive_request) ask_archive(ctx, feeds, series_of(line));
  refresh_line(ctx, feeds, line, false);
}

DataLine* line_of_subscriber(DataLines& lines, int32_t id, std::size_t* index = nullptr) {
  for (auto& line : lines.lines) {
    for (std::size_t i = 0; i < line->subscribers.size(); ++i) {
      if (line->subscribers[i].id == id && !line->subscribers[i].removed) {
        if (index != nullptr) *index = i;
        return line.get();
      }
    }
  }
  return nullptr;
}

DataLine* find_line(DataLines& lines, int32_t security, int32_t param, LineKind kind, int32_t period) {
  for (auto& line : lines.lines) {
    if (line->security == security && line->param == param && line->kind == kind && line->period == period) {
      return line.get();
    }
  }
  return nullptr;
}

}  // namespace

void feed_tick_lines(TableContext& ctx, FeedTables& feeds, const AllTradeEntry& trade) {
  for (std::size_t i = 0; i < feeds.data_lines.lines.size(); ++i) {
    DataLine& line = *feeds.data_lines.lines[i];
    if (line.kind != LineKind::tick || line.security != trade.security || !line.ready) continue;
    if (add_bar(line.bars, tick_input(ctx, trade), tick_args(feeds, line, trade.date)) >= 0) {
      deliver(ctx, feeds, line, BarsToDeliver::one, line.bars.size() - 1);
    }
  }
}

void feed_bar_lines(TableContext& ctx, FeedTables& feeds, int32_t security, MinuteBar bar, int32_t previous_volume) {
  for (std::size_t i = 0; i < feeds.data_lines.lines.size(); ++i) {
    DataLine& line = *feeds.data_lines.lines[i];
    if (line.kind != LineKind::bar || line.security != security || !line.ready) continue;
    if (add_bar(line.bars, minute_input(ctx, security, line.period, bar), args_of(line, previous_volume)) >= 0) {
      deliver(ctx, feeds, line, BarsToDeliver::one, line.bars.size() - 1);
    }
  }
}

void refresh_lines_of_security(TableContext& ctx, FeedTables& feeds, int32_t security, bool deliver_changed) {
  for (std::size_t i = 0; i < feeds.data_lines.lines.size(); ++i) {
    DataLine& line = *feeds.data_lines.lines[i];
    if (line.security == security) refresh_line(ctx, feeds, line, deliver_changed);
  }
}

void rebuild_bar_lines_of_security(TableContext& ctx, FeedTables& feeds, int32_t security) {
  for (std::size_t i = 0; i < feeds.data_lines.lines.size(); ++i) {
    DataLine& line = *feeds.data_lines.lines[i];
    if (line.kind != LineKind::bar || line.security != security || !line.ready) continue;
    rebuild_bar_line(ctx, feeds, line);
    deliver(ctx, feeds, line, BarsToDeliver::changed);
  }
}

void minutes_of_a_new_trading_session(FeedTables& feeds) {
  for (auto& line : feeds.data_lines.lines) {
    if (line->kind == LineKind::bar && !line->bars.empty()) line->history = line->bars;
  }
  for (auto& [security, store] : feeds.minutes.by_security) {
    store.bars.clear();
    store.renew = false;
    if (store.pending) {
      store.pending = false;
      store.streaming = false;
      store.ask_at_start = true;
    }
  }
}

void archive_of_a_new_trading_session(FeedTables& feeds) {
  feeds.bar_blocks.clear();
  for (auto& line : feeds.data_lines.lines) {
    if (line->kind != LineKind::tick && !line->ready) line->started = false;
  }
}

void data_lines_link_lost(DataLines& lines) {
  for (auto& line : lines.lines) {
    line->started = false;
    // Lines on top of the archive wait for its next answer.
    if (line->kind == LineKind::bar || (line->kind == LineKind::parameter && line->period != 0)) line->ready = false;
  }
}

void data_lines_session_started(TableContext& ctx, FeedTables& feeds) {
  for (std::size_t i = 0; i < feeds.data_lines.lines.size(); ++i) {
    DataLine& line = *feeds.data_lines.lines[i];
    if (known_to_server(ctx, line.security)) start_line(ctx, feeds, line);
  }
}

namespace {

// The checks every registration shares, in their order; the security index
// in `security`.
KelapiResult check_registration(const TableContext& ctx, uint32_t class_number, uint32_t security_number,
                                int32_t period, KelapiDataLineCallback callback, const int32_t* line_id,
                                int64_t& security) {
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  if (callback == nullptr || line_id == nullptr) return KELAPI_E_POINTER;
  security = security_of(ctx, class_number, security_number);
  return security < 0 || period < -3 ? KELAPI_E_INVALIDARG : KELAPI_OK;
}

// Adds a subscriber to the series' line, creating (and starting) the line
// when there is none.
int32_t add_subscriber(TableContext& ctx, FeedTables& feeds, int32_t security, int32_t param, LineKind kind,
                       int32_t period, KelapiDataLineCallback callback, uintptr_t context, bool archive_request) {
  DataLine* line = find_line(feeds.data_lines, security, param, kind, period);
  if (line == nullptr) {
    auto fresh = std::make_unique<DataLine>();
    fresh->security = security;
    fresh->param = param;
    fresh->kind = kind;
    fresh->period = period;
    fresh->archive_request = archive_request;
    line = fresh.get();
    feeds.data_lines.lines.push_back(std::move(fresh));
    if (known_to_server(ctx, security)) start_line(ctx, feeds, *line);
  }
  DataLineSubscriber subscriber;
  subscriber.callback = callback;
  subscriber.context = context;
  subscriber.id = ++feeds.data_lines.last_id;
  line->subscribers.push_back(subscriber);
  return subscriber.id;
}

// The slot of a parameter that a parameter line may follow, or -1: the class
// is complete and carries a parameter of that name, without the flags 0x4A.
int32_t line_param(const TableContext& ctx, int32_t security, const char* name) {
  constexpr uint16_t kNoLineFlags = 0x4A;
  if (name == nullptr || name[0] == '\0') return -1;
  const int32_t class_index = ctx.securities.at(static_cast<std::size_t>(security)).class_index;
  if (!ClassTable::complete(ctx.classes.at(static_cast<std::size_t>(class_index)))) return -1;
  const int32_t slot = ctx.params.slot_by_name(std::string_view(name, strnlen(name, 17)));
  const NetParamEx* p = slot < 0 ? nullptr : ctx.params.get(class_index, slot);
  if (p == nullptr || (static_cast<uint16_t>(p->d.flags) & kNoLineFlags) != 0) return -1;
  return slot;
}

}  // namespace

KelapiResult register_data_line(TableContext& ctx, FeedTables& feeds, uint32_t class_number, uint32_t security_number,
                                int32_t period, KelapiDataLineCallback callback, uintptr_t context, int32_t* line_id,
                                bool archive_request) {
  ContextLock lock(ctx);
  int64_t s = -1;
  const KelapiResult r = check_registration(ctx, class_number, security_number, period, callback, line_id, s);
  if (r != KELAPI_OK) return r;
  const LineKind kind = period == 0 ? LineKind::tick : LineKind::bar;
  *line_id = add_subscriber(ctx, feeds, static_cast<int32_t>(s), 0, kind, period, callback, context, archive_request);
  return KELAPI_OK;
}

KelapiResult register_param_line(TableContext& ctx, FeedTables& feeds, uint32_t class_number, uint32_t security_number,
                                 int32_t period, const char* param_name, KelapiDataLineCallback callback,
                                 uintptr_t context, int32_t* line_id) {
  ContextLock lock(ctx);
  int64_t s = -1;
  const KelapiResult r = check_registration(ctx, class_number, security_number, period, callback, line_id, s);
  if (r != KELAPI_OK) return r;
  // A parameter line is built from the values kept: pushed ones are not.
  if ((ctx.init_flags() & kInitPushValues) != 0) return KELAPI_E_VALUES_PUSHED;
  const auto security = static_cast<int32_t>(s);
  const int32_t slot = line_param(ctx, security, param_name);
  if (slot < 0) return KELAPI_E_INVALIDARG;
  *line_id = add_subscriber(ctx, feeds, security, slot, LineKind::parameter, period, callback, context, true);
  return KELAPI_OK;
}

KelapiResult set_data_line_option(TableContext& ctx, DataLines& lines, int32_t line_id, uint32_t option,
                                  int32_t value) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  std::size_t i = 0;
  DataLine* line = line_of_subscriber(lines, line_id, &i);
  if (line == nullptr || option < 1 || option > 4) return KELAPI_E_INVALID_LENGTH;
  DataLineSubscriber& s = line->subscribers[i];
  int32_t* const bounds[] = {&s.from_date, &s.from_time, &s.to_date, &s.to_time};
  *bounds[option - 1] = value;
  return KELAPI_OK;
}

KelapiResult start_data_line(TableContext& ctx, FeedTables& feeds, int32_t line_id) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  std::size_t i = 0;
  DataLine* line = line_of_subscriber(feeds.data_lines, line_id, &i);
  if (line == nullptr) return KELAPI_E_INVALIDARG;
  // A callback that starts its own line again while it is handed the
  // history is already being started.
  if (line->subscribers[i].started || line->subscribers[i].starting) return KELAPI_OK;
  if (line->ready) {
    // Those started before get what changed since, then the new subscriber
    // the whole history.
    line->subscribers[i].starting = true;
    deliver(ctx, feeds, *line, BarsToDeliver::changed);
    line = line_of_subscriber(feeds.data_lines, line_id, &i);
    if (line == nullptr) return KELAPI_OK;
    deliver(ctx, feeds, *line, BarsToDeliver::all, 0, line_id);
    line = line_of_subscriber(feeds.data_lines, line_id, &i);
    if (line == nullptr) return KELAPI_OK;
  }
  line->subscribers[i].starting = false;
  line->subscribers[i].started = true;
  return KELAPI_OK;
}

KelapiResult unregister_data_line(TableContext& ctx, FeedTables& feeds, int32_t line_id) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  std::size_t i = 0;
  if (DataLine* line = line_of_subscriber(feeds.data_lines, line_id, &i)) {
    line->subscribers[i].removed = true;
    feeds.data_lines.purge_pending = true;
    purge_removed(ctx, feeds);
  }
  return KELAPI_OK;
}

KelapiResult set_data_line_archive_size(TableContext& ctx, DataLines& lines, int32_t count) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (count < 1) return KELAPI_E_INVALID_LENGTH;
  lines.archive_size = count;
  return KELAPI_OK;
}

}  // namespace kelda::kelapi
