// The minute-bar messages the library receives, as rows (core/message_rows.h):
// history bounds, history bars, ticks and minute updates in their current
// and older layouts.
#include "core/message_rows.h"
#include "data_lines/feed_tables.h"
#include "messages/records_feeds.h"
#include "minutes/minutes.h"

namespace kelda::kelapi {
namespace {

// Returns the context's trade date narrowed to 32 bits. Records that carry no date of their own
// fall back to it.
int32_t today(const TableContext& ctx) { return static_cast<int32_t>(ctx.trade_date()); }

// Packs open, high, low, close and volume in that order for on_minute_history_bar. The date is
// today's unless the record has a date member and dated is true.
void put_history_bar(TableContext& ctx, FeedTables& feeds, const auto& m, bool dated) {
  const int32_t ohlcv[5] = {m.open, m.high, m.low, m.close, m.volume};
  int32_t date = today(ctx);
  // The requires-expression is checked at compile time. For record types without a date, this line
  // is dropped instead of failing to compile.
  if constexpr (requires { m.date; }) date = dated ? m.date : date;
  on_minute_history_bar(ctx, feeds.minutes, m.security_id, date, ohlcv, m.time);
}

constexpr auto take_dated_bar = [](TableContext& ctx, FeedTables& feeds, const auto& m) {
  put_history_bar(ctx, feeds, m, true);
};
// Passes false, so even a record with a date member is filed under today's date.
constexpr auto take_bar = [](TableContext& ctx, FeedTables& feeds, const auto& m) {
  put_history_bar(ctx, feeds, m, false);
};

// Unlike history bars, ticks use their own date whenever the record type has one, with no flag to
// turn it off.
constexpr auto take_tick = [](TableContext& ctx, FeedTables& feeds, const auto& m) {
  int32_t date = today(ctx);
  if constexpr (requires { m.date; }) date = m.date;
  on_minute_tick(ctx, feeds, m.security_id, date, m.time, m.price, m.quantity);
};

constexpr auto take_update = [](TableContext& ctx, FeedTables& feeds, const auto& m) {
  const int32_t ohlcv[5] = {m.open, m.high, m.low, m.close, m.volume};
  int32_t date = today(ctx);
  if constexpr (requires { m.date; }) date = m.date;
  on_minute_update(ctx, feeds, m.security_id, date, m.time, ohlcv);
};

// m.value is narrowed to 32 bits before it reaches the minutes code.
constexpr auto take_history_begins = [](TableContext& ctx, FeedTables& feeds, const auto& m) {
  on_minutes_history_begins(ctx, feeds, static_cast<int32_t>(m.value));
};
constexpr auto take_history_ends = [](TableContext& ctx, FeedTables& feeds, const auto& m) {
  on_minutes_history_ends(ctx, feeds, static_cast<int32_t>(m.value));
};

using MinuteRows = RowsOf<FeedTables>;

// The current and older layouts of one message share a handler. Each generic lambda is
// instantiated once per record type, so a record needs only the members its handler reads.
constexpr MessageRow kMinuteMessages[] = {
    MinuteRows::received<Msg802E_HistoryBegins, take_history_begins>(0x802E),
    MinuteRows::received<Msg00E6_HistoryBeginsOld, take_history_begins>(0x00E6),
    MinuteRows::received<Msg8030_HistoryEnds, take_history_ends>(0x8030),
    MinuteRows::received<Msg00E8_HistoryEndsOld, take_history_ends>(0x00E8),
    MinuteRows::received<Msg8063_MinuteBar, take_dated_bar>(0x8063),
    MinuteRows::received<Msg802B_MinuteBar, take_bar>(0x802B),
    MinuteRows::received<Msg00E3_MinuteBarOld, take_bar>(0x00E3),
    MinuteRows::received<Msg8064_Tick, take_tick>(0x8064),
    MinuteRows::received<Msg802C_Tick, take_tick>(0x802C),
    MinuteRows::received<Msg00E4_TickOld, take_tick>(0x00E4),
    MinuteRows::received<Msg8093_MinuteUpdate, take_update>(0x8093),
    MinuteRows::received<Msg8092_MinuteUpdate, take_update>(0x8092),
};

}  // namespace

TableMessages<FeedTables> minute_messages() { return {kMinuteMessages}; }

}  // namespace kelda::kelapi
