// The market windows of the terminal (order book, current parameters, news
// and client portfolio): their registration as window kinds and the list
// they are each built around (their messages are ListWindow's).
//
// Threading: user-interface thread.
#pragma once

#include "terminal/list_window.h"
#include "ui/types.h"

namespace kelda::terminal {

// Registers the four market window kinds with the main view.
void register_market_windows();

// A report-style list view filling nothing yet: the manager's table font and
// full-row select. `extra_style` adds to child | visible | report.
ui::Hwnd create_report_list(ui::Hwnd parent, UINT id, DWORD extra_style);

}  // namespace kelda::terminal
