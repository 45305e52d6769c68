// The monkey's actions as Qt input events, and the checks of a monkey run.
#include "ui_qt_testing/monkey.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/window.h"

namespace kelda::ui::testing {
namespace {

// The screen window of the Qt backend (the session's one top-level widget).
QWindow* screen_window() {
  // Takes the first top-level widget that is visible and already has a native window handle; with
  // none of them, every monkey action below does nothing for that step.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowHandle() != nullptr) return w->windowHandle();
  }
  return nullptr;
}

struct KeyStroke {
  Qt::Key key;
  // Empty for keys that type nothing; the table below keeps the control characters X reports, such
  // as DEL for Delete and ESC for Escape.
  const char16_t* text;  // what the key types, as an X keyboard reports it
  Qt::KeyboardModifiers modifiers;
  const char* name;
};

// The keys that are no letter or digit, with the texts a PC keyboard gives.
constexpr KeyStroke kKeys[] = {
    {Qt::Key_Backspace, u"\b", Qt::NoModifier, "Backspace"},
    {Qt::Key_Delete, u"\x7f", Qt::NoModifier, "Delete"},
    {Qt::Key_Home, u"", Qt::NoModifier, "Home"},
    {Qt::Key_End, u"", Qt::NoModifier, "End"},
    {Qt::Key_Left, u"", Qt::NoModifier, "Left"},
    {Qt::Key_Right, u"", Qt::NoModifier, "Right"},
    {Qt::Key_Up, u"", Qt::NoModifier, "Up"},
    {Qt::Key_Down, u"", Qt::NoModifier, "Down"},
    {Qt::Key_Left, u"", Qt::ShiftModifier, "Shift+Left"},
    {Qt::Key_End, u"", Qt::ShiftModifier, "Shift+End"},
    {Qt::Key_Tab, u"\t", Qt::NoModifier, "Tab"},
    {Qt::Key_Backtab, u"\t", Qt::ShiftModifier, "Shift+Tab"},
    {Qt::Key_Escape, u"\x1b", Qt::NoModifier, "Escape"},
    {Qt::Key_Return, u"\r", Qt::NoModifier, "Enter"},
    {Qt::Key_Enter, u"\r", Qt::KeypadModifier, "keypad Enter"},
    {Qt::Key_PageUp, u"", Qt::NoModifier, "PgUp"},
    {Qt::Key_PageDown, u"", Qt::NoModifier, "PgDn"},
    {Qt::Key_Insert, u"", Qt::NoModifier, "Insert"},
    {Qt::Key_Space, u" ", Qt::NoModifier, "Space"},
    {Qt::Key_Period, u".", Qt::NoModifier, "."},
    {Qt::Key_Comma, u",", Qt::NoModifier, ","},
    {Qt::Key_Period, u".", Qt::KeypadModifier, "keypad ."},
    {Qt::Key_Minus, u"-", Qt::NoModifier, "-"},
    {Qt::Key_Slash, u"/", Qt::NoModifier, "/"},
    {Qt::Key_Colon, u":", Qt::ShiftModifier, ":"},
};

// 33 letters; key() picks an index from 0 to 32, so the terminating zero is never chosen.
constexpr char16_t kCyrillic[] = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя";

std::string utf8(QString s) { return s.toStdString(); }

}  // namespace

QtMonkey::QtMonkey(uint32_t seed) : rng_(seed) {}

