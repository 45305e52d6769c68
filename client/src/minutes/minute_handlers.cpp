// The minute-bar messages the library receives (history bounds, history bars,
// ticks and minute updates in their current and older layouts).
#include "messages/handlers.h"
#include "messages/records_feeds.h"
#include "minutes/minutes.h"
#include "session/handler_support.h"

namespace kelda::kelapi {
namespace {

int32_t today(const Library& lib) { return static_cast<int32_t>(lib.trade_date()); }

void put_history_bar(Library& lib, const auto& m, bool dated) {
  const int32_t ohlcv[5] = {m.open, m.high, m.low, m.close, m.volume};
  int32_t date = today(lib);
  if constexpr (requires { m.date; }) date = dated ? m.date : date;
  on_minute_history_bar(lib, m.security_id, date, ohlcv, m.time);
}

constexpr auto take_dated_bar = [](Library& lib, const auto& m) { put_history_bar(lib, m, true); };
constexpr auto take_bar = [](Library& lib, const auto& m) { put_history_bar(lib, m, false); };

constexpr auto take_tick = [](Library& lib, const auto& m) {
  int32_t date = today(lib);
  if constexpr (requires { m.date; }) date = m.date;
  on_minute_tick(lib, m.security_id, date, m.time, m.price, m.quantity);
};

constexpr auto take_update = [](Library& lib, const auto& m) {
  const int32_t ohlcv[5] = {m.open, m.high, m.low, m.close, m.volume};
  int32_t date = today(lib);
  if constexpr (requires { m.date; }) date = m.date;
  on_minute_update(lib, m.security_id, date, m.time, ohlcv);
};

constexpr auto take_history_begins = [](Library& lib, const auto& m) {
  on_minutes_history_begins(lib, static_cast<int32_t>(m.value));
};
constexpr auto take_history_ends = [](Library& lib, const auto& m) {
  on_minutes_history_ends(lib, static_cast<int32_t>(m.value));
};

constexpr MessageHandlerEntry kMinuteMessages[] = {
    {0x802E, on_received<Msg802E_HistoryBegins, take_history_begins>},
    {0x00E6, on_received<Msg00E6_HistoryBeginsOld, take_history_begins>},
    {0x8030, on_received<Msg8030_HistoryEnds, take_history_ends>},
    {0x00E8, on_received<Msg00E8_HistoryEndsOld, take_history_ends>},
    {0x8063, on_received<Msg8063_MinuteBar, take_dated_bar>},
    {0x802B, on_received<Msg802B_MinuteBar, take_bar>},
    {0x00E3, on_received<Msg00E3_MinuteBarOld, take_bar>},
    {0x8064, on_received<Msg8064_Tick, take_tick>},
    {0x802C, on_received<Msg802C_Tick, take_tick>},
    {0x00E4, on_received<Msg00E4_TickOld, take_tick>},
    {0x8093, on_received<Msg8093_MinuteUpdate, take_update>},
    {0x8092, on_received<Msg8092_MinuteUpdate, take_update>},
};

}  // namespace

std::span<const MessageHandlerEntry> minute_messages() { return kMinuteMessages; }

}  // namespace kelda::kelapi
