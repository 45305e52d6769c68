// The table windows: rows filled from the data manager's tables and from
// later records, cell texts by column code, state colours and the filled
// beep, cancelling from the menu, column layouts read from and written to the
// window-table file, the limits windows' row indexes and transposed view, and
// a new trade or order update whose cost does not grow with the rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_client.h"
#include "terminal/layout_files.h"
#include "terminal/limit_windows.h"
#include "terminal/login_dialog.h"
#include "terminal/order_prefill.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal/trade_windows.h"
#include "testsupport/test_dir.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/screen.h"
#include "ui/testing.h"
#include "ui/window.h"

namespace kelda::terminal {
namespace {

// Reaches the protected menu hooks of an orders window.
class OrdersProbe : public OrdersWnd {
 public:
  using OrdersWnd::add_menu_entries;
  using OrdersWnd::on_menu_command;
  using OrdersWnd::row_color;
};

// Converts a UTF-8 literal to cp1251 and then to a wide string, so the expected Cyrillic texts can
// be written readably and compared with the list's wide cell texts.
std::u16string w(const char* utf8) { return to_wide(cp1251(utf8)); }

// Gives each test a headless UI and a fake client, and after start() a terminal app whose tables
// hold class 7 "TQBR" with security 3 "GAZP" at scale 2. Members are destroyed in reverse order,
// so the app goes before the client and the UI it was built on.
class TerminalTables : public ::testing::Test {
 protected:
  // Runs before each test and ahead of start(). It points KELDAMOBILE_HOME at the test directory,
  // which is where the tests write pdainfo.tcf and read infolog.txt.
  void SetUp() override {
    ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
    reset_log();
    register_table_windows();
  }
  // Must run before t(), view() or table(), because they all dereference app. An ASSERT failing
  // here returns only from this helper, so add_class is skipped but the test body still goes on.
  void start() {
    app = std::make_unique<TerminalApp>(client);
    ASSERT_TRUE(app->init_instance());
    add_class();
  }
  // Each record's pointer is taken before the std::move, because the unique_ptr is null once
  // moved. The by-number maps keep those raw pointers, which stay valid since moving a unique_ptr
  // does not move the object it owns.
  void add_class() {
    auto cls = std::make_unique<ClassRecord>();
    cls->record.class_number = 7;
    std::strcpy(cls->record.code, "TQBR");
    std::strcpy(cls->record.name, "Shares");
    auto sec = std::make_unique<SecurityRecord>();
    sec->record.security_number = 3;
    sec->record.scale = 2;
    std::strcpy(sec->record.code, "GAZP");
    std::strcpy(sec->record.name, "Gazprom");
    cls->security_by_number[3] = sec.get();
    cls->securities["GAZP"] = std::move(sec);
    t().class_by_number[7] = cls.get();
    t().classes["TQBR"] = std::move(cls);
  }
  // These are the same tables that the windows fill from and that clear_tables() empties.
  Tables& t() { return app->data().tables(); }
  MainView& view() { return app->frame()->view(); }
  // Opens the window the menu command names in a free slot. It assumes that window is a TableWnd.
  TableWnd& table(UINT command) {
    const int slot = view().create_window_for_command(command);
    return *dynamic_cast<TableWnd*>(view().slot(slot));
  }
  // Time 93005 shows as 09:30:05, and price 123.4 at scale 2 shows as 123.40. The value 185100 is
  // 123.4 x 1500. The reference stays valid as more trades are pushed, because the vector holds
  // owning pointers and the records never move.
  KelapiTradeRecord& add_trade(double number, uint32_t security = 3) {
    auto r = std::make_unique<KelapiTradeRecord>();
    r->trade_number = number;
    r->class_number = 7;
    r->security_number = security;
    r->time = 93005;
    r->price = 123.4;
    r->quantity = 1500;
    r->value = 185100;
    r->sell = 1;
    std::strcpy(r->account, "L01");
    t().trades.push_back(std::move(r));
    return *t().trades.back();
  }
  // Order numbers are 5000 plus the row, so row 3 is the 5003 that the cancel question names.
  KelapiOrderRecord& add_order(uint32_t row, uint32_t flags) {
    auto r = std::make_unique<KelapiOrderRecord>();
    r->row_number = row;
    r->order_number = 5000 + row;
    r->class_number = 7;
    r->security_number = 3;
    r->flags = flags;
    t().orders.push_back(std::move(r));
    return *t().orders.back();
  }
  // Returns the shown text, not the record value, so the formatting (scale, grouping, names) is
  // part of what is checked.
  static std::u16string cell(const TableWnd& wnd, int row, int column) { return wnd.list().item_text(row, column); }

