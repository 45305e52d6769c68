// The names of layout files, typed into the name field of the save and the
// load dialog (the layer's own file dialog, run for real) with the texts of
// typed_text_cases.h. For each name either a box names the file and nothing
// is written or closed, or the save writes one pair of files named after
// what was typed, the load of that file brings back the windows it saved,
// and no other file of the folder changes. Shared by the tests that paste
// the names and the one that types them through a keyboard.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "terminal/layout_files.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "typed_text_entry.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui/testing.h"
#include "ui/window.h"

namespace kelda::test {

// A window with one key of its own, saved in its layout section.
class KeyedWindow : public terminal::TerminalWindow {
 public:
  KeyedWindow(int kind, std::string key) : TerminalWindow(kind), key_(std::move(key)) {}
  void write_state(terminal::SectionText& out) const override { out.put("key", key_); }
  void restore_state(const terminal::SavedSection& saved) override { key_ = saved.get("key"); }
  const std::string& key() const { return key_; }
  // Its kind's columns go to the window-table file of the pair.
  LRESULT window_proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == terminal::UM_SAVECOLUMNS || msg == ui::wm::destroy) {
      terminal::SectionText body;
      body.put("owner", key_);
      terminal::write_kind_section(terminal::kind_section_name(kind()), body);
      if (msg == terminal::UM_SAVECOLUMNS) return 1;
    }
    return TerminalWindow::window_proc(msg, wparam, lparam);
  }

 private:
  std::string key_;
};

// Scripted answers, but the file dialogs are the layer's own, driven through
// their controls by the scripts queued for any dialog.
class RealFileDialogs : public ui::ScriptedServices {
 public:
  std::optional<ui::FileDialogResult> file_dialog(const ui::FileDialogRequest& request) override {
    return ui::default_services()->file_dialog(request);
  }
};

// The two window kinds the layouts hold, registered for a test's terminal.
inline void register_keyed_kinds() {
  terminal::register_window_kind({terminal::kind::trades, terminal::cmd::trades, true, "Trades", {}, [] {
                                    return std::make_unique<KeyedWindow>(terminal::kind::trades, "t");
                                  }});
  terminal::register_window_kind({terminal::kind::quotes, terminal::cmd::quotes, false, "Quotes", {}, [] {
                                    return std::make_unique<KeyedWindow>(terminal::kind::quotes, "q");
                                  }});
}
inline void unregister_keyed_kinds() {
  terminal::unregister_window_kind(terminal::kind::trades);
  terminal::unregister_window_kind(terminal::kind::quotes);
}

// Every file under the folder with its bytes.
inline std::map<std::filesystem::path, std::string> files_of(const std::filesystem::path& folder) {
  std::map<std::filesystem::path, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() && e.path().filename() != "infolog.txt") out[e.path()] = read_file_bytes(e.path());
  }
  return out;
}

inline constexpr int kNameField = 202;

// Saves the view's two windows as a layout under the name `t`, through the
// save dialog, and loads it back through the load dialog.
inline void check_layout_name(terminal::MainView& view, ui::ScriptedServices& script, const TypedText& t,
                              const FieldEntry& entry = {}) {
  namespace fs = std::filesystem;
  using Kind = ui::ScriptedServices::Asked::Kind;
  SCOPED_TRACE(std::string(t.what) + ": " + shown(t.text));
  // What the name field held when OK was pressed, and whether the dialog
  // stayed open after it (then it is cancelled).
  const auto held = std::make_shared<std::u16string>();
  const auto stayed_open = std::make_shared<bool>(false);
  const auto choose = [&](const std::u16string& name) {
    held->clear();
    *stayed_open = false;
    script.on_any_dialog([held, stayed_open, entry, name](ui::DialogDriver& d) {
      entry.put(d, kNameField, u"", name);
      *held = d.text(kNameField);
      entry.press(d, ui::id::ok);
      if (!d.open()) return;
      *stayed_open = true;
      d.click(ui::id::cancel);
    });
  };
  while (view.open_count() > 0) view.close_active_window();
  view.create_window_for_command(terminal::cmd::quotes);
  view.create_window_for_command(terminal::cmd::trades);
  view.save_window_layout(false);
  const auto before = files_of(test_dir());
  const std::size_t boxes = script.asked(Kind::message_box).size();

  choose(t.text);
  view.save_layout_command();
  const auto after_save = files_of(test_dir());
  const auto asked = script.asked(Kind::message_box);
  if (*stayed_open) {
    // A name that is no name at all leaves the dialog open; any other
    // that the dialog keeps is named in a box.
    if (held->find_first_not_of(u' ') != std::u16string::npos) {
      ASSERT_GT(asked.size(), boxes) << "the dialog stayed open without a word";
      EXPECT_NE(asked.back().text.find(u"Имя файла"), std::u16string::npos) << shown(asked.back().text);
    }
    EXPECT_EQ(after_save, before);
    EXPECT_EQ(view.open_count(), 2);
    return;
  }
  if (asked.size() > boxes) {
    EXPECT_NE(asked.back().text.find(held->substr(0, 20)), std::u16string::npos)
        << "refused without naming the file: " << shown(asked.back().text);
    EXPECT_EQ(after_save, before) << "a refused save wrote files";
    EXPECT_EQ(view.open_count(), 2);
    return;
  }
  // The pair: the name typed (the dialog drops blanks at its end and adds
  // ".tcf" to a name without an extension) and its ".awf" partner.
  std::u16string name = *held;
  while (!name.empty() && name.back() == u' ') name.pop_back();
  fs::path tcf = test_dir() / fs::path(name);
  if (!tcf.has_extension()) tcf += ".tcf";
  fs::path awf = tcf;
  if (awf.extension() == ".tcf") {
    awf.replace_extension(".awf");
  } else {
    awf += ".awf";
  }
  std::map<fs::path, std::string> added;
  for (const auto& [path, bytes] : after_save) {
    const auto old = before.find(path);
    if (old == before.end()) {
      added[path] = bytes;
    } else {
      EXPECT_EQ(old->second, bytes) << "another file changed: " << path;
    }
  }
  ASSERT_EQ(added.size(), 2u);
  EXPECT_TRUE(added.contains(tcf)) << "no " << tcf;
  EXPECT_TRUE(added.contains(awf)) << "no " << awf;

  // Loading the file the save wrote, as picked by its name.
  while (view.open_count() > 0) view.close_active_window();
  choose(tcf.filename().u16string());
  view.load_layout_command();
  EXPECT_FALSE(*stayed_open);
  EXPECT_EQ(view.open_count(), 2) << "the saved windows did not come back";
  std::error_code ec;
  fs::remove(tcf, ec);
  fs::remove(awf, ec);
}

}  // namespace kelda::test
