// The price-list messages the library receives, as rows
// (core/message_rows.h): each layout is brought to one call.
#include <algorithm>

#include "core/message_rows.h"
#include "messages/records_values.h"
#include "prices/prices.h"

namespace kelda::kelapi {
namespace {

// One-sided level passed on as it came; the new 0x8052 and older 0x0010 layouts share this lambda
// because both carry fields of these names.
constexpr auto take_level = [](TableContext& ctx, PriceLists& lists, const auto& r) {
  on_price_level(ctx, lists, r.security_id, r.price, r.volume, r.value);
};
// Two-sided level: both sides' volumes and values go to on_price_level_both, for 0x8053 and 0x0077
// alike.
constexpr auto take_level_both = [](TableContext& ctx, PriceLists& lists, const auto& r) {
  on_price_level_both(ctx, lists, r.security_id, r.price, r.negative_volume, r.negative_value, r.positive_volume,
                      r.positive_value);
};
// These messages carry no value, so 0 is passed for it.
constexpr auto take_volume = [](TableContext& ctx, PriceLists& lists, const auto& r) {
  on_price_level(ctx, lists, r.security_id, r.price, r.volume, 0);
};
// A removed price goes on as a level with volume and value both 0, the form merge_level treats as
// removing an equal price.
constexpr auto take_price_removed = [](TableContext& ctx, PriceLists& lists, const auto& r) {
  on_price_level(ctx, lists, r.security_id, r.price, 0, 0);
};
constexpr auto take_packed = [](TableContext& ctx, PriceLists& lists, const auto& r) {
  // The count is read from the message and can exceed the words array; clamping keeps the span
  // inside the record. With 100 words, a count of 250 gives 100 and a count of 40 gives 40.
  const std::size_t n = std::min<std::size_t>(r.count, std::size(r.words));
  on_packed_levels(ctx, lists, static_cast<int32_t>(r.security_id), r.format, r.flags, std::span(r.words, n));
};
// 0x8094 carries only the list's 32-bit server id.
constexpr auto take_cleared = [](TableContext& ctx, PriceLists& lists, const Word32& w) {
  on_price_list_cleared(ctx, lists, w.value);
};

using PriceListRows = RowsOf<PriceLists>;

// Each row binds a message code to its layout and handler; the newer and older code of each kind
// share one handler.
constexpr MessageRow kPriceListMessages[] = {
    PriceListRows::received<Msg8052_PriceLevel, take_level, KELAPI_RECORD_END(Msg8052_PriceLevel, value)>(0x8052),
    PriceListRows::received<Msg0010_PriceLevelOld, take_level, KELAPI_RECORD_END(Msg0010_PriceLevelOld, value)>(0x0010),
    PriceListRows::received<Msg8053_PriceLevelBoth, take_level_both>(0x8053),
    PriceListRows::received<Msg0077_PriceLevelBothOld, take_level_both>(0x0077),
    PriceListRows::received<Msg8055_PriceVolume, take_volume>(0x8055),
    PriceListRows::received<Msg00D9_PriceVolumeOld, take_volume>(0x00D9),
    PriceListRows::received<Msg8056_PriceRemoved, take_price_removed>(0x8056),
    PriceListRows::received<Msg00DA_PriceRemovedOld, take_price_removed>(0x00DA),
    PriceListRows::received<Msg808A_PackedLevelsShortId, take_packed,
                            KELAPI_RECORD_END(Msg808A_PackedLevelsShortId, words)>(0x808A),
    PriceListRows::received<Msg808E_PackedLevels, take_packed, KELAPI_RECORD_END(Msg808E_PackedLevels, words)>(0x808E),
    PriceListRows::received<Word32, take_cleared>(0x8094),
};

}  // namespace

// The rows have static storage, so the table stays valid for as long as the library runs.
TableMessages<PriceLists> price_messages() { return {kPriceListMessages}; }

}  // namespace kelda::kelapi
