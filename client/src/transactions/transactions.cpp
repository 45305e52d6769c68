// The kind table's messages, booking, trans.dat at start and the reads.
#include "transactions/transactions.h"

#include <cstring>

#include "core/diag.h"
#include "core/event_guard.h"
#include "core/text_util.h"
#include "files/binary_file.h"
#include "platform/last_error.h"

namespace kelda::kelapi {
namespace {

constexpr uint16_t kMsgFieldsRequest = 0x3A;

// An index outside the class table counts as not complete.
bool class_complete(const TableContext& ctx, int32_t class_index) {
  return ctx.classes.valid_index(class_index) &&
         ClassTable::complete(ctx.classes.at(static_cast<std::size_t>(class_index)));
}

// Event 9 for a kind, once the worker has announced the table and while its
// class is complete.
// False when the caller's callback ended the tables (core/event_guard.h).
bool announce_kind(TableContext& ctx, TransactionState& transactions, int32_t class_index,
                   const TransactionKind& kind) {
  // Before the replay, run_book_transactions announces the table itself; a skipped announcement
  // returns true so that callers keep going.
  if (!transactions.replayed || !class_complete(ctx, class_index)) return true;
  return raise_event_kept(ctx, KELAPI_EVENT_NEWTRANSACTION, 0, kind.number());
}

// Writes the whole table again; a failure is only logged, and the table in memory stays as it is.
void save_trans_file(TableContext& ctx, TransactionState& transactions) {
  if (!save_transactions(transactions.table, ctx.classes, work_file(ctx.work_dir(), "trans.dat"))) {
    diag("KeldaApi: trans.dat could not be written\n");
  }
}

// Gives -1 both for a server id that no class has and for a class index past the kMaxClasses slots
// of the table.
int64_t class_of_server_id(const TableContext& ctx, int16_t server_id) {
  const int64_t c = ctx.classes.find_by_server_id(server_id);
  return c >= 0 && static_cast<std::size_t>(c) < kMaxClasses ? c : -1;
}

// The request names the kind by its class's server id and its kind id, as the server described it.
void request_fields(TableContext& ctx, const TransactionKind& kind) {
  const Msg003A_FieldsRequest request{kind.d.class_server_id, kind.d.kind_id};
  ctx.send_message(kMsgFieldsRequest, &request);
}

}  // namespace

// Kinds are matched within the class by name regardless of case, not by kind id. There are three
// cases. A kind already present on this connection is a duplicate and is only logged. A known kind
// of the same revision whose fields are complete, such as one read from trans.dat, is marked
// present and announced without asking for fields. Any other kind is added or overwritten, and its
// fields are asked for again.
void on_transaction_kind(TableContext& ctx, TransactionState& transactions, const Msg8095_TransactionKind& m) {
  const int64_t c = class_of_server_id(ctx, m.class_server_id);
  if (c < 0) return;
  const auto class_index = static_cast<std::size_t>(c);
  TransactionTable& table = transactions.table;
  TransactionKind* k = table.find_name(class_index, field_text(m.name));
  if (k != nullptr && k->present) {
    diag("KeldaApi: transaction kind %d [%s] of class %d [%s] already received\n", m.kind_id, k->d.name,
         m.class_server_id, ctx.classes.at(class_index).d.name);
    return;
  }
  if (k != nullptr && k->d.revision == m.revision && k->fields_complete) {
    k->present = true;
    announce_kind(ctx, transactions, static_cast<int32_t>(class_index), *k);
    return;
  }
  if (k == nullptr) k = &table.append(class_index);
  k->d = m;
  // The last byte of the name is forced to zero, so the name is always terminated.
  k->d.name[sizeof k->d.name - 1] = '\0';
  k->present = true;
  request_fields(ctx, *k);
  k->fields_complete = false;
  k->fields.clear();
  // shrink_to_fit gives back the old fields' memory, which is counted under the __TRANS__ tag.
  k->fields.shrink_to_fit();
}

// The field is taken by value because its texts are trimmed in place before it is stored.
void on_transaction_field(TableContext& ctx, TransactionState& transactions, TransactionField f) {
  const int64_t c = class_of_server_id(ctx, f.class_server_id);
  if (c < 0) return;
  // find_id finds present kinds only, so fields for a kind that is no longer present are dropped.
  TransactionKind* k = transactions.table.find_id(static_cast<std::size_t>(c), f.kind_id);
  if (k == nullptr) return;
  trim_right_field(f.key);
  trim_right_field(f.description);
  f.default_value[sizeof f.default_value - 1] = '\0';
  f.values[sizeof f.values - 1] = '\0';
  // A security or account field of choice type is kept as text type 0, so its value is
  // blank-filled like free text.
  if ((f.roles & (kRoleSecurity | kRoleAccount)) != 0 && f.type == 4) f.type = 0;
  // A list longer than any 16-bit count is the server's mistake: the kind
  // then never completes.
  if (k->fields.size() >= 32767) return;
  k->fields.push_back(f);
}

void on_kind_fields_end(TableContext& ctx, TransactionState& transactions, int16_t kind_id) {
  // The end message carries only the kind id, so the kind is found by number over all classes: the
  // first present kind with that id wins.
  const KindRef ref = transactions.table.find_number(static_cast<uint32_t>(static_cast<uint16_t>(kind_id)) + 1u);
  if (!ref) return;
  TransactionKind& k = *ref.kind;
  // On a count mismatch the kind stays incomplete and unusable; no new request is sent.
  if (k.d.field_count < 0 || k.fields.size() != static_cast<std::size_t>(k.d.field_count)) {
    diag("KeldaApi: transaction kind [%s] has %d fields, %zu received\n", k.d.name, k.d.field_count,
         k.fields.size());
    return;
  }
  k.fields_complete = true;
  // The file is written before the announcement, so a callback that ends the tables does not skip
  // the save.
  save_trans_file(ctx, transactions);
  (void)announce_kind(ctx, transactions, ref.class_index, k);
}

void on_class_kinds_end(TableContext& ctx, TransactionState& transactions, int16_t class_server_id) {
  const int64_t c = class_of_server_id(ctx, class_server_id);
  if (c < 0) return;
  // Every kind of the class whose code has neither kStopKindCodes bit loses present; kinds with
  // either bit keep it.
  for (TransactionKind& k : transactions.table.kinds(static_cast<std::size_t>(c))) {
    if ((k.d.kind_code & kStopKindCodes) == 0) k.present = false;
  }
  if (ctx.booked(Booked::transactions)) {
    // The event carries the class number, index + 1.
    ctx.raise_event(KELAPI_EVENT_NEWTRANSACTIONSTOP, 0, static_cast<uintptr_t>(c) + 1);
  }
}

void run_book_transactions(TableContext& ctx, TransactionState& transactions) {
  // The booking runs on the worker; it does nothing unless the library is initialised, connected,
  // past the start event and booked.
  if (!ctx.initialised() || !ctx.connected() || !ctx.start_fired() || !ctx.booked(Booked::transactions)) return;
  for (std::size_t c = 0; c < ctx.classes.size() && c < kMaxClasses; ++c) {
    // A class that is not complete announces its kinds when it completes.
    if (!class_complete(ctx, static_cast<int32_t>(c))) continue;
    const auto& kinds = transactions.table.kinds(c);
    // Walks the kinds in table order within each class. Only present kinds with complete fields
    // are announced, and a callback that ends the tables stops the walk.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const TransactionKind& k = kinds[i];
      if (k.present && k.fields_complete && !raise_event_kept(ctx, KELAPI_EVENT_NEWTRANSACTION, 0, k.number())) return;
    }
  }
  // Set only after a full walk; a walk stopped by a callback leaves replayed false, so kinds that
  // arrive later are not announced one by one.
  transactions.replayed = true;
}

