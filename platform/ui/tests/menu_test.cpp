// Menus, pop-up menus, the menu bar and its buttons, and the layer's own
// message box and file dialog driven through their real windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "ui/backend.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/screen.h"
#include "ui/services.h"
#include "ui/testing.h"
#include "ui/text_fit.h"
#include "recording_frame.h"

using namespace kelda::ui;

namespace {

MenuTemplate main_menu() {
  MenuTemplate m;
  m.items = {
      {u"Главное", 0, 0, {{u"Установить соединение", 32771}, {u"Разорвать соединение", 32772, mf::grayed}, {}, {u"Выход", 57665}}},
      {u"Окно", 0, 0, {{u"Новое", 0, 0, {{u"Сделки", 32790}, {u"Заявки", 32791}}}, {}}},
      {u"?", 0, 0, {{u"О программе...", 57664}}},
  };
  return m;
}

using MenuFrame = test_frames::RecordingFrame;

// Runs `act` when the loop of a modal window (menu, dialog) is running: a
// thread message posted before the modal call is taken by that loop.
MessageFilterToken when_open(std::function<void()> act) {
  post_thread_message(ui_thread_id(), wm::app + 1, 0, 0);
  return add_message_filter([act = std::move(act)](Message& m) {
    if (m.hwnd || m.message != wm::app + 1) return false;
    act();
    return true;
  });
}

}  // namespace

TEST(Menu, TemplateStatesAndScriptedPopupChoices) {
  HeadlessUi ui;
  register_menu_template("", 128, main_menu());
  Hmenu menu = load_menu("", 128);
  ASSERT_TRUE(menu);
  EXPECT_EQ(get_menu_item_count(menu), 3);
  Hmenu window_menu = get_sub_menu(menu, 1);
  append_menu(window_menu, mf::string, 32850, u"Сделки");
  EXPECT_TRUE(menu_has_command(menu, 32850));
  EXPECT_EQ(get_menu_state(menu, 32772, mf::by_command) & mf::grayed, mf::grayed);
  EXPECT_EQ(enable_menu_item(menu, 32772, mf::enabled), static_cast<int>(mf::grayed));
  EXPECT_EQ(get_menu_state(menu, 32772, mf::by_command) & mf::grayed, 0);
  delete_menu(window_menu, 32850, mf::by_command);
  EXPECT_FALSE(menu_has_command(menu, 32850));

  MenuFrame frame;
  Hmenu popup = create_popup_menu();
  append_menu(popup, mf::string, 301, u"Настройки таблицы");
  append_menu(popup, mf::string | mf::grayed, 32785, u"Снять заявку");
  ui.script().choose_menu_command(301);
  EXPECT_EQ(track_popup_menu(popup, tpm::return_cmd, 10, 100, frame.hwnd()), 301u);
  ui.script().choose_menu_command(32785);  // greyed: nothing is chosen
  EXPECT_EQ(track_popup_menu(popup, tpm::return_cmd, 10, 100, frame.hwnd()), 0u);
  ui.script().choose_menu_command(301);
  EXPECT_NE(track_popup_menu(popup, 0, 10, 100, frame.hwnd()), 0u);
  process_pending();
  EXPECT_EQ(frame.commands, std::vector<UINT>{301}) << "without return_cmd the owner gets the command";
  EXPECT_EQ(ui.script().problems().size(), 1u);
  destroy_menu(popup);
  destroy_menu(menu);
}

TEST(Menu, TheLayersOwnPopupIsChosenByATap) {
  HeadlessUi ui;
  set_services(default_services());
  MenuFrame frame;
  Hmenu popup = create_popup_menu();
  Hmenu sub = create_popup_menu();
  append_menu(sub, mf::string, 368, u"Наклонная");
  append_menu(popup, mf::string, 324, u"Редактировать");
  append_menu(popup, mf::popup, sub.value(), u"Добавить линию тренда");
  auto tap_item = [](int index) {
    Hwnd menu;
    for (Hwnd h : top_level_windows())
      if (!menu && get_class_name(h) == u"PopupMenu" && is_window_visible(h)) menu = h;  // the topmost level
    ASSERT_TRUE(menu);
    int ih = font_engine().metrics(system_font()).height + static_cast<int>(6 * scale_x());
    scripted::tap_at(menu, POINT{20, 1 + ih * index + ih / 2});
  };
  auto filter = when_open([&] {
    tap_item(1);  // opens the sub-menu
    tap_item(0);  // the deepest menu's first item
  });
  EXPECT_EQ(track_popup_menu(popup, tpm::return_cmd, 20, 100, frame.hwnd()), 368u);
  auto dismiss = when_open([&] { scripted::tap_at(frame.hwnd(), POINT{200, 10}); });
  EXPECT_EQ(track_popup_menu(popup, tpm::return_cmd, 20, 100, frame.hwnd()), 0u);
  destroy_menu(popup);
}

