// The account-position table, its messages, booking and reads.
#include "positions/positions.h"

#include <cstring>

#include "core/event_guard.h"
#include "core/message_rows.h"
#include "core/table_rows.h"
#include "core/text_util.h"

namespace kelda::kelapi {
namespace {

// 0x801B and 0x43 are the booking's two requests. 0x43 is also what the 0x0046 restart row asks
// for again.
constexpr uint16_t kMsgPositionsRequest = 0x43;
constexpr uint16_t kMsgPositionsRequestNew = 0x801B;

// Builds a zeroed entry holding only the number and the four codes. Its values stay zero until a
// values message fills them, as happens for every 0x802A position.
template <typename Message>
AccountPositionEntry with_codes(const Message& m) {
  AccountPositionEntry e;
  std::memset(&e, 0, sizeof e);
  e.number = m.number;
  copy_field(e.code1, m.code1);
  copy_field(e.code2, m.code2);
  copy_field(e.code3, m.code3);
  copy_field(e.code4, m.code4);
  return e;
}

}  // namespace

AccountPositionEntry position_of(const Msg802A_AccountPosition& m) { return with_codes(m); }

// The old form brings eight values, p[0] to p[7]; p[8] to p[10] stay zero.
AccountPositionEntry position_of(const Msg004C_AccountPositionOld& m) {
  AccountPositionEntry e = with_codes(m);
  e.p[0] = m.value1;
  e.p[1] = m.value2;
  e.p[2] = m.value3;
  e.p[3] = m.value4;
  e.p[4] = m.value5;
  e.p[5] = m.value6;
  e.p[6] = m.value7;
  e.p[7] = m.value8;
  return e;
}

void on_position(TableContext& ctx, PositionTable& positions, const AccountPositionEntry& entry) {
  const AccountPositionEntry& stored = positions.put(entry);
  ctx.raise_event(KELAPI_EVENT_NEWACCOUNTPOSITION, 0, caller_number(stored.number));
}

// A number not in the table is ignored and raises no event. All eleven values are replaced, so a
// shorter values message zeroes the ones it lacks.
void on_position_values(TableContext& ctx, PositionTable& positions, int32_t number, const double (&values)[11]) {
  const int64_t at = positions.position(number);
  if (at < 0) return;
  AccountPositionEntry& e = positions.at_mut(static_cast<std::size_t>(at));
  std::memcpy(e.p, values, sizeof e.p);
  ctx.raise_event(KELAPI_EVENT_NEWACCOUNTPOSITION, 0, caller_number(number));
}

void replay_position(PositionTable& positions, uint8_t tag, std::span<const uint8_t> p) {
  // Only tag 11 (the old message) and tag 73 (a whole entry), each at its exact size, are taken.
  // Anything else is skipped without a result.
  if (tag == 11 && p.size() == sizeof(Msg004C_AccountPositionOld)) {
    Msg004C_AccountPositionOld m;
    std::memcpy(&m, p.data(), sizeof m);
    positions.put(position_of(m));
  } else if (tag == 73 && p.size() == sizeof(AccountPositionEntry)) {
    AccountPositionEntry m;
    std::memcpy(&m, p.data(), sizeof m);
    // The entry is rebuilt through with_codes so that its codes pass through copy_field like a
    // received message's codes; then its values are copied whole.
    AccountPositionEntry e = with_codes(m);
    std::memcpy(e.p, m.p, sizeof e.p);
    positions.put(e);
  }
}

void run_book_positions(TableContext& ctx, const PositionTable& positions) {
  // Every held entry is announced first. If raise_event_kept returns false, the booking stops
  // there and no requests are sent.
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (!raise_event_kept(ctx, KELAPI_EVENT_NEWACCOUNTPOSITION, 0, caller_number(positions.at(i).number))) return;
  }
  if (!ctx.connected()) return;
  // Both requests of the booking are kept for a full send queue, the first
  // before the second, as every booking's are.
  static const uint8_t kNoFields[8] = {};
  // 0x801B carries eight zero bytes as its fields.
  ctx.send_kept(kMsgPositionsRequestNew, kNoFields);
  request_rows_from_start(ctx, kMsgPositionsRequest);
}

KelapiResult book_positions(TableContext& ctx) { return book_table(ctx, Booked::positions, kCommandBookPositions); }

