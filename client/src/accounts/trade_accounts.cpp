// The trade-account table, its messages, booking, saving and reads.
#include "accounts/trade_accounts.h"

#include <algorithm>
#include <cstring>

#include "core/diag.h"
#include "core/event_guard.h"
#include "core/row_growth.h"
#include "core/table_rows.h"
#include "core/text_util.h"
#include "files/binary_file.h"
#include "platform/last_error.h"

namespace kelda::kelapi {
namespace {

// Message id sent with a zero payload both by a restart signal and at the end of booking, to ask
// the server for the accounts.
constexpr uint16_t kMsgAccountsRequest = 0x42;
constexpr char kAccountsTag[4] = {'A', 'C', 'N', 'T'};
constexpr uint32_t kAccountsVersion = 7;

template <std::size_t N>
std::string_view field_view(const char (&text)[N]) {
  // Stops at the first NUL or at N, so a field filled to its last byte without a terminator still
  // gives a bounded view.
  return std::string_view(text, strnlen(text, N));
}

// Only spaces are trimmed; tabs and other blanks stay part of the item.
std::string_view trimmed_item(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool holds_item(std::string_view description, std::string_view item) {
  // Tests each '|'-separated piece in turn, trimmed; for example "a| b " holds "b" because its
  // second piece trims to "b".
  while (true) {
    const std::size_t bar = description.find('|');
    if (trimmed_item(description.substr(0, bar)) == item) return true;
    if (bar == std::string_view::npos) return false;
    description.remove_prefix(bar + 1);
  }
}

}  // namespace

void merge_description(char (&description)[1024], std::string_view items) {
  // Bounded to 1023, so writing the NUL at length never leaves the array, even when the stored
  // field had no terminator.
  std::size_t length = strnlen(description, sizeof description - 1);
  description[length] = '\0';
  while (true) {
    const std::size_t bar = items.find('|');
    const std::string_view item = trimmed_item(items.substr(0, bar));
    // The test leaves room for the '|' and the closing NUL: at length 1000 an item of 22 bytes
    // fits (1023 < 1024), one of 23 is skipped, and later shorter items are still tried.
    if (!item.empty() && !holds_item(std::string_view(description, length), item) &&
        length + 1 + item.size() < sizeof description) {
      description[length++] = '|';
      std::memcpy(description + length, item.data(), item.size());
      length += item.size();
      description[length] = '\0';
    }
    if (bar == std::string_view::npos) return;
    items.remove_prefix(bar + 1);
  }
}

// An exact second-code match wins even over an earlier loose one: with rows (X,"") then (X,"B"),
// find(X,"B") returns the second row.
TradeAccount* TradeAccountTable::find(std::string_view code, std::string_view second_code) {
  TradeAccount* loose = nullptr;
  for (TradeAccount& a : rows_) {
    if (field_view(a.code) != code) continue;
    const std::string_view second = field_view(a.second_code);
    if (second == second_code) return &a;
    if (loose == nullptr && (second.empty() || second_code.empty())) loose = &a;
  }
  return loose;
}

const TradeAccount& TradeAccountTable::put(const Msg00C8_TradeAccount& m) {
  char code[13] = {};
  char second[13] = {};
  copy_bounded(code, m.account, 12);
  copy_bounded(second, m.second_code, 12);
  // The count is clamped to the array, and the items end at the first NUL inside it.
  const std::size_t count = std::min<std::size_t>(m.description_count, sizeof m.description);
  const std::string_view items(reinterpret_cast<const char*>(m.description), strnlen(reinterpret_cast<const char*>(m.description), count));
  if (TradeAccount* a = find(field_view(code), field_view(second))) {
    // A known number is never overwritten; only an unknown one is taken from the message.
    if (a->number == kAccountNumberUnknown) a->number = static_cast<uint32_t>(m.number);
    // The second code is adopted only by a row that had none, so a loose match never replaces an
    // existing second code.
    if (second[0] != '\0' && a->second_code[0] == '\0') std::memcpy(a->second_code, second, sizeof second);
    merge_description(a->description, items);
    return *a;
  }
  make_room_for_row(rows_, 10);
  TradeAccount a;
  // Zeroing covers the padding too, since the whole struct is later written byte for byte to
  // acnt.dat.
  std::memset(&a, 0, sizeof a);
  std::memcpy(a.code, code, sizeof code);
  a.number = static_cast<uint32_t>(m.number);
  std::memcpy(a.second_code, second, sizeof second);
  // At most 1023 bytes are copied, so the last byte stays 0 from the memset and the description is
  // terminated.
  const std::size_t n = std::min(items.size(), sizeof a.description - 1);
  std::memcpy(a.description, items.data(), n);
  rows_.push_back(a);
  // The reference points into the vector and is invalidated by the next growth of rows_.
  return rows_.back();
}

const TradeAccount* TradeAccountTable::find_number(uint32_t number) const {
  for (const TradeAccount& a : rows_) {
    if (a.number == number) return &a;
  }
  return nullptr;
}

void on_trade_account(TableContext& ctx, TradeAccountTable& accounts, const Msg00C8_TradeAccount& message) {
  const TradeAccount& a = accounts.put(message);
  // The event carries number + 1, so an unknown number (0xFFFFFFFF) wraps to 0.
  ctx.raise_event(KELAPI_EVENT_NEWTRDACCOUNT, 0, static_cast<uintptr_t>(a.number + 1u));
}

void on_trade_accounts_restart(TableContext& ctx, TradeAccountTable&) {
  ask_rows_again(ctx, Booked::trade_accounts, kMsgAccountsRequest);
}

void run_book_trade_accounts(TableContext& ctx, const TradeAccountTable& accounts) {
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    // The walk stops at the first event that raise_event_kept reports false for, and then no
    // request is sent.
    if (!raise_event_kept(ctx, KELAPI_EVENT_NEWTRDACCOUNT, 0, static_cast<uintptr_t>(accounts.at(i).number + 1u))) {
      return;
    }
  }
  if (!ctx.connected()) return;
  const int32_t zero = 0;
  ctx.send_kept(kMsgAccountsRequest, zero);
}

bool save_trade_accounts(const TableContext& ctx, const TradeAccountTable& accounts) {
  auto f = ReplacingFile::create(work_file(ctx.work_dir(), "acnt.dat"));
  if (!f) return false;
  const auto count = static_cast<uint32_t>(accounts.size());
  const FileFrame frame = make_frame(kAccountsTag, kAccountsVersion, sizeof(TradeAccount), count);
  bool ok = f->write(&frame, sizeof frame);
  // A failed write ends the loop, and commit is reached only when the frame and every row were
  // written.
  for (std::size_t i = 0; ok && i < count; ++i) ok = f->write(&accounts.at(i), sizeof(TradeAccount));
  return ok && f->commit();
}

KelapiResult book_trade_accounts(TableContext& ctx) {
  return book_table(ctx, Booked::trade_accounts, kCommandBookTradeAccounts);
}

namespace {

KelapiResult find_account(const TableContext& ctx, const TradeAccountTable& accounts, uint32_t number,
                          const void* record, bool size_ok, const TradeAccount*& found) {
  // Checks run in this order, so an uninitialised context is reported before a null record or a
  // wrong size.
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  if (record == nullptr) return KELAPI_E_POINTER;
  if (!size_ok) return KELAPI_E_STRUCT_SIZE;
  // Number 0 names an account whose number is not yet known (0xFFFFFFFF):
  // its event carried 0.
  found = accounts.find_number(number - 1u);
  return found == nullptr ? KELAPI_E_INVALIDARG : KELAPI_OK;
}

}  // namespace

KelapiResult get_trade_account(TableContext& ctx, const TradeAccountTable& accounts, uint32_t number,
                               KelapiTrdAccountRecord* record) {
  ContextLock lock(ctx);
  const TradeAccount* a = nullptr;
  const KelapiResult r = find_account(ctx, accounts, number, record, true, a);
  if (r != KELAPI_OK) return r;
  // The caller's record is zeroed first, so fields this form does not fill read as 0.
  std::memset(record, 0, sizeof *record);
  record->account_number = a->number + 1u;
  copy_bounded(record->code2, a->second_code, 12);
  copy_bounded(record->code, a->code, 12);
  return KELAPI_OK;
}

KelapiResult get_trade_account_ex(TableContext& ctx, const TradeAccountTable& accounts, uint32_t number,
                                  KelapiTrdAccountRecordEx* record, uint32_t size) {
  ContextLock lock(ctx);
  const TradeAccount* a = nullptr;
  // The extended form must be given its exact size; the plain form always passes true.
  const KelapiResult r = find_account(ctx, accounts, number, record, size == sizeof(KelapiTrdAccountRecordEx), a);
  if (r != KELAPI_OK) return r;
  std::memset(record, 0, sizeof *record);
  record->account_number = a->number + 1u;
  // Up to 1023 characters are copied, the description's full stored length without its terminator.
  copy_bounded(record->description, a->description, 1023);
  copy_bounded(record->code2, a->second_code, 12);
  copy_bounded(record->code, a->code, 12);
  return KELAPI_OK;
}

// ---- received messages ----

namespace {

using TradeAccountRows = RowsOf<TradeAccountTable>;

// 0x0045 triggers the restart request, and 0x00C8 adds or merges one account and raises its event.
constexpr MessageRow kTradeAccountMessages[] = {
    TradeAccountRows::signal<on_trade_accounts_restart>(0x0045),
    TradeAccountRows::received<Msg00C8_TradeAccount, on_trade_account,
                               KELAPI_RECORD_END(Msg00C8_TradeAccount, description)>(0x00C8),
};

}  // namespace

TableMessages<TradeAccountTable> trade_account_messages() { return {kTradeAccountMessages}; }

}  // namespace kelda::kelapi
