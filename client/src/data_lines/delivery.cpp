/*
 * Hands a data line's bars to its subscribers' callbacks and tidies up after unregistrations made
 * during a delivery. deliver raises the shared nesting count, walks the subscribers by index,
 * filters each bar through the subscriber's window and clears the changed marks it has served; it
 * then calls purge_removed, which acts only once the count is back to zero. purge_removed frees
 * retired lines, drops removed subscribers and empty lines, and calls release_line for a line that
 * lost its last subscriber so its minute and all-trades shares go.
 */
#include "data_lines/delivery.h"

#include <algorithm>

#include "all_trades/all_trades.h"
#include "core/numbers.h"
#include "core/table_context.h"
#include "data_lines/feed_tables.h"
#include "minutes/minutes.h"

namespace kelda::kelapi {
namespace {

// A bound of -1 is open. Date and time are compared separately, not as one moment, so a from_time
// excludes earlier times on every day that passes the date bounds.
bool in_window(const DataLineSubscriber& s, int32_t date, int32_t time) {
  if (s.from_date != -1 && date < s.from_date) return false;
  if (s.from_time != -1 && time < s.from_time) return false;
  if (s.to_date != -1 && date > s.to_date) return false;
  if (s.to_time != -1 && time > s.to_time) return false;
  return true;
}

// With only_id 0 only started subscribers qualify; otherwise just the one with that id, started or
// not, which is how a starting subscriber gets its history.
bool wanted(const DataLineSubscriber& s, int32_t only_id) {
  if (s.removed || s.callback == nullptr) return false;
  return only_id != 0 ? s.id == only_id : s.started;
}

// Hands one bar to a subscriber (the line's subscriber array may grow
// during the call: it is reached by index only).
void hand(DataLine& line, std::size_t subscriber, const PriceBar& bar) {
  int32_t date = 0;
  const int32_t time = file_time_to_packed(bar.time, &date);
  // The copy keeps callback, id and context usable even if the callback makes the subscriber array
  // reallocate.
  const DataLineSubscriber s = line.subscribers[subscriber];
  if (!in_window(s, date, time)) return;
  KelapiDataLineBar record{
      bar.open, bar.high, bar.low, bar.close, bar.volume, static_cast<uint32_t>(date), static_cast<uint32_t>(time)};
  s.callback(s.id, &record, s.context, &line.subscribers[subscriber]);
}

}  // namespace

void deliver(TableContext& ctx, FeedTables& feeds, DataLine& line, BarsToDeliver which, std::size_t index,
             int32_t only_id) {
  // While this count is above zero, purge_removed and DataLines::reset only defer freeing, so the
  // line and its subscribers stay valid during callbacks.
  ++feeds.data_lines.delivering;
  // A callback that uninitialises the library retires the line: nothing more
  // is handed out of it.
  for (std::size_t s = 0; s < line.subscribers.size() && !line.retired; ++s) {
    if (!wanted(line.subscribers[s], only_id)) continue;
    if (which == BarsToDeliver::one) {
      if (index < line.bars.size()) hand(line, s, line.bars[index]);
      continue;
    }
    for (std::size_t b = 0; b < line.bars.size(); ++b) {
      if (which == BarsToDeliver::all || line.bars[b].changed != 0) hand(line, s, line.bars[b]);
      // Checked after each bar so a callback that unregisters this subscriber, or uninitialises
      // the library, gets no further bars.
      if (line.retired || !wanted(line.subscribers[s], only_id)) break;  // it unregistered
    }
  }
  // A delivery to one subscriber leaves the marks alone, so the changed bars still reach the
  // started subscribers.
  if (only_id == 0) {
    if (which == BarsToDeliver::changed) {
      for (PriceBar& bar : line.bars) bar.changed = 0;
    } else if (which == BarsToDeliver::one && index < line.bars.size()) {
      line.bars[index].changed = 0;
    }
  }
  --feeds.data_lines.delivering;
  // Only the outermost delivery gets past the nesting check inside.
  purge_removed(ctx, feeds);
}

void release_line(TableContext& ctx, FeedTables& feeds, DataLine& line) {
  if (line.holds_minutes) release_minutes_for_lines(ctx, feeds.minutes, line.security);
  line.holds_minutes = false;
  // Only tick lines share the all-trades feed; the share is dropped when no other tick line with
  // subscribers remains, and the feed is cancelled unless it is booked.
  if (line.kind != LineKind::tick) return;
  const auto& lines = feeds.data_lines.lines;
  const bool other_tick_line = std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
    return l.get() != &line && l->kind == LineKind::tick && !l->subscribers.empty();
  });
  if (other_tick_line) return;
  feeds.all_trades.tick_lines = false;
  if (!feeds.all_trades.booked) cancel_all_trades(ctx, feeds.all_trades);
}

void purge_removed(TableContext& ctx, FeedTables& feeds) {
  DataLines& d = feeds.data_lines;
  if (d.delivering > 0) return;
  // No delivery is under way now, so no walk can still reach a retired line.
  d.retired.clear();
  if (!d.purge_pending) return;
  d.purge_pending = false;
  for (auto& line : d.lines) {
    auto& subs = line->subscribers;
    const bool had = !subs.empty();
    subs.erase(std::remove_if(subs.begin(), subs.end(), [](const DataLineSubscriber& s) { return s.removed; }),
               subs.end());
    // Only a line emptied by this purge is released; every empty line is then erased below.
    if (had && subs.empty()) release_line(ctx, feeds, *line);
  }
  std::erase_if(d.lines, [](const auto& line) { return line->subscribers.empty(); });
}

}  // namespace kelda::kelapi
