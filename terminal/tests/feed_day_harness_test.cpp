// A trading day of the terminal program through its link, driven by a seed:
// the terminal (offscreen on the Qt backend, its dialogs answered by a
// script) over the shipped client library and the real network stack,
// against the server double's demo market and desk with the feed running.
// The walk drops the link at random moments (during the connect's
// handshake, during the start and the bookings, right behind a
// transaction), opens new trading days, lets the terminal's timers fall due
// (the class filter's, the reconnect's), sends menu commands (connect,
// disconnect, table and market windows opened and closed), sends orders
// that trade or rest and cancels them, and has the desk fill the firm's
// orders made elsewhere.
//
// Checked after every move: no trade stands twice in the terminal's table
// and no order or stop order in two rows; the user-interface thread
// answered every post within a second (scaled under the sanitizers); every
// failure the terminal logged or showed says why. At quiet points (the
// market held, the link up and started) and at the close: the terminal's
// trades, orders and stop orders are the desk's rows of its current day,
// each once, with the desk's balance; the trades window lists each trade
// once; the shares' last prices are the market's, and so are the levels of
// a price list an open order book shows.
//
// The terminal has no road of its own that disconnects from another
// thread: its disconnect is the menu's (or an exit signal's, which ends
// the program), so that is the one driven.
//
// Fixed seeds in CI, each in a process of its own; by hand
// KELDA_FEED_DAY_SEED=n and KELDA_FEED_DAY_MOVES=n run another one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "demo_server.h"
#include "demo_terminal.h"
#include "end_to_end_support.h"
#include "offscreen_terminal_ui.h"
#include "server_double/demo_accounts.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "server_double/server_double.h"
#include "terminal/instrument_pickers.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/market_windows.h"
#include "terminal/quotes_wnd.h"
#include "terminal/text_log.h"
#include "terminal/trade_windows.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/window.h"
#include "ui_qt_testing/monkey.h"

namespace kelda::terminal {
namespace {

namespace sd = server_double;
using test_e2e::wait_for;

constexpr int32_t kServerIds[] = {1000, 1001, 1002};
constexpr const char* kSecurities[] = {"GAZP", "SBER", "LKOH"};

// ---- the server's side ----

// The demo market, desk and accounts of one trading day, served to one
// link at a time through every reconnect of the day (the desk's rows carry
// over; the link asks for those it lacks). The feed moves every 20 ms
// unless held. Its controls may be used from any thread.
class DayServer {
 public:
  explicit DayServer(uint32_t seed) : market_(seed), desk_(market_), thread_([this] { run(); }) {}
  ~DayServer() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return server_.port(); }
  void hold(bool held) { held_ = held; }
  // No drop is pending any more.
  void calm() {
    drop_at_ = 0;
    drop_handshake_ = false;
  }
  // The next link is dropped as soon as the server has it.
  void drop_next_handshake() { drop_handshake_ = true; }
  // The link is dropped `ms` from now (the next one, if none stands then).
  void drop_in(int ms) {
    drop_at_ = std::chrono::steady_clock::now().time_since_epoch().count() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::milliseconds(ms)).count();
  }
  void drop() {
    std::lock_guard lock(mutex_);
    if (session_) session_->drop();
  }
  // A trade of the firm's share account made elsewhere, at the market's price.
  void fill(int at, bool sell, int32_t quantity) {
    std::lock_guard lock(mutex_);
    if (!session_ || session_->closed()) return;
    const sd::DemoSecurity* s = market_.security(kServerIds[at]);
    if (s == nullptr) return;
    desk_.fill(*session_, kServerIds[at], sell, s->price, quantity, sd::DemoAccounts::kShareAccount);
  }
  // The next trading day, when a link stands to be told.
  bool new_day() {
    std::lock_guard lock(mutex_);
    if (!session_ || session_->closed()) return false;
    desk_.new_trading_day([&] { market_.new_trading_day(*session_); });
    return true;
  }
  const sd::DemoTrading& desk() const { return desk_; }
  // A security's last price, and the prices of its order book, ascending.
  double last_price(int at) {
    std::lock_guard lock(mutex_);
    const sd::DemoSecurity* s = market_.security(kServerIds[at]);
    return s != nullptr ? in_units(s->price, s->scale) : 0;
  }
  std::vector<double> book_prices(int at) {
    std::lock_guard lock(mutex_);
    const sd::DemoSecurity* s = market_.security(kServerIds[at]);
    std::vector<double> out;
    if (s == nullptr) return out;
    for (const sd::DemoLevel& l : market_.levels(kServerIds[at])) out.push_back(in_units(l.price, s->scale));
    return out;
  }

