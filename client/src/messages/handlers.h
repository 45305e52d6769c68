// Handlers of the messages that the client library receives: the handler
// table of message_set.h binds each received id to one of them.
//
// A table that names its messages as rows gives them to the handler table
// through its *_messages() function below: rows of {id, handler}, each
// handler made from the record type (records_*.h) and the table's own
// function (session/handler_support.h). The other tables still define one
// on_<id>_<name> handler per message, declared here.
//
// A handler runs on the library's receive thread with the library mutex held
// (the protocol library calls it from zn_recvmsg). It gets the message id and
// the decoded record, whose type is named beside each declaration (records_*.h;
// "no fields" for an empty message). The record belongs to the protocol
// library and is freed when the handler returns: a handler copies what it
// keeps. A handler returns nothing and throws nothing.
#pragma once

#include <cstdint>
#include <span>

#include "zn_de/message_layout.h"

namespace kelda::kelapi {

// The rows of the tables that name their messages, each defined in the
// table's own folder.
std::span<const MessageHandlerEntry> trade_messages();        // trades/trade_handlers.cpp
std::span<const MessageHandlerEntry> stop_order_messages();   // stop_orders/stop_orders.cpp
std::span<const MessageHandlerEntry> trade_account_messages();  // accounts/trade_accounts.cpp
std::span<const MessageHandlerEntry> negotiated_messages();   // negotiated/negotiated.cpp
std::span<const MessageHandlerEntry> trader_messages();       // traders/traders.cpp
std::span<const MessageHandlerEntry> two_factor_messages();   // two_factor/two_factor.cpp
std::span<const MessageHandlerEntry> transaction_messages();  // transactions/transactions.cpp
std::span<const MessageHandlerEntry> minute_messages();       // minutes/minute_handlers.cpp
std::span<const MessageHandlerEntry> all_trade_messages();    // all_trades/all_trade_handlers.cpp
std::span<const MessageHandlerEntry> quote_messages();        // quotes/quote_handlers.cpp
std::span<const MessageHandlerEntry> price_messages();        // prices/price_handlers.cpp
std::span<const MessageHandlerEntry> value_messages();        // values/value_handlers.cpp

// Messages that are accepted and dropped: messages the library has no use
// for, messages it ignores, and older forms of negotiated deals, trades and
// reports whose field order is not known (registered with no fields).
void on_dropped_message(uint16_t id, const void* record);

}  // namespace kelda::kelapi
