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
std::span<const MessageHandlerEntry> futures_messages();      // futures/futures.cpp
std::span<const MessageHandlerEntry> position_messages();     // positions/positions.cpp
std::span<const MessageHandlerEntry> firm_messages();         // firms/firms.cpp
std::span<const MessageHandlerEntry> depo_account_messages();  // firms/depo_accounts.cpp
std::span<const MessageHandlerEntry> news_messages();         // news/news.cpp
std::span<const MessageHandlerEntry> rule_file_messages();    // rules/rule_files.cpp
std::span<const MessageHandlerEntry> limit_messages();        // limits/limits.cpp
std::span<const MessageHandlerEntry> multipart_messages();    // multipart/multipart.cpp

// Messages that are accepted and dropped: messages the library has no use
// for, messages it ignores, and older forms of negotiated deals, trades and
// reports whose field order is not known (registered with no fields).
void on_dropped_message(uint16_t id, const void* record);

}  // namespace kelda::kelapi
