// The program's scripted sessions for machines without a display: each logs
// in through the real login dialog with the given name and password,
// connects, waits for the market and the trading accounts, and exits through
// the exit command when it is through, writing numbered screenshots into a
// folder as it goes.
// The market session opens the order book, the current parameters and a
// chart of the first share, places a buy from the order book through the
// order window and opens the orders and trades tables, each photographed
// with its live data (started again in the middle of a day, it waits for its
// own order among the day's); it then prints the order and trade numbers
// those windows show and the client's money and holdings.
// The trading day buys from the order book, disconnects and connects with
// the order window open and sends the order it shows again, opens twenty
// windows, the "Окно" menu and every dialog of the "Настройки" menu, and
// saves and loads the layout; started again on the windows of an earlier
// day it photographs them with their data instead.
// Threading: the user-interface thread only (a timer of the message loop
// drives it); one session per process.
#pragma once

#include <string>

#include "terminal/terminal_app.h"
#include "ui_qt/qt_ui.h"

namespace kelda::terminal {

struct ScriptedSessionOptions {
  std::string screenshot_folder;
  std::string user = "demo";
  std::string password = "demo";
  int timeout_ms = 90000;  // gives up (keeping the pictures taken so far) after this
  bool trading_day = false;  // the trading day instead of the market session
};

// Arms the session; the program's message loop then runs it. False when the
// folder cannot be made.
bool start_scripted_session(TerminalApp& app, ui::QtUi& qt, ScriptedSessionOptions options);
// 0 when the session went through every step, 1 otherwise.
int scripted_session_result();

}  // namespace kelda::terminal
