// The monkey over the whole terminal: random taps, holds, drags and keys as
// Qt input events to the real screen window, over every window the menus
// open, with the demo server's feed running and the link dropped now and
// then. Checked as it goes: the user-interface thread answers within a
// second (scaled by the sanitizer), no one-line field holds a control
// character; after the exit the next start reopens the same windows, and
// what it writes at its own exit is what the first exit wrote (every file
// read back whole). The sanitizer watches the rest.
//
// Fixed seeds in CI; by hand, KELDA_MONKEY_SEED runs any other one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo_server.h"
#include "end_to_end_support.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/market_windows.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal/trade_windows.h"
#include "terminal/window_protocol.h"
#include "terminal_chart/chart_window.h"
#include "terminal_dialogs/connection_list_dialog.h"
#include "terminal_dialogs/instrument_select_dialog.h"
#include "terminal_dialogs/main_settings_dialog.h"
#include "terminal_dialogs/order_entry.h"
#include "terminal_program/program_windows.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui_qt/qt_ui.h"
#include "ui_qt_testing/monkey.h"

namespace kelda::terminal {
namespace {

namespace fs = std::filesystem;

// The layer's own dialogs and loops, except that a file dialog answers only
// with a path inside the run's folder (a typed "/" or ".." would leave it).
class FolderBoundServices final : public ui::Services {
 public:
  explicit FolderBoundServices(fs::path home) : real_(ui::default_services()), home_(std::move(home)) {}
  int message_box(const ui::MessageBoxRequest& r) override { return real_->message_box(r); }
  std::optional<ui::FileDialogResult> file_dialog(const ui::FileDialogRequest& r) override {
    std::optional<ui::FileDialogResult> got = real_->file_dialog(r);
    if (!got) return got;
    std::error_code ec;
    const fs::path chosen = fs::weakly_canonical(fs::path(got->path), ec);
    const fs::path home = fs::weakly_canonical(home_, ec);
    const std::string c = chosen.string(), h = home.string() + "/";
    if (c.compare(0, h.size(), h) != 0) return std::nullopt;
    return got;
  }
  void run_modal(ui::ModalSession& s) override { real_->run_modal(s); }
  UINT track_popup_menu(const ui::PopupMenuRequest& r) override { return real_->track_popup_menu(r); }

 private:
  std::shared_ptr<ui::Services> real_;
  fs::path home_;
};

// Every window and dialog the main menu opens, walked in turn.
constexpr UINT kCommands[] = {cmd::quotes,         cmd::current_params, cmd::trades,        cmd::orders,
                              cmd::stop_orders,    cmd::money_limits,   cmd::depo_limits,   cmd::futures_limits,
                              cmd::futures_holdings, cmd::chart,        cmd::portfolio,     cmd::news,
                              cmd::new_order,      cmd::settings_main,  cmd::connections,   cmd::lists,
                              cmd::about,          cmd::next_window,    cmd::close_window,  cmd::disconnect,
                              cmd::connect};

struct OpenWindow {
  int kind;
  std::string caption;
  bool operator==(const OpenWindow&) const = default;
};

std::vector<OpenWindow> open_windows(MainView& view) {
  std::vector<OpenWindow> out;
  for (int i = 0; i < kSlotCount; ++i) {
    if (const TerminalWindow* w = view.slot(i)) out.push_back({w->kind(), w->caption()});
  }
  return out;
}

std::string describe(const std::vector<OpenWindow>& ws) {
  std::string out;
  for (const OpenWindow& w : ws) out += std::to_string(w.kind) + " \"" + w.caption + "\"; ";
  return out;
}

// The files of the folder, but the log (it grows with every start).
std::map<std::string, std::string> files_of(const fs::path& home) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(home)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name == "infolog.txt") continue;
    out[name] = test::read_file_bytes(e.path());
  }
  return out;
}

// The monkey's tick of the run under way (timer procedures take no context).
std::function<void()>* g_tick = nullptr;

struct RunOutcome {
  std::vector<std::string> faults;
  uint64_t actions = 0;
};

