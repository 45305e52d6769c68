// The depository-account tables, their messages, booking and reads.
#include "firms/depo_accounts.h"

#include <algorithm>
#include <cstring>

#include "core/event_guard.h"
#include "core/message_rows.h"
#include "core/table_rows.h"
#include "core/text_util.h"

namespace kelda::kelapi {
namespace {

// Each id is used both to ask for a table from its start when booking and by the restart rows that
// ask again.
constexpr uint16_t kMsgSecAccountsRequest = 0x50;
constexpr uint16_t kMsgFirmAccountsRequest = 0x54;

// Every account that is stored, whether received or replayed, passes through this copy before put,
// with each code field rewritten through copy_field.
Msg8077_FirmDepoAccount terminated_account(const Msg8077_FirmDepoAccount& a) {
  Msg8077_FirmDepoAccount r = a;
  copy_field(r.code1, a.code1);
  copy_field(r.code2, a.code2);
  return r;
}

Msg8076_SecDepoAccount terminated_account(const Msg8076_SecDepoAccount& a) {
  Msg8076_SecDepoAccount r = a;
  copy_field(r.code1, a.code1);
  copy_field(r.code2, a.code2);
  copy_field(r.code3, a.code3);
  copy_field(r.code4, a.code4);
  return r;
}

// A code field copied between layouts (the shorter width bounds it).
template <std::size_t N, std::size_t M>
void copy_code(char (&to)[N], const char (&from)[M]) {
  // The target's tail beyond the source width is not written; account_fields zeroes it first.
  std::memcpy(to, from, std::min(N, M));
}

// What every layout of a depository account holds: the number, the first
// two codes and four values; the rest of the newer layout stays zero.
template <typename To, typename From>
To account_fields(const From& from) {
  To to;
  // Zeroes fields the older layout lacks, and padding too, so the newest layout's extra values
  // read as zero.
  std::memset(&to, 0, sizeof to);
  to.number = from.number;
  copy_code(to.code1, from.code1);
  copy_code(to.code2, from.code2);
  to.d1 = from.d1;
  to.d2 = from.d2;
  to.d3 = from.d3;
  to.d4 = from.d4;
  return to;
}

// A security's depository account adds two codes.
template <typename To, typename From>
To sec_account_fields(const From& from) {
  To to = account_fields<To>(from);
  copy_code(to.code3, from.code3);
  copy_code(to.code4, from.code4);
  return to;
}

// The callers check that the payload size equals sizeof(Record) before calling; memcpy avoids an
// unaligned cast of the bytes.
template <typename Record>
Record account_from_bytes(std::span<const uint8_t> p) {
  Record r;
  std::memcpy(&r, p.data(), sizeof r);
  return r;
}

}  // namespace

Msg8077_FirmDepoAccount firm_depo_account_of(const Msg806D_FirmDepoAccountOld& old) {
  return account_fields<Msg8077_FirmDepoAccount>(old);
}

Msg8077_FirmDepoAccount firm_depo_account_of(const Msg0053_FirmDepoAccountOld& old) {
  // The oldest layout is first turned into the middle one, so the conversion into the newest is
  // defined only once.
  return firm_depo_account_of(account_fields<Msg806D_FirmDepoAccountOld>(old));
}

Msg8076_SecDepoAccount sec_depo_account_of(const Msg806C_SecDepoAccountOld& old) {
  return sec_account_fields<Msg8076_SecDepoAccount>(old);
}

Msg8076_SecDepoAccount sec_depo_account_of(const Msg004F_SecDepoAccountOld& old) {
  // Same chain for security accounts: oldest, then middle, then newest.
  return sec_depo_account_of(sec_account_fields<Msg806C_SecDepoAccountOld>(old));
}

void on_firm_depo_account(TableContext& ctx, DepoAccountTables& accounts, const Msg8077_FirmDepoAccount& account) {
  // The event carries the number of the stored account, taken through caller_number.
  const auto& stored = accounts.firm.put(terminated_account(account));
  ctx.raise_event(KELAPI_EVENT_NEWFIRMDEPOACCOUNT, 0, caller_number(stored.number));
}

void on_sec_depo_account(TableContext& ctx, DepoAccountTables& accounts, const Msg8076_SecDepoAccount& account) {
  const auto& stored = accounts.security.put(terminated_account(account));
  ctx.raise_event(KELAPI_EVENT_NEWSECDEPOACCOUNT, 0, caller_number(stored.number));
}

void replay_depo_account(DepoAccountTables& accounts, uint8_t tag, std::span<const uint8_t> p) {
  auto& firm = accounts.firm;
  auto& security = accounts.security;
  // Each tag is accepted only with the size of its own layout; a record whose size does not match
  // is skipped without a word, and replay goes on.
  if (tag == 13 && p.size() == sizeof(Msg0053_FirmDepoAccountOld)) {
    firm.put(terminated_account(firm_depo_account_of(account_from_bytes<Msg0053_FirmDepoAccountOld>(p))));
  } else if (tag == 57 && p.size() == sizeof(Msg806D_FirmDepoAccountOld)) {
    firm.put(terminated_account(firm_depo_account_of(account_from_bytes<Msg806D_FirmDepoAccountOld>(p))));
  } else if (tag == 65 && p.size() == sizeof(Msg8077_FirmDepoAccount)) {
    firm.put(terminated_account(account_from_bytes<Msg8077_FirmDepoAccount>(p)));
  } else if (tag == 14 && p.size() == sizeof(Msg004F_SecDepoAccountOld)) {
    security.put(terminated_account(sec_depo_account_of(account_from_bytes<Msg004F_SecDepoAccountOld>(p))));
  } else if (tag == 58 && p.size() == sizeof(Msg806C_SecDepoAccountOld)) {
    security.put(terminated_account(sec_depo_account_of(account_from_bytes<Msg806C_SecDepoAccountOld>(p))));
  } else if (tag == 64 && p.size() == sizeof(Msg8076_SecDepoAccount)) {
    security.put(terminated_account(account_from_bytes<Msg8076_SecDepoAccount>(p)));
  }
}

void run_book_depo_accounts(TableContext& ctx, const DepoAccountTables& accounts) {
  for (std::size_t i = 0; i < accounts.firm.size(); ++i) {
    // A false result from raise_event_kept ends the booking at once, so no further events are
    // raised and neither table is requested.
    if (!raise_event_kept(ctx, KELAPI_EVENT_NEWFIRMDEPOACCOUNT, 0, caller_number(accounts.firm.at(i).number))) return;
  }
  for (std::size_t i = 0; i < accounts.security.size(); ++i) {
    if (!raise_event_kept(ctx, KELAPI_EVENT_NEWSECDEPOACCOUNT, 0, caller_number(accounts.security.at(i).number))) {
      return;
    }
  }
  // When offline, only the stored accounts are announced and nothing is asked of the server.
  if (!ctx.connected()) return;
  request_rows_from_start(ctx, kMsgSecAccountsRequest);
  request_rows_from_start(ctx, kMsgFirmAccountsRequest);
}

KelapiResult book_depo_accounts(TableContext& ctx) {
  return book_table(ctx, Booked::depo_accounts, kCommandBookDepoAccounts);
}

namespace {

// The caller's record of either account table starts with the same four
// values and the caller's number; the record is zeroed as far as the
// caller's layout goes.
template <typename Record, typename Account>
void fill_account_values(const Account& a, Record& record, uint32_t layout_size) {
  // Only layout_size bytes are zeroed, so a caller passing the shorter layout never has memory
  // beyond it written.
  std::memset(&record, 0, layout_size);
  record.d2 = a.d2;
  record.d1 = a.d1;
  record.d3 = a.d3;
  record.d4 = a.d4;
  // Stored numbers start at 0 and the caller's at 1; the lookups below take the caller's number
  // minus one, so number 1 finds stored 0.
  record.number = a.number + 1;
}

}  // namespace

KelapiResult get_firm_depo_account(TableContext& ctx, const DepoAccountTables& accounts, int number,
                                   KelapiFirmDepoAccountRecordEx* record, uint32_t size, bool ex) {
  ContextLock lock(ctx);
  // The extended record is 80 bytes and the plain one 64.
  const uint32_t expected = ex ? 80u : 64u;
  // For the plain read, `expected` is passed as the size, so only the extended read can fail on a
  // size that does not match.
  if (const KelapiResult r = check_row_read(ctx, record, ex ? size : expected, expected); r != KELAPI_OK) return r;
  // The widening to 64 bits keeps number - 1 from overflowing when number is INT_MIN.
  const Msg8077_FirmDepoAccount* a = accounts.firm.find(static_cast<int64_t>(number) - 1);
  if (a == nullptr) return KELAPI_E_INVALIDARG;
  fill_account_values(*a, *record, expected);
  // code1 is bounded to 12 bytes here, while code2 goes through copy_field.
  copy_bounded(record->code1, a->code1, 12);
  copy_field(record->code2, a->code2);
  if (ex) {
    record->d5 = a->d5;
    record->d6 = a->d6;
  }
  return KELAPI_OK;
}

KelapiResult get_sec_depo_account(TableContext& ctx, const DepoAccountTables& accounts, int number,
                                  KelapiSecDepoAccountRecordEx* record, uint32_t size, bool ex) {
  ContextLock lock(ctx);
  const uint32_t expected = ex ? 120u : 88u;
  // Checks are done here, rather than through check_row_read, so the size error comes before the
  // null-pointer error.
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  // This read tests the size before the record.
  if (ex && size != expected) return KELAPI_E_STRUCT_SIZE;
  if (record == nullptr) return KELAPI_E_POINTER;
  const Msg8076_SecDepoAccount* a = accounts.security.find(static_cast<int64_t>(number) - 1);
  if (a == nullptr) return KELAPI_E_INVALIDARG;
  fill_account_values(*a, *record, expected);
  copy_field(record->code4, a->code4);
  copy_field(record->code1, a->code1);
  copy_field(record->code2, a->code2);
  copy_field(record->code3, a->code3);
  if (ex) {
    record->d5 = a->d5;
    record->d6 = a->d6;
    record->d7 = a->d7;
    record->d8 = a->d8;
  }
  return KELAPI_OK;
}

// ---- received messages ----

namespace {

using DepoAccountRows = RowsOf<DepoAccountTables>;

constexpr auto take_older_firm_account = [](TableContext& ctx, DepoAccountTables& accounts, const auto& old) {
  // Generic over the older layout, so one lambda serves both older firm layouts by converting them
  // into the newest layout first.
  on_firm_depo_account(ctx, accounts, firm_depo_account_of(old));
};
constexpr auto take_older_sec_account = [](TableContext& ctx, DepoAccountTables& accounts, const auto& old) {
  on_sec_depo_account(ctx, accounts, sec_depo_account_of(old));
};

// A restart of either table asks the server for its rows again.
constexpr MessageRow kDepoAccountMessages[] = {
    DepoAccountRows::received<Msg8077_FirmDepoAccount, on_firm_depo_account,
                              KELAPI_RECORD_END(Msg8077_FirmDepoAccount, d6)>(0x8077),
    DepoAccountRows::received<Msg806D_FirmDepoAccountOld, take_older_firm_account,
                              KELAPI_RECORD_END(Msg806D_FirmDepoAccountOld, d4)>(0x806D),
    DepoAccountRows::received<Msg0053_FirmDepoAccountOld, take_older_firm_account,
                              KELAPI_RECORD_END(Msg0053_FirmDepoAccountOld, d4)>(0x0053),
    DepoAccountRows::received<Msg8076_SecDepoAccount, on_sec_depo_account,
                              KELAPI_RECORD_END(Msg8076_SecDepoAccount, d8)>(0x8076),
    DepoAccountRows::received<Msg806C_SecDepoAccountOld, take_older_sec_account,
                              KELAPI_RECORD_END(Msg806C_SecDepoAccountOld, d4)>(0x806C),
    DepoAccountRows::received<Msg004F_SecDepoAccountOld, take_older_sec_account,
                              KELAPI_RECORD_END(Msg004F_SecDepoAccountOld, d4)>(0x004F),
    rows_again_row<DepoAccountTables, kMsgFirmAccountsRequest, Booked::depo_accounts>(0x0056),
    rows_again_row<DepoAccountTables, kMsgSecAccountsRequest, Booked::depo_accounts>(0x0052),
};

}  // namespace

// The table holds all six account layouts and the two restart messages: 0x0056 asks again through
// 0x54 and 0x0052 through 0x50.
TableMessages<DepoAccountTables> depo_account_messages() { return {kDepoAccountMessages}; }

}  // namespace kelda::kelapi
