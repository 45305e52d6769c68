// Checks of the terminal's own text files as it starts: what is found damaged
// is named in the log with the file and what is wrong, so that a file taken
// as empty or as defaults is never taken silently.
//
// Threading: user-interface thread (they log). Errors: nothing throws; a
// file that cannot be read is left to its reader's own messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelda::terminal {

// The longest line the profile readers take; the rest of a longer line is
// not read.
inline constexpr std::size_t kLongestReadLine = 1999;

// Logs the lines of `bytes` (the text of the file `path`) longer than
// `limit`, each with its number and length (the first three, and how many
// more). Answers how many there are.
int log_long_lines(const std::string& path, std::string_view bytes, std::size_t limit = kLongestReadLine);

// The open-windows file at `path` before it is restored. A missing file is
// no damage. An empty one, or one without its [general] section or its
// window count, is logged and renamed to "<path>.damaged", so that the save
// at the exit does not take the only copy; the answer is then false.
bool check_open_windows_file(const std::string& path);

// The window-table file at `path`: logs a file that ends inside a line (cut
// short: the terminal ends every file with a line feed), and the first lines
// outside [global_filter] that are neither a header, a comment, a blank line
// nor "key=value", and over-long lines.
void check_window_table_file(const std::string& path);

}  // namespace kelda::terminal
