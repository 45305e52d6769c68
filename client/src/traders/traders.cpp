// The trader list, the trader messages and their receipts.
#include "traders/traders.h"

#include <algorithm>
#include <cstring>

#include "core/event_guard.h"
#include "core/message_rows.h"
#include "core/numbers.h"
#include "core/row_growth.h"
#include "core/text_util.h"
#include "orders/order_forms.h"
#include "platform/last_error.h"
#include "platform/time.h"
#include "core/send_refusal.h"

namespace kelda::kelapi {
namespace {

// Journal tag of a trader in the newest form. The next two tag a removal and a message row.
constexpr uint8_t kJournalTrader = 59;
constexpr uint8_t kJournalTraderRemoved = 42;
constexpr uint8_t kJournalMessage = 71;
// Tags of the older trader and message forms, which only replay reads.
constexpr uint8_t kJournalTraderOld = 41;
constexpr uint8_t kJournalMessage8043 = 60;
constexpr uint8_t kJournalMessage006F = 21;
constexpr uint16_t kMsgSendMessage = 0x8082;
constexpr uint16_t kMsgReceipt = 0x8044;
constexpr uint16_t kMsgMessagesRequest = 0x71;
// A message whose flags carry this bit gets no receipt.
constexpr uint16_t kNoReceipt = 0x100;
// Init flag that selects the extended message record and its event.
constexpr uint32_t kInitMessageEx = 0x400;

// Packs the date as yyyymmdd and the time as hhmmss, one integer each; 9:05:07 becomes 90507.
DateTime now() {
  const SYSTEMTIME st = platform::local_time_now();
  return {st.wYear * 10000 + st.wMonth * 100 + st.wDay, st.wHour * 10000 + st.wMinute * 100 + st.wSecond};
}

int32_t user_id(const TableContext& ctx) { return static_cast<int32_t>(ctx.session_id()); }

// The flag counts only for the session generation that set it. After a new session, no events are
// raised until the traders are booked again.
bool announced(const TableContext& ctx, const TraderTables& traders) {
  return traders.announced && traders.announced_generation == ctx.session_generation();
}

// Both raise their event and tell whether the tables outlived the callback
// (core/event_guard.h).
bool raise_trader(TableContext& ctx, const TraderRow& row, uint32_t change) {
  KelapiTraderRecord r;
  std::memset(&r, 0, sizeof r);
  r.on_line = row.on_line;
  r.trader_id = static_cast<uint32_t>(row.t.trader_id);
  copy_bounded(r.code, row.t.code, 12);
  copy_bounded(r.text1, row.t.text1, 64);
  copy_bounded(r.name, row.t.name, 128);
  // Change is 0 for a new or redescribed trader and for an on-line change, and 1 for a removal, as
  // the callers pass it.
  const uint32_t header[2] = {change, r.trader_id};
  return raise_event_kept(ctx, KELAPI_EVENT_NEWTRADER, reinterpret_cast<uintptr_t>(&r),
                          reinterpret_cast<uintptr_t>(header));
}

template <typename Record, std::size_t TextSize>
void fill_message(const TableContext& ctx, const TraderMessageRow& m, Record& r, char (&text)[TextSize]) {
  std::memset(&r, 0, sizeof r);
  // Set to 1 when the session's own id sent the message.
  r.sent_by_user = m.sender == user_id(ctx) ? 1 : 0;
  r.received_date = static_cast<uint32_t>(m.times.received.date);
  r.received_time = static_cast<uint32_t>(m.times.received.time);
  r.flags = m.flags;
  r.message_id = static_cast<uint32_t>(m.message_id);
  r.sent_date = static_cast<uint32_t>(m.times.sent.date);
  r.sent_time = static_cast<uint32_t>(m.times.sent.time);
  r.sender = static_cast<uint32_t>(m.sender);
  r.recipient = static_cast<uint32_t>(m.recipient);
  copy_bounded(r.text3, m.text3, 64);
  copy_bounded(text, m.text, TextSize - 1);
  copy_bounded(r.text2, m.text2, 128);
}

bool raise_message(TableContext& ctx, const TraderMessageRow& m) {
  // The extended form is used only when the library was started with that init flag. Both events
  // carry the message id as their second argument.
  if ((ctx.init_flags() & kInitMessageEx) != 0) {
    KelapiTraderMsgRecordEx r;
    fill_message(ctx, m, r, r.text);
    return raise_event_kept(ctx, KELAPI_EVENT_NEWTRADERMSGEX, reinterpret_cast<uintptr_t>(&r),
                            static_cast<uint32_t>(m.message_id));
  }
  KelapiTraderMsgRecord r;
  fill_message(ctx, m, r, r.text);
  return raise_event_kept(ctx, KELAPI_EVENT_NEWTRADERMSG, reinterpret_cast<uintptr_t>(&r),
                          static_cast<uint32_t>(m.message_id));
}

// Linear search by id; returns null when the id is absent.
TraderRow* find_trader(TraderTables& tables, int32_t id) {
  for (auto& row : tables.traders) {
    if (row->t.trader_id == id) return row.get();
  }
  return nullptr;
}

TraderMessageRow* find_message(TraderTables& tables, int32_t id) {
  // Walked from the newest end, so recent messages are found first.
  for (auto it = tables.messages.rbegin(); it != tables.messages.rend(); ++it) {
    if ((*it)->message_id == id) return it->get();
  }
  return nullptr;
}

Msg803E_Trader bounded_trader(const Msg803E_Trader& t) {
  Msg803E_Trader b = t;
  copy_order_text(b.name, t.name);
  copy_order_text(b.text1, t.text1);
  copy_order_text(b.code, t.code);
  return b;
}

TraderMessageRow bounded_message(const TraderMessageRow& m) {
  TraderMessageRow b = m;
  copy_order_text(b.text2, m.text2);
  copy_order_text(b.text3, m.text3);
  copy_order_text(b.text, m.text);
  return b;
}

// Stores a message the user sent or receives; false when it is neither.
TraderMessageRow* store_message(const TableContext& ctx, TraderTables& traders, const TraderMessageRow& m) {
  // A message between two other traders is not kept.
  if (m.recipient != user_id(ctx) && m.sender != user_id(ctx)) return nullptr;
  // A message whose id is already kept overwrites it in place, so the returned pointer stays the
  // same.
  if (TraderMessageRow* old = find_message(traders, m.message_id)) {
    *old = m;
    return old;
  }
  // Rows are held on the heap, so pointers returned here stay valid when the vector grows.
  traders.messages.push_back(std::make_unique<TraderMessageRow>(m));
  return traders.messages.back().get();
}

template <typename Old>
TraderMessageRow newest_message(const Old& o) {
  TraderMessageRow m;
  std::memset(&m, 0, sizeof m);
  m.times = o.times;
  m.message_id = o.message_id;
  m.recipient = o.recipient;
  m.sender = o.sender;
  copy_order_text(m.text2, o.text2);
  copy_order_text(m.text3, o.text3);
  m.flags = static_cast<uint16_t>(o.flags);
  copy_order_text(m.text, o.text);
  return m;
}

Msg803E_Trader newest_trader(const Msg00ED_TraderOld& o) {
  Msg803E_Trader t;
  std::memset(&t, 0, sizeof t);
  t.trader_id = o.trader_id;
  copy_order_text(t.name, o.name);
  copy_order_text(t.text1, o.text1);
  copy_order_text(t.code, o.code);
  return t;
}

}  // namespace

// Keeps the list sorted with one entry per id and returns the stored row, whose address holds
// until that entry is erased.
TraderRow& put_trader(TraderTables& tables, const Msg803E_Trader& trader) {
  auto& list = tables.traders;
  // The walk stops at the trader's own entry, or before the first entry
  // whose name (then text one) sorts after the new one.
  std::size_t at = 0;
  for (; at < list.size(); ++at) {
    const Msg803E_Trader& e = list[at]->t;
    if (e.trader_id == trader.trader_id) {
      list[at]->t = trader;  // described again: replaced in place, on-line state kept
      return *list[at];
    }
    // Ordered by compare_nocase on the name, with ties broken by strcmp on text one.
    const int by_name = compare_nocase(field_text(e.name), field_text(trader.name));
    if (by_name > 0 || (by_name == 0 && std::strcmp(e.text1, trader.text1) > 0)) break;
  }
  // A trader renamed to sort before its old place moves there: its old entry
  // goes, so that one id never has two entries (the stale one could never
  // be removed), and its on-line state moves along.
  uint32_t on_line = 0;
  // Only entries from at onward are searched, because every entry before at was already matched
  // against the id during the walk.
  auto same = std::find_if(list.begin() + static_cast<std::ptrdiff_t>(at), list.end(),
                           [&](const auto& r) { return r->t.trader_id == trader.trader_id; });
  if (same != list.end()) {
    on_line = (*same)->on_line;
    list.erase(same);
  }
  make_room_for_row(list, 100);
  auto row = std::make_unique<TraderRow>();
  row->t = trader;
  row->on_line = on_line;
  // The reference is taken before the move; the row itself does not move with its unique_ptr.
  TraderRow& stored = *row;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
  return stored;
}

void on_trader(TableContext& ctx, TraderTables& traders, const Msg803E_Trader& trader) {
  // Bounded once, so the list and the journal hold the same record.
  const Msg803E_Trader t = bounded_trader(trader);
  TraderRow& row = put_trader(traders, t);
  ctx.journal_write(kJournalTrader, &t, sizeof t, true);
  // The event is raised only once the traders have been booked in this session. Its result is not
  // needed, since nothing follows.
  if (announced(ctx, traders)) (void)raise_trader(ctx, row, 0);
}

// An id that is not listed is ignored without journalling.
void on_trader_removed(TableContext& ctx, TraderTables& traders, int32_t trader_id) {
  auto& list = traders.traders;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r->t.trader_id == trader_id; });
  if (it == list.end()) return;
  // The removal is journalled even when the callback then ends the tables.
  ctx.journal_write(kJournalTraderRemoved, &trader_id, sizeof trader_id, true);
  // The event goes out while the trader is still listed. When the tables did not outlive the
  // event, the list is left alone.
  if (announced(ctx, traders) && !raise_trader(ctx, **it, 1)) return;
  // Found again: the callback may have changed the list.
  std::erase_if(list, [&](const auto& r) { return r->t.trader_id == trader_id; });
}

