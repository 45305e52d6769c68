// The terminal on a real X server with a window manager: keys and clicks
// through XTest as a person gives them, and every way a desktop ends a
// program (the window manager's close, the menu's exit, SIGTERM, the display
// going away, another program destroying the window). After each the layout the person made is in the work folder
// for the next start. Work folders with Cyrillic letters and blanks, and
// with names the settings' code page cannot hold (accented Latin, CJK): a
// path reaches the file system as its bytes.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "x_session.h"
#include "x_terminal.h"

namespace kelda::terminal::x_desktop {
namespace {

bool all_folders() {
  const char* v = std::getenv("KELDA_X_DESKTOP_ALL_FOLDERS");
  return v != nullptr && std::string(v) == "1";
}

struct Folder {
  const char* name;
};
const Folder kFolders[] = {
    {"Рабочая папка"},
    {"work folder"},
    {"Café crème"},
    {"作業フォルダ"},
};

struct Ending {
  const char* name;
  std::function<void(XSession&, pid_t, const std::string& window)> end;
};

const Ending kEndings[] = {
    {"the window manager's close (Alt+F4)",
     [](XSession& x, pid_t, const std::string& w) {
       x.run({"xdotool", "windowactivate", "--sync", w});
       keys(x, {"alt+F4"});
     }},
    {"the menu's exit",
     [](XSession& x, pid_t, const std::string&) {
       // F10 opens "Главное"; Up wraps to its last item, the exit; Enter
       // chooses it and Enter answers the question with its first button.
       keys(x, {"F10", "Up", "Return", "Return"});
     }},
    {"SIGTERM", [](XSession&, pid_t pid, const std::string&) { ::kill(pid, SIGTERM); }},
    {"the display going away", [](XSession& x, pid_t, const std::string&) { x.kill_server(); }},
    // Another program destroying the window (xdotool's windowclose): left
    // running without it, the terminal would hold its folder, and every
    // later start there would give way to it and end at once.
    {"another program destroying the window",
     [](XSession& x, pid_t, const std::string& w) { x.run({"xdotool", "windowclose", w}); }},
};

// Starts the terminal in a new session with a window manager; the window's id.
struct Running {
  std::unique_ptr<XSession> x;
  pid_t terminal = 0;
  std::string window;
};
Running start_terminal(const std::filesystem::path& base, const std::filesystem::path& home) {
  Running r;
  std::filesystem::create_directories(home);
  r.x = std::make_unique<XSession>(base);
  if (!r.x->missing().empty() || !r.x->running() || !r.x->start_window_manager()) return r;
  r.terminal = r.x->start({KELDA_TERMINAL_PROGRAM}, {"KELDAMOBILE_HOME=" + home.string()}, base / "terminal.log");
  if (r.terminal <= 0) return r;
  r.window = r.x->window("KeldaMobile");
  if (r.window.empty()) return r;
  // The start-up has drawn the screen before a key comes.
  if (!ready_for_keys(*r.x, r.window)) r.window.clear();
  return r;
}

// One way of ending a test (a test of its own, so that the ways run side by
// side): each runs in two of the folders and each folder sees two or three
// ways (every pair with KELDA_X_DESKTOP_ALL_FOLDERS=1).
class XDesktopEnding : public ::testing::TestWithParam<std::size_t> {};

TEST_P(XDesktopEnding, KeepsTheWindowsOpenedFromTheKeyboard) {
  const std::size_t e = GetParam();
  const Ending& ending = kEndings[e];
  int case_number = 0;
  const std::size_t folders = std::size(kFolders);
  for (std::size_t f = 0; f < folders; ++f) {
    const Folder& folder = kFolders[f];
    {
      if (!all_folders() && e % 2 != f % 2) continue;
      SCOPED_TRACE(std::string(ending.name) + " in \"" + folder.name + "\"");
      const std::string tag = "ending" + std::to_string(e + 1) + "_case" + std::to_string(++case_number);
      const std::filesystem::path base = test::test_dir() / tag;
      const std::filesystem::path home = base / folder.name;
      std::filesystem::create_directories(home);
      XSession x(base);
      if (!x.missing().empty()) GTEST_SKIP() << x.missing() << " is not installed";
      ASSERT_TRUE(x.running()) << read_file(base / "xvfb.log");
      ASSERT_TRUE(x.start_window_manager()) << read_file(base / "programs.log");
      const pid_t terminal = x.start({KELDA_TERMINAL_PROGRAM}, {"KELDAMOBILE_HOME=" + home.string()},
                                     base / "terminal.log");
      ASSERT_GT(terminal, 0);
      const std::string window = x.window("KeldaMobile");
      ASSERT_FALSE(window.empty()) << read_file(base / "terminal.log");
      // The start-up has drawn the screen before a key comes.
      ASSERT_TRUE(ready_for_keys(x, window)) << read_file(base / "terminal.log");
      // "Окно" > "Новое" > "Сделки" from the keyboard: F10 opens "Главное",
      // Right goes on to "Окно" at "Новое", Enter opens it at its first
      // command that can be chosen (the trades), Enter chooses it. The
      // ending comes once the header shows the window.
      ASSERT_TRUE(keys_change_caption(x, window, {"F10", "Right", "Return", "Return"}))
          << "the trades window did not open\n" << read_file(base / "terminal.log");
      if (case_number == 1) photograph(x, tag + "_trades_from_the_keyboard");
      ending.end(x, terminal, window);
      const int status = x.wait_end(terminal);
      const std::string log = read_file(home / "infolog.txt");
      if (status == -1) {
        ADD_FAILURE() << "the terminal went on running\n" << log << read_file(base / "terminal.log");
        continue;
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "status " << status << "\n" << read_file(base / "terminal.log");
      EXPECT_NE(log.find("Destroying main window..."), std::string::npos) << log;
      const std::string layout = read_file(home / "pdainfo.awf");
      EXPECT_NE(layout.find("type=3"), std::string::npos) << "the trades window is not kept:\n" << layout;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, XDesktopEnding, ::testing::Range<std::size_t>(0, std::size(kEndings)));

TEST(XDesktop, ResizesLeaveTheTerminalWhole) {
  const std::filesystem::path base = test::test_dir() / "whole";
  const std::filesystem::path home = base / "Рабочая папка";
  Running r = start_terminal(base, home);
  if (r.x && !r.x->missing().empty()) GTEST_SKIP() << r.x->missing() << " is not installed";
  ASSERT_FALSE(r.window.empty()) << read_file(base / "terminal.log") << read_file(base / "programs.log");
  XSession& x = *r.x;
  // Two windows from the keyboard: the trades, then the orders (active).
  ASSERT_TRUE(keys_change_caption(x, r.window, {"F10", "Right", "Return", "Return"}));
  ASSERT_TRUE(keys_change_caption(x, r.window, {"F10", "Right", "Return", "Down", "Return"}));
  // The window manager makes the window larger, then smaller (pictures kept
  // for a look, once the window has the size and is drawn: the screen
  // follows the window, its menu bar at the foot).
  for (const QSize size : {QSize(360, 560), QSize(300, 400)}) {
    x.run({"xdotool", "windowsize", "--sync", r.window, std::to_string(size.width()), std::to_string(size.height())});
    EXPECT_TRUE(test::eventually([&] {
      const QImage p = window_picture(x, r.window);
      return p.size() == size && colours_in(p, p.rect()) >= 4;
    })) << "not drawn at " << size.width() << "x" << size.height();
    EXPECT_FALSE(photograph(x, "resized_" + std::to_string(size.width()) + "x" + std::to_string(size.height())).isNull());
  }
  ASSERT_TRUE(keys(x, {"alt+F4"}));
  const int status = x.wait_end(r.terminal);
  ASSERT_NE(status, -1) << read_file(home / "infolog.txt");
  const std::string layout = read_file(home / "pdainfo.awf");
  EXPECT_NE(layout.find("type=3"), std::string::npos) << layout;
  EXPECT_NE(layout.find("type=4"), std::string::npos) << layout;
}

// Right held in the terminal switches once (to the trades); another window
// takes the keyboard while it is held and gets its release; the keyboard
// comes back (as after a look at another window with Alt+Tab), and Right
// switches again (to the orders): the key let go elsewhere is let go in the
// terminal too, or its next press counts as a repeat of the held one.
// `hold_right_and_come_back` holds Right in the terminal, lets it go in
// `other`, and gives the terminal the keyboard back.
void expect_the_second_right_switches_again(
    const std::string& picture,
    const std::function<bool(XSession&, const std::string& terminal, const std::string& other)>&
        hold_right_and_come_back) {
  const std::filesystem::path base = test::test_dir() / "held";
  const std::filesystem::path home = base / "Рабочая папка";
  Running r = start_terminal(base, home);
  if (r.x && !r.x->missing().empty()) GTEST_SKIP() << r.x->missing() << " is not installed";
  ASSERT_FALSE(r.window.empty()) << read_file(base / "terminal.log") << read_file(base / "programs.log");
  XSession& x = *r.x;
  ASSERT_TRUE(keys_change_caption(x, r.window, {"F10", "Right", "Return", "Return"}));
  ASSERT_TRUE(keys_change_caption(x, r.window, {"F10", "Right", "Return", "Down", "Return"}));
  // Another program that takes the keyboard (a clock would not: the
  // keyboard would stay with the terminal).
  const pid_t other = x.start({find_tool("xclipboard")});
  ASSERT_GT(other, 0);
  const std::string clipboard = x.window("xclipboard");
  ASSERT_FALSE(clipboard.empty());
  ASSERT_TRUE(focus_on(x, clipboard));
  ASSERT_TRUE(hold_right_and_come_back(x, r.window, clipboard));
  EXPECT_TRUE(keys_change_caption(x, r.window, {"Right"})) << "Right did not switch to the orders";
  photograph(x, picture);
  ASSERT_TRUE(keys(x, {"alt+F4"}));
  const int status = x.wait_end(r.terminal);
  ASSERT_NE(status, -1) << read_file(home / "infolog.txt");
  const std::string layout = read_file(home / "pdainfo.awf");
  EXPECT_NE(layout.find("active=2"), std::string::npos) << "the orders window (the second) is not the active one\n"
                                                        << layout;
}

TEST(XDesktop, AKeyReleasedInAnotherWindowIsReleasedInTheTerminal) {
  expect_the_second_right_switches_again(
      "after_the_keyboard_came_back", [](XSession& x, const std::string& terminal, const std::string& other) {
        // Each step waits until the window has the keyboard: the window
        // manager says a window is active before the server gives it the
        // keys, and a key sent in between goes to the window before.
        if (!focus_on(x, terminal) || x.run({"xdotool", "keydown", "Right"}) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // held a moment, less than a repeat's delay
        return focus_on(x, other) && x.run({"xdotool", "keyup", "Right"}) == 0 && focus_on(x, terminal);
      });
}

// The same with the keyboard away for a millisecond or two (one tool's run
// moves it there and back), which Qt does not tell its widgets as a loss of
// focus: a round trip shorter than its wait for the next focus.
TEST(XDesktop, AKeyReleasedInAnotherWindowForAMomentIsReleasedInTheTerminal) {
  expect_the_second_right_switches_again(
      "after_the_keyboard_came_back_at_once", [](XSession& x, const std::string& terminal, const std::string& other) {
        return focus_on(x, terminal) &&
               x.run({"xdotool", "keydown", "Right", "windowfocus", "--sync", other, "keyup", "Right", "windowfocus",
                      "--sync", terminal}) == 0 &&
               focus_on(x, terminal);
      });
}

// The window manager's close with a box open over the terminal (the about
// box here; the order question and the desk's answers alike) asks the exit
// question over it: "No" leaves the box as it was and the terminal running,
// "Yes" ends it as the menu's exit does. With nothing open the close ends
// the terminal without a question (the endings above).
TEST(XDesktop, TheWindowManagersCloseOverABoxAsksTheExitQuestion) {
  const std::filesystem::path base = test::test_dir() / "close_over_a_box";
  const std::filesystem::path home = base / "Рабочая папка";
  Running r = start_terminal(base, home);
  if (r.x && !r.x->missing().empty()) GTEST_SKIP() << r.x->missing() << " is not installed";
  ASSERT_FALSE(r.window.empty()) << read_file(base / "terminal.log") << read_file(base / "programs.log");
  XSession& x = *r.x;
  const auto logs = [&] { return read_file(home / "infolog.txt") + read_file(base / "terminal.log"); };
  // F10 opens "Главное", Left wraps round to "?" at "О программе...", Enter
  // chooses it. The box is taken once it is drawn whole (two pictures alike).
  ASSERT_TRUE(keys(x, {"F10", "Left", "Return"}));
  QImage about, last;
  ASSERT_TRUE(test::eventually([&] {
    const QImage now = window_picture(x, r.window);
    const bool steady = !now.isNull() && now.copy(kBelowHeader) == last.copy(kBelowHeader);
    last = now;
    if (steady && box_shown(now)) about = now;
    return !about.isNull();
  })) << "the about box did not open\n" << logs();
  photograph(x, "close_over_a_box_about");
  // Another box drawn over the about box.
  const auto the_question_shows = [&] {
    return test::eventually([&] {
      const QImage now = window_picture(x, r.window);
      return !now.isNull() && box_shown(now) && now.copy(kBelowHeader) != about.copy(kBelowHeader);
    });
  };
  ASSERT_TRUE(keys(x, {"alt+F4"}));
  ASSERT_TRUE(the_question_shows()) << "no exit question over the about box\n" << logs();
  photograph(x, "close_over_a_box_question");
  // Tab takes the keyboard to "Нет", Enter answers with it.
  ASSERT_TRUE(keys(x, {"Tab", "Return"}));
  EXPECT_TRUE(test::eventually([&] {
    const QImage now = window_picture(x, r.window);
    return !now.isNull() && now.copy(kBelowHeader) == about.copy(kBelowHeader);
  })) << "\"Нет\" did not leave the about box as it was";
  photograph(x, "close_over_a_box_after_no");
  int status = 0;
  ASSERT_FALSE(x.ended(r.terminal, status)) << "status " << status << "\n" << logs();
  ASSERT_TRUE(keys(x, {"alt+F4"}));
  ASSERT_TRUE(the_question_shows()) << "no exit question the second time\n" << logs();
  ASSERT_TRUE(keys(x, {"Return"}));  // "Да", the first button, has the keyboard
  status = x.wait_end(r.terminal);
  ASSERT_NE(status, -1) << "\"Да\" left the terminal running\n" << logs();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << logs();
  EXPECT_NE(read_file(home / "infolog.txt").find("Destroying main window..."), std::string::npos) << logs();
}

// A display the terminal cannot reach as it starts (the X server gone
// before it, a display that was never there): it says so and ends with a
// status that tells it did not run, where Qt alone aborts. No server of
// the session is taken: a display number no server takes is named.
TEST(XDesktop, ADisplayThatCannotBeReachedAtTheStartIsToldAndEndsTheTerminalWithAStatus) {
  const std::filesystem::path base = test::test_dir() / "no_display";
  const std::filesystem::path home = base / "Рабочая папка";
  std::filesystem::create_directories(home);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    if (!v.starts_with("DISPLAY=") && !v.starts_with("QT_QPA_PLATFORM=") && !v.starts_with("KELDAMOBILE_HOME="))
      environment.emplace_back(v);
  }
  environment.push_back("DISPLAY=:65000");
  environment.push_back("QT_QPA_PLATFORM=xcb");
  environment.push_back("KELDAMOBILE_HOME=" + home.string());
  const std::filesystem::path log = base / "terminal.log";
  const pid_t terminal = XSession::start_outside({KELDA_TERMINAL_PROGRAM}, environment, log);
  ASSERT_GT(terminal, 0);
  int status = 0;
  if (!test::eventually([&] { return waitpid(terminal, &status, WNOHANG) == terminal; })) {
    ::kill(terminal, SIGKILL);
    waitpid(terminal, &status, 0);
    FAIL() << "the terminal went on without a display\n" << read_file(log);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n" << read_file(log);
  EXPECT_NE(read_file(log).find("KeldaMobile: cannot open the display (DISPLAY=:65000): ending."), std::string::npos)
      << read_file(log);
}

TEST(XDesktop, TheWindowManagersCloseEndsThePingUtility) {
  const std::filesystem::path base = test::test_dir() / "ping";
  std::filesystem::create_directories(base);
  XSession x(base);
  if (!x.missing().empty()) GTEST_SKIP() << x.missing() << " is not installed";
  ASSERT_TRUE(x.running());
  ASSERT_TRUE(x.start_window_manager());
  const pid_t ping = x.start({KELDA_PING_PROGRAM}, {}, base / "ping.log");
  ASSERT_GT(ping, 0);
  const std::string window = x.window("Pulsor");
  ASSERT_FALSE(window.empty()) << read_file(base / "ping.log");
  // The window manager's close goes to the window that has the keyboard.
  ASSERT_TRUE(ready_for_keys(x, window)) << read_file(base / "ping.log");
  ASSERT_TRUE(keys(x, {"alt+F4"}));
  const int status = x.wait_end(ping);
  ASSERT_NE(status, -1) << "the utility went on running without a window";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(base / "ping.log");
}

}  // namespace
}  // namespace kelda::terminal::x_desktop