 private:
  static double in_units(int32_t price, int16_t scale) {
    double p = price;
    for (int i = 0; i < scale; ++i) p /= 10;
    return p;
  }

  void run() {
    while (!stop_) {
      {
        std::unique_lock lock(mutex_);
        if (session_ && (session_->closed() || session_->wait_for(sd::kLogout, 0))) {
          std::unique_ptr<sd::Session> ended = std::move(session_);
          lock.unlock();
          ended->stop_serving();
          continue;
        }
        if (session_) {
          const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
          const int64_t due = drop_at_.load();
          if (due != 0 && now >= due) {
            drop_at_ = 0;
            session_->drop();
            continue;
          }
          if (!held_) {
            market_.step(*session_);
            desk_.step(*session_);
          }
        }
      }
      bool serving = false;
      {
        std::lock_guard lock(mutex_);
        serving = session_ != nullptr;
      }
      if (serving) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      std::unique_ptr<sd::Session> s = server_.accept(50);
      if (!s) continue;
      if (drop_handshake_.exchange(false)) {
        s->drop();
        continue;
      }
      sd::HandshakeScript script;
      script.permissions = 0xC000;
      if (!s->handshake(script)) continue;
      std::lock_guard lock(mutex_);
      market_.attach(*s);
      accounts_.attach(*s);
      desk_.attach(*s);
      s->serve();
      market_.open(*s);
      desk_.describe(*s);
      session_ = std::move(s);
    }
    std::lock_guard lock(mutex_);
    if (session_) session_->stop_serving();
  }

  sd::ServerDouble server_;
  sd::DemoMarket market_;
  sd::DemoTrading desk_;
  sd::DemoAccounts accounts_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> held_{false};
  std::atomic<bool> drop_handshake_{false};
  std::atomic<int64_t> drop_at_{0};
  std::mutex mutex_;
  std::unique_ptr<sd::Session> session_;
  std::thread thread_;
};

// ---- the person's side ----

// The script's services, answering the login and the instrument pickers as
// often as they come (the terminal's own reconnects after a broken link
// ask for the login too).
class DayServices final : public ui::ScriptedServices {
 public:
  void run_modal(ui::ModalSession& s) override {
    if (s.template_name == std::to_string(kLoginDialogId)) {
      on_dialog(kLoginDialogId, [](ui::DialogDriver& d) {
        d.set_text(login_id::password, u"demo");
        d.click(ui::id::ok);
      });
    } else if (s.template_name == std::to_string(kNewMarketWindowDialogId)) {
      // Right after a connect or a new trading day the classes may still be
      // on their way: a person who does not find Gazprom listed cancels.
      on_dialog(kNewMarketWindowDialogId, [](ui::DialogDriver& d) {
        if (d.choose(picker_id::class_list, u"Shares") && d.choose(picker_id::security_list, u"Gazprom")) {
          d.click(ui::id::ok);
        } else {
          ui::end_dialog(d.dialog(), ui::id::cancel);
        }
      });
    } else if (s.template_name == std::to_string(kAddTableItemDialogId)) {
      on_dialog(kAddTableItemDialogId, [](ui::DialogDriver& d) {
        if (!d.choose(picker_id::class_list, u"Shares")) {
          ui::end_dialog(d.dialog(), ui::id::cancel);
          return;
        }
        const ui::ListBoxControl items{d.item(picker_id::items)};
        for (int i = 0; i < items.count(); ++i) items.set_sel(i, true);
        d.click(ui::id::ok);
      });
    }
    ScriptedServices::run_modal(s);
  }
};

// The log's lines from `from` on; `from` moves past them.
std::vector<std::string> new_log_lines(std::size_t& from) {
  const std::string text = test::read_file_bytes(test::test_dir() / "infolog.txt");
  std::vector<std::string> lines;
  if (text.size() < from) from = 0;  // started afresh
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string::npos) break;  // a line still being written
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// A failure the log tells without its reason: an error or a failure whose
// text ends at its colon, or a broken link's line that is only its full
// stop.
bool says_no_reason(const std::string& line) {
  // "HH:MM:SS " first.
  std::string text = line.size() > 9 && line[2] == ':' && line[5] == ':' ? line.substr(9) : line;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  if (text.empty()) return true;
  const bool failure = text.find("ERROR") != std::string::npos || text.find("rror") != std::string::npos ||
                       text.find("fail") != std::string::npos || text.find("ended") != std::string::npos;
  return failure && text.back() == ':';
}

