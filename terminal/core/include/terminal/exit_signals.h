// The signals by which the system asks the terminal to close: SIGTERM (a
// desktop session ending, kill), SIGINT (Ctrl+C) and SIGHUP (its controlling
// terminal gone). The first of them takes the terminal through the same
// orderly exit as the menu's exit command, without its question: the frame
// is destroyed on the user-interface thread (layout saved, link closed, log
// lines written) and the message loop ends. A second one, while that exit
// has not finished, ends the process at once by its default action.
//
// The handler only writes the signal's number into a pipe (async-signal
// safe); a watcher thread of this object reads the pipe and posts the exit
// to the frame's queue, so everything else runs on the user-interface
// thread.
//
// The handlers go in before anything of the start-up can ask the user (a
// settings file that cannot be written raises a box while the terminal's
// objects are made): until the frame is handed over (set_frame), an exit
// signal posts a quit to the user-interface thread, which ends that box and
// every loop of the start-up; set_frame() then tells the signal, and the
// start-up takes the quit and asks the frame for the orderly exit.
//
// Ownership and threading: one ExitSignals per process, made and destroyed
// on the user-interface thread; the destructor restores the handlers that
// were there before and ends the watcher. Errors: install() answers null
// (with the reason on the standard error stream) when the pipe or the
// watcher cannot be made; the terminal then runs with the default actions.
#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "platform/thread.h"
#include "ui/types.h"

namespace kelda::terminal {

// The message posted to the frame for an exit signal; wParam is its number.
inline constexpr UINT kExitSignalMessage = ui::wm::user + 600;

// Whether an exit signal has come since the handlers were installed (the
// exit then runs without anyone to answer a question). Any thread.
bool exit_signal_received();

class ExitSignals {
 public:
  // Installs the handlers on the user-interface thread; `frame` may be
  // null (set_frame() then hands it over once it exists).
  static std::unique_ptr<ExitSignals> install(ui::Hwnd frame);
  // From now on an exit signal asks `frame` for the orderly exit. Answers
  // the number of an exit signal that came before (its quit is then in the
  // user-interface thread's queue), else 0.
  int set_frame(ui::Hwnd frame);
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

 private:
  struct Key {};

 public:
  ExitSignals(Key, ui::Hwnd frame, int read_end, int write_end);

 private:
  void watch();

  std::mutex mutex_;  // frame_ and early_signal_ against the watcher
  ui::Hwnd frame_;
  int early_signal_ = 0;  // a signal that came before the frame
  platform::ThreadId ui_thread_;
  int read_end_;
  int write_end_;
  std::thread watcher_;
};

}  // namespace kelda::terminal