void on_trader_on_line(TableContext& ctx, TraderTables& traders, int32_t trader_id, bool on_line) {
  TraderRow* row = find_trader(traders, trader_id);
  // An unknown id is ignored. The on-line state is never journalled.
  if (row == nullptr) return;
  row->on_line = on_line ? 1 : 0;
  if (announced(ctx, traders)) (void)raise_trader(ctx, *row, 0);
}

void on_trader_message(TableContext& ctx, TraderTables& traders, const TraderMessageRow& message) {
  TraderMessageRow m = bounded_message(message);
  // Every message from someone else is receipted unless it asks for no
  // receipt, also one between two other traders, which is not kept.
  if (m.sender != user_id(ctx) && (m.flags & kNoReceipt) == 0) {
    Msg8044_Receipt receipt;
    std::memset(&receipt, 0, sizeof receipt);
    // The receipt carries the local time of receipt, and the kept message takes the same time.
    receipt.times.received = now();
    receipt.message_id = m.message_id;
    receipt.sender = m.sender;
    receipt.flags = static_cast<int16_t>(m.flags);
    ctx.send_message(kMsgReceipt, &receipt);
    m.times.received = receipt.times.received;
  }
  // The receipt has already been sent even when the message is then not kept.
  TraderMessageRow* stored = store_message(ctx, traders, m);
  if (stored == nullptr) return;
  // The journal write is skipped when the tables did not outlive the event.
  if (announced(ctx, traders) && !raise_message(ctx, *stored)) return;
  ctx.journal_write(kJournalMessage, stored, sizeof *stored, true);
}