int QtMonkey::random(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

// Every action counts toward actions_, but only the last 40 are kept for recent().
void QtMonkey::note(std::string what) {
  ++actions_;
  recent_.push_back(std::move(what));
  while (recent_.size() > 40) recent_.pop_front();
}

std::string QtMonkey::recent() const {
  // The snapshot already ends with a newline, so "(closing)" stands on its own line between the
  // actions before the closing and the ones kept since.
  std::string out = closing_from_.empty() ? "" : closing_from_ + "(closing)\n";
  for (const std::string& s : recent_) out += s + "\n";
  return out;
}

void QtMonkey::step() {
  QWindow* w = screen_window();
  if (w == nullptr) return;
  // While a hold is under way a step does nothing until its lift time, so no key or tap lands
  // while the finger is down.
  if (gesture_ == Gesture::hold) {
    if (now_ms() >= release_at_) release();
    return;
  }
  if (gesture_ == Gesture::drag) {
    // With moves_left_ at 3, three steps move the pointer and the fourth lifts it; the clamps keep
    // every move inside the window, whatever the random offset of up to 30 pixels.
    if (moves_left_-- > 0) {
      at_x_ = std::clamp(at_x_ + random(-30, 30), 0, w->width() - 1);
      at_y_ = std::clamp(at_y_ + random(-30, 30), 0, w->height() - 1);
      QTest::mouseMove(w, QPoint(at_x_, at_y_));
      return;
    }
    release();
    return;
  }
  // 40% of fresh steps use the pointer, 60% press a key.
  if (random(0, 99) < 40) {
    tap_hold_or_drag();
  } else {
    key();
  }
}

void QtMonkey::step_closing() {
  // The history is taken once, at the first closing step, so later closing steps do not overwrite
  // it.
  if (closing_from_.empty()) closing_from_ = recent();
  QWindow* w = screen_window();
  if (w == nullptr) return;
  // One call does one thing: a pending gesture is lifted first, and Escape comes only on the next
  // call.
  if (gesture_ != Gesture::none) {
    release();
    return;
  }
  QTest::sendKeyEvent(QTest::Click, w, Qt::Key_Escape, QString(QChar(0x1b)), Qt::NoModifier);
  note("Escape (closing)");
}

void QtMonkey::release() {
  QWindow* w = screen_window();
  // The gesture is cleared even without a window, so a vanished window cannot leave the monkey
  // stuck in a hold or drag.
  gesture_ = Gesture::none;
  if (w == nullptr) return;
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(at_x_, at_y_));
  note("lift at " + std::to_string(at_x_) + "," + std::to_string(at_y_));
}

void QtMonkey::tap_hold_or_drag() {
  QWindow* w = screen_window();
  at_x_ = random(0, w->width() - 1);
  // A third of the taps go to the top rows (the title and menu bars) and
  // the bottom rows (the command bar), where the menus are.
  const int where = random(0, 5);
  // Each of these two cases has a one-in-six chance: 0 to 50 from the top, or the bottom 30 rows
  // (from 0 when the window is shorter than that).
  if (where == 0) {
    at_y_ = random(0, 50);
  } else if (where == 1) {
    at_y_ = random(std::max(0, w->height() - 30), w->height() - 1);
  } else {
    at_y_ = random(0, w->height() - 1);
  }
  const QPoint p(at_x_, at_y_);
  const int kind = random(0, 9);
  const std::string at = std::to_string(at_x_) + "," + std::to_string(at_y_);
  // Of ten kinds, 0 to 6 tap, 7 starts a hold, 8 starts a drag and 9 double-taps; a hold or drag
  // only presses here, and later steps finish it.
  if (kind < 7) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, p);
    note("tap at " + at);
  } else if (kind == 7) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p);
    gesture_ = Gesture::hold;
    // Held for 200 to 900 ms from now, as step() checks.
    release_at_ = now_ms() + static_cast<uint64_t>(random(200, 900));
    note("hold at " + at);
  } else if (kind == 8) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p);
    gesture_ = Gesture::drag;
    moves_left_ = random(1, 6);
    note("drag from " + at);
  } else {
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, p);
    note("double tap at " + at);
  }
}

