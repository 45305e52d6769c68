// DataFeedManager: the terminal's one data object. It holds the settings and
// file paths, the connection state and lifecycle (connect, clean connect,
// reconnect, disconnect, the start and status events), the marshalling of
// the client library's events to the user-interface thread and their
// dispatch, the tables and subscriptions, and the margin binding.
//
// One manager exists per program; TerminalApp creates it and publishes it
// through manager(). The client library's callbacks (on_client_event,
// on_data_line) run on the library's threads: they only copy what the
// library owns and post it to the main frame or the main view. Everything
// else runs on the user-interface thread.
//
// Ownership: the manager owns its tables; windows keep pointers to its
// records until they are told with UM_CLEAR. Payloads posted by the
// callbacks belong to the receiver once delivered (released by the release
// function of the post when they cannot be).
//
// Errors: failures are logged (text_log.h) and shown as the terminal's
// message boxes; nothing throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "terminal/client_api.h"
#include "terminal/feed_windows.h"
#include "terminal/margin_binding.h"
#include "platform/thread_annotations.h"
#include "terminal/tables.h"
#include "ui/gdi.h"
#include "ui/types.h"

namespace kelda::terminal {

class MainView;

// One class of the global instrument filter.
struct FilterEntry {
  int32_t class_number = -1;
  std::vector<int16_t> params;
  std::vector<uint32_t> secs;
  bool param_filter = false;     // off: every parameter of the class
  bool security_filter = false;  // off: every security of the class
};

// UM_CLIENT_EVENT: WM_USER + the event code (1 to 499) to the main frame.
inline constexpr UINT kClientEventBase = ui::wm::user;
inline constexpr uint32_t kClientEventLast = 499;
// To the main frame: client events wait outside the full queue (see
// drain_backlog()).
inline constexpr UINT kClientBacklogMessage = kClientEventBase + kClientEventLast + 1;
// Client events waiting for the user-interface thread from which the header
// shows that the terminal is behind the feed, and up to which it shows it
// until it has caught up.
inline constexpr int64_t kBehindMark = 2000;
inline constexpr int64_t kCaughtUpMark = 100;
inline constexpr uint32_t kApplicationMode = 1004;
inline constexpr UINT kReconnectTimer = 104;
inline constexpr UINT kReconnectPeriodMs = 10000;
// How long a connect waits for a GPRS link to come up.
inline constexpr uint32_t kGprsTimeoutMs = 20000;
inline constexpr UINT kActivityTimer = 101;
inline constexpr UINT kFilterTimer = 2;
// A posted client event carries the link it was raised for (the low half of
// the manager's link count when the callback ran) in the high half of one
// of its words: of lParam when wParam points at a copy (codes 16, 17 and
// 42), else of wParam. The event's own word stays in the low half. A
// transaction reply (code 13) carries none: it is shown whatever became of
// its link. A stamp of 0 is no link (an event handed to the dispatcher
// directly, not posted by the callback).
static_assert(sizeof(uintptr_t) == 8, "the link stamp rides in the high half of a 64-bit event word");
inline constexpr unsigned kEventLinkShift = 32;
inline constexpr uintptr_t kEventWordMask = (uintptr_t{1} << kEventLinkShift) - 1;

// Names a client event that later ones of its kind merge into while it
// waits: the event code, its link-stamped word and the class and security
// numbers.
using MergeKey = std::tuple<uint32_t, uintptr_t, uint32_t, uint32_t>;

// A posted current-values event: the header with its own value array, and
// the key it waits under.
struct ValueEventCopy {
  KelapiDataEvent header{};
  std::unique_ptr<KelapiValueRecord[]> values;
  MergeKey key{};
};

struct Settings {
  char user_name[64] = {};
  char password[64] = {};
  bool save_password = false;
  int default_connection = 0;
  char decimal_separator = '.';
  char group_separator = ' ';
  int font_size = 18;
  int alignment = 1;
  int quotes_depth = 5;
  bool buy_on_top = false;
  bool class_names = false;
  bool digit_grouping = false;
  bool vertical_limits = true;
  bool request_archive = false;
  bool autoreconnect = false;
  bool signing = false;
  int global_filter = 0;
  std::string provider_ini_path;
};

class DataFeedManager {
 public:
  // Reads the settings (from the program folder) and registers the event
  // callback with the client library.
  explicit DataFeedManager(ClientApi& client = kelapi_client());
  ~DataFeedManager();
  DataFeedManager(const DataFeedManager&) = delete;
  DataFeedManager& operator=(const DataFeedManager&) = delete;

