// The terminal on a test's X session (x_session.h): keys as a person gives
// them, pictures of the screen or of one window read from the X server's own
// dump format, and a terminal logged in by the keyboard to the loopback demo
// server with its trading desk.
//
// Test-only; use from the test's thread. What a helper cannot do it answers
// as false or an empty value, and the test says what it expected.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../demo_server.h"
#include "../demo_session.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "x_session.h"

namespace kelda::terminal::x_desktop {

// One press of each key, as a person types them, to the focus window. A
// number is a key code (the key at that place of the keyboard, whatever the
// layout gives it), anything else a key's name.
inline bool keys(XSession& x, const std::vector<std::string>& names) {
  for (const std::string& k : names) {
    if (x.run({"xdotool", "key", "--clearmodifiers", k}) != 0) return false;
    // The terminal takes each key before the next comes (a person's pace):
    // xdotool returns once the server has it, not once the program has.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return true;
}

// Activates `window` and waits until the X server gives it the keyboard
// (the window manager may report a window active before its focus is set).
inline bool focus_on(XSession& x, const std::string& window) {
  x.run({"xdotool", "windowactivate", "--sync", window});
  return test::eventually([&] {
    std::string out;
    return x.run({"xdotool", "getwindowfocus"}, &out) == 0 && out.substr(0, out.find('\n')) == window;
  });
}

inline std::filesystem::path screenshot_dir() {
  std::filesystem::path d = std::filesystem::path(KELDA_SCREENSHOT_DIR) / "x_desktop";
  std::filesystem::create_directories(d);
  return d;
}

// The picture in an X window dump (xwd's file): a true-colour image of 24 or
// 32 bits a pixel in either byte order, its channels where the file's masks
// put them. A null image for anything else or a short file.
inline QImage decode_xwd(const std::string& d) {
  auto word = [&](size_t i) -> uint32_t {
    if (d.size() < 4 * i + 4) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(d.data() + 4 * i);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  };
  if (d.size() < 100) return {};
  const uint32_t header = word(0), width = word(4), height = word(5), byte_order = word(7), bits = word(11),
                 line = word(12), red = word(14), green = word(15), blue = word(16), colours = word(19);
  const uint32_t bytes = bits / 8;
  if ((bits != 24 && bits != 32) || width == 0 || height == 0 || width > 8192 || height > 8192 ||
      line < bytes * width || red == 0 || green == 0 || blue == 0)
    return {};
  const size_t start = size_t{header} + size_t{colours} * 12;
  if (start + size_t{line} * height > d.size()) return {};
  auto channel = [](uint32_t v, uint32_t mask) {
    const int shift = __builtin_ctz(mask);
    return static_cast<int>(((v & mask) >> shift) * 255 / (mask >> shift));
  };
  QImage img(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  for (uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(d.data() + start + size_t{line} * y);
    for (uint32_t px = 0; px < width; ++px) {
      const unsigned char* p = row + size_t{bytes} * px;
      uint32_t v = 0;
      for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t{p[i]} << (8 * (byte_order == 0 ? i : bytes - 1 - i));
      img.setPixel(static_cast<int>(px), static_cast<int>(y),
                   qRgb(channel(v, red), channel(v, green), channel(v, blue)));
    }
  }
  return img;
}

// A picture of the X screen (or of the window `window`, an id, alone), also
// kept as PNG among the screenshots; a null image when none could be taken.
inline QImage photograph(XSession& x, const std::string& name, const std::string& window = "") {
  const std::filesystem::path xwd = test::test_dir() / (name + ".xwd");
  if (!(window.empty() ? x.picture(xwd) : x.run({"xwd", "-id", window, "-silent", "-out", xwd.string()}) == 0))
    return {};
  QImage img = decode_xwd(read_file(xwd));
  if (!img.isNull()) img.save(QString::fromStdString((screenshot_dir() / (name + ".png")).string()), "PNG");
  return img;
}

// How many colours a part of a picture holds (stops counting at `enough`).
inline int colours_in(const QImage& img, const QRect& area, int enough = 16) {
  std::vector<QRgb> seen;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int px = r.left(); px <= r.right(); ++px) {
      const QRgb c = img.pixel(px, y);
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) {
        seen.push_back(c);
        if (static_cast<int>(seen.size()) >= enough) return enough;
      }
    }
  }
  return static_cast<int>(seen.size());
}

