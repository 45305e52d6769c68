// The money-limit and depository-limit tables: their messages, booking and
// reads.
#include "limits/limits.h"

#include <cstring>
#include <vector>

#include "core/event_guard.h"
#include "core/message_rows.h"
#include "core/table_rows.h"
#include "core/text_util.h"
#include "limits/limit_requests.h"

namespace kelda::kelapi {
namespace {

// These requests ask the server to send a table's rows from the start. Booking uses them, and so
// do the restart rows at the end of the file.
constexpr uint16_t kMsgMoneyLimitsRequest = 0x5E;
constexpr uint16_t kMsgDepoLimitsRequest = 0x62;

// A money limit as stored: codes terminated within their fields.
MoneyLimitEntry stored_money_limit(const Msg00F0_MoneyLimit& m) {
  MoneyLimitEntry e;
  // The whole entry is zeroed first, so padding and any bytes the message does not fill start as
  // zero.
  std::memset(&e, 0, sizeof e);
  e.live = 1;
  // This assignment copies the codes as the server sent them; copy_field then rewrites each code
  // within its own field.
  e.limit = m;
  copy_field(e.limit.currency, m.currency);
  copy_field(e.limit.tag, m.tag);
  copy_field(e.limit.firm, m.firm);
  copy_field(e.limit.client, m.client);
  return e;
}

DepoLimitEntry stored_depo_limit(const Msg8072_DepoLimit& m) {
  DepoLimitEntry e;
  std::memset(&e, 0, sizeof e);
  e.live = 1;
  e.limit = m;
  copy_field(e.limit.account, m.account);
  copy_field(e.limit.security, m.security);
  copy_field(e.limit.firm, m.firm);
  copy_field(e.limit.client, m.client);
  return e;
}

// The values a depository limit's update carries (the full message and the
// values-only one share them).
template <typename To, typename From>
void copy_depo_values(To& to, const From& from) {
  // An update changes only these values and keeps the stored codes. on_depo_limit_values relies on
  // this, because its record carries no codes.
  to.quantity1 = from.quantity1;
  to.quantity2 = from.quantity2;
  to.quantity3 = from.quantity3;
  to.quantity4 = from.quantity4;
  to.quantity5 = from.quantity5;
  to.quantity6 = from.quantity6;
  to.amount1 = from.amount1;
  to.amount2 = from.amount2;
  to.value9 = from.value9;
}

// The amounts a money limit's update carries (the full message and the
// amounts-only one share them).
template <typename To, typename From>
void copy_money_amounts(To& to, const From& from) {
  // As with depository values, only the amounts and leverage change on an update.
  to.opening_balance = from.opening_balance;
  to.opening_limit = from.opening_limit;
  to.current_balance = from.current_balance;
  to.current_limit = from.current_limit;
  to.locked = from.locked;
  to.amount6 = from.amount6;
  to.leverage = from.leverage;
}

// A field of the message equals a stored, terminated code.
template <std::size_t N, std::size_t M>
bool same_code(const char (&stored)[N], const char (&received)[M]) {
  return field_text(stored) == field_text(received);
}

// Adds a limit or updates the held one (`update` writes the message's
// values into it), and announces it.
template <typename Entry, typename Update>
void put_limit(TableContext& ctx, LimitTable<Entry>& table, SentOnLink& sent, const Entry& fresh, uint32_t event,
               Update update) {
  // add_or_update marks the entry live. For a number already held, it applies `update` to the
  // stored entry instead of storing `fresh`.
  const Entry& e = table.add_or_update(fresh, update);
  // The number is recorded as sent in the current session generation, which kill_unsent consults
  // when booking.
  sent.sent(ctx.session_generation(), e.limit.number);
  // The event carries caller_number of the stored number, the number that reads take.
  ctx.raise_event(event, 0, caller_number(e.limit.number));
}

// The codes a deletion's record carries.
void put_money_codes(KelapiMoneyLimitRecord& r, const Msg00F0_MoneyLimit& l) {
  copy_field(r.client, l.client);
  copy_field(r.currency, l.currency);
  copy_field(r.firm, l.firm);
  copy_field(r.tag, l.tag);
}
void put_depo_codes(KelapiDepoLimitRecord& r, const Msg8072_DepoLimit& l) {
  copy_field(r.client, l.client);
  copy_field(r.firm, l.firm);
  copy_field(r.account, l.account);
  copy_field(r.security, l.security);
}

// Announces a limit marked deleted with a caller's record that holds its
// number and the codes `put_codes` writes; false when the caller's callback
// ended the library's tables.
template <typename Record, typename Entry, typename PutCodes>
bool announce_killed(TableContext& ctx, const Entry& e, uint32_t event, PutCodes put_codes) {
  Record r;
  // The record is zeroed, so only the number and the codes carry values and every amount reads as
  // zero.
  std::memset(&r, 0, sizeof r);
  // The record carries the caller's number, the stored number plus 1.
  r.number = e.limit.number + 1;
  put_codes(r, e.limit);
  return raise_event_kept(ctx, event, reinterpret_cast<uintptr_t>(&r), caller_number(e.limit.number));
}

// Marks deleted the first live limit that `matches` and announces it.
template <typename Record, typename Entry, typename Match, typename PutCodes>
void kill_limit(TableContext& ctx, LimitTable<Entry>& table, uint32_t event, Match matches, PutCodes put_codes) {
  // kill_first gives the entry held in the table, so the announcement reads the stored codes. The
  // event's result is not needed because nothing follows it.
  const Entry* e = table.kill_first(matches);
  if (e != nullptr) announce_killed<Record>(ctx, *e, event, put_codes);
}

// Marks deleted, each with its event, the live limits the server has not
// sent on this link; false when a callback ended the library's tables. The
// numbers are taken first: a callback may change the table.
template <typename Record, typename Entry, typename PutCodes>
bool kill_unsent(TableContext& ctx, LimitTable<Entry>& table, const SentOnLink& sent, uint32_t event,
                 PutCodes put_codes) {
  // Numbers rather than pointers are gathered, then each is acted on in a second pass.
  std::vector<int32_t> unsent;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Entry& e = table.at(i);
    if (e.live == 1 && !sent.holds(ctx.session_generation(), e.limit.number)) unsent.push_back(e.limit.number);
  }
  for (const int32_t number : unsent) {
    // Each number is tested again before its delete, because a callback run by an earlier
    // announcement may have led to it being recorded as sent.
    if (sent.holds(ctx.session_generation(), number)) continue;
    // kill gives null when the limit was deleted in the meantime, and that number is skipped
    // without an event.
    const Entry* e = table.kill(number);
    if (e != nullptr && !announce_killed<Record>(ctx, *e, event, put_codes)) return false;
  }
  return true;
}

template <typename Entry>
void announce_live(TableContext& ctx, const LimitTable<Entry>& table, uint32_t event) {
  // table.size() is read again on each pass. Deleted entries are skipped, and the loop stops at
  // the first callback that ends the tables.
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Entry& e = table.at(i);
    if (e.live == 1 && !raise_event_kept(ctx, event, 0, caller_number(e.limit.number))) return;
  }
}

}  // namespace

