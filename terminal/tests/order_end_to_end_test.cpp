// The order window against the server double's demo desk, offscreen on the
// Qt backend: a stop order typed into the order window reaches the desk as
// the client library formats the window's text, stays active in the
// stop-orders window while the market is held, and triggers once the market
// moves again, placing an order that trades; the orders and trades windows
// show both. What the library or the desk refuses reaches the person as
// their own text, and every kind of stop order goes out as the desk reads it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "end_to_end_support.h"
#include "offscreen_terminal_ui.h"
#include "demo_server.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal/trade_windows.h"
#include "terminal_dialogs/order_entry.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"
#include "ui_qt/qt_ui.h"

namespace kelda::terminal {
namespace {

using test_e2e::wait_for;
using test_e2e::open_window;

// The text of a table's cell by the column's parameter code.
std::u16string cell(const TableWnd& w, int row, int code) {
  const TableLayout& l = w.layout();
  for (int k = 0; k < l.shown_count; ++k) {
    if (l.code[static_cast<std::size_t>(k)] == code) return w.list().item_text(row, k + 1);
  }
  return u"<no column>";
}

int rows(const TableWnd& w) { return w.list().item_count(); }

// A text field as the library sends it: blank-filled to its width.
std::string text_field(const std::string& value, std::size_t width) { return value + std::string(width - value.size(), ' '); }

TEST(OrderWindowEndToEnd, AStopOrderTypedInTheWindowRestsThenTriggersWhenTheMarketMoves) {
  DemoServer server(true);
  write_demo_work_folder(server.port());
  test_e2e::OffscreenTerminalUi offscreen;
  const std::shared_ptr<ui::ScriptedServices>& script = offscreen.script;
  TerminalApp app;
  register_table_windows();
  register_order_window();
  ASSERT_TRUE(app.init_instance());
  DataFeedManager& m = app.data();

  test_e2e::connect_to_demo(app, *script);
  ASSERT_TRUE(m.connected());
  ASSERT_TRUE(wait_for([&] { return m.started() && m.tables().classes.size() == 2; }));
  ClassRecord* shares = m.tables().find_class("TQBR");
  ASSERT_NE(shares, nullptr);
  // The demo firm's trading accounts come with the start.
  ASSERT_TRUE(wait_for([&] { return m.tables().accounts.size() == 2; }));
  const std::u16string account = to_wide(server_double::DemoAccounts::kShareAccount);

  auto* stops = open_window<StopOrdersWnd>(app, cmd::stop_orders);
  auto* orders = open_window<OrdersWnd>(app, cmd::orders);
  auto* trades = open_window<TradesWnd>(app, cmd::trades);
  auto* window = open_window<OrderEntryWnd>(app, cmd::new_order);
  ASSERT_TRUE(stops != nullptr && orders != nullptr && trades != nullptr && window != nullptr);

  // A buy stop at 100.50 with a limit of 300.00: GAZP trades near 160, so
  // the condition (price >= stop) holds at the market's next move, and the
  // order it places crosses the offers. The market is held until the stop
  // order has been seen active.
  server.hold(true);
  const ui::DialogDriver d(window->dialog().hwnd());
  ASSERT_TRUE(d.choose(order_id::class_list, u"Shares"));
  ASSERT_TRUE(d.choose(order_id::security, u"Gazprom"));
  ASSERT_TRUE(d.choose(order_id::account, account));
  d.set_text(order_id::client, u"C7");
  d.click(order_id::buy);
  d.set_text(order_id::price, u"300");
  d.set_text(order_id::quantity, u"4");
  d.click(order_id::stop);
  d.set_text(order_id::stop_price, u"100.5");
  EXPECT_EQ(d.text(order_id::condition), u">=");
  ASSERT_TRUE(d.enabled(ui::id::ok));
  script->answer_message_box(ui::id::yes,
                             u"Подать стоп-заявку с параметрами: класс [Shares], бумага [Gazprom], счет [" + account + u"], "
                             u"[ПОКУПКА], цена [300], кол-во [4], стоп-цена [100.5], клиент [C7], срок [СЕГОДНЯ]?");
  script->answer_message_box(ui::id::ok, u"registered");
  d.click(ui::id::ok);
  ASSERT_TRUE(wait_for([&] { return rows(*stops) == 1 && script->all_used(); }))
      << test::read_file_bytes(test::test_dir() / "infolog.txt");
  EXPECT_EQ(cell(*stops, 0, 11), u"Активна");
  EXPECT_EQ(cell(*stops, 0, 18), u"Limit");
  EXPECT_EQ(cell(*stops, 0, 5), u"100.50");
  EXPECT_EQ(cell(*stops, 0, 6), u"300.00");
  EXPECT_EQ(cell(*stops, 0, 7), u"4");
  EXPECT_EQ(cell(*stops, 0, 9), u"C7");
  EXPECT_EQ(cell(*stops, 0, 19), u"05.01.2024") << "no expiry date was chosen: for the trading day";
  EXPECT_EQ(rows(*orders), 0);

  // What the desk received: the window's values at the widths of the stop
  // kind's fields, in the kind's order, with no keys.
  const std::vector<server_double::DemoTransaction> received = server.transactions();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].trans_id, 2);
  const std::string zeros(12, '0');
  EXPECT_EQ(received[0].text, "1-0000001" + text_field(server_double::DemoAccounts::kShareAccount, 12) + "B4000000010050" + "0037" + text_field("TQBR", 12) +
                                  text_field("GAZP", 12) + std::string(24, ' ') + "000000030000" + "0000000004" +
                                  text_field("C7", 20) + zeros + zeros + zeros + zeros);
  const std::vector<server_double::DemoStopOrder> resting = server.stop_orders();
  ASSERT_EQ(resting.size(), 1u);
  EXPECT_EQ(resting[0].flags & 0x1u, 0x1u);

