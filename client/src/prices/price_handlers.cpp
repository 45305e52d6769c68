// The price-list messages the library receives: each layout is brought to one call
// (see messages/handlers.h for the rules every handler follows).
#include <algorithm>

#include "messages/handlers.h"
#include "messages/records_values.h"
#include "prices/prices.h"
#include "session/handler_support.h"

namespace kelda::kelapi {
namespace {

constexpr auto take_level = [](Library& lib, const auto& r) {
  on_price_level(lib, r.security_id, r.price, r.volume, r.value);
};
constexpr auto take_level_both = [](Library& lib, const auto& r) {
  on_price_level_both(lib, r.security_id, r.price, r.negative_volume, r.negative_value, r.positive_volume,
                      r.positive_value);
};
constexpr auto take_volume = [](Library& lib, const auto& r) { on_price_level(lib, r.security_id, r.price, r.volume, 0); };
constexpr auto take_removed = [](Library& lib, const auto& r) { on_price_level(lib, r.security_id, r.price, 0, 0); };
constexpr auto take_packed = [](Library& lib, const auto& r) {
  const std::size_t n = std::min<std::size_t>(r.count, std::size(r.words));
  on_packed_levels(lib, static_cast<int32_t>(r.security_id), r.format, r.flags, std::span(r.words, n));
};
constexpr auto take_cleared = [](Library& lib, const Word32& w) { on_price_list_cleared(lib, w.value); };

constexpr MessageHandlerEntry kPriceMessages[] = {
    {0x8052, on_received<Msg8052_PriceLevel, take_level, KELAPI_RECORD_END(Msg8052_PriceLevel, value)>},
    {0x0010, on_received<Msg0010_PriceLevelOld, take_level, KELAPI_RECORD_END(Msg0010_PriceLevelOld, value)>},
    {0x8053, on_received<Msg8053_PriceLevelBoth, take_level_both>},
    {0x0077, on_received<Msg0077_PriceLevelBothOld, take_level_both>},
    {0x8055, on_received<Msg8055_PriceVolume, take_volume>},
    {0x00D9, on_received<Msg00D9_PriceVolumeOld, take_volume>},
    {0x8056, on_received<Msg8056_PriceRemoved, take_removed>},
    {0x00DA, on_received<Msg00DA_PriceRemovedOld, take_removed>},
    {0x808A, on_received<Msg808A_PackedLevelsShortId, take_packed,
                         KELAPI_RECORD_END(Msg808A_PackedLevelsShortId, words)>},
    {0x808E, on_received<Msg808E_PackedLevels, take_packed, KELAPI_RECORD_END(Msg808E_PackedLevels, words)>},
    {0x8094, on_received<Word32, take_cleared>},
};

}  // namespace

std::span<const MessageHandlerEntry> price_messages() { return kPriceMessages; }

}  // namespace kelda::kelapi