std::string number_text(double n) { return std::to_string(static_cast<long long>(n)); }

int column_titled(const TableWnd& t, const std::u16string& title) {
  for (int c = 0; c < t.list().column_count(); ++c) {
    if (t.list().column_title(c) == title) return c;
  }
  return -1;
}

class FeedDay {
 public:
  FeedDay(uint32_t seed, int moves, DayServer& server, DemoTerminal& run, DayServices& script)
      : random_(seed), moves_(moves), server_(server), run_(run), m_(run.m()), script_(script) {}

  void walk() {
    ui::testing::Pulse pulse;
    pulse_ = &pulse;
    connect_by_menu();
    ASSERT_TRUE(started_within(30)) << "the first connect did not start\n" << log_tail();
    int move = 0;
    for (; move < moves_ && faults_.empty(); ++move) {
      step_of_the_day();
      check_always();
      if (move % 12 == 11 && faults_.empty()) quiet_point();
    }
    if (faults_.empty()) quiet_point();
    if (faults_.empty() && !m_.started()) fault("no started link at the close");
    for (const std::string& f : faults_) ADD_FAILURE() << f;
    std::string boxes;
    for (const auto& [caption, n] : boxes_) boxes += " \"" + caption + "\" x" + std::to_string(n);
    std::printf("%d moves, %d quiet points, %d menu connects (%d connected), %zu trades and %zu orders at the close, "
                "longest answer %llu ms; boxes:%s\n",
                move, quiet_points_, connects_, starts_, m_.tables().trades.size(), m_.tables().orders.size(),
                static_cast<unsigned long long>(pulse_->longest_ms()), boxes.c_str());
    pulse_ = nullptr;
  }

 private:
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  void note(const std::string& move) {
    moves_seen_ += move + " ";
    if (moves_seen_.size() > 500) moves_seen_.erase(0, moves_seen_.size() - 500);
  }
  void fault(const std::string& what) {
    if (faults_.size() < 10) faults_.push_back(what + "\n(after: " + moves_seen_ + ")");
  }
  std::string log_tail() {
    const std::string text = test::read_file_bytes(test::test_dir() / "infolog.txt");
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
  }

  // Runs the loop for `ms` (the feed and the terminal go on meanwhile).
  static void run_for(int ms) {
    const uint64_t until = ui::now_ms() + static_cast<uint64_t>(ms);
    const uintptr_t tick = ui::set_timer(ui::Hwnd{}, 0, 10, [](ui::Hwnd, UINT, uintptr_t, DWORD) {});
    ui::run_loop_until([&] { return ui::now_ms() >= until; });
    ui::kill_timer(ui::Hwnd{}, tick);
  }

  bool ready() const {
    return m_.connected() && m_.started() && m_.tables().classes.size() == 2 && !m_.tables().accounts.empty();
  }
  bool started_within(int seconds) { return wait_for([&] { return ready(); }, seconds); }

  void command(UINT id) { ui::send_message(run_.frame(), ui::wm::command, id); }
  void connect_by_menu() {
    ++connects_;
    command(cmd::connect);
    if (m_.connected()) ++starts_;
  }

  // A timer of the terminal falls due.
  void timer_due(ui::Hwnd window, UINT id) { ui::post_message(window, ui::wm::timer, id, 0); }

