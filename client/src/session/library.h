// The client library's one object: its state, its lock, its two threads and
// its tables.
//
// One Library exists per process while the shared library is loaded (it is
// created at load and destroyed at unload); tests create their own with
// options that shorten the time-outs and stand in for the network stack.
// Message handlers reach it through current_library().
//
// Threading: every member is guarded by the library lock (lock()), taken by
// every export, by the worker thread for each command, by the receive thread
// for each message and by the connection event handlers. The pending-message
// counter and the events are the only things touched without it. The event
// callback runs with the lock held.
// Errors: functions return result codes; allocation failure throws and is
// turned into a result at the C boundary, and so is a call the
// user-interface thread makes from inside a question the connect asks it
// (QuestionOpenBelow).
#pragma once

#include <atomic>
#include <bitset>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "all_trades/all_trades.h"
#include "core/bar_blocks.h"
#include "data_lines/data_lines.h"
#include "data_lines/feed_tables.h"
#include "accounts/trade_accounts.h"
#include "limits/limits.h"
#include "firms/depo_accounts.h"
#include "firms/firms.h"
#include "futures/futures.h"
#include "positions/positions.h"
#include "news/news.h"
#include "news/news_file.h"
#include "news/news_tables.h"
#include "rules/rule_files.h"
#include "files/folder_lock.h"
#include "files/journal.h"
#include "keldaapi/keldaapi.h"
#include "minutes/minutes.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/thread_annotations.h"
#include "platform/time.h"
#include "core/table_context.h"
#include "session/environment.h"
#include "session/message_dispatch.h"
#include "session/net_port.h"
#include "multipart/multipart.h"
#include "negotiated/negotiated.h"
#include "orders/orders.h"
#include "prices/price_lists.h"
#include "quotes/quote_tables.h"
#include "traders/traders.h"
#include "stop_orders/stop_orders.h"
#include "trades/trades.h"
#include "transactions/transactions.h"
#include "values/values.h"

namespace kelda::kelapi {

// Thrown by the lock on the user-interface thread when the worker holds the
// lock across a provider's question that runs below the caller on that very
// thread: the lock is free only once the caller has returned, so the call is
// refused (export_guard.h) rather than left waiting for good.
struct QuestionOpenBelow {};

// The five conditions of the start event.
enum class StartCondition : uint8_t {
  session_info,
  trading_session,
  class_lists_end,
  classes_complete,
  params_complete,
  count_
};

struct LibraryOptions {
  std::shared_ptr<NetPort> net;
  // How the environment report learns about the machine (asked at connect).
  std::function<EnvironmentInfo()> environment = read_environment;
  // The local time the report gives, asked when the connection is established.
  std::function<SYSTEMTIME()> local_time = platform::local_time_now;
  uint32_t connect_timeout_ms = 300000;
  uint32_t connect_settle_ms = 500;
  uint32_t worker_join_ms = 5000;
  uint32_t receive_join_ms = 1000;
  uint32_t lock_warning_ms = 300000;
  // How long a disconnect with transactions still queued waits for the
  // link's end: longer than the network stack's graceful close may take (a
  // moment to write what is queued, then up to 3 s for each of its threads).
  uint32_t link_end_wait_ms = 10000;
};

// Points where the tables of other parts of the library join in.
struct LibraryHooks {
  // The connection is established (before the session state is cleared).
  std::vector<std::function<void()>> connected;
  // The link is gone: session-bound subscriptions and requests are reset.
  std::vector<std::function<void()>> link_lost;
  // A new trading session: the day's tables are reset.
  std::vector<std::function<void()>> new_trading_session;
  // Uninitialise: every table is reset and freed.
  std::vector<std::function<void()>> reset;
  // The server reports another session id: the news list is dropped.
  std::vector<std::function<void()>> session_changed;
  // A class completed after the start: its rows are announced.
  std::vector<std::function<void(int32_t class_index)>> announce_class;
  // Saved rows were restored at initialisation: the tables that the
  // permission mask (saved permissions and every loaded class's flags) does
  // not enable drop them.
  std::vector<std::function<void(uint32_t permission_mask)>> restored;
  // The start event has been raised: feeds of an earlier link resume.
  std::vector<std::function<void()>> started;
  // No class waits for its securities any more: the rows missed while they
  // were asked for are asked for again.
  std::vector<std::function<void()>> securities_known;
};

class Library final : public TableContext {
 public:
  // Creates the objects and starts both threads; throws std::system_error
  // when a thread cannot be started.
  explicit Library(LibraryOptions options);
  // Stops both threads cooperatively and waits for them.
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // ---- the lock ----
  // Waits without limit (a long wait is reported, then waited out), so it
  // always takes the lock; the analysis cannot see that through the timed
  // wait.
  void lock() KELDA_ACQUIRE(mutex_) KELDA_NO_THREAD_SAFETY_ANALYSIS override;
  void unlock() KELDA_RELEASE(mutex_) override { mutex_.unlock(); }

