// The trade messages the library receives: every older form is brought to the
// newest one and handled as a received trade (see messages/handlers.h for the
// rules every handler follows).
#include "messages/handlers.h"
#include "session/handler_support.h"
#include "trades/trade_forms.h"
#include "trades/trades.h"

namespace kelda::kelapi {
namespace {

constexpr auto take_older_trade = [](Library& lib, const auto& form) { on_trade(lib, newest_trade(form)); };

constexpr MessageHandlerEntry kTradeMessages[] = {
    {0x002D, on_received_signal<on_trades_restart>},
    {0x806F, on_received<Msg806F_Trade, on_trade, KELAPI_RECORD_END(Msg806F_Trade, short_text)>},
    {0x806E, on_received<Msg806E_Trade, take_older_trade, KELAPI_RECORD_END(Msg806E_Trade, short_text)>},
    {0x806B, on_received<Msg806B_Trade, take_older_trade, KELAPI_RECORD_END(Msg806B_Trade, plain_text)>},
    {0x806A, on_received<Msg806A_Trade, take_older_trade, KELAPI_RECORD_END(Msg806A_Trade, plain_text)>},
    {0x8027, on_received<Msg8027_Trade, take_older_trade, KELAPI_RECORD_END(Msg8027_Trade, fee3)>},
    {0x8026, on_received<Msg8026_Trade, take_older_trade, KELAPI_RECORD_END(Msg8026_Trade, fee3)>},
    {0x00DF, on_received<Msg00DF_Trade, take_older_trade, KELAPI_RECORD_END(Msg00DF_Trade, short2)>},
    {0x800D, on_received<Msg800D_Trade, take_older_trade, KELAPI_RECORD_END(Msg800D_Trade, single_value)>},
    {0x00CA, on_received<Msg00CA_Trade, take_older_trade, KELAPI_RECORD_END(Msg00CA_Trade, short2)>},
};

}  // namespace

std::span<const MessageHandlerEntry> trade_messages() { return kTradeMessages; }

}  // namespace kelda::kelapi
