/*
 * Turns a send the link refused into a caller's result: no connection comes first, then the
 * stack's last error text is matched against the two known reasons.
 */
#include "core/send_refusal.h"

#include <string_view>

namespace kelda::kelapi {

KelapiResult send_refusal(const TableContext& ctx) {
  if (!ctx.connected()) return KELAPI_E_NOT_CONNECTED;
  const std::string_view why = ctx.last_error_text();
  // Exact text match; any other reason, an empty one included, falls through to
  // KELAPI_E_CONNECT_FAILED.
  if (why == kSendQueueFullReason) return KELAPI_E_SEND_QUEUE_FULL;
  if (why == kLinkEndingReason) return KELAPI_E_LINK_ENDING;
  return KELAPI_E_CONNECT_FAILED;
}

KelapiResult send_for_call(TableContext& ctx, uint16_t id, const void* record) {
  return ctx.send_message(id, record) != 0 ? KELAPI_OK : send_refusal(ctx);
}

}  // namespace kelda::kelapi
