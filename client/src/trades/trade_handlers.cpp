// The trade messages the library receives, as rows (core/message_rows.h):
// every older form is brought to the newest one and handled as a received
// trade.
#include "core/message_rows.h"
#include "trades/trade_forms.h"
#include "trades/trades.h"

namespace kelda::kelapi {
namespace {

// Each older form is brought to the newest one by newest_trade and passed to on_trade, so the
// table only ever holds newest-form rows and one handler decides on repetition, gap and security.
constexpr auto take_older_trade = [](TableContext& ctx, TradeTable& trades, const auto& form) {
  on_trade(ctx, trades, newest_trade(form));
};

using TradeRows = RowsOf<TradeTable>;

// Message 0x002D only restarts the trade requests. Each other row binds a message number to its
// form, the handler and the end of the form's last field as KELAPI_RECORD_END gives it. Only
// 0x806F goes straight to on_trade.
constexpr MessageRow kTradeMessages[] = {
    TradeRows::signal<on_trades_restart>(0x002D),
    TradeRows::received<Msg806F_Trade, on_trade, KELAPI_RECORD_END(Msg806F_Trade, short_text)>(0x806F),
    TradeRows::received<Msg806E_Trade, take_older_trade, KELAPI_RECORD_END(Msg806E_Trade, short_text)>(0x806E),
    TradeRows::received<Msg806B_Trade, take_older_trade, KELAPI_RECORD_END(Msg806B_Trade, plain_text)>(0x806B),
    TradeRows::received<Msg806A_Trade, take_older_trade, KELAPI_RECORD_END(Msg806A_Trade, plain_text)>(0x806A),
    TradeRows::received<Msg8027_Trade, take_older_trade, KELAPI_RECORD_END(Msg8027_Trade, fee3)>(0x8027),
    TradeRows::received<Msg8026_Trade, take_older_trade, KELAPI_RECORD_END(Msg8026_Trade, fee3)>(0x8026),
    TradeRows::received<Msg00DF_Trade, take_older_trade, KELAPI_RECORD_END(Msg00DF_Trade, short2)>(0x00DF),
    TradeRows::received<Msg800D_Trade, take_older_trade, KELAPI_RECORD_END(Msg800D_Trade, single_value)>(0x800D),
    TradeRows::received<Msg00CA_Trade, take_older_trade, KELAPI_RECORD_END(Msg00CA_Trade, short2)>(0x00CA),
};

}  // namespace

// The rows are bound to the trade table of whoever dispatches them.
TableMessages<TradeTable> trade_messages() { return {kTradeMessages}; }

}  // namespace kelda::kelapi
