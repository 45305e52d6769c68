// The main view's window manager with small test window kinds: creation from
// menu commands, one window at most of a single kind, the window menu, next,
// previous and close, the 20-slot limit, fan-out by kind and UM_CLEAR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kit/wipe.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "testsupport/freed_memory.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/screen.h"
#include "ui/services.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

struct Seen {
  int trades = 0;
  int clears = 0;
};

class TestWindow : public TerminalWindow {
 public:
  TestWindow(int kind, Seen& seen) : TerminalWindow(kind), seen_(seen) {}
  void on_trade(const KelapiTradeRecord&) override { ++seen_.trades; }
  LRESULT window_proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == UM_CLEAR) {
      ++seen_.clears;
      return 1;
    }
    return TerminalWindow::window_proc(msg, wparam, lparam);
  }

 private:
  Seen& seen_;
};

class TerminalMainView : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
    reset_log();
    register_window_kind({kind::trades, cmd::trades, true, cp1251("Сделки"), {},
                          [this] { return std::make_unique<TestWindow>(kind::trades, seen); }});
    register_window_kind({kind::quotes, cmd::quotes, false, "", [](std::string& caption) {
                            caption = "GAZP [TQBR]";
                            return true;
                          },
                          [this] { return std::make_unique<TestWindow>(kind::quotes, seen); }});
    register_window_kind({kind::news, cmd::news, true, cp1251("Новости"), {},
                          [this] { return std::make_unique<TestWindow>(kind::news, seen); }});
    app = std::make_unique<TerminalApp>();
    ASSERT_TRUE(app->init_instance());
  }
  void TearDown() override {
    app.reset();
    unregister_window_kind(kind::trades);
    unregister_window_kind(kind::quotes);
    unregister_window_kind(kind::news);
  }
  MainView& view() { return app->frame()->view(); }
  ui::Hmenu windows_menu() { return ui::get_sub_menu(frame_menu(app->frame()->hwnd()), 1); }

  ui::HeadlessUi ui;
  Seen seen;
  std::unique_ptr<TerminalApp> app;
};

TEST_F(TerminalMainView, CommandsCreateActivateAndCloseWindows) {
  const int trades = view().create_window_for_command(cmd::trades);
  ASSERT_EQ(trades, 0);
  EXPECT_EQ(view().header_caption(), u"Сделки");
  EXPECT_TRUE(ui::menu_has_command(windows_menu(), kFirstSelectCommand + 0));
  EXPECT_EQ(view().create_window_for_command(cmd::trades), 0) << "one trades window at most";
  EXPECT_EQ(view().create_window_for_command(cmd::quotes), 1);
  EXPECT_EQ(view().create_window_for_command(cmd::quotes), 2) << "quotes windows are not single";
  EXPECT_EQ(view().open_count(), 3);
  EXPECT_EQ(view().header_caption(), u"GAZP [TQBR]");

  view().activate_next_window();  // from the highest slot: wraps to the lowest
  EXPECT_EQ(view().active_slot(), 0);
  view().activate_prev_window();  // from the lowest: wraps to the highest
  EXPECT_EQ(view().active_slot(), 2);

  view().activate_slot(1);
  view().close_active_window();  // the nearest occupied slot below
  EXPECT_EQ(view().active_slot(), 0);
  EXPECT_FALSE(ui::menu_has_command(windows_menu(), kFirstSelectCommand + 1));
  view().close_active_window();  // none below: the one above
  EXPECT_EQ(view().active_slot(), 2);
  view().close_active_window();
  EXPECT_EQ(view().active_slot(), -1);
  EXPECT_EQ(view().open_count(), 0);
  EXPECT_EQ(view().header_caption(), u"Нет открытых окон");
}

TEST_F(TerminalMainView, FanOutReachesOnlyItsKindAndClearReachesAll) {
  view().create_window_for_command(cmd::trades);
  view().create_window_for_command(cmd::quotes);
  KelapiTradeRecord trade{};
  view().fan_out_trade(trade);
  EXPECT_EQ(seen.trades, 1);
  app->data().clear_tables();
  EXPECT_EQ(seen.clears, 2);
  // A command routed through the frame selects a window by its menu item.
  ui::send_message(app->frame()->hwnd(), ui::wm::command, kFirstSelectCommand + 0);
  EXPECT_EQ(view().active_slot(), 0);
}

