// The nine all-trades layouts the library receives, as rows
// (core/message_rows.h): each is converted to the stored entry (later fields of the shorter layouts stay 0, a missing
// date is the current trade date) and added.
#include <algorithm>
#include <cstring>

#include "all_trades/all_trades.h"
#include "core/message_rows.h"
#include "data_lines/feed_tables.h"

namespace kelda::kelapi {
namespace {

// The fields every layout carries.
template <typename Record>
AllTradeEntry common_fields(const Record& m) {
  AllTradeEntry e{};
  e.sequence = m.sequence;
  e.trade_number = m.trade_number;
  e.time = m.time;
  e.security = m.security;
  e.price = m.price;
  e.quantity = m.quantity;
  std::memcpy(e.code, m.code, std::min(sizeof e.code, sizeof m.code));
  e.code[sizeof e.code - 1] = '\0';
  return e;
}

// The amounts of the layouts that carry them up to amount3.
template <typename Record>
void amounts(AllTradeEntry& e, const Record& m) {
  e.value = m.value;
  e.amount2 = m.amount2;
  e.amount3 = m.amount3;
}

// The fields after the code of the longest layouts.
template <typename Record>
void tail(AllTradeEntry& e, const Record& m) {
  e.rate = m.rate;
  e.amount5 = m.amount5;
  e.amount6 = m.amount6;
  e.word = m.word;
}

int32_t trade_day(const TableContext& ctx) { return static_cast<int32_t>(ctx.trade_date()); }

// What a row hands the record to: its conversion to the stored entry, and
// how the trade's value is had.
template <TradeValue value, auto convert>
constexpr auto take =
    [](TableContext& ctx, FeedTables& feeds, const auto& m) { on_all_trade(ctx, feeds, convert(ctx, m), value); };

constexpr auto convert_8025 = [](TableContext&, const Msg8025_AllTrade& m) { return m; };

// A shorter layout: the fields it carries, the current trade date when it
// carries none, and 0 for the rest.
constexpr auto convert_shorter = [](TableContext& ctx, const auto& m) {
  AllTradeEntry e = common_fields(m);
  if constexpr (requires { m.date; }) {
    e.date = m.date;
  } else {
    e.date = trade_day(ctx);
  }
  if constexpr (requires { m.flags; }) e.flags = m.flags;
  if constexpr (requires { m.amount2; }) amounts(e, m);
  if constexpr (requires { m.rate; }) tail(e, m);
  return e;
};

using enum TradeValue;

using AllTradeRows = RowsOf<FeedTables>;

constexpr MessageRow kAllTradeMessages[] = {
    AllTradeRows::received<Msg8025_AllTrade, take<given, convert_8025>, KELAPI_RECORD_END(Msg8025_AllTrade, word)>(
        0x8025),
    AllTradeRows::received<Msg8024_AllTrade, take<given, convert_shorter>, KELAPI_RECORD_END(Msg8024_AllTrade, word)>(
        0x8024),
    AllTradeRows::received<Msg8023_AllTrade, take<given, convert_shorter>, KELAPI_RECORD_END(Msg8023_AllTrade, code)>(
        0x8023),
    AllTradeRows::received<Msg8022_AllTrade, take<given, convert_shorter>, KELAPI_RECORD_END(Msg8022_AllTrade, code)>(
        0x8022),
    AllTradeRows::received<Msg8021_AllTrade, take<computed, convert_shorter>,
                           KELAPI_RECORD_END(Msg8021_AllTrade, code)>(0x8021),
    AllTradeRows::received<Msg8020_AllTrade, take<computed, convert_shorter>,
                           KELAPI_RECORD_END(Msg8020_AllTrade, code)>(0x8020),
    AllTradeRows::received<Msg00E1_AllTrade, take<given, convert_shorter>, KELAPI_RECORD_END(Msg00E1_AllTrade, word)>(
        0x00E1),
    AllTradeRows::received<Msg00E0_AllTrade, take<given, convert_shorter>, KELAPI_RECORD_END(Msg00E0_AllTrade, code)>(
        0x00E0),
    AllTradeRows::received<Msg00E9_AllTrade, take<computed_scaled, convert_shorter>,
                           KELAPI_RECORD_END(Msg00E9_AllTrade, code)>(0x00E9),
};

}  // namespace

TableMessages<FeedTables> all_trade_messages() { return {kAllTradeMessages}; }

}  // namespace kelda::kelapi
