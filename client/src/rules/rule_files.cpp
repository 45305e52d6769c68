// Rule-file requests, their parts and the trade date.
#include "rules/rule_files.h"

#include <algorithm>
#include <cstring>

#include "core/event_guard.h"
#include "core/text_util.h"
#include "core/message_rows.h"
#include "core/table_context.h"
#include "kit/codepage.h"
#include "core/send_refusal.h"

namespace kelda::kelapi {
namespace {

constexpr uint16_t kMsgRuleFileRequest = 0xBA;
// Bits of a part's flags: kRulePartLast marks the part that ends the file, and kRulePartRefused
// marks a refusal whose text is the server's reason.
constexpr int16_t kRulePartLast = 4;
constexpr int16_t kRulePartRefused = 8;

// strnlen stops at the first NUL or at count, so a field that fills its array is read no further
// than count; the kept bytes are then converted from code page 866 to 1251 in place.
std::string from_cp866(const uint8_t* bytes, std::size_t count) {
  std::string out(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), count));
  kit::mem_cp866_to_cp1251(out.data(), out.data(), out.size());
  return out;
}

// The checks run in this order, and the first one that fails gives its code.
KelapiResult check_rule_link(const TableContext& ctx) {
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (!ctx.connected()) return KELAPI_E_NOT_CONNECTED;
  if (!ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  return KELAPI_OK;
}

// The copy is count+1 bytes from ctx.hand_out with a terminating NUL, so an empty text still
// yields a valid empty C string.
char* handed_out_copy(TableContext& ctx, std::string_view text) {
  auto* copy = static_cast<char*>(ctx.hand_out(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace

// A linear search; null when no held request has the number.
RuleFileRequest* RuleFiles::find(uint16_t number) {
  for (auto& r : requests_) {
    if (r->number == number) return r.get();
  }
  return nullptr;
}

bool RuleFiles::has_firm(std::string_view firm_id) const {
  return std::any_of(requests_.begin(), requests_.end(),
                     [&](const auto& r) { return field_text(r->firm_id) == firm_id; });
}

// held_.all() guarantees the loop below finds a free number. The uint16_t counter wraps, so from
// 65535 with 0 held it yields 1. The firm id is cut to 12 bytes, leaving the zeroed last byte as
// terminator.
RuleFileRequest* RuleFiles::add(std::string_view firm_id) {
  if (held_.all()) return nullptr;
  auto request = std::make_unique<RuleFileRequest>();
  do {
    ++counter_;
  } while (held_.test(counter_));
  request->number = counter_;
  std::memcpy(request->firm_id, firm_id.data(), std::min(firm_id.size(), sizeof request->firm_id - 1));
  requests_.push_back(std::move(request));
  held_.set(counter_);
  return requests_.back().get();
}

// Clearing the held bit lets add give this number out again.
void RuleFiles::remove(uint16_t number) {
  std::erase_if(requests_, [&](const auto& r) { return r->number == number; });
  held_.reset(number);
}

// E.g. refused request 5 gives 0x10005; completed request 5 gives 5.
uintptr_t rule_file_event_word(bool refused, uint16_t number) {
  return (static_cast<uintptr_t>(refused ? 1 : 0) << 16) | static_cast<uintptr_t>(number);
}

void on_rule_file_part(TableContext& ctx, RuleFiles& rule_files, const Msg00BB_RuleFilePart& part) {
  // Only the low 16 bits name the request; a part for a number not held is dropped.
  const auto number = static_cast<uint16_t>(static_cast<uint32_t>(part.request) & 0xFFFF);
  RuleFileRequest* r = rule_files.find(number);
  if (r == nullptr) return;
  // A part for a request already complete starts a new text: the earlier file is discarded.
  if (r->complete) {
    r->text.clear();
    r->complete = false;
  }
  const std::string text = from_cp866(part.text, std::min<std::size_t>(part.text_count, sizeof part.text));
  // On a refusal or when the text would pass kMaxRuleFile, the event carries the refused mark; its
  // text is the server's reason, or empty for an overflow. If raise_event_kept reports false, the
  // request stays in the table.
  if ((part.flags & kRulePartRefused) != 0 || r->text.size() + text.size() > kMaxRuleFile) {
    const std::string message = (part.flags & kRulePartRefused) != 0 ? text : std::string();
    if (!raise_event_kept(ctx, KELAPI_EVENT_DLIFILE, rule_file_event_word(true, number),
                          reinterpret_cast<uintptr_t>(message.c_str()))) {
      return;
    }
    rule_files.remove(number);
    return;
  }
  r->text += text;
  // Parts accumulate until one carries the last mark.
  if ((part.flags & kRulePartLast) == 0) return;
  const std::string name = from_cp866(part.name, std::min<std::size_t>(part.name_count, sizeof part.name));
  copy_bounded(r->name, name.c_str(), sizeof r->name - 1);
  r->complete = true;
  // After this event the caller fetches the whole file with get_rule_file under this number.
  ctx.raise_event(KELAPI_EVENT_DLIFILE, rule_file_event_word(false, number), 0);
}

KelapiResult book_rule_file(TableContext& ctx, RuleFiles& rule_files, const char* firm_id, uint16_t* number) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_rule_link(ctx); r != KELAPI_OK) return r;
  if (firm_id == nullptr) return KELAPI_E_INVALIDARG;
  // Reading at most 13 bytes, a 13th non-NUL character means an id longer than 12.
  const std::size_t length = strnlen(firm_id, 13);
  if (length > 12) return KELAPI_E_INVALID_LENGTH;
  const std::string_view id(firm_id, length);
  // Only one request per firm is held at a time.
  if (rule_files.has_firm(id)) return KELAPI_E_ALREADY_BOOKED;
  // Every request number is held (the end of the link empties the table).
  RuleFileRequest* added = rule_files.add(id);
  if (added == nullptr) return KELAPI_E_OVERFLOW;
  RuleFileRequest& r = *added;
  Msg00BA_RuleFileRequest m;
  std::memset(&m, 0, sizeof m);
  m.request = r.number;
  copy_field(m.firm_id, r.firm_id);
  // A send result of 0 is a refusal: the request goes, freeing its number and firm.
  if (ctx.send_message(kMsgRuleFileRequest, &m) == 0) {
    rule_files.remove(r.number);
    return send_refusal(ctx);
  }
  if (number != nullptr) *number = r.number;
  return KELAPI_OK;
}

KelapiResult get_rule_file(TableContext& ctx, RuleFiles& rule_files, uint16_t number, char* firm_id, char** name,
                           char** text) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_rule_link(ctx); r != KELAPI_OK) return r;
  const RuleFileRequest* r = rule_files.find(number);
  // Only a complete request can be fetched, and the fetch does not remove it.
  if (firm_id == nullptr || name == nullptr || text == nullptr || r == nullptr || !r->complete) {
    return KELAPI_E_INVALIDARG;
  }
  // A failed second copy leaves the first with the library, which frees it
  // at its end.
  char* name_copy = handed_out_copy(ctx, field_text(r->name));
  char* text_copy = handed_out_copy(ctx, r->text);
  // All 13 bytes are copied, so the caller's firm_id buffer must hold at least 13.
  std::memcpy(firm_id, r->firm_id, sizeof r->firm_id);
  *name = name_copy;
  *text = text_copy;
  return KELAPI_OK;
}

KelapiResult get_trade_date(TableContext& ctx, uint32_t* date) {
  ContextLock lock(ctx);
  // The pointer is checked before the link, as every export checks a null
  // argument before the session's state.
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (date == nullptr) return KELAPI_E_POINTER;
  if (const KelapiResult r = check_rule_link(ctx); r != KELAPI_OK) return r;
  *date = ctx.trade_date();
  return KELAPI_OK;
}

// ---- received messages ----

namespace {

using RuleFileRows = RowsOf<RuleFiles>;

constexpr MessageRow kRuleFileMessages[] = {
    RuleFileRows::received<Msg00BB_RuleFilePart, on_rule_file_part, KELAPI_RECORD_END(Msg00BB_RuleFilePart, text)>(
        0x00BB),
};

}  // namespace

TableMessages<RuleFiles> rule_file_messages() { return {kRuleFileMessages}; }

}  // namespace kelda::kelapi
