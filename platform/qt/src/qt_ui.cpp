// The Qt backend: the screen window, the loop's wait over Qt's event loop,
// stylus and key input, and the session of a program with a screen.
#include "ui_qt/qt_ui.h"

#include <QApplication>
#include <QByteArray>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/thread.h"
#include "qt_canvas.h"
#include "ui/loop.h"
#include "ui/screen.h"
#include "ui/types.h"
#include "ui/window.h"
#include "x_window_watch.h"

namespace kelda::ui {
namespace qt {
namespace {

// Wake-ups from any thread: a counter file descriptor that Qt's event loop
// watches, so waking shares no memory with the user-interface thread.
class Waker {
 public:
  Waker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
  }
  // Waits for a wake-up without Qt (the display is gone), at most `ms`.
  void wait_without_qt(int ms) {
    if (fd_ < 0) return;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) > 0) drain();
  }
  void drain() {
    pending_.store(false);
    uint64_t v = 0;
    while (::read(fd_, &v, sizeof v) == static_cast<ssize_t>(sizeof v)) {
    }
  }
  ~Waker() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  void wake() {
    if (fd_ < 0 || pending_.exchange(true)) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::atomic<bool> pending_{false};
};

UINT vk_of(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
  switch (key) {
    case Qt::Key_Backspace: return vk::back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vk::tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::enter;
    case Qt::Key_Shift: return vk::shift;
    case Qt::Key_Control: return vk::control;
    case Qt::Key_Alt: return vk::menu;
    case Qt::Key_Escape: return vk::escape;
    case Qt::Key_Space: return vk::space;
    case Qt::Key_PageUp: return vk::prior;
    case Qt::Key_PageDown: return vk::next;
    case Qt::Key_End: return vk::end;
    case Qt::Key_Home: return vk::home;
    case Qt::Key_Left: return vk::left;
    case Qt::Key_Up: return vk::up;
    case Qt::Key_Right: return vk::right;
    case Qt::Key_Down: return vk::down;
    case Qt::Key_Insert: return vk::insert;
    case Qt::Key_Delete: return vk::del;
    case Qt::Key_F1: return vk::f1;
    case Qt::Key_F4: return vk::f1 + 3;
    case Qt::Key_F10: return vk::f10;
    case Qt::Key_Menu: return vk::apps;
    default: return 0xE5;  // a key that only types text
  }
}

class ScreenWidget final : public QWidget {
 public:
  ScreenWidget(QImage* framebuffer, int zoom) : fb_(framebuffer), zoom_(zoom) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setMinimumSize(kSmallestScreen * zoom_, kSmallestScreen * zoom_);
    fit();
  }
  // The window takes the screen's size.
  void fit() {
    const QSize want(fb_->width() * zoom_, fb_->height() * zoom_);
    if (size() != want) resize(want);
  }
  // A close asked by the window manager (its close button, Alt+F4, the
  // session ending) and a size it gave the window go to the backend. A
  // display that goes away sends no close: Qt ends the process instead.
  std::function<void()> on_close;
  std::function<void(int, int)> on_resize;