  // ---- settings and paths ----
  Settings& settings() { return settings_; }
  const std::string& folder() const { return folder_; }
  const std::string& settings_path() const { return settings_path_; }
  const std::string& window_kinds_path() const { return tcf_path_; }
  const std::string& open_windows_path() const { return awf_path_; }
  void set_layout_paths(std::string window_kinds, std::string open_windows) {
    tcf_path_ = std::move(window_kinds);
    awf_path_ = std::move(open_windows);
  }
  // Layout save flags (layout_files.h): set while a layout save has removed
  // the column sections of the open kinds; cleared while a window that is
  // not the last of its kind is told to write its section.
  bool bulk_saved = false;
  bool write_kind_section = true;
  const std::string& trade_date_text() const { return trade_date_; }
  std::string provider_ini_path() const { return settings_.provider_ini_path; }
  void set_provider_ini_path(std::string path) { settings_.provider_ini_path = std::move(path); }
  bool input_panel_button = false;
  // The table font of every list (the settings' font size, Cyrillic).
  void create_table_font();
  const ui::Font* table_font() const { return table_font_.get(); }
  int screen_width = 0;
  int screen_height = 0;

  // ---- the windows it talks to ----
  // The frame the client events are posted to, and its menu (null with a
  // null frame).
  void set_frame(ui::Hwnd frame, FeedMenu* menu);
  ui::Hwnd frame() const { return ui::Hwnd(frame_.load()); }
  // The main view as the other units reach it, and the same view as the
  // manager reports to it (both null, or both the view).
  void set_view(MainView* view, FeedWindows* windows);
  MainView* view() const { return view_; }
  FeedWindows* windows() const { return windows_; }

  // ---- connection lifecycle (user-interface thread) ----
  bool connected() const { return connected_; }
  bool started() const { return started_; }
  // True while KelapiConnect runs (its wait keeps the loop running).
  bool connecting() const { return connecting_; }
  // True from the start of a connect or reconnect (its login dialog
  // included) to its end. No second one starts meanwhile: connect_to_server
  // then answers false at once, reconnect false for this tick; the connect
  // command chosen during a reconnect attempt stops the automatic
  // reconnects and runs once the attempt has failed. So do both
  // while a table handler runs (a box it opened runs the loop): the connect
  // would empty the tables under it.
  bool connect_busy() const { return connect_busy_; }
  // True when connected afterwards.
  bool connect_to_server(bool clean);
  // One reconnect attempt (timer 104): true when connected afterwards
  // (also by a connect command chosen during the attempt).
  bool reconnect();
  // The disconnect command and the last step before the frame goes: ends
  // the server connection and a connect still waiting for the server, wipes
  // the session's password and stops the automatic reconnect.
  void disconnect();
  // The main frame goes: disconnect, and no connect or reconnect starts
  // afterwards (a box or dialog still open when it went may have asked for
  // one).
  void close();
  bool closing() const { return closing_; }
  void on_start_event(uint32_t trade_date_hint);
  // A status event of `kind` raised for link `link` (the high half of the
  // posted wParam). One raised for a link already over (before a deliberate
  // disconnect, or before the connect under way or made since) is dropped,
  // and so is a broken link reported while not connected.
  void on_status_event(uintptr_t kind, char* text, uintptr_t link);
  // The GPRS link step of a connect: 0 to go on connecting, 1 to stop. The
  // device's address decides: any that is not loopback (127.x) or broadcast
  // (255.x) goes on at once; otherwise the user is asked whether to bring a
  // link up, and a link that comes up is kept until gprs_disconnect. The
  // terminal's own link, when it is still up, is used as it is; one that
  // dropped is given up first.
  int gprs_connect();
  // 0 when a link the terminal opened was released, 1 when there was none.
  int gprs_disconnect();
  // The connection manager's handle of the GPRS link the terminal opened,
  // 0 for none.
  uintptr_t gprs_link() const { return gprs_link_; }
  // The password of the last login, kept in memory for this session's
  // automatic reconnects only (the login dialog offers the saved password,
  // never this one); overwritten by disconnect and when the manager goes.
  const char* session_password() const { return session_password_; }