TEST_F(TerminalMainView, TheAboutBoxShowsItsPictureAndHidesTheInputPanelButton) {
  app->data().input_panel_button = true;
  bool pictured = false;
  ui.script().on_dialog(kAboutDialogId, [&](ui::DialogDriver& d) {
    pictured = ui::send_message(d.item(kAboutPictureId), ui::stm::get_image, ui::image_type::bitmap) != 0;
    d.click(ui::id::ok);
  });
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::about);
  EXPECT_TRUE(pictured);
  EXPECT_FALSE(app->data().input_panel_button);
  ui::show_input_panel(true);
  ui.advance(100);
  EXPECT_FALSE(ui::input_panel_shown()) << "the deferred update closed the input panel";
  EXPECT_TRUE(ui.script().all_used());
}

// When the frame goes and the layout cannot be saved (a read-only work
// folder), the error box finds the screen without the frame's keyboard
// button, and the lamp's timer paints nothing while the box is open.
TEST_F(TerminalMainView, AFramesExitBoxLeavesNoLampOrKeyboardButtonOnTheScreen) {
  class Probe final : public ui::Services {
   public:
    explicit Probe(ui::HeadlessUi& ui) : ui_(ui) {}
    int message_box(const ui::MessageBoxRequest&) override {
      ++boxes;
      keyboard_shown = keyboard_shown || ui::is_window_visible(ui::sip_button());
      ui_.clear_screen_records();
      ui_.advance(500);  // the box's own loop runs the timers
      for (const ui::CanvasRecord& r : ui_.screen_records()) bitmaps += r.op == ui::CanvasOp::draw_bitmap;
      return ui::id::ok;
    }
    std::optional<ui::FileDialogResult> file_dialog(const ui::FileDialogRequest&) override { return {}; }
    void run_modal(ui::ModalSession&) override {}
    UINT track_popup_menu(const ui::PopupMenuRequest&) override { return 0; }
    int boxes = 0, bitmaps = 0;
    bool keyboard_shown = false;

   private:
    ui::HeadlessUi& ui_;
  };
  view().create_window_for_command(cmd::trades);
  std::filesystem::create_directories(test::test_dir() / "pdainfo.awf");  // cannot be written
  app->data().input_panel_button = true;
  show_sip_button();
  ui::process_pending();
  ASSERT_TRUE(ui::is_window_visible(ui::sip_button()));
  view().light_lamp();
  const auto probe = std::make_shared<Probe>(ui);
  const std::shared_ptr<ui::Services> old = ui::set_services(probe);
  ui::destroy_window(app->frame()->hwnd());
  ui::set_services(old);
  EXPECT_GE(probe->boxes, 1) << "the failed save was reported";
  EXPECT_FALSE(probe->keyboard_shown);
  EXPECT_EQ(probe->bitmaps, 0) << "no lamp drawn where the frame was";
}

// A screen the window manager makes VGA-sized keeps the scale, the font and
// so the header it had: the lamp, lit and out, stays in its field left of
// the trade date whatever the size, and back again.
TEST_F(TerminalMainView, TheLampStaysLeftOfTheDateWhenTheWindowManagerResizesTheScreen) {
  view().create_window_for_command(cmd::trades);
  ui::process_pending();
  const std::pair<int, int> sizes[] = {{480, 640}, {640, 480}, {800, 800}, {240, 320}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ASSERT_TRUE(ui::set_screen_size(width, height));
    ui::process_pending();
    ui.clear_screen_records();
    ui::invalidate_rect(view().hwnd(), nullptr, true);
    ui::update_window(view().hwnd());
    view().light_lamp();
    const std::vector<ui::CanvasRecord>& drawn = ui.screen_records();
    int lamps = 0;
    for (std::size_t i = 1; i < drawn.size(); ++i) {
      if (drawn[i].op != ui::CanvasOp::draw_bitmap || drawn[i - 1].op != ui::CanvasOp::frame_rect) continue;
      if (drawn[i].bitmap_id < 172 || drawn[i].bitmap_id > 177) continue;
      ++lamps;
      const RECT field = drawn[i - 1].rect, lamp = drawn[i].rect;
      EXPECT_GE(lamp.left, field.left);
      EXPECT_LE(lamp.right, field.right) << "lamp " << drawn[i].bitmap_id << " drawn over the date field";
    }
    EXPECT_EQ(lamps, 2) << "the lamp out (a paint), then lit";
  }
}

