// The main settings dialog and command: what the dialog shows and collects,
// which keys the command writes and what it tells the windows, and the
// crypto-provider keys that the next connect reads.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "platform/module.h"
#include "terminal/instrument_pickers.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/market_windows.h"
#include "terminal/profile.h"
#include "terminal/trade_windows.h"
#include "terminal/window_kinds.h"
#include "terminal_dialogs/main_settings_dialog.h"
#include "terminal_dialogs/order_entry.h"
#include "ui/controls.h"
#include "ui/loop.h"

namespace kelda::terminal {
namespace {

// A trades-kind window that records every message from UM_SETFONT through UM_ARCHIVE it receives,
// in order, and still passes each message to the base procedure so the window behaves as usual.
class FontWatcher : public TerminalWindow {
 public:
  explicit FontWatcher(std::vector<UINT>& seen) : TerminalWindow(kind::trades), seen_(seen) {}
  LRESULT window_proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg >= UM_SETFONT && msg <= UM_ARCHIVE) seen_.push_back(msg);
    return TerminalWindow::window_proc(msg, wparam, lparam);
  }

 private:
  // This refers to the fixture's seen vector, which the factory lambda in SetUp passes in, so
  // every FontWatcher appends to that one list.
  std::vector<UINT>& seen_;
};

class TerminalMainSettings : public DialogFixture {
 protected:
  // The base setup runs first, then the dialog and the watcher kind are registered and one trades
  // window is opened so that a FontWatcher is present to record what the command tells the
  // windows. The settings section is deleted last, so keys written before the command cannot pass
  // for keys it wrote.
  void SetUp() override {
    DialogFixture::SetUp();
    register_main_settings();
    register_window_kind({kind::trades, cmd::trades, true, "W", {},
                          [this] { return std::make_unique<FontWatcher>(seen); }});
    app->frame()->view().create_window_for_command(cmd::trades);
    // Only the keys the command writes are of interest.
    profile_delete_section("settings", m().settings_path());
  }
  void TearDown() override {
    DialogFixture::TearDown();
    unregister_window_kind(kind::trades);
  }
  // The script is installed before the command is sent, and the tests rely on send_message
  // returning only once the dialog has closed, so the checks after run see its outcome.
  void run(std::function<void(ui::DialogDriver&)> script) {
    ui.script().on_dialog(kMainSettingsDialogId, std::move(script));
    ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::settings_main);
  }
  std::string key(const char* section, const char* name) {
    return profile_get_string(section, name, "<none>", m().settings_path());
  }
  std::vector<UINT> seen;
};

// A font size of 13 matches no list entry, so the combo box has no selection (-1), and OK stores
// and writes 12. The unchanged depth of 7 writes no key, no crypto-provider keys appear, and the
// watcher is sent only UM_SETFONT.
TEST_F(TerminalMainSettings, OkWithoutChangesWritesOnlyTheFontAndAnUnlistedValueFallsBack) {
  m().settings().font_size = 13;  // not in the list
  m().settings().quotes_depth = 7;
  // Opening the dialog must clear this flag, because the dialog takes no typing.
  m().input_panel_button = true;  // as an order window leaves it
  run([this](ui::DialogDriver& d) {
    EXPECT_FALSE(m().input_panel_button) << "the dialog takes no typing: no keyboard button";
    EXPECT_EQ(ui::ComboBoxControl{d.item(settings_id::font_size)}.cur_sel(), -1);
    EXPECT_EQ(d.text(settings_id::depth), u"7");
    EXPECT_EQ(d.checked(settings_id::vertical_limits), 1);
    d.click(ui::id::ok);
  });
  EXPECT_EQ(m().settings().font_size, 12);
  EXPECT_EQ(key("settings", "fontsize"), "12");
  EXPECT_EQ(settings_file().find("quotes_depth"), std::string::npos);
  EXPECT_EQ(settings_file().find("CryptoProviders"), std::string::npos);
  EXPECT_EQ(seen, std::vector<UINT>{UM_SETFONT});
}

// Each changed value gets its own key and its own message, in the order the watcher records. The
// untouched buy_on_top gets neither. A cancelled second run leaves the file, the stored alignment
// and the windows as they were, even though its controls were changed.
TEST_F(TerminalMainSettings, ChangedValuesAreStoredWrittenAndToldAndCancelChangesNothing) {
  run([](ui::DialogDriver& d) {
    d.choose(settings_id::alignment, u"справа");
    d.choose(settings_id::depth, u"25");
    d.click(settings_id::autoreconnect);
    d.click(settings_id::vertical_limits);
    d.click(ui::id::ok);
  });
  const Settings& s = m().settings();
  EXPECT_EQ(s.alignment, 2);
  EXPECT_EQ(s.quotes_depth, 25);
  EXPECT_TRUE(s.autoreconnect);
  EXPECT_FALSE(s.vertical_limits);
  EXPECT_EQ(key("settings", "alignment"), "2");
  EXPECT_EQ(key("settings", "quotes_depth"), "25");
  EXPECT_EQ(key("settings", "autoreconnect"), "1");
  EXPECT_EQ(key("settings", "vert_display_limits"), "0");
  EXPECT_EQ(key("settings", "buy_on_top"), "<none>");
  EXPECT_EQ(seen, (std::vector<UINT>{UM_SETFONT, UM_ALIGNMENT, UM_DEPTH, UM_VERTLIMITS}));

  const std::string before = settings_file();
  seen.clear();
  run([](ui::DialogDriver& d) {
    d.choose(settings_id::alignment, u"слева");
    d.click(settings_id::buy_on_top);
    d.click(ui::id::cancel);
  });
  EXPECT_EQ(settings_file(), before);
  EXPECT_EQ(m().settings().alignment, 2);
  EXPECT_TRUE(seen.empty());
}