  // ---- exports of the frame (lock taken inside) ----
  KelapiResult initialise(int fresh_start, const char* work_dir, const char* settings_path,
                          uint32_t flags, bool with_flags);
  KelapiResult uninitialise();
  KelapiResult set_trans_sign_mode(uint32_t mode, const char* parameter);
  KelapiResult set_language(int language, int sub_language);
  KelapiResult set_application_mode(const uint32_t* mode);
  KelapiResult connect(const char* user, const char* password, char* error);
  KelapiResult disconnect_export();
  // Ends the connection on the library's own decision, a refused second
  // factor: as with a broken link, the caller hears of it through the
  // status event, or as the outcome of a connect call that still waits.
  // Lock taken inside (it may already be held).
  void break_connection();
  KelapiResult set_event_callback(KelapiEventCallback callback);
  KelapiResult set_two_factor_callbacks(KelapiNewPinCallback new_pin, KelapiTokenCallback token,
                                        KelapiNextTokenCallback next_token);

  // Buffers handed to the caller (tag __EXTUSER__), freed by KelapiFree.
  // Called with the lock held by the table exports (not annotated, as the
  // accessors below).
  void* hand_out(std::size_t size) KELDA_NO_THREAD_SAFETY_ANALYSIS override;
  KelapiResult free_handed_out(void* block);

  // Posts a worker command; false (last error set) when the post fails.
  bool post_command(uint32_t code, uintptr_t argument) override;

