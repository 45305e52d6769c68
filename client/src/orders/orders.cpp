// What the order messages do, the booking and the reads of the table.
#include "orders/orders.h"

#include <cstring>

#include "core/diag.h"
#include "core/numbers.h"
#include "core/sequenced_row_read.h"
#include "core/table_rows.h"
#include "core/text_util.h"
#include "market/class_gate.h"
#include "orders/order_forms.h"
#include "platform/last_error.h"

namespace kelda::kelapi {
namespace {

// on_order journals only under tag 67. The other three tags are only met in replay, where each
// older form is converted with the current trade date and has its server security id localised.
constexpr uint8_t kJournalOrder = 67;
constexpr uint8_t kJournalOrder805B = 50;
constexpr uint8_t kJournalOrder800F = 43;
constexpr uint8_t kJournalOrderF6 = 35;
constexpr uint16_t kMsgOrdersRequest = 0x1E;
constexpr uint16_t kMsgOrderRequest = 0x1F;
constexpr uint32_t kOrderActive = 0x1;
// When either init flag is set, get_order removes a row once it has been read.
constexpr uint32_t kReadOnceFlags = 0x100 | 0x200;

constexpr auto announce_order = held_row_announcer<KELAPI_EVENT_NEWORDER, OrderRow>;

// Stores a row whose security field already holds the local index.
OrderTable::Put store(OrderTable& orders, const OrderRow& row) {
  // Each text goes through copy_order_text, which always writes a zero into its last byte. A text
  // received with no terminator therefore comes out one character shorter, never unterminated.
  OrderRow r = row;
  copy_order_text(r.comment, row.comment);
  copy_order_text(r.text2, row.text2);
  copy_order_text(r.text1, row.text1);
  copy_order_text(r.account, row.account);
  copy_order_text(r.text3, row.text3);
  copy_order_text(r.text4, row.text4);
  copy_order_text(r.long_text, row.long_text);
  return orders.put_row(r);
}

// The local form of a received order, or false for an unknown security.
bool localise(const TableContext& ctx, OrderRow& order) {
  const int64_t s = ctx.securities.find_by_server_id(order.security);
  if (s < 0) {
    diag("CRITICAL ERROR: received order (seqnumber = %d) with unknown sid!\n", order.sequence);
    return false;
  }
  order.security = static_cast<int32_t>(s);
  return true;
}

// The caller has checked that the payload is exactly sizeof(Old). An unknown security drops the
// entry silently, with no missed-row bookkeeping.
template <typename Old>
void replay_older(TableContext& ctx, OrderTable& orders, std::span<const uint8_t> payload) {
  Old old;
  std::memcpy(&old, payload.data(), sizeof old);
  OrderRow row = newest_order(old, static_cast<int32_t>(ctx.trade_date()));
  if (!localise(ctx, row)) return;
  store(orders, row);
}

}  // namespace

void on_order(TableContext& ctx, OrderTable& orders, const OrderRow& order) {
  // A sequence that is being held back is ignored here, and nothing of it is stored or journalled.
  if (orders.missed.holds_back(order.sequence)) return;
  OrderRow row = order;
  if (!localise(ctx, row)) {
    orders.missed.dropped(ctx, order.sequence);
    return;
  }
  // This call sees the table as it was before the row is stored. The request after the hold,
  // below, sees the table with the row in it.
  orders.missed.taken_in_run(ctx, order.sequence, after_last_row(orders));
  const OrderTable::Put stored = store(orders, row);
  // The journal gets the stored row with its security already localised, so tag 67 replay stores
  // it without a second localise.
  ctx.journal_write(kJournalOrder, &stored.row, sizeof stored.row, true);
  announce_new_row<KELAPI_EVENT_NEWORDER>(ctx, orders.announced, stored.changed, stored.row);
  orders.missed.ask_after_hold(ctx, kMsgOrdersRequest, after_last_row(orders));
}

void on_orders_restart(TableContext& ctx, OrderTable&) { ask_rows_again(ctx, Booked::orders, kMsgOrdersRequest); }

bool replay_order(TableContext& ctx, OrderTable& orders, uint8_t tag, std::span<const uint8_t> payload) {
  switch (tag) {
    // Each tag accepts only a body of exactly its form's size. Any other size, or an unknown tag,
    // returns false.
    case kJournalOrder:
      if (payload.size() != sizeof(OrderRow)) return false;
      {
        OrderRow row;
        std::memcpy(&row, payload.data(), sizeof row);
        store(orders, row);
      }
      return true;
    case kJournalOrder805B:
      if (payload.size() != sizeof(Msg805B_Order)) return false;
      replay_older<Msg805B_Order>(ctx, orders, payload);
      return true;
    case kJournalOrder800F:
      if (payload.size() != sizeof(Msg800F_Order)) return false;
      replay_older<Msg800F_Order>(ctx, orders, payload);
      return true;
    case kJournalOrderF6:
      if (payload.size() != sizeof(Msg00F6_Order)) return false;
      replay_older<Msg00F6_Order>(ctx, orders, payload);
      return true;
    default:
      return false;
  }
}

void run_book_orders(TableContext& ctx, OrderTable& orders) {
  announce_and_request_rows(ctx, orders, announce_order(orders.announced), kMsgOrdersRequest, kMsgOrderRequest,
                            kOrderActive);
}

void ask_for_missed_orders(TableContext& ctx, OrderTable& orders) {
  orders.missed.ask_again(ctx, kMsgOrdersRequest, after_last_row(orders));
}

void announce_orders_of_class(TableContext& ctx, OrderTable& orders, int32_t class_index) {
  announce_rows_of_class(ctx, orders, class_index, announce_order(orders.announced));
}

KelapiResult book_orders(TableContext& ctx) { return book_table(ctx, Booked::orders, kCommandBookOrders); }

KelapiResult get_order(TableContext& ctx, OrderTable& orders, uint32_t number, KelapiOrderRecord* record, uint32_t size,
                       uint32_t expected_size) {
  ContextLock lock(ctx);
  const OrderRow* o = nullptr;
  if (const KelapiResult found = find_row_to_read(ctx, orders, number, record, size, expected_size, o);
      found != KELAPI_OK) {
    return found;
  }

  KelapiOrderRecord r;
  std::memset(&r, 0, sizeof r);
  // A security whose class is not found leaves scale at 0 and both caller numbers at 0. Found ones
  // are reported as their index plus 1.
  int scale = 0;
  const int32_t c = class_of_security(ctx, o->security);
  if (c >= 0) {
    scale = ctx.securities.at(static_cast<std::size_t>(o->security)).h.scale;
    r.class_number = static_cast<uint32_t>(c) + 1;
    r.security_number = static_cast<uint32_t>(o->security) + 1;
  }
  // Example: a value of 12345 reads as 123.45. The price and second price use the security's own
  // scale instead.
  r.amount1 = scale_down(o->amount1, 2);  // the scale rule; value and amount 2 are divided
  r.order_number = o->number;
  r.price = scaled_to_double(o->price, scale);
  r.value = o->value / 100.0;
  r.amount2 = o->amount2 / 100.0;
  r.second_price = scaled_to_double(o->second_price, scale);
  r.balance = o->balance;
  r.flags = o->flags;
  r.time = o->time;
  r.quantity = o->quantity;
  r.row_number = static_cast<uint32_t>(o->sequence) + 1;
  r.word1 = o->word1;
  r.word2 = o->word2;
  r.word3 = o->word3;
  r.trade_date = o->trade_date;
  copy_bounded(r.account, o->account, 12);
  copy_bounded(r.comment, o->comment, 20);
  copy_bounded(r.text3, o->text3, 12);
  copy_bounded(r.text1, o->text1, 12);
  copy_bounded(r.text2, o->text2, 12);
  copy_bounded(r.text4, o->text4, 12);
  copy_bounded(r.long_text, o->long_text, 64);
  // Word 4, the 8-byte value and word 5 belong to the longer record; the
  // shorter one ends with 4 zero bytes where word 4 would be.
  if (size == sizeof r) {
    r.word4 = o->word4;
    r.value8 = o->value8;
    r.word5 = o->word5;
  }
  // Only size bytes reach the caller, so a shorter record receives the leading part of r.
  std::memcpy(record, &r, size);

  // Removal comes last because o points into the table, and every field is read through it first.
  if ((ctx.init_flags() & kReadOnceFlags) != 0) orders.remove(o->sequence);
  return KELAPI_OK;
}

}  // namespace kelda::kelapi