void announce_kinds_of_class(TableContext& ctx, TransactionState& transactions, int32_t class_index) {
  // Before the replay announce_kind raises nothing, so a class that completes before the booking
  // has run stays silent until run_book_transactions walks it.
  if (class_index < 0 || static_cast<std::size_t>(class_index) >= kMaxClasses) return;
  const auto& kinds = transactions.table.kinds(static_cast<std::size_t>(class_index));
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i].present && kinds[i].fields_complete && !announce_kind(ctx, transactions, class_index, kinds[i])) return;
  }
}

void load_saved_transactions(TableContext& ctx, TransactionState& transactions) {
  std::string problem;
  // A missing file gives false with an empty problem and is not logged.
  if (!load_transactions(transactions.table, ctx.classes, work_file(ctx.work_dir(), "trans.dat"), problem) &&
      !problem.empty()) {
    diag("KeldaApi: trans.dat is damaged (%s); the transaction table starts empty\n", problem.c_str());
  }
}

// ---- exports ----

namespace {

KelapiResult state(const TableContext& ctx) {
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (!ctx.connected()) return KELAPI_E_NOT_CONNECTED;
  if (!ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  return KELAPI_OK;
}

// The usable kind of a number for the getters.
KelapiResult usable_kind(TransactionState& transactions, uint32_t number, KindRef& ref) {
  // find_number skips absent kinds, so an absent or unknown number gives KELAPI_E_INVALIDARG,
  // while a present kind whose fields are not all in gives KELAPI_E_TRANS_NOT_AVAILABLE.
  ref = transactions.table.find_number(number);
  if (!ref) return KELAPI_E_INVALIDARG;
  return ref.kind->usable() ? KELAPI_OK : KELAPI_E_TRANS_NOT_AVAILABLE;
}

// The members both kind records carry.
template <typename Record>
void fill_kind(Record& r, const KindRef& ref) {
  // The record is zeroed first, so its padding and the tail of its name are zero; the name copy
  // leaves room for the terminator.
  std::memset(&r, 0, sizeof r);
  r.kind_code = ref.kind->d.kind_code;
  r.class_number = static_cast<uint16_t>(ref.class_index + 1);
  r.field_count = static_cast<uint16_t>(ref.kind->d.field_count);
  r.kind_number = static_cast<uint16_t>(ref.kind->number());
  copy_bounded(r.name, ref.kind->d.name, sizeof r.name - 1);
}

void fill_field(KelapiTransFieldRecord& r, const TransactionField& f, const KindRef& ref) {
  std::memset(&r, 0, sizeof r);
  r.roles = f.roles;
  r.class_number = static_cast<uint16_t>(ref.class_index + 1);
  r.extra3 = static_cast<uint16_t>(f.extra3);
  r.type = static_cast<uint16_t>(f.type);
  r.width = static_cast<uint16_t>(f.width);
  r.kind_number = static_cast<uint16_t>(ref.kind->number());
  copy_bounded(r.default_value, f.default_value, sizeof r.default_value - 1);
  copy_bounded(r.values, f.values, sizeof r.values - 1);
  copy_bounded(r.description, f.description, sizeof r.description - 1);
  copy_bounded(r.key, f.key, sizeof r.key - 1);
}

}  // namespace

// The booked flag is set only after the command is posted, so a failed post leaves the library
// unbooked and the call can be retried; the worker then runs run_book_transactions.
KelapiResult book_transactions(TableContext& ctx) {
  ContextLock lock(ctx);
  if (const KelapiResult r = state(ctx); r != KELAPI_OK) return r;
  if (ctx.booked(Booked::transactions)) return KELAPI_E_ALREADY_BOOKED;
  if (!ctx.post_command(kCommandBookTransactions, ctx.session_generation())) return platform::get_last_error();
  ctx.set_booked(Booked::transactions, true);
  return KELAPI_OK;
}

KelapiResult get_transaction(TableContext& ctx, TransactionState& transactions, uint32_t number,
                             KelapiTransactionRecord* record) {
  ContextLock lock(ctx);
  if (const KelapiResult r = state(ctx); r != KELAPI_OK) return r;
  // The state is checked before the pointer, so a null record while disconnected reports the
  // connection state.
  if (record == nullptr) return KELAPI_E_POINTER;
  KindRef ref;
  if (const KelapiResult r = usable_kind(transactions, number, ref); r != KELAPI_OK) return r;
  fill_kind(*record, ref);
  return KELAPI_OK;
}

KelapiResult get_transaction_ex(TableContext& ctx, TransactionState& transactions, uint32_t number,
                                KelapiTransactionRecordEx* record, uint32_t size) {
  ContextLock lock(ctx);
  if (const KelapiResult r = state(ctx); r != KELAPI_OK) return r;
  // The size is checked before the pointer and must match the Ex record exactly.
  if (size != sizeof(KelapiTransactionRecordEx)) return KELAPI_E_STRUCT_SIZE;
  if (record == nullptr) return KELAPI_E_POINTER;
  KindRef ref;
  if (const KelapiResult r = usable_kind(transactions, number, ref); r != KELAPI_OK) return r;
  fill_kind(*record, ref);
  record->extra1 = ref.kind->d.extra1;
  record->extra2 = ref.kind->d.extra2;
  return KELAPI_OK;
}

KelapiResult get_trans_fields(TableContext& ctx, TransactionState& transactions, uint32_t number,
                              KelapiTransFieldRecord* records) {
  ContextLock lock(ctx);
  if (const KelapiResult r = state(ctx); r != KELAPI_OK) return r;
  if (records == nullptr) return KELAPI_E_POINTER;
  KindRef ref;
  if (const KelapiResult r = usable_kind(transactions, number, ref); r != KELAPI_OK) return r;
  // The caller's array must hold one record per field; for a usable kind that is d.field_count
  // records.
  for (std::size_t i = 0; i < ref.kind->fields.size(); ++i) fill_field(records[i], ref.kind->fields[i], ref);
  return KELAPI_OK;
}

KelapiResult get_trans_fields_ex(TableContext& ctx, TransactionState& transactions, uint32_t number,
                                 KelapiTransFieldRecordEx* records, uint32_t size) {
  ContextLock lock(ctx);
  if (const KelapiResult r = state(ctx); r != KELAPI_OK) return r;
  if (size != sizeof(KelapiTransFieldRecordEx)) return KELAPI_E_STRUCT_SIZE;
  if (records == nullptr) return KELAPI_E_POINTER;
  KindRef ref;
  if (const KelapiResult r = usable_kind(transactions, number, ref); r != KELAPI_OK) return r;
  for (std::size_t i = 0; i < ref.kind->fields.size(); ++i) {
    fill_field(records[i].field, ref.kind->fields[i], ref);
    records[i].field_code = ref.kind->fields[i].field_code;
    records[i].extra4 = ref.kind->fields[i].extra4;
  }
  return KELAPI_OK;
}

KelapiResult is_transaction_available(TableContext& ctx, TransactionState& transactions, uint32_t number) {
  ContextLock lock(ctx);
  if (const KelapiResult r = state(ctx); r != KELAPI_OK) return r;
  // Unlike the getters, this counts a present kind as available even while its fields are still
  // arriving.
  return transactions.table.find_number(number) ? KELAPI_OK : KELAPI_E_TRANS_NOT_AVAILABLE;
}

int64_t class_of_caller_code(const TableContext& ctx, const char* code) {
  constexpr std::size_t kClassCodeChars = 12;
  // strnlen reads at most 13 bytes, so an unterminated caller buffer is not read past that; a code
  // of 13 characters or more gives -1.
  const std::size_t length = strnlen(code, kClassCodeChars + 1);
  if (length > kClassCodeChars) return -1;
  return ctx.classes.find_confirmed_by_code(std::string_view(code, length));
}

KelapiResult is_transaction_available_ex(TableContext& ctx, TransactionState& transactions, const char* class_code,
                                         uint32_t kind_code) {
  ContextLock lock(ctx);
  if (const KelapiResult r = state(ctx); r != KELAPI_OK) return r;
  if (class_code == nullptr) return KELAPI_E_POINTER;
  const int64_t c = class_of_caller_code(ctx, class_code);
  // The class index is checked against kMaxClasses as well as against the lookup's -1.
  if (c < 0 || static_cast<std::size_t>(c) >= kMaxClasses) return KELAPI_E_INVALID_CLASS;
  const uint32_t flags = ctx.classes.at(static_cast<std::size_t>(c)).d.table_flags;
  const std::string_view code = field_text(ctx.classes.at(static_cast<std::size_t>(c)).d.code);
  // The class code is passed only so that a failed search for a code with bit 0x20 can be logged
  // with it.
  return transactions.table.find_code(static_cast<std::size_t>(c), kind_code, flags, code) != nullptr
             ? KELAPI_OK
             : KELAPI_E_TRANS_NOT_AVAILABLE;
}

// ---- received messages ----

namespace {

// The older kind message is converted to the current one; members that are not copied, such as
// extra1 and extra2, stay zero.
constexpr auto take_older_kind = [](TableContext& ctx, TransactionState& transactions,
                                    const Msg00D2_TransactionKindOld& old) {
  Msg8095_TransactionKind m;
  std::memset(&m, 0, sizeof m);
  m.kind_id = old.kind_id;
  std::memcpy(m.name, old.name, sizeof m.name);
  m.class_server_id = old.class_server_id;
  m.field_count = old.field_count;
  m.kind_code = old.kind_code;
  m.revision = old.revision;
  on_transaction_kind(ctx, transactions, m);
};
constexpr auto take_older_field = [](TableContext& ctx, TransactionState& transactions,
                                     const Msg003B_TransactionFieldOld& old) {
  TransactionField f;
  std::memset(&f, 0, sizeof f);
  // The old record's bytes through its values member are copied over the start of the current one,
  // so the two must share that leading layout; the later members stay zero.
  std::memcpy(&f, &old, KELAPI_RECORD_END(Msg003B_TransactionFieldOld, values));
  on_transaction_field(ctx, transactions, f);
};
// The end messages carry an unsigned 16-bit word, which is read as the signed id the handlers
// take.
constexpr auto take_kind_fields_end = [](TableContext& ctx, TransactionState& transactions, const Word16& w) {
  on_kind_fields_end(ctx, transactions, static_cast<int16_t>(w.value));
};
constexpr auto take_class_kinds_end = [](TableContext& ctx, TransactionState& transactions, const Word16& w) {
  on_class_kinds_end(ctx, transactions, static_cast<int16_t>(w.value));
};

using TransactionRows = RowsOf<TransactionState>;

// The reply to a sent transaction goes to transaction_sender.cpp.
constexpr MessageRow kTransactionMessages[] = {
    TransactionRows::received<Msg8095_TransactionKind, on_transaction_kind,
                              KELAPI_RECORD_END(Msg8095_TransactionKind, extra2)>(0x8095),
    TransactionRows::received<Msg00D2_TransactionKindOld, take_older_kind,
                              KELAPI_RECORD_END(Msg00D2_TransactionKindOld, revision)>(0x00D2),
    TransactionRows::received<Msg8096_TransactionField, on_transaction_field,
                              KELAPI_RECORD_END(Msg8096_TransactionField, extra4)>(0x8096),
    TransactionRows::received<Msg003B_TransactionFieldOld, take_older_field,
                              KELAPI_RECORD_END(Msg003B_TransactionFieldOld, values)>(0x003B),
    TransactionRows::received<Word16, take_kind_fields_end>(0x0049),
    TransactionRows::received<Word16, take_class_kinds_end>(0x0044),
    TransactionRows::received<Msg00F2_TransactionReply, on_transaction_reply,
                              KELAPI_RECORD_END(Msg00F2_TransactionReply, number)>(0x00F2),
};

}  // namespace

TableMessages<TransactionState> transaction_messages() { return {kTransactionMessages}; }

}  // namespace kelda::kelapi
