// The trading day of the program's scripted sessions: what a trader does on
// the handheld's screen in one day, step by step, photographed as it goes.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "kit/paths.h"
#include "scripted_steps.h"
#include "terminal/data_wnd.h"
#include "terminal/instrument_pickers.h"
#include "terminal/main_frame.h"
#include "terminal/quotes_wnd.h"
#include "terminal/text_log.h"
#include "terminal/work_folder.h"
#include "terminal_dialogs/connection_list_dialog.h"
#include "terminal_dialogs/instrument_select_dialog.h"
#include "terminal_dialogs/main_settings_dialog.h"
#include "terminal_dialogs/order_entry.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/screen.h"
#include "ui/services.h"
#include "ui/testing.h"
#include "ui/window.h"

namespace kelda::terminal::scripted {
namespace {

// The order the window held before the reconnect.
struct HeldOrder {
  std::u16string class_name, security, price, quantity;
};

HeldOrder& held() {
  static HeldOrder h;
  return h;
}

ui::Hwnd frame() { return app().frame()->hwnd(); }
int bar_top() { return ui::get_window_rect(app().frame()->menu_bar()).top; }

std::u16string order_text(int id) {
  OrderEntryWnd* w = show<OrderEntryWnd>();
  return w == nullptr ? std::u16string() : ui::DialogDriver(w->dialog().hwnd()).text(id);
}

// "Подать заявку" in the open order window: the confirmation answered yes
// and the desk's reply acknowledged.
void send_order() {
  OrderEntryWnd* w = show<OrderEntryWnd>();
  if (w == nullptr) return problem("no order window to send from");
  script().answer_message_box(ui::id::yes, u"бумага [Gazprom]");
  script().answer_message_box(ui::id::ok, u"registered");
  ui::DialogDriver(w->dialog().hwnd()).click(ui::id::ok);
}

// The "Окно" menu, opened over the command bar as a tap on its title opens
// it (the layer's own menu, not the script's), photographed while open: it
// lists every window, ends above the bar and stays on the screen.
void photograph_window_menu() {
  const ui::Hmenu windows = ui::get_sub_menu(frame_menu(frame()), 1);
  if (ui::get_menu_item_count(windows) < view().open_count()) problem("the \"Окно\" menu does not list every window");
  const std::shared_ptr<ui::Services> scripted = ui::set_services(ui::default_services());
  RECT shown{};
  constexpr UINT kMenuOpen = ui::wm::app + 7;
  ui::post_thread_message(ui::ui_thread_id(), kMenuOpen, 0, 0);
  const ui::MessageFilterToken when_open = ui::add_message_filter([&](ui::Message& msg) {
    if (msg.hwnd || msg.message != kMenuOpen) return false;
    for (const ui::Hwnd h : ui::top_level_windows()) {
      if (ui::get_class_name(h) == u"PopupMenu" && ui::is_window_visible(h)) shown = ui::get_window_rect(h);
    }
    shoot("window-menu");
    ui::scripted::press_key(ui::vk::escape);
    return true;
  });
  ui::track_popup_menu(windows, ui::tpm::bottom_align | ui::tpm::return_cmd, 2, bar_top(), frame());
  ui::set_services(scripted);
  if (shown.bottom <= 0) return problem("the \"Окно\" menu did not open");
  if (shown.top < 0 || shown.bottom > bar_top() || shown.right > ui::screen_info().width) {
    problem("the \"Окно\" menu runs off the screen or over the command bar");
  }
}

// The next dialog made from `id` is photographed and left as Cancel does;
// each of its shown controls must end above the command bar, where a tap
// reaches it.
void look_and_cancel(int id, const char* name) {
  script().on_dialog(id, [name](ui::DialogDriver& dialog) {
    shoot(name);
    for (ui::Hwnd c = ui::get_window(dialog.dialog(), ui::gw::child); c; c = ui::get_window(c, ui::gw::next)) {
      if (ui::is_window_visible(c) && ui::get_window_rect(c).bottom > bar_top()) {
        problem(std::string(name) + ": control " + std::to_string(ui::get_dlg_ctrl_id(c)) + " \"" +
                to_narrow(ui::get_window_text(c)) + "\" ends under the command bar");
      }
    }
    ui::end_dialog(dialog.dialog(), ui::id::cancel);
  });
}

// The windows opened until the view is full: the one-of-a-kind ones, the
// parameters of the shares, then an order book and a chart of each security
// of the market.
void open_twenty_windows() {
  for (const UINT id : {cmd::orders, cmd::trades, cmd::stop_orders, cmd::money_limits, cmd::depo_limits,
                        cmd::futures_limits, cmd::futures_holdings, cmd::portfolio, cmd::news}) {
    command(id);
  }
  open_unless_restored<DataWnd>([] {
    script().on_dialog(kAddTableItemDialogId, [](ui::DialogDriver& picker) {
      picker.choose(picker_id::class_list, u"Shares");
      const ui::ListBoxControl items{picker.item(picker_id::items)};
      for (int i = 0; i < items.count(); ++i) items.set_sel(i, true);
      picker.click(ui::id::ok);
    });
    command(cmd::current_params);
  });
  constexpr std::u16string_view kSecurities[][2] = {{u"Shares", u"Sberbank"},
                                                     {u"Shares", u"Lukoil"},
                                                     {u"Futures", u"RTS index"},
                                                     {u"Futures", u"USD/RUB"},
                                                     {u"Shares", u"Gazprom"}};
  for (const UINT id : {cmd::quotes, cmd::chart}) {
    for (const auto& s : kSecurities) {
      if (view().open_count() == kSlotCount) return;
      if (id == cmd::quotes && s[1] == u"Gazprom") continue;  // its book is open already
      pick(s[0], s[1]);
      command(id);
    }
  }
}

// The day as it goes.
std::vector<Step> first_day() {
  std::vector<Step> steps;
  steps.push_back({nullptr, [] {}, market_ready});
  steps.push_back(order_book_step());
  // A double tap on the order book's top row opens the order window filled
  // from it.
  steps.push_back(order_window_step());
  steps.push_back({nullptr, send_order, [] { return script().all_used(); }});
  // Disconnect and connect again with the order window open: once the
  // market and the firm's rules are back, it shows the same order ("Макс" a
  // figure again), and it is that order that goes out.
  steps.push_back({"order-window-after-reconnect",
                   [] {
                     held() = {order_text(order_id::class_list), order_text(order_id::security),
                               order_text(order_id::price), order_text(order_id::quantity)};
                     command(cmd::disconnect);
                     if (data().connected()) problem("still connected after the disconnect command");
                     answer_login();
                     command(cmd::connect);
                   },
                   [] {
                     OrderEntryWnd* w = show<OrderEntryWnd>();
                     if (w == nullptr || !market_ready()) return false;
                     const ui::DialogDriver d(w->dialog().hwnd());
                     return d.enabled(ui::id::ok) && !d.text(order_id::max).empty() && d.text(order_id::max) != u"0";
                   }});
  steps.push_back({nullptr,
                   [] {
                     const HeldOrder now{order_text(order_id::class_list), order_text(order_id::security),
                                         order_text(order_id::price), order_text(order_id::quantity)};
                     const HeldOrder& was = held();
                     if (now.class_name != was.class_name || now.security != was.security || now.price != was.price ||
                         now.quantity != was.quantity) {
                       problem("the order window after the reconnect holds " + to_narrow(now.security) + " " +
                               to_narrow(now.price) + " x " + to_narrow(now.quantity) + ", before it " +
                               to_narrow(was.security) + " " + to_narrow(was.price) + " x " +
                               to_narrow(was.quantity));
                     }
                     send_order();
                   },
                   [] { return script().all_used(); }});
  steps.push_back({"twenty-windows", open_twenty_windows, [] { return view().open_count() == kSlotCount; }});
  steps.push_back({nullptr, photograph_window_menu, [] { return true; }});
  // Every dialog of "Настройки", each photographed while open; the layout
  // is saved to a new file of the work folder and loaded back.
  steps.push_back({nullptr,
                   [] {
                     look_and_cancel(kMainSettingsDialogId, "settings-main");
                     command(cmd::settings_main);
                     look_and_cancel(kConnectionListDialogId, "settings-connections");
                     command(cmd::connections);
                     look_and_cancel(kInstrumentSelectDialogId, "settings-lists");
                     command(cmd::lists);
                     const std::u16string saved = kit::wide_path((work_folder() / "trading-day.tcf").string());
                     script().answer_file_dialog(saved);
                     command(cmd::save_config);
                     script().answer_file_dialog(saved);
                     command(cmd::load_config);
                   },
                   [] { return script().all_used(); }});
  steps.push_back({"layout-loaded", [] {}, [] {
                     const QuotesWnd* q = show<QuotesWnd>();
                     return view().open_count() == kSlotCount && q != nullptr && rows(q->list()) >= 4;
                   }});
  return steps;
}

// The next day on the windows of the last: once the market is in, they
// show it; the "Окно" menu lists them all.
std::vector<Step> next_day() {
  std::vector<Step> steps;
  steps.push_back({"restored-windows", [] {}, [] {
                     const QuotesWnd* q = show<QuotesWnd>();
                     return market_ready() && q != nullptr && rows(q->list()) >= 4;
                   }});
  steps.push_back({nullptr, photograph_window_menu, [] { return true; }});
  return steps;
}

}  // namespace

std::vector<Step> trading_day_steps() { return view().open_count() == 0 ? first_day() : next_day(); }

}  // namespace kelda::terminal::scripted
