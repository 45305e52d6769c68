// The main view's window layout: saving the open windows and the column
// sections of their kinds, restoring them, and the commands that save to and
// load from another pair of files.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/files.h"
#include "kit/paths.h"
#include "platform/time.h"
#include "terminal/data_feed_manager.h"
#include "terminal/file_checks.h"
#include "terminal/layout_files.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/profile.h"
#include "terminal/save_failures.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "ui/services.h"

namespace kelda::terminal {
namespace {

// More sections than this are not read from a hand-edited file: only 20
// windows can be open, and sections of unknown kinds are skipped.
constexpr int kMaxLayoutSections = 200;
constexpr char16_t kLayoutFilter[] = u"Файлы настроек (*.tcf)|*.tcf";

// Switches the manager's pair of layout paths for the length of a command.
class LayoutPathsSwitch {
 public:
  explicit LayoutPathsSwitch(DataFeedManager& m)
      : m_(m), tcf_(m.window_kinds_path()), awf_(m.open_windows_path()) {}
  ~LayoutPathsSwitch() { m_.set_layout_paths(tcf_, awf_); }
  LayoutPathsSwitch(const LayoutPathsSwitch&) = delete;
  LayoutPathsSwitch& operator=(const LayoutPathsSwitch&) = delete;
  void use(const std::u16string& chosen) {
    const std::string tcf = kit::narrow_path(chosen);
    m_.set_layout_paths(tcf, open_windows_path_for(tcf));
  }

 private:
  DataFeedManager& m_;
  std::string tcf_, awf_;
};

// Whether the open-windows file of the chosen pair can be read; otherwise
// says which file is missing, and the windows stay as they are: closing them
// for a pair that restores nothing would lose the user's arrangement.
bool loadable_layout(ui::Hwnd owner, const std::u16string& chosen) {
  const std::string awf = open_windows_path_for(kit::narrow_path(chosen));
  std::FILE* f = std::fopen(kit::path_from_ansi(awf.c_str()).c_str(), "rb");
  if (f != nullptr) {
    std::fclose(f);
    return true;
  }
  log_line("ERROR: Can not load configuration: the file %s can not be opened. The windows are kept.",
           path_text(awf).c_str());
  ui::message_box(owner,
                  u"Не удалось открыть файл окон:\n" + kit::wide_path(awf) +
                      u"\nНастройки не загружены, окна оставлены как были.",
                  u"Ошибка", ui::mb::ok | ui::mb::icon_error);
  return false;
}

ui::FileDialogRequest layout_file_request(ui::Hwnd owner, bool save) {
  ui::FileDialogRequest request;
  request.owner = owner;
  request.save = save;
  request.filter = kLayoutFilter;
  // The layouts live in the work folder, beside the terminal's own pair.
  const std::filesystem::path own = kit::path_from_ansi(window_table_path().c_str());
  request.initial_dir = kit::wide_path(own.parent_path().string());
  if (save) {
    request.default_ext = u"tcf";
    request.flags = ui::ofn::hide_read_only | ui::ofn::overwrite_prompt;
  }
  return request;
}

}  // namespace

void MainView::save_window_layout(bool destroy) {
  DataFeedManager* m = manager();
  const uint32_t start = platform::tick_count();
  const std::string awf = open_windows_path();
  const std::string tcf = window_table_path();
  log_line("Saving active windows...");
  const uint64_t failures_before = save_failure_count();
  int active_position = 0;
  int position = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    if (slot(i) == nullptr) continue;
    ++position;
    if (i == active_slot_) active_position = position;
  }
  if (active_slot_ < 0) active_position = open_count_;
  char general[128];
  std::snprintf(general, sizeof general, "[general]\nversion=1\nnum=%d\nactive=%d\n\n", open_count_,
                active_position);
  std::string text = general;
  std::vector<std::string> kind_sections;
  int n = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    TerminalWindow* w = slot(i);
    if (w == nullptr) continue;
    ++n;
    const int window_kind = static_cast<int>(ui::send_message(w->hwnd(), UM_GETKIND));
    if (const std::string_view name = kind_section_name(window_kind); !name.empty()) {
      kind_sections.push_back("[" + std::string(name) + "]");
    }
    ui::send_message(w->hwnd(), UM_SAVESTATE, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&text));
  }
  if (!write_user_file(awf, text)) {
    log_line("ERROR: Can not save configuration to files %s, %s", path_text(awf).c_str(), path_text(tcf).c_str());
    return;
  }
  // The window table is built in memory (the open kinds' sections removed,
  // then each kind's written back by its window) and written once, so that a
  // kill in the middle of the save leaves the old file or the new one.
  WindowTableSave table(tcf, kind_sections);
  if (m != nullptr) m->bulk_saved = true;
  std::vector<int> kinds_met;
  for (int i = kSlotCount - 1; i >= 0; --i) {
    TerminalWindow* w = slot(i);
    if (w == nullptr) continue;
    const int window_kind = static_cast<int>(ui::send_message(w->hwnd(), UM_GETKIND));
    const bool met = std::find(kinds_met.begin(), kinds_met.end(), window_kind) != kinds_met.end();
    if (!met) kinds_met.push_back(window_kind);
    if (m != nullptr) m->write_kind_section = !met;
    if (destroy) {
      discard_slot(i);
    } else {
      ui::send_message(w->hwnd(), UM_SAVECOLUMNS);
    }
    if (m != nullptr) m->write_kind_section = true;
  }
  if (destroy) active_slot_ = -1;
  // The flag only tells the windows of this save that their sections are
  // gone; left set, a window closed later would add a second section of its
  // kind instead of replacing the first.
  if (m != nullptr) m->bulk_saved = false;
  table.commit();
  // A save of which a write failed (a column section, the window table) is
  // not done, and the log does not say it is.
  if (save_failure_count() != failures_before) {
    log_line("ERROR: Can not save configuration to files %s, %s", path_text(awf).c_str(), path_text(tcf).c_str());
    return;
  }
  log_line("Saving done. Time: %ld.", static_cast<long>(platform::tick_count() - start));
}

