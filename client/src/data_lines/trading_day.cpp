#include "data_lines/trading_day.h"

#include <algorithm>

#include "data_lines/feed_tables.h"

namespace kelda::kelapi {
namespace {

int32_t minute_of(int32_t time) noexcept { return time - time % 100; }

// Half a day, as HHMMSS: a trading day is shorter, so a moment this much
// earlier in the day than the day's first came after midnight.
constexpr int32_t kHalfDay = 120000;

// The tables' first moment of the date (the all trades' first row, each
// minute store's first minute), or -1 when they hold none.
int32_t first_moment(const FeedTables& feeds, int32_t date) noexcept {
  int32_t first = -1;
  const auto take = [&](int32_t time) { first = first < 0 ? time : std::min(first, time); };
  if (!feeds.all_trades.rows.empty() && feeds.all_trades.rows.at(0).date == date) {
    take(feeds.all_trades.rows.at(0).time);
  }
  for (const auto& [security, store] : feeds.minutes.by_security) {
    if (store.bars.empty()) continue;
    const MinuteBar& bar = store.bars.front();
    if ((bar.date != 0 ? bar.date : date) == date) take(bar.time);
  }
  return first;
}

// The all trades in the order of their rows: a day whose last row of the
// date is earlier in the day than its first has passed midnight.
int32_t opening_by_all_trades(const AllTradesTable& table, int32_t date) noexcept {
  const auto& rows = table.rows;
  if (rows.size() < 2) return -1;
  const AllTradeEntry& first = rows.at(0);
  const AllTradeEntry& last = rows.at(rows.size() - 1);
  if (first.date != date || last.date != date || last.time >= first.time) return -1;
  return minute_of(first.time);
}

// A minute store holds a day in the calendar's order, a minute after
// midnight on the day after the trading date: its first minute of the date
// opened a day that passed midnight when it holds such a minute too.
int32_t opening_by_minutes(const MinuteStores& stores, int32_t date) noexcept {
  int32_t opening = -1;
  for (const auto& [security, store] : stores.by_security) {
    if (store.bars.size() < 2) continue;
    const MinuteBar& first = store.bars.front();
    const int32_t first_date = first.date != 0 ? first.date : date;
    if (first_date != date || store.bars.back().date <= date) continue;
    opening = opening < 0 ? first.time : std::min(opening, first.time);
  }
  return opening;
}

}  // namespace

int32_t opening_of_day_past_midnight(const FeedTables& feeds, int32_t date) noexcept {
  const int32_t by_trades = opening_by_all_trades(feeds.all_trades, date);
  const int32_t by_minutes = opening_by_minutes(feeds.minutes, date);
  if (by_trades >= 0 && by_minutes >= 0) return std::min(by_trades, by_minutes);
  if (by_trades >= 0 || by_minutes >= 0) return std::max(by_trades, by_minutes);
  const int32_t first = first_moment(feeds, date);
  return first >= kHalfDay ? first - kHalfDay : -1;
}

}  // namespace kelda::kelapi
