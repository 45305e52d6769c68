// The current-value messages the library receives, as rows
// (core/message_rows.h): each layout is brought to one form with the entry
// flags of its id.
#include <algorithm>

#include "core/message_rows.h"
#include "data_lines/feed_tables.h"
#include "messages/records_values.h"
#include "values/values.h"

namespace kelda::kelapi {
namespace {

// The counted lists of a record, never longer than their arrays.
template <typename Record>
ValueMessage value_message(const Record& r, int32_t security_id, uint32_t flags) {
  ValueMessage m;
  m.security_id = security_id;
  m.time = static_cast<uint32_t>(r.time);
  m.entry = r.entry;
  m.flags = flags;
  m.mask = mask_of(r.mask.low, r.mask.high);
  m.ints = std::span(r.ints, std::min<std::size_t>(r.int_count, std::size(r.ints)));
  m.doubles = std::span(r.doubles, std::min<std::size_t>(r.double_count, std::size(r.doubles)));
  return m;
}

// A values row: the entry flags that the message's id gives.
template <uint32_t flags>
constexpr auto take_received_values = [](TableContext& ctx, FeedTables& feeds, const auto& r) {
  on_value_record(ctx, feeds, value_message(r, r.security_id, flags));
};
// The oldest form carries its flags.
constexpr auto take_older_values = [](TableContext& ctx, FeedTables& feeds, const Msg0007_ValuesOld& r) {
  on_value_record(ctx, feeds, value_message(r, r.security_id, r.flags));
};
constexpr auto take_entry_confirmed = [](TableContext& ctx, FeedTables& feeds, const auto& r) {
  on_entry_confirmed(ctx, feeds, r.class_server_id, r.entry);
};

using ValueRows = RowsOf<FeedTables>;

template <typename Record, auto take>
constexpr MessageRow values_row(uint16_t id) {
  return ValueRows::received<Record, take, KELAPI_RECORD_END(Record, doubles)>(id);
}

constexpr MessageRow kValueMessages[] = {
    values_row<Msg805F_Values, take_received_values<kEntryFromServer>>(0x805F),
    values_row<Msg8060_ValuesSnapshot, take_received_values<kEntrySnapshot>>(0x8060),
    values_row<Msg8061_ValuesPlain, take_received_values<0>>(0x8061),
    values_row<Msg8013_ValuesShortId, take_received_values<kEntryFromServer>>(0x8013),
    values_row<Msg8014_ValuesSnapshotShortId, take_received_values<kEntrySnapshot>>(0x8014),
    values_row<Msg8015_ValuesPlainShortId, take_received_values<0>>(0x8015),
    values_row<Msg0007_ValuesOld, take_older_values>(0x0007),
    ValueRows::received<Msg8048_EntryConfirmed, take_entry_confirmed>(0x8048),
    ValueRows::received<Msg002A_EntryConfirmedOld, take_entry_confirmed>(0x002A),
};

}  // namespace

TableMessages<FeedTables> value_messages() { return {kValueMessages}; }

}  // namespace kelda::kelapi
