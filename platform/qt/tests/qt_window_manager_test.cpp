// What the window manager does to the screen window: a close asked from
// outside goes to the program's close handler (the window stays until the
// program has closed), a size it gives the window becomes the screen's, and
// the keys held when it gives the keyboard to another window are let go.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "ui/loop.h"
#include "ui/types.h"
#include "ui/screen.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

using namespace kelda::ui;

namespace {

QWidget* screen_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isWindow() && w->windowTitle() == "KeldaMobile") return w;
  return nullptr;
}

}  // namespace

TEST(QtWindowManager, ACloseFromOutsideAsksTheProgramAndLeavesTheWindowShown) {
  QtUi ui;
  QWidget* screen = screen_window();
  ASSERT_NE(screen, nullptr);
  int asked = 0;
  ui.set_close_handler([&] { ++asked; }, [] { return false; });
  screen->close();  // what the window manager's close button does
  process_pending();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(screen->isVisible()) << "the window waits for the program";
}

TEST(QtWindowManager, TheWindowManagersCloseGoesToItsOwnHandlerWhenGiven) {
  QtUi ui;
  QWidget* screen = screen_window();
  ASSERT_NE(screen, nullptr);
  int closes = 0, window_closes = 0;
  ui.set_close_handler([&] { ++closes; }, [] { return false; });
  ui.set_window_close_handler([&] { ++window_closes; });
  screen->close();
  process_pending();
  EXPECT_EQ(window_closes, 1);
  EXPECT_EQ(closes, 0) << "the close that must not ask was not taken";
  EXPECT_TRUE(screen->isVisible());
}

TEST(QtWindowManager, WithoutAHandlerACloseEndsTheMessageLoop) {
  QtUi ui;
  QWidget* screen = screen_window();
  ASSERT_NE(screen, nullptr);
  screen->close();
  EXPECT_EQ(run_message_loop(), 0);
}

TEST(QtWindowManager, TheScreenTakesTheSizeTheWindowIsGiven) {
  QtUiOptions o;
  o.zoom = 2;
  QtUi ui(o);
  QWidget* screen = screen_window();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->size(), QSize(screen_info().width * 2, screen_info().height * 2));
  struct Case {
    QSize window;
    int width, height;  // of the screen after it
  };
  const Case cases[] = {
      {QSize(800, 1000), 400, 500},  // larger: no black beyond the screen
      {QSize(480, 500), 240, 250},   // smaller: the foot (the menu bar) stays in it
      {QSize(481, 641), 240, 320},   // odd pixels fall off
  };
  for (const Case& c : cases) {
    screen->resize(c.window);
    process_pending();
    EXPECT_EQ(screen_info().width, c.width);
    EXPECT_EQ(screen_info().height, c.height);
    EXPECT_EQ(ui.screenshot().width(), c.width);
    EXPECT_EQ(ui.screenshot().height(), c.height);
  }
  EXPECT_GE(screen->minimumWidth(), 200) << "never smaller than the smallest screen";
}

TEST(QtWindowManager, KeysHeldWhenTheWindowLosesTheKeyboardAreLetGo) {
  // An arrow held (its repeats included), Shift held, then another window
  // takes the keyboard (the releases go there): taps after it are no
  // shift-taps. An arrow held likewise: a
  // window that switches once a press (latched till the release, as the
  // terminal's view does) switches again on the next press.
  QtUiOptions o;
  o.show_window = false;
  QtUi ui(o);
  QWidget* screen = screen_window();
  ASSERT_NE(screen, nullptr);
  struct Host : Window {
    std::vector<WPARAM> taps;
    int switches = 0;
    bool latched = false;
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
      if (msg == wm::lbutton_down) taps.push_back(wp);
      if (msg == wm::hot_key) {
        if (lo_word(static_cast<uintptr_t>(lp)) & mod::keyup) {
          latched = false;
        } else if (!latched) {
          latched = true;
          ++switches;
        }
      }
      return default_proc(msg, wp, lp);
    }
  } host;
  CreateParams p;
  p.style = ws::popup | ws::visible;
  p.rect = RECT{0, 26, 240, 320};
  ASSERT_TRUE(host.create(p));
  set_focus(host.hwnd());
  ASSERT_TRUE(register_hot_key(host.hwnd(), 2, mod::keyup, vk::right));
  auto key = [&](QEvent::Type type, int k, Qt::KeyboardModifiers m) {
    QKeyEvent e(type, k, m);
    QCoreApplication::sendEvent(screen, &e);
  };
  auto tap = [&] {
    QPointF at(50, 100);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(t, at, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(screen, &e);
    }
  };
  auto lose_keyboard = [&] {
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(screen, &out);
  };
  key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  // Held, X repeats it as release and press pairs: still one switch.
  for (int i = 0; i < 3; ++i) {
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(screen, &up);
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(screen, &again);
  }
  key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  process_pending();
  ASSERT_EQ(host.switches, 1) << "a held arrow's repeats switched again";
  lose_keyboard();
  process_pending();
  tap();
  key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  process_pending();
  ASSERT_EQ(host.taps.size(), 1u);
  EXPECT_EQ(host.taps[0] & mk::shift, 0u) << "Shift is still held";
  EXPECT_EQ(host.switches, 2) << "the arrow's release never came";
}