// Queues key presses without handling them: the loop of the menu that is
// open when each is taken handles it.
void queue_keys(std::initializer_list<UINT> keys) {
  for (UINT k : keys) {
    KeyInput in;
    in.vk = k;
    in.ch = k == vk::enter ? u'\r' : 0;
    queue_key_input(in);
    in.down = false;
    in.ch = 0;
    queue_key_input(in);
  }
}

TEST(Menu, ArrowsMoveTheHighlightPastSeparatorsAndGreyedItemsAndEnterChooses) {
  HeadlessUi ui;
  set_services(default_services());
  MenuFrame frame;
  Hmenu popup = create_popup_menu();
  Hmenu sub = create_popup_menu();
  append_menu(sub, mf::string, 368, u"Наклонная");
  append_menu(sub, mf::string, 369, u"Горизонтальная");
  append_menu(popup, mf::string, 324, u"Редактировать");
  append_menu(popup, mf::separator, 0, u"");
  append_menu(popup, mf::string | mf::grayed, 325, u"Свойства");
  append_menu(popup, mf::popup, sub.value(), u"Добавить линию тренда");
  append_menu(popup, mf::string, 326, u"Удалить");
  struct Case {
    const char* what;
    std::initializer_list<UINT> keys;
    UINT chosen;
  };
  const Case cases[] = {
      {"the first item", {vk::down, vk::enter}, 324},
      {"past the separator and the greyed item", {vk::down, vk::down, vk::down, vk::enter}, 326},
      {"up from nothing wraps to the last", {vk::up, vk::enter}, 326},
      {"down from the last wraps to the first", {vk::up, vk::down, vk::enter}, 324},
      {"Enter opens the sub-menu at its first item", {vk::down, vk::down, vk::enter, vk::enter}, 368},
      {"Right opens it too", {vk::down, vk::down, vk::right, vk::down, vk::enter}, 369},
      {"Left closes the sub-menu", {vk::down, vk::down, vk::right, vk::left, vk::down, vk::enter}, 326},
      {"Escape closes one level", {vk::down, vk::down, vk::right, vk::escape, vk::up, vk::space}, 324},
      {"Enter on nothing chooses nothing", {vk::enter, vk::escape}, 0},
      {"Escape dismisses", {vk::down, vk::escape}, 0},
  };
  for (const Case& c : cases) {
    queue_keys(c.keys);
    queue_keys({vk::escape});  // a menu the keys left open ends here
    EXPECT_EQ(track_popup_menu(popup, tpm::return_cmd, 20, 100, frame.hwnd()), c.chosen) << c.what;
    process_pending();
  }
  EXPECT_TRUE(frame.commands.empty());
  destroy_menu(popup);
}

