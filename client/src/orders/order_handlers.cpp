// The order messages the library receives: every older layout is brought to
// the newest form (see messages/handlers.h for the rules every handler
// follows).
#include <type_traits>

#include "messages/handlers.h"
#include "orders/order_forms.h"
#include "orders/orders.h"
#include "session/handler_support.h"

namespace kelda::kelapi {
namespace {

constexpr auto take_order = [](Library& lib, const auto& form) {
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(form)>, Msg807B_Order>) {
    on_order(lib, form);
  } else {
    on_order(lib, newest_order(form, static_cast<int32_t>(lib.trade_date())));
  }
};

constexpr MessageHandlerEntry kOrderMessages[] = {
    {0x002E, on_received_signal<on_orders_restart>},
    {0x807B, on_received<Msg807B_Order, take_order, KELAPI_RECORD_END(Msg807B_Order, word5)>},
    {0x807A, on_received<Msg807A_Order, take_order, KELAPI_RECORD_END(Msg807A_Order, word5)>},
    {0x805B, on_received<Msg805B_Order, take_order, KELAPI_RECORD_END(Msg805B_Order, long_text)>},
    {0x805A, on_received<Msg805A_Order, take_order, KELAPI_RECORD_END(Msg805A_Order, long_text)>},
    {0x800F, on_received<Msg800F_Order, take_order, KELAPI_RECORD_END(Msg800F_Order, word3)>},
    {0x800E, on_received<Msg800E_Order, take_order, KELAPI_RECORD_END(Msg800E_Order, word3)>},
    {0x00F6, on_received<Msg00F6_Order, take_order, KELAPI_RECORD_END(Msg00F6_Order, word2)>},
    {0x00F4, on_received<Msg00F4_Order, take_order, KELAPI_RECORD_END(Msg00F4_Order, word2)>},
};

}  // namespace

std::span<const MessageHandlerEntry> order_messages() { return kOrderMessages; }

}  // namespace kelda::kelapi