  static constexpr int kSmallestScreen = 100;  // the screen's smallest side

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The window stays until the program has closed what it shows.
    e->ignore();
    if (on_close) on_close();
  }
  void resizeEvent(QResizeEvent*) override {
    // The screen follows the window: nothing drawn outside it, nothing of
    // it (the menu bar at its foot) cut off.
    const int w = width() / zoom_, h = height() / zoom_;
    if ((w != fb_->width() || h != fb_->height()) && on_resize) on_resize(w, h);
  }
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    if (zoom_ == 1) {
      p.drawImage(e->rect().topLeft(), *fb_, e->rect());
    } else {
      p.drawImage(rect(), *fb_);
    }
  }
  void mousePressEvent(QMouseEvent* e) override { mouse(MouseInput::Kind::down, e); }
  void mouseReleaseEvent(QMouseEvent* e) override { mouse(MouseInput::Kind::up, e); }
  void mouseMoveEvent(QMouseEvent* e) override { mouse(MouseInput::Kind::move, e); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { mouse(MouseInput::Kind::down, e); }
  void wheelEvent(QWheelEvent* e) override {
    // Qt counts in eighths of a degree, 120 a notch: the platform's unit.
    release_if_lost_before(e);
    const int delta = e->angleDelta().y();
    if (delta == 0) return;
    MouseInput in;
    in.kind = MouseInput::Kind::wheel;
    QPointF p = e->position();
    in.screen = POINT{static_cast<int32_t>(p.x()) / zoom_, static_cast<int32_t>(p.y()) / zoom_};
    in.keys = ((e->modifiers() & Qt::ShiftModifier) ? mk::shift : 0) | ((e->modifiers() & Qt::ControlModifier) ? mk::control : 0);
    in.delta = delta;
    in.time_ms = now_ms();
    queue_mouse_input(in);
    e->accept();
  }
  void keyPressEvent(QKeyEvent* e) override { key(true, e); }
  void keyReleaseEvent(QKeyEvent* e) override { key(false, e); }
  void focusOutEvent(QFocusEvent* e) override {
    release_held();
    QWidget::focusOutEvent(e);
  }
  bool focusNextPrevChild(bool) override { return false; }  // Tab belongs to the dialogs

 public:
  // The keys held when the window lost the keyboard (Alt+Tab, a click on
  // another window, a layout switch) are released elsewhere: they are let
  // go here, or the screen keeps a Shift held (Tab going backwards) or an
  // arrow pressed (its hot key never re-armed). Told by the widget's focus
  // going, and on X by the server's own notice too (see XWindowWatch): Qt
  // tells a widget of no lost focus when the keyboard comes back within a
  // tenth of a second.
  void release_held() {
    lost_pending_ = false;
    for (const UINT k : std::exchange(held_, {})) {
      KeyInput up;
      up.down = false;
      up.vk = k;
      up.let_go_elsewhere = true;
      up.time_ms = now_ms();
      queue_key_input(up);
    }
  }
  // The X server took the keyboard after the input of server time `time`
  // (the last it sent before). Qt hands its input to the widget later than
  // it reads the notice, and may hand input that came before it after: the
  // keys are let go before the first input that came later (a later
  // server time); input of that very millisecond counts as before.
  void keyboard_lost_after(uint32_t time) {
    lost_pending_ = true;
    lost_after_ = time;
  }

 private:
  void release_if_lost_before(const QInputEvent* e) {
    if (lost_pending_ && static_cast<int32_t>(static_cast<uint32_t>(e->timestamp()) - lost_after_) > 0) release_held();
  }

  void mouse(MouseInput::Kind kind, QMouseEvent* e) {
    release_if_lost_before(e);
    if (e->button() != Qt::LeftButton && kind != MouseInput::Kind::move) return;
    MouseInput in;
    in.kind = kind;
    QPointF p = e->position();
    in.screen = POINT{static_cast<int32_t>(p.x()) / zoom_, static_cast<int32_t>(p.y()) / zoom_};
    in.keys = ((e->modifiers() & Qt::ShiftModifier) ? mk::shift : 0) | ((e->modifiers() & Qt::ControlModifier) ? mk::control : 0);
    in.time_ms = now_ms();
    queue_mouse_input(in);
  }
  void key(bool down, QKeyEvent* e) {
    // A held key's repeats come as release and press pairs on X: the key is
    // still down, so only the presses count (as repeats); a release before
    // the real one would re-arm what a press does once a hold.
    release_if_lost_before(e);
    if (!down && e->isAutoRepeat()) return;
    KeyInput in;
    in.down = down;
    in.vk = vk_of(e->key());
    in.shift = e->modifiers() & Qt::ShiftModifier;
    in.control = e->modifiers() & Qt::ControlModifier;
    in.alt = e->modifiers() & Qt::AltModifier;
    in.repeat = e->isAutoRepeat();
    in.time_ms = now_ms();
    QString t = e->text();
    // DEL (the Delete key's text) and the C1 controls type nothing: the key
    // does its own work, and no field is given a character no one meant.
    const char16_t typed = t.size() == 1 ? static_cast<char16_t>(t.at(0).unicode()) : 0;
    if (down && typed != 0 && !in.control && !(typed >= 0x7F && typed <= 0x9F)) in.ch = typed;
    if (in.vk == vk::enter) in.ch = down ? u'\r' : 0;
    // A character beyond U+FFFF comes as its two UTF-16 halves: each goes
    // as a press of its own, the first one let go at once.
    if (down && !in.control && t.size() == 2 && t.at(0).isHighSurrogate() && t.at(1).isLowSurrogate()) {
      KeyInput first = in;
      first.ch = static_cast<char16_t>(t.at(0).unicode());
      queue_key_input(first);
      KeyInput let_go = in;
      let_go.down = false;
      let_go.repeat = false;
      let_go.ch = 0;
      queue_key_input(let_go);
      in.ch = static_cast<char16_t>(t.at(1).unicode());
    }
    if (down) {
      if (std::find(held_.begin(), held_.end(), in.vk) == held_.end()) held_.push_back(in.vk);
    } else {
      std::erase(held_, in.vk);
    }
    queue_key_input(in);
  }

  std::vector<UINT> held_;  // keys pressed here and not yet released
  bool lost_pending_ = false;  // the keyboard went after the input of server time lost_after_
  uint32_t lost_after_ = 0;

  QImage* fb_;
  int zoom_;
};

