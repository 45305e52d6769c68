// The data windows opened from the menu, worked from the keyboard alone: the
// window shown gives its list the keys, the arrows and Home and End choose a
// row, the Menu key and Shift+F10 open the chosen row's menu (an order is
// withdrawn so), and Enter asks for the chosen headline's text in the news.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "terminal/login_dialog.h"
#include "terminal/market_windows.h"
#include "terminal/news_wnd.h"
#include "terminal/table_window.h"
#include "terminal/trade_windows.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

// A connected, started terminal with the windows of every kind.
class KeyboardWindows : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    register_market_windows();
    register_table_windows();
    ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
    ASSERT_TRUE(m().connect_to_server(false));
    KelapiStartInfo info{};
    info.trade_date = 20240105;
    post(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
    ASSERT_TRUE(m().connected() && m().started());
  }
  void post(uint32_t code, uintptr_t w, uintptr_t l) {
    DataFeedManager::on_client_event(code, w, l);
    ui::process_pending();
  }
  MainView& view() { return app->frame()->view(); }
  // Opens a window as the menu's command does; the window shown.
  TerminalWindow& open_from_menu(UINT command) {
    ui::send_message(app->frame()->hwnd(), ui::wm::command, command);
    ui::process_pending();
    TerminalWindow* w = view().slot(view().active_slot());
    EXPECT_NE(w, nullptr);
    return *w;
  }
  static int selected(ui::Hwnd list) { return ui::ListViewControl{list}.next_item(-1, ui::lvni::selected); }
};

TEST_F(KeyboardWindows, AnOrderIsChosenAndWithdrawnWithTheKeysOfATableOpenedFromTheMenu) {
  ClassRecord& cls = add_class(7, "TQBR", "Акции");
  add_security(cls, 3, "GAZP", "Газпром");
  for (uint32_t row = 1; row <= 3; ++row) {
    auto r = std::make_unique<KelapiOrderRecord>();
    r->row_number = row;
    r->order_number = 5000 + row;
    r->class_number = 7;
    r->security_number = 3;
    r->flags = 0x1;  // active
    m().tables().orders.push_back(std::move(r));
  }
  auto& orders = dynamic_cast<TableWnd&>(open_from_menu(cmd::orders));
  const ui::Hwnd list = orders.list().hwnd;
  ASSERT_EQ(orders.list().item_count(), 3);
  EXPECT_EQ(ui::get_focus(), list) << "the window shown gives its list the keys";

  struct Move {
    UINT key;
    int row;
  };
  const Move moves[] = {{ui::vk::down, 0}, {ui::vk::down, 1}, {ui::vk::end, 2},
                        {ui::vk::home, 0}, {ui::vk::down, 1}, {ui::vk::space, 1}};
  for (const Move& mv : moves) {
    ui::scripted::press_key(mv.key);
    EXPECT_EQ(selected(list), mv.row) << "key " << mv.key;
  }
  // Shift+F10: the chosen row's menu, its withdrawal asked about and sent.
  ui.script().choose_menu_command(kKillOrderCommand);
  ui.script().answer_message_box(ui::id::yes, u"5002");
  ui::scripted::press_key(ui::vk::f10, /*shift=*/true);
  EXPECT_EQ(client.killed, "TQBR 5002");
  EXPECT_FALSE(ui::find_window(u"PopupMenu")) << "Shift+F10 is no main menu";
  // The Menu key, on the row above.
  ui::scripted::press_key(ui::vk::up);
  ui.script().choose_menu_command(kKillOrderCommand);
  ui.script().answer_message_box(ui::id::yes, u"5001");
  ui::scripted::press_key(ui::vk::apps);
  EXPECT_EQ(client.killed, "TQBR 5001");
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_TRUE(ui.script().problems().empty()) << ui.script().problems().front();
  EXPECT_EQ(ui::get_focus(), list) << "the keys came back to the list after the question";
}

TEST_F(KeyboardWindows, AHeadlineIsChosenWithTheArrowsAndEnterAsksForItsText) {
  const auto headline = [&](int n, bool with_text) {
    client.news = {};
    client.news.number = n;
    client.news.date = 20240105;
    client.news.time = 93000 + n;
    client.news.body_received = with_text ? 1 : 0;
    copy_text(client.news.headline, "Headline " + std::to_string(n));
    post(KELAPI_EVENT_NEWNEWS, 0, static_cast<uintptr_t>(n));
  };
  headline(1, false);
  headline(2, false);
  auto& news = dynamic_cast<NewsWnd&>(open_from_menu(cmd::news));
  ASSERT_EQ(ui::ListViewControl{news.list()}.item_count(), 2);
  EXPECT_EQ(ui::get_focus(), news.list());
  ui::scripted::press_key(ui::vk::down);
  EXPECT_EQ(selected(news.list()), 0);
  ui::scripted::press_key(ui::vk::enter);
  EXPECT_EQ(client.body_requests, std::vector<int32_t>{1}) << "Enter asks for the chosen headline's text";
  client.bodies[1] = "First body";
  headline(1, true);
  EXPECT_EQ(ui::get_window_text(news.body()), u"05.01.2024 09:30:01  First body") << "the text shown when it came";
  ui::scripted::press_key(ui::vk::down);
  EXPECT_EQ(selected(news.list()), 1);
  ui::scripted::press_key(ui::vk::enter);
  EXPECT_EQ(client.body_requests, (std::vector<int32_t>{1, 2}));
}

// The headlines have the keys, and the wheel goes where the pointer is: a
// turn over the news text scrolls the text, not the headlines.
TEST_F(KeyboardWindows, TheWheelOverTheNewsTextScrollsTheTextWhileTheHeadlinesHaveTheKeys) {
  for (int n = 1; n <= 30; ++n) {
    client.news = {};
    client.news.number = n;
    client.news.date = 20240105;
    client.news.time = 93000 + n;
    client.news.body_received = n == 1 ? 1 : 0;
    copy_text(client.news.headline, "Headline " + std::to_string(n));
    post(KELAPI_EVENT_NEWNEWS, 0, static_cast<uintptr_t>(n));
  }
  std::string body;
  for (int line = 1; line <= 60; ++line) body += "Line " + std::to_string(line) + "\r\n";
  client.bodies[1] = body;
  auto& news = dynamic_cast<NewsWnd&>(open_from_menu(cmd::news));
  ui::scripted::press_key(ui::vk::down);
  ASSERT_EQ(ui::get_focus(), news.list());
  const ui::EditControl text{news.body()};
  ASSERT_EQ(text.first_visible_line(), 0);
  const RECT area = ui::get_client_rect(news.body());
  ui::scripted::wheel_at(news.body(), POINT{area.right / 2, area.bottom / 2}, -120);
  EXPECT_EQ(text.first_visible_line(), 3) << "a notch down scrolls the text three lines";
  EXPECT_EQ(ui::send_message(news.list(), ui::lvm::get_top_index), 0) << "the headlines stayed";
}

}  // namespace
}  // namespace kelda::terminal