  // The market moves: the stop order triggers and its order trades.
  server.hold(false);
  ASSERT_TRUE(wait_for([&] { return cell(*stops, 0, 11) == u"Исполнена" && rows(*orders) == 1 && rows(*trades) == 1; }))
      << "stop " << to_narrow(cell(*stops, 0, 11)) << ", orders " << rows(*orders) << ", trades " << rows(*trades);
  const std::vector<server_double::DemoStopOrder> done = server.stop_orders();
  ASSERT_EQ(done.size(), 1u);
  ASSERT_NE(done[0].placed_order, 0);
  const std::u16string placed = to_wide(std::to_string(done[0].placed_order));
  EXPECT_EQ(cell(*stops, 0, 10), placed) << "the order it placed";
  EXPECT_EQ(cell(*stops, 0, 13), u"4") << "filled";
  EXPECT_EQ(cell(*orders, 0, 1), placed);
  EXPECT_EQ(cell(*orders, 0, 4), u"Покупка");
  EXPECT_EQ(cell(*orders, 0, 5), u"300.00");
  EXPECT_EQ(cell(*orders, 0, 11), u"Исполнена");
  EXPECT_EQ(cell(*trades, 0, 6), u"4");
  EXPECT_EQ(cell(*trades, 0, 8), account);
  const std::vector<server_double::DemoTrade> desk_trades = server.trades();
  ASSERT_EQ(desk_trades.size(), 1u);
  EXPECT_EQ(desk_trades[0].order_number, done[0].placed_order);
  EXPECT_TRUE(script->problems().empty());

  // Leave as a user does: the link closes before the terminal goes.
  test_e2e::exit_through_menu(app, *script);
  EXPECT_FALSE(m.connected());
}

