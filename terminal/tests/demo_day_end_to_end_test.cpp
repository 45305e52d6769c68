// A day of the user's own trading against the demo market, offscreen on the
// Qt backend: orders that trade, rest and are cancelled, shares and futures,
// stop orders of every kind that trigger, one for the day that expires and
// one that stays; then every figure the limits, positions and portfolio
// windows show, and the order window's "Макс" for a sell, against a small
// model of the books worked out here from the day's trades, the orders left
// resting and the opening books. The market moves only when the test moves
// it, so the prices the model values at are the ones the terminal shows.
// The windows are photographed after the day (PNG files in the build
// folder's "screenshots/demo_day").
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end_support.h"
#include "keldaapi/keldaapi.h"
#include "keldaapi/keldaapi_transactions.h"
#include "offscreen_terminal_ui.h"
#include "demo_server.h"
#include "server_double/demo_accounts.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "server_double/server_double.h"
#include "terminal/limit_windows.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/market_windows.h"
#include "terminal/portfolio_wnd.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal/trade_windows.h"
#include "terminal/instrument_pickers.h"
#include "terminal_chart/chart_properties_dialog.h"
#include "terminal_chart/chart_window.h"
#include "platform/time.h"
#include "terminal_dialogs/order_entry.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/window.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui/testing.h"
#include "ui_qt/qt_ui.h"

#include "qt_thread_suppressions.h"

namespace kelda::terminal {
namespace {

namespace sd = server_double;
using test_e2e::wait_for;

constexpr int32_t kGazp = 1000, kSber = 1001, kRih7 = 2000;

// The demo market, its accounts and the desk that books into them, served
// to one terminal at a time; the market moves only by step().
class BooksServer {
 public:
  BooksServer() : thread_([this] { run(); }) {}
  ~BooksServer() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return server_.port(); }
  // Moves the market `n` times (the desk checks its stop orders after each
  // move); returns at once, steps() counts the moves made.
  void move(int n) { wanted_ += n; }
  int steps() const { return done_.load(); }
  // Ends the trading day at the next turn of the server's loop.
  void close_day() { close_wanted_ = true; }
  bool day_closed() const { return closed_.load(); }

  template <typename F>
  auto with_day(F f) const {
    std::lock_guard lock(mutex_);
    return f(*day_);
  }

 private:
  struct Day {
    sd::DemoMarket market{11};
    sd::DemoAccounts accounts;
    sd::DemoTrading desk{market, &accounts};
  };
  void run() {
    while (!stop_) {
      std::unique_ptr<sd::Session> s = server_.accept(100);
      if (!s) continue;
      sd::HandshakeScript script;
      script.permissions = 0xC000;
      if (!s->handshake(script)) continue;
      auto day = std::make_shared<Day>();
      day->market.attach(*s);
      day->accounts.attach(*s);
      day->desk.attach(*s);
      s->serve();
      day->market.open(*s);
      day->desk.describe(*s);
      {
        std::lock_guard lock(mutex_);
        day_ = day;
      }
      while (!stop_ && !s->closed() && !s->wait_for(sd::kLogout, 5)) {
        if (done_ < wanted_) {
          day->market.step(*s);
          day->desk.step(*s);
          ++done_;
        }
        if (close_wanted_ && !closed_) {
          day->desk.close_day(*s);
          closed_ = true;
        }
      }
      s->stop_serving();
    }
  }