void on_receipt(TableContext& ctx, TraderTables& traders, const Msg8044_Receipt& receipt) {
  TraderMessageRow* m = find_message(traders, receipt.message_id);
  // A receipt for a message that is not kept is ignored.
  if (m == nullptr) return;
  m->times.received = receipt.times.received;
  // The receipt's flags replace the message's flags.
  m->flags = static_cast<uint16_t>(receipt.flags);
  ctx.journal_write(kJournalMessage, m, sizeof *m, true);
  if (announced(ctx, traders)) (void)raise_message(ctx, *m);
}

bool replay_trader_record(TableContext& ctx, TraderTables& traders, uint8_t tag, std::span<const uint8_t> p) {
  // Each case copies the payload only after checking its exact size; a wrong size returns false.
  switch (tag) {
    case kJournalTrader: {
      if (p.size() != sizeof(Msg803E_Trader)) return false;
      Msg803E_Trader t;
      std::memcpy(&t, p.data(), sizeof t);
      put_trader(traders, bounded_trader(t));
      return true;
    }
    case kJournalTraderOld: {
      if (p.size() != sizeof(Msg00ED_TraderOld)) return false;
      Msg00ED_TraderOld o;
      std::memcpy(&o, p.data(), sizeof o);
      put_trader(traders, newest_trader(o));
      return true;
    }
    case kJournalTraderRemoved: {
      // A 16-bit id from the older removal, a 32-bit one from the newer.
      int32_t id = 0;
      // The 16-bit id is sign-extended, so a stored -1 stays -1.
      if (p.size() == 2) {
        int16_t narrow;
        std::memcpy(&narrow, p.data(), 2);
        id = narrow;
      } else if (p.size() == 4) {
        std::memcpy(&id, p.data(), 4);
      } else {
        return false;
      }
      auto& list = traders.traders;
      auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r->t.trader_id == id; });
      // Replayed removals raise no event, and an id that is not listed is no error.
      if (it != list.end()) list.erase(it);
      return true;
    }
    case kJournalMessage: {
      if (p.size() != sizeof(TraderMessageRow)) return false;
      TraderMessageRow m;
      std::memcpy(&m, p.data(), sizeof m);
      // Replayed messages go through the same session-id filter as received ones.
      store_message(ctx, traders, bounded_message(m));
      return true;
    }
    case kJournalMessage8043: {
      if (p.size() != sizeof(Msg8043_TraderMessageOld)) return false;
      Msg8043_TraderMessageOld o;
      std::memcpy(&o, p.data(), sizeof o);
      store_message(ctx, traders, newest_message(o));
      return true;
    }
    case kJournalMessage006F: {
      if (p.size() != sizeof(Msg006F_TraderMessageOld)) return false;
      Msg006F_TraderMessageOld o;
      std::memcpy(&o, p.data(), sizeof o);
      store_message(ctx, traders, newest_message(o));
      return true;
    }
    default:
      // Any other tag returns true without reading the payload.
      return true;
  }
}