// One run of the monkey with `seed` in its own folder: `steps` actions.
RunOutcome run_seed(uint32_t seed, int steps) {
  RunOutcome out;
  auto fault = [&](std::string what) { out.faults.push_back(std::move(what)); };
  const fs::path home = test::test_dir() / ("seed-" + std::to_string(seed));
  fs::create_directories(home);
  ::setenv("KELDAMOBILE_HOME", home.c_str(), 1);
  reset_log();
  DemoServer server(true);
  {
    const std::string p = std::to_string(server.port());
    test::write_file_bytes(home / "KeldaMobile.txt",
                           "[connect]\nname=demo\ntrade-server-ip-address=127.0.0.1\nport=" + p +
                               "\nauth-name=\n\n[settings]\nautoreconnect=1\nglobal_filter=1\n\n"
                               "[CryptoProviders]\nNullCipher=1\n\n[NullCipher]\nModule=NullCipher.DLL\nIniFile=\n\n"
                               "[CryptoProvidersSettings]\nCipherCryptoProvider=NullCipher\n");
    test::write_file_bytes(home / "IP.CFG", "Demo market [127.0.0.1:" + p + ":]\n");
    test::write_file_bytes(home / "pdainfo.tcf", "[global_filter]\n2\n1 0 0 0 0\n\n\n2 0 0 0 0\n\n\n");
  }
  ui::QtUiOptions options;
  options.show_window = true;  // offscreen: shown to Qt, so that its input reaches it
  ui::QtUi qt(options);
  auto script = std::make_shared<ui::ScriptedServices>();
  ui::set_services(script);
  TerminalApp app;
  register_program_windows();
  if (!app.init_instance()) {
    fault("the terminal did not start");
    return out;
  }
  test_e2e::connect_to_demo(app, *script);
  if (!test_e2e::wait_for([&] { return app.data().started(); })) fault("no login to the demo server");
  ui::set_services(std::make_shared<FolderBoundServices>(home));

  ui::testing::QtMonkey monkey(seed);
  const ui::Hwnd frame = app.frame()->hwnd();
  std::vector<OpenWindow> last_seen = open_windows(app.frame()->view());
  const uint64_t answer_limit = static_cast<uint64_t>(test::patience_ms(std::chrono::milliseconds(1000)));
  int closing = 0;
  bool closing_phase = false;
  size_t next_command = 0;
  {
    ui::testing::Pulse pulse;
    std::function<void()> tick = [&] {
      if (!ui::is_window(frame)) return;
      last_seen = open_windows(app.frame()->view());
      if (!closing_phase) {
        monkey.step();
        const uint64_t n = monkey.actions();
        // The next window of the menu, as a person opens it: from the
        // frame itself, not from under a box or dialog, and at once (a
        // dialog it opens runs its loop here, and the monkey goes on in it).
        if (n % 40 == 0 && n > 0 && ui::is_window_enabled(frame) && ui::get_active_window() == frame) {
          const UINT command = kCommands[next_command++ % std::size(kCommands)];
          ui::send_message(frame, ui::wm::command, command);
          return;
        }
        if (n % 150 == 75) server.drop();
        if (static_cast<int>(n) >= steps) closing_phase = true;
      } else {
        monkey.step_closing();
        if (++closing == 300) {
          fault("Escape left open: " + ui::testing::open_windows_text() + "\n" + monkey.recent());
          for (ui::Hwnd h : ui::top_level_windows()) {
            if (h != frame) ui::end_dialog(h, ui::id::cancel);
          }
        }
      }
      if (monkey.actions() % 4 == 0) {
        const std::string field = ui::testing::field_with_control_character();
        if (!field.empty() && out.faults.size() < 5) fault("a control character in " + field + "\n" + monkey.recent());
      }
      if (pulse.longest_ms() > answer_limit && out.faults.size() < 5) {
        fault("the user-interface thread answered after " + std::to_string(pulse.longest_ms()) + " ms\n" + monkey.recent());
      }
    };
    // The monkey acts from a timer, so it goes on inside every menu, box
    // and modal dialog it opens.
    const uintptr_t acting = ui::set_timer(ui::Hwnd{}, 0, 15, [](ui::Hwnd, UINT, uintptr_t, DWORD) {
      if (g_tick) (*g_tick)();
    });
    g_tick = &tick;
    ui::run_loop_until([&] { return !ui::is_window(frame) || (closing_phase && closing > 3); });
    g_tick = nullptr;
    ui::kill_timer(ui::Hwnd{}, acting);
    out.actions = monkey.actions();
  }
  // The exit (the monkey's own, or ours now), and the next start.
  if (ui::is_window(frame)) {
    last_seen = open_windows(app.frame()->view());
    app.frame()->destroy();
  }
  ui::run_message_loop();  // the quit of the exit
  ui::set_services(script);  // the next start's questions are nobody's
  const std::map<std::string, std::string> written = files_of(home);
  {
    CMainFrame second;
    if (!second.create_frame()) {
      fault("the next start made no frame");
      return out;
    }
    second.view().activate_restored_window();
    const std::vector<OpenWindow> reopened = open_windows(second.view());
    if (reopened != last_seen) {
      fault("the next start reopened " + describe(reopened) + "where the exit left " + describe(last_seen));
    }
    second.destroy();
    ui::run_message_loop();
  }
  const std::map<std::string, std::string> rewritten = files_of(home);
  for (const auto& [name, bytes] : written) {
    auto it = rewritten.find(name);
    if (it == rewritten.end()) {
      fault(name + " is gone after the next start");
    } else if (it->second != bytes) {
      fault(name + " changed over a start and exit that changed nothing:\n--- first exit\n" + bytes +
            "\n--- next exit\n" + it->second);
    }
  }
  return out;
}

void expect_clean(uint32_t seed, int steps) {
  const RunOutcome r = run_seed(seed, steps);
  for (const std::string& f : r.faults) ADD_FAILURE() << "seed " << seed << ": " << f;
  // The monkey may leave early through the menu's exit; that run counts too.
  EXPECT_GT(r.actions, 0u) << "seed " << seed;
  std::printf("seed %u: %llu actions\n", seed, static_cast<unsigned long long>(r.actions));
}

// One seed a test: the terminal starts once per process.
class TerminalMonkey : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TerminalMonkey, LeavesTheTerminalSoundAndItsFilesWhole) { expect_clean(GetParam(), 600); }

INSTANTIATE_TEST_SUITE_P(FixedSeeds, TerminalMonkey, ::testing::Values(1u, 2u, 3u));

// By hand: KELDA_MONKEY_SEED=n [KELDA_MONKEY_STEPS=m] runs one more seed.
TEST(TerminalMonkeyByHand, SeedFromTheEnvironment) {
  const char* seed = std::getenv("KELDA_MONKEY_SEED");
  if (seed == nullptr) GTEST_SKIP() << "KELDA_MONKEY_SEED is not set";
  const char* steps = std::getenv("KELDA_MONKEY_STEPS");
  expect_clean(static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)), steps != nullptr ? std::atoi(steps) : 3000);
}

}  // namespace
}  // namespace kelda::terminal