class QtBackend;
QtBackend* g_backend = nullptr;  // the one backend; user-interface thread
void on_process_exit();

class QtBackend final : public Backend {
 public:
  QtBackend(const QtUiOptions& o) : zoom_(std::max(1, o.zoom)) {
    clock_.start();
    fb_ = QImage(o.screen.width, o.screen.height, QImage::Format_RGB32);
    fb_.fill(Qt::white);
    host_ = std::make_shared<PainterHost>(&fb_);
    widget_ = std::make_unique<ScreenWidget>(&fb_, zoom_);
    widget_->setWindowTitle(QString::fromStdString(o.title));
    widget_->on_close = [this] { window_close_asked_ = true; };
    widget_->on_resize = [this](int w, int h) {
      resize_to_ = QSize(w, h);
    };
    if (o.show_window) widget_->show();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      ScreenWidget* screen = widget_.get();
      x_watch_ = std::make_unique<XWindowWatch>(screen, [screen](uint32_t time) { screen->keyboard_lost_after(time); });
      QCoreApplication::instance()->installNativeEventFilter(x_watch_.get());
    }
    timer_.setSingleShot(true);
    g_backend = this;
  }
  ~QtBackend() override {
    g_backend = nullptr;
    if (x_watch_) QCoreApplication::instance()->removeNativeEventFilter(x_watch_.get());
    widget_.reset();
  }

  void wake() override { waker_.wake(); }
  void wait(uint64_t deadline_ms) override {
    if (display_lost_) {
      const uint64_t now = now_ms();
      waker_.wait_without_qt(deadline_ms == UINT64_MAX ? 1000 : static_cast<int>(std::min<uint64_t>(deadline_ms > now ? deadline_ms - now : 0, 1000)));
      return;
    }
    watch_exit();
    if (deadline_ms != UINT64_MAX) {
      uint64_t now = now_ms();
      timer_.start(static_cast<int>(std::min<uint64_t>(deadline_ms > now ? deadline_ms - now : 0, 0x7FFFFFFF)));
    }
    in_qt(QEventLoop::WaitForMoreEvents);
    timer_.stop();
    after_qt();
  }
  void process_events() override {
    if (display_lost_) return;
    watch_exit();
    in_qt(QEventLoop::AllEvents);
    after_qt();
  }
  uint64_t now_ms() override { return static_cast<uint64_t>(clock_.elapsed()) + 1000000; }
  FontEngine& fonts() override { return fonts_; }
  std::unique_ptr<Canvas> screen_canvas() override {
    return std::make_unique<QtCanvas>(host_, [this](const RECT& r) { present(r); });
  }
  void present(const RECT& r) override {
    if (display_lost_) return;
    widget_->update(QRect(r.left * zoom_, r.top * zoom_, (r.right - r.left) * zoom_, (r.bottom - r.top) * zoom_));
  }
  void screen_resized(int width, int height) override {
    if (width == fb_.width() && height == fb_.height()) return;
    QImage next(width, height, QImage::Format_RGB32);
    next.fill(Qt::white);
    {
      QPainter p(&next);
      p.drawImage(0, 0, fb_);
    }
    fb_ = std::move(next);
    if (!display_lost_) widget_->fit();
  }
  std::unique_ptr<Canvas> create_image_canvas(int width, int height) override {
    return std::make_unique<QtCanvas>(width, height);
  }
  uint32_t pump_slice_ms() override { return 10; }

  const QImage& framebuffer() const { return fb_; }
  QWidget* widget() const { return widget_.get(); }

  void set_close_handler(std::function<void()> close, std::function<bool()> closed) {
    close_ = std::move(close);
    closed_ = std::move(closed);
    exit_watched_at_ = 0;  // the start-up is over: the next wait watches again
  }
  void set_window_close_handler(std::function<void()> window_close) { window_close_ = std::move(window_close); }

  // Asks the window manager to show the window on top with the keyboard
  // (restored when it was minimised).
  void bring_to_front() {
    if (!widget_ || display_lost_) return;
    if (widget_->isMinimized()) widget_->showNormal();
    else widget_->show();
    widget_->raise();
    widget_->activateWindow();
  }

  // Qt ends the process (exit(1)) when the display's connection breaks,
  // from inside its event processing: the exit handler finds us there and
  // takes the program's orderly exit first.
  bool inside_qt() const { return inside_qt_; }
  [[noreturn]] void display_lost() {
    display_lost_ = true;
    inside_qt_ = false;
    // Before the program has set its close handler it was still starting:
    // what it made is closed all the same, but it did not run.
    const bool started = static_cast<bool>(close_);
    std::fprintf(stderr,
                 started ? "%s: the display is gone: closing.\n" : "%s: the display is gone while starting: ending.\n",
                 title_of_program().c_str());
    ask_close();
    // The program's loops are further down the stack, inside Qt: the exit
    // runs in a loop of its own, without Qt, until the program has closed.
    run_loop_until([this] { return closed_ && closed_(); });
    // What is left (a program without a close handler, a dialog whose own
    // loop would have destroyed it) is destroyed, so that what it keeps is
    // written.
    for (const Hwnd h : top_level_windows()) destroy_window(h);
    process_pending();
    std::fflush(nullptr);
    std::_Exit(started ? 0 : 1);
  }

 private:
  std::string title_of_program() const { return widget_ ? widget_->windowTitle().toStdString() : "kelda"; }

  void in_qt(QEventLoop::ProcessEventsFlags flags) {
    inside_qt_ = true;
    QCoreApplication::processEvents(flags);
    inside_qt_ = false;
  }

  // What the window manager asked for while Qt ran, done by the layer now.
  void after_qt() {
    if (resize_to_.isValid()) {
      const QSize to = std::exchange(resize_to_, QSize());
      if (!set_screen_size(to.width(), to.height())) widget_->fit();
    }
    // A window destroyed by another program closes the program as the
    // window manager's close does: its layout is kept and its folder freed.
    if (x_watch_ && x_watch_->take_destroyed()) {
      std::fprintf(stderr, "%s: the window was destroyed by another program: closing.\n", title_of_program().c_str());
      close_asked_ = true;
    }
    // Qt came back from its work, so the display was there when the window
    // manager's close came: the program may still ask its user. A window
    // destroyed as well takes the close without a question.
    const bool window_close = std::exchange(window_close_asked_, false);
    if (std::exchange(close_asked_, false)) {
      ask_close();
    } else if (window_close) {
      if (window_close_) {
        window_close_();
      } else {
        ask_close();
      }
    }
  }

  void ask_close() {
    if (close_) {
      close_();
    } else {
      post_quit_message(0);
    }
  }

  // The exit handler goes in after everything the start-up made (the
  // handlers run latest first, and must run before the destructors of what
  // they use), and again now and then for what came later. While the
  // program starts (no close handler yet) it goes in at each turn of Qt's:
  // what the start-up makes comes between them.
  void watch_exit() {
    const uint64_t now = now_ms();
    if (close_ && exit_watched_at_ != 0 && now - exit_watched_at_ < kRewatchMs) return;
    exit_watched_at_ = now;
    std::atexit(&on_process_exit);
  }

  static constexpr uint64_t kRewatchMs = 60000;

  int zoom_;
  QElapsedTimer clock_;
  QImage fb_;
  std::shared_ptr<PainterHost> host_;
  std::unique_ptr<ScreenWidget> widget_;
  std::unique_ptr<XWindowWatch> x_watch_;
  Waker waker_;
  QTimer timer_;
  QtFonts fonts_;
  std::function<void()> close_;
  std::function<bool()> closed_;
  std::function<void()> window_close_;
  bool close_asked_ = false;
  bool window_close_asked_ = false;
  QSize resize_to_;
  bool inside_qt_ = false;
  bool display_lost_ = false;
  uint64_t exit_watched_at_ = 0;
};

