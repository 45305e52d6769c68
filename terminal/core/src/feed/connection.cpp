// The connection lifecycle: connect, clean connect, reconnect, disconnect,
// the start event and the status event.
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "kit/wipe.h"
#include "platform/connection_manager.h"
#include "platform/host_addresses.h"
#include "platform/last_error.h"
#include "terminal/data_feed_manager.h"
#include "terminal/login_dialog.h"
#include "terminal/profile.h"
#include "terminal/text_log.h"
#include "ui/loop.h"
#include "ui/services.h"
#include "ui/window.h"

namespace kelda::terminal {
namespace {

constexpr char16_t kCaption[] = u"KeldaMobile";

int ask_yes_no(ui::Hwnd owner, std::u16string_view text) {
  return ui::message_box(owner, text, kCaption, ui::mb::yes_no);
}

void show_error(ui::Hwnd owner, const std::string& text, std::u16string_view caption) {
  ui::message_box(owner, to_wide(text), caption, ui::mb::ok | ui::mb::icon_error);
}

using kit::wipe;

}  // namespace

DataFeedManager::PasswordWipe::~PasswordWipe() {
  wipe(session, size);
  wipe(saved, size);
}

std::string DataFeedManager::error_text(KelapiResult code) {
  char text[256] = "";
  client_.get_error_desc(text, code);
  return text;
}

void DataFeedManager::refresh_view() {
  if (windows_ != nullptr) windows_->refresh();
}

void DataFeedManager::tell_quotes_all_gone() {
  if (windows_ != nullptr) windows_->fan_out_quotes(-1, -1, {}, {});
}

// Marks a connect or reconnect as under way for its whole course: its
// dialogs and the library's wait keep the message loop running, and nothing
// that loop runs may start a second one.
class DataFeedManager::ConnectGuard {
 public:
  ConnectGuard(DataFeedManager& m, bool reconnect) : m_(m) {
    m_.connect_busy_ = true;
    m_.reconnecting_ = reconnect;
  }
  ~ConnectGuard() {
    m_.connect_busy_ = false;
    m_.connecting_ = false;
    m_.reconnecting_ = false;
  }
  ConnectGuard(const ConnectGuard&) = delete;
  ConnectGuard& operator=(const ConnectGuard&) = delete;

