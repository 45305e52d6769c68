/*
 * Builds parameter lines: bars of one current-value parameter of a security, laid over archive
 * bars kept as the line's history. reader_of gathers per line the parameter, its scale, the bars'
 * date and the day's opening, and offer turns one value entry into a flat bar through add_bar.
 * fill_param_line merges a waiting archive reply into the history, replays the whole value store
 * over it and marks only bars that differ from the old ones. feed_param_lines adds a live entry to
 * each ready line and delivers that bar; the refill and refresh functions walk lines by class or
 * by security and slot.
 */
#include "data_lines/param_lines.h"

#include <cmath>
#include <cstring>

#include "bars/archive.h"
#include "core/numbers.h"
#include "core/table_context.h"
#include "data_lines/delivery.h"
#include "data_lines/feed_tables.h"
#include "data_lines/line_feeds.h"
#include "data_lines/trading_day.h"
#include "values/values.h"

namespace kelda::kelapi {
namespace {

// A scale above this makes offer reject every entry of the line.
constexpr int kMaxValueScale = 10;
// When the parameter treats zero as no value, any magnitude below this counts as zero and the
// entry is skipped.
constexpr double kZeroValue = 1e-7;

// What one line needs to read its parameter out of value entries.
struct ParamReader {
  const NetParamEx* param = nullptr;
  ClassBits bits{};
  int scale = 0;
  int32_t date = 0;  // the bars' date: the trade date, else today
  int32_t opening = -1;  // the day's, when the library knows it passed midnight
};

ParamReader reader_of(const TableContext& ctx, const FeedTables& feeds, const DataLine& line) {
  ParamReader r;
  const SecurityRecord& sec = ctx.securities.at(static_cast<std::size_t>(line.security));
  r.param = ctx.params.get(sec.class_index, line.param);
  if (r.param == nullptr) return r;
  r.bits = class_bits(ctx, sec.class_index);
  // The security's own scale is used when the parameter's flags say so, otherwise the parameter's
  // scale.
  r.scale = (static_cast<uint16_t>(r.param->d.flags) & kParamSecurityScale) != 0 ? sec.h.scale : r.param->d.scale;
  r.date = ctx.trade_date() != 0 ? static_cast<int32_t>(ctx.trade_date()) : local_date_packed();
  r.opening = opening_of_day_past_midnight(feeds, r.date);
  return r;
}

// Adds one value entry to the bars; the index of the bar added or changed,
// or -1 when the entry carries no usable value of the parameter.
int64_t offer(const ParamReader& r, const DataLine& line, BarSeries& bars, std::span<const uint8_t> entry) {
  // A null param means the class no longer knows the slot; such a line takes no entries.
  if (r.param == nullptr || entry.size() < kValueHeadSize || r.scale > kMaxValueScale) return -1;
  ValueEntryHead head;
  std::memcpy(&head, entry.data(), sizeof head);
  const auto bit = static_cast<std::size_t>(r.param->number);
  // The entry must belong to this security and list the parameter's bit among its stored values; a
  // bit number beyond kValueBits is refused.
  if (head.security != line.security || bit >= kValueBits ||
      !has_bit(mask_of(head.stored_low, head.stored_high), bit)) {
    return -1;
  }
  bool found = false;
  double raw = 0;
  // If the bit were visited twice, the last value would win.
  for_each_stored_value(entry, r.bits, [&](std::size_t b, double v) {
    if (b != bit) return;
    found = true;
    raw = v;
  });
  if (!found) return -1;
  const double value = scale_down(raw, r.scale);
  if (!std::isfinite(value)) return -1;
  if (r.param->zero_is_no_value != 0 && std::fabs(value) < kZeroValue) return -1;
  // Each entry becomes a flat bar, open, high, low and close all the value with volume 1, at the
  // entry's time on the reader's date.
  const BarInput input{value, value, value, value, 1.0, r.date, static_cast<int32_t>(head.time)};
  return add_bar(bars, input,
                 AddArgs{LineKind::parameter, line.period, 0, head.entry, static_cast<int32_t>(head.flags), true,
                         r.opening});
}

// The line's bars made anew from its history and every entry of the store.
BarSeries rebuilt(TableContext& ctx, FeedTables& feeds, const DataLine& line) {
  // Starting from a copy keeps the history unchanged, so every rebuild begins from the same base.
  BarSeries fresh = line.history;
  const ParamReader r = reader_of(ctx, feeds, line);
  if (r.param == nullptr) return fresh;
  feeds.values.store.for_each([&](int64_t, std::span<const uint8_t> entry) {
    offer(r, line, fresh, entry);
    return true;
  });
  return fresh;
}

void refill_and_deliver(TableContext& ctx, FeedTables& feeds, DataLine& line) {
  // Skips lines not yet ready and lines whose parameter has gone from the class.
  if (!line.ready || !param_line_usable(ctx, line)) return;
  fill_param_line(ctx, feeds, line);
  deliver(ctx, feeds, line, BarsToDeliver::changed);
}

// Calls f(line) for each parameter line that `pick` chooses; the list may
// change under a delivery, so lines are reached by index.
template <typename Pick, typename F>
void for_param_lines(DataLines& data_lines, Pick pick, F f) {
  auto& lines = data_lines.lines;
  // The size is read again on each step because a delivery may add or drop lines.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    DataLine& line = *lines[i];
    if (line.kind == LineKind::parameter && pick(line)) f(line);
  }
}

int32_t class_of(const TableContext& ctx, const DataLine& line) {
  return ctx.securities.at(static_cast<std::size_t>(line.security)).class_index;
}

}  // namespace