void on_process_exit() {
  // Only an exit from inside Qt's event processing on the user-interface
  // thread: the display's connection broke. Any other exit goes on.
  static bool ran = false;
  QtBackend* b = g_backend;
  if (ran || b == nullptr || !b->inside_qt() || platform::current_thread_id() != ui_thread_id()) return;
  ran = true;
  b->display_lost();
}

// Qt aborts the process when it cannot open the display (none given, the X
// server gone before the program reached it): while the application object
// is made, such an end is said plainly and the process ends with status 1.
std::string g_starting_title;
QtMessageHandler g_qt_messages = nullptr;
void on_starting_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "%s: cannot open the display (DISPLAY=%s): ending.\n", g_starting_title.c_str(),
                 display != nullptr ? display : "not set");
    std::fflush(nullptr);
    std::_Exit(1);
  }
  if (g_qt_messages != nullptr) g_qt_messages(type, context, text);
}

int g_argc = 1;
char g_arg0[] = "kelda";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace
}  // namespace qt

struct QtUi::Impl {
  std::unique_ptr<QApplication> app;
  qt::QtBackend* backend = nullptr;
  std::unique_ptr<Session> session;
};

QtUi::QtUi(QtUiOptions options) : impl_(std::make_unique<Impl>()) {
  if (QCoreApplication::instance() == nullptr) {
    qt::g_starting_title = options.title;
    qt::g_qt_messages = qInstallMessageHandler(&qt::on_starting_message);
    impl_->app = std::make_unique<QApplication>(qt::g_argc, qt::g_argv);
    qInstallMessageHandler(qt::g_qt_messages);
  }
  // Creating the application object sets the process locale from the
  // environment. Texts and the user's separators may follow it, but numbers in
  // files, wire texts and fields must not: under a Russian locale the C
  // library would write and expect "," as the decimal point. The system's own
  // conversions do not depend on the locale; keeping the C numeric locale also
  // covers the C library and anything else that reads the locale.
  std::setlocale(LC_NUMERIC, "C");
  auto backend = std::make_unique<qt::QtBackend>(options);
  impl_->backend = backend.get();
  impl_->session = std::make_unique<Session>(std::move(backend), options.screen);
  process_pending();
}