  void step_of_the_day() {
    if (!m_.connected()) {
      const uint32_t r = pick(10);
      if (r < 2) {
        note("handshake-drop");
        server_.drop_next_handshake();
      } else if (r < 4) {
        note("start-drop");
        server_.drop_in(static_cast<int>(pick(120)));
      }
      if (link_broke_ && pick(2) == 0) {
        note("reconnect-timer");
        timer_due(run_.view().hwnd(), kReconnectTimer);
        run_for(50);
      } else {
        note("connect");
        connect_by_menu();
      }
      if (m_.connected()) {
        link_broke_ = false;
        wait_for([&] { return ready() || !m_.connected(); }, 10);
      }
      if (!m_.connected()) link_broke_ = true;
      return;
    }
    const uint32_t r = pick(100);
    if (r < 22) {
      note("feed");
      run_for(20 + static_cast<int>(pick(200)));
    } else if (r < 34) {
      note("fill");
      server_.fill(static_cast<int>(pick(3)), pick(2) == 1, 1 + static_cast<int32_t>(pick(5)));
      run_for(static_cast<int>(pick(60)));
    } else if (r < 46) {
      note("order");
      const bool crosses = pick(2) == 0;
      kelapi_client().do_transaction_new_order(++trans_id_, "TQBR", kSecurities[pick(3)],
                                               sd::DemoAccounts::kShareAccount, crosses ? "9000" : "1", "1", "C1",
                                               271);
      if (pick(5) == 0) {
        note("transaction-drop");
        server_.drop();
      }
      run_for(static_cast<int>(pick(80)));
    } else if (r < 52) {
      note("cancel");
      for (const auto& o : server_.desk().orders()) {
        if ((o.flags & 0x1) == 0) continue;
        kelapi_client().kill_order("TQBR", std::to_string(o.number).c_str());
        break;
      }
      run_for(static_cast<int>(pick(60)));
    } else if (r < 60) {
      note("filter-timer");
      timer_due(run_.frame(), kFilterTimer);
      run_for(static_cast<int>(pick(40)));
    } else if (r < 72) {
      static constexpr UINT kWindows[] = {cmd::trades,      cmd::orders,     cmd::stop_orders,   cmd::money_limits,
                                          cmd::depo_limits, cmd::news,       cmd::quotes,        cmd::current_params,
                                          cmd::portfolio,   cmd::close_window, cmd::next_window, cmd::close_window};
      const UINT id = kWindows[pick(static_cast<uint32_t>(std::size(kWindows)))];
      note("window" + std::to_string(id));
      command(id);
    } else if (r < 80) {
      note("drop");
      server_.drop();
      wait_for([&] { return !m_.connected(); }, 10);
      link_broke_ = true;
    } else if (r < 85) {
      note("drop-soon");
      server_.drop_in(static_cast<int>(pick(300)));
      run_for(static_cast<int>(pick(300)));
    } else if (r < 92) {
      note("new-day");
      if (server_.new_day()) wait_for([&] { return ready(); }, 10);
    } else {
      note("disconnect");
      command(cmd::disconnect);
      link_broke_ = false;
    }
  }

  // What may not be at any moment: a trade twice, an order or stop order in
  // two rows, a loop that kept a post waiting, a failure without its reason.
  void check_always() {
    std::set<double> trades;
    for (const auto& t : m_.tables().trades) {
      if (!trades.insert(t->trade_number).second) {
        fault("trade " + number_text(t->trade_number) + " twice in the terminal's table");
        break;
      }
    }
    std::set<double> orders;
    for (const auto& o : m_.tables().orders) {
      if (!orders.insert(o->order_number).second) {
        fault("order " + number_text(o->order_number) + " in two rows of the terminal's table");
        break;
      }
    }
    std::set<double> stops;
    for (const auto& o : m_.tables().stop_orders) {
      if (!stops.insert(o->stop_order_number).second) {
        fault("stop order " + number_text(o->stop_order_number) + " in two rows of the terminal's table");
        break;
      }
    }
    const uint64_t limit = static_cast<uint64_t>(test::patience_ms(std::chrono::milliseconds(1000)));
    if (pulse_->longest_ms() > limit) {
      fault("the user-interface thread answered after " + std::to_string(pulse_->longest_ms()) + " ms");
    }
    for (const std::string& line : new_log_lines(log_read_)) {
      if (says_no_reason(line)) fault("a failure logged without its reason: \"" + line + "\"");
    }
    const auto& asked = script_.asked();
    for (; boxes_read_ < asked.size(); ++boxes_read_) {
      const auto& a = asked[boxes_read_];
      if (a.kind != ui::ScriptedServices::Asked::Kind::message_box) continue;
      ++boxes_[to_narrow(a.caption)];
      // A booking the library refused for a reason other than the link
      // that broke under it: the start the terminal acted on was not the
      // current link's.
      if (a.caption == u"Application Error" &&
          a.text.find(to_wide(std::to_string(static_cast<int32_t>(KELAPI_E_NOT_CONNECTED)))) == std::u16string::npos) {
        fault("an \"Application Error\" box: " + to_narrow(a.text));
      }
      std::u16string text = a.text;
      while (!text.empty() && (text.back() == u'\n' || text.back() == u' ')) text.pop_back();
      if (text.empty() || text.back() == u':') {
        fault("a box \"" + to_narrow(a.caption) + "\" without its reason: \"" + to_narrow(a.text) + "\"");
      }
    }
  }