void on_money_limit(TableContext& ctx, LimitTables& limits, const Msg00F0_MoneyLimit& m) {
  put_limit(ctx, limits.money, limits.money_sent, stored_money_limit(m), KELAPI_EVENT_NEWMONEYLIMIT,
            [&](MoneyLimitEntry& stored) { copy_money_amounts(stored.limit, m); });
}

void on_money_limit_amounts(TableContext& ctx, LimitTables& limits, const Msg800B_MoneyLimitAmounts& m) {
  // The amounts-only message is widened to a full record with empty codes. For a held number only
  // the amounts are copied; for an unknown number a new entry with all codes empty is stored and
  // announced.
  Msg00F0_MoneyLimit full;
  std::memset(&full, 0, sizeof full);
  full.number = m.number;
  copy_money_amounts(full, m);
  on_money_limit(ctx, limits, full);
}

void on_money_limit_deleted(TableContext& ctx, LimitTables& limits, const Msg0087_MoneyLimitDeleted& m) {
  kill_limit<KelapiMoneyLimitRecord>(
      ctx, limits.money, KELAPI_EVENT_KILLMONEYLIMIT,
      [&](const MoneyLimitEntry& s) {
        // All four codes must match. Only the first live match in arrival order is deleted, so a
        // second live limit with the same codes stays.
        return same_code(s.limit.firm, m.firm) && same_code(s.limit.client, m.client) &&
               same_code(s.limit.tag, m.tag) && same_code(s.limit.currency, m.currency);
      },
      put_money_codes);
}