  // ---- event marshalling and dispatch ----
  // The client library's event callback (library threads).
  static int on_client_event(uint32_t code, uintptr_t wparam, uintptr_t lparam);
  // A message WM_USER + code reached the main frame: dispatch it. Events
  // that arrive while a connect is under way, or while a table handler runs
  // (a box it opens runs the loop), wait until it ends, and later ones wait
  // behind them. An event raised for a link that is over by the time it is
  // handled (a disconnect, a failed connect or the next connect came in
  // between) is dropped: its rows are announced again by the next start.
  LRESULT dispatch_client_event(uint32_t code, WPARAM wparam, LPARAM lparam);
  // kClientBacklogMessage reached the main frame: hands the next events
  // that found the queue full to dispatch_client_event(), in the order they
  // came (a bounded number at a time, so input and painting go on between),
  // and asks for the next turn while more wait. A box or dialog that one of
  // them opens runs the loop, and the turns that loop delivers go on with
  // the events that wait behind it: the tables keep following the feed
  // while the box is up. The log says when the terminal fell behind the
  // library and when it caught up.
  void drain_backlog();
  // True while so many client events wait for the user-interface thread
  // that what the windows show is no longer the server's present state
  // (from kBehindMark waiting until no more than kCaughtUpMark do). The
  // header shows it (its date field as before a start's tables came).
  bool behind_shown() const { return behind_shown_; }
  // A posted client event is released undelivered (the queue or the
  // backlog is dropped): one of its kind that comes later is posted anew
  // rather than merged into it. Any thread.
  void forget_waiting(uint32_t code, WPARAM wparam, LPARAM lparam);
  // The activity batch flag (cleared by the main view's timer 101).
  bool batch = false;
  // The new-order command rule of the menu.
  bool new_order_available();

  // ---- tables ----
  Tables& tables() { return tables_; }
  const Tables& tables() const { return tables_; }
  void clear_tables();
  void on_new_class(uint32_t number);
  void on_account(uint32_t number);
  void on_trade(uint32_t number);
  void on_order(uint32_t number);
  void on_stop_order(uint32_t number);
  void on_price(uint32_t class_number, uint32_t security_number);
  void on_values(const KelapiDataEvent& header);
  void on_money_limit(uint32_t number);
  void on_depo_limit(uint32_t number);
  // The deleted limit's record as the event carries it (released here).
  void on_money_limit_deleted(unsigned char* record);
  void on_depo_limit_deleted(unsigned char* record);
  void on_futures_limit(uint32_t number);
  void on_futures_limit_removed(int32_t id);
  void on_futures_holding(uint32_t number);
  void on_news(uint32_t change, uint32_t number);
  // Lower bounds of the sorted limit tables and whether the keys match there.
  int money_limit_position(std::string_view firm, std::string_view client, std::string_view currency,
                           std::string_view tag, bool* found = nullptr) const;
  int depo_limit_position(std::string_view firm, std::string_view client, std::string_view security,
                          std::string_view account, bool* found = nullptr) const;

  // ---- subscriptions ----
  KelapiResult apply_class_filter(ClassRecord& cls);
  void apply_all_class_filters();
  void set_window_filter_lists(ClassRecord& cls, std::vector<int16_t> params, std::vector<uint32_t> secs);
  void set_margin_filter_lists(ClassRecord& cls, std::vector<int16_t> params, std::vector<uint32_t> secs);
  // The "[global_filter]" section of the window-kind file.
  void load_global_filter();
  const std::vector<FilterEntry>& filter_entries() const { return filter_entries_; }
  void set_filter_entries(std::vector<FilterEntry> entries) { filter_entries_ = std::move(entries); }
  // Writes the "[global_filter]" section back (the old one replaced).
  void save_global_filter();
  // Replaces the class's global-filter lists (the user's choice).
  void set_current_filter_lists(ClassRecord& cls, std::vector<int16_t> params, std::vector<uint32_t> secs);
  void apply_filter_entry(ClassRecord& cls, const FilterEntry& entry);
  KelapiResult book_price_list(uint32_t class_number, uint32_t security_number);
  KelapiResult unbook_price_list(uint32_t class_number, uint32_t security_number);
  void book_news();

