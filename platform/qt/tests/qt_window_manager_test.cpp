// What the window manager does to the screen window: a close asked from
// outside goes to the program's close handler (the window stays until the
// program has closed), and a size it gives the window becomes the screen's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "ui/loop.h"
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