  // Declared first so that it outlives the client and the app.
  ui::HeadlessUi ui;
  FakeClient client;
  std::unique_ptr<TerminalApp> app;
};

TEST_F(TerminalTables, TradesFillFromTheTableAndFollowNewTrades) {
  // Both settings are set before the window opens, so its first fill already uses class names and
  // digit grouping.
  start();
  add_trade(11);
  add_trade(12, 99);  // a security nobody knows: not shown
  app->data().settings().class_names = true;
  app->data().settings().digit_grouping = true;
  TableWnd& trades = table(cmd::trades);
  // Only one row shows, because trade 12 names security 99, which no class holds.
  ASSERT_EQ(trades.list().item_count(), 1);
  ASSERT_EQ(trades.list().column_count(), 10);
  EXPECT_EQ(trades.list().column_title(1), w("N Сделки"));
  // Column 0 is the running row number, not a record field.
  EXPECT_EQ(cell(trades, 0, 0), u"1");
  EXPECT_EQ(cell(trades, 0, 1), u"11");
  EXPECT_EQ(cell(trades, 0, 2), u"09:30:05");
  EXPECT_EQ(cell(trades, 0, 3), u"Gazprom [Shares]");
  EXPECT_EQ(cell(trades, 0, 4), w("Продажа"));
  EXPECT_EQ(cell(trades, 0, 5), u"123.40");
  // Digit grouping splits thousands with a space: 1500 shows as "1 500" and 185100 at scale 2 as
  // "185 100.00".
  EXPECT_EQ(cell(trades, 0, 6), u"1 500");
  EXPECT_EQ(cell(trades, 0, 7), u"185 100.00");
  EXPECT_EQ(cell(trades, 0, 8), u"L01");

  // A trade fanned out after the fill is appended as row 2, and its number column continues the
  // count.
  view().fan_out_trade(add_trade(13));
  ASSERT_EQ(trades.list().item_count(), 2);
  EXPECT_EQ(cell(trades, 1, 0), u"2");
  EXPECT_EQ(cell(trades, 1, 1), u"13");
  app->data().settings().class_names = false;
  // The window re-reads the class-names setting only on this message. The already shown cell then
  // loses its "[Shares]".
  ui::send_message(trades.hwnd(), UM_CLASSNAME, 0);
  EXPECT_EQ(cell(trades, 1, 3), u"Gazprom");
  // Clearing the tables also empties the open list.
  app->data().clear_tables();
  EXPECT_EQ(trades.list().item_count(), 0);
}

// A table's list that takes the focus puts away the input-panel button and
// the panel that an order window (or another typing window) raised.
TEST_F(TerminalTables, AListTakingTheFocusPutsTheInputPanelAway) {
  start();
  // The same rule is checked on a trades, an orders and a money-limits window.
  for (const UINT command : {cmd::trades, cmd::orders, cmd::money_limits}) {
    TableWnd& table_window = table(command);
    EXPECT_EQ(ui::get_focus(), table_window.list().hwnd) << "the window opened gave its list the keys";
    // The focus is cleared first so that the following set_focus is a real change the list reacts
    // to.
    ui::set_focus(ui::Hwnd{});  // taken away, for the list to take them anew
    app->data().input_panel_button = true;
    ui::show_input_panel(true);
    // Taking the focus clears both the data manager's button flag and the shown input panel.
    ui::set_focus(table_window.list().hwnd);
    EXPECT_FALSE(app->data().input_panel_button) << command;
    EXPECT_FALSE(ui::input_panel_shown()) << command;
    EXPECT_EQ(ui::get_focus(), table_window.list().hwnd) << "the list still takes the focus";
  }
}

// Opened from the menu, a table window gives its list the keys: the wheel
// turned over the rows scrolls them, three a notch, and back.
TEST_F(TerminalTables, TheWheelOverATableOpenedFromTheMenuScrollsItsRows) {
  start();
  // Sixty rows are more than the headless screen shows, so there is room to scroll.
  for (int i = 0; i < 60; ++i) add_trade(100 + i);
  // Sent as the frame's command message, as the menu would send it. The new window becomes the
  // active slot.
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::trades);
  auto* trades = dynamic_cast<TableWnd*>(view().slot(view().active_slot()));
  ASSERT_NE(trades, nullptr);
  ASSERT_EQ(trades->list().item_count(), 60);
  const ui::Hwnd list = trades->list().hwnd;
  // A delta of -120 is one notch toward the end, and it moves the top row from 0 to 3.
  ui::scripted::wheel_at(list, POINT{20, 40}, -120);
  EXPECT_EQ(ui::send_message(list, ui::lvm::get_top_index), 3) << "a notch down";
  ui::scripted::wheel_at(list, POINT{20, 40}, 120);
  EXPECT_EQ(ui::send_message(list, ui::lvm::get_top_index), 0) << "a notch up";
}

TEST_F(TerminalTables, AnOrderChangesInPlaceWithItsColourAndBeepsWhenFilled) {
  start();
  // This probe is created as a child of the view outside any slot, so the test destroys it itself
  // at the end.
  auto owned = std::make_unique<OrdersProbe>();
  OrdersProbe& probe = *owned;
  ui::CreateParams p;
  p.style = ui::ws::child;
  p.parent = view().hwnd();
  ASSERT_TRUE(probe.create(p));
  // Beeps are counted from here, because the headless UI's count is global.
  const int beeps = ui::beep_count();
  // Flags 0x1 give the row the colour 0x0000FF.
  KelapiOrderRecord& first = add_order(1, 0x1);
  probe.on_order(first);
  EXPECT_EQ(probe.row_color(probe.list().item_data(0)), 0x0000FFu);
  // A second record with the same row number replaces row 0 in place rather than adding a row.
  KelapiOrderRecord& filled = add_order(1, 0x0);
  probe.on_order(filled);
  probe.on_order(filled);
  EXPECT_EQ(probe.list().item_count(), 1);
  // Only updates of a row already shown can beep, and each filled update beeps again.
  EXPECT_EQ(ui::beep_count() - beeps, 2) << "every update of a filled order beeps";
  EXPECT_EQ(probe.row_color(probe.list().item_data(0)), 0xFF0000u);
  EXPECT_EQ(cell(probe, 0, 11), w("Исполнена"));
  // Row 2 arrives already filled, but it is new to the list, so the count stays at 2.
  probe.on_order(add_order(2, 0x0));  // new and filled: no beep
  probe.on_order(add_order(3, 0x3));
  EXPECT_EQ(ui::beep_count() - beeps, 2);
  // List index 2 is the order with row number 3.
  EXPECT_EQ(probe.row_color(probe.list().item_data(2)), 0x0000FFu);
  EXPECT_EQ(cell(probe, 2, 11), w("Активна"));

  // Disconnected: the cancel entry is greyed even for an active order.
  probe.list().set_item_state(2, ui::lvis::selected, ui::lvis::selected);
  // The fixture never connected, so the entry is added but greyed even though row 2 is active.
  const ui::Hmenu menu = ui::create_popup_menu();
  probe.add_menu_entries(menu);
  EXPECT_NE(ui::get_menu_state(menu, kKillOrderCommand, ui::mf::by_command) & ui::mf::grayed, 0);
  ui::destroy_menu(menu);

  // The client refuses the cancel. The scripted yes answers the question naming 5003, and the ok
  // dismisses the box that follows.
  client.kill_result = KELAPI_E_INVALIDARG;
  ui.script().answer_message_box(ui::id::yes, w("Снять заявку\nс номером 5003?"));
  ui.script().answer_message_box(ui::id::ok);
  probe.on_menu_command(kKillOrderCommand);
  // The fake client records the class code and order number it was asked to kill, even when it
  // returns an error.
  EXPECT_EQ(client.killed, "TQBR 5003");
  // Both scripted boxes were shown, the second after the refused cancel.
  EXPECT_TRUE(ui.script().all_used());
  probe.destroy();
}

// Stored widths below 1 take the default widths of the screen's scale when
// the columns are built; a stored 0 reads as 60 pixels.
TEST(TableLayoutOnAScaledScreen, WidthsBelowOneTakeTheScaledDefaults) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
  // This screen config gives a scale of 2.0, which the next line checks before any window is
  // built.
  ui::HeadlessUi ui(ui::ScreenConfig{480, 640, 192});
  ASSERT_DOUBLE_EQ(ui::scale_x(), 2.0);
  register_table_windows();
  // All four stored widths are below 1, including the int minimum. Column 0 has no stored code,
  // and columns 1 to 3 take codes 1 to 3.
  test::write_file_bytes(test::test_dir() / "pdainfo.tcf",
                         "[TradesWnd]\nnumpars=3\npar0width=-3\npar1width=-5\npar2width=0\npar3width=-2147483648\n"
                         "par1code=1\npar2code=2\npar3code=3\n\n");
  FakeClient client;
  TerminalApp app(client);
  ASSERT_TRUE(app.init_instance());
  MainView& view = app.frame()->view();
  const auto& trades = dynamic_cast<const TableWnd&>(*view.slot(view.create_window_for_command(cmd::trades)));
  ASSERT_EQ(trades.list().column_count(), 4);
  // Defaults of 30 and 60 pixels are doubled by the scale, giving 60 and 120. The stored 0 of
  // column 2 stays at 60 unscaled, and the int minimum of column 3 takes the scaled 120.
  EXPECT_EQ(trades.list().column_width(0), 60) << "30 x 2";
  EXPECT_EQ(trades.list().column_width(1), 120) << "60 x 2";
  EXPECT_EQ(trades.list().column_width(2), 60);
  EXPECT_EQ(trades.list().column_width(3), 120);
}