namespace {

template <typename Record>
void fill_codes(const AccountPositionEntry& e, Record& r) {
  // Caller numbers are the stored number plus 1, and get_position subtracts 1 to find the entry.
  r.number = e.number + 1;
  copy_field(r.code2, e.code2);
  copy_field(r.code4, e.code4);
  copy_field(r.code1, e.code1);
  copy_field(r.code3, e.code3);
}

void fill(const AccountPositionEntry& e, KelapiAccountPositionRecord& r) {
  std::memset(&r, 0, sizeof r);
  // The plain layout carries only p[0] to p[4], each in its own field, and the memset leaves the
  // rest zero.
  r.p1 = e.p[1];
  r.p3 = e.p[3];
  r.p4 = e.p[4];
  r.p0 = e.p[0];
  r.p2 = e.p[2];
  fill_codes(e, r);
}

// The sized layouts: P1, P3, P4, P0, P2, P5 to P8 and, in the longer one,
// P9 and P10.
template <typename Record>
void fill_sized(const AccountPositionEntry& e, Record& r) {
  std::memset(&r, 0, sizeof r);
  const double values[11] = {e.p[1], e.p[3], e.p[4], e.p[0], e.p[2], e.p[5],
                             e.p[6], e.p[7], e.p[8], e.p[9], e.p[10]};
  // Only sizeof r.values bytes are copied, so a layout with a shorter values array takes just the
  // leading entries of this order.
  std::memcpy(r.values, values, sizeof r.values);
  fill_codes(e, r);
}

}  // namespace

KelapiResult get_position(TableContext& ctx, const PositionTable& positions, int number, void* record, uint32_t size,
                          int layout) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  // A connected caller must wait for the start event, while a disconnected one may read the held
  // positions.
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  // The sized reads test the size before the record.
  if (layout != 0 && size != (layout == 1 ? 136u : 152u)) return KELAPI_E_STRUCT_SIZE;
  if (record == nullptr) return KELAPI_E_POINTER;
  // The 64-bit subtraction keeps number - 1 from overflowing for the smallest int.
  const AccountPositionEntry* e = positions.find(static_cast<int64_t>(number) - 1);
  if (e == nullptr) return KELAPI_E_INVALIDARG;
  if (layout == 0) {
    fill(*e, *static_cast<KelapiAccountPositionRecord*>(record));
  } else if (layout == 1) {
    fill_sized(*e, *static_cast<KelapiAccountPositionRecordEx*>(record));
  } else {
    fill_sized(*e, *static_cast<KelapiAccountPositionRecordEx2*>(record));
  }
  return KELAPI_OK;
}

// ---- received messages ----

namespace {

using PositionRows = RowsOf<PositionTable>;

// One lambda serves both 0x802A and 0x004C, with position_of picking the conversion for each.
constexpr auto take_position = [](TableContext& ctx, PositionTable& positions, const auto& m) {
  on_position(ctx, positions, position_of(m));
};
constexpr auto take_position_values = [](TableContext& ctx, PositionTable& positions, const Msg808B_PositionValues& m) {
  const double values[11] = {m.p0, m.p1, m.p2, m.p3, m.p4, m.p5, m.p6, m.p7, m.p8, m.p9, m.p10};
  on_position_values(ctx, positions, m.number, values);
};
constexpr auto take_values_807D = [](TableContext& ctx, PositionTable& positions,
                                     const Msg807D_PositionValuesOld& m) {
  // 0x807D has nine values, so p[9] and p[10] are set to zero.
  const double values[11] = {m.p0, m.p1, m.p2, m.p3, m.p4, m.p5, m.p6, m.p7, m.p8, 0, 0};
  on_position_values(ctx, positions, m.number, values);
};
constexpr auto take_values_8029 = [](TableContext& ctx, PositionTable& positions,
                                     const Msg8029_PositionValuesOld& m) {
  // 0x8029's five values go to p[0] to p[4], and the other six become zero.
  const double values[11] = {m.value1, m.value2, m.value3, m.value4, m.value5, 0, 0, 0, 0, 0, 0};
  on_position_values(ctx, positions, m.number, values);
};

// A positions restart asks the server for the rows again.
constexpr MessageRow kPositionMessages[] = {
    PositionRows::received<Msg802A_AccountPosition, take_position, KELAPI_RECORD_END(Msg802A_AccountPosition, code4)>(
        0x802A),
    PositionRows::received<Msg004C_AccountPositionOld, take_position,
                           KELAPI_RECORD_END(Msg004C_AccountPositionOld, value11)>(0x004C),
    PositionRows::received<Msg808B_PositionValues, take_position_values,
                           KELAPI_RECORD_END(Msg808B_PositionValues, p10)>(0x808B),
    PositionRows::received<Msg807D_PositionValuesOld, take_values_807D,
                           KELAPI_RECORD_END(Msg807D_PositionValuesOld, p8)>(0x807D),
    PositionRows::received<Msg8029_PositionValuesOld, take_values_8029,
                           KELAPI_RECORD_END(Msg8029_PositionValuesOld, short3)>(0x8029),
    rows_again_row<PositionTable, kMsgPositionsRequest, Booked::positions>(0x0046),
};

}  // namespace

TableMessages<PositionTable> position_messages() { return {kPositionMessages}; }

}  // namespace kelda::kelapi