  // ---- margin ----
  MarginBinding& margin() { return margin_; }

  ClientApi& client() { return client_; }

 private:
  // A client event held back while a connect waits. It owns the copies
  // the event carries (texts, records, value arrays) until it is handed
  // over for dispatch; one dropped undispatched releases them.
  class Deferred {
   public:
    struct Words {
      uint32_t code;
      WPARAM wparam;
      LPARAM lparam;
    };
    explicit Deferred(Words w) : words_(w), owned_(true) {}
    Deferred(Deferred&& o) noexcept : words_(o.words_), owned_(std::exchange(o.owned_, false)) {}
    Deferred& operator=(Deferred&& o) noexcept {
      if (this != &o) {
        drop();
        words_ = o.words_;
        owned_ = std::exchange(o.owned_, false);
      }
      return *this;
    }
    ~Deferred() { drop(); }
    // The event's words; the caller now owns its copies.
    Words hand_over() {
      owned_ = false;
      return words_;
    }

   private:
    void drop() {
      if (owned_) release_event(words_.code, words_.wparam, words_.lparam);
      owned_ = false;
    }
    Words words_;
    bool owned_;
  };
  class ConnectGuard;
  // Overwrites the passwords held in memory when the manager goes.
  struct PasswordWipe {
    char* session;
    char* saved;
    std::size_t size;
    ~PasswordWipe();
  };
  KelapiResult connect_waiting(char* error);
  // The application and signing modes, then the connect and its wait: true
  // when connected; false with the library's text in `error`, or when a
  // disconnect ended the wait (connect_ended_, logged here).
  bool connect_in_modes(char (&error)[256]);
  bool login_and_connect(bool clean);
  bool reconnect_attempt();
  // Kills the reconnect timer: no automatic attempt follows.
  void stop_reconnects();
  // Ends the wait of the connect or reconnect under way, if any (its
  // KelapiConnect returns as failed; connect_ended_ says why).
  void end_connect_under_way();
  // KelapiUninitialize, and the library is known to be uninitialised.
  void uninitialize_library();
  void load_settings();
  void migrate_layout_file(const char* old_name, const char* new_name, std::string& path);
  void after_connect();
  void refresh_view();
  void update_menu();
  void tell_quotes_all_gone();
  // The start's bookings; `link` is the link count the start came for.
  bool book_tables(uintptr_t link);
  // `link`: the link the event was raised for (0: none given).
  LRESULT handle_event(uint32_t code, WPARAM wparam, LPARAM lparam, uintptr_t link);
  // Drops an event raised for a link that is over; otherwise lights the
  // activity lamp and handles it.
  void handle_now(uint32_t code, WPARAM wparam, LPARAM lparam);
  // Handles the held-back events in the order they came, unless a connect
  // waits or a table handler runs; an event that comes meanwhile (a
  // handler's message box runs the loop) joins the end of the queue.
  void run_deferred();
  bool holding_events() const { return connecting_ || in_table_handler_; }
  void show_transaction_reply(char* text);
  // Library threads: posts a copied client event to the main frame. When
  // the user-interface queue is full, the event waits in the backlog, and so
  // does every later one until the backlog is handled: no event is lost and
  // the order holds. Never waits for the user-interface thread (it may be
  // waiting for the library).
  void post_client_event(uint32_t code, WPARAM wparam, LPARAM lparam, void (*release)(WPARAM, LPARAM));
  // Asks for a turn of drain_backlog() unless one is asked already.
  void ask_for_backlog_turn() KELDA_REQUIRES(backlog_mutex_);
  // Releases the copies a posted client event carries.
  static void release_event(uint32_t code, WPARAM wparam, LPARAM lparam);
  std::string error_text(KelapiResult code);

