// What a table of the client library may use of the rest of the library: the
// session state, sending a message, raising an event, the journal, buffers
// handed to the caller, worker commands, and the market look-ups (classes,
// securities, parameters). A table is given this context and the other tables
// it really uses, never the library itself, so that its dependencies are the
// ones its functions name; the session (session/library.h) implements the
// context and composes the tables.
//
// Threading: everything here is used with the library lock held, except
// lock() and unlock() themselves (ContextLock below). The lock rule is the
// library's (session/library.h); these virtual accessors are outside the
// compiler's lock analysis, which checks the library's own code against its
// guarded members.
// Ownership: the context owns the three market look-up tables; the library
// owns the context (it is the library's base).
// Errors: sending returns what the network stack returned (0 when nothing was
// sent); allocation failure throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keldaapi/keldaapi.h"
#include "market/class_table.h"
#include "market/param_table.h"
#include "market/security_table.h"

namespace kelda::kelapi {

// Thread message that carries a worker command (code in lparam, argument in
// wparam), and the commands.
inline constexpr uint32_t kWorkerMessage = 1801;
inline constexpr uint32_t kCommandConnect = 1;
inline constexpr uint32_t kCommandBookTrades = 3;
inline constexpr uint32_t kCommandBookOrders = 4;
inline constexpr uint32_t kCommandBookTradeAccounts = 5;
inline constexpr uint32_t kCommandBookTransactions = 7;
inline constexpr uint32_t kCommandBookFirms = 6;
inline constexpr uint32_t kCommandBookPositions = 8;
inline constexpr uint32_t kCommandBookDepoAccounts = 9;
inline constexpr uint32_t kCommandBookLimits = 10;
inline constexpr uint32_t kCommandBookFutures = 12;
inline constexpr uint32_t kCommandBookNews = 19;
inline constexpr uint32_t kCommandBookNegotiated = 11;
inline constexpr uint32_t kCommandBookClasses = 16;
inline constexpr uint32_t kCommandBookStopOrders = 20;
inline constexpr uint32_t kCommandBookPrice = 17;
inline constexpr uint32_t kCommandUnbookPrice = 18;
inline constexpr uint32_t kCommandBookOrderBook = 21;
inline constexpr uint32_t kCommandBookTraders = 23;
inline constexpr uint32_t kCommandUnbookOrderBook = 22;
inline constexpr uint32_t kCommandBookQuotes = 24;
inline constexpr uint32_t kCommandNamedData = 26;
inline constexpr uint32_t kCommandQuit = 100;

// Initialisation flags.
inline constexpr uint32_t kInitRefused = 0x1;
inline constexpr uint32_t kInitRefreshClasses = 0x8;
inline constexpr uint32_t kInitPushValues = 0x10;

// Tables the caller books.
enum class Booked : uint8_t {
  classes,
  quotes,
  orders,
  trades,
  stop_orders,
  trade_accounts,
  traders,
  transactions,
  limits,
  firms,
  depo_accounts,
  futures,
  positions,
  news,
  negotiated,
  count_
};

// The reason the network stack gives for a message refused because the
// link's send queue is full.
inline constexpr std::string_view kSendQueueFullReason = "Send queue is full: the server does not take the data sent";
// The reason it gives for a message refused because the link is ending (it
// was lost or is being closed; the library hears of it a moment later).
inline constexpr std::string_view kLinkEndingReason = "Connection shutdown";

class TableContext {
 public:
  TableContext(const TableContext&) = delete;
  TableContext& operator=(const TableContext&) = delete;

  // ---- the lock (every export takes it) ----
  virtual void lock() = 0;
  virtual void unlock() = 0;