void QtUi::set_close_handler(std::function<void()> close, std::function<bool()> closed) {
  impl_->backend->set_close_handler(std::move(close), std::move(closed));
}

void QtUi::set_window_close_handler(std::function<void()> window_close) {
  impl_->backend->set_window_close_handler(std::move(window_close));
}

void QtUi::bring_to_front() { impl_->backend->bring_to_front(); }

QtUi::~QtUi() {
  impl_->session.reset();
  impl_->app.reset();
}

Bitmap QtUi::screenshot() const {
  process_pending();
  return painted();
}

Bitmap QtUi::painted() const {
  QImage img = impl_->backend->framebuffer().convertToFormat(QImage::Format_ARGB32);
  Bitmap b(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(b.data() + static_cast<size_t>(y) * img.width(), img.constScanLine(y), static_cast<size_t>(img.width()) * 4);
  return b;
}

bool QtUi::save_screenshot(const std::string& png_path) const {
  process_pending();
  QSaveFile file(QString::fromStdString(png_path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!impl_->backend->framebuffer().save(&file, "PNG")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

QtUiOptions qt_ui_options_from_args(int argc, char** argv) {
  QtUiOptions o;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    std::string_view a = argv[i];
    if (a.rfind("--screen=", 0) == 0) {
      ScreenConfig s;
      if (parse_screen_size(a.substr(9), s)) o.screen = s;
    } else if (a.rfind("--zoom=", 0) == 0 && a.size() == 8 && a[7] >= '1' && a[7] <= '4') {
      o.zoom = a[7] - '0';
    }
  }
  return o;
}

}  // namespace kelda::ui
