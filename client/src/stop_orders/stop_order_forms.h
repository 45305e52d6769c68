// The older stop-order forms brought to the newest one, field by field (the
// members every order form carries as the order forms do): a field the older
// form lacks is zero, texts are copied bounded. Pure, any thread.
#pragma once

#include <cstring>

#include "messages/records_orders.h"
#include "orders/order_forms.h"

namespace kelda::kelapi {

template <typename Old>
Msg808F_StopOrder newest_stop_order(const Old& o) {
  Msg808F_StopOrder n;
  std::memset(&n, 0, sizeof n);
  copy_order_members(n, o);
  n.short1 = o.short1;
  n.stop_price = o.stop_price;
  n.placed_order = o.placed_order;
  n.expiry_date = o.expiry_date;
  n.condition_security = o.condition_security;
  n.linked_order = o.linked_order;
  n.linked_price = o.linked_price;
  n.kind = o.kind;
  n.value8 = o.value8;
  n.options = o.options;
  n.offset = o.offset;
  n.spread = o.spread;
  n.word3 = o.word3;
  n.filled = o.filled;
  return n;
}

}  // namespace kelda::kelapi