// The view's pictures come in the screen's size: the small logo and lamps on
// a 240x320 screen, the large ones (logo 176, lamp out 174, lit 177) on a VGA
// screen of either orientation. (One terminal a process: a case each.)
struct ScreenPictures {
  ui::ScreenConfig screen;
  int logo;
  int lamp_out;
  int lamp_lit;
};
void PrintTo(const ScreenPictures& p, std::ostream* os) { *os << p.screen.width << "x" << p.screen.height; }
class TerminalMainViewScreens : public ::testing::TestWithParam<ScreenPictures> {};

TEST_P(TerminalMainViewScreens, TheLogoAndTheLampComeInTheScreensSize) {
  const ScreenPictures& c = GetParam();
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
  ui::HeadlessUi ui(c.screen);
  TerminalApp app;
  ASSERT_TRUE(app.init_instance());
  ui::process_pending();
  MainView& view = app.frame()->view();
  const auto bitmaps = [&] {
    std::vector<int> ids;
    for (const ui::CanvasRecord& r : ui.screen_records()) {
      if (r.op == ui::CanvasOp::draw_bitmap && r.bitmap_id >= 139 && r.bitmap_id <= 177) ids.push_back(r.bitmap_id);
    }
    ui.clear_screen_records();
    return ids;
  };
  bitmaps();
  ui::invalidate_rect(view.hwnd(), nullptr, true);
  ui::update_window(view.hwnd());
  EXPECT_EQ(bitmaps(), (std::vector<int>{c.logo, c.lamp_out})) << "no window open: the logo and the lamp out";
  view.light_lamp();
  EXPECT_EQ(bitmaps(), std::vector<int>{c.lamp_lit});
}

INSTANTIATE_TEST_SUITE_P(EverySize, TerminalMainViewScreens,
                         ::testing::Values(ScreenPictures{{240, 320, 0}, 139, 173, 172},
                                           ScreenPictures{{640, 480, 0}, 176, 174, 177},
                                           ScreenPictures{{480, 640, 0}, 176, 174, 177}),
                         [](const ::testing::TestParamInfo<ScreenPictures>& info) {
                           return std::to_string(info.param.screen.width) + "x" +
                                  std::to_string(info.param.screen.height);
                         });

TEST_F(TerminalMainView, TwentyWindowsAreTheLimit) {
  for (int i = 0; i < kSlotCount; ++i) ASSERT_EQ(view().create_window_for_command(cmd::quotes), i);
  ui.script().answer_message_box(ui::id::ok, u"Невозможно открыть больше окон");
  EXPECT_EQ(view().create_window_for_command(cmd::trades), -1);
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_TRUE(ui.script().problems().empty());
}

// A single kind is found before the free slot is looked for, except the news
// window, which is looked for only once a slot is free.
TEST_F(TerminalMainView, WithEverySlotTakenTheNewsCommandIsRefusedButAnOpenTradesWindowIsShown) {
  ASSERT_EQ(view().create_window_for_command(cmd::trades), 0);
  ASSERT_EQ(view().create_window_for_command(cmd::news), 1);
  ASSERT_EQ(view().create_window_for_command(cmd::quotes), 2);
  EXPECT_EQ(view().create_window_for_command(cmd::news), 1) << "a free slot left: the open news window is shown";
  EXPECT_EQ(view().active_slot(), 1);
  for (int i = 3; i < kSlotCount; ++i) ASSERT_EQ(view().create_window_for_command(cmd::quotes), i);

  ui.script().answer_message_box(ui::id::ok, u"Невозможно открыть больше окон");
  EXPECT_EQ(view().create_window_for_command(cmd::news), -1);
  EXPECT_TRUE(ui.script().all_used()) << "the error is shown although a news window is open";
  EXPECT_EQ(view().active_slot(), kSlotCount - 1);

  EXPECT_EQ(view().create_window_for_command(cmd::trades), 0) << "the open trades window, without the error";
  EXPECT_EQ(view().active_slot(), 0);
  EXPECT_EQ(view().open_count(), kSlotCount);
  EXPECT_TRUE(ui.script().problems().empty());
}