// A menu or a question that runs the message loop may see the tables cleared
// (a reconnect) before it returns: cancelling then uses what it copied, never
// a record or class that went with the tables.
TEST_F(TerminalTables, CancellingOutlivesTablesClearedWhileTheMenuOrTheQuestionIsOpen) {
  // Stands in for the UI services. Inside the question box or the popup menu it runs a one-shot
  // step, as a message loop running there could, then answers yes or picks the cancel entry.
  class Reentering final : public ui::Services {
   public:
    int message_box(const ui::MessageBoxRequest& request) override {
      // The text is recorded before the step runs, so it shows what was asked before the tables
      // went.
      boxes.push_back(request.text);
      run(in_box);
      return ui::id::yes;
    }
    std::optional<ui::FileDialogResult> file_dialog(const ui::FileDialogRequest&) override { return {}; }
    void run_modal(ui::ModalSession&) override {}
    UINT track_popup_menu(const ui::PopupMenuRequest&) override {
      run(in_menu);
      return kKillOrderCommand;
    }
    std::function<void()> in_menu, in_box;
    std::vector<std::u16string> boxes;

   private:
    // The step is swapped out for nullptr before it is called, so it runs at most once even if it
    // opens another box.
    static void run(std::function<void()>& step) {
      if (step) std::exchange(step, nullptr)();
    }
  };
  start();
  // Connected and started: the cancel entry is offered.
  ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  ASSERT_TRUE(app->data().connect_to_server(false));
  KelapiStartInfo info{};
  // A start event is fed straight to the feed manager, and process_pending delivers whatever it
  // posted before the state is checked.
  DataFeedManager::on_client_event(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
  ui::process_pending();
  ASSERT_TRUE(app->data().connected() && app->data().started());
  const auto services = std::make_shared<Reentering>();
  // set_services returns the services it replaced, and they are put back after the loop.
  const std::shared_ptr<ui::Services> old = ui::set_services(services);
  for (const bool in_menu : {true, false}) {
    SCOPED_TRACE(in_menu ? "cleared while the menu is open" : "cleared while the question is open");
    // The class is added again on the second pass, because the first pass's clear_tables removed
    // it.
    if (t().find_class(7u) == nullptr) add_class();
    add_order(1, 0x1);
    TableWnd& orders = table(cmd::orders);
    ASSERT_EQ(orders.list().item_count(), 1);
    orders.list().set_item_state(0, ui::lvis::selected, ui::lvis::selected);
    (in_menu ? services->in_menu : services->in_box) = [&] { app->data().clear_tables(); };
    services->boxes.clear();
    client.killed.clear();
    ui::GestureNotify gesture;
    gesture.hdr.from = orders.list().hwnd;
    gesture.hdr.id_from = kTableListId;
    gesture.hdr.code = ui::gn::context_menu;
    // A context-menu gesture from the list, sent to its window as a notify message, opens the menu
    // that offers the cancel.
    ui::send_message(orders.hwnd(), ui::wm::notify, kTableListId, reinterpret_cast<LPARAM>(&gesture));
    EXPECT_EQ(orders.list().item_count(), 0);
    // When the tables are cleared in the menu, no row is left: no question is asked and nothing is
    // killed.
    if (in_menu) {
      EXPECT_TRUE(services->boxes.empty()) << "no row is left to cancel";
      EXPECT_EQ(client.killed, "");
    } else {
      // When the tables are cleared in the question, the cancel still goes out with the class code
      // and number copied before the box opened.
      ASSERT_EQ(services->boxes.size(), 1u);
      EXPECT_EQ(services->boxes[0], w("Снять заявку\nс номером 5001?"));
      EXPECT_EQ(client.killed, "TQBR 5001") << "the codes asked about are sent";
    }
    // The window is closed so that the next pass opens a fresh one on the re-added order.
    view().close_active_window();
  }
  ui::set_services(old);
}

// A new trade and an order found again by its number cost their lists as many
// messages among 2,000 rows as among 1,000: no event walks the rows.
TEST_F(TerminalTables, ANewTradeOrAnOrderUpdateCostsTheListTheSameWhateverItsRows) {
  start();
  TableWnd& trades = table(cmd::trades);
  TableWnd& orders = table(cmd::orders);
  // Every message the two lists are sent from now on is counted.
  auto sent = std::make_shared<int>(0);
  for (const ui::Hwnd list : {trades.list().hwnd, orders.list().hwnd}) {
    // The replaced procedure is kept in a shared_ptr captured by the new one, which counts the
    // message and then forwards it unchanged.
    auto previous = std::make_shared<ui::WindowProcedure>();
    *previous = ui::set_window_procedure(list, [sent, previous](ui::Hwnd h, UINT m, WPARAM wp, LPARAM lp) {
      ++*sent;
      return (*previous)(h, m, wp, lp);
    });
  }
  uint32_t rows = 0;
  // Messages of one new trade and of one update of the order in the middle.
  auto cost_at = [&](uint32_t count) {
    // rows persists across calls, so the second call adds only rows 1001 to 2000 to the thousand
    // already there.
    for (; rows < count; ++rows) {
      view().fan_out_trade(add_trade(rows + 1));
      view().fan_out_order(add_order(rows + 1, 0x1));
    }
    *sent = 0;
    // Trade number 0 is a new record each time and is appended. The order with half the count as
    // its row already exists and is updated in place.
    view().fan_out_trade(add_trade(0));
    view().fan_out_order(add_order(count / 2, 0x3));
    return *sent;
  };
  const int at_1000 = cost_at(1000);
  const int at_2000 = cost_at(2000);
  // The 2000 filled trades plus the two measured ones make 2002 rows, because trades are not
  // merged by number.
  EXPECT_EQ(trades.list().item_count(), 2002);
  // Orders stay at 2000, because each measured update found its existing row.
  EXPECT_EQ(orders.list().item_count(), 2000);
  EXPECT_EQ(at_2000, at_1000);
  // The bound shows the cost is a small constant rather than one that merely matches at both
  // sizes.
  EXPECT_LT(at_1000, 100);
}

TEST_F(TerminalTables, StopOrderCellsShowOnlyTheirKindsConditions) {
  start();
  auto take_profit = std::make_unique<KelapiStopOrderRecord>();
  take_profit->row_number = 1;
  take_profit->class_number = 7;
  take_profit->security_number = 3;
  take_profit->kind = 6;
  take_profit->offset = 1.5;
  take_profit->spread = 0.25;
  take_profit->options = 0x8;
  take_profit->expiry_date = 20240131;
  // The limit copies the take-profit's offset, spread and options, so any blank cell comes from
  // its kind alone.
  auto limit = std::make_unique<KelapiStopOrderRecord>(*take_profit);
  limit->row_number = 2;
  limit->kind = 1;
  limit->expiry_date = 0;
  t().stop_orders.push_back(std::move(take_profit));
  t().stop_orders.push_back(std::move(limit));
  TableWnd& stops = table(cmd::stop_orders);
  ASSERT_EQ(stops.list().item_count(), 2);
  // Default order: ... 15 "Цена связ. заявки", 14, 16 "Отступ", 17 "Спрэд", 11, 19 "Срок".
  EXPECT_EQ(stops.list().column_title(16), w("Отступ"));
  EXPECT_EQ(cell(stops, 0, 3), u"TakeProfit");
  // The offset shows with a percent sign and the spread without one, both at scale 2.
  EXPECT_EQ(cell(stops, 0, 16), u"1.50%");
  EXPECT_EQ(cell(stops, 0, 17), u"0.25");
  // The expiry 20240131 shows as day.month.year. The limit's expiry of 0 instead shows the
  // till-cancelled text.
  EXPECT_EQ(cell(stops, 0, 19), u"31.01.2024");
  // These columns stay empty for kind 1, though the record carries values for them.
  for (int column : {14, 15, 16, 17}) EXPECT_EQ(cell(stops, 1, column), u"") << column;
  EXPECT_EQ(cell(stops, 1, 3), u"Limit");
  EXPECT_EQ(cell(stops, 1, 19), w("До отмены"));
}

// A double tap on a row hands the order window the row's order: trades and
// orders the instrument, account, client, price, quantity and direction
// (flags 0xEF); stop orders also the stop price (0xFF), with the linked
// order's price (kind 3), the offset and spread (kind 6) and the expiry date
// unless the stop order runs till cancelled.
TEST_F(TerminalTables, ADoubleTapOnARowHandsTheOrderWindowItsOrder) {
  start();
  std::vector<OrderPrefill> handed;
  // The opener is replaced so that each prefill is captured instead of opening an order window. It
  // is reset to nullptr at the end so no later test sees it.
  set_order_window_opener([&handed](const OrderPrefill& p) {
    handed.push_back(p);
    return true;
  });
  KelapiTradeRecord& trade = add_trade(1);
  std::strcpy(trade.comment, "C1");
  KelapiOrderRecord& order = add_order(1, 0x1);
  order.price = 99.5;
  order.quantity = 3;
  std::strcpy(order.account, "L02");
  auto stop = [&](uint32_t row, int32_t kind, uint32_t flags, uint32_t options, int32_t expiry) {
    auto r = std::make_unique<KelapiStopOrderRecord>();
    r->row_number = row;
    r->class_number = 7;
    r->security_number = 3;
    r->kind = kind;
    r->flags = flags;
    r->options = options;
    r->expiry_date = expiry;
    r->price = 120;
    r->stop_price = 118.5;
    r->quantity = 4;
    r->linked_price = 101.25;
    r->offset = 1.5;
    r->spread = 0.25;
    std::strcpy(r->account, "L03");
    std::strcpy(r->comment, "C3");
    t().stop_orders.push_back(std::move(r));
  };
  // Kinds 3, 6 and 1 give a linked-order stop, a take-profit and a plain stop. Only the
  // take-profit has a date, and the others use 0.
  stop(1, 3, 0x1, 0x20, 0);
  stop(2, 6, 0x5, 0x8, 20240131);
  stop(3, 1, 0x1, 0x20, 0);
  TableWnd& trades = table(cmd::trades);
  TableWnd& orders = table(cmd::orders);
  TableWnd& stops = table(cmd::stop_orders);
  // The window's slot is activated and the row selected before the tap lands five pixels in from
  // the row's left edge, halfway down.
  auto double_tap = [&](TableWnd& wnd, int row) {
    for (int i = 0; i < kSlotCount; ++i) {
      if (view().slot(i) == &wnd) view().activate_slot(i);
    }
    const ui::ListViewControl lv = wnd.list();
    lv.set_item_state(row, ui::lvis::selected, ui::lvis::selected);
    const RECT r = lv.item_rect(row);
    ui::scripted::double_tap_at(wnd.list().hwnd, {r.left + 5, (r.top + r.bottom) / 2});
  };
  // Each case pairs a row with the prefill it must produce. Empty strings are fields that must be
  // handed empty for that kind.
  const struct {
    const char* row;
    TableWnd* wnd;
    int index;
    uint32_t flags;
    int32_t buy;
    const char* account;
    const char* client;
    const char* price;
    const char* quantity;
    const char* stop_price;
    const char* linked_price;
    const char* offset;
    const char* spread;
    int32_t expiry;
  } cases[] = {
      {"sold trade", &trades, 0, 0xEF, 0, "L01", "C1", "123.40", "1500", "", "", "", "", 0},
      {"bought order", &orders, 0, 0xEF, 1, "L02", "", "99.50", "3", "", "", "", "", 0},
      {"with a linked order, till cancelled", &stops, 0, 0x1FF, 1, "L03", "C3", "120.00", "4", "118.50", "101.25", "",
       "", 0},
      {"take-profit sold, with its date", &stops, 1, 0x6FF, 0, "L03", "C3", "120.00", "4", "118.50", "", "1.50",
       "0.25", 20240131},
      {"plain, till cancelled", &stops, 2, 0xFF, 1, "L03", "C3", "120.00", "4", "118.50", "", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    handed.clear();
    double_tap(*c.wnd, c.index);
    // Each double tap hands exactly one prefill.
    ASSERT_EQ(handed.size(), 1u);
    const OrderPrefill& p = handed[0];
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.buy, c.buy);
    EXPECT_STREQ(p.class_code, "TQBR");
    EXPECT_STREQ(p.security_code, "GAZP");
    EXPECT_STREQ(p.account, c.account);
    EXPECT_STREQ(p.client_code, c.client);
    EXPECT_STREQ(p.price, c.price);
    EXPECT_STREQ(p.quantity, c.quantity);
    EXPECT_STREQ(p.stop_price, c.stop_price);
    EXPECT_STREQ(p.linked_price, c.linked_price);
    EXPECT_STREQ(p.offset, c.offset);
    EXPECT_STREQ(p.spread, c.spread);
    EXPECT_EQ(p.expiry_date, c.expiry);
  }
  set_order_window_opener(nullptr);
}

TEST_F(TerminalTables, ColumnLayoutsAreReadCheckedAndWrittenBack) {
  // The trades widths include a 0 and an out-of-range 99999999, and the codes reorder columns 1 to
  // 3. The orders section asks for 40 columns.
  std::string section = "[TradesWnd]\nnumpars=3\npar0width=25\npar1width=0\npar2width=70\npar3width=99999999\n"
                        "par1code=5\npar2code=1\npar3code=9\n\n[OrdersWnd]\nnumpars=40\n";
  test::write_file_bytes(test::test_dir() / "pdainfo.tcf", section);
  start();
  TableWnd& trades = table(cmd::trades);
  ASSERT_EQ(trades.list().column_count(), 4);
  // Columns 1 to 3 follow the stored codes 5, 1 and 9, not the default order.
  EXPECT_EQ(trades.list().column_title(1), w("Цена"));
  EXPECT_EQ(trades.list().column_title(2), w("N Сделки"));
  EXPECT_EQ(trades.list().column_title(3), w("Комментарий"));
  EXPECT_EQ(trades.list().column_width(0), 25);
  EXPECT_EQ(trades.list().column_width(1), 60) << "a stored 0 reads as 60";
  EXPECT_EQ(trades.list().column_width(2), 70);
  EXPECT_EQ(trades.list().column_width(3), 60) << "an absurd width is refused";
  TableWnd& orders = table(cmd::orders);
  // The stored 40 is refused in favour of 30 shown columns. The list then has 31 columns, counting
  // the leading number column.
  EXPECT_EQ(orders.layout().shown_count, 30);
  EXPECT_EQ(orders.list().column_count(), 31);
  EXPECT_EQ(orders.list().column_title(1), w("N Заявки"));
  EXPECT_EQ(orders.list().column_title(12), w("N Заявки")) << "code 12 is no orders column: the first shows";

  // A width changed here must come back in the saved section when the window closes.
  trades.list().set_column_width(2, 111);  // the user drags a column
  view().activate_slot(0);
  // Closing the trades window in slot 0 writes its layout back to the window-table file.
  view().close_active_window();
  const SavedSection saved((test::test_dir() / "pdainfo.tcf").string(), "TradesWnd");
  EXPECT_EQ(saved.get_int("numpars", 0), 3);
  EXPECT_EQ(saved.get_int("par2width", 0), 111);
  EXPECT_EQ(saved.get_int("par1code", 0), 5);
  const std::string log = test::read_file_bytes(test::test_dir() / "infolog.txt");
  // The refused numpars value is written to the log with the number it had.
  EXPECT_NE(log.find("numpars 40"), std::string::npos) << log;
}

TEST_F(TerminalTables, LimitRowsFollowTheirIndexesAndTurnIntoColumns) {
  start();
  // The test starts in the normal one-row-per-limit view.
  app->data().settings().vertical_limits = false;
  auto limit = [&](const char* client, double balance) {
    auto r = std::make_unique<KelapiMoneyLimitRecordEx>();
    std::strcpy(r->client, client);
    r->current_balance = balance;
    r->current_limit = 50;
    r->locked = 20;
    r->opening_limit = 30;
    return r;
  };
  t().money_limits.push_back(limit("A", 100));
  t().money_limits.push_back(limit("B", 200));
  t().money_limits.push_back(limit("C", 300));
  auto& money = dynamic_cast<MoneyLimitsWnd&>(table(cmd::money_limits));
  ASSERT_EQ(money.list().item_count(), 3);
  // These three cells are computed from the balance, limit, locked and opening-limit fields rather
  // than copied from one of them.
  EXPECT_EQ(cell(money, 0, 10), u"150.00");
  EXPECT_EQ(cell(money, 0, 11), u"130.00");
  EXPECT_EQ(cell(money, 0, 12), u"120.00");

  t().money_limits.insert(t().money_limits.begin(), limit("0", 1));
  // Index 0 with true inserts a new row at the top, and every number cell after it is renumbered.
  view().fan_out_money_limit(*t().money_limits[0], 0, true);
  ASSERT_EQ(money.list().item_count(), 4);
  EXPECT_EQ(cell(money, 0, 4), u"0");
  for (int row = 0; row < 4; ++row) EXPECT_EQ(cell(money, row, 0), to_wide(std::to_string(row + 1)));
  // Index 9 lies past the last of the four rows, so nothing changes.
  view().fan_out_money_limit(*t().money_limits[0], 9, false);  // outside: ignored
  // The row is removed from the window before the table entry is erased, and the numbers close up
  // to start at 1 again.
  view().fan_out_remove_row(kind::money_limits, 0);
  t().money_limits.erase(t().money_limits.begin());
  EXPECT_EQ(cell(money, 0, 0), u"1");
  EXPECT_EQ(cell(money, 0, 4), u"A");

  // Set before transposing, to check the normal widths survive the round trip.
  money.list().set_column_width(1, 77);
  app->data().settings().vertical_limits = true;
  // The transposed view has one column for the names and one per limit, titled 1 to 3, and a row
  // for each of the twelve parameters.
  ui::send_message(money.hwnd(), UM_VERTLIMITS, 1);
  ASSERT_TRUE(money.transposed());
  EXPECT_EQ(money.list().column_count(), 4);
  EXPECT_EQ(money.list().column_title(3), u"3");
  EXPECT_EQ(money.list().item_count(), 12) << "one row per shown parameter";
  // Column 2 is the second limit, client "B".
  EXPECT_EQ(cell(money, 3, 2), u"B");
  const int names_width = money.list().column_width(0);
  // A width of -1 fits the column to its content, and that fit must not be wider than the width
  // already given.
  money.list().set_column_width(0, -1);
  EXPECT_GE(names_width, money.list().column_width(0)) << "the parameter names show whole";
  // Removing a limit in the transposed view drops a column and renumbers the remaining titles.
  view().fan_out_remove_row(kind::money_limits, 0);
  EXPECT_EQ(money.list().column_count(), 3);
  EXPECT_EQ(money.list().column_title(1), u"1");

  app->data().settings().vertical_limits = false;
  ui::send_message(money.hwnd(), UM_VERTLIMITS, 0);
  EXPECT_FALSE(money.transposed());
  // Going back to the normal view restores the width set before transposing.
  EXPECT_EQ(money.list().column_width(1), 77) << "the normal widths come back";
  EXPECT_EQ(money.list().item_count(), 3);
}

TEST_F(TerminalTables, FuturesCellsNameTheirLimitTypes) {
  start();
  auto r = std::make_unique<KelapiFuturesLimitRecordEx>();
  r->type = 1;
  r->l2 = 1000;
  auto odd = std::make_unique<KelapiFuturesLimitRecordEx>(*r);
  odd->type = 9;
  t().futures_limits.push_back(std::move(r));
  t().futures_limits.push_back(std::move(odd));
  TableWnd& futures = table(cmd::futures_limits);
  // Type 1 is shown by name, and l2 of 1000 shows at two decimals.
  EXPECT_EQ(cell(futures, 0, 3), w("Залоговые рубли"));
  EXPECT_EQ(cell(futures, 0, 5), u"1000.00");
  // An unknown type 9 leaves the cell empty.
  EXPECT_EQ(cell(futures, 1, 3), u"");
}

// The window-table file keeps the limits windows' columns by code: the money
// and securities limits number their four leading columns 1 to 4 and share
// the eight balance columns 5 to 12, in order, right-aligned.
TEST(LimitColumns, MoneyAndSecuritiesLimitsShareTheBalanceColumnsByCode) {
  // The windows are only constructed, never created, because only their column descriptors are
  // read.
  ui::HeadlessUi ui;
  const std::vector<std::string> balance = {"Вход. остаток", "Вход. лимит", "Тек. остаток", "Тек. лимит",
                                            "Заблокировано", "Всего", "Доступно", "Баланс"};
  const MoneyLimitsWnd money;
  const DepoLimitsWnd depo;
  for (const TableWnd* wnd : {static_cast<const TableWnd*>(&money), static_cast<const TableWnd*>(&depo)}) {
    const auto d = wnd->descriptors();
    ASSERT_EQ(d.size(), 12u);
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(d[i].code, i + 1);
      // The four leading columns are not numeric and the eight balance columns are, so only the
      // balance columns are right-aligned.
      EXPECT_EQ(d[i].numeric, i < 4 ? 0 : 1) << i;
      if (i >= 4) {
        // Descriptor names are stored in cp1251, so the expected names are converted before
        // comparing.
        EXPECT_STREQ(d[i].name, cp1251(balance[i - 4]).c_str()) << i;
      }
    }
  }
  // The windows differ only in their second column's name.
  EXPECT_STREQ(money.descriptors()[1].name, cp1251("Валюта").c_str());
  EXPECT_STREQ(depo.descriptors()[1].name, cp1251("Бумага").c_str());
}

}  // namespace
}  // namespace kelda::terminal
