// The scripted sessions of the program: their state, the timer that runs
// their steps, and the market session's steps.
#include "scripted_session.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_addresses.h"
#include "platform/number_text.h"
#include "scripted_steps.h"
#include "terminal/data_wnd.h"
#include "terminal/instrument_pickers.h"
#include "terminal/login_dialog.h"
#include "terminal/main_view.h"
#include "terminal/quotes_wnd.h"
#include "terminal/tables.h"
#include "terminal/text_log.h"
#include "terminal/trade_windows.h"
#include "terminal_chart/chart_window.h"
#include "terminal_dialogs/order_entry.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

constexpr UINT kPollMs = 250;
// How long the chart is left to collect the market's bars before its picture.
constexpr uint64_t kChartSettleMs = 5000;

using scripted::Step;

struct SessionState {
  TerminalApp* app = nullptr;
  ui::QtUi* qt = nullptr;
  ScriptedSessionOptions options;
  std::shared_ptr<ui::ScriptedServices> script;
  std::vector<Step> steps;
  std::size_t step = 0;
  bool acted = false;
  bool done = false;
  bool in_poll = false;  // a step's nested loop (a connect, a menu) runs the timer again
  bool ready_in_batch = false;  // the step's state held while events came
  uint64_t batches_ended_when_ready = 0;
  uint64_t started_at = 0;
  uint64_t step_started_at = 0;
  int shots = 0;
  bool succeeded = false;
  std::vector<std::string> problems;
};

SessionState& state() {
  static SessionState s;
  return s;
}

std::size_t value_cells(const DataFeedManager& m) {
  std::size_t n = 0;
  for (const auto& [code, cls] : m.tables().classes) {
    for (const auto& [sec_code, sec] : cls->securities) n += sec->values.size();
  }
  return n;
}

void finish() {
  SessionState& s = state();
  s.done = true;
  s.script->answer_message_box(ui::id::yes, u"завершить работу");
  ui::post_message(s.app->frame()->hwnd(), ui::wm::command, cmd::exit, 0);
}

// The number of the order the demo desk's last transaction reply
// registered ("Order 5001 registered"); 0 before a reply came, -1 when the
// reply registered none (the order was refused).
int64_t registered_order(const ui::ScriptedServices& script) {
  const std::vector<ui::ScriptedServices::Asked> boxes =
      script.asked(ui::ScriptedServices::Asked::Kind::message_box);
  for (auto box = boxes.rbegin(); box != boxes.rend(); ++box) {
    if (box->caption != u"Результат транзакции") continue;
    const std::string text = to_narrow(box->text);
    constexpr std::string_view kHead = "Order ";
    const std::size_t at = text.find(kHead);
    int64_t number = -1;
    if (at == std::string::npos || text.find(" registered", at) == std::string::npos) return number;
    std::from_chars(text.data() + at + kHead.size(), text.data() + text.size(), number);
    return number;
  }
  return 0;
}

// Whether a row of the table window shows a record of type R for which
// `wanted` holds.
template <typename R, typename Wanted>
bool shows(const TableWnd& w, Wanted wanted) {
  const ui::ListViewControl list = w.list();
  for (int i = 0; i < list.item_count(); ++i) {
    if (const auto* record = reinterpret_cast<const R*>(list.item_data(i)); record != nullptr && wanted(*record)) {
      return true;
    }
  }
  return false;
}

// The numbers of the records the table window's rows show, in row order.
template <typename R, typename Number>
std::string shown_numbers(const TableWnd* w, Number number) {
  std::string numbers;
  if (w == nullptr) return numbers;
  const ui::ListViewControl list = w->list();
  for (int i = 0; i < list.item_count(); ++i) {
    if (const auto* record = reinterpret_cast<const R*>(list.item_data(i))) {
      numbers += " " + platform::fixed_text(number(*record), 0);
    }
  }
  return numbers;
}

void print_shown_rows() {
  const DataFeedManager& m = state().app->data();
  const auto order_number = [](const KelapiOrderRecord& o) { return o.order_number; };
  const auto trade_number = [](const KelapiTradeRecord& t) { return t.trade_number; };
  std::printf("KeldaMobile: orders shown:%s\n",
              shown_numbers<KelapiOrderRecord>(scripted::show<OrdersWnd>(false), order_number).c_str());
  std::printf("KeldaMobile: trades shown:%s\n",
              shown_numbers<KelapiTradeRecord>(scripted::show<TradesWnd>(false), trade_number).c_str());
  for (const auto& money : m.tables().money_limits) {
    std::printf("KeldaMobile: money %s\n", platform::fixed_text(money->current_balance, 2).c_str());
  }
  for (const auto& held : m.tables().depo_limits) {
    std::printf("KeldaMobile: holds %s %s\n", std::string(field_text(held->record.security)).c_str(),
                platform::fixed_text(held->record.quantity3, 0).c_str());
  }
  std::fflush(stdout);
}

void poll_once(SessionState& s);

void poll(ui::Hwnd, UINT, uintptr_t, DWORD) {
  SessionState& s = state();
  if (s.done || s.in_poll) return;
  s.in_poll = true;
  poll_once(s);
  s.in_poll = false;
}