// Turning signing on shows one restart notice and writes the provider keys, but the running
// setting stays off. Turning it off takes effect at once and shows no second notice, which is why
// the box count is still 1.
TEST_F(TerminalMainSettings, SigningOnAsksForARestartAndOffTakesEffectAtOnce) {
  const std::string ini = m().provider_ini_path();
  ui.script().answer_message_box(ui::id::ok, u"после перезапуска");
  run([](ui::DialogDriver& d) {
    EXPECT_TRUE(d.enabled(settings_id::signing));
    d.click(settings_id::signing);
    d.click(ui::id::ok);
  });
  // This shows that the scripted restart notice was actually shown.
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_FALSE(m().settings().signing) << "on only after a restart";
  EXPECT_EQ(key("CryptoProviders", "SignalComMessagePro"), "1");
  EXPECT_EQ(key("SignalComMessagePro", "IniFile"), ini);
  // The module's full path in the running program's folder.
  EXPECT_EQ(key("SignalComMessagePro", "Module"), (platform::program_folder() / "sigprov.dll").string());
  EXPECT_EQ(key("CryptoProvidersSettings", "SignCryptoProvider"), "SignalComMessagePro");

  // The restarted terminal signs; turning it off needs no restart.
  m().settings().signing = true;
  run([](ui::DialogDriver& d) {
    EXPECT_EQ(d.checked(settings_id::signing), 1);
    d.click(settings_id::signing);
    d.click(ui::id::ok);
  });
  EXPECT_FALSE(m().settings().signing);
  EXPECT_EQ(key("CryptoProviders", "SignalComMessagePro"), "0");
  EXPECT_EQ(ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box).size(), 1u);
  EXPECT_TRUE(ui.script().problems().empty());
}

// A new font size makes a new table font and lets the old one go: every open
// window takes the new one, so none draws with the one let go.
class TerminalMainSettingsFont : public DialogFixture {};

// One window is opened for each listed command. The quotes and current_params commands first open
// their own dialogs, which the script answers.
TEST_F(TerminalMainSettingsFont, EveryOpenWindowDrawsWithTheNewTableFont) {
  register_main_settings();
  register_table_windows();
  register_market_windows();
  register_order_window();
  ClassRecord& shares = add_class(1, "TQBR", "Акции", "F1");
  add_security(shares, 10, "SBER", "Сбербанк");
  MainView& view = app->frame()->view();
  for (const UINT command : {cmd::trades, cmd::money_limits, cmd::current_params, cmd::quotes, cmd::news,
                             cmd::portfolio, cmd::new_order}) {
    if (command == cmd::quotes) {
      ui.script().on_dialog(kNewMarketWindowDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
    } else if (command == cmd::current_params) {
      ui.script().on_dialog(kAddTableItemDialogId, [](ui::DialogDriver& d) {
        // In the list-box convention, index -1 with true selects every item.
        ui::ListBoxControl{d.item(picker_id::items)}.set_sel(-1, true);
        d.click(ui::id::ok);
      });
    }
    ASSERT_GE(view.create_window_for_command(command), 0) << command;
  }
  const ui::Font* before = m().table_font();
  ui.script().on_dialog(kMainSettingsDialogId, [](ui::DialogDriver& d) {
    d.choose(settings_id::font_size, u"16");
    d.click(ui::id::ok);
  });
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::settings_main);
  ASSERT_EQ(m().settings().font_size, 16);
  // A different pointer means a new font object was made.
  ASSERT_NE(m().table_font(), before);
  // Each slot is activated before its window and every child are invalidated and painted at once,
  // so any drawing with the released font would show up in the script's problems.
  for (int slot = 0; slot < view.open_count(); ++slot) {
    view.activate_slot(slot);
    ui::invalidate_rect(view.slot(slot)->hwnd(), nullptr, true);
    ui::update_window(view.slot(slot)->hwnd());
    for (const ui::Hwnd child : ui::child_windows(view.slot(slot)->hwnd())) {
      ui::invalidate_rect(child, nullptr, true);
      ui::update_window(child);
    }
  }
  // This drains any messages posted during painting before problems are checked.
  ui::process_pending();
  EXPECT_TRUE(ui.script().problems().empty());
}

}  // namespace
}  // namespace kelda::terminal
