// ListWindow: the base of the data windows built around one list view (the
// order book, current parameters, news, the client portfolio and every table
// window). It holds the message procedure they share: creation, destruction,
// sizing, the list's notifications and the private messages every such
// window answers, each passed to a hook of the window's own. A window gives
// the base its list once it has made it (adopt_list).
//
// Answers: a private-message hook returns true to answer 1; false lets the
// message go on, like every message no hook takes, to on_message() and from
// there to the default processing (answer 0).
//
// Threading: user-interface thread. Ownership: the list is a child of the
// window; the base destroys it when the window goes, after the window's
// column layout has been saved. Errors: a notification without its header
// is passed on untouched.
#pragma once

#include <string_view>

#include "terminal/window_protocol.h"
#include "ui/controls.h"
#include "ui/gdi.h"

namespace kelda::terminal {

// Retitles column `column` of a report list.
void set_list_column_title(ui::Hwnd list, int column, std::u16string_view title);

class ListWindow : public TerminalWindow {
 public:
  using TerminalWindow::TerminalWindow;

  // The window's list (null before creation and after destruction).
  ui::Hwnd list_hwnd() const { return list_; }

  LRESULT window_proc(UINT msg, WPARAM wparam, LPARAM lparam) final;

 protected:
  // wm::create, once the default processing has accepted it: builds the
  // window's controls; false refuses the window.
  virtual bool on_create() = 0;
  // The list the base sizes, sets the font of and takes notifications from.
  void adopt_list(ui::Hwnd list, UINT id);

  // wm::destroy, after the column layout has been saved and the list
  // destroyed: what else the window lets go of.
  virtual void on_destroy() {}
  // wm::size: by default the list fills the window.
  virtual void on_size();

  // The list's notifications (each answered 0 unless said otherwise).
  virtual void on_list_hold(POINT /*screen*/) {}
  virtual void on_list_double_tap(POINT /*client*/) {}
  virtual void on_list_item_changed(const ui::ListViewNotify&) {}
  // A window that draws its rows itself answers true; it is then asked
  // before each row is drawn, and its answer is the custom-draw answer.
  virtual bool draws_rows() const { return false; }
  virtual LRESULT prepaint_row(ui::ListViewCustomDraw&) { return ui::cdrf::do_default; }

  // The private messages (true: answered 1).
  // UM_CLEAR: the records go; false keeps the rows.
  virtual bool on_clear() { return false; }
  // UM_SETFONT with the table font (null: none); by default to the list.
  virtual bool on_font(const ui::Font* font);
  // UM_GROUPING: the digit grouping changed.
  virtual bool on_grouping() { return false; }
  // UM_SAVECOLUMNS, and the window's destruction: writes the kind's column
  // layout to the window-table file.
  virtual bool save_columns() { return false; }

  // Every other message, and those above after their hooks.
  virtual LRESULT on_message(UINT msg, WPARAM wparam, LPARAM lparam) {
    return TerminalWindow::window_proc(msg, wparam, lparam);
  }

 private:
  LRESULT on_list_notify(const ui::NotifyHeader& header, LPARAM lparam);

  ui::Hwnd list_;
  UINT list_id_ = 0;
  bool passing_wheel_ = false;  // a wheel's turn handed to a child is under way
};

}  // namespace kelda::terminal