TEST(MenuBar, F10OpensTheFirstMenuAndLeftAndRightGoRoundTheBar) {
  HeadlessUi ui;
  set_services(default_services());
  register_menu_template("", 128, main_menu());
  MenuFrame frame;
  ASSERT_TRUE(create_menu_bar(frame.hwnd(), "", 128));
  set_focus(frame.hwnd());
  // The arrows are the window's hot keys too (switching windows); an open
  // menu keeps them.
  ASSERT_TRUE(register_hot_key(frame.hwnd(), 1, mod::keyup, vk::left));
  ASSERT_TRUE(register_hot_key(frame.hwnd(), 2, mod::keyup, vk::right));
  int hot_keys = 0;
  auto count = add_message_filter([&](Message& m) {
    if (m.message == wm::hot_key) ++hot_keys;
    return false;
  });
  struct Case {
    const char* what;
    std::initializer_list<UINT> keys;
    UINT command;
  };
  const Case cases[] = {
      {"the first item of the first menu", {vk::f10, vk::enter}, 32771},
      {"past the greyed item and the separator", {vk::f10, vk::down, vk::enter}, 57665},
      {"Right to the next menu, its sub-menu", {vk::f10, vk::right, vk::enter, vk::down, vk::enter}, 32791},
      {"Left from the first menu to the last", {vk::f10, vk::left, vk::enter}, 57664},
      {"Right from the last menu round to the first", {vk::f10, vk::left, vk::right, vk::enter}, 32771},
  };
  for (const Case& c : cases) {
    frame.commands.clear();
    queue_keys(c.keys);
    process_pending();
    EXPECT_EQ(frame.commands, std::vector<UINT>{c.command}) << c.what;
  }
  EXPECT_EQ(hot_keys, 0);
  // With the menu closed the arrows are hot keys again.
  queue_keys({vk::left});
  process_pending();
  EXPECT_EQ(hot_keys, 2);  // the press and its release
}

// F10 opens the menu at once, however many posted messages wait (a busy
// feed): the keys typed after it go to that menu, not to the window under it.
TEST(MenuBar, F10OpensTheMenuBeforeTheKeysTypedAfterItBehindABusyQueue) {
  HeadlessUi ui;
  set_services(default_services());
  register_menu_template("", 128, main_menu());
  MenuFrame frame;
  ASSERT_TRUE(create_menu_bar(frame.hwnd(), "", 128));
  set_focus(frame.hwnd());
  // A menu the keys did not reach is ended: a thread message goes round the
  // queue until a menu is open, then Escape is typed into it.
  int rounds = 0;
  auto watchdog = add_message_filter([&](Message& m) {
    if (m.hwnd || m.message != wm::app + 2) return false;
    if (find_window(u"PopupMenu")) {
      queue_keys({vk::escape});
    } else if (frame.commands.empty() && ++rounds < 100000) {
      post_thread_message(ui_thread_id(), wm::app + 2, 0, 0);
    }
    return true;
  });
  for (int i = 0; i < 1000; ++i) post_message(frame.hwnd(), wm::user + 7, 0, 0);
  post_thread_message(ui_thread_id(), wm::app + 2, 0, 0);
  queue_keys({vk::f10, vk::down, vk::enter});
  process_pending();
  EXPECT_EQ(frame.commands, std::vector<UINT>{57665}) << "the exit, past the greyed item and the separator";
  EXPECT_TRUE(frame.keys.empty()) << "the window under the menu was given " << frame.keys.size() << " keys";
  EXPECT_FALSE(find_window(u"PopupMenu"));
}

TEST(Menu, ABoxThatOpensOverAnOpenMenuTakesItsOwnKeysAndTaps) {
  // A box opened while a pop-up menu waits (a posted event's question, say):
  // its keys and taps are the box's, not swallowed by the menu beneath it.
  HeadlessUi ui;
  set_services(default_services());
  MenuFrame frame;
  Hmenu popup = create_popup_menu();
  append_menu(popup, mf::string, 324, u"Редактировать");
  int by_key = 0;
  int by_tap = 0;
  auto in_menu = when_open([&] {
    for (int* answer : {&by_key, &by_tap}) {
      auto in_box = when_open([&, answer] {
        const Hwnd box = get_active_window();
        if (answer == &by_key) {
          scripted::press_key(vk::escape);
        } else if (Hwnd ok = get_dlg_item(box, id::cancel)) {
          scripted::tap(ok);
        }
        // A box that did not take them ends with OK by this post (no hang);
        // one that did is gone before the post is taken.
        post_message(box, wm::command, id::ok);
      });
      *answer = message_box(frame.hwnd(), u"Соединение разорвано", u"KeldaMobile", mb::ok_cancel);
    }
    scripted::press_key(vk::escape);  // the menu's own
  });
  EXPECT_EQ(track_popup_menu(popup, tpm::return_cmd, 20, 100, frame.hwnd()), 0u);
  EXPECT_EQ(by_key, id::cancel);
  EXPECT_EQ(by_tap, id::cancel);
  destroy_menu(popup);
}