bool param_line_usable(const TableContext& ctx, const DataLine& line) {
  return ctx.params.get(class_of(ctx, line), line.param) != nullptr;
}

void fill_param_line(TableContext& ctx, FeedTables& feeds, DataLine& line) {
  const SeriesKey key{line.security, line.param, line.period};
  // The archive is taken once: the first reply becomes the history, a later one is merged bar by
  // bar into it.
  if (archive_holds(feeds.bar_blocks, key)) {
    BarSeries archived = take_archive(feeds.bar_blocks, key);
    if (line.history.empty()) {
      line.history = std::move(archived);
    } else {
      const AddArgs args{LineKind::parameter, line.period, 0, -1, -1};
      for (const PriceBar& bar : archived) {
        int32_t date = 0;
        const int32_t time = file_time_to_packed(bar.time, &date);
        add_bar(line.history, BarInput{bar.open, bar.high, bar.low, bar.close, bar.volume, date, time}, args);
      }
    }
  }
  BarSeries fresh = rebuilt(ctx, feeds, line);
  // Only bars that differ from the old ones are marked, so a rebuild, also after a reconnect,
  // hands out nothing a subscriber already has.
  mark_changes(fresh, line.bars);
  line.bars = std::move(fresh);
}

void feed_param_lines(TableContext& ctx, FeedTables& feeds, std::span<const uint8_t> entry) {
  // An entry too short for a head is ignored; memcpy reads the head whatever the buffer's
  // alignment.
  if (entry.size() < kValueHeadSize) return;
  ValueEntryHead head;
  std::memcpy(&head, entry.data(), sizeof head);
  for_param_lines(
      feeds.data_lines, [&](const DataLine& line) { return line.security == head.security && line.ready; },
      [&](DataLine& line) {
        const int64_t at = offer(reader_of(ctx, feeds, line), line, line.bars, entry);
        // A negative index means the entry held no usable value, so nothing is delivered.
        if (at >= 0) deliver(ctx, feeds, line, BarsToDeliver::one, static_cast<std::size_t>(at));
      });
}

void refill_param_lines_of_class(TableContext& ctx, FeedTables& feeds, int32_t class_index) {
  for_param_lines(
      feeds.data_lines, [&](const DataLine& line) { return class_of(ctx, line) == class_index; },
      [&](DataLine& line) { refill_and_deliver(ctx, feeds, line); });
}

void refill_param_lines(TableContext& ctx, FeedTables& feeds, int32_t security, int32_t slot) {
  for_param_lines(
      feeds.data_lines, [&](const DataLine& line) { return line.security == security && line.param == slot; },
      [&](DataLine& line) { refill_and_deliver(ctx, feeds, line); });
}

void refresh_param_lines_of_class(TableContext& ctx, FeedTables& feeds, int32_t class_index) {
  for_param_lines(
      feeds.data_lines, [&](const DataLine& line) { return class_of(ctx, line) == class_index; },
      [&](DataLine& line) { refresh_line(ctx, feeds, line, true); });
}

}  // namespace kelda::kelapi
