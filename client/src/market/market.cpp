// What the server's class, security and parameter messages do to the tables.
#include "market/market.h"

#include <cstring>

#include "core/diag.h"
#include "core/text_util.h"
#include "messages/records_classes.h"
#include "session/library.h"

namespace kelda::kelapi {
namespace {

constexpr uint16_t kMsgSecuritiesRequest = 0x8034;
constexpr uint16_t kMsgSecuritiesRefresh = 0x8039;
constexpr uint16_t kMsgParamsRequest = 0x8032;
// Flag bit of a server-id reply that marks its last part; only that part ends the class's
// securities request.
constexpr int16_t kLastPart = 4;

// Takes a fresh request number and stores it on the class, so replies are matched to the class by
// find_by_securities_request. A full request also resets the arrival count, so positions restart
// at 0, and clears each security's position, so on_server_ids reaches only the rows described
// again.
void request_securities(Library& lib, uint32_t c, bool full) {
  ClassRecord& cls = lib.classes.at(c);
  const uint32_t r = lib.next_request_number();
  cls.securities_request = r;
  if (full) {
    cls.securities_complete = 0;
    cls.securities_received = 0;
  }
  const ClassRequest request{static_cast<int32_t>(r), cls.d.server_id};
  lib.send_message(full ? kMsgSecuritiesRequest : kMsgSecuritiesRefresh, &request);
  // Each security of the class loses its server id and its price list confirmation until a
  // server-id reply for this request sets them again.
  for (uint32_t row : lib.securities.class_rows(static_cast<int32_t>(c))) {
    lib.securities.set_server_id(row, -1);
    if (full) lib.securities.set_position(row, -1);
    lib.price_lists.unconfirm(static_cast<int32_t>(row));
  }
}

// Marks the parameters incomplete and drops the class's parameter descriptions, which
// on_param_description then rebuilds from the reply to this request number.
void request_params(Library& lib, uint32_t c) {
  ClassRecord& cls = lib.classes.at(c);
  const uint32_t r = lib.next_request_number();
  cls.params_request = r;
  cls.params_complete = 0;
  const ClassRequest request{static_cast<int32_t>(r), cls.d.server_id};
  lib.send_message(kMsgParamsRequest, &request);
  lib.params.drop_class(static_cast<int32_t>(c));
}

// After a request of a class has ended.
void complete_step(Library& lib, uint32_t c) {
  // Runs after each securities, parameters or texts request ends. Before the start event, the
  // start conditions are set only once no class waits for securities or parameters; after it, a
  // booked class is announced as soon as it is complete.
  lib.class_request_ended();
  const ClassRecord& cls = lib.classes.at(c);
  if (cls.params_complete == 1 && cls.securities_complete == 1) save_market_tables(lib);
  if (lib.start_fired()) {
    if (lib.booked(Booked::classes) && ClassTable::complete(cls)) lib.announce_class(static_cast<int32_t>(c));
  } else if (!lib.classes.any_request_pending()) {
    lib.set_start_condition(StartCondition::classes_complete);
    lib.set_start_condition(StartCondition::params_complete);
  }
}

// A text field of a message, terminated within its array.
template <std::size_t N>
void terminate(char (&field)[N]) {
  // A field without a terminator is cut to N-1 characters instead of being read past its end.
  field[N - 1] = '\0';
}

// Whether a text field holds more characters than it may (no terminator).
template <std::size_t N>
bool overlong(const char (&field)[N]) {
  // For char[16] holding 16 non-null characters, strnlen returns 16, and 16 >= 16 gives true.
  return strnlen(field, N) >= N;
}

}  // namespace

void on_class_description(Library& lib, const ClassDescription& description) {
  ClassDescription d = description;
  terminate(d.code);
  terminate(d.name);
  terminate(d.second_code);
  // A list count larger than the array can hold is treated as an empty list.
  if (d.list_count > kClassListCapacity) d.list_count = 0;

  const int64_t found = lib.classes.find_by_code(field_text(d.code));
  // A class already known with a server id is left as it is unless the init flags ask to refresh
  // classes.
  if (found >= 0 && lib.classes.at(static_cast<std::size_t>(found)).d.server_id >= 0 &&
      (lib.init_flags() & kInitRefreshClasses) == 0) {
    return;
  }
  bool full_securities = true;
  bool fetch_params = true;
  uint32_t c;
  if (found < 0) {
    if (lib.classes.full()) {
      diag("KeldaApi: class [%s] dropped: the class table holds %zu classes\n", d.code, kMaxClasses);
      return;
    }
    c = lib.classes.append();
  } else {
    c = static_cast<uint32_t>(found);
    const ClassRecord& old = lib.classes.at(c);
    // If the securities version is unchanged and the securities were complete, only a refresh is
    // sent, which keeps the stored positions.
    full_securities = old.d.securities_version != d.securities_version || old.securities_complete != 1;
    fetch_params = old.d.parameters_version != d.parameters_version || old.params_complete != 1;
  }
  ClassRecord& cls = lib.classes.at(c);
  cls.d = d;
  // Clearing the old request numbers before the new requests means replies to earlier requests no
  // longer match this class.
  cls.texts_request = 0;
  cls.params_request = 0;
  cls.securities_request = 0;
  // Comparing the refused-send counter before and after the two requests shows whether either send
  // was refused.
  const uint64_t refused = lib.refused_sends();
  request_securities(lib, c, full_securities);
  if (fetch_params) request_params(lib, c);
  // The class would wait for good for lists the server was never asked for
  // (and before the start event, the start with it): the link is ended as a
  // broken one, and the next connect asks again.
  if (lib.refused_sends() != refused) {
    diag("KeldaApi: the request for the securities or parameters of class [%s] was refused: %s; the link is ended\n",
         cls.d.code, lib.last_refusal());
    lib.break_connection();
  }
}

void on_security_description(Library& lib, const SecurityHead& description) {
  SecurityHead h = description;
  trim_right_field(h.code);
  trim_right_field(h.name);
  trim_right_field(h.short_name);
  terminate(h.text4ch);
  terminate(h.text1);
  terminate(h.text2);
  terminate(h.text3);
  terminate(h.text4);
  // The description belongs to the class whose pending securities request has this number; a reply
  // to no pending request is dropped.
  const int64_t c = lib.classes.find_by_securities_request(static_cast<uint32_t>(h.request));
  if (c < 0) return;
  ClassRecord& cls = lib.classes.at(static_cast<std::size_t>(c));
  // The position is the arrival order within this reply: the third description gets position 2,
  // which on_server_ids later matches to the third server id of the reply.
  const auto position = static_cast<int32_t>(cls.securities_received);
  const int64_t row = lib.securities.find_by_code(field_text(h.code), static_cast<int32_t>(c), false);
  if (row < 0) {
    SecurityRecord r;
    std::memset(&r, 0, sizeof r);
    r.h = h;
    r.changed = 1;
    r.class_index = static_cast<int32_t>(c);
    r.position = position;
    lib.securities.append(r);
  } else {
    // A security already held under this code in the class keeps its row; only its head and
    // position change.
    lib.securities.replace_head(static_cast<uint32_t>(row), h);
    lib.securities.set_position(static_cast<uint32_t>(row), position);
  }
  ++cls.securities_received;
}

void on_server_ids(Library& lib, uint32_t request, int16_t flags, int32_t first_position,
                   std::span<const int32_t> server_ids) {
  const int64_t c = lib.classes.find_by_securities_request(request);
  if (c < 0) return;
  for (std::size_t k = 0; k < server_ids.size(); ++k) {
    // Computed in 64 bits so that first_position plus k cannot overflow: with first_position at
    // INT32_MAX and k of 1 the position is skipped.
    const int64_t position = static_cast<int64_t>(first_position) + static_cast<int64_t>(k);
    if (position < 0 || position > INT32_MAX) continue;
    lib.securities.for_position(static_cast<int32_t>(c), static_cast<int32_t>(position),
                                [&](uint32_t row) { lib.securities.set_server_id(row, server_ids[k]); });
  }
  // The last part ends the securities request and runs complete_step; securities_complete is left
  // as it was.
  if ((flags & kLastPart) != 0) {
    lib.classes.at(static_cast<std::size_t>(c)).securities_request = 0;
    complete_step(lib, static_cast<uint32_t>(c));
  }
}

void on_request_complete(Library& lib, uint32_t request) {
  // The number is looked up among parameter requests first; a match there never reaches the
  // securities lookup.
  const int64_t p = lib.classes.find_by_params_request(request);
  if (p >= 0) {
    ClassRecord& cls = lib.classes.at(static_cast<std::size_t>(p));
    cls.params_request = 0;
    cls.params_complete = 1;
    complete_step(lib, static_cast<uint32_t>(p));
    return;
  }
  const int64_t s = lib.classes.find_by_securities_request(request);
  if (s < 0) return;
  ClassRecord& cls = lib.classes.at(static_cast<std::size_t>(s));
  cls.securities_request = 0;
  cls.securities_complete = 1;
  // Securities that got no server id in this reply leave the filter and are marked changed.
  for (uint32_t row : lib.securities.class_rows(static_cast<int32_t>(s))) {
    SecurityRecord& r = lib.securities.mutable_at(row);
    if (r.h.server_id < 0) {
      r.in_filter = 0;
      r.changed = 1;
    }
  }
  complete_step(lib, static_cast<uint32_t>(s));
}

void on_class_texts(Library& lib, uint32_t request, const char* const texts[4]) {
  // Texts that nobody asked for match no class (request number 0 is none).
  const int64_t c = lib.classes.find_by_texts_request(request);
  if (c < 0) return;
  ClassRecord& cls = lib.classes.at(static_cast<std::size_t>(c));
  // Clearing the texts request lets ClassTable::complete pass for this class.
  cls.texts_request = 0;
  copy_bounded(cls.text1, texts[0], 256);
  copy_bounded(cls.text2, texts[1], 256);
  copy_bounded(cls.text3, texts[2], 256);
  copy_bounded(cls.text4, texts[3], 256);
  complete_step(lib, static_cast<uint32_t>(c));
}

void on_class_lists_end(Library& lib) {
  // Cleared first and set again only when no class waits; otherwise complete_step sets them once
  // the last request ends.
  lib.clear_start_condition(StartCondition::classes_complete);
  lib.clear_start_condition(StartCondition::params_complete);
  for (std::size_t c = 0; c < lib.classes.size(); ++c) {
    // Only classes this link did not list again keep server id -1, and their securities lose their
    // server ids and price list confirmation.
    if (lib.classes.at(c).d.server_id != -1) continue;
    for (uint32_t row : lib.securities.class_rows(static_cast<int32_t>(c))) {
      lib.securities.set_server_id(row, -1);
      lib.price_lists.unconfirm(static_cast<int32_t>(row));
    }
  }
  if (!lib.classes.any_request_pending()) {
    save_market_tables(lib);
    lib.set_start_condition(StartCondition::classes_complete);
    lib.set_start_condition(StartCondition::params_complete);
  }
  // Set in every case, whether or not class requests are still pending.
  lib.set_start_condition(StartCondition::class_lists_end);
}

void on_param_description(Library& lib, const ParamDescription& description) {
  // Request numbers are 16-bit on the wire; ours never pass 65535.
  const int64_t c = lib.classes.find_by_params_request(static_cast<uint16_t>(description.request));
  if (c < 0) return;
  const auto ci = static_cast<int32_t>(c);
  ParamDescription d = description;
  const char* too_long = nullptr;
  // Only the first overlong field is named, and then the whole description is dropped.
  if (overlong(d.db_name)) {
    too_long = "field [NET_PARAM_EX::db_name] exceeds 16 symbols";
  } else if (overlong(d.short_name)) {
    too_long = "field [NET_PARAM_EX::short_name] exceeds 16 symbols";
  } else if (overlong(d.long_name)) {
    too_long = "field [NET_PARAM_EX::long_name] exceeds 256 symbols";
  } else if (overlong(d.enum_desc)) {
    too_long = "field [NET_PARAM_EX::enum_desc] exceeds 128 symbols";
  }
  if (too_long != nullptr) {
    // An overlong text would not fit the tables: the description is dropped.
    char db_name[17];
    // A bounded copy is printed because the overlong field may have no terminator.
    copy_bounded(db_name, d.db_name, 16);
    diag("ERROR: Class [%s], parameter [%s]: %s. Contact technical support.",
         lib.classes.at(static_cast<std::size_t>(c)).d.code, db_name, too_long);
    return;
  }
  trim_right_field(d.short_name);
  trim_right_field(d.long_name);
  trim_right_field(d.db_name);
  // Slots are keyed by db_name across all classes; a name not seen before takes a new slot while
  // fewer than kMaxParamSlots exist.
  int32_t slot = lib.params.slot_by_name(field_text(d.db_name));
  if (slot < 0) {
    if (lib.params.slot_count() >= kMaxParamSlots) {
      diag("KeldaApi: parameter [%s] dropped: %zu parameter names are known\n", d.db_name, kMaxParamSlots);
      return;
    }
    slot = lib.params.add_slot();
  }
  NetParamEx& p = lib.params.get_or_create(ci, slot);
  p.d = d;
  p.slot = static_cast<int16_t>(slot);
  p.class_index = ci;
  // The number is the description's arrival order within its class, taken from the class's
  // received counter.
  p.number = lib.params.received(ci)++;
  p.zero_is_no_value = zero_is_no_value(field_text(d.db_name));
  lib.params.describe_slot(slot, p);
}

void mark_classes_unconfirmed(Library& lib) {
  for (std::size_t c = 0; c < lib.classes.size(); ++c) lib.classes.at(c).d.server_id = -1;
}

void reset_class_requests(Library& lib) {
  for (std::size_t c = 0; c < lib.classes.size(); ++c) {
    ClassRecord& cls = lib.classes.at(c);
    // Its securities were asked for and never came (their server ids are
    // gone): the class is not there to read, nor its rows to announce,
    // until a link lists it again and has them.
    if (cls.securities_request != 0) cls.d.server_id = -1;
    // These are cleared only after the securities request has been checked, because that check
    // needs its old value.
    cls.securities_request = 0;
    cls.params_request = 0;
    cls.texts_request = 0;
  }
}

void reset_market_filters(Library& lib) {
  for (std::size_t c = 0; c < lib.classes.size(); ++c) {
    lib.params.for_each(static_cast<int32_t>(c), [](int32_t, NetParamEx& p) {
      p.in_filter = 0;
      p.filter2 = 0;
    });
  }
  for (std::size_t i = 0; i < lib.securities.size(); ++i) {
    SecurityRecord& r = lib.securities.mutable_at(i);
    r.in_filter = 0;
    r.scratch = 0;
    // Every security is marked changed, not only those that were in the filter.
    r.changed = 1;
  }
}

int64_t find_class(const Library& lib, std::string_view class_code) {
  // Unconfirmed classes are skipped, so a code held only by a class the server no longer lists
  // gives -1.
  return lib.classes.find_confirmed_by_code(class_code);
}

int64_t find_security(const Library& lib, std::string_view class_code, std::string_view code) {
  const int64_t c = find_class(lib, class_code);
  if (c < 0) return -1;
  return lib.securities.find_by_code(code, static_cast<int32_t>(c), true,
                                     [&](int32_t ci) { return lib.classes.confirmed(ci); });
}

}  // namespace kelda::kelapi