// A dialog with OK and Cancel that ends with the button's id.
DialogTemplate two_buttons(std::u16string caption) {
  DialogTemplate t;
  t.caption = std::move(caption);
  t.cx = 120;
  t.cy = 60;
  t.items = {
      {class_name::button, u"OK", id::ok, ws::visible | ws::tab_stop | bs::def_push_button, 8, 40, 46, 14},
      {class_name::button, u"Отмена", id::cancel, ws::visible | ws::tab_stop, 62, 40, 46, 14},
  };
  return t;
}

intptr_t ends_on_buttons(Hwnd dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == wm::command && (lo_word(wp) == id::ok || lo_word(wp) == id::cancel)) {
    end_dialog(dlg, lo_word(wp));
    return 1;
  }
  return msg == wm::init_dialog ? 1 : 0;
}

TEST(MessageBox, ABoxTheFrameOwnsOverItsOpenDialogsKeepsTheTopOneFromInput) {
  // The frame's list of connections and the new connection's dialog over
  // it are open when the broken link's box, owned by the frame, opens over
  // them: the new connection's dialog is disabled until the box ends (it
  // took taps and keys beside the box), then has the keyboard back.
  HeadlessUi ui;
  set_services(default_services());
  MenuFrame frame;
  Hwnd edit;
  intptr_t edit_answer = 0;
  auto in_list = when_open([&] {
    const Hwnd list = get_active_window();
    auto in_edit = when_open([&] {
      edit = get_active_window();
      auto in_box = when_open([&] {
        const Hwnd box = get_active_window();
        EXPECT_FALSE(is_window_enabled(edit));
        EXPECT_EQ(get_active_window(), box);
        send_message(box, wm::command, id::ok);
      });
      EXPECT_EQ(message_box(frame.hwnd(), u"Соединение разорвано", u"Connection broken", mb::ok), id::ok);
      EXPECT_TRUE(is_window_enabled(edit));
      EXPECT_EQ(get_active_window(), edit);
      scripted::tap(get_dlg_item(edit, id::ok));
    });
    edit_answer = dialog_box_indirect(two_buttons(u"Новое соединение"), list, ends_on_buttons, 0);
    EXPECT_EQ(get_active_window(), list);
    send_message(list, wm::command, id::cancel);
  });
  EXPECT_EQ(dialog_box_indirect(two_buttons(u"Редактировать соединения"), frame.hwnd(), ends_on_buttons, 0),
            id::cancel);
  EXPECT_EQ(edit_answer, id::ok);
  EXPECT_TRUE(is_window_enabled(frame.hwnd()));
}

TEST(MessageBox, ADialogEndedUnderABoxLeavesTheScreenAtOnce) {
  // A dialog ended while a box opened inside its loop is up (a posted close,
  // Escape): its loop ends only after the box's, but the dialog is gone from
  // the screen now, and the box has the keyboard (the ended dialog stayed on
  // top, and its Escape did nothing).
  HeadlessUi ui;
  set_services(default_services());
  MenuFrame frame;
  auto in_dialog = when_open([&] {
    const Hwnd dialog = get_active_window();
    auto in_box = when_open([&] {
      const Hwnd box = get_active_window();
      end_dialog(dialog, id::cancel);
      EXPECT_FALSE(is_window_visible(dialog));
      EXPECT_EQ(get_active_window(), box);
      send_message(box, wm::command, id::ok);
    });
    EXPECT_EQ(message_box(frame.hwnd(), u"Соединение разорвано", u"Connection broken", mb::ok), id::ok);
  });
  EXPECT_EQ(dialog_box_indirect(two_buttons(u"Новое соединение"), frame.hwnd(), ends_on_buttons, 0), id::cancel);
  EXPECT_EQ(get_active_window(), frame.hwnd());
}

