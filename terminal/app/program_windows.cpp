// The terminal program's windows and dialogs.
#include "terminal_program/program_windows.h"

#include "terminal/market_windows.h"
#include "terminal/trade_windows.h"
#include "terminal_chart/chart_window.h"
#include "terminal_dialogs/connection_list_dialog.h"
#include "terminal_dialogs/instrument_select_dialog.h"
#include "terminal_dialogs/main_settings_dialog.h"
#include "terminal_dialogs/order_entry.h"

namespace kelda::terminal {

// Takes no arguments and returns nothing, and each of the seven calls below registers one family
// of windows or dialogs from the headers included above, so a new kind of window or dialog needs
// one more call here.
void register_program_windows() {
  register_connection_dialogs();
  register_main_settings();
  register_table_windows();
  register_chart_window();
  register_instrument_select();
  register_order_window();
  register_market_windows();
}

}  // namespace kelda::terminal