// The order window's refusals over the real client library and the desk: a
// value the library refuses shows the library's text under "Ошибка", sends
// nothing and keeps the form; a value the desk refuses comes back as the
// desk's own text in the reply box. Numbers typed with a comma go out in the
// security's scale, each kind of stop order (one with an expiry date) as
// the desk's fields read it, whatever the process's numeric locale.
TEST(OrderWindowEndToEnd, RefusalsOfTheLibraryAndTheDeskReachThePersonWithTheirText) {
  DemoServer server(true);
  write_demo_work_folder(server.port());
  test_e2e::OffscreenTerminalUi offscreen;
  const std::shared_ptr<ui::ScriptedServices>& script = offscreen.script;
  // The user interface keeps the C numeric locale; the road from the form
  // to the wire must not need it: the whole process runs Russian here.
  struct LocaleKept {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ~LocaleKept() { std::setlocale(LC_ALL, saved.c_str()); }
  } kept;
  if (std::setlocale(LC_ALL, "ru_RU.UTF-8") == nullptr) GTEST_SKIP() << "ru_RU.UTF-8 is not installed";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  TerminalApp app;
  register_order_window();
  ASSERT_TRUE(app.init_instance());
  DataFeedManager& m = app.data();
  test_e2e::connect_to_demo(app, *script);
  ASSERT_TRUE(wait_for([&] { return m.started() && m.tables().classes.size() == 2 && m.tables().accounts.size() == 2; }));
  server.hold(true);  // no stop order triggers while the test looks at them
  auto* window = open_window<OrderEntryWnd>(app, cmd::new_order);
  ASSERT_NE(window, nullptr);
  const ui::DialogDriver d(window->dialog().hwnd());
  ASSERT_TRUE(d.choose(order_id::class_list, u"Shares"));
  ASSERT_TRUE(d.choose(order_id::security, u"Gazprom"));
  ASSERT_TRUE(d.choose(order_id::account, to_wide(server_double::DemoAccounts::kShareAccount)));
  d.click(order_id::buy);
  d.set_text(order_id::price, u"160,5");
  d.set_text(order_id::quantity, u"3");

  // The new order's client code field is 12 characters wide: a longer code
  // is refused by the library, not cut.
  d.set_text(order_id::client, u"C7-0123456789");
  script->answer_message_box(ui::id::yes, u"клиент [C7-0123456789]");
  script->answer_message_box(ui::id::ok, u"Parameter has invalid length.");
  d.click(ui::id::ok);
  EXPECT_TRUE(script->all_used());
  EXPECT_TRUE(server.transactions().empty());
  EXPECT_EQ(d.text(order_id::client), u"C7-0123456789");
  EXPECT_EQ(d.text(order_id::price), u"160,5");

  // A quantity of 0 passes the form and the library; the desk refuses it.
  d.set_text(order_id::client, u"C7");
  d.set_text(order_id::quantity, u"0");
  script->answer_message_box(ui::id::yes, u"цена [160,5], кол-во [0]");
  script->answer_message_box(ui::id::ok, u"Wrong price or quantity");
  d.click(ui::id::ok);
  ASSERT_TRUE(wait_for([&] { return script->all_used(); })) << "the desk's reply is shown";
  const std::vector<ui::ScriptedServices::Asked> boxes = script->asked(ui::ScriptedServices::Asked::Kind::message_box);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().caption, u"Результат транзакции");
  std::vector<server_double::DemoTransaction> received = server.transactions();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].values["PRICE"], "000000016050") << "the comma read as the point, scale 2";
  EXPECT_EQ(received[0].values["QUANTITY"], "0000000000");

  // Each kind of stop order: the reversed condition names its own security,
  // the linked order its price, the take-profit its offset and spread with
  // an empty price.
  d.set_text(order_id::quantity, u"3");
  d.click(order_id::stop);
  d.set_text(order_id::stop_price, u"150,25");
  ui::UpDownNotify up;  // one step up by the spinner: written with the point
  up.hdr.from = d.item(order_id::stop_price_spin);
  up.hdr.id_from = order_id::stop_price_spin;
  up.hdr.code = ui::udn::delta_pos;
  up.delta = -1;
  ui::send_message(d.dialog(), ui::wm::notify, order_id::stop_price_spin, reinterpret_cast<LPARAM>(&up));
  EXPECT_EQ(d.text(order_id::stop_price), u"150.26");
  // Each one is confirmed, sent, and its reply box answered before the next:
  // the scripted answers go in the order the boxes come.
  auto send = [&](const std::u16string& confirmation, std::size_t sent) {
    script->answer_message_box(ui::id::yes, confirmation);
    script->answer_message_box(ui::id::ok, u"registered");
    d.click(ui::id::ok);
    return wait_for([&] { return script->all_used() && server.transactions().size() == sent; });
  };
  d.click(order_id::condition);  // a buy at "<=": the reversed kind
  d.click(order_id::expiry);     // until the trading date the picker shows
  ASSERT_TRUE(send(u"стоп-цена [150.26], с условием [<=], клиент [C7], срок [05.01.2024]", 2));
  d.click(order_id::linked);
  d.set_text(order_id::linked_price, u"170,1");
  ASSERT_TRUE(send(u"цена связ. заявки [170,1]", 3));
  d.set_text(order_id::price, u"");
  d.click(order_id::take_profit);
  d.set_text(order_id::offset, u"1,5");
  d.set_text(order_id::spread, u"0,1");
  ASSERT_TRUE(send(u"отступ [1,5], спрэд [0,1]", 4));
  received = server.transactions();
  EXPECT_EQ(received[1].values["STOPORDERTYPE"], "2");
  EXPECT_EQ(received[1].values["STOPPRICE"], "000000015026");
  EXPECT_EQ(received[1].values["CO_SECCODE"], "GAZP");
  EXPECT_EQ(received[1].values["CO_SECBOARD"], "TQBR");
  EXPECT_EQ(received[1].values["EXPIREDDATE"], "20240105");
  EXPECT_EQ(received[1].values["TRANSFLAGS"], "0005");
  EXPECT_EQ(received[2].values["EXPIREDDATE"], "-0000001") << "a linked order clears the expiry";
  EXPECT_EQ(received[2].values["STOPORDERTYPE"], "3");
  EXPECT_EQ(received[2].values["STOP_CO_PRICE"], "000000017010");
  EXPECT_EQ(received[3].values["STOPORDERTYPE"], "6");
  EXPECT_EQ(received[3].values["PRICE"], "000000000000");
  EXPECT_EQ(received[3].values["OFFSET"], "000000000150");
  EXPECT_EQ(received[3].values["SPREAD"], "000000000010");
  EXPECT_EQ(server.stop_orders().size(), 3u);
  EXPECT_TRUE(script->problems().empty());

  test_e2e::exit_through_menu(app, *script);
}

