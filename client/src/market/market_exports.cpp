// The exports that read the market tables, book the classes and set the
// class filter.
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "core/event_guard.h"
#include "core/numbers.h"
#include "core/text_util.h"
#include "market/market.h"
#include "messages/records_classes.h"
#include "platform/last_error.h"
#include "session/library.h"
#include "core/send_refusal.h"

namespace kelda::kelapi {
namespace {

// The message ids set_class_filter sends: one adds a security to the server-side filter, one
// removes it, and the third carries the class's parameter mask.
constexpr uint16_t kMsgFilterAdd = 0x8045;
constexpr uint16_t kMsgFilterRemove = 0x8046;
constexpr uint16_t kMsgParamMask = 0x8051;

// The class of a class number when the server has confirmed it, else -1.
int64_t confirmed_class(const Library& lib, uint32_t class_number) {
  // Class numbers are 1-based for the caller, so number 1 is row 0; working in int64_t makes
  // number 0 give -1 instead of wrapping to a large unsigned index.
  const int64_t c = static_cast<int64_t>(class_number) - 1;
  return lib.classes.confirmed(c) ? c : -1;
}

// Counts only the class's securities that carry a server id other than -1. get_class reports this
// count, and get_class_securities writes at most this many records.
uint32_t confirmed_securities(const Library& lib, int64_t c) {
  uint32_t n = 0;
  for (uint32_t row : lib.securities.class_rows(static_cast<int32_t>(c))) {
    n += lib.securities.at(row).h.server_id != -1 ? 1 : 0;
  }
  return n;
}

// What the calling thread itself last read of each class: two threads of
// the caller may each size their arrays from their own class read.
struct ThreadReported {
  // The library epoch that these counts belong to; thread_reported resets the counts whenever
  // lib.reported_epoch has moved on.
  uint64_t epoch = 0;
  // One entry per class row, indexed like lib.reported.
  std::array<Library::ReportedCounts, kMaxClasses> counts;
};
// Because this is thread_local, each calling thread keeps its own copy, and one thread's class
// read never narrows the array size of another thread.
thread_local ThreadReported t_reported;

Library::ReportedCounts& thread_reported(const Library& lib, std::size_t c) {
  // When the library's epoch differs, every class's count on this thread goes back to a default
  // ReportedCounts before the requested entry is returned.
  if (t_reported.epoch != lib.reported_epoch) {
    t_reported.epoch = lib.reported_epoch;
    t_reported.counts.fill(Library::ReportedCounts{});
  }
  return t_reported.counts[c];
}

// How many records the caller sized its array for: what the class record
// last told it (on this thread, and on any), never more than there are now.
std::size_t records_allowed(int64_t reported, int64_t reported_here, std::size_t now) {
  // A negative count means that source was never reported; otherwise the smallest count wins.
  // Example: reported 5, reported_here 3 and now 4 give 3, while reported -1, reported_here -1 and
  // now 4 give 4.
  if (reported >= 0) now = std::min<std::size_t>(static_cast<std::size_t>(reported), now);
  if (reported_here >= 0) now = std::min<std::size_t>(static_cast<std::size_t>(reported_here), now);
  return now;
}

// Whether a class record of the class was read since the tables were last
// forgotten: without one the caller has no count to size its array by, and
// gets no record.
bool class_record_read(const Library& lib, std::size_t c) {
  // A non-negative count on either the shared record or this thread's record is enough.
  return lib.reported[c].securities >= 0 || thread_reported(lib, c).securities >= 0;
}

template <typename Record>
void fill_class(const Library& lib, int64_t c, Record& out, uint32_t securities, int32_t params) {
  // c must already be a confirmed class row; both callers pass the result of confirmed_class.
  const ClassRecord& cls = lib.classes.at(static_cast<std::size_t>(c));
  // flags gets the caller's bit layout from class_flags_for_caller, while raw_flags keeps the
  // server's bits unchanged.
  out.flags = class_flags_for_caller(cls.d.flags);
  out.raw_flags = cls.d.flags;
  // Bit 11 alone: table_flags 0x0800 gives table_flag 1, and 0x07FF gives 0.
  out.table_flag = (cls.d.table_flags >> 11) & 1;
  out.table_flags = cls.d.table_flags;
  // Back to the caller's 1-based numbering.
  out.class_number = static_cast<uint32_t>(c) + 1;
  out.security_count = securities;
  out.param_count = static_cast<int16_t>(params);
  copy_field(out.code, cls.d.code);
  copy_field(out.name, cls.d.name);
  copy_field(out.code2, cls.d.second_code);
}

template <typename Record>
void fill_security(const SecurityRecord& s, uint32_t index, Record& out) {
  out.value2 = s.h.value2;
  // step is held as a scaled integer; scaled_to_double uses scale to turn it into the caller's
  // double.
  out.step = scaled_to_double(s.h.step, s.h.scale);
  out.trading_unit = s.h.trading_unit;
  out.value3 = static_cast<uint32_t>(s.h.value3);
  out.value1 = static_cast<uint32_t>(s.h.value1);
  out.value4 = s.h.value4;
  out.scale = s.h.scale;
  // The security number is the row in the whole securities table plus one, not a position within
  // the class; set_class_filter and security_of turn it back into the row the same way.
  out.security_number = index + 1;
  copy_field(out.text4ch, s.h.text4ch);
  copy_field(out.name, s.h.name);
  copy_field(out.text1, s.h.text1);
  copy_field(out.text2, s.h.text2);
  copy_field(out.short_name, s.h.short_name);
  copy_field(out.code, s.h.code);
  copy_field(out.text3, s.h.text3);
}

// The class's parameter mask: the bit of every parameter in the filter.
void class_param_mask(Library& lib, int32_t c, uint32_t& low, uint32_t& high) {
  // Both halves start empty, so a class with no parameters in the filter yields the mask 0, 0.
  low = high = 0;
  lib.params.for_each(c, [&](int32_t, const NetParamEx& p) {
    // Parameters outside the filter, or with a number outside 0..63, contribute no bit.
    if (p.in_filter == 0 || p.number < 0 || p.number >= 64) return;
    // Numbers 0..31 go to low and 32..63 go to high: number 33 sets bit 1 of high, that is high |=
    // 0x2.
    if (p.number < 32) {
      low |= 1u << p.number;
    } else {
      high |= 1u << (p.number - 32);
    }
  });
}

}  // namespace

uint32_t class_flags_for_caller(uint32_t flags) noexcept {
  // Each pair maps a server bit (first) to the caller's bit (second). Example: flags 0x41 sets 0x1
  // from 0x40 and 0x20 from 0x1, giving 0x21.
  static constexpr uint32_t kMap[][2] = {
      {0x40, 0x1},   {0x80, 0x2},   {0x100, 0x4},  {0x200, 0x8},    {0x400, 0x10},
      {0x1, 0x20},   {0x2, 0x40},   {0x4, 0x80},   {0x8, 0x100},    {0x10, 0x200},
      {0x20, 0x400}, {0x800, 0x800}, {0x1000, 0x1000}, {0x2000, 0x2000},
  };
  // Bits that are neither in 14..23 nor in the map are dropped. Example: 0x4041 keeps 0x4000 and
  // adds 0x21, giving 0x4021.
  uint32_t out = flags & 0x00FFC000u;  // bits 14 to 23 pass unchanged
  for (const auto& m : kMap) {
    if ((flags & m[0]) != 0) out |= m[1];
  }
  return out;
}

uint16_t param_flags_for_caller(uint16_t flags) noexcept {
  // Same scheme for parameter flags, but nothing passes through unchanged: only the eight listed
  // bits can appear. Example: 0x8001 gives 0x88, and 0x0100 gives 0.
  static constexpr uint16_t kMap[][2] = {
      {0x8000, 0x80}, {0x40, 0x40}, {0x20, 0x20}, {0x4, 0x10},
      {0x1, 0x8},     {0x10, 0x4},  {0x8, 0x2},   {0x2, 0x1},
  };
  uint16_t out = 0;
  for (const auto& m : kMap) {
    if ((flags & m[0]) != 0) out = static_cast<uint16_t>(out | m[1]);
  }
  return out;
}

KelapiResult book_classes(Library& lib) {
  // Every check and the change to the booking state happen under the library lock.
  LibraryLock lock(lib);
  if (!lib.initialised()) return KELAPI_E_NOT_INITIALIZED;
  // While disconnected the start event is not required; once connected, it must have fired.
  if (lib.connected() && !lib.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  // A second call fails while a booking is still pending, not only after it has run.
  if (lib.booked(Booked::classes) || lib.booking(Booked::classes)) return KELAPI_E_ALREADY_BOOKED;
  // Only the command is posted here, tagged with the current session generation; run_book_classes
  // does the work. If posting fails, the platform's last error is returned and nothing is marked.
  if (!lib.post_command(kCommandBookClasses, lib.session_generation())) return platform::get_last_error();
  // Marked only after the post succeeded, so a failed post lets the caller try again.
  lib.set_booking(Booked::classes);
  return KELAPI_OK;
}

void run_book_classes(Library& lib) {
  // A repeated command does nothing once booked is set.
  if (lib.booked(Booked::classes)) return;
  // booked is set before any class is announced, so it stays set even if an announcement below
  // fails and the loop stops.
  lib.set_booked(Booked::classes, true);
  for (std::size_t c = 0; c < lib.classes.size(); ++c) {
    const ClassRecord& cls = lib.classes.at(c);
    // Announces only classes the server confirmed, whose parameters and securities are both
    // complete and that have no class-text request pending; all others are skipped.
    if (cls.d.server_id != -1 && cls.params_complete == 1 && cls.securities_complete == 1 &&
        cls.texts_request == 0 && !lib.announce_class(static_cast<int32_t>(c))) {
      // The first failed announcement ends the pass, and later classes are not announced by this
      // run.
      return;
    }
  }
}

KelapiResult get_class(Library& lib, uint32_t class_number, void* record, uint32_t size, bool ex4) {
  LibraryLock lock(lib);
  if (!lib.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (lib.connected() && !lib.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  if (record == nullptr) return KELAPI_E_POINTER;
  // size must equal exactly the record size of the layout that ex4 selects.
  if (size != (ex4 ? sizeof(KelapiClassRecordEx4) : sizeof(KelapiClassRecord))) return KELAPI_E_STRUCT_SIZE;
  const int64_t c = confirmed_class(lib, class_number);
  if (c < 0) return KELAPI_E_INVALIDARG;
  const uint32_t securities = confirmed_securities(lib, c);
  const int32_t params = lib.params.count(static_cast<int32_t>(c));
  // Both the shared count and this thread's count are stored before filling. Later
  // get_class_securities and get_class_params calls size their output from this read.
  lib.reported[static_cast<std::size_t>(c)] = {securities, params};
  thread_reported(lib, static_cast<std::size_t>(c)) = {securities, params};
  // Zeroing first leaves padding, and any field the fill does not set, at 0.
  std::memset(record, 0, size);
  if (ex4) {
    auto& out = *static_cast<KelapiClassRecordEx4*>(record);
    fill_class(lib, c, out, securities, params);
    // The extended record adds the four class texts on top of the common fields.
    const ClassRecord& cls = lib.classes.at(static_cast<std::size_t>(c));
    copy_field(out.text1, cls.text1);
    copy_field(out.text2, cls.text2);
    copy_field(out.text3, cls.text3);
    copy_field(out.text4, cls.text4);
  } else {
    fill_class(lib, c, *static_cast<KelapiClassRecord*>(record), securities, params);
  }
  return KELAPI_OK;
}

KelapiResult get_class_securities(Library& lib, uint32_t class_number, void* records, uint32_t size,
                                  bool ex4) {
  LibraryLock lock(lib);
  if (!lib.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (lib.connected() && !lib.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  const int64_t c = confirmed_class(lib, class_number);
  if (c < 0) return KELAPI_E_INVALIDARG;
  if (size != (ex4 ? sizeof(KelapiSecurityRecordEx4) : sizeof(KelapiSecurityRecord))) {
    return KELAPI_E_STRUCT_SIZE;
  }
  // The number of records written is capped by the shared class read, by this thread's class read
  // and by the confirmed securities present now.
  const std::size_t allowed = records_allowed(lib.reported[static_cast<std::size_t>(c)].securities,
                                              thread_reported(lib, static_cast<std::size_t>(c)).securities,
                                              confirmed_securities(lib, c));
  // A null array is accepted only when nothing would be written.
  if (records == nullptr) return allowed > 0 ? KELAPI_E_POINTER : KELAPI_OK;
  // Without a class read since the counts were last reset, nothing is written, even into a valid
  // array.
  if (!class_record_read(lib, static_cast<std::size_t>(c))) return KELAPI_OK;
  std::size_t written = 0;
  for (uint32_t row : lib.securities.class_rows(static_cast<int32_t>(c))) {
    // Stops at the caller's array size even if more confirmed securities arrived after the class
    // read.
    if (written == allowed) break;
    const SecurityRecord& s = lib.securities.at(row);
    // Unconfirmed securities are skipped and take no slot, which matches confirmed_securities.
    if (s.h.server_id == -1) continue;
    if (ex4) {
      auto& out = static_cast<KelapiSecurityRecordEx4*>(records)[written];
      // Each output record is zeroed before filling, as in get_class.
      std::memset(&out, 0, sizeof out);
      fill_security(s, row, out);
      copy_field(out.text4, s.h.text4);
    } else {
      auto& out = static_cast<KelapiSecurityRecord*>(records)[written];
      std::memset(&out, 0, sizeof out);
      fill_security(s, row, out);
    }
    ++written;
  }
  return KELAPI_OK;
}

KelapiResult get_class_params(Library& lib, uint32_t class_number, KelapiClassParamRecord* records) {
  LibraryLock lock(lib);
  if (!lib.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (lib.connected() && !lib.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  const int64_t c = confirmed_class(lib, class_number);
  if (c < 0) return KELAPI_E_INVALIDARG;
  const auto ci = static_cast<int32_t>(c);
  // Same sizing rule as for securities, applied to the parameter counts.
  const std::size_t allowed =
      records_allowed(lib.reported[static_cast<std::size_t>(c)].params,
                      thread_reported(lib, static_cast<std::size_t>(c)).params,
                      static_cast<std::size_t>(lib.params.count(ci)));
  if (records == nullptr) return allowed > 0 ? KELAPI_E_POINTER : KELAPI_OK;
  if (!class_record_read(lib, static_cast<std::size_t>(c))) return KELAPI_OK;
  std::size_t written = 0;
  lib.params.for_each(ci, [&](int32_t slot, const NetParamEx& p) {
    // for_each has no early exit, so once the array is full the remaining parameters are just
    // passed over.
    if (written == allowed) return;
    KelapiClassParamRecord& out = records[written++];
    std::memset(&out, 0, sizeof out);
    out.flags = param_flags_for_caller(static_cast<uint16_t>(p.d.flags));
    // The parameter number is the slot plus one; set_class_filter turns it back into slot n - 1.
    out.param_number = static_cast<uint16_t>(slot + 1);
    out.scale = static_cast<uint16_t>(p.d.scale);
    copy_field(out.db_name, p.d.db_name);
    copy_field(out.enum_desc, p.d.enum_desc);
    copy_field(out.long_name, p.d.long_name);
    copy_field(out.short_name, p.d.short_name);
  });
  return KELAPI_OK;
}

KelapiResult set_class_filter(Library& lib, uint32_t class_number, uint32_t param_count, const int16_t* params,
                              uint32_t security_count, const uint32_t* securities) {
  LibraryLock lock(lib);
  if (!lib.initialised()) return KELAPI_E_NOT_INITIALIZED;
  // Unlike the read exports, this call needs a live connection, because it sends messages.
  if (!lib.connected()) return KELAPI_E_NOT_CONNECTED;
  if (!lib.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  const int64_t c = confirmed_class(lib, class_number);
  if (c < 0) return KELAPI_E_INVALIDARG;
  const auto ci = static_cast<int32_t>(c);
  // A null array is accepted only with a count of zero.
  if ((security_count > 0 && securities == nullptr) || (param_count > 0 && params == nullptr)) {
    return KELAPI_E_POINTER;
  }
  // Every number is checked before any state changes, so one invalid entry leaves the filter
  // untouched. A security must exist and belong to this class.
  for (uint32_t i = 0; i < security_count; ++i) {
    const uint32_t n = securities[i];
    if (n < 1 || n > lib.securities.size() || lib.securities.at(n - 1).class_index != ci) {
      return KELAPI_E_INVALIDARG;
    }
  }
  for (uint32_t i = 0; i < param_count; ++i) {
    const int32_t n = params[i];
    // A parameter number must lie within the slot count, and this class must have that slot.
    if (n < 1 || static_cast<std::size_t>(n) > lib.params.slot_count() || lib.params.get(ci, n - 1) == nullptr) {
      return KELAPI_E_INVALIDARG;
    }
  }
  uint32_t old_low, old_high, new_low, new_high;
  // The mask before the change, kept to decide later whether a mask message is needed.
  class_param_mask(lib, ci, old_low, old_high);
  // The parameters' flags as they were: a message the link refuses (its send
  // queue full, the link ending) leaves the filter as the server knows it, so
  // that the same filter set again sends what did not go out.
  std::vector<std::pair<int32_t, uint16_t>> params_before;
  // A snapshot of each parameter's in_filter by slot, used by restore_params.
  lib.params.for_each(ci, [&](int32_t slot, NetParamEx& p) { params_before.emplace_back(slot, p.in_filter); });
  auto restore_params = [&] {
    for (const auto& [slot, in_filter] : params_before) lib.params.get(ci, slot)->in_filter = in_filter;
  };
  // The new set replaces the old one: every parameter of the class is cleared, then the listed
  // ones are set, so duplicates in params do no harm.
  lib.params.for_each(ci, [](int32_t, NetParamEx& p) { p.in_filter = 0; });
  for (uint32_t i = 0; i < param_count; ++i) lib.params.get(ci, params[i] - 1)->in_filter = 1;
  class_param_mask(lib, ci, new_low, new_high);
  // scratch marks the securities wanted in the new filter; the loop below clears it again on every
  // row of the class.
  for (uint32_t i = 0; i < security_count; ++i) lib.securities.mutable_at(securities[i] - 1).scratch = 1;
  bool refused = false;
  // Each class security whose in_filter differs from the wanted state gets one add or remove
  // message.
  for (uint32_t row : lib.securities.class_rows(ci)) {
    SecurityRecord& s = lib.securities.mutable_at(row);
    const uint16_t was = s.in_filter;
    const uint16_t now = s.scratch;
    // Cleared before the refused check, so no security keeps a stale mark after a refusal.
    s.scratch = 0;
    if (refused || was == now) continue;
    const Msg8045_FilterAdd word{s.h.server_id};
    // now 0 means remove and anything else means add; a zero return from send_message counts as
    // refused.
    if (lib.send_message(now == 0 ? kMsgFilterRemove : kMsgFilterAdd, &word) == 0) {
      refused = true;  // this security and the ones after it stay as they were
      continue;
    }
    // in_filter changes only after the message has gone out.
    s.in_filter = now;
    // A removed security is flagged changed.
    if (now == 0) s.changed = 1;
  }
  // After a refusal the parameters get back their previous flags and no mask is sent; securities
  // whose messages already went out keep their new state.
  if (refused) {
    restore_params();
    return send_refusal(lib);
  }
  // Sent only when the mask actually changed; for example, choosing the same parameters again
  // sends no mask.
  if (old_low != new_low || old_high != new_high) {
    // Carries both halves of the mask together with the class's server id.
    const Msg8051_ParameterMask mask{new_low, new_high, lib.classes.at(static_cast<std::size_t>(c)).d.server_id};
    if (lib.send_message(kMsgParamMask, &mask) == 0) {
      restore_params();
      return send_refusal(lib);
    }
  }
  return KELAPI_OK;
}

}  // namespace kelda::kelapi