  // The desk's rows of its current day that the terminal's tables lack,
  // hold twice or hold otherwise; empty when they agree.
  std::string disagreement() const {
    std::string out;
    std::map<double, int32_t> balances;
    for (const auto& o : m_.tables().orders) balances[o->order_number] = o->balance;
    std::multiset<double> trades;
    for (const auto& t : m_.tables().trades) trades.insert(t->trade_number);
    const std::vector<sd::DemoTrade> sent_trades = server_.desk().trades();
    for (const sd::DemoTrade& t : sent_trades) {
      const std::size_t n = trades.count(static_cast<double>(t.number));
      if (n != 1) out += " trade " + std::to_string(t.number) + " x" + std::to_string(n) + ";";
    }
    if (trades.size() != sent_trades.size()) {
      out += " " + std::to_string(trades.size()) + " trades held for " + std::to_string(sent_trades.size()) + " sent;";
    }
    const std::vector<sd::DemoOrder> sent_orders = server_.desk().orders();
    for (const sd::DemoOrder& o : sent_orders) {
      const auto it = balances.find(static_cast<double>(o.number));
      if (it == balances.end()) {
        out += " order " + std::to_string(o.number) + " missing;";
      } else if (it->second != o.balance) {
        out += " order " + std::to_string(o.number) + " balance " + std::to_string(it->second) + " for " +
               std::to_string(o.balance) + ";";
      }
    }
    if (m_.tables().orders.size() != sent_orders.size()) {
      out += " " + std::to_string(m_.tables().orders.size()) + " orders held for " + std::to_string(sent_orders.size()) +
             " sent;";
    }
    if (m_.tables().stop_orders.size() != server_.desk().stop_orders().size()) {
      out += " " + std::to_string(m_.tables().stop_orders.size()) + " stop orders held for " +
             std::to_string(server_.desk().stop_orders().size()) + " sent;";
    }
    // The shares' last prices, and the order book of each share whose
    // price list the terminal holds.
    if (const ClassRecord* shares = m_.tables().find_class("TQBR")) {
      const int32_t last = m_.tables().values.find_column("LAST");
      for (int at = 0; at < 3; ++at) {
        const SecurityRecord* sec = shares->find_security(std::string(kSecurities[at]));
        if (sec == nullptr) {
          out += std::string(" no ") + kSecurities[at] + ";";
          continue;
        }
        const double shown = m_.tables().values.get_value(sec->value_row, last);
        const double price = server_.last_price(at);
        if (std::fabs(shown - price) > 1e-6) {
          out += std::string(" ") + kSecurities[at] + " last " + std::to_string(shown) + " for " +
                 std::to_string(price) + ";";
        }
        // The price list is booked while an order book of the security is
        // open; once the last one closed the terminal keeps the list it had.
        bool shown_in_a_book = false;
        for (int i = 0; i < kSlotCount; ++i) {
          const auto* book = dynamic_cast<const QuotesWnd*>(run_.view().slot(i));
          if (book != nullptr && static_cast<uint32_t>(book->security_number()) == sec->record.security_number &&
              static_cast<uint32_t>(book->class_number()) == shares->record.class_number) {
            shown_in_a_book = true;
          }
        }
        if (!shown_in_a_book || sec->prices.empty()) continue;
        std::vector<double> held;
        for (const KelapiPriceRecord& p : sec->prices) held.push_back(p.price);
        std::sort(held.begin(), held.end());
        const std::vector<double> book = server_.book_prices(at);
        const bool same = held.size() == book.size() &&
                          std::equal(held.begin(), held.end(), book.begin(),
                                     [](double a, double b) { return std::fabs(a - b) < 1e-6; });
        if (!same) {
          out += std::string(" ") + kSecurities[at] + "'s book of";
          for (const double p : held) out += " " + std::to_string(p);
          out += " for";
          for (const double p : book) out += " " + std::to_string(p);
          out += ";";
        }
      }
    }
    // The trades window, where one is open: each of the table's trades once.
    for (int i = 0; i < kSlotCount; ++i) {
      const auto* w = dynamic_cast<const TradesWnd*>(run_.view().slot(i));
      if (w == nullptr) continue;
      const int column = column_titled(*w, to_wide(cp1251("N Сделки")));
      std::multiset<std::string> listed;
      for (int row = 0; column >= 0 && row < w->list().item_count(); ++row) {
        listed.insert(to_narrow(w->list().item_text(row, column)));
      }
      for (const sd::DemoTrade& t : sent_trades) {
        const std::size_t n = listed.count(std::to_string(t.number));
        if (n != 1) out += " the trades window lists " + std::to_string(t.number) + " x" + std::to_string(n) + ";";
      }
      if (listed.size() != sent_trades.size()) {
        out += " the trades window lists " + std::to_string(listed.size()) + " rows;";
      }
    }
    return out;
  }

