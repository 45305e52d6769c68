// Subscriptions of single securities to a server feed (order books, price
// lists): the worker command that starts or ends one, the lost link that
// ends them all, the booking export that posts the command, and the read
// export that hands the caller a subscribed security's levels.
//
// Threading: everything runs under the context's lock; the booking export
// takes it. Ownership: the caller's map holds one entry per subscribed
// security index. Errors: a refused post returns the last error; allocation
// failure throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/table_context.h"
#include "keldaapi/keldaapi.h"
#include "market/security_args.h"
#include "platform/last_error.h"

namespace kelda::kelapi {

// The server messages that start and end a security's subscription; both
// carry its server id.
struct SubscriptionMessages {
  uint16_t subscribe;
  uint16_t unsubscribe;
};

// Worker command: while connected, starts the subscription of a known
// security that has none, or ends the one it has; the server is told only
// when the map changed, and a start it was not told of is not kept.
template <typename Entry>
void run_subscription(TableContext& ctx, std::unordered_map<int32_t, Entry>& subscribed, int32_t security,
                      bool subscribe, SubscriptionMessages messages) {
  if (!ctx.connected()) return;
  const int32_t server_id = ctx.securities.at(static_cast<std::size_t>(security)).h.server_id;
  if (subscribe) {
    if (!subscribed.try_emplace(security).second) return;
    // A message the link refused (it is ending) leaves nothing
    // recorded: the server never heard of it, and booking again asks again.
    if (ctx.send_kept(messages.subscribe, server_id) == 0) subscribed.erase(security);
  } else {
    if (subscribed.erase(security) == 0) return;
    ctx.send_kept(messages.unsubscribe, server_id);
  }
}

// The link is gone: every subscription is ended (the server is told only
// while the link still stands) and freed.
template <typename Entry>
void drop_subscriptions(TableContext& ctx, std::unordered_map<int32_t, Entry>& subscribed,
                        SubscriptionMessages messages) {
  for (const auto& [security, entry] : subscribed) {
    const int32_t server_id = ctx.securities.at(static_cast<std::size_t>(security)).h.server_id;
    ctx.send_kept(messages.unsubscribe, server_id);
  }
  subscribed.clear();
}

// The booking export: checks the session and the numbers, then posts the
// worker command with the security index. Takes the lock.
inline KelapiResult post_subscription(TableContext& ctx, uint32_t class_number, uint32_t security_number,
                                      uint32_t command) {
  ContextLock lock(ctx);
  int64_t s = -1;
  const KelapiResult r = check_subscription(ctx, class_number, security_number, s);
  if (r != KELAPI_OK) return r;
  if (!ctx.post_command(command, static_cast<uintptr_t>(s))) return platform::get_last_error();
  return KELAPI_OK;
}

// The read export: checks the session and the numbers, then hands the caller
// a buffer of one record per level of the security's subscription (the
// vector `levels` of its entry), each zeroed and then filled by
// `fill(level, scale, record)` with the security's scale. Takes the lock.
template <typename Out, typename Entry, typename Level, typename Fill>
KelapiResult hand_out_levels(TableContext& ctx, const std::unordered_map<int32_t, Entry>& subscribed,
                             std::vector<Level> Entry::*levels, uint32_t class_number, uint32_t security_number,
                             uint16_t* count, Out** records, Fill fill) {
  ContextLock lock(ctx);
  int64_t s = -1;
  const KelapiResult r = check_subscription(ctx, class_number, security_number, s);
  if (r != KELAPI_OK) return r;
  if (count == nullptr || records == nullptr) return KELAPI_E_INVALIDARG;
  const auto it = subscribed.find(static_cast<int32_t>(s));
  if (it == subscribed.end()) return KELAPI_E_NOT_BOOKED;
  const std::vector<Level>& held = it->second.*levels;
  const int scale = ctx.securities.at(static_cast<std::size_t>(s)).h.scale;
  auto* out = static_cast<Out*>(ctx.hand_out(held.size() * sizeof(Out)));
  for (std::size_t i = 0; i < held.size(); ++i) {
    std::memset(&out[i], 0, sizeof out[i]);
    fill(held[i], scale, out[i]);
  }
  *count = static_cast<uint16_t>(held.size());
  *records = out;
  return KELAPI_OK;
}

}  // namespace kelda::kelapi