TEST(MenuBar, ButtonsKeepTheirStatesAndSendCommandsToTheOwner) {
  HeadlessUi ui;
  register_menu_template("", 128, main_menu());
  register_toolbar_template("", 128, ToolbarTemplate{16, 16, {32780, 32781, 32782, 0, 57665}});
  register_bitmap("", 128, Bitmap(64, 16, 0xFF808080u));
  MenuFrame frame;
  RECT before = get_window_rect(frame.hwnd());
  Hwnd bar = create_menu_bar(frame.hwnd(), "", 128);
  ASSERT_TRUE(bar);
  EXPECT_EQ(find_menu_bar(frame.hwnd()), bar);
  EXPECT_EQ(get_window_rect(frame.hwnd()).bottom, get_window_rect(bar).top) << "the frame ends where the bar begins";
  EXPECT_LT(get_window_rect(frame.hwnd()).bottom, before.bottom);
  Hmenu menu = Hmenu(static_cast<uintptr_t>(send_message(bar, kMenuBarGetMenu)));
  EXPECT_TRUE(menu_has_command(menu, 57665));
  ASSERT_TRUE(add_toolbar_buttons(bar, "", 128));
  send_message(bar, tb::enable_button, 32780, 0);
  EXPECT_FALSE(is_toolbar_button_enabled(bar, 32780));
  EXPECT_TRUE(is_toolbar_button_enabled(bar, 32781));
  check_toolbar_button(bar, 32781, true);
  EXPECT_TRUE(is_toolbar_button_checked(bar, 32781));
  // The rightmost button is 57665 (exit): each button is 23 pixels wide.
  RECT br = get_client_rect(bar);
  scripted::tap_at(bar, POINT{br.right - 2 - 11, br.bottom / 2});
  scripted::tap_at(bar, POINT{br.right - 2 - 23 - 6 - 23 * 2 - 11, br.bottom / 2});  // 32780, disabled
  EXPECT_EQ(frame.commands, std::vector<UINT>{57665});
}

TEST(MenuBar, ATapOnTheBarLeavesTheKeyboardWithTheWindowThatOwnsIt) {
  // A tap on the bar's empty end, then keys: they go to the field that had
  // them, not to the bar (where Escape and Enter reached no dialog).
  HeadlessUi ui;
  register_menu_template("", 128, main_menu());
  MenuFrame frame;
  Hwnd field = create_window(CreateParams{class_name::edit, u"", ws::child | ws::visible | ws::border, 0,
                                          RECT{10, 10, 150, 30}, frame.hwnd(), 5});
  Hwnd bar = create_menu_bar(frame.hwnd(), "", 128);
  ASSERT_TRUE(bar);
  set_focus(field);
  const RECT br = get_client_rect(bar);
  for (int x : {br.right - 3, br.right / 2 + 40}) {
    scripted::tap_at(bar, POINT{x, br.bottom / 2});
    EXPECT_EQ(get_focus(), field) << "after a tap at " << x;
  }
  scripted::type_text(u"7");
  EXPECT_EQ(get_window_text(field), u"7");
  EXPECT_EQ(get_active_window(), frame.hwnd());
}

TEST(MenuBar, TheBarOfAWindowUnderAModalDialogTakesNoTap) {
  // A box opened over the frame: a tap on the frame's bar sends no command
  // (the exit's question was asked again over itself, and an about box
  // opened over both).
  HeadlessUi ui;
  register_menu_template("", 128, main_menu());
  register_toolbar_template("", 128, ToolbarTemplate{16, 16, {32780, 32781, 32782, 0, 57665}});
  register_bitmap("", 128, Bitmap(64, 16, 0xFF808080u));
  MenuFrame frame;
  Hwnd bar = create_menu_bar(frame.hwnd(), "", 128);
  ASSERT_TRUE(bar);
  ASSERT_TRUE(add_toolbar_buttons(bar, "", 128));
  set_services(default_services());
  const RECT br = get_client_rect(bar);
  auto in_box = when_open([&] {
    const Hwnd box = get_active_window();
    scripted::tap_at(bar, POINT{br.right - 2 - 11, br.bottom / 2});  // the exit button
    EXPECT_EQ(get_active_window(), box);
    send_message(box, wm::command, id::ok);
  });
  EXPECT_EQ(message_box(frame.hwnd(), u"Завершить?", u"KeldaMobile", mb::ok), id::ok);
  EXPECT_TRUE(frame.commands.empty());
}