 private:
  DataFeedManager& m_;
};

KelapiResult DataFeedManager::connect_waiting(char* error) {
  // Events the library posts while it connects wait until the connect is
  // over: they belong to the state that follows it.
  connecting_ = true;
  connect_ended_ = false;
  // A new link: status events of the earlier ones no longer count.
  ++link_count_;
  const std::size_t held_before = deferred_.size();
  const KelapiResult r = client_.connect(field_text(settings_.user_name).data(), session_password_, error);
  connecting_ = false;
  if (connect_ended_) {
    // The attempt that a disconnect ended is over: what it left for now is
    // done, and other threads may ask the user again.
    if (std::exchange(uninitialize_after_connect_, false)) uninitialize_library();
    ui::refuse_work_of_other_threads(false);
  }
  // Nothing of a failed connect is kept; events held back before it (by
  // a handler that started it) stay. Its link is over: what it raised and
  // the loop has not yet delivered is dropped when it comes.
  if (r != KELAPI_OK) {
    if (deferred_.size() > held_before) {
      deferred_.erase(deferred_.begin() + static_cast<std::ptrdiff_t>(held_before), deferred_.end());
    }
    ++link_count_;
  }
  return r;
}

bool DataFeedManager::connect_to_server(bool clean) {
  if (connected_) return true;
  if (closing_) return false;
  if (connect_busy_ && reconnecting_) {
    // The person's command takes over from the automatic attempts: the one
    // that waits for the server is left to finish (it may be about to
    // connect), no other follows, and when it fails the command goes on at
    // once (reconnect()).
    log_line("The connect command stops the automatic reconnects: it follows the attempt under way.");
    stop_reconnects();
    command_after_attempt_ = clean ? 2 : 1;
    return false;
  }
  if (connect_busy_) {
    log_line("A connection attempt is under way: the command waits for its end.");
    return false;
  }
  // A box of a table handler runs the loop (a log box has no owner, so the
  // menu is at hand): the connect would empty the tables under the handler.
  if (in_table_handler_) {
    log_line("A client event is being handled: the connect is refused until it ends.");
    return false;
  }
  // A connect asked for (the command, or the login after a broken link)
  // replaces the automatic attempts: cancelled, it leaves the terminal idle.
  stop_reconnects();
  // The events that waited are handled once the attempt is over, so that
  // what they start (a broken connection's login) is not refused as a
  // second attempt.
  if (!login_and_connect(clean)) return false;
  after_connect();
  // An event held back by the wait may have ended the connection again.
  return connected_;
}

bool DataFeedManager::connect_in_modes(char (&error)[256]) {
  const uint32_t mode = kApplicationMode;
  client_.set_application_mode(&mode);
  const std::string provider_ini = provider_ini_path();
  client_.set_trans_sign_mode(settings_.signing ? 1 : 0, provider_ini.c_str());
  if (connect_waiting(error) == KELAPI_OK) return true;
  if (connect_ended_) log_line("The connection attempt was ended: %s", error);
  return false;
}

bool DataFeedManager::login_and_connect(bool clean) {
  const ConnectGuard guard(*this, false);
  const ui::Hwnd owner = frame();
  if (clean &&
      ask_yes_no(owner, u"Внимание! При данном типе подключения все данные будут получены с сервера заново! "
                        u"Продолжить?") != ui::id::yes) {
    return false;
  }
  {
    // The dialog goes, and writes the server list back, before the connect:
    // the list is then edited while the connect waits (the connection-list
    // dialog) as it is on disk, and no older copy is written over the edit.
    LoginDlg login;
    login.user_name = field_text(settings_.user_name);
    // Only a saved password is offered again; one typed without saving stays
    // for the automatic reconnects alone.
    if (settings_.save_password) login.password = field_text(settings_.password);
    login.save_password = settings_.save_password;
    const bool ok = login.do_modal(owner) == ui::id::ok;
    if (!ok) {
      wipe(login.password);
      return false;
    }
    copy_text(settings_.user_name, login.user_name);
    copy_text(session_password_, login.password);
    settings_.save_password = login.save_password;
    wipe(settings_.password, sizeof settings_.password);
    if (settings_.save_password) copy_text(settings_.password, login.password);
    profile_set_string("connect", "save", settings_.save_password ? "1" : "0", settings_path_);
    // Both stored so that they read back exactly as typed, outer blanks
    // included.
    profile_set_string("connect", "name", profile_quote_exact(field_text(settings_.user_name)), settings_path_);
    std::string stored = settings_.save_password ? profile_quote_exact(login.password) : std::string();
    profile_set_string("connect", "password", stored, settings_path_);
    wipe(stored);
    wipe(login.password);
  }

  if (gprs_connect() == 1) return false;
  // The terminal was closed while the login or the link's question was open.
  if (closing_) return false;
  const KelapiResult init = client_.initialize(clean ? 1 : 0, folder_.c_str(), settings_path_.c_str(), KELAPI_INIT_PUSH_VALUES);
  if (init != KELAPI_OK && init != KELAPI_E_ALREADY_INITIALIZED) {
    // The reason goes to the log as well as to the box (another copy of a
    // program holding the work folder, a folder that cannot be written).
    const std::string why = error_text(init);
    log_line("ERROR: KelapiInitializeEx3 failed: %s", why.c_str());
    show_error(owner, "KelapiInitializeEx3 failed:\n" + why, u"Connection Error");
    return false;
  }
  library_initialized_ = true;
  if (clean) {
    const KelapiResult r = client_.clear_archive();
    if (r != KELAPI_OK) log_line("KelapiClearArchive() returned %d.", static_cast<int>(r));
  }
  char error[256] = "";
  if (connect_in_modes(error)) return true;
  if (connect_ended_) return false;
  uninitialize_library();
  log_line("ERROR: %s", error);
  show_error(owner, error, u"Connection Error");
  return false;
}

void DataFeedManager::after_connect() {
  connected_ = true;
  started_ = false;
  news_booked_ = false;  // a new session books the news anew
  clear_tables();
  update_menu();
  refresh_view();
  tell_quotes_all_gone();
  run_deferred();
}

bool DataFeedManager::reconnect() {
  if (connected_) return true;
  if (closing_) return false;
  // A connect or reconnect under way (its wait runs this timer) is left to
  // finish; so is a table handler whose box runs it (the connect would empty
  // the tables under it). The next tick looks again.
  if (connect_busy_ || in_table_handler_) return false;
  if (!reconnect_attempt()) {
    // The connect command chosen during the attempt runs now.
    if (const int command = std::exchange(command_after_attempt_, 0); command != 0 && !closing_) {
      return connect_to_server(command == 2);
    }
    return false;
  }
  command_after_attempt_ = 0;
  after_connect();
  // A link lost again during the wait leaves the attempts going.
  return connected_;
}

bool DataFeedManager::reconnect_attempt() {
  const ConnectGuard guard(*this, true);
  log_line("Trying to reconnect...");
  const KelapiResult init = client_.initialize(0, folder_.c_str(), settings_path_.c_str(), KELAPI_INIT_PUSH_VALUES);
  if (init != KELAPI_OK && init != KELAPI_E_ALREADY_INITIALIZED) return false;
  library_initialized_ = true;
  char error[256] = "";
  if (connect_in_modes(error)) return true;
  if (connect_ended_) return false;
  log_line("ERROR: %s", error);
  uninitialize_library();
  return false;
}

void DataFeedManager::disconnect() {
  if (gprs_link_ != 0) gprs_disconnect();
  // A deliberate disconnect (the command, the exit) ends the session: its
  // password goes from memory, and no automatic reconnect follows.
  wipe(session_password_, sizeof session_password_);
  // A break of the link that ends here, reported before it ended, is no
  // longer news.
  ++link_count_;
  stop_reconnects();
  command_after_attempt_ = 0;
  end_connect_under_way();
  if (!connected_) {
    // A link that dropped leaves the library initialised (for the
    // reconnects): it still saves its tables and ends here, unless a
    // provider's question still holds the library for the attempt (the
    // library is then uninitialised when the connect returns).
    if (library_initialized_ && !uninitialize_after_connect_) uninitialize_library();
    return;
  }
  uninitialize_library();
  connected_ = false;
  started_ = false;
  update_menu();
  refresh_view();
}

void DataFeedManager::stop_reconnects() {
  if (windows_ != nullptr && windows_->timer_window()) ui::kill_timer(windows_->timer_window(), kReconnectTimer);
}

void DataFeedManager::end_connect_under_way() {
  if (!connecting_) return;
  // A connect still waits for the server: end it now rather than keep the
  // person waiting for the library's time-out.
  log_line("Ending the connection attempt under way.");
  connect_ended_ = true;
  // A provider may be asking the user for the attempt (a key base, a
  // password) on the library's worker, which holds the library's lock
  // meanwhile: its question ends as cancelled and no other is shown until
  // the attempt is over. When that question is open below this call, the
  // lock is free only once this call has returned; the library is then
  // uninitialised at the end of the connect.
  if (ui::refuse_work_of_other_threads(true)) {
    uninitialize_after_connect_ = true;
  } else {
    uninitialize_library();
  }
}

void DataFeedManager::uninitialize_library() {
  client_.uninitialize();
  library_initialized_ = false;
  // The library raises events until its uninitialise has stopped its
  // threads, stamped with the count as it then stood: whatever it raised
  // belongs to the link that ended here.
  ++link_count_;
}

void DataFeedManager::close() {
  closing_ = true;
  disconnect();
}

int DataFeedManager::gprs_connect() {
  if (gprs_link_ != 0) {
    uint32_t status = platform::conn_status::unknown;
    if (platform::connection_status(gprs_link_, &status) == 0 && status == platform::conn_status::connected) {
      return 0;  // the terminal's own link is up: go on over it
    }
    // The link dropped (or the manager no longer knows it): give it up.
    platform::release_connection(gprs_link_, false);
    gprs_link_ = 0;
  }
  log_line("Device hostname: %s.", platform::host_name().c_str());
  for (const platform::Ipv4Address& a : platform::host_ipv4_addresses()) {
    if (a[0] == 127 || a[0] == 255) continue;
    log_line("Device IP: %d.%d.%d.%d.", a[0], a[1], a[2], a[3]);
    return 0;
  }
  log_line("Trying to establish GPRS connection...");
  if (ask_yes_no(frame(), u"Сеть недоступна. Подключиться через GPRS?") != ui::id::yes) {
    log_line("ERROR: GPRS not connected. Operation canceled by user.");
    return 1;
  }
  platform::ConnectionRequest request;
  request.params = platform::conn_params::destination_given;
  request.flags = 0;
  request.priority = platform::kConnPriorityHighBackground;
  request.exclusive = 0;
  request.disabled = 0;
  request.destination = platform::kConnInternetDestination;
  platform::ConnectionHandle link = 0;
  uint32_t status = platform::conn_status::unknown;
  const uint32_t result = platform::establish_connection(&request, &link, kGprsTimeoutMs, &status);
  if (result == 0) {
    gprs_link_ = link;
    log_line("GPRS connection established.");
    return 0;
  }
  const uint32_t system_error = platform::get_last_error();
  // Both codes as the signed 32-bit values they are.
  log_line("ERROR: Can not establish GPRS connection. Reason: %ld, last system error: %ld",
           static_cast<long>(static_cast<int32_t>(result)), static_cast<long>(static_cast<int32_t>(system_error)));
  ui::message_box(frame(), u"Не удалось подключиться через GPRS.", u"Ошибка", ui::mb::ok);
  return 1;
}

int DataFeedManager::gprs_disconnect() {
  log_line("Breaking GPRS connection...");
  if (gprs_link_ == 0) {
    log_line("ERROR: Can not break connection. No GPRS connection was established.");
    return 1;
  }
  platform::release_connection(gprs_link_, false);
  gprs_link_ = 0;
  log_line("GPRS connection broken.");
  return 0;
}

void DataFeedManager::on_start_event(uint32_t trade_date_hint) {
  // The link (or trading session) this start belongs to: it is the current
  // one, or the event would have been dropped.
  const uintptr_t link = link_count_.load();
  started_ = true;
  update_menu();
  uint32_t date = 0;
  if (client_.get_trade_date(&date) != KELAPI_OK) date = trade_date_hint;
  if (date != 0) trade_date_ = format_date_ymd(static_cast<long>(date));
  refresh_view();
  client_.set_data_refresh_timeout(1);
  if (book_tables(link) && windows_ != nullptr && windows_->find_news_wnd() >= 0) book_news();
}

bool DataFeedManager::book_tables(uintptr_t link) {
  struct Booking {
    const char* name;
    KelapiResult (ClientApi::*call)();
  };
  static constexpr Booking kBookings[] = {
      {"KelapiBookClasses", &ClientApi::book_classes},
      {"KelapiBookTrdAccounts", &ClientApi::book_trd_accounts},
      {"KelapiBookTransactions", &ClientApi::book_transactions},
      {"KelapiBookTrades", &ClientApi::book_trades},
      {"KelapiBookOrders", &ClientApi::book_orders},
      {"KelapiBookStopOrders", &ClientApi::book_stop_orders},
      {"KelapiBookLimits", &ClientApi::book_limits},
      {"KelapiBookFutures", &ClientApi::book_futures},
  };
  for (const Booking& b : kBookings) {
    const KelapiResult r = (client_.*b.call)();
    log_line("%s() returned %d.", b.name, static_cast<int>(r));
    if (r == KELAPI_OK) continue;  // the first failure ends the bookings
    // A new trading session (or the end of the link) that the library began
    // meanwhile ended this start: its bookings are refused, and the next
    // start books the tables.
    if (link_count_.load() != link) {
      log_line("The start is over: the bookings end.");
      return false;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s failed (%d)\n", b.name, static_cast<int>(r));
    show_error(frame(), text, u"Application Error");
    return false;
  }
  return true;
}

void DataFeedManager::on_status_event(uintptr_t kind, char* text, uintptr_t link) {
  std::unique_ptr<char[]> owned(text);
  if ((link != 0 && link != (link_count_.load() & kEventWordMask)) || (kind == 1 && !connected_)) {
    log_line("Status event %d of a connection that is already over ignored.", static_cast<int>(kind));
    return;
  }
  if (kind == 1) {
    connected_ = false;
    started_ = false;
    update_menu();
    refresh_view();
    tell_quotes_all_gone();
    std::string reason = owned ? std::string(owned.get()).substr(0, 511) : std::string();
    // The line breaks that end a library's text would stand before the full stop.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    log_line("%s.", reason.c_str());
    if (settings_.autoreconnect) {
      log_line("Reconnect timer set. Timeout = %d", static_cast<int>(kReconnectPeriodMs));
      if (windows_ != nullptr) ui::set_timer(windows_->timer_window(), kReconnectTimer, kReconnectPeriodMs);
    } else {
      show_error(frame(), reason, u"Connection broken");
      connect_to_server(false);
    }
  } else if (kind == 2) {
    started_ = false;
    log_line("Received new session event.");
    clear_tables();
    refresh_view();
    tell_quotes_all_gone();
  }
}

}  // namespace kelda::terminal