// The field of the terminal's header that shows the active window's caption
// (below the title band with the clock, left of the lamp and the date);
// menus open from the foot and stop below it.
inline const QRect kCaptionField(0, 27, 110, 14);

// Below the header and above the menu bar of the terminal's 240x320
// screen: the window shown, with what opens over it.
inline const QRect kBelowHeader(0, 46, 240, 320 - 46 - 28);

// Whether a box or a dialog with a title bar is open over the terminal's
// screen: a row below the header holds a long run of the active title's
// colour that stops short of both sides (a chosen table row, in the same
// colour, spans the window).
inline bool box_shown(const QImage& img) {
  const QRgb title = qRgb(10, 36, 106) & 0xFFFFFF;
  for (int y = kBelowHeader.top(); y <= kBelowHeader.bottom() && y < img.height(); ++y) {
    int start = -1;
    for (int px = 0; px <= img.width(); ++px) {
      const bool in = px < img.width() && (img.pixel(px, y) & 0xFFFFFF) == title;
      if (in && start < 0) start = px;
      if (in || start < 0) continue;
      if (px - start >= 100 && start > 4 && px < img.width() - 4) return true;
      start = -1;
    }
  }
  return false;
}

// A picture of the window `window` alone (not kept among the screenshots);
// a null image when none could be taken.
inline QImage window_picture(XSession& x, const std::string& window) {
  const std::filesystem::path xwd = test::test_dir() / "window.xwd";
  if (x.run({"xwd", "-id", window, "-silent", "-out", xwd.string()}) != 0) return {};
  return decode_xwd(read_file(xwd));
}

// Waits until the program's window `window` has the keyboard and is drawn
// (more than a few colours: its start-up has painted the screen, and the
// keys that come now are its screen's).
inline bool ready_for_keys(XSession& x, const std::string& window) {
  return focus_on(x, window) && test::eventually([&] {
           const QImage p = window_picture(x, window);
           return !p.isNull() && colours_in(p, p.rect()) >= 4;
         });
}

// Presses `names` in the terminal's window `window` and waits until its
// header's caption shows what they did: another window opened or made
// active. False when the keys could not be given or nothing changed.
inline bool keys_change_caption(XSession& x, const std::string& window, const std::vector<std::string>& names) {
  const QImage before = window_picture(x, window).copy(kCaptionField);
  if (before.isNull() || !keys(x, names)) return false;
  return test::eventually([&] {
    const QImage now = window_picture(x, window);
    return !now.isNull() && now.copy(kCaptionField) != before;
  });
}

// How many times the terminal asked the exit question for a window
// manager's close that came with a box open over it (its log's lines).
inline std::size_t exit_questions_of_closes(const std::filesystem::path& home) {
  const std::string log = read_file(home / "infolog.txt");
  std::size_t n = 0;
  for (std::size_t at = 0; (at = log.find("Window manager's close over an open box", at)) != std::string::npos; ++at) ++n;
  return n;
}

// After a window manager's close: when a box was open over the terminal it
// asks the exit question, answered here with "Да" (its first button, which
// has the keyboard) so that the close goes on; without a box it just ends.
// `asked_before`: exit_questions_of_closes() before the close. The end is
// left for the caller to await.
inline void answer_the_exit_question_of_a_close(XSession& x, pid_t terminal, const std::filesystem::path& home,
                                                std::size_t asked_before) {
  const auto ended = [&] {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(terminal), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == terminal;
  };
  if (!test::eventually([&] { return ended() || exit_questions_of_closes(home) > asked_before; })) return;
  if (!ended()) x.run({"xdotool", "key", "Return"});
}

// The terminal in a session of its own with a window manager, its work
// folder `home` made by the demo's folder tool for a demo server running in
// the test: the market with the trading desk, whose orders the test reads,
// or the market with the client's news and limits (a headline every 100 ms);
// either moves every 20 ms.
struct DemoTerminalOnX {
  enum class Server { desk, news };

  std::filesystem::path base;
  std::filesystem::path home;
  std::unique_ptr<DemoServer> server;  // with Server::desk
  std::unique_ptr<DemoSession> news;   // with Server::news
  std::unique_ptr<XSession> x;
  pid_t terminal = 0;
  std::string window;  // the terminal's X window, once shown

