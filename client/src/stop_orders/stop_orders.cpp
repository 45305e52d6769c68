// What the stop-order messages do, the booking and the reads of the table.
#include "stop_orders/stop_orders.h"

#include <cstring>

#include "core/diag.h"
#include "core/numbers.h"
#include "core/text_util.h"
#include "market/class_gate.h"
#include "core/sequenced_row_read.h"
#include "core/table_rows.h"
#include "orders/order_forms.h"
#include "platform/last_error.h"
#include "stop_orders/stop_order_forms.h"

namespace kelda::kelapi {
namespace {

// Journal tag of a stored newest-form row. The two below tag the older 0x8059 and 0xF3 forms,
// which only replay reads here.
constexpr uint8_t kJournalStopOrder = 74;
constexpr uint8_t kJournalStopOrder8059 = 51;
constexpr uint8_t kJournalStopOrderF3 = 34;
// Message ids of the two requests handed to the booking and missed-row helpers.
constexpr uint16_t kMsgStopOrdersRequest = 0xA2;
constexpr uint16_t kMsgStopOrderRequest = 0xA3;
constexpr uint32_t kStopOrderActive = 0x1;
// Option bits that make get_stop_order read the offset and the spread with scale 2 instead of the
// security's scale.
constexpr uint32_t kOffsetInPercent = 0x8;
constexpr uint32_t kSpreadInPercent = 0x10;

constexpr auto announce_stop_order = held_row_announcer<KELAPI_EVENT_NEWSTOPORDER, StopOrderRow>;

// Copies the row and rewrites its four texts through copy_order_text. Received and replayed rows
// both pass through here.
StopOrderRow bounded_stop_order(const StopOrderRow& s) {
  StopOrderRow r = s;
  copy_order_text(r.comment, s.comment);
  copy_order_text(r.text2, s.text2);
  copy_order_text(r.account, s.account);
  copy_order_text(r.text3, s.text3);
  return r;
}

template <typename Old>
void replay_older_stop_order(StopOrderTable& stop_orders, std::span<const uint8_t> payload) {
  // The caller has checked that payload holds exactly sizeof(Old) bytes.
  Old old;
  std::memcpy(&old, payload.data(), sizeof old);
  // Replay only puts the row: there is no journal write, announcement or request.
  stop_orders.put(bounded_stop_order(newest_stop_order(old)));
}

int stop_scale_of(const TableContext& ctx, int64_t security) {
  // An index whose class is not found reads as scale 0.
  return class_of_security(ctx, security) < 0 ? 0 : ctx.securities.at(static_cast<std::size_t>(security)).h.scale;
}

}  // namespace

void on_stop_order(TableContext& ctx, StopOrderTable& stop_orders, const StopOrderRow& stop_order) {
  // A row that missed holds back is not stored now.
  if (stop_orders.missed.holds_back(stop_order.sequence)) return;
  const int64_t s = ctx.securities.find_by_server_id(stop_order.security);
  const int64_t c = ctx.securities.find_by_server_id(stop_order.condition_security);
  // Either security unknown drops the whole row, and missed records it so that it can be asked for
  // again.
  if (s < 0 || c < 0) {
    stop_orders.missed.dropped(ctx, stop_order.sequence);
    return;
  }
  stop_orders.missed.taken_in_run(ctx, stop_order.sequence, after_last_row(stop_orders));
  StopOrderRow row = bounded_stop_order(stop_order);
  // Server ids are replaced by local indexes only after bounding, so the stored and journalled row
  // holds indexes.
  row.security = static_cast<int32_t>(s);
  row.condition_security = static_cast<int32_t>(c);
  const StopOrderTable::Put stored = stop_orders.put_row(row);
  // The row is journalled as stored, so replay under tag 74 rebuilds it without looking up the
  // securities again.
  ctx.journal_write(kJournalStopOrder, &stored.row, sizeof stored.row, true);
  // stored.changed goes to the announcer, which decides whether a client event is raised.
  announce_new_row<KELAPI_EVENT_NEWSTOPORDER>(ctx, stop_orders.announced, stored.changed, stored.row);
  stop_orders.missed.ask_after_hold(ctx, kMsgStopOrdersRequest, after_last_row(stop_orders));
}

void on_stop_orders_restart(TableContext& ctx, StopOrderTable&) {
  ask_rows_again(ctx, Booked::stop_orders, kMsgStopOrdersRequest);
}

bool replay_stop_order(StopOrderTable& stop_orders, uint8_t tag, std::span<const uint8_t> payload) {
  if (tag == kJournalStopOrder && payload.size() == sizeof(StopOrderRow)) {
    StopOrderRow row;
    std::memcpy(&row, payload.data(), sizeof row);
    stop_orders.put(bounded_stop_order(row));
  } else if (tag == kJournalStopOrder8059 && payload.size() == sizeof(Msg8059_StopOrder)) {
    replay_older_stop_order<Msg8059_StopOrder>(stop_orders, payload);
  } else if (tag == kJournalStopOrderF3 && payload.size() == sizeof(Msg00F3_StopOrder)) {
    replay_older_stop_order<Msg00F3_StopOrder>(stop_orders, payload);
  } else {
    // An unknown tag also returns false, as does a known tag with the wrong size.
    return false;
  }
  return true;
}

void run_book_stop_orders(TableContext& ctx, StopOrderTable& stop_orders) {
  announce_and_request_rows(ctx, stop_orders, announce_stop_order(stop_orders.announced), kMsgStopOrdersRequest,
                            kMsgStopOrderRequest, kStopOrderActive);
}

void ask_for_missed_stop_orders(TableContext& ctx, StopOrderTable& stop_orders) {
  stop_orders.missed.ask_again(ctx, kMsgStopOrdersRequest, after_last_row(stop_orders));
}

void announce_stop_orders_of_class(TableContext& ctx, StopOrderTable& stop_orders, int32_t class_index) {
  announce_rows_of_class(ctx, stop_orders, class_index, announce_stop_order(stop_orders.announced));
}

KelapiResult book_stop_orders(TableContext& ctx) { return book_table(ctx, Booked::stop_orders, kCommandBookStopOrders); }

KelapiResult get_stop_order(TableContext& ctx, const StopOrderTable& stop_orders, uint32_t number,
                            KelapiStopOrderRecord* record, uint32_t size, uint32_t expected_size) {
  ContextLock lock(ctx);
  const StopOrderRow* s = nullptr;
  if (const KelapiResult found = find_row_to_read(ctx, stop_orders, number, record, size, expected_size, s);
      found != KELAPI_OK) {
    return found;
  }

  KelapiStopOrderRecord r;
  std::memset(&r, 0, sizeof r);
  // Stop prices belong to the condition security and take its scale. Price, linked price, offset
  // and spread take the order security's scale.
  const int scale = stop_scale_of(ctx, s->security);
  const int condition_scale = stop_scale_of(ctx, s->condition_security);
  const int32_t c = class_of_security(ctx, s->security);
  // Class and security numbers are 1-based and stay 0 when the class is unknown; index 4 is handed
  // out as 5.
  if (c >= 0) {
    r.class_number = static_cast<uint32_t>(c) + 1;
    r.security_number = static_cast<uint32_t>(s->security) + 1;
  }
  const int32_t cc = class_of_security(ctx, s->condition_security);
  if (cc >= 0) {
    r.condition_class_number = static_cast<uint32_t>(cc) + 1;
    r.condition_security_number = static_cast<uint32_t>(s->condition_security) + 1;
  }
  r.stop_price = scaled_to_double(s->stop_price, condition_scale);
  r.placed_order = s->placed_order;
  r.price = scaled_to_double(s->price, scale);
  r.stop_order_number = s->number;
  r.value8 = s->value8;
  r.linked_order = s->linked_order;
  r.linked_price = scaled_to_double(s->linked_price, scale);
  // With the percent bit set, the offset is read with scale 2 whatever the security's scale is.
  r.offset = scaled_to_double(s->offset, (s->options & kOffsetInPercent) != 0 ? 2 : scale);
  r.spread = scaled_to_double(s->spread, (s->options & kSpreadInPercent) != 0 ? 2 : scale);
  r.flags = s->flags;
  r.quantity = s->quantity;
  // Row numbers handed out are the sequence plus one.
  r.row_number = static_cast<uint32_t>(s->sequence) + 1;
  r.time = s->time;
  r.balance = s->balance;
  r.short1 = s->short1;
  r.expiry_date = s->expiry_date;
  r.filled = s->filled;
  r.options = s->options;
  r.word2 = s->word2;
  r.kind = s->kind;
  r.word1 = s->word1;
  r.word3 = s->word3;
  copy_bounded(r.account, s->account, 12);
  copy_bounded(r.comment, s->comment, 20);
  copy_bounded(r.text3, s->text3, 12);
  copy_bounded(r.text2, s->text2, 12);
  r.second_stop_price = scaled_to_double(s->second_stop_price, condition_scale);
  r.word4 = s->word4;
  r.word5 = s->word5;
  r.word6 = s->word6;
  std::memcpy(record, &r, size);  // the shorter record ends before the second stop price
  return KELAPI_OK;
}

}  // namespace kelda::kelapi