  sd::ServerDouble server_;
  std::atomic<bool> stop_{false};
  std::atomic<int> wanted_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> close_wanted_{false};
  std::atomic<bool> closed_{false};
  mutable std::mutex mutex_;
  std::shared_ptr<Day> day_;
  std::thread thread_;
};

// A price in units of ten to the minus `scale` as the order texts write it.
std::string price_text(int32_t units, int scale) {
  if (scale == 0) return std::to_string(units);
  int32_t unit = 1;
  for (int i = 0; i < scale; ++i) unit *= 10;
  char text[32];
  std::snprintf(text, sizeof text, "%d.%0*d", units / unit, scale, units % unit);
  return text;
}

// A number as a cell shows it: digit groups, a decimal comma or point.
double cell_number(const std::u16string& cell) {
  std::string text;
  for (char16_t c : cell) {
    if ((c >= u'0' && c <= u'9') || c == u'-') text += static_cast<char>(c);
    if (c == u'.' || c == u',') text += '.';
  }
  double v = std::nan("");
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// The list column of a table titled `utf8_title` (-1: none).
int column_of(const TableWnd& t, const char* utf8_title) {
  const std::u16string title = to_wide(cp1251(utf8_title));
  for (int c = 0; c < t.list().column_count(); ++c) {
    if (t.list().column_title(c) == title) return c;
  }
  return -1;
}

// The text a limits table shows for record `record` under `utf8_title`:
// a row a record, or (transposed, as the demo's settings show them) a column
// a record and a row a figure.
std::u16string limit_cell(const LimitRowsWnd& t, int record, const char* utf8_title) {
  if (!t.transposed()) {
    const int c = column_of(t, utf8_title);
    return c < 0 ? u"<no column>" : t.list().item_text(record, c);
  }
  const std::u16string title = to_wide(cp1251(utf8_title));
  for (int row = 0; row < t.list().item_count(); ++row) {
    if (t.list().item_text(row, 0) == title) return t.list().item_text(row, record + 1);
  }
  return u"<no row>";
}

int limit_records(const LimitRowsWnd& t) {
  return t.transposed() ? t.list().column_count() - 1 : t.list().item_count();
}

// The chart library's own window inside the chart window.
ui::Hwnd chart_area(const PriceChartWnd& w) {
  const RECT r = ui::get_client_rect(w.hwnd());
  return ui::child_window_from_point(w.hwnd(), POINT{r.right / 2, r.bottom / 2});
}

// Runs a command of the chart's context menu, opened by a hold on the price
// pane.
void context_command(const PriceChartWnd& w, ui::ScriptedServices& script, UINT command) {
  script.choose_menu_command(command);
  const ui::Hwnd area = chart_area(w);
  const RECT r = ui::get_client_rect(area);
  ui::scripted::tap_and_hold_at(area, POINT{static_cast<int32_t>(r.right * 0.1), static_cast<int32_t>(r.bottom * 0.12)});
  ui::process_pending();
}

// The chart's price bar at a moment (YYYYMMDD, hour), when there is one:
// its high, low and volume.
bool candle(const PriceChartWnd& w, int32_t date, uint16_t hour, double& high, double& low, double& volume) {
  SYSTEMTIME st{static_cast<uint16_t>(date / 10000), static_cast<uint16_t>(date / 100 % 100), 0,
                static_cast<uint16_t>(date % 100), hour, 0, 0, 0};
  FILETIME t{};
  if (!platform::system_time_to_file_time(st, t)) return false;
  double o = 0, c = 0;
  return VizorGetCandle(w.chart(), w.price_series(), t.dwLowDateTime, t.dwHighDateTime, &o, &high, &low, &c, &volume) != 0;
}
bool candle_volume(const PriceChartWnd& w, int32_t date, uint16_t hour, double& volume) {
  double h = 0, l = 0;
  return candle(w, date, hour, h, l, volume);
}

// The books as the day's trades and the resting orders make them from the
// opening books: the model the windows are compared with.
struct Model {
  double money = 1000000.0;  // current balance
  double money_locked = 0;
  std::map<std::string, double> opening = {{"GAZP", 1000}, {"SBER", 500}};
  std::map<std::string, double> held = opening;
  std::map<std::string, double> locked;
  double futures_opening = 3, futures = 3, futures_resting = 0;

  Model(const std::vector<sd::DemoTrade>& trades, const std::vector<sd::DemoOrder>& orders) {
    for (const sd::DemoTrade& t : trades) {
      const double q = t.sell ? -t.quantity : t.quantity;
      if (t.security == kRih7) {
        futures += q;
        continue;
      }
      held[code(t.security)] += q;
      money -= q * t.price / 100.0;  // shares of two decimals
    }
    for (const sd::DemoOrder& o : orders) {
      if ((o.flags & 0x1) == 0) continue;
      if (o.security == kRih7) futures_resting += o.balance;
      else if ((o.flags & 0x4) != 0) locked[code(o.security)] += o.balance;
      else money_locked += o.price / 100.0 * o.balance;
    }
  }
  static std::string code(int32_t security) { return security == kGazp ? "GAZP" : security == kSber ? "SBER" : "?"; }
};

TEST(DemoDayEndToEnd, EveryFigureOfTheBooksFollowsTheDaysOwnTradesAndOrders) {
  BooksServer server;
  write_demo_connection(server.port(), "global_filter=0\nreqarchive=1\n");
  test_e2e::OffscreenTerminalUi offscreen;
  ui::QtUi& qt = offscreen.qt;
  const std::shared_ptr<ui::ScriptedServices>& script = offscreen.script;
  register_table_windows();
  register_market_windows();
  register_order_window();
  register_chart_window();
  TerminalApp app;
  ASSERT_TRUE(app.init_instance());
  DataFeedManager& m = app.data();
  const ui::Hwnd frame = app.frame()->hwnd();
  MainView& view = app.frame()->view();

  test_e2e::connect_to_demo(app, *script);
  ASSERT_TRUE(wait_for([&] {
    return m.connected() && m.started() && m.tables().classes.size() == 2 && m.tables().money_limits.size() == 1 &&
           m.tables().depo_limits.size() == 2 && m.tables().futures_holdings.size() == 1 &&
           !m.tables().futures_limits.empty();
  })) << test::read_file_bytes(test::test_dir() / "infolog.txt");

  // The prices the day starts from, in units of the securities' scales.
  const auto best = [&](int32_t security, bool offer) {
    return server.with_day([&](const auto& day) {
      int32_t at = offer ? 1 << 30 : 0;
      for (const sd::DemoLevel& l : day.market.levels(security)) {
        if (offer && l.volume > 0) at = std::min(at, l.price);
        if (!offer && l.volume < 0) at = std::max(at, l.price);
      }
      return at;
    });
  };
  uint32_t trans = 0;
  const std::string shares = sd::DemoAccounts::kShareAccount, futures = sd::DemoAccounts::kFuturesAccount;
  const std::string client = sd::DemoAccounts::kClient;
  const auto order = [&](const char* cls, const char* sec, const std::string& account, bool buy, const std::string& price,
                         int quantity) {
    EXPECT_EQ(KelapiDoTransactionNewOrder(++trans, cls, sec, account.c_str(), price.c_str(),
                                          std::to_string(quantity).c_str(), client.c_str(), (buy ? 0x1u : 0u) | 0x2u),
              KELAPI_OK)
        << sec;
  };
  const auto replies = [&] { return server.with_day([](const auto& day) { return day.desk.replies().size(); }); };

  // Four trades of GAZP, one of SBER, two futures; orders that rest, one of
  // them cancelled.
  const int32_t gazp_offer = best(kGazp, true), gazp_bid = best(kGazp, false);
  order("TQBR", "GAZP", shares, true, price_text(gazp_offer + 50, 2), 1);
  order("TQBR", "GAZP", shares, true, price_text(gazp_offer + 50, 2), 3);
  order("TQBR", "GAZP", shares, false, price_text(gazp_bid - 50, 2), 2);
  order("TQBR", "GAZP", shares, false, price_text(gazp_bid - 50, 2), 5);
  order("TQBR", "SBER", shares, true, price_text(best(kSber, true) + 50, 2), 10);
  order("TQBR", "GAZP", shares, true, price_text(gazp_bid - 300, 2), 4);
  order("TQBR", "SBER", shares, false, price_text(best(kSber, true) + 300, 2), 6);
  order("TQBR", "GAZP", shares, true, price_text(gazp_bid - 400, 2), 2);
  order("SPBFUT", "RIH7", futures, true, price_text(best(kRih7, true) + 5, 0), 2);
  order("SPBFUT", "RIH7", futures, false, price_text(best(kRih7, true) + 100, 0), 1);
  ASSERT_TRUE(wait_for([&] { return replies() == 10; }));
  const int64_t cancelled = server.with_day([](const auto& day) { return day.desk.orders()[7].number; });
  ASSERT_EQ(KelapiDoTransactionKillOrder(++trans, "TQBR", std::to_string(cancelled).c_str()), KELAPI_OK);

  // Stop orders of GAZP of every kind the order window sends, for the day
  // unless said: four that trigger at the next move, one that waits past
  // the day's end and one good till cancelled.
  struct Stop {
    const char *kind, *expiry, *side, *stop, *price, *co_board, *co_code, *linked, *offset, *spread;
  };
  const Stop stops[] = {
      {"1", "-1", "B", "1", "999", "", "", "", "", ""},            // the price is above 1.00: buys
      {"2", "-1", "B", "999", "999", "TQBR", "SBER", "", "", ""},  // SBER is below 999.00: buys
      {"3", "-1", "B", "1", "999", "", "", "1", "", ""},           // its linked order rests at 1.00 till then
      {"6", "-1", "S", "1", "", "", "", "", "0", "1"},             // armed at once, no offset: sells
      {"1", "-1", "B", "9999", "9999", "", "", "", "", ""},        // waits: expires with the day
      {"1", "0", "B", "9999", "9999", "", "", "", "", ""},         // waits: good till cancelled
  };
  for (const Stop& o : stops) {
    const std::string text = std::string("STOPORDERTYPE=") + o.kind + "|EXPIREDDATE=" + o.expiry + "|ACCOUNT=" +
                             shares + "|BUYSELL=" + o.side + "|CONDITION=4|STOPPRICE=" + o.stop +
                             "|TRANSFLAGS=37|SECBOARD=TQBR|SECCODE=GAZP|CO_SECCODE=" + o.co_code +
                             "|CO_SECBOARD=" + o.co_board + "|PRICE=" + o.price + "|QUANTITY=2|BROKERREF=" + client +
                             "|STOP_CO_PRICE=" + o.linked + "|OFFSET=" + o.offset + "|SPREAD=" + o.spread +
                             "|ORDERNUM=0";
    ASSERT_EQ(KelapiDoTransactionEx(++trans, "TQBR", 8192, text.c_str()), KELAPI_OK) << o.kind;
  }
  ASSERT_TRUE(wait_for([&] { return replies() == 17; }));
  server.move(3);
  ASSERT_TRUE(wait_for([&] { return server.steps() == 3; }));
  server.close_day();
  ASSERT_TRUE(wait_for([&] { return server.day_closed(); }));

  const auto stop_rows = server.with_day([](const auto& day) { return day.desk.stop_orders(); });
  ASSERT_EQ(stop_rows.size(), std::size(stops));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(stop_rows[i].placed_order, 0) << "stop order " << i << " triggered";
  EXPECT_EQ(stop_rows[4].flags & 0x3u, 0x2u) << "the day's stop order ended with the day";
  EXPECT_EQ(stop_rows[5].flags & 0x3u, 0x1u) << "good till cancelled";
  for (const auto& r : server.with_day([](const auto& day) { return day.desk.replies(); })) {
    EXPECT_EQ(r.status, sd::kReplyAccepted) << r.text;
  }

  // The model, from the desk's trade rows and the orders left resting.
  const std::vector<sd::DemoTrade> trades = server.with_day([](const auto& day) { return day.desk.trades(); });
  const Model model(trades, server.with_day([](const auto& day) { return day.desk.orders(); }));
  ASSERT_EQ(trades.size(), 10u) << "4 of GAZP, 1 of SBER, 1 of RIH7, 4 of the stop orders";
  // The terminal has every row and the books that follow them.
  ASSERT_TRUE(wait_for([&] {
    return m.tables().trades.size() == trades.size() && m.tables().money_limits.size() == 1 &&
           std::abs(m.tables().money_limits[0]->current_balance - model.money) < 0.005 &&
           std::abs(m.tables().money_limits[0]->locked - model.money_locked) < 0.005;
  })) << "money " << (m.tables().money_limits.empty() ? 0 : m.tables().money_limits[0]->current_balance) << " of "
      << model.money;
  ui::process_pending();

  const std::filesystem::path shots = std::filesystem::path(KELDA_SCREENSHOT_DIR) / "demo_day";
  std::filesystem::remove_all(shots);
  std::filesystem::create_directories(shots);
  const auto open_table = [&](UINT command) {
    ui::send_message(frame, ui::wm::command, command);
    auto* t = dynamic_cast<LimitRowsWnd*>(view.slot(view.active_slot()));
    EXPECT_NE(t, nullptr);
    return t;
  };
  const auto photograph = [&](const std::string& name) {
    ui::process_pending();
    EXPECT_TRUE(qt.save_screenshot((shots / (name + ".png")).string()));
  };
  // The figure of a row's column, and what the model says it is.
  const auto expect_cell = [&](const LimitRowsWnd& t, int record, const char* title, double expected,
                                double tolerance) {
    const std::u16string text = limit_cell(t, record, title);
    EXPECT_NEAR(cell_number(text), expected, tolerance)
        << t.caption() << " record " << record << " \"" << title << "\": " << to_narrow(text);
  };

  // Money: opening balance and limit 1,000,000.00 each, the limit fixed.
  LimitRowsWnd* money = open_table(cmd::money_limits);
  ASSERT_NE(money, nullptr);
  ASSERT_EQ(limit_records(*money), 1);
  const double limit = 1000000.0;
  const std::pair<const char*, double> money_cells[] = {
      {"Вход. остаток", 1000000.0},
      {"Вход. лимит", limit},
      {"Тек. остаток", model.money},
      {"Тек. лимит", limit},
      {"Заблокировано", model.money_locked},
      {"Всего", model.money + limit},
      {"Доступно", model.money + limit - model.money_locked},
      {"Баланс", model.money + limit - limit},
  };
  for (const auto& [title, value] : money_cells) expect_cell(*money, 0, title, value, 0.005);
  photograph("money_limits");

  // Securities: what the day opened with, what is held, what resting sells
  // promise; no limit of securities.
  LimitRowsWnd* depo = open_table(cmd::depo_limits);
  ASSERT_NE(depo, nullptr);
  ASSERT_EQ(limit_records(*depo), 2);
  for (int row = 0; row < 2; ++row) {
    const std::string name = to_narrow(limit_cell(*depo, row, "Бумага"));
    const std::string code = name == "Gazprom" ? "GAZP" : name == "Sberbank" ? "SBER" : name;
    ASSERT_TRUE(model.held.count(code)) << name;
    const double held = model.held.at(code);
    const double locked = model.locked.count(code) ? model.locked.at(code) : 0;
    const std::pair<const char*, double> depo_cells[] = {
        {"Вход. остаток", model.opening.at(code)},
        {"Вход. лимит", 0},
        {"Тек. остаток", held},
        {"Тек. лимит", 0},
        {"Заблокировано", locked},
        {"Всего", held},
        {"Доступно", held - locked},
        {"Баланс", held},
    };
    for (const auto& [title, value] : depo_cells) expect_cell(*depo, row, title, value, 0.5);
  }
  photograph("depo_limits");

  // Futures: the net position and the guarantee it and the resting orders
  // need.
  const double guarantee = static_cast<double>(sd::DemoAccounts::kFuturesGuarantee) / 100;
  LimitRowsWnd* futures_limits = open_table(cmd::futures_limits);
  ASSERT_NE(futures_limits, nullptr);
  ASSERT_EQ(limit_records(*futures_limits), 1);
  expect_cell(*futures_limits, 0, "Тек.чист.поз.", std::abs(model.futures) * guarantee, 0.005);
  expect_cell(*futures_limits, 0, "План.чист.поз.", (std::abs(model.futures) + model.futures_resting) * guarantee,
              0.005);
  photograph("futures_limits");
  LimitRowsWnd* holdings = open_table(cmd::futures_holdings);
  ASSERT_NE(holdings, nullptr);
  ASSERT_EQ(limit_records(*holdings), 1);
  expect_cell(*holdings, 0, "Вход.чист.поз.", model.futures_opening, 0.5);
  expect_cell(*holdings, 0, "Тек.чист.поз.", model.futures, 0.5);
  photograph("futures_holdings");

  // The terminal has the prices the market stands at after one more move
  // (values come with a move).
  server.move(1);
  ASSERT_TRUE(wait_for([&] { return server.steps() == 4; }));
  const auto prices = server.with_day([](const auto& day) { return day.market.classes(); });
  const auto terminal_value = [&](const std::string& security, const char* param) {
    const ClassRecord* cls = m.tables().find_class("TQBR");
    const SecurityRecord* sec = cls != nullptr ? cls->find_security(security) : nullptr;
    return sec == nullptr ? 0.0 : m.tables().values.get_value(sec->value_row, m.tables().values.find_column(param));
  };
  ASSERT_TRUE(wait_for([&] {
    for (const sd::DemoSecurity& sec : prices[0].securities) {
      if (!model.held.count(sec.code)) continue;
      if (std::abs(terminal_value(sec.code, "BID") - (sec.price - 1) / 100.0) > 1e-9) return false;
      if (std::abs(terminal_value(sec.code, "PREVPRICE") - sec.previous / 100.0) > 1e-9) return false;
    }
    return true;
  })) << "the terminal's prices are the market's";

  // The portfolio: the funds the day opened with (money and the holdings at
  // the previous price) and has now (money and the holdings at the bid).
  double opening_funds = 1000000.0, current_funds = model.money;
  for (const sd::DemoClass& c : prices) {
    for (const sd::DemoSecurity& sec : c.securities) {
      if (!model.held.count(sec.code)) continue;
      opening_funds += model.opening.at(sec.code) * sec.previous / 100.0;
      current_funds += model.held.at(sec.code) * (sec.price - 1) / 100.0;  // the best bid is a step below
    }
  }
  ui::send_message(frame, ui::wm::command, cmd::portfolio);
  auto* portfolio = dynamic_cast<MarginalRowsWnd*>(view.slot(view.active_slot()));
  ASSERT_NE(portfolio, nullptr);
  const auto figure = [&](const char* name) {
    const ui::ListViewControl lv{portfolio->list()};
    const std::u16string wanted = to_wide(cp1251(name));
    for (int i = 0; i < lv.item_count(); ++i) {
      if (lv.item_text(i, 0) == wanted) return cell_number(lv.item_text(i, 1));
    }
    return std::nan("");
  };
  ASSERT_TRUE(wait_for([&] { return !std::isnan(figure("ТекСредств")); }));
  portfolio->recompute(true);
  ui::process_pending();
  EXPECT_NEAR(figure("ВходСредств"), opening_funds, 0.005);
  EXPECT_NEAR(figure("ТекСредств"), current_funds, 0.005);
  EXPECT_NEAR(figure("Прибыль/убытки"), current_funds - opening_funds, 0.005);
  EXPECT_NEAR(figure("ПроцИзмен"), (current_funds - opening_funds) / opening_funds * 100, 0.005);
  photograph("portfolio");

  // "Макс" of a sell of GAZP at the bid: at least every share held and not
  // promised to a resting sell.
  OrderPrefill prefill;
  prefill.set_class("TQBR");
  prefill.set_security("GAZP");
  prefill.set_client(client);
  prefill.set_price(best(kGazp, false) / 100.0, 2);
  prefill.set_quantity(1);
  ASSERT_TRUE(open_order_window(prefill));
  auto* entry = dynamic_cast<OrderEntryWnd*>(view.slot(view.active_slot()));
  ASSERT_NE(entry, nullptr);
  const ui::DialogDriver d(entry->dialog().hwnd());
  d.click(order_id::sell);
  entry->dialog().recompute_max();
  const double free_gazp = model.held.at("GAZP") - (model.locked.count("GAZP") ? model.locked.at("GAZP") : 0);
  EXPECT_GE(cell_number(d.text(order_id::max)), free_gazp) << to_narrow(d.text(order_id::max));
  photograph("order_max");

  // Every interval a chart of GAZP offers moves with the market: the bar
  // that holds the market's moment (a minute interval's bar of 10:00, the
  // day's bar, the week's bar of the Sunday before, the month's of the 1st)
  // gains the volume of the next moves.
  script->on_dialog(kNewMarketWindowDialogId, [](ui::DialogDriver& d) {
    EXPECT_TRUE(d.choose(picker_id::class_list, u"Shares"));
    EXPECT_TRUE(d.choose(picker_id::security_list, u"Gazprom"));
    d.click(ui::id::ok);
  });
  ui::send_message(frame, ui::wm::command, cmd::chart);
  ui::process_pending();
  auto* chart = dynamic_cast<PriceChartWnd*>(view.slot(view.active_slot()));
  ASSERT_NE(chart, nullptr) << test::read_file_bytes(test::test_dir() / "infolog.txt");
  const struct {
    const char16_t* offered;
    int32_t minutes;
    int32_t date;
    uint16_t hour;
  } intervals[] = {{u"1", 1, 20240105, 10},          {u"5", 5, 20240105, 10},   {u"6", 6, 20240105, 10},
                   {u"10", 10, 20240105, 10},        {u"15", 15, 20240105, 10}, {u"20", 20, 20240105, 10},
                   {u"30", 30, 20240105, 10},        {u"60", 60, 20240105, 10}, {u"Дневной", -1, 20240105, 0},
                   {u"Недельный", -2, 20231231, 0}, {u"Месячный", -3, 20240101, 0}};
  int moves = server.steps();
  for (const auto& i : intervals) {
    script->on_dialog(kChartPropertiesDialogId, [&](ui::DialogDriver& d) {
      EXPECT_TRUE(d.choose(chart_props_id::interval, i.offered));
      d.click(ui::id::ok);
    });
    context_command(*chart, *script, chart_cmd::chart_properties);
    ASSERT_TRUE(wait_for([&] { return chart->config().minutes == i.minutes; })) << to_narrow(i.offered);
    double before = 0;
    ASSERT_TRUE(wait_for([&] { return candle_volume(*chart, i.date, i.hour, before); }))
        << to_narrow(i.offered) << ": no bar holds the market's moment";
    server.move(2);
    moves += 2;
    ASSERT_TRUE(wait_for([&] { return server.steps() == moves; }));
    EXPECT_TRUE(wait_for([&] {
      double now = 0;
      return candle_volume(*chart, i.date, i.hour, now) && now > before;
    })) << to_narrow(i.offered) << ": the chart stands still";
    // Every bar is made of the trades: the one holding the market's moment
    // of all GAZP's trades of the day (of the previous day's too for a week
    // or a month), the previous day's first bar of that day's minutes.
    const auto [today, minutes] = server.with_day([&](const auto& day) {
      double v = 0;
      for (const sd::DemoMinute& b : day.market.feeds().minutes(kGazp)) v += b.volume;
      return std::pair{v, day.market.feeds().history(kGazp, 1)};
    });
    double high = -1e300, low = 1e300, volume = 0;
    const int32_t end = i.minutes > 0 ? (600 + i.minutes) / 60 * 10000 + (600 + i.minutes) % 60 * 100 : 240000;
    for (const auto& b : minutes) {
      if (b.date != 20240104 || b.time >= end) continue;
      high = std::max(high, b.high / 100), low = std::min(low, b.low / 100), volume += b.volume;
    }
    const double held = today + (i.minutes < -1 ? volume : 0);
    EXPECT_TRUE(wait_for([&] {
      double now = 0;
      return candle_volume(*chart, i.date, i.hour, now) && now == held;
    })) << to_narrow(i.offered) << ": the bar does not hold the day's trades, " << held;
    if (i.minutes >= -1) {
      double h = 0, l = 0, v = 0;
      ASSERT_TRUE(candle(*chart, 20240104, i.minutes > 0 ? 10 : 0, h, l, v)) << to_narrow(i.offered);
      EXPECT_EQ(v, volume) << to_narrow(i.offered);
      EXPECT_NEAR(h, high, 1e-6) << to_narrow(i.offered);
      EXPECT_NEAR(l, low, 1e-6) << to_narrow(i.offered);
    }
  }
  photograph("chart_month");

  test_e2e::exit_through_menu(app, *script);
  EXPECT_FALSE(m.connected());
}

}  // namespace
}  // namespace kelda::terminal
