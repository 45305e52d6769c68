// The main menu from the keyboard, as Qt key events to the real screen
// window of the Qt backend (the road a person's keys take), with the layer's
// own menus and boxes, the terminal logged in to the demo server: F10, Down
// and Enter open the order window when typed at once behind a busy queue,
// and after the exit question; Escape does not answer that question (Yes or
// No, no Cancel), which keeps the keys that follow until it is answered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "demo_server.h"
#include "end_to_end_support.h"
#include "offscreen_terminal_ui.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "terminal/window_protocol.h"
#include "terminal_program/program_windows.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

namespace kelda::terminal {
namespace {

using test_e2e::wait_for;

QWindow* screen_window() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowHandle() != nullptr) return w->windowHandle();
  }
  return nullptr;
}

void press(Qt::Key key) {
  QString text;
  if (key == Qt::Key_Escape) text = QString(QChar(0x1b));
  if (key == Qt::Key_Return) text = QStringLiteral("\r");
  QTest::sendKeyEvent(QTest::Click, screen_window(), key, text, Qt::NoModifier);
}

// A key to press, or (key Qt::Key_unknown) a look at what the keys before
// it left, taken inside whatever loop runs then.
struct Step {
  Qt::Key key = Qt::Key_unknown;
  std::function<void()> look;
};

// Takes `steps` one at a time from a timer, `gap_ms` apart, so that each
// reaches whatever loop runs then (the menu's, the box's); returns once the
// last is taken and the loops it left open have ended.
void take_in_turn(std::deque<Step> steps, int gap_ms) {
  static std::deque<Step>* pending = nullptr;
  pending = &steps;
  const uintptr_t timer = ui::set_timer(ui::Hwnd{}, 0, static_cast<UINT>(gap_ms), [](ui::Hwnd, UINT, uintptr_t, DWORD) {
    if (pending == nullptr || pending->empty()) return;
    const Step step = pending->front();
    pending->pop_front();
    if (step.look) {
      step.look();
    } else {
      press(step.key);
    }
  });
  wait_for([&] { return steps.empty(); }, 20);
  ui::kill_timer(ui::Hwnd{}, timer);
  pending = nullptr;
  wait_for([] { return false; }, 0);
}

int order_windows(MainView& view) {
  int n = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    if (const TerminalWindow* w = view.slot(i); w != nullptr && w->kind() == kind::order_entry) ++n;
  }
  return n;
}

// Closes what the keys opened: a menu left open, the order windows.
void close_what_opened(ui::Hwnd frame, MainView& view) {
  for (int i = 0; i < 5 && ui::find_window(u"PopupMenu"); ++i) take_in_turn({Step{Qt::Key_Escape, {}}}, 1);
  while (order_windows(view) > 0) {
    ui::send_message(frame, ui::wm::command, cmd::close_window);
    wait_for([] { return false; }, 0);
  }
}

TEST(MenuKeysEndToEnd, TheOrderWindowOpensFromTheKeyboardBehindABusyFeedAndAfterTheExitQuestion) {
  DemoServer server(true);
  write_demo_work_folder(server.port());
  test_e2e::OffscreenTerminalUi terminal_ui(test::test_dir().string(), std::nullopt, /*shown=*/true);
  const std::shared_ptr<ui::ScriptedServices>& script = terminal_ui.script;
  register_program_windows();
  TerminalApp app;
  ASSERT_TRUE(app.init_instance());
  test_e2e::connect_to_demo(app, *script);
  DataFeedManager& m = app.data();
  ASSERT_TRUE(wait_for([&] { return m.started() && m.new_order_available(); }));
  ASSERT_NE(screen_window(), nullptr);
  // The layer's own menus and boxes from here on.
  ui::set_services(ui::default_services());
  const ui::Hwnd frame = app.frame()->hwnd();
  MainView& view = app.frame()->view();

  // "Главное" > "Новая заявка" (F10 opens the menu at the disconnect, Down
  // goes on to the new order) typed at once while a thousand of the feed's
  // messages wait in the queue.
  // A menu the keys did not reach runs its loop until Escape, where the
  // wait below cannot see its deadline: a timer types it once the wait's
  // time is up.
  static uint64_t give_up_at = 0;
  give_up_at = ui::now_ms() + static_cast<uint64_t>(test::patience_ms());
  const uintptr_t watchdog = ui::set_timer(ui::Hwnd{}, 0, 100, [](ui::Hwnd, UINT, uintptr_t, DWORD) {
    if (ui::now_ms() > give_up_at && ui::find_window(u"PopupMenu")) press(Qt::Key_Escape);
  });
  for (int i = 0; i < 1000; ++i) ui::post_message(frame, ui::wm::null, 0, 0);
  for (const Qt::Key k : {Qt::Key_F10, Qt::Key_Down, Qt::Key_Return}) press(k);
  EXPECT_TRUE(wait_for([&] { return order_windows(view) == 1; })) << "typed at once behind a busy queue";
  ui::kill_timer(ui::Hwnd{}, watchdog);
  close_what_opened(frame, view);

  // The exit question ("Главное" > "Выход": F10, Up round to the last item,
  // Enter). Escape does not answer it (no Cancel): it stays, and keeps the
  // keys; Right goes to "Нет" and Enter answers it. Then F10, Down and
  // Enter open the order window. Keys at a person's pace and faster; by
  // hand KELDA_MENU_KEYS_ROUNDS repeats it.
  const char* env = std::getenv("KELDA_MENU_KEYS_ROUNDS");
  const int rounds = env != nullptr ? std::max(1, std::atoi(env)) : 2;
  for (int round = 0; round < rounds; ++round) {
    const int gap = round % 2 == 0 ? 150 : 1 + round % 5 * 7;
    SCOPED_TRACE("round " + std::to_string(round) + ", keys " + std::to_string(gap) + " ms apart");
    ui::Hwnd box;
    const auto key = [](Qt::Key k) { return Step{k, {}}; };
    take_in_turn({key(Qt::Key_F10), key(Qt::Key_Up), key(Qt::Key_Return), key(Qt::Key_Escape), Step{Qt::Key_unknown, [&] {
                    box = ui::get_active_window();
                    EXPECT_NE(box, frame) << "no exit question, or Escape answered it";
                    EXPECT_FALSE(ui::is_window_enabled(frame));
                  }},
                  key(Qt::Key_Right), key(Qt::Key_Return)},
                 gap);
    ASSERT_TRUE(ui::is_window(frame)) << "the exit question was answered Yes";
    EXPECT_FALSE(ui::is_window(box));
    EXPECT_TRUE(ui::is_window_enabled(frame));
    take_in_turn({key(Qt::Key_F10), key(Qt::Key_Down), key(Qt::Key_Return)}, gap);
    EXPECT_EQ(order_windows(view), 1);
    close_what_opened(frame, view);
  }
  ui::set_services(script);
  test_e2e::exit_through_menu(app, *script);
  ui::run_message_loop();
}

}  // namespace
}  // namespace kelda::terminal