  // ---- state (lock held) ----
  // The handlers and exports that call these are plain functions taking a
  // Library (called with the lock held by their dispatcher), which carry no
  // lock annotations: these bodies are left out of the analysis, which still
  // checks the library's own code against its guarded members.
  bool initialised() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return initialised_; }
  bool connected() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return connected_; }
  // How many sends the link refused while connected, and the reason of the
  // last one: a plain send refused for any cause (a full send queue refuses
  // it at once), a booking's kept send only when the link is ending (a full
  // queue keeps it instead).
  uint64_t refused_sends() const KELDA_NO_THREAD_SAFETY_ANALYSIS { return refused_sends_; }
  const char* last_refusal() const KELDA_NO_THREAD_SAFETY_ANALYSIS { return last_refusal_.data(); }
  bool start_fired() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return start_fired_; }
  uint32_t init_flags() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return init_flags_; }
  bool booked(Booked table) const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return booked_.test(static_cast<std::size_t>(table)); }
  void set_booked(Booked table, bool on) KELDA_NO_THREAD_SAFETY_ANALYSIS override {
    booked_.set(static_cast<std::size_t>(table), on);
    booking_.reset(static_cast<std::size_t>(table));
  }
  // A booking command is on its way to the worker: a second booking is
  // refused until the worker has served the first.
  bool booking(Booked table) const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return booking_.test(static_cast<std::size_t>(table)); }
  void set_booking(Booked table) KELDA_NO_THREAD_SAFETY_ANALYSIS override { booking_.set(static_cast<std::size_t>(table)); }
  // Changes whenever the session state is cleared: a booking command posted
  // in an earlier session is not served in a later one.
  uint32_t session_generation() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return session_generation_; }
  uint64_t tables_generation() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return tables_generation_; }
  const std::string& work_dir() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return work_dir_; }
  const std::string& settings_path() const KELDA_NO_THREAD_SAFETY_ANALYSIS { return settings_path_; }
  uint32_t trade_date() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return trade_date_; }
  // The trading-session key (37 characters with its terminator).
  const char* trading_key() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return trading_key_; }
  // The session id of the session information: this user's trader id.
  uint32_t session_id() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return session_id_; }
  uint32_t permissions() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return permissions_; }
  const char* last_error_text() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return last_error_.data(); }
  KelapiNewPinCallback new_pin_callback() const KELDA_NO_THREAD_SAFETY_ANALYSIS { return new_pin_callback_; }
  KelapiTokenCallback token_callback() const KELDA_NO_THREAD_SAFETY_ANALYSIS { return token_callback_; }
  KelapiNextTokenCallback next_token_callback() const KELDA_NO_THREAD_SAFETY_ANALYSIS { return next_token_callback_; }
  LibraryHooks& hooks() KELDA_NO_THREAD_SAFETY_ANALYSIS { return hooks_; }
  NetPort& net() { return *options_.net; }

  // The next request number (never 0).
  uint32_t next_request_number() KELDA_NO_THREAD_SAFETY_ANALYSIS override;
  void transaction_queued(uint32_t trans_id) KELDA_NO_THREAD_SAFETY_ANALYSIS override;

  // Sends a message while connected; 0 (nothing sent) otherwise.
  int32_t send_message(uint16_t id, const void* record) KELDA_NO_THREAD_SAFETY_ANALYSIS override;
  int32_t send_kept_bytes(uint16_t id, const void* record, std::size_t size) KELDA_NO_THREAD_SAFETY_ANALYSIS override;
  // Sends the kept messages, in order, while the send queue takes them; the
  // link refusing one otherwise (it is ending) drops them all.
  void send_held() KELDA_NO_THREAD_SAFETY_ANALYSIS;
  // How many messages are kept for a send queue with room (tests).
  std::size_t held_sends() const KELDA_NO_THREAD_SAFETY_ANALYSIS { return held_sends_.size(); }

  // Appends a journal record: while a batch of received messages is taken,
  // to a buffer written out at the batch's end; otherwise at once (after
  // what the buffer holds).
  void journal_write(uint8_t tag, const void* payload, std::size_t size, bool with_length) KELDA_NO_THREAD_SAFETY_ANALYSIS override;
  // Appends a length-prefixed record to alltrades.dat through a buffer that
  // is written out at the end of each batch of received messages.
  void all_trades_write(uint8_t tag, const void* payload, std::size_t size) KELDA_NO_THREAD_SAFETY_ANALYSIS override;
  void all_trades_flush() KELDA_NO_THREAD_SAFETY_ANALYSIS override;

  // Raises an event to the caller's callback.
  void raise_event(uint32_t event, uintptr_t wparam, uintptr_t lparam) KELDA_NO_THREAD_SAFETY_ANALYSIS override;
  // Sets a start condition and raises the start event when all hold.
  void set_start_condition(StartCondition condition) KELDA_NO_THREAD_SAFETY_ANALYSIS;
  void clear_start_condition(StartCondition condition) KELDA_NO_THREAD_SAFETY_ANALYSIS;
  void try_start_event() KELDA_NO_THREAD_SAFETY_ANALYSIS;
  // Raises KELAPI_EVENT_NEWCLASS for a class and the announcements of the
  // other tables for it; false when the caller's callback ended the tables.
  bool announce_class(int32_t class_index) KELDA_NO_THREAD_SAFETY_ANALYSIS;
  // A request of a class has ended: once no class waits for its securities,
  // the tables ask again for the rows they missed meanwhile.
  void class_request_ended() KELDA_NO_THREAD_SAFETY_ANALYSIS;

  // Signs a transaction text in place; false when it cannot be signed or the
  // signed text would not fit.
  bool sign_transaction(char* text, uint32_t& length, uint32_t capacity) KELDA_NO_THREAD_SAFETY_ANALYSIS override;
  // Transactions are signed (KelapiSetTransSignMode).
  bool signing() const KELDA_NO_THREAD_SAFETY_ANALYSIS override { return sign_mode_ != 0; }

  // ---- the market tables (lock held): classes, securities and parameters
  // are the context's look-ups ----
  // What the caller last read of each class: its security and parameter
  // counts, so that no later read writes more records than it sized for.
  // Each caller thread's own last read is kept as well (market_exports.cpp);
  // `reported_epoch` changes whenever these are forgotten.
  struct ReportedCounts {
    int64_t securities = -1;
    int64_t params = -1;
  };
  std::array<ReportedCounts, kMaxClasses> reported;
  uint64_t reported_epoch = next_reported_epoch();
  static uint64_t next_reported_epoch() noexcept;
  // Price-bar blocks of the data lines and the archive.
  BarBlockList bar_blocks;
  // Current values.
  ValueTables values;
  // Quotes and order books.
  QuoteTables quote_tables;
  // Price lists of the subscribed securities.
  PriceLists price_lists;
  // Server messages and named data blocks being assembled.
  Multipart multipart;
  // The client's orders.
  OrderTable orders;
  // The client's trades.
  TradeTable trades;
  // The client's stop orders.
  StopOrderTable stop_orders;
  // The trading accounts the server makes available.
  TradeAccountTable trade_accounts;
  // Traders and the messages to and from this user.
  TraderTables traders;
  // Transaction kinds, the last transaction tried.
  TransactionState transactions;
  // Money and depository limits.
  LimitTables limits;
  // Firms and depository accounts.
  FirmTable firms;
  DepoAccountTables depo_accounts;
  // Futures limits and holdings.
  FuturesTables futures;
  // Account positions.
  PositionTable positions;
  // News and their file.
  NewsTables news;
  // Rule-file requests.
  RuleFiles rule_files;
  // Negotiated deals, negotiated trades and their reports.
  NegotiatedTables negotiated;
  // The exchange's trades (all of them, not only the user's).
  AllTradesTable all_trades;
  // Minute bars per security, and the data lines built on them and on all
  // trades.
  MinuteStores minutes;
  DataLines data_lines;
  // The feeds and the data lines built on them, as their functions are given
  // them.
  FeedTables feeds{all_trades, minutes, values, bar_blocks, data_lines};

  // ---- session messages (receive thread, lock held) ----
  void on_session_info(int32_t session_id, const char* head_text1, const char* head_text2,
                       const char* session_text) KELDA_NO_THREAD_SAFETY_ANALYSIS;
  void on_trading_session(const char* key, int32_t trade_date) KELDA_NO_THREAD_SAFETY_ANALYSIS;
  void on_character_mode(uint32_t word) KELDA_NO_THREAD_SAFETY_ANALYSIS;

  // ---- received messages (receive thread, lock held) ----
  // Hands a received record to the row of its id among the tables' rows.
  // The last message of a batch writes out what the batch journalled before
  // the transport counts it as taken.
  void dispatch_message(uint16_t id, const void* record) KELDA_NO_THREAD_SAFETY_ANALYSIS {
    dispatch_.dispatch(*this, id, record);
    if (pending_.load() <= 1) journal_flush();
  }

  // ---- used by the tests ----
  int32_t pending_messages() const { return pending_.load(); }
  uintptr_t connection() const KELDA_NO_THREAD_SAFETY_ANALYSIS { return connection_; }

 private:
  friend struct LibraryTestAccess;
  friend class LibraryLock;

  void worker_main();
  void receive_main();
  // The receive thread's part: takes the stored messages counted, and goes
  // on taking those announced while it looks again for a while.
  void take_stored(const platform::Event& stop);
  // Takes the messages counted until the count is zero; whether it took any.
  bool take_pending(const platform::Event& stop);
  // Writes out the journal records gathered in a batch of received messages.
  void journal_flush() KELDA_REQUIRES(mutex_);
  // news.log: how long the receive thread may sleep before it is due, and
  // writing it (when due, or at once with `now`); failures are reported.
  uint32_t news_save_wait_ms() const;
  void save_news_when_due(bool now) KELDA_REQUIRES(mutex_);
  void run_command(uint32_t code, uintptr_t argument) KELDA_REQUIRES(mutex_);
  // Runs the booking of a table posted in session `generation`; a request
  // of it the link refused leaves the table not booked (named in the
  // diagnostics as `what`), so that booking it again asks again.
  void run_booking(uintptr_t generation, Booked table, const char* what, void (*run)(Library&)) KELDA_REQUIRES(mutex_);
  // The lock taken on the user-interface thread while another thread holds
  // it (library.cpp).
  void lock_on_ui_thread() KELDA_NO_THREAD_SAFETY_ANALYSIS;
  // On the user-interface thread, inside the question the worker asks there
  // while it holds the lock for a connect: the lock is free only once the
  // caller has returned.
  bool question_open_below() const;
  void connect_sequence(uintptr_t attempt) KELDA_REQUIRES(mutex_);
  void fail_attempt() KELDA_REQUIRES(mutex_);
  // Closes the link at the library's own request (KelapiDisconnect,
  // KelapiUninitialize, the connect's end): no status event. Transactions
  // that still waited in the link's send queue are answered as not sent
  // before it returns (connection.cpp says why there).
  void disconnect() KELDA_REQUIRES(mutex_);
  // The same, handing back the transactions to answer as not sent instead.
  [[nodiscard]] std::vector<uint32_t> close_link() KELDA_REQUIRES(mutex_);
  // A close event of a link (on the network stack's thread, before the
  // library lock): for the link close_link() waits for, reads where its
  // sends stand (waited_for); for the current link, notes that its send
  // thread has ended (current: the event goes on under the library lock);
  // else not_held.
  enum class LinkClose { waited_for, current, not_held };
  LinkClose link_closed(uintptr_t cookie);
  void net_connected(uint32_t permissions) KELDA_REQUIRES(mutex_);
  void net_disconnected() KELDA_REQUIRES(mutex_);
  void net_disconnected_common(bool requested) KELDA_REQUIRES(mutex_);
  // The transactions of the link that is closing which never left it; the
  // list of queued transactions is emptied.
  std::vector<uint32_t> take_transactions_never_sent() KELDA_REQUIRES(mutex_);
  void start_new_day_files() KELDA_REQUIRES(mutex_);
  void clear_session_state() KELDA_REQUIRES(mutex_);
  void reset_filters() KELDA_REQUIRES(mutex_);
  void send_environment_report() KELDA_REQUIRES(mutex_);
  static int32_t on_net_event(uintptr_t cookie, int32_t event, const void* event_data);

  void load_saved_state() KELDA_REQUIRES(mutex_);
  void open_journal(const JournalReplay& replay) KELDA_REQUIRES(mutex_);
  void start_new_journal(uint32_t trade_date) KELDA_REQUIRES(mutex_);
  JournalReaders journal_readers() KELDA_REQUIRES(mutex_);
  // The missed-row state of the table a journalled gap names.
  MissedRow& missed_rows_of(GapTable table) noexcept;
  void reset_tables() KELDA_REQUIRES(mutex_);
  void install_table_hooks() KELDA_REQUIRES(mutex_);

  LibraryOptions options_;
  platform::Mutex mutex_;
  // Set while the worker holds the lock across steps that may ask the
  // user-interface thread a question (the connect's provider dialogs).
  std::atomic<bool> holder_asks_{false};
  platform::Event worker_started_{platform::Event::Reset::manual};
  platform::Event connect_done_{platform::Event::Reset::automatic};
  platform::Event receive_data_{platform::Event::Reset::automatic};
  std::atomic<int32_t> pending_{0};
  // How many times the receive thread looks for the next batch before it
  // waits (take_stored); only that thread reads and writes it.
  int receive_looks_ = 1;
  std::atomic<uintptr_t> cookie_{0};  // the current connection attempt

  // the library's own state: initialisation, paths, flags, signing
  bool initialised_ KELDA_GUARDED_BY(mutex_) = false;
  bool worker_started_seen_ KELDA_GUARDED_BY(mutex_) = false;
  uint32_t init_flags_ KELDA_GUARDED_BY(mutex_) = 0;
  std::string work_dir_ KELDA_GUARDED_BY(mutex_);
  std::string settings_path_ KELDA_GUARDED_BY(mutex_);
  uint32_t sign_mode_ KELDA_GUARDED_BY(mutex_) = 0;
  std::string sign_parameter_ KELDA_GUARDED_BY(mutex_);
  int16_t language_ KELDA_GUARDED_BY(mutex_) = 25;
  int16_t sub_language_ KELDA_GUARDED_BY(mutex_) = 1;
  uint32_t application_mode_ KELDA_GUARDED_BY(mutex_) = 0;
  std::string user_ KELDA_GUARDED_BY(mutex_);
  std::string password_ KELDA_GUARDED_BY(mutex_);
  EnvironmentInfo environment_ KELDA_GUARDED_BY(mutex_);
  bool connected_ KELDA_GUARDED_BY(mutex_) = false;
  bool connecting_ KELDA_GUARDED_BY(mutex_) = false;
  // A KelapiConnect call waits for the attempt of this number; the worker
  // serves no connect command of another attempt or of an ended call.
  bool connect_waiting_ KELDA_GUARDED_BY(mutex_) = false;
  uintptr_t connect_attempt_ KELDA_GUARDED_BY(mutex_) = 0;
  bool disconnect_requested_ KELDA_GUARDED_BY(mutex_) = false;
  bool start_fired_ KELDA_GUARDED_BY(mutex_) = false;
  uint32_t permissions_ KELDA_GUARDED_BY(mutex_) = 0;
  ErrorText last_error_ KELDA_GUARDED_BY(mutex_) {};
  // The sends the link refused while connected, and the reason of the last.
  uint64_t refused_sends_ KELDA_GUARDED_BY(mutex_) = 0;
  ErrorText last_refusal_ KELDA_GUARDED_BY(mutex_) {};
  // Messages of bookings kept while the send queue was full, in the order
  // they were made; the worker sends them once the queue has room. Dropped
  // with the link.
  struct HeldSend {
    uint16_t id;
    std::vector<uint8_t> record;
  };
  std::deque<HeldSend> held_sends_ KELDA_GUARDED_BY(mutex_);
  // Whether held_sends_ holds any: read by the worker without the lock to
  // choose how long it sleeps.
  std::atomic<bool> sends_held_{false};
  // Transactions of this link not yet known to have left: the number of
  // each one's last message in the link's send queue, in order.
  struct QueuedTransaction {
    uint32_t trans_id;
    uint64_t block;
  };
  std::deque<QueuedTransaction> queued_transactions_ KELDA_GUARDED_BY(mutex_);
  // The link close_link() waits for, while transactions wait in its send
  // queue: its close event tells under this lock, not the library's, which
  // close_link() holds.
  struct EndingLink {
    uintptr_t cookie = 0;  // 0: no wait
    uintptr_t connection = 0;
    bool closed = false;      // its close event came
    bool marks_read = false;  // and the sends' marks were read then
    uint64_t written = 0;     // how many of its blocks were written
    uintptr_t last_closed = 0;  // the last link whose close event came
  };
  platform::AnnotatedMutex ending_mutex_;
  std::condition_variable ending_changed_;
  EndingLink ending_ KELDA_GUARDED_BY(ending_mutex_);
  std::bitset<static_cast<std::size_t>(Booked::count_)> booked_ KELDA_GUARDED_BY(mutex_);
  std::bitset<static_cast<std::size_t>(Booked::count_)> booking_ KELDA_GUARDED_BY(mutex_);
  uint32_t session_generation_ KELDA_GUARDED_BY(mutex_) = 0;
  uint64_t tables_generation_ KELDA_GUARDED_BY(mutex_) = 0;
  std::bitset<static_cast<std::size_t>(StartCondition::count_)> start_conditions_ KELDA_GUARDED_BY(mutex_);
  KelapiEventCallback callback_ KELDA_GUARDED_BY(mutex_) = nullptr;
  KelapiNewPinCallback new_pin_callback_ KELDA_GUARDED_BY(mutex_) = nullptr;
  KelapiTokenCallback token_callback_ KELDA_GUARDED_BY(mutex_) = nullptr;
  KelapiNextTokenCallback next_token_callback_ KELDA_GUARDED_BY(mutex_) = nullptr;
  uint16_t request_counter_ KELDA_GUARDED_BY(mutex_) = 123;

  // the session: the link and its signing context
  uintptr_t connection_ KELDA_GUARDED_BY(mutex_) = 0;
  uintptr_t sign_context_ KELDA_GUARDED_BY(mutex_) = 0;
  bool net_initialised_ KELDA_GUARDED_BY(mutex_) = false;
  uint32_t character_mode_ KELDA_GUARDED_BY(mutex_) = 0;

  // session information
  bool session_id_stored_ KELDA_GUARDED_BY(mutex_) = false;
  uint32_t session_id_ KELDA_GUARDED_BY(mutex_) = 0;
  char session_text_[65] KELDA_GUARDED_BY(mutex_) = {};
  char head_text1_[65] KELDA_GUARDED_BY(mutex_) = {};
  char head_text2_[65] KELDA_GUARDED_BY(mutex_) = {};
  char trading_key_[37] KELDA_GUARDED_BY(mutex_) = {};
  uint32_t trade_date_ KELDA_GUARDED_BY(mutex_) = 0;

  std::unordered_set<void*> handed_out_ KELDA_GUARDED_BY(mutex_);
  RecordFile journal_ KELDA_GUARDED_BY(mutex_);
  bool journal_gathering_ KELDA_GUARDED_BY(mutex_) = false;  // a received message is being handled
  RecordFile all_trades_ KELDA_GUARDED_BY(mutex_);
  // The claim on the work folder, from initialise to uninitialise.
  FolderLock folder_lock_ KELDA_GUARDED_BY(mutex_);
  LibraryHooks hooks_ KELDA_GUARDED_BY(mutex_);

  MessageDispatch dispatch_;

  std::unique_ptr<platform::Thread> worker_;
  std::unique_ptr<platform::Thread> receiver_;
};

