// A trader's day on the handheld's screen, offscreen on the Qt backend
// against the server double's moving demo market, photographed as it goes
// (PNG files in the build folder's "screenshots/trading_day"): connect, an
// order from the order book, a reconnect with the order window open and an
// order again from what it shows, twenty windows open at once, and every
// dialog of the "Настройки" menu (the layout saved to a new file and loaded
// back with its twenty windows).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "demo_session.h"
#include "demo_server.h"
#include "demo_terminal.h"
#include "end_to_end_support.h"
#include "offscreen_terminal_ui.h"
#include "terminal/instrument_pickers.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/market_windows.h"
#include "terminal/quotes_wnd.h"
#include "terminal/text_log.h"
#include "terminal_chart/chart_window.h"
#include "terminal_dialogs/connection_list_dialog.h"
#include "terminal_dialogs/instrument_select_dialog.h"
#include "terminal_dialogs/main_settings_dialog.h"
#include "terminal_dialogs/order_entry.h"
#include "terminal_program/program_windows.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/screen.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui/window.h"
#include "ui/testing.h"
#include "ui_qt/qt_ui.h"

namespace kelda::terminal {
namespace {

using test_e2e::wait_for;

TEST(TradingDayEndToEnd, ConnectOrderReconnectOrderAgainTwentyWindowsAndEverySettingsDialog) {
  DemoSession server;
  write_demo_connection(server.port(), "global_filter=0\n");
  test_e2e::OffscreenTerminalUi offscreen;
  ui::QtUi& qt = offscreen.qt;
  const std::shared_ptr<ui::ScriptedServices>& script = offscreen.script;
  DemoTerminal run(*script);
  register_program_windows();
  ASSERT_TRUE(run.app().init_instance());
  DataFeedManager& m = run.m();
  MainView& view = run.view();
  const ui::Hwnd frame = run.frame();
  const std::filesystem::path shots = std::filesystem::path(KELDA_SCREENSHOT_DIR) / "trading_day";
  std::filesystem::remove_all(shots);
  std::filesystem::create_directories(shots);
  int shot = 0;
  const auto photograph = [&](const std::string& name) {
    ui::process_pending();
    const std::filesystem::path path = shots / (std::to_string(++shot) + "-" + name + ".png");
    EXPECT_TRUE(qt.save_screenshot(path.string())) << path;
  };
  const auto session_ready = [&] {
    return m.connected() && m.started() && m.tables().classes.size() == 2 && !m.tables().accounts.empty();
  };

  // Connect.
  script->on_dialog(kLoginDialogId, [&](ui::DialogDriver& d) {
    d.set_text(login_id::password, u"demo");
    d.click(ui::id::ok);
  });
  ui::send_message(frame, ui::wm::command, cmd::connect);
  ASSERT_TRUE(wait_for(session_ready)) << test::read_file_bytes(test::test_dir() / "infolog.txt");

  // The order book of Gazprom, and a buy from its top row: a double tap
  // opens the order window filled from the row.
  script->on_dialog(kNewMarketWindowDialogId, [](ui::DialogDriver& picker) {
    EXPECT_TRUE(picker.choose(picker_id::class_list, u"Shares"));
    EXPECT_TRUE(picker.choose(picker_id::security_list, u"Gazprom"));
    picker.click(ui::id::ok);
  });
  auto* book = test_e2e::open_window<QuotesWnd>(run.app(), cmd::quotes);
  ASSERT_NE(book, nullptr);
  ASSERT_TRUE(wait_for([&] { return ui::ListViewControl{book->list()}.item_count() >= 4; }));
  photograph("order-book");
  const ui::ListViewControl levels{book->list()};
  const RECT top = levels.item_rect(levels.top_index());  // the top row shown
  const POINT at{top.left + 5, (top.top + top.bottom) / 2};
  ui::scripted::tap_at(book->list(), at);
  ui::scripted::double_tap_at(book->list(), at);
  auto* order = dynamic_cast<OrderEntryWnd*>(run.active());
  ASSERT_NE(order, nullptr);
  const ui::DialogDriver d(order->dialog().hwnd());
  ASSERT_TRUE(d.enabled(ui::id::ok));
  EXPECT_EQ(d.text(order_id::security), u"Gazprom");
  photograph("order-window");
  const auto asked_boxes = [&] {
    std::string asked;
    for (const auto& a : script->asked(ui::ScriptedServices::Asked::Kind::message_box)) {
      asked += to_narrow(a.caption) + ": " + to_narrow(a.text) + "\n";
    }
    for (const std::string& p : script->problems()) asked += p + "\n";
    return asked;
  };
  // The confirmation answered yes, the desk's reply acknowledged.
  const auto send_and_wait = [&](const char* name) {
    const std::size_t boxes = script->asked(ui::ScriptedServices::Asked::Kind::message_box).size();
    script->answer_message_box(ui::id::yes, u"бумага [Gazprom]");
    script->answer_message_box(ui::id::ok, u"registered");
    d.click(ui::id::ok);
    ASSERT_TRUE(wait_for([&] { return script->all_used(); })) << name << "\n" << asked_boxes();
    EXPECT_EQ(script->asked(ui::ScriptedServices::Asked::Kind::message_box).size(), boxes + 2) << name;
    EXPECT_TRUE(script->problems().empty()) << name;
  };
  send_and_wait("the first order");

  // Disconnect and connect again with the order window open: it shows the
  // same order, and it is that order that goes out.
  const std::u16string price = d.text(order_id::price), quantity = d.text(order_id::quantity);
  ui::send_message(frame, ui::wm::command, cmd::disconnect);
  ASSERT_FALSE(m.connected());
  test_e2e::connect_to_demo(run.app(), *script);
  ASSERT_TRUE(wait_for(session_ready));
  ASSERT_TRUE(wait_for([&] { return d.enabled(ui::id::ok); }));
  EXPECT_EQ(d.text(order_id::class_list), u"Shares");
  EXPECT_EQ(d.text(order_id::security), u"Gazprom");
  EXPECT_EQ(d.text(order_id::price), price);
  EXPECT_EQ(d.text(order_id::quantity), quantity);
  // The margin figures come back with the firm's rules: "Макс" is a figure
  // again, not the 0 of a window without them.
  EXPECT_TRUE(wait_for([&] { return d.text(order_id::max) != u"0"; })) << to_narrow(d.text(order_id::max));
  photograph("order-window-after-reconnect");
  send_and_wait("the order after the reconnect");

  // Twenty windows: the one-of-a-kind ones, then parameter tables until the
  // view is full. Every one is listed in the "Окно" menu.
  for (const UINT command : {cmd::orders, cmd::trades, cmd::stop_orders, cmd::money_limits, cmd::depo_limits,
                             cmd::futures_limits, cmd::futures_holdings, cmd::portfolio, cmd::news}) {
    ui::send_message(frame, ui::wm::command, command);
  }
  // A parameters table of the shares, then an order book and a chart of each
  // security of the market until the view is full.
  script->on_dialog(kAddTableItemDialogId, [](ui::DialogDriver& picker) {
    EXPECT_TRUE(picker.choose(picker_id::class_list, u"Shares"));
    const ui::ListBoxControl items{picker.item(picker_id::items)};
    for (int i = 0; i < items.count(); ++i) items.set_sel(i, true);
    picker.click(ui::id::ok);
  });
  ui::send_message(frame, ui::wm::command, cmd::current_params);
  const struct {
    const char16_t* cls;
    const char16_t* security;
  } securities[] = {{u"Shares", u"Gazprom"},    {u"Shares", u"Sberbank"}, {u"Shares", u"Lukoil"},
                    {u"Futures", u"RTS index"}, {u"Futures", u"USD/RUB"}};
  for (const UINT command : {cmd::quotes, cmd::chart}) {
    for (const auto& s : securities) {
      if (view.open_count() == kSlotCount) break;
      if (command == cmd::quotes && std::u16string_view(s.security) == u"Gazprom") continue;  // open already
      const int before = view.open_count();
      script->on_dialog(kNewMarketWindowDialogId, [&s](ui::DialogDriver& picker) {
        EXPECT_TRUE(picker.choose(picker_id::class_list, s.cls));
        EXPECT_TRUE(picker.choose(picker_id::security_list, s.security));
        picker.click(ui::id::ok);
      });
      ui::send_message(frame, ui::wm::command, command);
      EXPECT_EQ(view.open_count(), before + 1) << to_narrow(s.security) << " " << command << "\n" << asked_boxes();
    }
  }
  EXPECT_EQ(view.open_count(), 20);
  const ui::Hmenu windows = ui::get_sub_menu(frame_menu(frame), 1);
  EXPECT_GE(ui::get_menu_item_count(windows), 20);
  photograph("twenty-windows");

  // The "Окно" menu of twenty windows, opened over the command bar as a tap
  // on its title opens it (the layer's own menu, not the script's): it ends
  // above the bar and stays on the screen, photographed while open.
  {
    const std::shared_ptr<ui::Services> scripted = ui::set_services(ui::default_services());
    const int bar_top = ui::get_window_rect(run.app().frame()->menu_bar()).top;
    RECT shown{};
    ui::post_thread_message(ui::ui_thread_id(), ui::wm::app + 7, 0, 0);
    const ui::MessageFilterToken when_open = ui::add_message_filter([&](ui::Message& msg) {
      if (msg.hwnd || msg.message != ui::wm::app + 7) return false;
      for (const ui::Hwnd h : ui::top_level_windows()) {
        if (ui::get_class_name(h) == u"PopupMenu" && ui::is_window_visible(h)) shown = ui::get_window_rect(h);
      }
      photograph("window-menu");
      ui::scripted::press_key(ui::vk::escape);
      return true;
    });
    ui::track_popup_menu(windows, ui::tpm::bottom_align | ui::tpm::return_cmd, 2, bar_top, frame);
    ui::set_services(scripted);
    EXPECT_GT(shown.bottom, 0) << "the menu was open";
    EXPECT_GE(shown.top, 0);
    EXPECT_LE(shown.bottom, bar_top);
    EXPECT_LE(shown.right, ui::screen_info().width);
  }

  // Every dialog of "Настройки", each photographed while open; the layout
  // is saved to a new file and loaded back.
  // Each dialog's controls end above the command bar, where a tap reaches them.
  const int bar_top = ui::get_window_rect(run.app().frame()->menu_bar()).top;
  const auto look_and_cancel = [&](int id, const std::string& name) {
    script->on_dialog(id, [&, name](ui::DialogDriver& dialog) {
      photograph(name);
      for (ui::Hwnd c = ui::get_window(dialog.dialog(), ui::gw::child); c; c = ui::get_window(c, ui::gw::next)) {
        if (!ui::is_window_visible(c)) continue;
        EXPECT_LE(ui::get_window_rect(c).bottom, bar_top)
            << name << ": control " << ui::get_dlg_ctrl_id(c) << " " << to_narrow(ui::get_window_text(c));
      }
      ui::end_dialog(dialog.dialog(), ui::id::cancel);
    });
  };
  look_and_cancel(kMainSettingsDialogId, "settings-main");
  ui::send_message(frame, ui::wm::command, cmd::settings_main);
  look_and_cancel(kConnectionListDialogId, "settings-connections");
  ui::send_message(frame, ui::wm::command, cmd::connections);
  look_and_cancel(kInstrumentSelectDialogId, "settings-lists");
  ui::send_message(frame, ui::wm::command, cmd::lists);
  const std::u16string saved = to_wide((test::test_dir() / "day.tcf").string());
  script->answer_file_dialog(saved);
  ui::send_message(frame, ui::wm::command, cmd::save_config);
  script->answer_file_dialog(saved);
  ui::send_message(frame, ui::wm::command, cmd::load_config);
  EXPECT_EQ(view.open_count(), 20) << "the loaded layout brings the twenty windows back";
  photograph("layout-loaded");
  EXPECT_TRUE(script->all_used());
  EXPECT_TRUE(script->problems().empty());
  const std::string log = test::read_file_bytes(test::test_dir() / "infolog.txt");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

  test_e2e::exit_through_menu(run.app(), *script);
  EXPECT_FALSE(m.connected());
}

}  // namespace
}  // namespace kelda::terminal