void poll_once(SessionState& s) {
  DataFeedManager& m = s.app->data();
  if (ui::now_ms() - s.started_at > static_cast<uint64_t>(s.options.timeout_ms)) {
    std::printf("KeldaMobile: the scripted session timed out at step %zu\n", s.step + 1);
    finish();
    return;
  }
  if (!m.started() && !m.connected() && !m.connecting() &&
      !s.script->asked(ui::ScriptedServices::Asked::Kind::modal_dialog).empty()) {
    std::printf("KeldaMobile: the connect failed (see infolog.txt)\n");
    finish();
    return;
  }
  Step& step = s.steps[s.step];
  if (!s.acted) {
    s.acted = true;
    s.ready_in_batch = false;
    s.step_started_at = ui::now_ms();
    step.act();
    return;
  }
  if (!step.ready()) return;
  if (m.batch) {
    // While events come, the picture waits for the end of the batch that
    // runs now: a quiet moment, or under a feed that never pauses the next
    // turn of the activity timer.
    const uint64_t ended = s.app->frame()->view().batches_ended();
    if (!s.ready_in_batch) {
      s.ready_in_batch = true;
      s.batches_ended_when_ready = ended;
      return;
    }
    if (ended == s.batches_ended_when_ready) return;
  }
  if (step.shot != nullptr) scripted::shoot(step.shot);
  s.acted = false;
  if (++s.step == s.steps.size()) {
    s.succeeded = m.connected() && s.script->problems().empty() && s.problems.empty();
    for (const std::string& p : s.script->problems()) std::printf("KeldaMobile: %s\n", p.c_str());
    std::fflush(stdout);
    finish();
  }
}

}  // namespace