TEST(MenuBar, CommandsAreRoutedThroughTheViewToTheActiveChildFirst) {
  HeadlessUi ui;
  register_menu_template("", 128, main_menu());
  struct Node : Window {
    std::vector<UINT>* log;
    UINT mine;
    Hwnd next;
    Node(std::vector<UINT>* l, UINT m) : log(l), mine(m) {}
    bool route_command(UINT id, UINT code) override {
      if (kelda::ui::route_command(next, id, code)) return true;  // the inner window first
      if (id != mine) return false;
      log->push_back(id);
      return true;
    }
  };
  struct RoutingFrame : MenuFrame {
    Hwnd view;
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
      if (msg == wm::command && kelda::ui::route_command(view, lo_word(wp), hi_word(wp))) return 0;
      return MenuFrame::window_proc(msg, wp, lp);
    }
  } frame;
  std::vector<UINT> handled;
  Node view(&handled, 32790), child(&handled, 32791);
  ASSERT_TRUE(view.create(CreateParams{u"", u"", ws::child | ws::visible, 0, RECT{0, 0, 100, 100}, frame.hwnd(), 0xE900}));
  ASSERT_TRUE(child.create(CreateParams{u"", u"", ws::child | ws::visible, 0, RECT{0, 0, 50, 50}, view.hwnd(), 0xE901}));
  frame.view = view.hwnd();
  view.next = child.hwnd();
  Hwnd bar = create_menu_bar(frame.hwnd(), "", 128);
  for (UINT cmd : {32791u, 32790u, 57665u}) {
    ui.script().choose_menu_command(cmd);
    RECT r = get_client_rect(bar);
    // "Главное" (exit) at the left, "Окно" after it.
    int x = cmd == 57665u ? 10 : 2 + font_engine().text_width(system_font(), u"Главное") + 14 + 10;
    scripted::tap_at(bar, POINT{x, r.bottom / 2});
  }
  EXPECT_EQ(handled, (std::vector<UINT>{32791, 32790})) << "the child took its command, the view its own";
  EXPECT_EQ(frame.commands, (std::vector<UINT>{57665})) << "what nobody routed reached the frame";
  EXPECT_EQ(set_cursor(201), idc::arrow);
  EXPECT_EQ(current_cursor(), 201);
}

// A box over a window with the arrows for hot keys (the main view's, which
// switch its windows) takes the arrows itself: Right goes to "Нет" and Enter
// answers No. With the box gone they are the window's hot keys again.
TEST(MessageBox, TheArrowsAreTheBoxsWhileItKeepsTheirHotKeysWindowFromInput) {
  HeadlessUi ui;
  set_services(default_services());
  MenuFrame frame;
  ASSERT_TRUE(register_hot_key(frame.hwnd(), 2, mod::keyup, vk::right));
  int hot_keys = 0;
  auto count = add_message_filter([&](Message& m) {
    if (m.message == wm::hot_key) ++hot_keys;
    return false;
  });
  auto answer = when_open([] {
    scripted::press_key(vk::right);
    scripted::press_key(vk::enter);
  });
  EXPECT_EQ(message_box(frame.hwnd(), u"Вы действительно желаете завершить работу?", u"KeldaMobile", mb::yes_no),
            id::no);
  EXPECT_EQ(hot_keys, 0);
  scripted::press_key(vk::right);
  EXPECT_EQ(hot_keys, 2);  // the press and its release
}

TEST(MessageBox, TheLayersOwnBoxAnswersTheButtonTapped) {
  HeadlessUi ui;
  set_services(default_services());
  auto tap_button = [](const char16_t* text) {
    Hwnd box = get_active_window();
    for (Hwnd c : child_windows(box))
      if (get_window_text(c) == text) scripted::tap(c);
  };
  auto f1 = when_open([&] { tap_button(u"Да"); });
  EXPECT_EQ(message_box(Hwnd{}, u"Вы действительно желаете завершить работу?", u"KeldaMobile", mb::yes_no | mb::icon_question),
            id::yes);
  auto f2 = when_open([] { scripted::press_key(vk::escape); });
  EXPECT_EQ(message_box(Hwnd{}, u"Готово.", u"", mb::ok), id::ok) << "Escape closes a box with only OK";
}