void on_depo_limit(TableContext& ctx, LimitTables& limits, const Msg8072_DepoLimit& m) {
  put_limit(ctx, limits.depo, limits.depo_sent, stored_depo_limit(m), KELAPI_EVENT_NEWDEPOLIMIT,
            [&](DepoLimitEntry& stored) { copy_depo_values(stored.limit, m); });
}

void on_depo_limit_values(TableContext& ctx, LimitTables& limits, const Msg8073_DepoLimitValues& m) {
  Msg8072_DepoLimit full;
  std::memset(&full, 0, sizeof full);
  // As with money amounts, an unknown number is stored with empty codes.
  full.number = m.number;
  copy_depo_values(full, m);
  on_depo_limit(ctx, limits, full);
}

void on_depo_limit_deleted(TableContext& ctx, LimitTables& limits, const Msg0088_DepoLimitDeleted& m) {
  kill_limit<KelapiDepoLimitRecord>(
      ctx, limits.depo, KELAPI_EVENT_KILLDEPOLIMIT,
      [&](const DepoLimitEntry& s) {
        // All four codes must match. Only the first live match is deleted.
        return same_code(s.limit.firm, m.firm) && same_code(s.limit.client, m.client) &&
               same_code(s.limit.account, m.account) && same_code(s.limit.security, m.security);
      },
      put_depo_codes);
}

void run_book_limits(TableContext& ctx, LimitTables& limits) {
  // Limits the server has not sent are deleted only while connected. Offline, every held live
  // limit is still announced.
  if (ctx.connected()) {
    if (!kill_unsent<KelapiMoneyLimitRecord>(ctx, limits.money, limits.money_sent, KELAPI_EVENT_KILLMONEYLIMIT,
                                             put_money_codes) ||
        !kill_unsent<KelapiDepoLimitRecord>(ctx, limits.depo, limits.depo_sent, KELAPI_EVENT_KILLDEPOLIMIT,
                                            put_depo_codes)) {
      // If a callback ends the tables during either pass, nothing is announced or requested. Money
      // limits are pruned before depository ones.
      return;
    }
  }
  announce_live(ctx, limits.money, KELAPI_EVENT_NEWMONEYLIMIT);
  announce_live(ctx, limits.depo, KELAPI_EVENT_NEWDEPOLIMIT);
  // The connection is tested again after the announcements.
  if (!ctx.connected()) return;
  // The depository rows are requested before the money rows.
  request_rows_from_start(ctx, kMsgDepoLimitsRequest);
  request_rows_from_start(ctx, kMsgMoneyLimitsRequest);
}

// ---- records ----

void fill_money_limit(const MoneyLimitEntry& e, KelapiMoneyLimitRecord& r) {
  std::memset(&r, 0, sizeof r);
  const Msg00F0_MoneyLimit& l = e.limit;
  // Amounts are stored as hundredths and read back in units, so a current_balance of 1250 reads as
  // 12.5.
  r.current_balance = l.current_balance * 0.01;
  r.current_limit = l.current_limit * 0.01;
  r.locked = l.locked * 0.01;
  r.amount6 = l.amount6 * 0.01;
  r.opening_balance = l.opening_balance * 0.01;
  r.opening_limit = l.opening_limit * 0.01;
  // The record takes the caller's number, the stored number plus 1.
  r.number = l.number + 1;
  copy_field(r.client, l.client);
  copy_field(r.currency, l.currency);
  copy_field(r.firm, l.firm);
  copy_field(r.tag, l.tag);
}

