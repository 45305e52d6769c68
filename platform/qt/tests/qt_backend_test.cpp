// The Qt backend: canvas pixels, the loop over Qt's event loop, input from
// Qt events, and screenshots. Runs under QT_QPA_PLATFORM=offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/sync.h"
#include "testsupport/deadline.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/loop.h"
#include "ui/screen.h"
#include "ui/testing.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

using namespace kelda::ui;

namespace {

QtUiOptions offscreen() {
  QtUiOptions o;
  o.show_window = false;
  return o;
}

// An off-screen canvas of the Qt backend, white.
std::unique_ptr<Canvas> qt_canvas(int w = 40, int h = 40) {
  auto dc = get_dc(desktop_window());
  return dc->create_compatible(w, h);
}

bool dark(Canvas& c, int x, int y) { return (c.get_pixel(x, y) & 0xFF) < 0x80; }

// Waits for a condition with the loop running, at most the deadline.
bool run_until(const std::function<bool()>& done) {
  uint64_t end = now_ms() + static_cast<uint64_t>(kelda::test::patience_ms());
  set_timer(Hwnd{}, 0, 20);  // keeps the guard checked while nothing else happens
  return run_loop_until([&] { return done() || now_ms() > end; }) && done();
}

// The screen window: the top-level widget `width` pixels wide (nullptr when
// there is none).
QWidget* screen_of_width(int width) {
  QWidget* screen = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->width() == width) screen = w;
  return screen;
}

// A key pressed and let go on the screen window, as X reports it: its Qt
// key, the modifiers and the text it types.
void press_key(QWidget* screen, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
  QCoreApplication::sendEvent(screen, &down);
  QCoreApplication::sendEvent(screen, &up);
}

// A popup window of the test's own at (0, 26)-(240, 320) with an edit field
// (id 5) in it, and the screen window of an unzoomed QtUi that shows them.
struct FieldOnScreen {
  struct Host : Window {
  } host;
  Hwnd edit;
  QWidget* screen = nullptr;

  // Makes the windows; false when one of them is missing.
  bool open() {
    CreateParams p;
    p.style = ws::popup | ws::visible;
    p.rect = RECT{0, 26, 240, 320};
    if (!host.create(p)) return false;
    edit = create_window(CreateParams{class_name::edit, u"", ws::child | ws::visible | ws::border, 0,
                                      RECT{10, 10, 150, 30}, host.hwnd(), 5});
    process_pending();
    screen = screen_of_width(240);
    return edit && screen != nullptr;
  }
};

}  // namespace

TEST(QtCanvas, LinesLeaveOutTheirEndPixelAndShapesFillTheirInside) {
  QtUi ui(offscreen());
  auto c = qt_canvas();
  c->move_to(2, 2);
  c->line_to(10, 2);
  EXPECT_TRUE(dark(*c, 9, 2));
  EXPECT_FALSE(dark(*c, 10, 2));
  Brush red = Brush::solid(RGB(255, 0, 0));
  c->select_brush(&red);
  c->rectangle(1, 10, 7, 16);
  EXPECT_TRUE(dark(*c, 6, 15)) << "the outline's last pixel";
  EXPECT_FALSE(dark(*c, 7, 16));
  EXPECT_EQ(c->get_pixel(3, 12), RGB(255, 0, 0));
  c->ellipse(20, 20, 36, 36);
  EXPECT_EQ(c->get_pixel(28, 28), RGB(255, 0, 0));
  POINT tri[3] = {{20, 2}, {36, 2}, {28, 14}};
  c->polygon(tri);
  EXPECT_EQ(c->get_pixel(28, 5), RGB(255, 0, 0));
  // Dotted pens leave gaps.
  Pen dot{ps::dot, 1, 0};
  c->select_pen(&dot);
  c->move_to(0, 38);
  c->line_to(40, 38);
  int on = 0;
  for (int x = 0; x < 39; ++x) on += dark(*c, x, 38);
  EXPECT_GT(on, 10);
  EXPECT_LT(on, 30);
}

TEST(QtCanvas, XorDrawingTwiceRestoresAndClipsHold) {
  QtUi ui(offscreen());
  auto c = qt_canvas();
  c->fill_rect(RECT{0, 0, 40, 40}, Brush::solid(RGB(10, 200, 30)));
  c->set_rop2(r2::xor_pen);
  Pen p{ps::solid, 1, RGB(255, 255, 255)};
  c->select_pen(&p);
  for (int i = 0; i < 2; ++i) {
    c->move_to(0, 20);
    c->line_to(40, 20);
    if (i == 0) {
      EXPECT_NE(c->get_pixel(5, 20), RGB(10, 200, 30));
    }
  }
  EXPECT_EQ(c->get_pixel(5, 20), RGB(10, 200, 30));
  c->set_rop2(r2::copy_pen);
  c->intersect_clip_rect(RECT{0, 0, 20, 40});
  c->exclude_clip_rect(RECT{0, 0, 5, 5});
  c->fill_rect(RECT{0, 0, 40, 40}, black_brush());
  EXPECT_EQ(c->get_pixel(10, 10), RGB(0, 0, 0));
  EXPECT_EQ(c->get_pixel(30, 10), RGB(10, 200, 30));
  EXPECT_EQ(c->get_pixel(2, 2), RGB(10, 200, 30));
}