namespace scripted {

TerminalApp& app() { return *state().app; }
ui::QtUi& qt() { return *state().qt; }
ui::ScriptedServices& script() { return *state().script; }
uint64_t step_started_at() { return state().step_started_at; }

void command(UINT id) { ui::send_message(state().app->frame()->hwnd(), ui::wm::command, id); }

void pick(std::u16string_view class_name, std::u16string_view security) {
  state().script->on_dialog(kNewMarketWindowDialogId,
                            [cls = std::u16string(class_name), sec = std::u16string(security)](ui::DialogDriver& d) {
                              if (!d.choose(picker_id::class_list, cls) || !d.choose(picker_id::security_list, sec)) {
                                problem("the new-window picker has no " + to_narrow(sec));
                              }
                              d.click(ui::id::ok);
                            });
}

void answer_login() {
  const std::u16string user = to_wide(state().options.user);
  const std::u16string password = to_wide(state().options.password);
  state().script->on_dialog(kLoginDialogId, [user, password](ui::DialogDriver& d) {
    d.set_text(login_id::name, user);
    d.set_text(login_id::password, password);
    d.click(ui::id::ok);
  });
}

bool market_ready() {
  const DataFeedManager& m = data();
  return m.connected() && m.started() && m.tables().classes.size() == 2 && value_cells(m) > 0 &&
         !m.tables().accounts.empty();
}

int rows(ui::Hwnd list) { return ui::ListViewControl{list}.item_count(); }

bool column_filled(ui::Hwnd list, int column) {
  const ui::ListViewControl lv{list};
  if (lv.item_count() == 0) return false;
  for (int i = 0; i < lv.item_count(); ++i) {
    if (lv.item_text(i, column).empty()) return false;
  }
  return true;
}

void shoot(const char* name) {
  SessionState& s = state();
  const std::string path = s.options.screenshot_folder + "/" + std::to_string(++s.shots) + "-" + name + ".png";
  ui::process_pending();
  if (s.qt->save_screenshot(path)) {
    std::printf("KeldaMobile: screenshot %s\n", path.c_str());
  } else {
    problem("cannot write " + path);
  }
  std::fflush(stdout);
}

void problem(const std::string& what) {
  state().problems.push_back(what);
  std::printf("KeldaMobile: %s\n", what.c_str());
  std::fflush(stdout);
}

Step order_book_step() {
  return {"order-book",
          [] {
            open_unless_restored<QuotesWnd>([] {
              pick(u"Shares", u"Gazprom");
              command(cmd::quotes);
            });
          },
          [] {
            const QuotesWnd* q = show<QuotesWnd>();
            return q != nullptr && rows(q->list()) >= 4;
          }};
}

Step order_window_step() {
  return {"order-window",
          [] {
            QuotesWnd* q = show<QuotesWnd>();
            if (q == nullptr) return;
            ui::process_pending();
            // The top row shown: the book keeps its spread in the middle.
            const ui::ListViewControl book{q->list()};
            const RECT r = book.item_rect(book.top_index());
            const POINT at{r.left + 5, (r.top + r.bottom) / 2};
            ui::scripted::tap_at(q->list(), at);
            ui::scripted::double_tap_at(q->list(), at);
          },
          [] {
            OrderEntryWnd* w = active<OrderEntryWnd>();
            return w != nullptr && ui::DialogDriver(w->dialog().hwnd()).enabled(ui::id::ok);
          }};
}

// What the session does, in order: it waits for the market and the firm's
// accounts, opens the order book, the current parameters and a chart of
// GAZP, places a buy from the order book through the order window, and
// shows the order and its trade in their tables; each with its picture.
std::vector<Step> market_steps() {
  std::vector<Step> steps;
  steps.push_back({nullptr, [] {}, market_ready});
  steps.push_back(order_book_step());
  steps.push_back({"current-parameters",
                   [] {
                     open_unless_restored<DataWnd>([] {
                       script().on_dialog(kAddTableItemDialogId, [](ui::DialogDriver& d) {
                         d.choose(picker_id::class_list, u"Shares");
                         const ui::ListBoxControl items{d.item(picker_id::items)};
                         for (int i = 0; i < items.count(); ++i) items.set_sel(i, true);
                         d.click(ui::id::ok);
                       });
                       command(cmd::current_params);
                     });
                   },
                   [] {
                     const DataWnd* w = show<DataWnd>();
                     return w != nullptr && column_filled(w->list(), 1);
                   }});
  steps.push_back({"chart",
                   [] {
                     open_unless_restored<PriceChartWnd>([] {
                       pick(u"Shares", u"Gazprom");
                       command(cmd::chart);
                     });
                   },
                   [] {
                     const PriceChartWnd* c = show<PriceChartWnd>();
                     return c != nullptr && c->line_id() != -1 &&
                            ui::now_ms() - step_started_at() >= kChartSettleMs;
                   }});
  // A double tap on the order book's top row shown (the highest offer shown): the
  // order window opens with a buy at that price, the firm's account and the
  // client. The buy crosses the book unless the market climbs past that
  // offer before the order reaches it (the demo market's default pace
  // leaves room for several moves).
  steps.push_back(order_window_step());
  // "Подать заявку": the confirmation is answered yes, the server's reply
  // acknowledged; the orders table shows the order once it has traded.
  steps.push_back({"orders",
                   [] {
                     OrderEntryWnd* w = active<OrderEntryWnd>();
                     if (w == nullptr) return;
                     script().answer_message_box(ui::id::yes, u"Подать заявку");
                     script().answer_message_box(ui::id::ok);
                     ui::DialogDriver(w->dialog().hwnd()).click(ui::id::ok);
                     open_unless_restored<OrdersWnd>([] { command(cmd::orders); });
                   },
                   // Started again in the middle of a day, the table
                   // holds the day's earlier orders already: the session
                   // waits for the one the reply registered.
                   [] {
                     const OrdersWnd* w = show<OrdersWnd>();
                     if (w == nullptr || !script().all_used()) return false;
                     const int64_t sent = registered_order(script());
                     if (sent < 0) problem("the order was not registered");
                     return sent < 0 || shows<KelapiOrderRecord>(*w, [sent](const KelapiOrderRecord& o) {
                              return static_cast<int64_t>(o.order_number) == sent;
                            });
                   }});
  steps.push_back({"trades", [] { open_unless_restored<TradesWnd>([] { command(cmd::trades); }); },
                   [] {
                     const TradesWnd* w = show<TradesWnd>();
                     const int64_t sent = registered_order(script());
                     if (w == nullptr) return false;
                     return sent < 0 || shows<KelapiTradeRecord>(*w, [sent](const KelapiTradeRecord& t) {
                              return static_cast<int64_t>(t.order_number) == sent;
                            });
                   }});
  // What the orders and trades windows show, and the client's money and
  // holdings, as lines of the standard output for the one who runs the
  // session.
  steps.push_back({nullptr, print_shown_rows, [] { return true; }});
  return steps;
}

}  // namespace scripted

bool start_scripted_session(TerminalApp& app, ui::QtUi& qt, ScriptedSessionOptions options) {
  std::error_code ec;
  std::filesystem::create_directories(options.screenshot_folder, ec);
  if (ec) return false;
  SessionState& s = state();
  s.app = &app;
  s.qt = &qt;
  s.options = std::move(options);
  s.script = std::make_shared<ui::ScriptedServices>();
  ui::set_services(s.script);
  s.started_at = ui::now_ms();
  s.steps = s.options.trading_day ? scripted::trading_day_steps() : scripted::market_steps();
  // The windows the terminal restored from the work folder's last session.
  std::printf("KeldaMobile: %d windows open from the last session\n", app.frame()->view().open_count());
  std::fflush(stdout);
  scripted::answer_login();
  // On a machine without a network address the connect asks whether to
  // bring a GPRS link up: the session agrees, as its user would.
  const std::vector<platform::Ipv4Address> addresses = platform::host_ipv4_addresses();
  if (std::none_of(addresses.begin(), addresses.end(),
                   [](const platform::Ipv4Address& a) { return a[0] != 127 && a[0] != 255; })) {
    s.script->answer_message_box(ui::id::yes, u"GPRS");
  }
  ui::post_message(app.frame()->hwnd(), ui::wm::command, cmd::connect, 0);
  ui::set_timer(ui::Hwnd{}, 0, kPollMs, &poll);
  return true;
}

int scripted_session_result() { return state().succeeded ? 0 : 1; }

}  // namespace kelda::terminal