// The arrow keys are registered with their releases: a key held down (its
// repeated presses) switches once, and its release arms it again.
TEST_F(TerminalMainView, AHeldArrowKeySwitchesOnceAndItsReleaseArmsItAgain) {
  view().create_window_for_command(cmd::trades);
  view().create_window_for_command(cmd::quotes);
  view().create_window_for_command(cmd::quotes);
  ASSERT_EQ(view().active_slot(), 2);
  const auto key = [&](WPARAM id, bool released) {
    ui::send_message(view().hwnd(), ui::wm::hot_key, id, released ? ui::mod::keyup : 0);
  };
  constexpr WPARAM kLeft = 1, kRight = 2;
  key(kRight, false);
  EXPECT_EQ(view().active_slot(), 0) << "next from the highest slot wraps to the lowest";
  key(kRight, false);
  key(kRight, false);
  EXPECT_EQ(view().active_slot(), 0) << "held: no further switch";
  key(kRight, true);
  EXPECT_EQ(view().active_slot(), 0);
  key(kRight, false);
  EXPECT_EQ(view().active_slot(), 1);
  key(kRight, true);
  key(kLeft, false);
  key(kLeft, false);
  EXPECT_EQ(view().active_slot(), 0);
  key(kLeft, true);
  key(kLeft, false);
  EXPECT_EQ(view().active_slot(), 2) << "previous from the lowest slot wraps to the highest";
}

// While the login dialog is active, Left and Right move the caret in its
// fields; once it closes they switch the terminal's windows again.
TEST_F(TerminalMainView, TheLoginDialogTakesTheArrowKeysWhileItIsOpen) {
  view().create_window_for_command(cmd::trades);
  view().create_window_for_command(cmd::quotes);
  ASSERT_EQ(view().active_slot(), 1);
  int caret = -1;
  ui.script().on_dialog(kLoginDialogId, [&](ui::DialogDriver& d) {
    d.set_text(login_id::name, u"ivan");
    d.press_key(ui::vk::left);
    d.press_key(ui::vk::left);
    d.press_key(ui::vk::right);
    caret = ui::lo_word(static_cast<uintptr_t>(ui::send_message(d.item(login_id::name), ui::em::get_sel)));
    d.click(ui::id::cancel);
  });
  LoginDlg login;
  EXPECT_EQ(login.do_modal(app->frame()->hwnd()), ui::id::cancel);
  EXPECT_EQ(caret, 3);
  EXPECT_EQ(view().active_slot(), 1) << "the arrows did not switch windows behind the dialog";
  ui::scripted::press_key(ui::vk::left);
  EXPECT_EQ(view().active_slot(), 0) << "the arrows switch windows again after the dialog";
  EXPECT_TRUE(ui.script().all_used());
}

// The login dialog's own copies of the password (the saved one it shows, the
// typed one it checks and hands over) leave nothing in released memory; the
// caller wipes the one it is handed.
TEST_F(TerminalMainView, TheLoginDialogLeavesNoCopyOfThePasswordInReleasedMemory) {
  if (!test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs the sanitizer allocator's free hook";
  constexpr char kSaved[] = "a-saved-password-long-enough-7319";
  constexpr char16_t kTyped16[] = u"a-typed-password-long-enough-7319";
  constexpr char kTyped[] = "a-typed-password-long-enough-7319";
  const std::string_view typed_wide(reinterpret_cast<const char*>(kTyped16), sizeof kTyped16 - sizeof(char16_t));
  constexpr char16_t kSaved16[] = u"a-saved-password-long-enough-7319";
  const std::string_view saved_wide(reinterpret_cast<const char*>(kSaved16), sizeof kSaved16 - sizeof(char16_t));
  for (const int button : {ui::id::ok, ui::id::cancel}) {
    SCOPED_TRACE(button == ui::id::ok ? "accepted" : "cancelled");
    ui.script().on_dialog(kLoginDialogId, [&](ui::DialogDriver& d) {
      d.set_text(login_id::password, kTyped16);
      d.click(button);
    });
    LoginDlg login;
    login.password = kSaved;
    {
      test::FreedMemoryWatch watch({kSaved, kTyped, typed_wide, saved_wide});
      EXPECT_EQ(login.do_modal(app->frame()->hwnd()), button);
      EXPECT_EQ(watch.hits(), 0);
    }
    EXPECT_EQ(login.password, button == ui::id::ok ? kTyped : kSaved);
    kit::wipe(login.password);
  }
}

}  // namespace
}  // namespace kelda::terminal