// The session messages, as rows bound to the library.
TableMessages<Library> session_messages();

// The feed functions for a caller that holds the library (the assembled
// server messages, the tests): each passes the context and its feed tables.
// Lock held.
void on_history_reply(Library& lib, std::span<const uint8_t> stream);
void on_archive_reply(Library& lib, std::span<const uint8_t> data);
void rerequest_entries(Library& lib, int32_t class_index, int32_t from);

// The process's library, or null.
Library* current_library() noexcept;
void set_current_library(Library* library) noexcept;

// An event of the network stack using the process's library: while one
// exists, a library that is being destroyed waits before it goes (the
// stack's threads raise events at any moment, also during the unload).
class NetEventScope {
 public:
  NetEventScope() noexcept;  // takes the current library, or null
  ~NetEventScope();
  NetEventScope(const NetEventScope&) = delete;
  NetEventScope& operator=(const NetEventScope&) = delete;
  Library* library() const noexcept { return library_; }

 private:
  Library* library_;
};

// RAII lock of the library.
class KELDA_SCOPED_CAPABILITY LibraryLock {
 public:
  explicit LibraryLock(Library& library) KELDA_ACQUIRE(library.mutex_) : library_(library) { library_.lock(); }
  ~LibraryLock() KELDA_RELEASE() { library_.unlock(); }
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

 private:
  Library& library_;
};

}  // namespace kelda::kelapi