// Raises an event for every trader, then for every message, then marks the tables announced for
// this generation. When connected, it asks for the messages after the newest one received.
void run_book_traders(TableContext& ctx, TraderTables& traders) {
  // By place: the callback may end the tables under the walk.
  for (std::size_t i = 0; i < traders.traders.size(); ++i) {
    if (!raise_trader(ctx, *traders.traders[i], 0)) return;
  }
  for (std::size_t i = 0; i < traders.messages.size(); ++i) {
    if (!raise_message(ctx, *traders.messages[i])) return;
  }
  traders.announced = true;
  traders.announced_generation = ctx.session_generation();
  if (!ctx.connected()) return;
  int32_t last = 0;
  for (const auto& m : traders.messages) {
    // Only messages from others to the user count. With received ids 3 and 7 the request asks
    // after 7; with none, it sends 0.
    if (m->recipient == user_id(ctx) && m->sender != user_id(ctx)) last = std::max(last, m->message_id);
  }
  ctx.send_kept(kMsgMessagesRequest, last);
}

KelapiResult book_traders(TableContext& ctx) { return book_table(ctx, Booked::traders, kCommandBookTraders); }

KelapiResult get_trader(TableContext& ctx, TraderTables& traders, uint32_t trader_id, KelapiTraderRecord* record,
                        uint32_t size) {
  ContextLock lock(ctx);
  // Checked in order: initialised, start event fired while connected, pointer, exact record size,
  // then whether the trader exists.
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  if (record == nullptr) return KELAPI_E_POINTER;
  if (size != sizeof(KelapiTraderRecord)) return KELAPI_E_STRUCT_SIZE;
  const TraderRow* row = find_trader(traders, static_cast<int32_t>(trader_id));
  if (row == nullptr) return KELAPI_E_INVALIDARG;
  std::memset(record, 0, sizeof *record);
  record->on_line = row->on_line;
  record->trader_id = static_cast<uint32_t>(row->t.trader_id);
  copy_bounded(record->code, row->t.code, 12);
  copy_bounded(record->text1, row->t.text1, 64);
  copy_bounded(record->name, row->t.name, 128);
  return KELAPI_OK;
}

KelapiResult get_trader_message(TableContext& ctx, TraderTables& traders, uint32_t message_id, void* record,
                                uint32_t size, uint32_t expected_size) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  if (record == nullptr) return KELAPI_E_POINTER;
  // Size must equal expected_size, which then picks the extended or the plain form.
  if (size != expected_size) return KELAPI_E_STRUCT_SIZE;
  const TraderMessageRow* m = find_message(traders, static_cast<int32_t>(message_id));
  if (m == nullptr) return KELAPI_E_INVALIDARG;
  if (expected_size == sizeof(KelapiTraderMsgRecordEx)) {
    auto* r = static_cast<KelapiTraderMsgRecordEx*>(record);
    fill_message(ctx, *m, *r, r->text);
  } else {
    auto* r = static_cast<KelapiTraderMsgRecord*>(record);
    fill_message(ctx, *m, *r, r->text);
  }
  return KELAPI_OK;
}