// A message naming a long path (no spaces to wrap at) still wraps to the
// 240-pixel screen: the box and its text fit, and every character is shown.
TEST(MessageBox, ALongPathWrapsToTheScreensWidth) {
  HeadlessUi ui;
  set_services(default_services());
  const std::u16string path = u"/home/trader/terminals/KeldaMobile/work-folders/read-only-demo/KeldaMobile.txt";
  const std::u16string text = u"Can not write data to \"" + path + u"\":\n'Permission denied'";
  RECT box{}, label{};
  std::u16string shown;
  auto f = when_open([&] {
    const Hwnd dlg = get_active_window();
    box = get_window_rect(dlg);
    for (Hwnd c : child_windows(dlg)) {
      if (get_window_text(c).find(u"Permission") != std::u16string::npos) {
        shown = get_window_text(c);
        label = get_window_rect(c);
      }
    }
    scripted::press_key(vk::escape);
  });
  EXPECT_EQ(message_box(Hwnd{}, text, u"Error", mb::ok | mb::icon_error), id::ok);
  EXPECT_GE(box.left, 0);
  EXPECT_LE(box.right, 240);
  EXPECT_GE(label.left, box.left);
  EXPECT_LE(label.right, box.right);
  std::u16string joined;
  for (char16_t ch : shown) {
    if (ch != u'\n') joined.push_back(ch);
  }
  std::u16string expected;
  for (char16_t ch : text) {
    if (ch != u'\n') expected.push_back(ch);
  }
  EXPECT_EQ(joined, expected) << "only line breaks were added";
}

TEST(FileDialog, TheLayersOwnDialogListsFilesAndAsksBeforeOverwriting) {
  HeadlessUi ui;
  set_services(default_services());
  namespace fs = std::filesystem;
  fs::create_directory("sub");
  std::ofstream("set.tcf") << "x";
  std::ofstream("notes.txt") << "x";
  FileDialogRequest req;
  req.filter = u"Файлы настроек (*.tcf)|*.tcf|";
  req.default_ext = u"tcf";
  req.flags = ofn::hide_read_only | ofn::overwrite_prompt;
  std::vector<std::u16string> listed;
  auto f = when_open([&] {
    Hwnd dlg = get_active_window();
    ListViewControl lv{get_dlg_item(dlg, 201)};
    for (int i = 0; i < lv.item_count(); ++i) listed.push_back(lv.item_text(i, 0));
    scripted::set_text_by_typing(get_dlg_item(dlg, 202), u"set");
    // OK, then the overwrite question that it asks is answered "Да" (queued
    // messages are taken in order, the second inside the question's loop).
    post_message(dlg, wm::command, make_wparam(id::ok, bn::clicked), get_dlg_item(dlg, id::ok).to_lparam());
    post_thread_message(ui_thread_id(), wm::app + 2, 0, 0);
  });
  auto yes = add_message_filter([](Message& m) {
    if (m.hwnd || m.message != wm::app + 2) return false;
    for (Hwnd c : child_windows(get_active_window()))
      if (get_window_text(c) == u"Да") scripted::tap(c);
    return true;
  });
  auto got = get_save_file_name(req);
  ASSERT_TRUE(got);
  EXPECT_EQ(fs::path(std::string(got->path.begin(), got->path.end())).filename(), "set.tcf");
  EXPECT_NE(std::find(listed.begin(), listed.end(), u"[sub]"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), u"set.tcf"), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), u"notes.txt"), listed.end()) << "the filter hides other files";
}

// A folder whose path is wider than the screen: the line above the list
// shows its end, the folder's own name, and nothing of it is cut.
TEST(FileDialog, ALongFolderPathShowsItsEndWhole) {
  HeadlessUi ui;
  set_services(default_services());
  namespace fs = std::filesystem;
  const fs::path folder = fs::current_path() / "a folder with a rather long name" / "and another one as long" / "target";
  fs::create_directories(folder);
  FileDialogRequest req;
  req.initial_dir = folder.u16string();
  std::u16string shown;
  namespace text_fit = kelda::ui::testing::text_fit;
  std::vector<text_fit::Cut> cuts;
  auto f = when_open([&] {
    Hwnd dlg = get_active_window();
    update_window(dlg);
    shown = get_dlg_item_text(dlg, 200);
    cuts = text_fit::cut_labels(dlg, "file dialog");
    post_message(dlg, wm::command, make_wparam(id::cancel, bn::clicked), get_dlg_item(dlg, id::cancel).to_lparam());
  });
  EXPECT_FALSE(get_open_file_name(req).has_value());
  EXPECT_TRUE(cuts.empty()) << text_fit::describe(cuts);
  EXPECT_TRUE(shown.ends_with(u"/target")) << std::string(shown.begin(), shown.end());
}

