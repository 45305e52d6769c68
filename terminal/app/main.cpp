// KeldaMobile: the trading terminal.
//
//   KeldaMobile [--screen=WxH] [--zoom=N] [--scripted-session=FOLDER | --scripted-day=FOLDER]
//               [--user=NAME] [--password=TEXT] [--help]
//
// Its files (settings "KeldaMobile.txt", server list "IP.CFG", log
// "infolog.txt", layouts) live in $KELDAMOBILE_HOME, else beside the program
// when its folder can be written, else in the user's data folder
// ($XDG_DATA_HOME/KeldaMobile, by default ~/.local/share/KeldaMobile).
// With --scripted-session it logs in by itself, opens the market's windows,
// places one order, writes a screenshot of each window into FOLDER and exits
// (for machines without a display). --scripted-day walks a trading day the
// same way (scripted_session.h): orders, a reconnect, twenty windows and the
// settings dialogs; started again, it photographs the windows it left.
#include <cstdio>
#include <cstring>
#include <string>

#include "scripted_session.h"
#include "terminal/exit_signals.h"
#include "terminal/main_frame.h"
#include "terminal/single_instance.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal_program/program_windows.h"
#include "ui/loop.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

namespace {

constexpr char kHelp[] =
    "Usage: KeldaMobile [OPTION]...\n"
    "The trading terminal, on an emulated handheld screen.\n"
    "\n"
    "  --screen=WxH              the screen's size in pixels (each 100 to 4096), by\n"
    "                            default 240x320; a width above the height turns\n"
    "                            the screen to landscape, e.g. --screen=320x240\n"
    "  --zoom=N                  show each screen pixel as N x N pixels (1 to 4)\n"
    "  --scripted-session=FOLDER log in, open the market's windows, place one order,\n"
    "                            write a screenshot of each window into FOLDER, exit\n"
    "  --scripted-day=FOLDER     walk a trading day the same way\n"
    "  --user=NAME, --password=TEXT  the log-in of a scripted run\n"
    "  --help                    show this text and exit\n"
    "\n"
    "Its files live in $KELDAMOBILE_HOME, else beside the program when its folder\n"
    "can be written, else in $XDG_DATA_HOME/KeldaMobile (~/.local/share/KeldaMobile).\n";

bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

const char* option(int argc, char** argv, const char* name) {
  const std::size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelda::terminal;
  if (asks_for_help(argc, argv)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  kelda::ui::QtUiOptions options = kelda::ui::qt_ui_options_from_args(argc, argv);
  options.title = "KeldaMobile";
  kelda::ui::QtUi ui(options);
  SingleInstance::Outcome instance_outcome{};
  const std::unique_ptr<SingleInstance> instance = SingleInstance::start(program_folder(), instance_outcome);
  if (instance_outcome == SingleInstance::Outcome::other_running) return 0;  // said by start()
  // Before anything of the start-up can ask the user: a box raised while the
  // terminal's objects are made (a settings file that cannot be written)
  // ends with an exit signal instead of leaving the process to be killed.
  const std::unique_ptr<ExitSignals> exit_signals = ExitSignals::install(kelda::ui::Hwnd{});
  TerminalApp app;
  register_program_windows();
  if (!app.init_instance()) return exit_signal_received() ? 0 : 1;
  if (instance) instance->watch(app.frame()->hwnd(), [&ui] { ui.bring_to_front(); });
  // The window closed from outside (the display gone, the window destroyed)
  // closes the frame: the exit command's way, without its question. The
  // window manager's close does the same, but asks the exit question when a
  // box is open over the frame (the user may be in the middle of an order).
  ui.set_close_handler([frame = app.frame()->hwnd()] { kelda::ui::post_message_always(frame, kelda::ui::wm::close); },
                       [frame = app.frame()->hwnd()] { return !kelda::ui::is_window(frame); });
  ui.set_window_close_handler(
      [frame = app.frame()->hwnd()] { kelda::ui::post_message_always(frame, kWindowManagerCloseMessage); });
  if (const int early = exit_signals ? exit_signals->set_frame(app.frame()->hwnd()) : 0) {
    // A signal came while starting: its quit ended the start-up's loops.
    // Taken here, then the exit goes on as for a signal now.
    kelda::ui::run_message_loop();
    kelda::ui::post_message_always(app.frame()->hwnd(), kExitSignalMessage, static_cast<WPARAM>(early));
  }
  const char* folder = option(argc, argv, "--scripted-session");
  const char* day_folder = option(argc, argv, "--scripted-day");
  if (folder == nullptr) folder = day_folder;
  if (folder != nullptr) {
    ScriptedSessionOptions session;
    session.screenshot_folder = folder;
    session.trading_day = folder == day_folder;
    if (const char* user = option(argc, argv, "--user")) session.user = user;
    if (const char* password = option(argc, argv, "--password")) session.password = password;
    if (!start_scripted_session(app, ui, session)) {
      std::fprintf(stderr, "KeldaMobile: cannot make the folder %s\n", folder);
      return 2;
    }
  }
  kelda::ui::run_message_loop();
  return folder != nullptr ? scripted_session_result() : 0;
}
