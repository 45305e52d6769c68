// Price-list subscriptions: the worker's subscribe and unsubscribe commands,
// what the server's level messages do to a subscribed list, and the exports.
//
// Each function is given the table context (core/table_context.h) and the
// price lists. Everything runs under the library lock: messages on the
// receive thread, commands on the worker, exports on the caller's thread.
// Messages for unknown securities or securities without a list are ignored.
#pragma once

#include <cstdint>
#include <span>

#include "core/message_rows.h"
#include "keldaapi/keldaapi.h"
#include "prices/price_lists.h"

namespace kelda::kelapi {

class TableContext;

// ---- messages (the security given by its server id) ----
// The price-level messages, as rows bound to the lists.
TableMessages<PriceLists> price_messages();
void on_price_level(TableContext& ctx, PriceLists& lists, int32_t server_id, int32_t price, int32_t volume,
                    int32_t value);
void on_price_level_both(TableContext& ctx, PriceLists& lists, int32_t server_id, int32_t price,
                         int32_t negative_volume, int32_t negative_value, int32_t positive_volume,
                         int32_t positive_value);
void on_packed_levels(TableContext& ctx, PriceLists& lists, int32_t server_id, int16_t format, int16_t flags,
                      std::span<const int32_t> words);
void on_price_list_cleared(TableContext& ctx, PriceLists& lists, int32_t server_id);

// ---- worker commands 17 and 18 ----
void run_price_list(TableContext& ctx, PriceLists& lists, int32_t security, bool subscribe);
// The securities are known again: each list that missed levels while its
// security was unconfirmed is emptied and asked for whole (its subscription
// ended and started again); a list whose new start the link refused is freed.
void ask_again_for_price_lists(TableContext& ctx, PriceLists& lists);
// The link is gone: every list is freed.
void drop_price_lists(TableContext& ctx, PriceLists& lists);

// ---- exports (lock taken inside) ----
KelapiResult book_price(TableContext& ctx, uint32_t class_number, uint32_t security_number, bool subscribe);
KelapiResult get_price(TableContext& ctx, const PriceLists& lists, uint32_t class_number, uint32_t security_number,
                       uint16_t* count, KelapiPriceRecord** records);

}  // namespace kelda::kelapi