  // The link up and started, the market held: the terminal's tables come to
  // hold the desk's day.
  void quiet_point(int round = 0) {
    note("quiet");
    server_.calm();
    for (int attempt = 0; attempt < 5 && !ready(); ++attempt) {
      if (!m_.connected()) connect_by_menu();
      started_within(20);
    }
    if (!ready()) {
      fault("the link did not start for a quiet point\n" + log_tail());
      return;
    }
    link_broke_ = false;
    // The start can still end under the point: a drop that fell due just
    // before the calm (the terminal reconnects 10 s later), or a new trading
    // day the terminal had not yet been told of (it clears its tables and
    // books them again). The held market sends no values before it moves,
    // so the point begins again. Seen at a turn of the loop, well before the
    // start is back.
    bool went_down = false;
    const auto down = [&] {
      if (!m_.started()) went_down = true;
      return went_down;
    };
    // The market moves a few times on this link first: the double sends a
    // security's values and price list at its moves only.
    const uint64_t moved = ui::now_ms() + 150;
    wait_for([&] { return down() || ui::now_ms() >= moved; });
    server_.hold(!went_down);
    // The held feed's last rows on their way, and the desk's record.
    const bool agreed = !went_down && wait_for([&] { return down() || disagreement().empty(); }, 20) && !went_down;
    server_.hold(false);
    if (went_down && round < 2) {
      quiet_point(round + 1);
      return;
    }
    if (!agreed && m_.started()) fault("the terminal's tables are not the desk's day:" + disagreement());
    ++quiet_points_;
  }

  std::mt19937 random_;
  int moves_;
  DayServer& server_;
  DemoTerminal& run_;
  DataFeedManager& m_;
  DayServices& script_;
  ui::testing::Pulse* pulse_ = nullptr;
  std::vector<std::string> faults_;
  std::string moves_seen_;
  std::size_t log_read_ = 0;
  std::size_t boxes_read_ = 0;
  std::map<std::string, int> boxes_;
  bool link_broke_ = false;
  uint32_t trans_id_ = 0;
  int quiet_points_ = 0;
  int connects_ = 0;
  int starts_ = 0;
};

// The seeds of CI; a seed that once failed stays here.
constexpr uint32_t kSeeds[] = {1, 2, 3};

int number_from_environment(const char* name, int usual) {
  const char* text = std::getenv(name);
  if (text == nullptr) return usual;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n <= 0 || n > 1000000) return usual;
  return static_cast<int>(n);
}

std::vector<uint32_t> seeds() {
  if (std::getenv("KELDA_FEED_DAY_SEED") != nullptr) {
    return {static_cast<uint32_t>(number_from_environment("KELDA_FEED_DAY_SEED", 1))};
  }
  return {std::begin(kSeeds), std::end(kSeeds)};
}

class FeedDayHarness : public ::testing::TestWithParam<uint32_t> {};

// Each seed in a process of its own (the margin library binds once per
// process, and so does the terminal).
TEST_P(FeedDayHarness, EveryRowOnceInTheTerminalsTablesAndALoopThatAnswers) {
  const uint32_t seed = GetParam();
  DayServer server(seed);
  write_demo_work_folder(server.port());
  test_e2e::OffscreenTerminalUi offscreen;
  const auto script = std::make_shared<DayServices>();
  ui::set_services(script);
  {
    DemoTerminal run(*script);
    ASSERT_TRUE(run.app().init_instance());
    FeedDay day(seed, number_from_environment("KELDA_FEED_DAY_MOVES", 120), server, run, *script);
    day.walk();
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FeedDayHarness, ::testing::ValuesIn(seeds()),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace kelda::terminal
