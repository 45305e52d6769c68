// What a call that sends answers when the link refuses its message: one rule
// for every export that sends and answers at once.
//
// No link: KELAPI_E_NOT_CONNECTED. The link ending (lost or being closed,
// the library not told yet): KELAPI_E_LINK_ENDING. The send queue full (the
// server takes nothing): KELAPI_E_SEND_QUEUE_FULL. Anything else the stack
// refuses: KELAPI_E_CONNECT_FAILED, the stack's reason being the last error
// text.
//
// Threading: the library lock held. Errors: results only; nothing throws.
#pragma once

#include <cstdint>

#include "core/table_context.h"
#include "keldaapi/keldaapi.h"

namespace kelda::kelapi {

// The result of a message the link has just refused (send_message gave 0).
KelapiResult send_refusal(const TableContext& ctx);

// Sends a message for a call that answers its caller: KELAPI_OK when it went
// out, else send_refusal.
KelapiResult send_for_call(TableContext& ctx, uint16_t id, const void* record);

}  // namespace kelda::kelapi