// A menu taller than the room above the command bar (twenty windows in the
// "Окно" menu of the portrait screen) opens in columns side by side: it
// ends above the bar, stays on the screen, and its last item is tapped.
TEST(Menu, AMenuTallerThanItsRoomOpensInColumnsAndItsLastItemIsReached) {
  HeadlessUi ui;
  set_services(default_services());
  MenuFrame frame;
  Hmenu popup = create_popup_menu();
  constexpr int kItems = 30;
  for (int i = 1; i <= kItems; ++i) {
    const std::string text = "Окно " + std::to_string(i);
    append_menu(popup, mf::string, 40000 + i, std::u16string(text.begin(), text.end()));
  }
  const int bar_top = screen_info().height - static_cast<int>(26 * scale_y());
  const int ih = font_engine().metrics(system_font()).height + static_cast<int>(6 * scale_x());
  const int per_column = (bar_top - 2 - 2) / ih;
  ASSERT_LT(per_column, kItems) << "the menu is taller than its room";
  RECT shown{};
  auto filter = when_open([&] {
    Hwnd menu;
    for (Hwnd h : top_level_windows())
      if (!menu && get_class_name(h) == u"PopupMenu" && is_window_visible(h)) menu = h;
    ASSERT_TRUE(menu);
    shown = get_window_rect(menu);
    const RECT client = get_client_rect(menu);
    const int last_row = (kItems - 1) % per_column;
    scripted::tap_at(menu, POINT{client.right - 8, 1 + ih * last_row + ih / 2});
  });
  EXPECT_EQ(track_popup_menu(popup, tpm::bottom_align | tpm::return_cmd, 2, bar_top, frame.hwnd()),
            static_cast<UINT>(40000 + kItems));
  EXPECT_GE(shown.top, 0);
  EXPECT_LE(shown.bottom, bar_top) << "the menu leaves the command bar free";
  EXPECT_LE(shown.right, screen_info().width);
  destroy_menu(popup);
}

// The shell's keyboard button shown over the command bar sits in the free
// stretch between the menu titles and the tool buttons: a tap on the "?"
// title opens its menu instead of toggling the input panel.
TEST(MenuBar, TheKeyboardButtonLeavesTheMenuTitlesAndButtonsFree) {
  HeadlessUi ui;
  register_menu_template("", 128, main_menu());
  register_toolbar_template("", 128, ToolbarTemplate{16, 16, {32780, 32781, 32782, 0, 57665}});
  register_bitmap("", 128, Bitmap(64, 16, 0xFF808080u));
  MenuFrame frame;
  Hwnd bar = create_menu_bar(frame.hwnd(), "", 128);
  ASSERT_TRUE(bar);
  ASSERT_TRUE(add_toolbar_buttons(bar, "", 128));
  show_window(sip_button(), sw::show);
  update_window(bar);
  process_pending();
  const RECT b = get_window_rect(bar);
  const RECT sip = get_window_rect(sip_button());
  // The titles from the bar's left, each its text and 14 units wide; the
  // buttons from its right, 23 pixels each and 6 for the separator.
  int titles_end = b.left + static_cast<int>(2 * scale_x());
  int question_centre = 0;
  for (const std::u16string_view title : {u"Главное", u"Окно", u"?"}) {
    const int width = font_engine().text_width(system_font(), std::u16string(title)) + static_cast<int>(14 * scale_x());
    question_centre = titles_end + width / 2;
    titles_end += width;
  }
  const int buttons_start = b.right - static_cast<int>(2 * scale_x()) - 4 * 23 - static_cast<int>(6 * scale_x());
  EXPECT_GE(sip.left, titles_end);
  EXPECT_LE(sip.right, buttons_start);
  EXPECT_GT(width_of(sip), 0);
  scripted::tap_at(bar, POINT{question_centre - b.left, height_of(b) / 2});
  EXPECT_FALSE(input_panel_shown()) << "the tap reached the title";
  EXPECT_EQ(ui.script().asked(ScriptedServices::Asked::Kind::popup_menu).size(), 1u) << "the \"?\" menu opened";
}