// Fills land on exactly the pixels of the rectangle within the image and the
// clip, between lines the painter draws before and after them.
TEST(QtCanvas, FillsCoverTheirRectangleWithinTheImageAndTheClip) {
  QtUi ui(offscreen());
  struct Case {
    const char* name;
    RECT fill;
    bool clipped;  // within {4, 4, 30, 36} less {10, 10, 20, 20}
  };
  const Case cases[] = {
      {"inside", {3, 5, 9, 30}, false},
      {"one pixel wide", {12, 0, 13, 40}, false},
      {"beyond every edge", {-5, -7, 50, 45}, false},
      {"wholly outside", {41, 2, 60, 9}, false},
      {"empty", {8, 8, 8, 20}, false},
      {"turned over", {20, 20, 10, 10}, false},
      {"across the clip", {0, 0, 40, 40}, true},
      {"one pixel wide across the hole", {15, 0, 16, 40}, true},
  };
  const COLORREF paper = RGB(10, 200, 30);
  const COLORREF ink = RGB(200, 20, 120);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto canvas = qt_canvas();
    canvas->fill_rect(RECT{0, 0, 40, 40}, Brush::solid(paper));
    Pen blue{ps::solid, 1, RGB(0, 0, 255)};
    canvas->select_pen(&blue);
    canvas->move_to(0, 2);
    canvas->line_to(40, 2);
    if (c.clipped) {
      canvas->intersect_clip_rect(RECT{4, 4, 30, 36});
      canvas->exclude_clip_rect(RECT{10, 10, 20, 20});
    }
    canvas->fill_rect(c.fill, Brush::solid(ink));
    canvas->select_clip_region(nullptr);
    canvas->move_to(0, 38);
    canvas->line_to(40, 38);
    int wrong = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        const bool filled = x >= c.fill.left && x < c.fill.right && y >= c.fill.top && y < c.fill.bottom &&
                            (!c.clipped || (x >= 4 && x < 30 && y >= 4 && y < 36 &&
                                            !(x >= 10 && x < 20 && y >= 10 && y < 20)));
        const COLORREF want = y == 38 ? RGB(0, 0, 255) : filled ? ink : y == 2 ? RGB(0, 0, 255) : paper;
        if (canvas->get_pixel(x, y) != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(QtCanvas, RussianTextIsMeasuredAndDrawn) {
  QtUi ui(offscreen());
  auto c = qt_canvas(120, 30);
  Font f = point_font(u"Tahoma", 10);
  c->select_font(&f);
  SIZE ext = c->text_extent(u"Заявка");
  EXPECT_GT(ext.cx, 30);
  EXPECT_GT(ext.cy, 8);
  c->set_bk_mode(bk::transparent);
  RECT r{0, 0, 120, 30};
  c->draw_text(u"Заявка", r, dt::center | dt::vcenter | dt::single_line);
  int ink = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 120; ++x) ink += dark(*c, x, y);
  EXPECT_GT(ink, 40) << "glyphs of the Cyrillic text reach the image";
  // Off-screen buffers copy onto each other; bitmaps keep their transparency.
  auto other = qt_canvas(120, 30);
  other->bit_blt(0, 0, 120, 30, *c, 0, 0, rop::src_copy);
  EXPECT_EQ(other->get_pixel(60, 15), c->get_pixel(60, 15));
  Bitmap b = Bitmap::from_pixel_art({"r.", ".r"}, {{'r', 0xFFFF0000u}});
  other->draw_bitmap(0, 0, b);
  EXPECT_EQ(other->get_pixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(other->get_pixel(1, 0), c->get_pixel(1, 0));
}

TEST(QtFonts, TheExtentsOfEachCharacterAddUpToTheWidthOfTheShapedText) {
  // Latin ligatures ("fi", "ffi") and Cyrillic, in the dialog face at the
  // sizes of both screens: the caret's places (extents) and the width a
  // line wraps by (text width) are one measure.
  QtUi ui(offscreen());
  FontEngine& e = font_engine();
  const std::u16string_view texts[] = {u"fi", u"ffi", u"office fluffy", u"Заявка fi", u"Waffle ffl", u"W.fij"};
  for (int points : {8, 9, 10, 12}) {
    for (bool bold : {false, true}) {
      Font f = point_font(u"Tahoma", points, bold);
      for (std::u16string_view t : texts) {
        std::vector<int> ext;
        e.char_extents(f, t, ext);
        ASSERT_EQ(ext.size(), t.size());
        for (size_t i = 1; i < ext.size(); ++i) EXPECT_LE(ext[i - 1], ext[i]) << points << " pt, at " << i;
        EXPECT_EQ(ext.back(), e.text_width(f, t)) << points << (bold ? " pt bold: " : " pt: ") << ext.size() << " characters";
      }
    }
  }
}

TEST(QtLoop, PostsFromOtherThreadsWakeTheLoopAndTimersRun) {
  QtUi ui(offscreen());
  struct Counter : Window {
    std::atomic<int> posted{0};
    int ticks = 0;
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
      if (msg == wm::user + 5) ++posted;
      if (msg == wm::timer && wp == 7) ++ticks;
      return default_proc(msg, wp, lp);
    }
  } w;
  CreateParams p;
  p.style = ws::popup;
  ASSERT_TRUE(w.create(p));
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) post_message(w.hwnd(), wm::user + 5);
  });
  EXPECT_TRUE(run_until([&] { return w.posted == 100; }));
  t.join();
  set_timer(w.hwnd(), 7, 10);
  EXPECT_TRUE(run_until([&] { return w.ticks >= 3; }));
}

