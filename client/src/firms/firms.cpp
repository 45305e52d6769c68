// The firms table, its messages, booking and reads.
#include "firms/firms.h"

#include <algorithm>
#include <cstring>

#include "core/diag.h"
#include "core/event_guard.h"
#include "core/message_rows.h"
#include "core/table_rows.h"
#include "core/text_util.h"

namespace kelda::kelapi {
namespace {

// Message code that asks the server for firms, sent with a start number: by a version change, by
// booking and by the restart row below.
constexpr uint16_t kMsgFirmsRequest = 0x9A;
// Bit of the init flags that must be set for version messages to be acted on; without it
// on_firms_version only logs and returns.
constexpr uint32_t kInitRecurringFirms = 0x20;

// Re-copies each text field through copy_field so the stored header holds terminated codes, as
// FirmEntry::firm expects, and trims the right end of the name.
Msg8089_Firm terminated_firm(const Msg8089_Firm& h) {
  Msg8089_Firm f = h;
  copy_field(f.firm_id, h.firm_id);
  copy_field(f.name, h.name);
  copy_field(f.second_code, h.second_code);
  trim_right_field(f.name);
  return f;
}

}  // namespace

// Counts up to the first terminator but never past the buffer, so a buffer without one still gives
// a bounded length; no text gives 0.
std::size_t FirmEntry::text_length() const { return text.empty() ? 0 : strnlen(text.data(), text.size()); }

// A linear scan, first match in arrival order; each header and text part pays one pass over the
// table.
FirmEntry* FirmTable::find(int64_t number) {
  for (auto& f : rows_) {
    if (f->firm.number == number) return f.get();
  }
  return nullptr;
}

// A held number only takes the new status and always succeeds, whatever its order. A new number
// outside a restore must be above the last row's: with rows ending at 40, a new 35 is dropped and
// 41 is appended. Journal replay passes restoring to skip that order check.
bool FirmTable::put_header(const Msg8089_Firm& header, bool restoring) {
  if (FirmEntry* held = find(header.number)) {
    held->firm.status = header.status;
    return true;
  }
  if (!restoring && !rows_.empty() && header.number <= rows_.back()->firm.number) return false;
  auto entry = std::make_unique<FirmEntry>();
  entry->firm = terminated_firm(header);
  // Room grows to 100 rows first and then doubles, so at 100 rows the next append reserves 200.
  if (rows_.size() == rows_.capacity()) rows_.reserve(rows_.size() < 100 ? 100 : rows_.size() * 2);
  rows_.push_back(std::move(entry));
  return true;
}

FirmEntry* FirmTable::add_text(int32_t number, int16_t flags, std::span<const uint8_t> part) {
  FirmEntry* f = find(number);
  if (f == nullptr) return nullptr;
  // Only the bytes before the part's first terminator count as items.
  const std::string items(reinterpret_cast<const char*>(part.data()),
                          strnlen(reinterpret_cast<const char*>(part.data()), part.size()));
  // Each item may bring a separator: room for the whole part twice over and
  // the terminator covers any split, within the cap.
  const std::size_t needed = std::min(f->text_length() + 2 * items.size() + 2, kMaxFirmText);
  // The buffer only grows. With a text of 10 bytes and 20 item bytes, needed is min(10 + 40 + 2,
  // cap) = 52.
  if (needed > f->text.size()) f->text.resize(needed, '\0');
  if (!items.empty()) merge_list(items.c_str(), f->text.data(), f->text.size(), '|');
  // The flags are kept even when the part brought no items.
  f->text_flags = flags;
  return f;
}

Msg8089_Firm firm_header_of(const Msg8066_FirmOld& old) {
  Msg8089_Firm f;
  // Zeroed first so that fields the old form lacks stay zero.
  std::memset(&f, 0, sizeof f);
  f.number = old.number;
  copy_field(f.firm_id, old.firm_id);
  // At most one byte short of the new name, so the zeroed last byte stays as a terminator.
  copy_bounded(f.name, old.name, std::min(sizeof old.name, sizeof f.name - 1));
  f.status = old.status;
  copy_field(f.second_code, old.second_code);
  f.word = old.word;
  return f;
}

// Live headers go through the order check; a dropped header is not reported.
void on_firm(TableContext&, FirmTable& firms, const Msg8089_Firm& header) { firms.put_header(header, false); }

void on_firm_text(TableContext& ctx, FirmTable& firms, int32_t number, int16_t flags, std::span<const uint8_t> part) {
  const FirmEntry* f = firms.add_text(number, flags, part);
  // The firm is announced only when a part reaches a held firm with bit 4 of its flags set; a part
  // for an unknown number raises nothing.
  if (f != nullptr && (flags & 4) != 0) ctx.raise_event(KELAPI_EVENT_NEWFIRM, 0, caller_number(number));
}

namespace {

// Status and word are not in this form and stay zero.
Msg8066_FirmOld old_header_of(const Msg0099_FirmWithText& m) {
  Msg8066_FirmOld old;
  std::memset(&old, 0, sizeof old);
  old.number = m.number;
  std::memcpy(old.firm_id, m.firm_id, sizeof old.firm_id);
  std::memcpy(old.name, m.name, sizeof old.name);
  std::memcpy(old.second_code, m.second_code, sizeof old.second_code);
  return old;
}

}  // namespace

// Goes through both conversions so the order and replace rules of put_header apply. Flags 5
// include bit 4, so the firm is announced right after its text is merged.
void on_firm_with_text(TableContext& ctx, FirmTable& firms, const Msg0099_FirmWithText& m) {
  on_firm(ctx, firms, firm_header_of(old_header_of(m)));
  const std::size_t count = std::min<std::size_t>(m.text_count, sizeof m.text);
  on_firm_text(ctx, firms, m.number, 5, std::span(m.text, count));
}

void on_firms_version(TableContext& ctx, FirmTable& firms, int32_t word) {
  if ((ctx.init_flags() & kInitRecurringFirms) == 0) {
    diag("Flag KELAPI_INIT_RECURRING_FIRMS not set\n");
    return;
  }
  // The same word again changes nothing.
  if (word == firms.version_word) return;
  // The table is emptied before sending, so a refused request still leaves it empty.
  firms.clear();
  const int32_t from = -1;
  // A request the link refused (it is ending) does not take the
  // word: the same word again asks again.
  if (ctx.send_kept(kMsgFirmsRequest, from) == 0) {
    diag("KeldaApi: the request for the firms of version %d was refused: %s\n", word, ctx.last_error_text());
    return;
  }
  firms.version_word = word;
}

// Headers are applied as restored, so their order is not checked. Tag 31 rebuilds only the header,
// not the text; any other tag or size is ignored.
void replay_firm(FirmTable& firms, uint8_t tag, std::span<const uint8_t> p) {
  if (tag == 31 && p.size() == sizeof(Msg0099_FirmWithText)) {
    Msg0099_FirmWithText m;
    std::memcpy(&m, p.data(), sizeof m);
    firms.put_header(firm_header_of(old_header_of(m)), true);
  } else if (tag == 62 && p.size() == sizeof(Msg8066_FirmOld)) {
    Msg8066_FirmOld m;
    std::memcpy(&m, p.data(), sizeof m);
    firms.put_header(firm_header_of(m), true);
  }
}

void run_book_firms(TableContext& ctx, const FirmTable& firms) {
  // Stops at the first event whose raise_event_kept gives false, and then sends no request.
  for (std::size_t i = 0; i < firms.size(); ++i) {
    if (!raise_event_kept(ctx, KELAPI_EVENT_NEWFIRM, 0, caller_number(firms.at(i).firm.number))) return;
  }
  if (!ctx.connected()) return;
  // Asks for what follows the last row held: with the last number 41 the request starts at 42, and
  // an empty table asks from 0.
  const int32_t from = firms.size() == 0 ? 0 : firms.at(firms.size() - 1).firm.number + 1;
  ctx.send_kept(kMsgFirmsRequest, from);
}

KelapiResult book_firms(TableContext& ctx) { return book_table(ctx, Booked::firms, kCommandBookFirms); }

namespace {

template <typename Record>
void fill_firm_codes(const FirmEntry& f, Record& r, std::size_t name_chars) {
  // Callers count from one above the stored number; get_firm subtracts the one again.
  r.number = f.firm.number + 1;
  r.status = f.firm.status;
  copy_field(r.second_code, f.firm.second_code);
  copy_field(r.firm_id, f.firm.firm_id);
  copy_bounded(r.name, f.firm.name, name_chars);
}

// A layout with a text array: the whole text or KELAPI_E_OVERFLOW.
template <typename Record>
KelapiResult fill_with_text(const FirmEntry& f, Record& r) {
  const std::size_t length = f.text_length();
  // Tested before the record is zeroed, so an overflow leaves the caller's record untouched. The
  // length must be below the array size, leaving room for the terminator that the memset supplies.
  if (length >= sizeof r.text) return KELAPI_E_OVERFLOW;
  std::memset(&r, 0, sizeof r);
  fill_firm_codes(f, r, 30);
  if (length > 0) std::memcpy(r.text, f.text.data(), length);
  return KELAPI_OK;
}

template <typename Record>
void fill_with_pointer(const FirmEntry& f, Record& r, std::size_t name_chars) {
  std::memset(&r, 0, sizeof r);
  fill_firm_codes(f, r, name_chars);
  r.word = f.firm.word;
  // The record points into the entry's own text buffer, or holds null when no text has arrived.
  r.text = f.text_or_null();
}

// Any layout other than 0, 1 or 2 is read as Ex3.
uint32_t layout_size(int layout) {
  switch (layout) {
    case 0:
      return sizeof(KelapiFirmRecord);
    case 1:
      return sizeof(KelapiFirmRecordEx);
    case 2:
      return sizeof(KelapiFirmRecordEx2);
    default:
      return sizeof(KelapiFirmRecordEx3);
  }
}

}  // namespace

KelapiResult get_firm(TableContext& ctx, FirmTable& firms, int number, void* record, uint32_t size, int layout) {
  ContextLock lock(ctx);
  const uint32_t expected = layout_size(layout);
  // For layout 0 the caller's size is not compared: the expected size is passed as both sizes.
  if (const KelapiResult r = check_row_read(ctx, record, layout == 0 ? expected : size, expected); r != KELAPI_OK) {
    return r;
  }
  // Widened before subtracting, so number INT_MIN cannot overflow.
  const FirmEntry* f = firms.find(static_cast<int64_t>(number) - 1);
  if (f == nullptr) return KELAPI_E_INVALIDARG;
  switch (layout) {
    case 0:
      return fill_with_text(*f, *static_cast<KelapiFirmRecord*>(record));
    case 1: {
      auto& r = *static_cast<KelapiFirmRecordEx*>(record);
      const KelapiResult result = fill_with_text(*f, r);
      // The word is set only when the text fitted.
      if (result == KELAPI_OK) r.word = f->firm.word;
      return result;
    }
    case 2:
      // Ex2 takes 30 name characters and Ex3 takes 128.
      fill_with_pointer(*f, *static_cast<KelapiFirmRecordEx2*>(record), 30);
      return KELAPI_OK;
    default:
      fill_with_pointer(*f, *static_cast<KelapiFirmRecordEx3*>(record), 128);
      return KELAPI_OK;
  }
}

// ---- received messages ----

namespace {

using FirmRows = RowsOf<FirmTable>;

// Converts the 0x8066 form so it goes through the live header path with its order check.
constexpr auto take_older_firm = [](TableContext& ctx, FirmTable& firms, const Msg8066_FirmOld& old) {
  on_firm(ctx, firms, firm_header_of(old));
};
constexpr auto take_firm_text = [](TableContext& ctx, FirmTable& firms, const Msg8067_FirmText& m) {
  // The text count is bounded by the array, so a larger count cannot read past it.
  on_firm_text(ctx, firms, m.number, m.flags, std::span(m.text, std::min<std::size_t>(m.text_count, sizeof m.text)));
};
constexpr auto take_firms_version = [](TableContext& ctx, FirmTable& firms, const Msg00D6_FirmsVersion& m) {
  on_firms_version(ctx, firms, m.value);
};

// A firms restart asks the server for the rows again.
constexpr MessageRow kFirmMessages[] = {
    FirmRows::received<Msg8089_Firm, on_firm, KELAPI_RECORD_END(Msg8089_Firm, word)>(0x8089),
    FirmRows::received<Msg8066_FirmOld, take_older_firm, KELAPI_RECORD_END(Msg8066_FirmOld, word)>(0x8066),
    FirmRows::received<Msg0099_FirmWithText, on_firm_with_text, KELAPI_RECORD_END(Msg0099_FirmWithText, text)>(0x0099),
    FirmRows::received<Msg8067_FirmText, take_firm_text, KELAPI_RECORD_END(Msg8067_FirmText, text)>(0x8067),
    rows_again_row<FirmTable, kMsgFirmsRequest, Booked::firms>(0x009B),
    FirmRows::received<Msg00D6_FirmsVersion, take_firms_version, KELAPI_RECORD_END(Msg00D6_FirmsVersion, value)>(
        0x00D6),
};

}  // namespace

TableMessages<FirmTable> firm_messages() { return {kFirmMessages}; }

}  // namespace kelda::kelapi