  // ---- session state ----
  virtual bool initialised() const = 0;
  virtual bool connected() const = 0;
  virtual bool start_fired() const = 0;
  virtual uint32_t init_flags() const = 0;
  virtual uint32_t permissions() const = 0;
  // The session id of the session information: this user's trader id.
  virtual uint32_t session_id() const = 0;
  virtual uint32_t trade_date() const = 0;
  // The trading-session key (37 characters with its terminator).
  virtual const char* trading_key() const = 0;
  // Changes whenever the session state is cleared: a booking command posted
  // in an earlier session is not served in a later one.
  virtual uint32_t session_generation() const = 0;
  // Changes whenever the tables are emptied for a new start (uninitialise):
  // work that raises an event compares it before and after the caller's
  // callback (core/event_guard.h).
  virtual uint64_t tables_generation() const = 0;
  virtual const std::string& work_dir() const = 0;
  virtual const char* last_error_text() const = 0;
  virtual bool booked(Booked table) const = 0;
  virtual void set_booked(Booked table, bool on) = 0;
  // A booking command is on its way to the worker: a second booking is
  // refused until the worker has served the first.
  virtual bool booking(Booked table) const = 0;
  virtual void set_booking(Booked table) = 0;

  // ---- what a table does ----
  // Sends a message while connected; 0 (nothing sent) otherwise. A send never
  // waits for room in the link's send queue: while it is full (the server
  // does not read) the send is refused at once with kSendQueueFullReason as
  // the last error text.
  virtual int32_t send_message(uint16_t id, const void* record) = 0;
  // Sends a message of a booking whose call has already been answered (the
  // worker's bookings, the data lines' requests): while the link's send
  // queue is full it is kept, after any message kept before it, and sent once
  // the queue has room. 1 when sent or kept; 0 when nothing is connected or
  // the link refused it for another reason (it is ending), as send_message.
  virtual int32_t send_kept_bytes(uint16_t id, const void* record, std::size_t size) = 0;
  template <typename Record>
  int32_t send_kept(uint16_t id, const Record& record) {
    return send_kept_bytes(id, &record, sizeof record);
  }
  // A transaction's last message has just been queued on the link (this
  // thread's last send): if the link is lost before it leaves, the caller is
  // told it was never sent.
  virtual void transaction_queued(uint32_t trans_id) = 0;
  // The next request number (never 0).
  virtual uint32_t next_request_number() = 0;
  // Raises an event to the caller's callback.
  virtual void raise_event(uint32_t event, uintptr_t wparam, uintptr_t lparam) = 0;
  // Appends a journal record.
  virtual void journal_write(uint8_t tag, const void* payload, std::size_t size, bool with_length) = 0;
  // Appends a length-prefixed record to alltrades.dat through a buffer that
  // is written out at the end of each batch of received messages.
  virtual void all_trades_write(uint8_t tag, const void* payload, std::size_t size) = 0;
  virtual void all_trades_flush() = 0;
  // A buffer handed to the caller (tag __EXTUSER__), freed by KelapiFree.
  virtual void* hand_out(std::size_t size) = 0;
  // Posts a worker command; false (last error set) when the post fails.
  virtual bool post_command(uint32_t code, uintptr_t argument) = 0;
  // Signs a transaction text in place; false when it cannot be signed or the
  // signed text would not fit.
  virtual bool sign_transaction(char* text, uint32_t& length, uint32_t capacity) = 0;
  // Transactions are signed (KelapiSetTransSignMode).
  virtual bool signing() const = 0;

  // ---- the market look-ups ----
  ClassTable classes;
  SecurityTable securities;
  ParamTable params;

 protected:
  TableContext() = default;
  ~TableContext() = default;
};

// The context's lock for the scope of an export.
class ContextLock {
 public:
  explicit ContextLock(TableContext& context) : context_(context) { context_.lock(); }
  ~ContextLock() { context_.unlock(); }
  ContextLock(const ContextLock&) = delete;
  ContextLock& operator=(const ContextLock&) = delete;

 private:
  TableContext& context_;
};

// Books one of the tables for the caller: the worker thread then announces
// what is held and asks the server for the rest. Takes the lock.
KelapiResult book_table(TableContext& ctx, Booked table, uint32_t command);

// The checks every read of a booked table's row makes before the look-up
// (initialised, start event seen, record given, caller's size). Called under
// the lock.
KelapiResult check_row_read(const TableContext& ctx, const void* record, uint32_t size, uint32_t expected_size);

// The row sequence that a caller's 1-based row number names; -1 for a number
// that names no row (0, or past the sequences' range).
int64_t row_sequence(uint32_t number);

}  // namespace kelda::kelapi
