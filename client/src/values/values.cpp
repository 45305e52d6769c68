// What the server's value records do to the value store, and the reads of it.
#include "values/values.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/diag.h"
#include "core/event_guard.h"
#include "core/numbers.h"
#include "core/table_context.h"
#include "core/text_util.h"
#include "data_lines/feed_tables.h"
#include "data_lines/param_lines.h"
#include "files/journal.h"
#include "messages/records_values.h"
#include "session/journal_tags.h"
#include "values/history_reader.h"

namespace kelda::kelapi {
namespace {

// Journal record type of a stored value entry; add_value_journal_readers registers
// replay_value_entry under it.
constexpr uint8_t kJournalValueEntry = 1;
// Message asking the server to send a class's entries again, from first up to but not including
// end.
constexpr uint16_t kMsgEntriesRequest = 0x8047;

// Null when the class has no parameter at that bit; class_bits relies on this to mark bits the
// class does not carry.
const NetParamEx* param_of(const TableContext& ctx, int32_t class_index, std::size_t bit) {
  return ctx.params.by_number(class_index, static_cast<int32_t>(bit));
}

// The value the caller sees: divided by ten to the security's scale for
// parameters that take it (flag 0x10), else to the parameter's own.
double caller_value(const NetParamEx& p, const SecurityRecord& s, double raw) {
  // Example: with flag 0x10 and a security scale of 2, a raw 12345 reaches the caller as 123.45;
  // without the flag, the parameter's own scale is used.
  const int scale = (static_cast<uint16_t>(p.d.flags) & kParamSecurityScale) != 0 ? s.h.scale : p.d.scale;
  return scale_down(raw, scale);
}

void fill_record(KelapiValueRecord& out, const NetParamEx& p, const SecurityRecord& s, double raw) {
  // Zeroed first, so the bytes after the copied name are zero in every record handed out.
  std::memset(&out, 0, sizeof out);
  out.value = caller_value(p, s, raw);
  copy_bounded(out.db_name, p.d.db_name, 16);
}

// The index is in range and its class index is valid. This guards each at() on a security number
// taken from the store or the journal.
bool valid_security(const TableContext& ctx, int64_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < ctx.securities.size() &&
         ctx.classes.valid_index(ctx.securities.at(static_cast<std::size_t>(index)).class_index);
}

// Event 42: the values of the record, nothing stored.
void push_values(TableContext& ctx, PushedValues& out, const ValueMessage& m, int64_t s, const ReceivedValues& received,
                 bool fill_missing) {
  // n counts only parameters in the filter, so out.values needs room for one per bit. With
  // fill_missing, bits absent from the record are sent as 0.0. The entry, class and security
  // numbers go out one-based, so entry 0 is announced as 1. out is reused for every pushed record,
  // and the event carries the address of its head.
  const SecurityRecord& sec = ctx.securities.at(static_cast<std::size_t>(s));
  uint32_t n = 0;
  for (std::size_t bit = 0; bit < kValueBits; ++bit) {
    if (!has_bit(m.mask, bit) && !fill_missing) continue;
    const NetParamEx* p = param_of(ctx, sec.class_index, bit);
    if (p == nullptr || p->in_filter == 0) continue;
    fill_record(out.values[n++], *p, sec, has_bit(received.present, bit) ? received.value[bit] : 0.0);
  }
  out.head.values = out.values.data();
  out.head.count = n;
  out.head.entry = static_cast<uint32_t>(m.entry) + 1;
  out.head.time = m.time;
  out.head.class_number = static_cast<uint32_t>(sec.class_index) + 1;
  out.head.security_number = static_cast<uint32_t>(s) + 1;
  ctx.raise_event(KELAPI_EVENT_NEWDATAEX, reinterpret_cast<uintptr_t>(&out.head), 0);
}

// The entry at a number when its security belongs to the class.
ValueEntryHead* class_entry(TableContext& ctx, ValueTables& values, int32_t class_index, int64_t number) {
  // Null when no entry is stored at the number, its security is invalid, or the security belongs
  // to another class.
  ValueEntryHead* h = values.store.head(number);
  if (h == nullptr || !valid_security(ctx, h->security)) return nullptr;
  return ctx.securities.at(static_cast<std::size_t>(h->security)).class_index == class_index ? h : nullptr;
}

void send_rerequest(TableContext& ctx, int32_t class_index, int64_t first, int64_t end) {
  // An empty or inverted range sends nothing; both ends are narrowed to int32 for the message.
  if (first >= end) return;
  const Msg8047_EntriesRequest m{ctx.classes.at(static_cast<std::size_t>(class_index)).d.server_id,
                                 static_cast<int32_t>(first), static_cast<int32_t>(end)};
  ctx.send_message(kMsgEntriesRequest, &m);
}

// The confirmation of an entry of a class (a message or a journal record).
void confirm_entry(TableContext& ctx, ValueTables& values, int32_t class_index, int32_t entry) {
  // Confirming the class's mark also clears its re-request range: mark -1 means no mark, and start
  // 0 means no first unconfirmed entry.
  if (ValueEntryHead* h = class_entry(ctx, values, class_index, entry)) h->flags &= ~kEntryUnconfirmed;
  ValueStore& store = values.store;
  const auto c = static_cast<std::size_t>(class_index);
  if (entry == store.mark[c]) {
    store.mark[c] = -1;
    store.start[c] = 0;
  }
}

// The size of an entry's values as its class gives it; -1 when a stored
// bit names no parameter of the class.
int64_t stored_values_size(const ValueEntryHead& h, const ClassBits& bits) {
  // Each int takes 4 bytes and each double 8. Stored bits 0 (int) and 3 (double) give 12. A bit
  // the class no longer carries gives -1, so the entry cannot be sized.
  const uint64_t stored = mask_of(h.stored_low, h.stored_high);
  int64_t size = 0;
  for (std::size_t bit = 0; bit < kValueBits; ++bit) {
    if (!has_bit(stored, bit)) continue;
    if (!bits[bit].carried) return -1;
    size += bits[bit].is_double ? 8 : 4;
  }
  return size;
}

// Reads the head, works out the values' size from the security's class, and reads that many bytes.
// It is false on a short read or on an entry that cannot be sized under the current class.
bool replay_value_entry(TableContext& ctx, ValueTables& values, InputFile& file) {
  std::array<uint8_t, kMaxValueEntry> buffer;
  if (!file.read(buffer.data(), kValueHeadSize)) return false;
  ValueEntryHead h;
  std::memcpy(&h, buffer.data(), sizeof h);
  if (!valid_security(ctx, h.security)) return false;
  const ClassBits bits = class_bits(ctx, ctx.securities.at(static_cast<std::size_t>(h.security)).class_index);
  const int64_t size = stored_values_size(h, bits);
  if (size < 0 || !file.read(buffer.data() + kValueHeadSize, static_cast<std::size_t>(size))) return false;
  // In push mode the bytes are still read, so the file is left at the next record, but nothing is
  // stored.
  if ((ctx.init_flags() & kInitPushValues) != 0) return true;  // read, not applied
  ValueStore& store = values.store;
  // An entry the store does not take is passed over: it is not counted and leaves the class's
  // range alone, yet the record still counts as read.
  if (store.put(std::span(buffer.data(), kValueHeadSize + static_cast<std::size_t>(size))) != ValueStore::Put::stored) {
    return true;
  }
  ++store.replayed;
  // The re-request range of the class: from its first unconfirmed entry up
  // to its last entry of the journal.
  const auto c = static_cast<std::size_t>(ctx.securities.at(static_cast<std::size_t>(h.security)).class_index);
  // start keeps the first unconfirmed entry met in journal order (0 means unset), and mark rises
  // to the class's highest entry seen.
  if ((h.flags & kEntryUnconfirmed) != 0 && store.start[c] == 0) store.start[c] = h.entry;
  store.mark[c] = std::max(store.mark[c], h.entry);
  return true;
}

}  // namespace

// For each bit: whether the class has a parameter there, whether it is a double, and whether it is
// in the filter. Bits without a parameter stay all false.
ClassBits class_bits(const TableContext& ctx, int32_t class_index) {
  ClassBits bits{};
  for (std::size_t bit = 0; bit < kValueBits; ++bit) {
    const NetParamEx* p = param_of(ctx, class_index, bit);
    if (p == nullptr) continue;
    bits[bit].carried = true;
    bits[bit].is_double = (static_cast<uint16_t>(p->d.flags) & kParamDouble) != 0;
    bits[bit].in_filter = p->in_filter != 0;
  }
  return bits;
}

// Finds the security by server id, takes the record's values and either pushes them or stores
// them. A stored entry is flagged unconfirmed and journaled only if the store took it. The class's
// highest snapshot is raised, and param lines are fed only for the newest entry. A snapshot after
// a change also fills the bits missing from the record; each snapshot clears the change mark.
void on_value_record(TableContext& ctx, FeedTables& feeds, const ValueMessage& m) {
  const int64_t s = ctx.securities.find_by_server_id(m.security_id);
  if (s < 0 || !valid_security(ctx, s)) {
    diag("ERROR (got_data): Find_sec_by_server_id failed for SID=%d.\n", m.security_id);
    return;
  }
  SecurityRecord& sec = ctx.securities.mutable_at(static_cast<std::size_t>(s));
  const ClassBits bits = class_bits(ctx, sec.class_index);
  const ReceivedValues received = take_values(m, bits);
  const bool snapshot = (m.flags & kEntrySnapshot) != 0;
  const bool fill_missing = snapshot && sec.changed != 0;
  if (snapshot) sec.changed = 0;
  if ((ctx.init_flags() & kInitPushValues) != 0) {
    push_values(ctx, feeds.values.pushed, m, s, received, fill_missing);
    return;
  }
  const uint64_t kept = kept_bits(received, bits, fill_missing);
  ValueMessage stored = m;
  stored.flags |= kEntryUnconfirmed;
  std::array<uint8_t, kMaxValueEntry> buffer;
  const std::size_t size = build_entry(stored, static_cast<int32_t>(s), received, bits, kept, buffer);
  ValueStore& store = feeds.values.store;
  // Worked out before put changes highest(). It is true for an entry above the highest, or for the
  // first entry into an empty store. Example: with highest 10, a re-sent entry 7 is stored but
  // does not feed the lines.
  const bool newest = m.entry > store.highest() || (store.highest() == 0 && store.get(0).empty());
  if (store.put(std::span(buffer.data(), size)) != ValueStore::Put::stored) return;
  ctx.journal_write(kJournalValueEntry, buffer.data(), size, false);
  if (snapshot) {
    ClassRecord& cls = ctx.classes.at(static_cast<std::size_t>(sec.class_index));
    cls.highest_snapshot = std::max(cls.highest_snapshot, m.entry);
  }
  if (newest) feed_param_lines(ctx, feeds, std::span(buffer.data(), size));
  ctx.raise_event(KELAPI_EVENT_NEWDATA, static_cast<uintptr_t>(std::popcount(kept)),
                  static_cast<uintptr_t>(m.entry) + 1);
}

// Journals the confirmation, as {entry, class index} in the 8 bytes its reader expects, so a
// replay confirms it again.
void on_entry_confirmed(TableContext& ctx, FeedTables& feeds, int32_t class_server_id, int32_t entry) {
  const int64_t c = ctx.classes.find_by_server_id(class_server_id);
  if (c < 0) return;
  const int32_t record[2] = {entry, static_cast<int32_t>(c)};
  ctx.journal_write(journal_tag::kValueEnd, record, sizeof record, false);
  const auto class_index = static_cast<int32_t>(c);
  // Read before confirm_entry, which resets the mark to -1 when this entry is it.
  const int32_t mark = feeds.values.store.mark[static_cast<std::size_t>(c)];
  confirm_entry(ctx, feeds.values, class_index, entry);
  refresh_param_lines_of_class(ctx, feeds, class_index);
  // The confirmation of the mark ends a refresh of the class's values.
  if (entry == mark) refill_param_lines_of_class(ctx, feeds, class_index);
}

// Clears the unconfirmed flag of the entries it asks for again, walking down from `from` - 1.
// Example: mark 5 and from 10; entries 9 and 8 are unconfirmed and 7 is confirmed. Then 9 and 8
// are cleared and [8, 10) is sent, and the search for older unconfirmed entries starts at 6.
void rerequest_entries(TableContext& ctx, ValueTables& values, int32_t class_index, int32_t from) {
  ValueStore& store = values.store;
  if (from <= 0 || store.failed() || !ctx.classes.valid_index(class_index)) return;
  const auto c = static_cast<std::size_t>(class_index);
  const int64_t mark = store.mark[c];
  const int64_t n = from;
  // 1. Down from n - 1 while above the mark: unconfirmed entries lose the
  // mark, snapshots are passed, the first confirmed entry stops the walk.
  int64_t k = n - 1;
  for (; k > mark && k >= 0; --k) {
    ValueEntryHead* h = class_entry(ctx, values, class_index, k);
    if (h == nullptr) continue;
    if ((h->flags & kEntryUnconfirmed) != 0) {
      h->flags &= ~kEntryUnconfirmed;
    } else if ((h->flags & kEntrySnapshot) == 0) {
      break;
    }
  }
  // 2. Everything down to the mark was unconfirmed.
  if (k <= mark || k < 0) {
    // The unconfirmed run reaches the mark, so the whole range from the class's first unconfirmed
    // entry is asked for.
    send_rerequest(ctx, class_index, store.start[c], n);
    return;
  }
  if (k < n - 1) send_rerequest(ctx, class_index, k + 1, n);
  // 3. The older gaps, one range at a time.
  while (true) {
    int64_t j = k - 1;
    for (; j > 0; --j) {
      const ValueEntryHead* h = class_entry(ctx, values, class_index, j);
      if (h != nullptr && (h->flags & kEntryUnconfirmed) != 0) break;
    }
    if (j <= 0) return;
    // The unconfirmed entry found is asked for too: the end is exclusive.
    if (j <= mark) {
      // An unconfirmed entry at or below the mark: one request from start covers it and everything
      // older.
      send_rerequest(ctx, class_index, store.start[c], j + 1);
      return;
    }
    const int64_t range_end = j + 1;
    for (; j >= 0; --j) {
      ValueEntryHead* h = class_entry(ctx, values, class_index, j);
      if (h == nullptr) continue;
      if ((h->flags & kEntryUnconfirmed) != 0) {
        h->flags &= ~kEntryUnconfirmed;
      } else if ((h->flags & kEntrySnapshot) == 0) {
        break;
      }
    }
    // Example: unconfirmed 6 and 5 above a confirmed 4 send [5, 7), and the next search starts
    // below 4.
    send_rerequest(ctx, class_index, j + 1, range_end);
    if (j < 0) return;
    k = j;
  }
}

// Reads four int32 (request, flags, server id and parameter slot), then records of entry, time and
// value. Each record is stored through on_value_record as a one-bit value, exactly like a live
// value.
void on_history_reply(TableContext& ctx, FeedTables& feeds, std::span<const uint8_t> stream) {
  StreamReader r(stream);
  int32_t request = 0, flags = 0, server_id = 0, number = 0;
  if (!r.read(request) || !r.read(flags) || !r.read(server_id) || !r.read(number)) return;
  const int64_t s = ctx.securities.find_by_server_id(server_id);
  if (s < 0 || !valid_security(ctx, s) || number < 0 || static_cast<std::size_t>(number) >= ctx.params.slot_count()) {
    return;
  }
  const int32_t class_index = ctx.securities.at(static_cast<std::size_t>(s)).class_index;
  const NetParamEx* p = ctx.params.get(class_index, number);
  if (p == nullptr || p->number < 0 || p->number >= static_cast<int16_t>(kValueBits)) return;
  // Each entry is announced, and the caller's callback may change the tables
  // (or end them): what the walk needs is copied here, and the history node
  // is looked up again after every entry.
  const int16_t bit = p->number;
  const int32_t slot = p->slot;
  const bool is_double = (static_cast<uint16_t>(p->d.flags) & kParamDouble) != 0;
  auto& nodes = feeds.values.history;
  const auto node_of_reply = [&] {
    return std::find_if(nodes.begin(), nodes.end(),
                        [&](const HistoryNode& h) { return h.security == s && h.slot == number; });
  };
  auto node = node_of_reply();
  if (ctx.connected()) {
    // While connected, only a pending request with the same id is taken. Offline, as when the
    // stream is replayed, a node is made for a reply that has none.
    if (node == nodes.end() || !node->pending || node->request != request) return;
  } else if (node == nodes.end()) {
    nodes.push_back(HistoryNode{static_cast<int32_t>(s), number, false, -1, -1, request});
    node = nodes.end() - 1;
  }
  node->pending = false;
  if ((flags & 0x1) != 0) {
    char text[1024];
    if (r.read_text(text, sizeof text)) diag("KeldaApi: parameter history: %s\n", text);
    return;
  }
  // Flag 0x4 marks double values and 0x2 int values. A reply whose kind does not match the
  // parameter's is dropped.
  if ((flags & 0x4) != 0 ? !is_double : ((flags & 0x2) == 0 || is_double)) return;
  // The stream may lie in the multi-part assembler, which an uninitialise
  // frees: the walk stops at once when the tables went.
  const TablesWatch watch(ctx);
  while (true) {
    int32_t entry = 0, time = 0;
    if (!r.read(entry)) break;
    // Entry -1 carries only a time and no value; it is skipped.
    if (entry == -1) {
      if (!r.read(time)) break;
      continue;
    }
    int32_t int_value = 0;
    double double_value = 0;
    if (!r.read(time) || !(is_double ? r.read(double_value) : r.read(int_value))) break;
    ValueMessage m;
    m.security_id = server_id;
    m.time = static_cast<uint32_t>(time);
    m.entry = entry;
    // Only the parameter's bit is set: for bit 3, the mask is 8.
    m.mask = uint64_t{1} << bit;
    if (is_double) {
      m.doubles = std::span(&double_value, 1);
    } else {
      m.ints = std::span(&int_value, 1);
    }
    on_value_record(ctx, feeds, m);
    if (!watch.kept()) return;
    node = node_of_reply();
    if (node == nodes.end()) break;
    if (node->first == -1) node->first = entry;
    node->last = entry;
  }
  // Refills the param lines of this security and slot, once the whole reply has been stored.
  refill_param_lines(ctx, feeds, static_cast<int32_t>(s), slot);
}

// The lambdas keep ctx and values by reference, so both must outlive the readers. Value entries
// vary in size and use a custom reader; confirmations are fixed at 8 bytes.
void add_value_journal_readers(TableContext& ctx, ValueTables& values, JournalReaders& readers) {
  readers.set_custom(kJournalValueEntry,
                     [&ctx, &values](uint8_t, InputFile& file) { return replay_value_entry(ctx, values, file); });
  readers.set_fixed(journal_tag::kValueEnd, 8, [&ctx, &values](uint8_t, std::span<const uint8_t> p) {
    int32_t record[2];
    std::memcpy(record, p.data(), sizeof record);
    // Confirmations are skipped in push mode, where nothing was stored, and for class indexes no
    // longer valid.
    if ((ctx.init_flags() & kInitPushValues) != 0 || !ctx.classes.valid_index(record[1])) return;
    confirm_entry(ctx, values, record[1], record[0]);
  });
}

// Reads a stored entry by its event number and writes one record per stored value into the
// caller's array. The array needs room for every bit the entry stores, because the count written
// is not returned.
KelapiResult get_data_ex(TableContext& ctx, const ValueTables& tables, uint32_t entry, uint32_t* class_number,
                         uint32_t* security_number, uint32_t* time, KelapiValueRecord* values) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  // Pushed values are not kept: no number names one to read.
  if ((ctx.init_flags() & kInitPushValues) != 0) return KELAPI_E_VALUES_PUSHED;
  if (class_number == nullptr || security_number == nullptr || time == nullptr || values == nullptr) {
    return KELAPI_E_POINTER;
  }
  // The caller passes the number of the event: the entry number plus 1.
  const int64_t n = static_cast<int64_t>(entry) - 1;
  // Example: event number 1 reads store entry 0. Event number 0 gives -1 and is refused, as is any
  // number past the highest entry.
  if (n < 0 || n > tables.store.highest()) return KELAPI_E_INVALIDARG;
  const std::span<const uint8_t> bytes = tables.store.get(n);
  if (bytes.empty()) return KELAPI_E_INVALIDARG;
  ValueEntryHead h;
  std::memcpy(&h, bytes.data(), sizeof h);
  if (!valid_security(ctx, h.security)) return KELAPI_E_INVALIDARG;
  const SecurityRecord& sec = ctx.securities.at(static_cast<std::size_t>(h.security));
  *class_number = static_cast<uint32_t>(sec.class_index) + 1;
  *security_number = static_cast<uint32_t>(h.security) + 1;
  *time = h.time;
  std::size_t written = 0;
  for_each_stored_value(bytes, class_bits(ctx, sec.class_index), [&](std::size_t bit, double raw) {
    fill_record(values[written++], *param_of(ctx, sec.class_index, bit), sec, raw);
  });
  return KELAPI_OK;
}

}  // namespace kelda::kelapi
