// The futures-limit and futures-holding tables, their messages, journal
// records, booking and reads.
#include "futures/futures.h"

#include <cstring>
#include <vector>

#include "core/event_guard.h"
#include "core/message_rows.h"
#include "core/numbers.h"
#include "core/table_rows.h"
#include "core/text_util.h"
#include "core/send_refusal.h"

namespace kelda::kelapi {
namespace {

// Request codes for limits and for holdings, used by booking and by the restart rows at the end of
// the file.
constexpr uint16_t kMsgLimitsRequest = 0x93;
constexpr uint16_t kMsgHoldingsRequest = 0x96;
// Message code of the open-position correction sent by correct_open_position.
constexpr uint16_t kMsgCorrection = 0x8087;
// The journal tags written and read below: 55 and 56 are written for live limits and holdings, 30
// for deletions, and replay reads 29, 28 and 30.
constexpr uint8_t kJournalHoldingOld = 28;
constexpr uint8_t kJournalLimitOld = 29;
constexpr uint8_t kJournalDeletion = 30;
constexpr uint8_t kJournalLimit = 55;
constexpr uint8_t kJournalHolding = 56;

// Re-copies the codes through copy_field so the table holds them terminated.
Msg8068_FuturesLimit terminated_futures(const Msg8068_FuturesLimit& l) {
  Msg8068_FuturesLimit r = l;
  copy_field(r.firm, l.firm);
  copy_field(r.account, l.account);
  return r;
}

Msg8069_FuturesHolding terminated_futures(const Msg8069_FuturesHolding& h) {
  Msg8069_FuturesHolding r = h;
  copy_field(r.firm, h.firm);
  copy_field(r.account, h.account);
  copy_field(r.security, h.security);
  return r;
}

// put replaces a record with the same number whole. limits_exist is what reads check before any
// lookup, and nothing here clears it.
void store_limit(FuturesTables& futures, const Msg8068_FuturesLimit& limit) {
  futures.limits.put(terminated_futures(limit));
  futures.limits_exist = true;
}

void store_holding(FuturesTables& futures, const Msg8069_FuturesHolding& holding) {
  futures.holdings.put(terminated_futures(holding));
  futures.holdings_exist = true;
}

// The first limit with the message's number, or with its type and account.
int64_t deleted_position(const FuturesTables& futures, const Msg0098_FuturesLimitDeleted& m) {
  const auto& limits = futures.limits;
  for (std::size_t i = 0; i < limits.size(); ++i) {
    const Msg8068_FuturesLimit& l = limits.at(i);
    if (l.number == m.number || (l.type == m.type && field_text(l.account) == field_text(m.account))) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

template <typename Record>
Record from_bytes(std::span<const uint8_t> p) {
  Record r;
  std::memcpy(&r, p.data(), sizeof r);
  return r;
}

}  // namespace

Msg8068_FuturesLimit futures_limit_of(const Msg0092_FuturesLimitOld& old) {
  static_assert(sizeof old <= sizeof(Msg8068_FuturesLimit));
  Msg8068_FuturesLimit l;
  // The fields after the copied prefix stay zero.
  std::memset(&l, 0, sizeof l);
  std::memcpy(&l, &old, sizeof old);  // the same fields up to W2
  return l;
}

Msg8069_FuturesHolding futures_holding_of(const Msg0095_FuturesHoldingOld& old) {
  Msg8069_FuturesHolding h;
  std::memset(&h, 0, sizeof h);
  // The prefix is copied up to unused1, and h8 is taken on its own; fields the old form lacks,
  // such as e3, stay zero.
  std::memcpy(&h, &old, offsetof(Msg0095_FuturesHoldingOld, unused1));  // up to E2
  h.h8 = old.h8;
  return h;
}

void on_futures_limit(TableContext& ctx, FuturesTables& futures, const Msg8068_FuturesLimit& limit) {
  store_limit(futures, limit);
  // Marks the number as sent in this session generation, which remove_unsent checks when booking.
  futures.limits_sent.sent(ctx.session_generation(), limit.number);
  if (!raise_event_kept(ctx, KELAPI_EVENT_NEWFUTURESLIMIT, 0, caller_number(limit.number))) return;
  // Built again from the message rather than read from the table, since the callback may have
  // changed the table. The journal is written only when the event was kept.
  const Msg8068_FuturesLimit stored = terminated_futures(limit);
  ctx.journal_write(kJournalLimit, &stored, sizeof stored, true);
}

void on_futures_holding(TableContext& ctx, FuturesTables& futures, const Msg8069_FuturesHolding& holding) {
  store_holding(futures, holding);
  // Holdings are not marked as sent, so the sweep in remove_unsent covers limits only.
  if (!raise_event_kept(ctx, KELAPI_EVENT_NEWFUTURESHOLDING, 0, caller_number(holding.number))) return;
  const Msg8069_FuturesHolding stored = terminated_futures(holding);
  ctx.journal_write(kJournalHolding, &stored, sizeof stored, true);
}

// The limit stays readable during its deletion's event; it is found again by
// its number afterwards, as the callback may have changed the table.
void on_futures_limit_deleted(TableContext& ctx, FuturesTables& futures, const Msg0098_FuturesLimitDeleted& m) {
  const int64_t at = deleted_position(futures, m);
  if (at < 0) return;
  const int32_t number = futures.limits.at(static_cast<std::size_t>(at)).number;
  // When the event is not kept, the limit is neither removed nor journaled.
  if (!raise_event_kept(ctx, KELAPI_EVENT_KILLFUTURESLIMIT, 0, caller_number(number))) return;
  futures.limits.remove(number);
  ctx.journal_write(kJournalDeletion, &m, sizeof m, true);
}

// Replay raises no events and writes no journal; a deletion is matched by the same rule as a live
// one and removed at that position.
void replay_futures(FuturesTables& futures, uint8_t tag, std::span<const uint8_t> p) {
  if (tag == kJournalLimitOld && p.size() == sizeof(Msg8068_FuturesLimit)) {
    store_limit(futures,
                futures_limit_of(from_bytes<Msg0092_FuturesLimitOld>(p.first(sizeof(Msg0092_FuturesLimitOld)))));
  } else if (tag == kJournalHoldingOld && p.size() == sizeof(Msg0095_FuturesHoldingOld)) {
    store_holding(futures, futures_holding_of(from_bytes<Msg0095_FuturesHoldingOld>(p)));
  } else if (tag == kJournalDeletion && p.size() == sizeof(Msg0098_FuturesLimitDeleted)) {
    const int64_t at = deleted_position(futures, from_bytes<Msg0098_FuturesLimitDeleted>(p));
    if (at >= 0) futures.limits.remove_at(static_cast<std::size_t>(at));
  }
}

namespace {

// Removes, each with its event while it is still readable, the limits the
// server has not sent on this link; false when a callback ended the
// library's tables. The numbers are taken first: a callback may change the
// table.
bool remove_unsent(TableContext& ctx, FuturesTables& futures) {
  std::vector<int32_t> unsent;
  // First pass: each held limit not marked as sent in the current session generation.
  for (std::size_t i = 0; i < futures.limits.size(); ++i) {
    const int32_t number = futures.limits.at(i).number;
    if (!futures.limits_sent.holds(ctx.session_generation(), number)) unsent.push_back(number);
  }
  for (const int32_t number : unsent) {
    const Msg8068_FuturesLimit* held = futures.limits.find(number);
    // Skips a number that a callback has since removed, or that has been sent again meanwhile.
    if (held == nullptr || futures.limits_sent.holds(ctx.session_generation(), number)) continue;
    Msg0098_FuturesLimitDeleted deletion;
    std::memset(&deletion, 0, sizeof deletion);
    deletion.number = number;
    // The deletion record is filled from the held limit, so its journal entry carries the same
    // account and type as the row.
    std::memcpy(deletion.account, held->account, sizeof deletion.account);
    deletion.type = held->type;
    if (!raise_event_kept(ctx, KELAPI_EVENT_KILLFUTURESLIMIT, 0, caller_number(number))) return false;
    // Journaled only when the row was still there to remove.
    if (futures.limits.remove(number)) ctx.journal_write(kJournalDeletion, &deletion, sizeof deletion, true);
  }
  return true;
}

}  // namespace

void run_book_futures(TableContext& ctx, FuturesTables& futures) {
  // The sweep runs only on a live link, and booking stops if a callback ended the tables.
  if (ctx.connected() && !remove_unsent(ctx, futures)) return;
  // Limits are announced before holdings, each in arrival order; a false result ends booking with
  // no request.
  for (std::size_t i = 0; i < futures.limits.size(); ++i) {
    if (!raise_event_kept(ctx, KELAPI_EVENT_NEWFUTURESLIMIT, 0, caller_number(futures.limits.at(i).number))) return;
  }
  for (std::size_t i = 0; i < futures.holdings.size(); ++i) {
    if (!raise_event_kept(ctx, KELAPI_EVENT_NEWFUTURESHOLDING, 0, caller_number(futures.holdings.at(i).number))) {
      return;
    }
  }
  if (!ctx.connected()) return;
  // On a live link both tables are asked for again from the start, after the held rows have been
  // announced.
  request_rows_from_start(ctx, kMsgLimitsRequest);
  request_rows_from_start(ctx, kMsgHoldingsRequest);
}

// ---- records ----

namespace {

// What both limit layouts hold: the record zeroed, then the first seven
// amounts (hundredths), the caller's number, the type and the codes.
template <typename Record>
void fill_limit_fields(const Msg8068_FuturesLimit& l, Record& r) {
  std::memset(&r, 0, sizeof r);
  // Stored amounts are in hundredths: 12345 is read as 123.45.
  r.l6 = l.l6 * 0.01;
  r.l2 = l.l2 * 0.01;
  r.l4 = l.l4 * 0.01;
  r.l3 = l.l3 * 0.01;
  r.l1 = l.l1 * 0.01;
  r.l0 = l.l0 * 0.01;
  r.l5 = l.l5 * 0.01;
  r.number = l.number + 1;
  r.type = l.type;
  copy_field(r.firm, l.firm);
  copy_field(r.account, l.account);
}

}  // namespace

void fill_futures_limit(const Msg8068_FuturesLimit& l, KelapiFuturesLimitRecord& r) { fill_limit_fields(l, r); }

void fill_futures_limit_ex(const Msg8068_FuturesLimit& l, KelapiFuturesLimitRecordEx& r) {
  fill_limit_fields(l, r);
  r.l7 = l.l7 * 0.01;
  r.l8 = l.l8 * 0.01;
  r.l9 = l.l9 * 0.01;
  r.l10 = l.l10 * 0.01;
  r.w3 = l.w3 / 100;
  r.w1 = l.w1;
  r.w2 = l.w2;
}

namespace {

// Any kind other than 0, 1, 2 or 4 is reported as 0, so 3 becomes 0.
int16_t known_kind(int16_t kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 4 ? kind : 0; }

template <typename Record>
void fill_holding_words(const Msg8069_FuturesHolding& h, Record& r) {
  r.h6 = h.h6;
  r.h7 = h.h7;
  r.number = h.number + 1;
  r.h0 = h.h0;
  r.h2 = h.h2;
  r.h1 = h.h1;
  r.h3 = h.h3;
  r.h5 = h.h5;
  r.h4 = h.h4;
  r.kind = known_kind(h.kind);
  // At most 12 characters of the firm are copied.
  copy_bounded(r.firm, h.firm, 12);
  copy_field(r.security, h.security);
  copy_field(r.account, h.account);
}

}  // namespace

void fill_futures_holding(const Msg8069_FuturesHolding& h, int scale, KelapiFuturesHoldingRecord& r) {
  // Zeroed before filling, since fill_holding_words does not zero the record.
  std::memset(&r, 0, sizeof r);
  // h8 is scaled by the security's scale rather than by hundredths.
  r.h8 = scale_down(static_cast<double>(h.h8), scale);
  r.e1 = h.e1 * 0.01;
  r.e0 = h.e0 * 0.01;
  r.e2 = h.e2 * 0.01;
  fill_holding_words(h, r);
}

void fill_futures_holding_ex(const Msg8069_FuturesHolding& h, int scale, KelapiFuturesHoldingRecordEx& r) {
  std::memset(&r, 0, sizeof r);
  r.h8 = scale_down(static_cast<double>(h.h8), scale);
  r.e1 = h.e1 * 0.01;
  r.e0 = h.e0 * 0.01;
  r.e2 = h.e2 * 0.01;
  r.e3 = h.e3 * 0.01;
  fill_holding_words(h, r);
}

// ---- exports ----

KelapiResult book_futures(TableContext& ctx) { return book_table(ctx, Booked::futures, kCommandBookFutures); }

namespace {

// Checked in order: initialised, start event fired (live link only), pointer, table exists, size.
// A null record therefore reports KELAPI_E_POINTER before an empty table does.
KelapiResult check_read(const TableContext& ctx, const void* record, bool exists, bool size_ok) {
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  if (record == nullptr) return KELAPI_E_POINTER;
  if (!exists) return KELAPI_E_INVALIDARG;
  return size_ok ? KELAPI_OK : KELAPI_E_STRUCT_SIZE;
}

// Falls back to scale 2 when no security has the code.
int security_scale(const TableContext& ctx, const char* code) {
  const int64_t s = ctx.securities.find_by_code(code, -1, false);
  return s < 0 ? 2 : ctx.securities.at(static_cast<std::size_t>(s)).h.scale;
}

}  // namespace

KelapiResult get_futures_limit(TableContext& ctx, const FuturesTables& futures, int number, void* record,
                               uint32_t size, bool ex) {
  ContextLock lock(ctx);
  // Only the Ex layout checks the size; the short layout takes any size.
  const bool size_ok = !ex || size == sizeof(KelapiFuturesLimitRecordEx);
  if (const KelapiResult r = check_read(ctx, record, futures.limits_exist, size_ok); r != KELAPI_OK) return r;
  // Widened before subtracting one from the caller's number.
  const Msg8068_FuturesLimit* l = futures.limits.find(static_cast<int64_t>(number) - 1);
  if (l == nullptr) return KELAPI_E_INVALIDARG;
  if (ex) {
    fill_futures_limit_ex(*l, *static_cast<KelapiFuturesLimitRecordEx*>(record));
  } else {
    fill_futures_limit(*l, *static_cast<KelapiFuturesLimitRecord*>(record));
  }
  return KELAPI_OK;
}

KelapiResult get_futures_holding(TableContext& ctx, const FuturesTables& futures, int number, void* record,
                                 uint32_t size, bool ex) {
  ContextLock lock(ctx);
  const bool size_ok = !ex || size == sizeof(KelapiFuturesHoldingRecordEx);
  if (const KelapiResult r = check_read(ctx, record, futures.holdings_exist, size_ok); r != KELAPI_OK) return r;
  const Msg8069_FuturesHolding* h = futures.holdings.find(static_cast<int64_t>(number) - 1);
  if (h == nullptr) return KELAPI_E_INVALIDARG;
  // The scale comes from the securities table by the holding's security code.
  const int scale = security_scale(ctx, h->security);
  if (ex) {
    fill_futures_holding_ex(*h, scale, *static_cast<KelapiFuturesHoldingRecordEx*>(record));
  } else {
    fill_futures_holding(*h, scale, *static_cast<KelapiFuturesHoldingRecord*>(record));
  }
  return KELAPI_OK;
}

KelapiResult correct_open_position(TableContext& ctx, const FuturesTables& futures, const char* security,
                                   const char* account, const char* firm, double value) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  // A correction is refused while no holding has been received.
  if (!futures.holdings_exist) return KELAPI_E_INVALIDARG;
  for (const char* code : {security, account, firm}) {
    if (code == nullptr) return KELAPI_E_POINTER;
    // Each code may have at most 12 characters, and strnlen reads at most 13 bytes, so a
    // 13-character code gives KELAPI_E_INVALID_LENGTH. The codes are checked security first, then
    // account, then firm.
    if (strnlen(code, 13) > 12) return KELAPI_E_INVALID_LENGTH;
  }
  Msg8087_HoldingCorrection m;
  std::memset(&m, 0, sizeof m);
  copy_field(m.firm, firm);
  copy_field(m.account, account);
  copy_field(m.security, security);
  m.value = value;
  // The result is that of the send, as send_for_call returns it.
  return send_for_call(ctx, kMsgCorrection, &m);
}

// ---- received messages ----

namespace {

using FuturesRows = RowsOf<FuturesTables>;

// Older forms are converted first and then take the live path, with its event and journal.
constexpr auto take_older_limit = [](TableContext& ctx, FuturesTables& futures, const Msg0092_FuturesLimitOld& old) {
  on_futures_limit(ctx, futures, futures_limit_of(old));
};
constexpr auto take_older_holding = [](TableContext& ctx, FuturesTables& futures,
                                       const Msg0095_FuturesHoldingOld& old) {
  on_futures_holding(ctx, futures, futures_holding_of(old));
};

// A futures restart asks the server for the rows again.
constexpr MessageRow kFuturesMessages[] = {
    FuturesRows::received<Msg8068_FuturesLimit, on_futures_limit, KELAPI_RECORD_END(Msg8068_FuturesLimit, w3)>(0x8068),
    FuturesRows::received<Msg0092_FuturesLimitOld, take_older_limit, KELAPI_RECORD_END(Msg0092_FuturesLimitOld, w2)>(
        0x0092),
    FuturesRows::received<Msg8069_FuturesHolding, on_futures_holding, KELAPI_RECORD_END(Msg8069_FuturesHolding, e3)>(
        0x8069),
    FuturesRows::received<Msg0095_FuturesHoldingOld, take_older_holding,
                          KELAPI_RECORD_END(Msg0095_FuturesHoldingOld, h8)>(0x0095),
    FuturesRows::received<Msg0098_FuturesLimitDeleted, on_futures_limit_deleted,
                          KELAPI_RECORD_END(Msg0098_FuturesLimitDeleted, type)>(0x0098),
    rows_again_row<FuturesTables, kMsgLimitsRequest, Booked::futures>(0x0094),
    rows_again_row<FuturesTables, kMsgHoldingsRequest, Booked::futures>(0x0097),
};

}  // namespace

// The message rows, bound to the futures tables.
TableMessages<FuturesTables> futures_messages() { return {kFuturesMessages}; }

}  // namespace kelda::kelapi