  // Empty when everything is running; else what is missing (`skip` true
  // when a tool is not installed). The work folder is `folder` in the
  // test's folder `tag`.
  std::string start(const std::string& tag, bool& skip, Server kind = Server::desk,
                    const std::string& folder = "Рабочая папка") {
    base = test::test_dir() / tag;
    home = base / folder;
    std::filesystem::create_directories(home);
    const std::string session = start_session(skip);
    if (!session.empty()) return session;
    if (kind == Server::desk) {
      server = std::make_unique<DemoServer>(true);
    } else {
      news = std::make_unique<DemoSession>();
    }
    const uint16_t port = server ? server->port() : news->port();
    if (x->run({KELDA_WORK_FOLDER_PROGRAM, home.string(), std::to_string(port)}) != 0)
      return "the work folder was not made:\n" + read_file(base / "tool.out");
    return launch();
  }

  // The terminal started again in the same folder after it ended, in a new
  // X session when the display went away; empty when its window came.
  std::string restart() {
    if (!x->running()) {
      bool skip = false;
      const std::string session = start_session(skip);
      if (!session.empty()) return session;
    }
    return launch();
  }

  // Whether the terminal has ended (its wait status then in `status`).
  bool ended(int& status) { return x->ended(terminal, status); }

  // "Главное" > "Установить соединение" from the keyboard, the password of
  // the demo client typed (its name is in the work folder) and the data of
  // the day awaited; `before_password` runs with the log-in dialog open.
  bool log_in(const std::function<bool()>& before_password = {}) {
    // F10 opens "Главное" at its first command (the clean connect), Down
    // goes on to the connect, Enter chooses it; the dialog opens with the
    // keyboard in the password.
    if (!keys(*x, {"F10", "Down", "Return"})) return false;
    if (before_password && !before_password()) return false;
    if (!keys(*x, {"40", "26", "58", "32", "Return"})) return false;  // d e m o, wherever the layout puts them
    return day_started();
  }
  // The trade date came and both classes' instruments are asked for: the
  // tables fill from here on.
  bool day_started() {
    return test::eventually([&] {
      const std::string log = read_file(home / "infolog.txt");
      return log.find("KelapiSetClassFilterEx(TQBR) succeeded") != std::string::npos &&
             log.find("KelapiSetClassFilterEx(SPBFUT) succeeded") != std::string::npos;
    });
  }

  // Alt+F4 (and "Да" to the exit question it asks when a box is open) and
  // the end awaited: the program's exit status (-1: it went on).
  int close() {
    x->run({"xdotool", "windowactivate", "--sync", window});
    const std::size_t asked = exit_questions_of_closes(home);
    keys(*x, {"alt+F4"});
    answer_the_exit_question_of_a_close(*x, terminal, home, asked);
    return x->wait_end(terminal);
  }

  // What a sanitizer reported in the terminal's output streams (empty when
  // nothing).
  std::string sanitizer_report() const {
    const std::string log = read_file(base / "terminal.log");
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
      const size_t at = log.find(mark);
      if (at != std::string::npos) return log.substr(at > 200 ? at - 200 : 0, 6000);
    }
    return "";
  }

  std::string logs() const {
    return read_file(home / "infolog.txt") + read_file(base / "terminal.log") + read_file(base / "programs.log");
  }

 private:
  std::string start_session(bool& skip) {
    x = std::make_unique<XSession>(base);
    skip = !x->missing().empty();
    if (skip) return x->missing() + " is not installed";
    if (!x->running()) return "no X server:\n" + read_file(base / "xvfb.log");
    if (!x->start_window_manager()) return "no window manager:\n" + read_file(base / "programs.log");
    return "";
  }

  std::string launch() {
    terminal = x->start({KELDA_TERMINAL_PROGRAM}, {"KELDAMOBILE_HOME=" + home.string()}, base / "terminal.log");
    if (terminal <= 0) return "the terminal did not start";
    window = x->window("KeldaMobile");
    if (window.empty()) return "no window:\n" + read_file(base / "terminal.log");
    // The start-up has drawn the screen before a key comes.
    if (!ready_for_keys(*x, window)) return "the window was not drawn with the keyboard:\n" + logs();
    return "";
  }
};

}  // namespace kelda::terminal::x_desktop
