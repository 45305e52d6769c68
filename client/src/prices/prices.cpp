// What the price-level messages do to the subscribed lists, and their reads.
#include "prices/prices.h"

#include "core/security_subscriptions.h"

namespace kelda::kelapi {
namespace {

// The pair of codes run_subscription, ask_again_for_price_lists and drop_price_lists send to start
// and end a price subscription.
constexpr SubscriptionMessages kPriceMessages{0x8049, 0x804A};
// Flag bit of a packed message marking the last part of a packed list.
constexpr int16_t kLastPricePart = 4;

// A security of -1 means the server id is unknown; a known security with a null list means no
// subscription.
struct Target {
  int64_t security = -1;
  PriceList* list = nullptr;  // null: known security, no subscription
};

// Server id to security index, then index to that security's list if one is held.
Target target_of(const TableContext& ctx, PriceLists& lists, int32_t server_id) {
  Target t;
  t.security = ctx.securities.find_by_server_id(server_id);
  if (t.security < 0) return t;
  auto it = lists.by_security.find(static_cast<int32_t>(t.security));
  if (it != lists.by_security.end()) t.list = &it->second;
  return t;
}

// The security's scale; levels divide the server's integer prices by ten to this power.
int price_scale_of(const TableContext& ctx, int64_t s) {
  return ctx.securities.at(static_cast<std::size_t>(s)).h.scale;
}

// The event gives the class and security as caller numbers (index plus 1).
void announce(TableContext& ctx, int64_t s) {
  ctx.raise_event(KELAPI_EVENT_NEWPRICE,
                  static_cast<uintptr_t>(ctx.securities.at(static_cast<std::size_t>(s)).class_index) + 1,
                  static_cast<uintptr_t>(s) + 1);
}

// Shared path of the single-level messages: the words become a PriceLevel only when a list is
// held, merged with keep_others false, and each merge is announced.
void merge_one(TableContext& ctx, PriceLists& lists, int32_t server_id, PriceLevel (*make)(const int32_t*, int),
               const int32_t* words) {
  const Target t = target_of(ctx, lists, server_id);
  if (t.list == nullptr) return;
  merge_level(*t.list, make(words, price_scale_of(ctx, t.security)), false);
  announce(ctx, t.security);
}

}  // namespace

void on_price_level(TableContext& ctx, PriceLists& lists, int32_t server_id, int32_t price, int32_t volume,
                    int32_t value) {
  // The array order must match the indices the lambda reads: price, volume, value.
  const int32_t w[] = {price, volume, value};
  merge_one(
      ctx, lists, server_id, [](const int32_t* v, int scale) { return one_side_level(v[0], v[1], v[2], scale); }, w);
}

void on_price_level_both(TableContext& ctx, PriceLists& lists, int32_t server_id, int32_t price,
                         int32_t negative_volume, int32_t negative_value, int32_t positive_volume,
                         int32_t positive_value) {
  const int32_t w[] = {price, negative_volume, negative_value, positive_volume, positive_value};
  merge_one(
      ctx, lists, server_id,
      [](const int32_t* v, int scale) { return two_side_level(v[0], v[1], v[2], v[3], v[4], scale); }, w);
}

void on_packed_levels(TableContext& ctx, PriceLists& lists, int32_t server_id, int16_t format, int16_t flags,
                      std::span<const int32_t> words) {
  // Unlike the single-level path this goes on for a known security without a list, handing
  // merge_packed a null list.
  const Target t = target_of(ctx, lists, server_id);
  if (t.security < 0) return;
  const bool merged = merge_packed(t.list, format, words, price_scale_of(ctx, t.security));
  const bool last = (flags & kLastPricePart) != 0;
  // The open packed merge ends on the last part or on a failed merge, so the next packed message
  // is not merged as a continuation.
  if (t.list != nullptr && (last || !merged)) t.list->packed_open = false;
  // Announced once per packed list, after its last part merged.
  if (merged && last) announce(ctx, t.security);
}

void on_price_list_cleared(TableContext& ctx, PriceLists& lists, int32_t server_id) {
  const Target t = target_of(ctx, lists, server_id);
  if (t.list == nullptr) return;
  t.list->levels.clear();
  t.list->packed_open = false;
  announce(ctx, t.security);
}

void run_price_list(TableContext& ctx, PriceLists& lists, int32_t security, bool subscribe) {
  // An index outside the securities table is ignored.
  if (security < 0 || static_cast<std::size_t>(security) >= ctx.securities.size()) return;
  run_subscription(ctx, lists.by_security, security, subscribe, kPriceMessages);
}

void ask_again_for_price_lists(TableContext& ctx, PriceLists& lists) {
  // Without a link nothing is sent and the unheard flags stay set for a later call.
  if (!ctx.connected()) return;
  for (auto it = lists.by_security.begin(); it != lists.by_security.end();) {
    PriceList& list = it->second;
    const int32_t server_id = ctx.securities.at(static_cast<std::size_t>(it->first)).h.server_id;
    // Skips lists that missed nothing, and lists whose security still has no server id (-1).
    if (!list.unheard || server_id == -1) {
      ++it;
      continue;
    }
    // The list is emptied and its flags reset before the subscription is ended and started again,
    // so the whole list arrives afresh.
    list.levels.clear();
    list.packed_open = false;
    list.unheard = false;
    ctx.send_kept(kPriceMessages.unsubscribe, server_id);
    // The server was not told of the new start: nothing is kept, and
    // booking again asks again.
    if (ctx.send_kept(kPriceMessages.subscribe, server_id) == 0) {
      // erase returns the next entry, so the loop goes on without incrementing.
      it = lists.by_security.erase(it);
      continue;
    }
    // Announces the emptied list so the caller sees it was reset.
    announce(ctx, it->first);
    ++it;
  }
}

void drop_price_lists(TableContext& ctx, PriceLists& lists) {
  drop_subscriptions(ctx, lists.by_security, kPriceMessages);
}

KelapiResult book_price(TableContext& ctx, uint32_t class_number, uint32_t security_number, bool subscribe) {
  return post_subscription(ctx, class_number, security_number, subscribe ? kCommandBookPrice : kCommandUnbookPrice);
}

// Levels are already kept as doubles, so the scale passed to the lambda is unused.
KelapiResult get_price(TableContext& ctx, const PriceLists& lists, uint32_t class_number, uint32_t security_number,
                       uint16_t* count, KelapiPriceRecord** records) {
  return hand_out_levels(ctx, lists.by_security, &PriceList::levels, class_number, security_number, count, records,
                         [](const PriceLevel& l, int, KelapiPriceRecord& o) {
                           o.positive_value = l.positive_value;
                           o.price = l.price;
                           o.negative_value = l.negative_value;
                           o.positive_volume = l.positive_volume;
                           o.negative_volume = l.negative_volume;
                         });
}

}  // namespace kelda::kelapi
