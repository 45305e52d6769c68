// The stop-order messages the library receives, as rows
// (core/message_rows.h): every older layout is brought to the newest form.
#include "core/message_rows.h"
#include "stop_orders/stop_order_forms.h"
#include "stop_orders/stop_orders.h"

namespace kelda::kelapi {
namespace {

constexpr auto take_older_stop_order = [](TableContext& ctx, StopOrderTable& stop_orders, const auto& form) {
  on_stop_order(ctx, stop_orders, newest_stop_order(form));
};

using StopOrderRows = RowsOf<StopOrderTable>;

constexpr MessageRow kStopOrderMessages[] = {
    StopOrderRows::signal<on_stop_orders_restart>(0x00A4),
    StopOrderRows::received<Msg808F_StopOrder, on_stop_order, KELAPI_RECORD_END(Msg808F_StopOrder, word6)>(0x808F),
    StopOrderRows::received<Msg8059_StopOrder, take_older_stop_order, KELAPI_RECORD_END(Msg8059_StopOrder, filled)>(
        0x8059),
    StopOrderRows::received<Msg00F3_StopOrder, take_older_stop_order, KELAPI_RECORD_END(Msg00F3_StopOrder, filled)>(
        0x00F3),
};

}  // namespace

TableMessages<StopOrderTable> stop_order_messages() { return {kStopOrderMessages}; }

}  // namespace kelda::kelapi