void QtMonkey::key() {
  QWindow* w = screen_window();
  const int kind = random(0, 99);
  Qt::Key key = Qt::Key_unknown;
  QString text;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  std::string name;
  // Out of 100: 18 Latin, 12 Cyrillic, 15 digits, 7 function keys, 8 Ctrl combinations and 40 from
  // the table.
  if (kind < 18) {  // a Latin letter
    const int i = random(0, 25);
    // One letter in four is a capital, sent with Shift held.
    const bool upper = random(0, 3) == 0;
    key = static_cast<Qt::Key>(Qt::Key_A + i);
    text = QString(QChar((upper ? 'A' : 'a') + i));
    if (upper) mods = Qt::ShiftModifier;
  } else if (kind < 30) {  // a Cyrillic letter: Qt names the key by its capital
    const QChar c(kCyrillic[random(0, 32)]);
    const bool upper = random(0, 3) == 0;
    // For example, a lowercase Cyrillic letter is sent with the key code of its capital, and its
    // text stays lowercase unless Shift was chosen.
    key = static_cast<Qt::Key>(c.toUpper().unicode());
    text = upper ? QString(c.toUpper()) : QString(c);
    if (upper) mods = Qt::ShiftModifier;
  } else if (kind < 45) {  // a digit
    const int d = random(0, 9);
    key = static_cast<Qt::Key>(Qt::Key_0 + d);
    text = QString(QChar('0' + d));
  } else if (kind < 52) {  // a function key
    const int f = random(1, 12);
    key = static_cast<Qt::Key>(Qt::Key_F1 + f - 1);
    name = "F" + std::to_string(f);
  } else if (kind < 60) {  // Ctrl with a letter or digit: X gives the letter's control character
    mods = Qt::ControlModifier;
    if (random(0, 4) == 0) {
      const int d = random(0, 9);
      key = static_cast<Qt::Key>(Qt::Key_0 + d);
      text = QString(QChar('0' + d));
      name = "Ctrl+" + std::to_string(d);
    } else {
      const int i = random(0, 25);
      key = static_cast<Qt::Key>(Qt::Key_A + i);
      // Ctrl+A types 0x01 and Ctrl+C (i = 2) types 0x03: the control characters that
      // field_with_control_character() looks for.
      text = QString(QChar(1 + i));
      name = std::string("Ctrl+") + static_cast<char>('A' + i);
    }
  } else {
    const KeyStroke& k = kKeys[random(0, static_cast<int>(std::size(kKeys)) - 1)];
    key = k.key;
    text = QString::fromUtf16(k.text);
    mods = k.modifiers;
    name = k.name;
  }
  // Letters and digits get no name of their own, so the log shows what they typed, such as "key
  // 7".
  if (name.empty()) name = "key " + utf8(text);
  QTest::sendKeyEvent(QTest::Click, w, key, text, mods);
  note(name);
}

std::string open_windows_text() {
  std::string out;
  // The focused window's class, its dialog id and the caption of its top-level window come first,
  // then the class and caption of each visible top-level window.
  if (const Hwnd f = get_focus()) {
    out += "focus " + QString::fromStdU16String(get_class_name(f)).toStdString() + " " +
           std::to_string(get_dlg_ctrl_id(f)) + " in \"" +
           QString::fromStdU16String(get_window_text(get_top_level(f))).toStdString() + "\"; ";
  } else {
    out += "no focus; ";
  }
  for (Hwnd h : top_level_windows()) {
    if (!is_window_visible(h)) continue;
    out += QString::fromStdU16String(get_class_name(h)).toStdString() + " \"" +
           QString::fromStdU16String(get_window_text(h)).toStdString() + "\"; ";
  }
  return out;
}

std::string field_with_control_character() {
  std::string found;
  auto check = [&](Hwnd h) {
    const std::u16string cls = get_class_name(h);
    bool one_line = false;
    // A combo box always counts as one-line, and an edit only without es::multiline; other classes
    // are skipped.
    if (cls == class_name::edit) one_line = !(get_style(h) & es::multiline);
    if (cls == class_name::combo_box) one_line = true;
    if (!one_line) return;
    const std::u16string text = get_window_text(h);
    for (char16_t c : text) {
      // C0 controls, DEL and the C1 range 0x80 to 0x9F all count; a text "12" + Tab + "3" comes
      // back as 12\x093.
      if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        std::string shown;
        for (char16_t t : text) {
          if (t < 0x20 || (t >= 0x7F && t <= 0x9F)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(t));
            shown += buf;
          } else {
            shown += QString(QChar(t)).toStdString();
          }
        }
        found = QString::fromStdU16String(cls).toStdString() + " " + std::to_string(get_dlg_ctrl_id(h)) + ": \"" +
                shown + "\"";
        return;
      }
    }
  };
  // The search goes depth-first through a stack of windows and stops at the first field found, so
  // the report names only one field.
  std::vector<Hwnd> todo = top_level_windows();
  while (!todo.empty() && found.empty()) {
    const Hwnd h = todo.back();
    todo.pop_back();
    check(h);
    for (Hwnd c : child_windows(h)) todo.push_back(c);
  }
  return found;
}

