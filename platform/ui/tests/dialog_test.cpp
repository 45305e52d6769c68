// Dialogs from templates, data exchange, orientation variants, modal
// dialogs across threads, menus, the menu bar and the layer's own message
// box and file dialog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <climits>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/last_error.h"
#include "platform/sync.h"
#include "testsupport/deadline.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/screen.h"
#include "ui/services.h"
#include "ui/testing.h"

using namespace kelda::ui;

namespace {

DialogTemplate login_template() {
  DialogTemplate t;
  t.caption = u"Вход";
  t.cx = 140;
  t.cy = 80;
  t.items = {
      {class_name::static_, u"Имя:", id::static_text, ws::visible, 4, 6, 30, 9},
      {class_name::edit, u"", 1001, ws::visible | ws::tab_stop | ws::border | es::auto_hscroll, 36, 4, 100, 12},
      {class_name::static_, u"Пароль:", id::static_text, ws::visible, 4, 22, 30, 9},
      {class_name::edit, u"", 1002, ws::visible | ws::tab_stop | ws::border | es::password, 36, 20, 100, 12},
      {class_name::button, u"Сохранить", 1003, ws::visible | ws::tab_stop | bs::auto_check_box, 36, 36, 100, 10},
      {class_name::button, u"OK", id::ok, ws::visible | ws::tab_stop | bs::def_push_button, 36, 60, 46, 14},
      {class_name::button, u"Отмена", id::cancel, ws::visible | ws::tab_stop, 88, 60, 46, 14},
  };
  return t;
}

struct Login {
  std::u16string name, password;
  int save = 0;
};

intptr_t login_proc(Hwnd dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* data = reinterpret_cast<Login*>(get_window_long(dlg, gwl::user_data));
  switch (msg) {
    case wm::init_dialog:
      set_window_long(dlg, gwl::user_data, lp);
      set_dlg_item_text(dlg, 1001, reinterpret_cast<Login*>(lp)->name);
      return 1;
    case wm::command:
      if (lo_word(wp) == id::ok) {
        data->name = get_dlg_item_text(dlg, 1001);
        data->password = get_dlg_item_text(dlg, 1002);
        data->save = is_dlg_button_checked(dlg, 1003);
        if (data->name.empty()) {
          message_box(dlg, u"Не задано имя пользователя.", u"Ошибка", mb::ok | mb::icon_error);
          return 1;
        }
        end_dialog(dlg, id::ok);
        return 1;
      }
      if (lo_word(wp) == id::cancel) {
        end_dialog(dlg, id::cancel);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

TEST(Dialog, ScriptedModalDialogRunsItsProcedureToTheEnd) {
  HeadlessUi ui;
  register_dialog_template("", 190, login_template());
  Login data{u"trader"};
  ui.script().on_dialog(190, [](DialogDriver& d) {
    EXPECT_EQ(d.text(1001), u"trader");
    EXPECT_EQ(get_focus(), d.item(1001)) << "the first tab stop has the focus";
    d.set_text(1001, u"");
    d.click(id::ok);  // refused: the name is empty
    EXPECT_TRUE(d.open());
    d.set_text(1001, u"Иванов");
    d.set_text(1002, u"секрет");
    d.click(1003);
    d.press_key(vk::enter);  // the default button
  });
  EXPECT_EQ(dialog_box("", 190, Hwnd{}, login_proc, reinterpret_cast<LPARAM>(&data)), id::ok);
  EXPECT_EQ(data.name, u"Иванов");
  EXPECT_EQ(data.password, u"секрет");
  EXPECT_EQ(data.save, 1);
  EXPECT_EQ(ui.script().message_texts(), std::vector<std::u16string>{u"Не задано имя пользователя."});
  EXPECT_TRUE(ui.script().problems().empty());
  // Escape is cancel; an unscripted dialog is cancelled; a missing template is -1.
  ui.script().on_dialog(190, [](DialogDriver& d) { d.press_key(vk::escape); });
  EXPECT_EQ(dialog_box("", 190, Hwnd{}, login_proc, reinterpret_cast<LPARAM>(&data)), id::cancel);
  EXPECT_EQ(dialog_box("", 190, Hwnd{}, login_proc, reinterpret_cast<LPARAM>(&data)), id::cancel);
  EXPECT_EQ(dialog_box("", 191, Hwnd{}, login_proc, 0), -1);
}

TEST(Dialog, DialogClassExchangesDataAndKeepsOpenOnABadField) {
  HeadlessUi ui;
  DialogTemplate t = login_template();
  t.items[1].style |= es::number;
  register_dialog_template("", 192, t);
  struct Periods : Dialog {
    int period = 9;
    std::u16string note = u"x";
    Periods() : Dialog("", 192) {}
    void do_data_exchange(DataExchange& dx) override {
      ddx_text(dx, 1001, period);
      ddv_min_max(dx, 1001, period, 1, 50000);
      ddx_text(dx, 1002, note);
    }
  } dlg;
  ui.script().on_dialog(192, [](DialogDriver& d) {
    EXPECT_EQ(d.text(1001), u"9");
    d.set_text(1001, u"50001");
    d.click(id::ok);
    EXPECT_TRUE(d.open());
    EXPECT_EQ(get_focus(), d.item(1001)) << "the failing field takes the focus";
    d.set_text(1001, u"50000");
    d.click(id::ok);
  });
  EXPECT_EQ(dlg.do_modal(Hwnd{}), id::ok);
  EXPECT_EQ(dlg.period, 50000);
  ASSERT_EQ(ui.script().message_texts().size(), 1u);
  EXPECT_EQ(ui.script().message_texts()[0], u"Введите целое число от 1 до 50000.");
}

TEST(Dialog, PortraitAndLandscapeTemplatesFollowTheScreen) {
  HeadlessUi ui;
  DialogTemplate portrait = login_template(), landscape = login_template();
  portrait.full_screen = landscape.full_screen = true;
  landscape.items[5].x = 150;  // OK moves to the right in landscape
  landscape.items[5].y = 4;
  // Arrows without a buddy take their template's place like any control;
  // arrows buddied to a field stay at its edge wherever the field goes.
  const DWORD arrows = ws::visible | uds::align_right;
  portrait.items.push_back({class_name::up_down, u"", 1010, arrows, 4, 60, 8, 12});
  landscape.items.push_back({class_name::up_down, u"", 1010, arrows, 190, 40, 8, 12});
  portrait.items.push_back({class_name::up_down, u"", 1011, arrows, 4, 4, 8, 12});
  landscape.items.push_back({class_name::up_down, u"", 1011, arrows, 4, 4, 8, 12});
  landscape.items[1].x = 150;  // the name field moves too
  landscape.items[1].y = 20;
  register_dialog_template("", 141, portrait);
  register_dialog_template("", 201, landscape);
  struct Order : Dialog {
    Order() : Dialog("", 141) { set_orientation_templates(141, 201); }
  } dlg;
  ASSERT_TRUE(dlg.create_modeless(Hwnd{}));
  UpDownControl{dlg.item(1011)}.set_buddy(dlg.item(1001));
  RECT before = get_window_rect(dlg.item(id::ok));
  const RECT loose_before = get_window_rect(dlg.item(1010));
  set_screen_size(320, 240);
  RECT after = get_window_rect(dlg.item(id::ok));
  EXPECT_GT(after.left, before.left);
  EXPECT_LT(after.top, before.top);
  const RECT loose = get_window_rect(dlg.item(1010));
  EXPECT_GT(loose.left, loose_before.left + 100) << "the unbuddied arrows took the landscape place";
  EXPECT_LT(loose.top, loose_before.top);
  const RECT field = get_window_rect(dlg.item(1001));
  const RECT buddied = get_window_rect(dlg.item(1011));
  EXPECT_EQ(buddied.left, field.right) << "the buddied arrows follow the moved field";
  EXPECT_EQ(buddied.top, field.top);
  EXPECT_EQ(width_of(get_window_rect(dlg.hwnd())), 320) << "a full-screen dialog follows the screen";
  set_screen_size(240, 320);
  EXPECT_TRUE(rects_equal(get_window_rect(dlg.item(id::ok)), before));
}

TEST(Dialog, WorkerAsksForADialogWhileTheUiThreadWaitsForTheWorker) {
  HeadlessUi ui(ScreenConfig{}, false);
  register_dialog_template("", 190, login_template());
  ui.script().on_dialog(190, [](DialogDriver& d) {
    d.set_text(1001, u"worker");
    d.click(id::ok);
  });
  Login data{u""};
  intptr_t answer = 0;
  std::thread::id ran_on;
  kelda::platform::Event done(kelda::platform::Event::Reset::manual);
  std::thread worker([&] {
    answer = dialog_box("", 190, Hwnd{}, [&](Hwnd h, UINT m, WPARAM w, LPARAM l) {
      if (m == wm::init_dialog) ran_on = std::this_thread::get_id();
      return login_proc(h, m, w, l);
    }, reinterpret_cast<LPARAM>(&data));
    done.set();
  });
  kelda::platform::Waitable* objects[] = {&done};
  auto r = wait_pumping(objects, kelda::test::patience_ms());
  worker.join();
  EXPECT_EQ(r.status, kelda::platform::WaitStatus::signaled);
  EXPECT_EQ(answer, id::ok);
  EXPECT_EQ(data.name, u"worker");
  EXPECT_EQ(ran_on, std::this_thread::get_id()) << "the dialog ran on the user-interface thread";
}

// What another thread waits for can be ended from the user-interface thread
// (as when the program closes while a worker holding a lock asks the user):
// a dialog of that thread open below the caller ends as cancelled, one that
// waits in the queue or is asked later is refused at once, and once work of
// other threads is allowed again their dialogs run as before.
TEST(Dialog, RefusedWorkOfOtherThreadsEndsTheirDialogsAsCancelled) {
  HeadlessUi ui(ScreenConfig{}, false);
  register_dialog_template("", 190, login_template());
  // A worker asks for the dialog; `meanwhile` runs on this thread, without
  // the loop, before it waits for the worker's answer with the loop running.
  const auto ask_from_worker = [](const std::function<void(const std::atomic<bool>&)>& meanwhile) {
    intptr_t answer = -2;
    std::atomic<bool> asking{false};
    kelda::platform::Event done(kelda::platform::Event::Reset::manual);
    std::thread worker([&] {
      Login data{u""};
      asking = true;
      answer = dialog_box("", 190, Hwnd{}, login_proc, reinterpret_cast<LPARAM>(&data));
      done.set();
    });
    if (meanwhile) meanwhile(asking);
    kelda::platform::Waitable* objects[] = {&done};
    EXPECT_EQ(wait_pumping(objects, 60000).status, kelda::platform::WaitStatus::signaled);
    worker.join();
    return answer;
  };
  // Open below the caller: the script stands for the user's close command.
  bool below = false;
  ui.script().on_dialog(190, [&](DialogDriver&) { below = refuse_work_of_other_threads(true); });
  EXPECT_EQ(ask_from_worker({}), id::cancel);
  EXPECT_TRUE(below);
  EXPECT_FALSE(refuse_work_of_other_threads(true)) << "nothing of another thread runs now";
  const std::size_t shown = ui.script().asked(ScriptedServices::Asked::Kind::modal_dialog).size();
  // Asked while refused: no dialog at all.
  EXPECT_EQ(ask_from_worker({}), id::cancel);
  // Asked before the refusal while this thread was busy: queued then, or
  // arriving after it; either way no dialog.
  EXPECT_FALSE(refuse_work_of_other_threads(false));
  EXPECT_EQ(ask_from_worker([](const std::atomic<bool>& asking) {
              while (!asking) std::this_thread::yield();
              refuse_work_of_other_threads(true);
            }),
            id::cancel);
  EXPECT_EQ(ui.script().asked(ScriptedServices::Asked::Kind::modal_dialog).size(), shown);
  // Allowed again.
  EXPECT_FALSE(refuse_work_of_other_threads(false));
  ui.script().on_dialog(190, [](DialogDriver& d) {
    d.set_text(1001, u"again");
    d.click(id::ok);
  });
  EXPECT_EQ(ask_from_worker(nullptr), id::ok);
  EXPECT_TRUE(ui.script().problems().empty()) << ui.script().problems().front();
}

// While a worker's dialog runs on this thread, the loop tells that the
// worker's work runs below the caller (the worker waits for it and holds
// what it holds); no one else's does, and nothing once it has ended.
TEST(Dialog, TheLoopTellsWhoseWorkRunsBelowTheCaller) {
  HeadlessUi ui(ScreenConfig{}, false);
  register_dialog_template("", 190, login_template());
  std::atomic<kelda::platform::ThreadId> asker{0};
  kelda::platform::Event done(kelda::platform::Event::Reset::manual);
  bool asker_below = false, own_below = true, stranger_below = true, elsewhere = true;
  ui.script().on_dialog(190, [&](DialogDriver& d) {
    asker_below = runs_work_of(asker.load());
    own_below = runs_work_of(kelda::platform::current_thread_id());
    stranger_below = runs_work_of(asker.load() + 1);
    d.click(id::cancel);
  });
  std::thread worker([&] {
    asker = kelda::platform::current_thread_id();
    elsewhere = runs_work_of(asker.load());
    Login data{u""};
    dialog_box("", 190, Hwnd{}, login_proc, reinterpret_cast<LPARAM>(&data));
    done.set();
  });
  kelda::platform::Waitable* objects[] = {&done};
  EXPECT_EQ(wait_pumping(objects, 60000).status, kelda::platform::WaitStatus::signaled);
  worker.join();
  EXPECT_TRUE(asker_below);
  EXPECT_FALSE(own_below);
  EXPECT_FALSE(stranger_below);
  EXPECT_FALSE(elsewhere) << "only the user-interface thread can tell";
  EXPECT_FALSE(runs_work_of(asker.load())) << "its work has ended";
}

// A quit that comes while the user-interface thread waits (a window closed
// by a handler the wait ran) ends the wait at once, whether it was posted
// before the wait or during it, and stays for the loop around it.
TEST(Dialog, AQuitEndsAWaitThatKeepsTheLoopRunning) {
  HeadlessUi ui(ScreenConfig{}, false);
  kelda::platform::Event never(kelda::platform::Event::Reset::manual);
  kelda::platform::Waitable* objects[] = {&never};
  for (const bool from_a_handler : {false, true}) {
    SCOPED_TRACE(from_a_handler ? "posted by work the wait runs" : "posted before the wait");
    if (from_a_handler) {
      std::thread other([] { run_on_ui_thread([] { post_quit_message(7); }); });
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(wait_pumping(objects, kelda::test::patience_ms(std::chrono::seconds(60))).status,
                kelda::platform::WaitStatus::timeout);
      EXPECT_LT(std::chrono::steady_clock::now() - started, kelda::test::patience(std::chrono::seconds(10)));
      other.join();
    } else {
      post_quit_message(7);
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(wait_pumping(objects, kelda::test::patience_ms(std::chrono::seconds(60))).status,
                kelda::platform::WaitStatus::timeout);
      EXPECT_LT(std::chrono::steady_clock::now() - started, kelda::test::patience(std::chrono::seconds(10)));
    }
    EXPECT_EQ(run_message_loop(), 7) << "the quit was kept for the loop";
  }
}

TEST(Dialog, WithoutAUiThreadTheServiceAnswersCancelled) {
  register_dialog_template("", 190, login_template());
  kelda::platform::set_last_error(0);
  EXPECT_EQ(dialog_box("", 190, Hwnd{}, login_proc, 0), id::cancel);
  EXPECT_EQ(kelda::platform::get_last_error(), kelda::platform::error::cancelled);
  EXPECT_EQ(message_box(Hwnd{}, u"?", u"", mb::yes_no), id::cancel);
  EXPECT_FALSE(get_open_file_name(FileDialogRequest{}).has_value());
}

TEST(Dialog, TabPagesAreChildDialogsInTheDisplayArea) {
  HeadlessUi ui;
  DialogTemplate outer;
  outer.cx = 160;
  outer.cy = 120;
  outer.items = {{class_name::tab_control, u"", 1244, ws::visible | ws::tab_stop, 4, 4, 152, 112}};
  DialogTemplate page;
  page.style = ws::child | ds::control;
  page.cx = 140;
  page.cy = 80;
  page.items = {{class_name::edit, u"9", 1301, ws::visible | ws::tab_stop | ws::border, 4, 4, 40, 12}};
  register_dialog_template("", 227, outer);
  register_dialog_template("", 228, page);
  ui.script().on_dialog(227, [](DialogDriver& d) {
    Hwnd tab = d.item(1244);
    Hwnd p = create_dialog("", 228, d.dialog(), [](Hwnd, UINT, WPARAM, LPARAM) -> intptr_t { return 0; });
    ASSERT_TRUE(p);
    RECT area = TabControlWrapper{tab}.display_rect();
    area = map_rect(tab, d.dialog(), area);
    move_window(p, area.left, area.top, width_of(area), height_of(area));
    show_window(p, sw::show);
    EXPECT_EQ(get_parent(p), d.dialog());
    EXPECT_EQ(get_dlg_item_text(p, 1301), u"9");
    set_focus(get_dlg_item(p, 1301));
    d.press_key(vk::tab);
    EXPECT_EQ(get_focus(), tab) << "tabbing walks into and out of the page";
    d.end(id::ok);
  });
  EXPECT_EQ(dialog_box("", 227, Hwnd{}, [](Hwnd, UINT, WPARAM, LPARAM) -> intptr_t { return 0; }), id::ok);
}

TEST(Dialog, RadioButtonsUpToTheLastIdAreCheckedWithoutWrappingAround) {
  HeadlessUi ui;
  Hwnd dialog = create_window(CreateParams{u"", u"", ws::popup, 0, RECT{0, 30, 200, 200}});
  ASSERT_TRUE(dialog);
  const int ids[] = {INT_MAX - 2, INT_MAX - 1, INT_MAX};
  for (int id : ids) {
    ASSERT_TRUE(create_window(CreateParams{class_name::button, u"", ws::child | bs::auto_radio_button, 0,
                                           RECT{0, 0, 50, 10}, dialog, static_cast<UINT>(id)}));
  }
  check_dlg_button(dialog, INT_MAX - 2, bst::checked);
  EXPECT_TRUE(check_radio_button(dialog, INT_MAX - 1, INT_MAX, INT_MAX));
  EXPECT_EQ(is_dlg_button_checked(dialog, INT_MAX - 2), bst::checked) << "outside the range: untouched";
  EXPECT_EQ(is_dlg_button_checked(dialog, INT_MAX - 1), bst::unchecked);
  EXPECT_EQ(is_dlg_button_checked(dialog, INT_MAX), bst::checked);
  destroy_window(dialog);
}

// Tab and Shift+Tab from the typing field of a combo box go on to the field
// after it and the one before it, as from any other field (the order
// window's account and client code): never back to the dialog's first.
TEST(Dialog, TabFromTheTypingFieldOfAComboBoxFollowsTheDialogsOrder) {
  HeadlessUi ui;
  DialogTemplate t;
  t.cx = 160;
  t.cy = 120;
  constexpr DWORD tab = ws::visible | ws::tab_stop;
  t.items = {
      {class_name::combo_box, u"", 1003, tab | ws::vscroll | cbs::drop_down_list, 4, 4, 70, 60},
      {class_name::combo_box, u"", 104, tab | ws::vscroll | cbs::drop_down, 80, 4, 70, 60},
      {class_name::edit, u"", 1005, tab | ws::border, 4, 24, 70, 12},
      {class_name::button, u"OK", id::ok, tab | bs::def_push_button, 4, 100, 46, 14},
  };
  register_dialog_template("", 231, t);
  ui.script().on_dialog(231, [](DialogDriver& d) {
    const Hwnd combo = d.item(104);
    set_focus(combo);
    const Hwnd typing = get_focus();
    ASSERT_EQ(get_parent(typing), combo) << "the combo box gives the focus to its typing field";
    d.press_key(vk::tab);
    EXPECT_EQ(get_focus(), d.item(1005)) << "Tab from the combo box's field";
    set_focus(combo);
    scripted::press_key(vk::tab, true);
    EXPECT_EQ(get_focus(), d.item(1003)) << "Shift+Tab from the combo box's field";
    d.end(id::ok);
  });
  EXPECT_EQ(dialog_box("", 231, Hwnd{}, [](Hwnd, UINT, WPARAM, LPARAM) -> intptr_t { return 0; }), id::ok);
}

// Escape (or Enter) while a drop-down list is open closes the list and
// nothing else: the dialog stays, and the next tap reaches what it taps.
// Both kinds of combo box, the plain list and the one with an edit.
TEST(Dialog, EscapeClosesAnOpenDropDownListAndNotTheDialog) {
  HeadlessUi ui;
  DialogTemplate t;
  t.cx = 160;
  t.cy = 120;
  constexpr DWORD tab = ws::visible | ws::tab_stop | ws::vscroll;
  t.items = {
      {class_name::combo_box, u"", 1003, tab | cbs::drop_down_list, 4, 4, 70, 60},
      {class_name::combo_box, u"", 104, tab | cbs::drop_down, 80, 4, 70, 60},
      {class_name::button, u"OK", id::ok, ws::visible | ws::tab_stop | bs::def_push_button, 4, 100, 46, 14},
      {class_name::button, u"Отмена", id::cancel, ws::visible | ws::tab_stop, 60, 100, 46, 14},
  };
  register_dialog_template("", 229, t);
  ui.script().on_dialog(229, [](DialogDriver& d) {
    for (const int id : {1003, 104}) {
      const ComboBoxControl combo{d.item(id)};
      for (const char16_t* text : {u"Акции", u"Фьючерсы", u"Облигации"}) combo.add(text);
      combo.set_cur_sel(0);
    }
    struct Case {
      int id;
      UINT key;
    };
    for (const Case c : {Case{1003, vk::escape}, Case{104, vk::escape}, Case{1003, vk::enter}, Case{104, vk::enter}}) {
      SCOPED_TRACE(std::to_string(c.id) + (c.key == vk::escape ? " escape" : " enter"));
      const ComboBoxControl combo{d.item(c.id)};
      set_focus(d.item(c.id));
      combo.show_dropdown(true);
      ASSERT_TRUE(combo.dropped());
      d.press_key(c.key);
      EXPECT_FALSE(combo.dropped());
      ASSERT_TRUE(d.open()) << "the key only closed the list";
      EXPECT_EQ(combo.cur_sel(), 0);
    }
    scripted::tap(d.item(id::ok));
    EXPECT_FALSE(d.open()) << "the tap after the key reached the button";
  });
  const auto proc = [](Hwnd dlg, UINT msg, WPARAM wp, LPARAM) -> intptr_t {
    if (msg == wm::command && (lo_word(wp) == id::ok || lo_word(wp) == id::cancel)) {
      end_dialog(dlg, lo_word(wp));
      return 1;
    }
    return 0;
  };
  EXPECT_EQ(dialog_box("", 229, Hwnd{}, proc), id::ok);
}