void MainView::load_window_layout() {
  const std::string awf = open_windows_path();
  // A damaged file is named and kept aside; nothing is restored from it.
  check_open_windows_file(awf);
  check_window_table_file(window_table_path());
  restoring_ = true;
  const SavedSection general(awf, "general");
  int num = general.get_int("num", -1);
  restore_slot_ = general.get_int("active", 0) - 1;
  if (num > kMaxLayoutSections) {
    log_line("ERROR: The layout file %s lists %d windows; the first %d are read.", path_text(awf).c_str(), num,
             kMaxLayoutSections);
    num = kMaxLayoutSections;
  }
  for (int i = 1; i <= num && open_count_ < kSlotCount; ++i) {
    const SavedSection section(awf, "ActiveWnd" + std::to_string(i));
    const int type = section.get_int("type", -1);
    const WindowKind* kind = type >= kind::quotes && type <= kind::news ? find_window_kind(type) : nullptr;
    if (kind == nullptr) {
      log_line("ERROR: Section [%s] of %s has no window type that can be opened (%d); skipped.",
               section.name().c_str(), path_text(awf).c_str(), type);
      continue;
    }
    restore_section_ = &section;
    create_window(*kind);
    restore_section_ = nullptr;
  }
  restoring_ = false;
}

void MainView::save_layout_command() {
  DataFeedManager* m = manager();
  if (m == nullptr) return;
  LayoutPathsSwitch paths(*m);
  m->input_panel_button = true;
  show_sip_button();
  const auto chosen = ui::get_save_file_name(layout_file_request(hwnd(), true));
  if (chosen) {
    paths.use(chosen->path);
    save_window_layout(false);
  }
  m->input_panel_button = false;
  show_sip_button();
}

void MainView::load_layout_command() {
  DataFeedManager* m = manager();
  if (m == nullptr) return;
  const auto chosen = ui::get_open_file_name(layout_file_request(hwnd(), false));
  if (!chosen || !loadable_layout(hwnd(), chosen->path)) return;
  // The windows close before the paths switch: their columns go to the
  // current pair, and the pair being loaded keeps the columns it was saved
  // with.
  for (int i = 0; i < kSlotCount && open_count_ > 0; ++i) {
    if (active_slot_ < 0) {
      for (int s = 0; s < kSlotCount && active_slot_ < 0; ++s) activate_slot(s);
    }
    close_active_window();
  }
  LayoutPathsSwitch paths(*m);
  paths.use(chosen->path);
  load_window_layout();
  activate_restored_window();
  log_line("Window configuration loaded from file.");
}

}  // namespace kelda::terminal