KelapiResult send_trader_message(TableContext& ctx, uint32_t recipient, uint32_t flag1, uint32_t flag2,
                                 const char* text) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (!ctx.connected()) return KELAPI_E_NOT_CONNECTED;
  if (text == nullptr) return KELAPI_E_POINTER;
  Msg8082_SendTraderMessage m;
  std::memset(&m, 0, sizeof m);
  m.now = now();
  m.recipient = static_cast<int32_t>(recipient);
  m.sender = user_id(ctx);
  // Each flag argument maps to one bit: a nonzero flag1 sets 0x1 and a nonzero flag2 sets 0x2, so
  // 5 and 0 give 0x1.
  m.flags = static_cast<int16_t>((flag1 != 0 ? 0x1 : 0) | (flag2 != 0 ? 0x2 : 0));
  // A longer text is cut to fit, leaving one byte for the terminator.
  copy_bounded(m.text, text, sizeof m.text - 1);
  return send_for_call(ctx, kMsgSendMessage, &m);
}

// ---- received messages ----

namespace {

// Older forms pass through these converters into the newest handlers, so journalling and events
// are the same for every form.
constexpr auto take_older_trader = [](TableContext& ctx, TraderTables& traders, const Msg00ED_TraderOld& old) {
  on_trader(ctx, traders, newest_trader(old));
};
// The trader's id, 32 bits wide in the newer messages and 16 in the older ones.
constexpr auto take_removed = [](TableContext& ctx, TraderTables& traders, const auto& word) {
  on_trader_removed(ctx, traders, word.value);
};
constexpr auto take_on_line = [](TableContext& ctx, TraderTables& traders, const auto& word) {
  on_trader_on_line(ctx, traders, word.value, true);
};
constexpr auto take_off_line = [](TableContext& ctx, TraderTables& traders, const auto& word) {
  on_trader_on_line(ctx, traders, word.value, false);
};
constexpr auto take_older_message = [](TableContext& ctx, TraderTables& traders, const auto& old) {
  on_trader_message(ctx, traders, newest_message(old));
};
// The older receipt is widened field by field; fields it lacks stay zero.
constexpr auto take_older_receipt = [](TableContext& ctx, TraderTables& traders, const Msg0070_ReceiptOld& old) {
  Msg8044_Receipt r;
  std::memset(&r, 0, sizeof r);
  r.times = old.times;
  r.message_id = old.message_id;
  r.sender = old.sender;
  r.flags = old.flags;
  on_receipt(ctx, traders, r);
};

using TraderRows = RowsOf<TraderTables>;

// Each id pairs a record layout with its handler. The newer 32-bit-id messages and the older
// 16-bit ones share a handler.
constexpr MessageRow kTraderMessages[] = {
    TraderRows::received<Msg803E_Trader, on_trader, KELAPI_RECORD_END(Msg803E_Trader, code)>(0x803E),
    TraderRows::received<Msg00ED_TraderOld, take_older_trader, KELAPI_RECORD_END(Msg00ED_TraderOld, code)>(0x00ED),
    TraderRows::received<Word32, take_removed>(0x803F),
    TraderRows::received<Word16, take_removed>(0x0030),
    TraderRows::received<Word32, take_on_line>(0x8040),
    TraderRows::received<Word16, take_on_line>(0x0031),
    TraderRows::received<Word32, take_off_line>(0x8041),
    TraderRows::received<Word16, take_off_line>(0x0032),
    TraderRows::received<Msg8083_TraderMessage, on_trader_message, KELAPI_RECORD_END(Msg8083_TraderMessage, text)>(
        0x8083),
    TraderRows::received<Msg8043_TraderMessageOld, take_older_message,
                         KELAPI_RECORD_END(Msg8043_TraderMessageOld, text)>(0x8043),
    TraderRows::received<Msg006F_TraderMessageOld, take_older_message,
                         KELAPI_RECORD_END(Msg006F_TraderMessageOld, text)>(0x006F),
    TraderRows::received<Msg8044_Receipt, on_receipt, KELAPI_RECORD_END(Msg8044_Receipt, flags)>(0x8044),
    TraderRows::received<Msg0070_ReceiptOld, take_older_receipt, KELAPI_RECORD_END(Msg0070_ReceiptOld, flags)>(0x0070),
};

}  // namespace

TableMessages<TraderTables> trader_messages() { return {kTraderMessages}; }

}  // namespace kelda::kelapi
