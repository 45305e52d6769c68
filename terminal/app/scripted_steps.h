// The steps of the program's scripted sessions and what they share: each
// step acts once, then waits until what it waits for holds, and may take a
// picture of the screen. The session's state (the terminal, the scripted
// answers, the numbered pictures, the problems seen) lives in
// scripted_session.cpp.
// Threading: the user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/main_view.h"
#include "terminal/terminal_app.h"
#include "ui/scripted_services.h"
#include "ui_qt/qt_ui.h"

namespace kelda::terminal::scripted {

// One step: what it does once, what it then waits for, and the name of the
// picture taken when that holds (null: no picture).
struct Step {
  const char* shot;
  std::function<void()> act;
  std::function<bool()> ready;
};

TerminalApp& app();
ui::QtUi& qt();
ui::ScriptedServices& script();
inline DataFeedManager& data() { return app().data(); }
inline MainView& view() { return app().frame()->view(); }
// When the running step acted.
uint64_t step_started_at();

// The open window of the type, brought to the front; null when none is open.
template <typename W>
W* show(bool activate = true) {
  for (int i = 0; i < kSlotCount; ++i) {
    if (auto* w = dynamic_cast<W*>(view().slot(i))) {
      if (activate && view().active_slot() != i) view().activate_slot(i);
      return w;
    }
  }
  return nullptr;
}

template <typename W>
W* active() {
  return dynamic_cast<W*>(view().slot(view().active_slot()));
}

void command(UINT id);
// A window of the type that the terminal restored from the last session is
// used as it is; otherwise `open` opens one.
template <typename W>
void open_unless_restored(const std::function<void()>& open) {
  if (show<W>() == nullptr) open();
}
// The next new-window picker answers with the security of the class (their
// names as the lists show them).
void pick(std::u16string_view class_name, std::u16string_view security);
// The next login dialog is answered with the session's name and password.
void answer_login();
// The market is in, and the firm's accounts.
bool market_ready();
int rows(ui::Hwnd list);
// Every row of the list has text in the column.
bool column_filled(ui::Hwnd list, int column);
// The screen as it is now, as the session's next numbered picture.
void shoot(const char* name);
// Something the session saw go wrong: printed, and the session fails.
void problem(const std::string& what);

// GAZP's order book, opened unless the last session restored it, once it
// shows its rows.
Step order_book_step();
// A double tap on the order book's top row; done once the order window it
// opens can send.
Step order_window_step();

// The market's windows and one order (--scripted-session).
std::vector<Step> market_steps();
// A trader's day (--scripted-day).
std::vector<Step> trading_day_steps();

}  // namespace kelda::terminal::scripted
