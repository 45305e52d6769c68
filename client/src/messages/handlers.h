// The handler of the messages that the client library accepts and drops:
// messages it has no use for, messages it ignores, and older forms of
// negotiated deals, trades and reports whose field order is not known
// (registered with no fields). The handler table (message_set.h) binds their
// ids to it; every other received id belongs to a table's rows
// (core/message_rows.h).
//
// It runs on the library's receive thread (the protocol library calls it
// from zn_recvmsg), does nothing and throws nothing.
#pragma once

#include <cstdint>

#include "zn_de/message_layout.h"

namespace kelda::kelapi {

void on_dropped_message(uint16_t id, const void* record);

}  // namespace kelda::kelapi