  ClientApi& client_;
  Settings settings_;
  std::string folder_, settings_path_, awf_path_, tcf_path_;
  std::string trade_date_;
  std::atomic<uintptr_t> frame_{0};
  FeedMenu* menu_ = nullptr;
  MainView* view_ = nullptr;
  FeedWindows* windows_ = nullptr;
  bool connected_ = false;
  bool started_ = false;
  bool news_booked_ = false;  // in this session
  bool connecting_ = false;
  bool connect_busy_ = false;
  bool connect_ended_ = false;  // disconnect ended the connect that waits
  bool reconnecting_ = false;   // the attempt under way is an automatic reconnect
  // The connect command chosen during a reconnect attempt, run once the
  // attempt has returned: 1 a connect, 2 a clean connect, 0 none.
  int command_after_attempt_ = 0;
  // That disconnect came while a provider's question asked for the connect
  // was open below it: the library is uninitialised once the connect returns.
  bool uninitialize_after_connect_ = false;
  bool closing_ = false;        // the main frame has gone
  // From a successful KelapiInitializeEx3 to KelapiUninitialize (a dropped
  // link keeps the library initialised).
  bool library_initialized_ = false;
  char session_password_[64] = {};
  PasswordWipe password_wipe_{session_password_, settings_.password, sizeof session_password_};
  uintptr_t gprs_link_ = 0;
  // Counts the links: a connect's wait and a deliberate disconnect each
  // begin a new one. Read by the event callback on the library's threads.
  // Starts at 1: a stamp of 0 is no link.
  std::atomic<uintptr_t> link_count_{1};
  // The last link whose dropped events were logged (one line per link).
  uintptr_t stale_link_logged_ = 0;
  // What only the newest value matters for (a security's price list, its
  // current values) waits for the user-interface thread once: one that
  // comes while an earlier one of the same security and link waits (in the
  // queue, the backlog or held back) is merged into it, a current value
  // replacing the earlier one of its parameter.
  // Library threads: true when the event (its words as posted) was merged
  // into one that waits, whose copy now holds its values (the caller
  // releases the event's own copy); false when it is to be posted, noted as
  // waiting when it merges. A start, a status event or a new class ends
  // the merging: what comes after them never joins an event before them.
  bool merge_with_waiting(uint32_t code, WPARAM wparam, LPARAM lparam);
  // User-interface thread: counts a client event handed to the dispatcher
  // and shows or clears the header's sign of being behind.
  void count_handled_event();
  platform::AnnotatedMutex merge_mutex_;
  // The waiting events that later ones merge into; for a price list the
  // key alone (a null copy).
  std::map<MergeKey, ValueEventCopy*> waiting_latest_ KELDA_GUARDED_BY(merge_mutex_);
  // Client events posted or held in the backlog and not yet handed to the
  // dispatcher.
  std::atomic<int64_t> events_waiting_{0};
  bool behind_shown_ = false;  // user-interface thread
  // A table handler runs: it holds references into the tables, so events
  // that its box's loop delivers wait for its end.
  bool in_table_handler_ = false;
  std::deque<Deferred> deferred_;
  // Client events that found the user-interface queue full, in the order
  // they came. `behind` holds from the first of them until the user-
  // interface thread has handled them all: later events join the backlog
  // meanwhile rather than overtaking it in the queue.
  platform::AnnotatedMutex backlog_mutex_;
  std::deque<Deferred> backlog_ KELDA_GUARDED_BY(backlog_mutex_);
  bool behind_ KELDA_GUARDED_BY(backlog_mutex_) = false;
  bool backlog_turn_asked_ KELDA_GUARDED_BY(backlog_mutex_) = false;
  uint64_t backlog_waited_ KELDA_GUARDED_BY(backlog_mutex_) = 0;  // events of this spell behind
  // A turn could not be posted (the queue was full): the next dispatched
  // event asks again.
  std::atomic<bool> backlog_turn_missing_{false};
  bool behind_logged_ = false;     // user-interface thread
  Tables tables_;
  std::vector<FilterEntry> filter_entries_;
  MarginBinding margin_;
  std::unique_ptr<ui::Font> table_font_;
};

// The program's one manager (null before TerminalApp made it).
DataFeedManager* manager();
void set_manager(DataFeedManager* m);

}  // namespace kelda::terminal