TEST(QtLoop, AWaitUnderAFeedThatKeepsTheQueueFullGivesQtItsTurn) {
  // Another thread keeps the queue some fifty messages ahead of their
  // slower handler for up to five seconds; a Qt timer due in 3 ms must fire
  // while the feed still runs, and the wait on what it sets must end then.
  QtUi ui(offscreen());
  struct Fed : Window {
    std::atomic<int> outstanding{0};
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
      if (msg != wm::user + 3) return default_proc(msg, wp, lp);
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
      while (std::chrono::steady_clock::now() < until) {
      }
      outstanding.fetch_sub(1);
      return 0;
    }
  } fed;
  CreateParams p;
  p.style = ws::popup | ws::visible;
  p.rect = RECT{20, 40, 200, 240};
  ASSERT_TRUE(fed.create(p));
  const Hwnd target = fed.hwnd();
  std::atomic<bool> feeding{true};
  std::thread feed([&] {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (feeding.load() && std::chrono::steady_clock::now() < stop) {
      if (fed.outstanding.load() < 50) {
        fed.outstanding.fetch_add(1);
        if (!post_message(target, wm::user + 3, 0, 0)) fed.outstanding.fetch_sub(1);
      } else {
        std::this_thread::yield();
      }
    }
    feeding = false;
  });
  const auto until = kelda::test::deadline(std::chrono::seconds(5));
  while (fed.outstanding.load() < 50 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  kelda::platform::Event fired(kelda::platform::Event::Reset::manual);
  bool fired_while_fed = false;
  QTimer::singleShot(3, [&] {
    fired_while_fed = feeding.load();
    fired.set();
  });
  kelda::platform::Waitable* objects[] = {&fired};
  const auto waited = wait_pumping(objects, kelda::test::patience_ms());
  const bool fed_when_done = feeding.load();
  feeding = false;
  feed.join();
  process_pending();
  EXPECT_EQ(waited.status, kelda::platform::WaitStatus::signaled);
  EXPECT_TRUE(fired_while_fed) << "the Qt timer waited for the feed to stop";
  EXPECT_TRUE(fed_when_done) << "the wait ended only after the feed";
}

TEST(QtLoop, WorkerDialogRunsWhileTheUiThreadWaitsWithQt) {
  QtUi ui(offscreen());
  auto script = std::make_shared<ScriptedServices>();
  set_services(script);
  DialogTemplate t;
  t.cx = 100;
  t.cy = 40;
  t.items = {{class_name::edit, u"", 1001, ws::visible | ws::tab_stop | ws::border, 4, 4, 90, 12},
             {class_name::button, u"OK", id::ok, ws::visible | bs::def_push_button, 4, 20, 40, 14}};
  register_dialog_template("", 9200, t);
  std::u16string typed;
  script->on_dialog(9200, [](DialogDriver& d) {
    d.set_text(1001, u"12345");
    d.click(id::ok);
  });
  kelda::platform::Event done(kelda::platform::Event::Reset::manual);
  intptr_t answer = 0;
  std::thread worker([&] {
    answer = dialog_box("", 9200, Hwnd{}, [&](Hwnd dlg, UINT m, WPARAM w, LPARAM) -> intptr_t {
      if (m == wm::command && lo_word(w) == id::ok) {
        typed = get_dlg_item_text(dlg, 1001);
        end_dialog(dlg, id::ok);
        return 1;
      }
      return 0;
    });
    done.set();
  });
  kelda::platform::Waitable* objects[] = {&done};
  EXPECT_EQ(wait_pumping(objects, kelda::test::patience_ms()).status, kelda::platform::WaitStatus::signaled);
  worker.join();
  EXPECT_EQ(answer, id::ok);
  EXPECT_EQ(typed, u"12345");
}