// --- Pulse ---------------------------------------------------------------------------------------

struct Pulse::State {
  // Filled by the constructor; empty until then.
  std::string schedstat;  // of the user-interface thread
  std::atomic<bool> stop{false};
  // Written by PulseWindow on the user-interface thread and read by the watching thread, so both
  // sides use atomics.
  std::atomic<uint64_t> handled{0};  // the number of the last post handled
  std::atomic<uint64_t> longest{0};
  Hwnd window;
};

namespace {
// A private message number above wm::user, handled only by PulseWindow.
constexpr UINT kBeat = wm::user + 0x3A1;

// Nanoseconds the thread has stood ready to run without running (the second
// field of its schedstat); 0 where the kernel does not tell.
uint64_t run_queue_wait_ns(const std::string& schedstat) {
  std::FILE* f = std::fopen(schedstat.c_str(), "r");
  if (f == nullptr) return 0;
  unsigned long long ran = 0;
  unsigned long long waited = 0;
  // The first field is time spent running and the second is time spent waiting in the run queue,
  // both in nanoseconds; a short read counts as 0.
  const bool read = std::fscanf(f, "%llu %llu", &ran, &waited) == 2;
  std::fclose(f);
  return read ? waited : 0;
}

class PulseWindow final : public Window {
 public:
  explicit PulseWindow(std::atomic<uint64_t>& handled) : handled_(handled) {}

 private:
  LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == kBeat) {
      handled_.store(static_cast<uint64_t>(wp));
      return 0;
    }
    return default_proc(msg, wp, lp);
  }
  std::atomic<uint64_t>& handled_;
};

}  // namespace

// The state is shared with the thread's copy of the pointer, so it stays alive for as long as the
// thread runs.
Pulse::Pulse() : state_(std::make_shared<State>()) {
  // gettid() here gives the constructing thread, which must be the user-interface thread for the
  // subtraction to be about that thread.
  state_->schedstat = "/proc/self/task/" + std::to_string(::gettid()) + "/schedstat";
  window_ = std::make_unique<PulseWindow>(state_->handled);
  CreateParams p;
  p.style = ws::popup;
  p.rect = RECT{0, 0, 1, 1};
  if (!window_->create(p)) return;  // longest_ms() stays 0: the run's own checks fail first
  state_->window = window_->hwnd();
  thread_ = std::thread([s = state_] {
    using clock = std::chrono::steady_clock;
    uint64_t number = 0;
    clock::time_point posted{};
    uint64_t ready_at_post = 0;
    while (!s->stop.load()) {
      const clock::time_point now = clock::now();
      // A beat is measured only while it is still unhandled at a tick, so a wait shorter than
      // about 100 ms between ticks never shows, and what shows is counted in whole ticks.
      if (number != 0 && s->handled.load() != number) {
        const auto wall = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - posted).count());
        const uint64_t ready_now = run_queue_wait_ns(s->schedstat);
        // For example, a beat still waiting 300 ms after its post, while the thread's run-queue
        // time grew by 120 ms, counts as 180 ms.
        const uint64_t ready_ms = ready_now > ready_at_post ? (ready_now - ready_at_post) / 1000000 : 0;
        const uint64_t waited = wall > ready_ms ? wall - ready_ms : 0;
        if (waited > s->longest.load()) s->longest.store(waited);
      } else {
        ++number;
        posted = now;
        ready_at_post = run_queue_wait_ns(s->schedstat);
        // A failed post resets the count to zero, so the next tick posts again instead of waiting
        // on a beat that was never sent.
        if (!post_message(s->window, kBeat, static_cast<WPARAM>(number), 0)) number = 0;
      }
      // The beat of the watch, not a wait for a condition.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
}

Pulse::~Pulse() {
  // The thread is joined before the window is destroyed, so no beat is posted to a window that is
  // gone; the join can take up to one 100 ms sleep.
  state_->stop = true;
  if (thread_.joinable()) thread_.join();
  if (is_window(window_->hwnd())) window_->destroy();
}

// Stays 0 when the window could not be created, because no thread ever runs.
uint64_t Pulse::longest_ms() const { return state_->longest.load(); }

}  // namespace kelda::ui::testing