void fill_money_limit_ex(const MoneyLimitEntry& e, KelapiMoneyLimitRecordEx& r) {
  std::memset(&r, 0, sizeof r);
  const Msg00F0_MoneyLimit& l = e.limit;
  r.current_balance = l.current_balance * 0.01;
  r.current_limit = l.current_limit * 0.01;
  // A leverage of -1 stays -1.0 rather than becoming -0.01. Any other value is read as hundredths,
  // so 150 reads as 1.5.
  r.leverage = l.leverage == -1 ? -1.0 : static_cast<double>(l.leverage) * 0.01;
  r.locked = l.locked * 0.01;
  r.amount6 = l.amount6 * 0.01;
  r.opening_balance = l.opening_balance * 0.01;
  r.opening_limit = l.opening_limit * 0.01;
  r.number = l.number + 1;
  copy_field(r.client, l.client);
  copy_field(r.currency, l.currency);
  copy_field(r.firm, l.firm);
  copy_field(r.tag, l.tag);
}

void fill_depo_limit(const DepoLimitEntry& e, KelapiDepoLimitRecord& r) {
  std::memset(&r, 0, sizeof r);
  const Msg8072_DepoLimit& l = e.limit;
  // Quantities are copied as stored; only amount1 is read as hundredths.
  r.quantity3 = l.quantity3;
  r.quantity4 = l.quantity4;
  r.quantity5 = l.quantity5;
  r.quantity6 = l.quantity6;
  r.amount1 = l.amount1 * 0.01;
  r.quantity1 = l.quantity1;
  r.quantity2 = l.quantity2;
  r.number = l.number + 1;
  copy_field(r.client, l.client);
  copy_field(r.firm, l.firm);
  copy_field(r.account, l.account);
  copy_field(r.security, l.security);
}

void fill_depo_limit_ex(const DepoLimitEntry& e, KelapiDepoLimitRecordEx& r, bool with_value9) {
  // The 120-byte layout leaves the caller's bytes after it alone.
  std::memset(&r, 0, with_value9 ? sizeof r : offsetof(KelapiDepoLimitRecordEx, value9));
  const Msg8072_DepoLimit& l = e.limit;
  r.quantity3 = l.quantity3;
  r.quantity4 = l.quantity4;
  r.quantity5 = l.quantity5;
  // amount2 and amount1 are read as hundredths; the quantities are copied as stored.
  r.amount2 = l.amount2 * 0.01;
  r.quantity6 = l.quantity6;
  r.amount1 = l.amount1 * 0.01;
  r.quantity1 = l.quantity1;
  r.quantity2 = l.quantity2;
  r.number = l.number + 1;
  copy_field(r.client, l.client);
  copy_field(r.firm, l.firm);
  copy_field(r.account, l.account);
  copy_field(r.security, l.security);
  // value9 is written only when the caller chose the 128-byte layout.
  if (with_value9) r.value9 = l.value9;
}

// ---- exports ----

KelapiResult book_limits(TableContext& ctx) { return book_table(ctx, Booked::limits, kCommandBookLimits); }

namespace {

// The read of a live limit by the caller's number: the row checks, then
// KELAPI_E_NOT_EXIST for a number no live limit has, then `fill(entry)`.
template <typename Entry, typename Record, typename Fill>
KelapiResult read_live(TableContext& ctx, const LimitTable<Entry>& table, int number, Record* record, uint32_t size,
                       uint32_t expected, Fill fill) {
  ContextLock lock(ctx);
  // check_row_read checks the caller's pointer and size against `expected` before the table is
  // touched.
  if (const KelapiResult r = check_row_read(ctx, record, size, expected); r != KELAPI_OK) return r;
  // The number is widened as in the deletes, so number 0 looks for stored number -1 and finds
  // nothing.
  const Entry* e = table.find(static_cast<int64_t>(number) - 1, true);
  // A deleted limit reads as KELAPI_E_NOT_EXIST while it stays in the table, and so does an
  // unknown number.
  if (e == nullptr) return KELAPI_E_NOT_EXIST;
  fill(*e, *record);
  return KELAPI_OK;
}

}  // namespace

