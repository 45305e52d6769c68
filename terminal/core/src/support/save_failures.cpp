// Reporting failed writes of the user's files.
#include "terminal/save_failures.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "kit/codepage.h"
#include "kit/files.h"
#include "kit/paths.h"
#include "platform/error_text.h"
#include "platform/last_error.h"
#include "terminal/exit_signals.h"
#include "terminal/text_log.h"
#include "ui/loop.h"
#include "platform/thread_annotations.h"
#include "ui/services.h"

namespace kelda::terminal {
namespace {

platform::AnnotatedMutex g_mutex;
// A path stays in this set until reset_save_failures clears it, so each file gets at most one box
// until then.
std::set<std::string> g_told KELDA_GUARDED_BY(g_mutex);  // files whose box was shown (or is open)
// Counts every report, including those that show no box. reset_save_failures does not reset it.
uint64_t g_failures KELDA_GUARDED_BY(g_mutex) = 0;

}  // namespace

// When the system gives no text for the code, "System error N." is used. An access-denied code
// adds a hint line.
std::u16string save_failure_message(const std::string& path, uint32_t system_error) {
  std::string reason = platform::system_error_text(system_error).value_or("");
  if (reason.empty()) {
    char code[32];
    std::snprintf(code, sizeof code, "System error %u.", system_error);
    reason = code;
  }
  std::u16string text = u"Can not write data to \"" + kit::wide_path(path) + u"\":\n'" + to_wide(reason) + u"'";
  if (system_error == platform::error::access_denied) {
    text += u"\nProbably file has attribute 'read only' or is in use by other program";
  }
  return text;
}

std::string save_failure_text(const std::string& path, uint32_t system_error) {
  return to_narrow(save_failure_message(path, system_error));
}

// Every report goes to stderr and is counted. A box appears only on the UI thread, for a path not
// yet told, and not during an exit.
void report_save_failure(const std::string& path, uint32_t system_error) {
  const std::u16string message = save_failure_message(path, system_error);
  std::fprintf(stderr, "KeldaMobile: %s\n", kit::utf8_from_utf16(message).c_str());
  std::fflush(stderr);
  // Nobody would answer a box on the way out the system asked for: the
  // failure goes to the log and the exit goes on.
  const bool exiting = exit_signal_received();
  {
    platform::Lock lock(g_mutex);
    ++g_failures;
    // The path is inserted while the lock is held, so two reports for one path show one box. The
    // box itself opens after the lock is released, so other callers are not blocked while it is
    // open.
    if (!exiting && (!ui::on_ui_thread() || !g_told.insert(path).second)) return;
  }
  if (exiting) {
    std::string line = to_narrow(message);
    // Line breaks become spaces so that the log entry stays on one line.
    for (char& c : line) c = c == '\n' ? ' ' : c;
    log_line("ERROR: %s", line.c_str());
    return;
  }
  ui::message_box(ui::Hwnd{}, message, u"Error", ui::mb::ok | ui::mb::icon_error);
}

bool write_user_file(const std::string& path, std::string_view bytes) {
  // The file is written with owner-only access. On failure, the system's last error is what gets
  // reported.
  if (kit::write_whole_file(kit::path_from_ansi(path.c_str()), bytes, kit::FileAccess::owner_only)) return true;
  report_save_failure(path, platform::get_last_error());
  return false;
}

uint64_t save_failure_count() {
  platform::Lock lock(g_mutex);
  return g_failures;
}

// Only the told set is cleared, so boxes can appear again; the failure count is kept.
void reset_save_failures() {
  platform::Lock lock(g_mutex);
  g_told.clear();
}

}  // namespace kelda::terminal