TEST(QtInput, MouseAndKeysOfTheScreenWindowReachTheControls) {
  QtUiOptions o = offscreen();
  o.zoom = 2;
  QtUi ui(o);
  struct Host : Window {
    std::vector<UINT> clicks;
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
      if (msg == wm::command && hi_word(wp) == bn::clicked) clicks.push_back(lo_word(wp));
      return default_proc(msg, wp, lp);
    }
  } host;
  CreateParams p;
  p.style = ws::popup | ws::visible;
  p.rect = RECT{0, 26, 240, 320};
  ASSERT_TRUE(host.create(p));
  Hwnd edit = create_window(CreateParams{class_name::edit, u"", ws::child | ws::visible | ws::border, 0, RECT{10, 10, 150, 30}, host.hwnd(), 5});
  Hwnd button = create_window(CreateParams{class_name::button, u"OK", ws::child | ws::visible, 0, RECT{10, 40, 80, 60}, host.hwnd(), 1});
  process_pending();
  QWidget* screen = screen_of_width(480);
  ASSERT_NE(screen, nullptr) << "the screen window is twice the size at zoom 2";
  auto click = [&](Hwnd h) {
    POINT c = client_to_screen(h, POINT{5, 5});
    QPointF at(c.x * 2 + 1, c.y * 2 + 1);
    QMouseEvent down(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(screen, &down);
    QCoreApplication::sendEvent(screen, &up);
    process_pending();
  };
  click(button);
  EXPECT_EQ(host.clicks, std::vector<UINT>{1});
  click(edit);
  for (QChar ch : QString::fromUtf8("Цена")) {
    QKeyEvent k(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(screen, &k);
  }
  process_pending();
  EXPECT_EQ(get_window_text(edit), u"Цена");
  EXPECT_TRUE(ui.save_screenshot("screen.png"));
  EXPECT_GT(std::filesystem::file_size("screen.png"), 100u);
}

TEST(QtInput, KeysThatTypeAControlCharacterLeaveNoneInAField) {
  // What an X keyboard reports as the text of its keys: Delete types DEL,
  // and a dead or odd key may give a C1 control. The field keeps its
  // printable text and the key does its own work (Delete deletes).
  struct Key {
    int qt_key;
    QString text;
    Qt::KeyboardModifiers modifiers;
    std::u16string_view want;
  };
  const Key keys[] = {
      {Qt::Key_Delete, QString(QChar(0x7F)), Qt::NoModifier, u"12,"},
      {Qt::Key_Delete, QString(QChar(0x7F)), Qt::KeypadModifier, u"12,"},
      {Qt::Key_unknown, QString(QChar(0x85)), Qt::NoModifier, u"12,5"},
      {Qt::Key_unknown, QString(QChar(0x9B)), Qt::NoModifier, u"12,5"},
  };
  QtUi ui(offscreen());
  FieldOnScreen f;
  ASSERT_TRUE(f.open());
  for (const Key& k : keys) {
    set_window_text(f.edit, u"12,5");
    set_focus(f.edit);
    send_message(f.edit, em::set_sel, 3, 3);  // before the 5
    press_key(f.screen, k.qt_key, k.modifiers, k.text);
    process_pending();
    EXPECT_EQ(get_window_text(f.edit), k.want) << "the key " << k.qt_key << " typing U+" << std::hex
                                               << static_cast<unsigned>(k.text.at(0).unicode());
  }
}

TEST(QtInput, ACharacterOutsideTheBasicPlaneTypedOnOneKeyArrivesWhole) {
  // An X key whose character lies beyond U+FFFF (a layout's or a compose
  // key's emoji) gives Qt a text of two UTF-16 halves; the field gets both,
  // after what was there, as a paste of the same character leaves it.
  QtUi ui(offscreen());
  FieldOnScreen f;
  ASSERT_TRUE(f.open());
  set_focus(f.edit);
  for (const char* key : {"k", "\xF0\x9F\x94\x91", "\xF0\x9D\x94\xB8", "\xE4\xB8\xAD"}) {
    press_key(f.screen, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(key));
  }
  process_pending();
  EXPECT_EQ(get_window_text(f.edit), u"k\U0001F511\U0001D538\u4E2D");
}
