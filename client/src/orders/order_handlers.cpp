// The order messages the library receives, as rows (core/message_rows.h):
// every older layout is brought to the newest form.
#include <type_traits>

#include "orders/order_forms.h"
#include "orders/orders.h"
#include "core/message_rows.h"

namespace kelda::kelapi {
namespace {

// The newest form goes to on_order as received. Every older form is first converted by
// newest_order using the context's trade date.
constexpr auto take_order = [](TableContext& ctx, OrderTable& orders, const auto& form) {
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(form)>, Msg807B_Order>) {
    on_order(ctx, orders, form);
  } else {
    on_order(ctx, orders, newest_order(form, static_cast<int32_t>(ctx.trade_date())));
  }
};

using OrderRows = RowsOf<OrderTable>;

// Every order form shares take_order. The row for 0x002E is the restart signal, and it asks the
// server for the orders again.
constexpr MessageRow kOrderMessages[] = {
    OrderRows::signal<on_orders_restart>(0x002E),
    OrderRows::received<Msg807B_Order, take_order, KELAPI_RECORD_END(Msg807B_Order, word5)>(0x807B),
    OrderRows::received<Msg807A_Order, take_order, KELAPI_RECORD_END(Msg807A_Order, word5)>(0x807A),
    OrderRows::received<Msg805B_Order, take_order, KELAPI_RECORD_END(Msg805B_Order, long_text)>(0x805B),
    OrderRows::received<Msg805A_Order, take_order, KELAPI_RECORD_END(Msg805A_Order, long_text)>(0x805A),
    OrderRows::received<Msg800F_Order, take_order, KELAPI_RECORD_END(Msg800F_Order, word3)>(0x800F),
    OrderRows::received<Msg800E_Order, take_order, KELAPI_RECORD_END(Msg800E_Order, word3)>(0x800E),
    OrderRows::received<Msg00F6_Order, take_order, KELAPI_RECORD_END(Msg00F6_Order, word2)>(0x00F6),
    OrderRows::received<Msg00F4_Order, take_order, KELAPI_RECORD_END(Msg00F4_Order, word2)>(0x00F4),
};

}  // namespace

TableMessages<OrderTable> order_messages() { return {kOrderMessages}; }

}  // namespace kelda::kelapi
