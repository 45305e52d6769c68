// The terminal program's windows and dialogs: one call registers every kind
// of window the program opens (the trading tables, the market windows, the
// order window and the chart) and every dialog of its menus (connections,
// main settings, instrument lists), so that the program and the tests that
// run it as a whole register the same set.
// Threading: the user-interface thread, before the terminal starts. Calling
// it again is harmless (each registration replaces its own). No errors.
#pragma once

namespace kelda::terminal {

void register_program_windows();

}  // namespace kelda::terminal