KelapiResult get_money_limit(TableContext& ctx, const LimitTables& limits, int number,
                             KelapiMoneyLimitRecord* record) {
  // The plain record's size is fixed, so it is passed as both the given and the expected size.
  return read_live(ctx, limits.money, number, record, sizeof *record, sizeof *record, fill_money_limit);
}

KelapiResult get_money_limit_ex(TableContext& ctx, const LimitTables& limits, int number,
                                KelapiMoneyLimitRecordEx* record, uint32_t size) {
  // The caller's size is checked against the full extended record.
  return read_live(ctx, limits.money, number, record, size, sizeof(KelapiMoneyLimitRecordEx), fill_money_limit_ex);
}

KelapiResult get_depo_limit(TableContext& ctx, const LimitTables& limits, int number, KelapiDepoLimitRecord* record) {
  return read_live(ctx, limits.depo, number, record, sizeof *record, sizeof *record, fill_depo_limit);
}

KelapiResult get_depo_limit_ex(TableContext& ctx, const LimitTables& limits, int number,
                               KelapiDepoLimitRecordEx* record, uint32_t size, bool with_value9) {
  // The caller chooses the layout: 128 bytes with value9 and 120 without. The size given is
  // checked against that layout.
  return read_live(ctx, limits.depo, number, record, size, with_value9 ? 128u : 120u,
                   [with_value9](const DepoLimitEntry& e, KelapiDepoLimitRecordEx& r) {
                     fill_depo_limit_ex(e, r, with_value9);
                   });
}

// ---- received messages ----

namespace {

using LimitRows = RowsOf<LimitTables>;

// The replies to the limit requests (limit_requests.h) touch no table.
constexpr auto take_limit_reply = [](TableContext& ctx, LimitTables&, const Msg8009_LimitReply& m) {
  on_limit_reply(ctx, m);
};
// One lambda serves both result messages. on_limit_result takes Msg008E_LimitResult, so the 0x009E
// record is passed to it as that type.
constexpr auto take_limit_result = [](TableContext& ctx, LimitTables&, const auto& m) { on_limit_result(ctx, m); };

// A restart of either table asks the server for its rows again.
constexpr MessageRow kLimitMessages[] = {
    LimitRows::received<Msg00F0_MoneyLimit, on_money_limit, KELAPI_RECORD_END(Msg00F0_MoneyLimit, leverage)>(0x00F0),
    LimitRows::received<Msg800B_MoneyLimitAmounts, on_money_limit_amounts,
                        KELAPI_RECORD_END(Msg800B_MoneyLimitAmounts, amount6)>(0x800B),
    LimitRows::received<Msg0087_MoneyLimitDeleted, on_money_limit_deleted,
                        KELAPI_RECORD_END(Msg0087_MoneyLimitDeleted, firm)>(0x0087),
    rows_again_row<LimitTables, kMsgMoneyLimitsRequest, Booked::limits>(0x0060),
    LimitRows::received<Msg8072_DepoLimit, on_depo_limit, KELAPI_RECORD_END(Msg8072_DepoLimit, value9)>(0x8072),
    LimitRows::received<Msg8073_DepoLimitValues, on_depo_limit_values,
                        KELAPI_RECORD_END(Msg8073_DepoLimitValues, value9)>(0x8073),
    LimitRows::received<Msg0088_DepoLimitDeleted, on_depo_limit_deleted,
                        KELAPI_RECORD_END(Msg0088_DepoLimitDeleted, client)>(0x0088),
    rows_again_row<LimitTables, kMsgDepoLimitsRequest, Booked::limits>(0x0064),
    LimitRows::received<Msg8009_LimitReply, take_limit_reply, KELAPI_RECORD_END(Msg8009_LimitReply, text)>(0x8009),
    LimitRows::received<Msg008E_LimitResult, take_limit_result, KELAPI_RECORD_END(Msg008E_LimitResult, word2)>(0x008E),
    LimitRows::received<Msg009E_LimitResult, take_limit_result, KELAPI_RECORD_END(Msg009E_LimitResult, word2)>(0x009E),
};

}  // namespace

TableMessages<LimitTables> limit_messages() { return {kLimitMessages}; }

}  // namespace kelda::kelapi