// A reconnect empties the window's lists and fills them again from the new
// session. The order typed before it is the order the window shows after it:
// the same class, security and account, with the price, quantity and
// direction typed for them, and it is that security the desk receives.
// While the link is down a tap on "Подать заявку" says so before any
// confirmation.
TEST(OrderWindowEndToEnd, AnOrderTypedBeforeAReconnectIsTheOrderSentAfterIt) {
  DemoServer server(true);
  write_demo_work_folder(server.port());
  test_e2e::OffscreenTerminalUi offscreen;
  const std::shared_ptr<ui::ScriptedServices>& script = offscreen.script;
  TerminalApp app;
  register_order_window();
  ASSERT_TRUE(app.init_instance());
  DataFeedManager& m = app.data();
  const auto session_ready = [&] {
    return m.connected() && m.started() && m.tables().classes.size() == 2 && m.tables().accounts.size() == 2;
  };
  test_e2e::connect_to_demo(app, *script);
  ASSERT_TRUE(wait_for(session_ready));
  server.hold(true);
  auto* window = open_window<OrderEntryWnd>(app, cmd::new_order);
  ASSERT_NE(window, nullptr);
  const ui::DialogDriver d(window->dialog().hwnd());
  const std::u16string account = to_wide(server_double::DemoAccounts::kShareAccount);
  ASSERT_TRUE(d.choose(order_id::class_list, u"Shares"));
  ASSERT_TRUE(d.choose(order_id::security, u"Lukoil"));
  ASSERT_TRUE(d.choose(order_id::account, account));
  d.set_text(order_id::client, u"C7");
  d.click(order_id::sell);
  d.set_text(order_id::price, u"6500.3");
  d.set_text(order_id::quantity, u"30");
  ASSERT_TRUE(d.enabled(ui::id::ok));

  ui::send_message(app.frame()->hwnd(), ui::wm::command, cmd::disconnect);
  ASSERT_FALSE(m.connected());
  script->answer_message_box(ui::id::ok, u"Нет соединения с сервером");
  d.click(ui::id::ok);
  EXPECT_TRUE(script->all_used());
  const std::vector<ui::ScriptedServices::Asked> boxes = script->asked(ui::ScriptedServices::Asked::Kind::message_box);
  ASSERT_EQ(boxes.size(), 1u) << "no confirmation of an order that cannot go";
  EXPECT_EQ(boxes[0].caption, u"Ошибка");

  test_e2e::connect_to_demo(app, *script);
  ASSERT_TRUE(wait_for(session_ready));
  EXPECT_EQ(server.sessions(), 2);
  ASSERT_TRUE(wait_for([&] { return d.enabled(ui::id::ok); }));
  const struct {
    int id;
    std::u16string shown;
  } kept[] = {{order_id::class_list, u"Shares"}, {order_id::security, u"Lukoil"}, {order_id::account, account},
              {order_id::client, u"C7"},         {order_id::price, u"6500.3"},    {order_id::quantity, u"30"}};
  for (const auto& k : kept) EXPECT_EQ(d.text(k.id), k.shown) << k.id;
  EXPECT_EQ(window->dialog().direction(), 1) << "a sell";

  script->answer_message_box(ui::id::yes, u"класс [Shares], бумага [Lukoil], счет [" + account +
                                              u"], [ПРОДАЖА], цена [6500.3], кол-во [30], клиент [C7]?");
  script->answer_message_box(ui::id::ok, u"");  // the desk's reply
  d.click(ui::id::ok);
  ASSERT_TRUE(wait_for([&] { return script->all_used() && server.transactions().size() == 1; }))
      << test::read_file_bytes(test::test_dir() / "infolog.txt");
  std::vector<server_double::DemoTransaction> received = server.transactions();
  EXPECT_EQ(received[0].values["SECCODE"], "LKOH");
  EXPECT_EQ(received[0].values["QUANTITY"], "0000000030");

  test_e2e::exit_through_menu(app, *script);
}

}  // namespace
}  // namespace kelda::terminal
