// The monkey over the whole terminal: random taps, holds, drags and keys as
// Qt input events to the real screen window, over every window the menus
// open, with the demo server's feed running and the link dropped now and
// then. Checked as it goes: the user-interface thread answers within a
// second (scaled by the sanitizer), no one-line field holds a control
// character; after an exit the next start reopens the same windows, and
// what it writes at its own exit is what the first exit wrote (every file
// read back whole). A walk that leaves through the menu starts the terminal
// again and goes on. The sanitizer watches the rest.
//
// Fixed seeds in CI; by hand, KELDA_MONKEY_SEED runs any other one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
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
  int starts = 0;
};

// The walk's state that outlives a start of the terminal.
struct Walk {
  Walk(uint32_t seed, int steps, fs::path home, DemoServer& server)
      : monkey(seed), steps(steps), home(std::move(home)), server(server) {}
  ui::testing::QtMonkey monkey;
  const int steps;
  const fs::path home;
  DemoServer& server;
  size_t next_command = 0;
  int starts = 0;
  std::string left_open;  // by the last exit, as describe() gives it
};

// One start of the terminal: the walk goes on in it until its steps are
// done (then Escape closes what is open and the run leaves) or it leaves
// through the menu itself. After the exit, a frame of the next start must
// reopen the windows the exit left, and write back every file as it was.
void live(Walk& walk, const std::shared_ptr<ui::ScriptedServices>& script, RunOutcome& out) {
  auto fault = [&](std::string what) {
    if (out.faults.size() < 5) out.faults.push_back("start " + std::to_string(walk.starts) + ": " + std::move(what));
  };
  ++walk.starts;
  ui::set_services(script);
  TerminalApp app;
  if (!app.init_instance()) {
    fault("the terminal did not start");
    return;
  }
  if (walk.starts > 1) {
    const std::string reopened = describe(open_windows(app.frame()->view()));
    if (reopened != walk.left_open) fault("the start reopened " + reopened + "where the exit left " + walk.left_open);
  }
  test_e2e::connect_to_demo(app, *script);
  // A later start may find the link settings as the walk left them (another
  // server, a signing provider without its keys): it goes on without a link.
  if (!test_e2e::wait_for([&] { return app.data().started(); }, walk.starts == 1 ? 30 : 5) && walk.starts == 1) {
    fault("no login to the demo server");
  }
  ui::set_services(std::make_shared<FolderBoundServices>(walk.home));

  ui::testing::QtMonkey& monkey = walk.monkey;
  const ui::Hwnd frame = app.frame()->hwnd();
  std::vector<OpenWindow> last_seen = open_windows(app.frame()->view());
  const uint64_t answer_limit = static_cast<uint64_t>(test::patience_ms(std::chrono::milliseconds(1000)));
  int closing = 0;
  bool closing_phase = false;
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
          const UINT command = kCommands[walk.next_command++ % std::size(kCommands)];
          ui::send_message(frame, ui::wm::command, command);
          return;
        }
        if (n % 150 == 75) walk.server.drop();
        if (static_cast<int>(n) >= walk.steps) closing_phase = true;
      } else {
        monkey.step_closing();
        // A question without Cancel (the exit's Yes or No) takes no Escape:
        // the person answers No.
        const ui::Hwnd top = ui::get_active_window();
        if (++closing % 20 == 0 && top != frame && !ui::get_dlg_item(top, ui::id::cancel)) {
          if (const ui::Hwnd no = ui::get_dlg_item(top, ui::id::no)) ui::send_message(no, ui::bm::click);
        }
        if (closing == 300) {
          fault("Escape left open: " + ui::testing::open_windows_text() + "\n" + monkey.recent());
          for (ui::Hwnd h : ui::top_level_windows()) {
            if (h != frame) ui::end_dialog(h, ui::id::cancel);
          }
        }
      }
      if (monkey.actions() % 4 == 0) {
        const std::string field = ui::testing::field_with_control_character();
        if (!field.empty()) fault("a control character in " + field + "\n" + monkey.recent());
      }
      if (pulse.longest_ms() > answer_limit) {
        fault("the user-interface thread answered after " + std::to_string(pulse.longest_ms()) + " ms\n" +
              monkey.recent());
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
  }
  // The exit (the monkey's own, or ours now), and a frame of the next start.
  if (ui::is_window(frame)) {
    last_seen = open_windows(app.frame()->view());
    app.frame()->destroy();
  }
  ui::run_message_loop();  // the quit of the exit
  walk.left_open = describe(last_seen);
  ui::set_services(script);  // the next start's questions are nobody's
  const std::map<std::string, std::string> written = files_of(walk.home);
  {
    CMainFrame second;
    if (!second.create_frame()) {
      fault("the next start made no frame");
      return;
    }
    second.view().activate_restored_window();
    const std::vector<OpenWindow> reopened = open_windows(second.view());
    if (reopened != last_seen) {
      fault("the next start reopened " + describe(reopened) + "where the exit left " + describe(last_seen));
    }
    second.destroy();
    ui::run_message_loop();
  }
  const std::map<std::string, std::string> rewritten = files_of(walk.home);
  for (const auto& [name, bytes] : written) {
    auto it = rewritten.find(name);
    if (it == rewritten.end()) {
      fault(name + " is gone after the next start");
    } else if (it->second != bytes) {
      fault(name + " changed over a start and exit that changed nothing:\n--- first exit\n" + bytes +
            "\n--- next exit\n" + it->second);
    }
  }
}

// A walk that left the terminal through its menu goes on in a start of its
// own: a process of its own (the margin library is set up once a process),
// in the same folder, told where the walk stands by these.
constexpr const char* kGoOnHome = "KELDA_MONKEY_GO_ON_HOME";
constexpr const char* kGoOnStart = "KELDA_MONKEY_GO_ON_START";
constexpr const char* kGoOnCommand = "KELDA_MONKEY_GO_ON_COMMAND";
constexpr const char* kGoOnTest = "TerminalMonkeyGoesOn.DISABLED_AStartAfterTheWalksExit";

// The notes between the starts of one walk: beside its folder, not in it
// (every file in it is read back).
fs::path notes_of(const fs::path& home) { return home.parent_path() / (home.filename().string() + "-starts"); }

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : fallback;
}

// A start of its own with the demo server of its own: the folder's link
// settings name that server's port.
void point_at_port(const fs::path& home, uint16_t port) {
  const std::string p = std::to_string(port);
  const fs::path settings = home / "KeldaMobile.txt";
  test::write_file_bytes(settings, std::regex_replace(test::read_file_bytes(settings), std::regex("\nport=[0-9]+"),
                                                      "\nport=" + p));
  const fs::path hosts = home / "IP.CFG";
  test::write_file_bytes(hosts, std::regex_replace(test::read_file_bytes(hosts), std::regex("127\\.0\\.0\\.1:[0-9]+:"),
                                                   "127.0.0.1:" + p + ":"));
}

// Where a walk stands between two starts.
struct Standing {
  uint64_t walked = 0;  // by the start
  int starts = 0;       // so far
  size_t next_command = 0;
};

// Runs the start after an exit: this test program again, its one test the
// hidden one below, `left` steps more. Returns where the walk then stands
// (walked 0 when it did not run); its failures become faults.
Standing go_on_in_a_process_of_its_own(uint32_t seed, const fs::path& home, const Standing& now, uint64_t left,
                                       RunOutcome& out) {
  const fs::path notes = notes_of(home);
  const int start = now.starts + 1;
  const fs::path log = notes / ("start-" + std::to_string(start) + ".log");
  const fs::path result = notes / ("start-" + std::to_string(start) + ".result");
  std::error_code ec;
  fs::remove(result, ec);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = std::string("--gtest_filter=") + kGoOnTest;
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv{const_cast<char*>(self.c_str()), filter.data(), disabled.data(), nullptr};
  const std::vector<std::string> ours{
      std::string(kGoOnHome) + "=" + home.string(),
      std::string(kGoOnStart) + "=" + std::to_string(start),
      std::string(kGoOnCommand) + "=" + std::to_string(now.next_command),
      "KELDA_MONKEY_SEED=" + std::to_string(seed),
      "KELDA_MONKEY_STEPS=" + std::to_string(left),
  };
  std::vector<std::string> env_text = ours;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    const bool overridden = std::any_of(ours.begin(), ours.end(), [&](const std::string& o) {
      return v.substr(0, v.find('=') + 1) == std::string_view(o).substr(0, o.find('=') + 1);
    });
    if (!overridden) env_text.emplace_back(v);
  }
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    out.faults.push_back("start " + std::to_string(start) + ": posix_spawn failed");
    return {};
  }
  int status = 0;
  int code = -1;
  // A step takes under 40 ms under the sanitizer; the start, log-in and
  // exit a minute more.
  const auto patience = std::chrono::milliseconds(60000 + 40 * static_cast<int64_t>(left));
  if (test::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, patience)) {
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string said = test::read_file_bytes(log);
  if (code != 0) {
    out.faults.push_back("start " + std::to_string(start) + (code == -1 ? ": did not end in time" : ": failed") +
                         " (" + log.string() + "):\n" + said.substr(said.size() > 6000 ? said.size() - 6000 : 0));
  }
  // "<actions> <starts> <next command>"
  const std::string got = test::read_file_bytes(result);
  unsigned long long walked = 0;
  int starts = 0;
  unsigned long long next_command = 0;
  if (std::sscanf(got.c_str(), "%llu %d %llu", &walked, &starts, &next_command) != 3) {
    if (code == 0) out.faults.push_back("start " + std::to_string(start) + ": no result");
    return {};
  }
  return Standing{walked, starts, static_cast<size_t>(next_command)};
}

// One run of the monkey with `seed` in its own folder: `steps` actions. A
// walk that leaves the terminal through its menu starts it again and goes
// on, so that every seed walks all its steps; one start a process.
RunOutcome run_seed(uint32_t seed, int steps) {
  RunOutcome out;
  const char* go_on = std::getenv(kGoOnHome);
  const fs::path home = go_on != nullptr ? fs::path(go_on) : test::test_dir() / ("seed-" + std::to_string(seed));
  const int start = go_on != nullptr ? std::atoi(env_or(kGoOnStart, "2").c_str()) : 1;
  fs::create_directories(home);
  ::setenv("KELDAMOBILE_HOME", home.c_str(), 1);
  reset_log();
  DemoServer server(true);
  if (go_on != nullptr) {
    point_at_port(home, server.port());
  } else {
    const std::string p = std::to_string(server.port());
    test::write_file_bytes(home / "KeldaMobile.txt",
                           "[connect]\nname=demo\ntrade-server-ip-address=127.0.0.1\nport=" + p +
                               "\nauth-name=\n\n[settings]\nautoreconnect=1\nglobal_filter=1\n\n"
                               "[CryptoProviders]\nNullCipher=1\n\n[NullCipher]\nModule=NullCipher.DLL\nIniFile=\n\n"
                               "[CryptoProvidersSettings]\nCipherCryptoProvider=NullCipher\n");
    test::write_file_bytes(home / "IP.CFG", "Demo market [127.0.0.1:" + p + ":]\n");
    test::write_file_bytes(home / "pdainfo.tcf", "[global_filter]\n2\n1 0 0 0 0\n\n\n2 0 0 0 0\n\n\n");
  }
  uint64_t walked = 0;
  {
    ui::QtUiOptions options;
    options.show_window = true;  // offscreen: shown to Qt, so that its input reaches it
    ui::QtUi qt(options);
    auto script = std::make_shared<ui::ScriptedServices>();
    register_program_windows();
    // A later start walks on from a seed of its own, drawn from the run's.
    Walk walk(start == 1 ? seed : seed ^ (static_cast<uint32_t>(start) * 0x9E3779B9u), steps, home, server);
    walk.starts = start - 1;
    if (go_on != nullptr) {
      walk.next_command = std::strtoull(env_or(kGoOnCommand, "0").c_str(), nullptr, 10);
      walk.left_open = test::read_file_bytes(notes_of(home) / "left-open.txt");
    }
    live(walk, script, out);
    walked = walk.monkey.actions();
    out.starts = walk.starts;
    fs::create_directories(notes_of(home));
    test::write_file_bytes(notes_of(home) / "left-open.txt", walk.left_open);
    if (go_on != nullptr) {
      test::write_file_bytes(notes_of(home) / ("start-" + std::to_string(start) + ".result"),
                             std::to_string(walked) + " " + std::to_string(walk.starts) + " " +
                                 std::to_string(walk.next_command));
      out.actions = walked;
      return out;
    }
    // The first start's process starts the next ones while the walk left
    // the terminal before its steps were done.
    Standing now{walked, walk.starts, walk.next_command};
    while (out.faults.empty() && now.walked > 0 && walked < static_cast<uint64_t>(steps)) {
      now = go_on_in_a_process_of_its_own(seed, home, now, static_cast<uint64_t>(steps) - walked, out);
      walked += now.walked;
      out.starts = std::max(out.starts, now.starts);
    }
  }
  out.actions = walked;
  return out;
}

void expect_clean(uint32_t seed, int steps) {
  const RunOutcome r = run_seed(seed, steps);
  for (const std::string& f : r.faults) ADD_FAILURE() << "seed " << seed << ": " << f;
  EXPECT_GE(r.actions, static_cast<uint64_t>(steps)) << "seed " << seed;
  std::printf("seed %u: %llu actions, %d starts\n", seed, static_cast<unsigned long long>(r.actions), r.starts);
}

// One seed a test: the terminal starts once per process.
class TerminalMonkey : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TerminalMonkey, LeavesTheTerminalSoundAndItsFilesWhole) { expect_clean(GetParam(), 600); }

INSTANTIATE_TEST_SUITE_P(FixedSeeds, TerminalMonkey, ::testing::Values(1u, 2u, 3u));

// Seeds of the runs by hand that found a fault, kept with the steps they
// walked. 2070: a box the frame owned over the new connection's dialog left
// that dialog taking input, and Escape ended it without closing it. 3008
// and 3012: a chart's layout changed over a start and exit that changed
// nothing (its pane numbers; its pane shares' last digits).
class TerminalMonkeyFound : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TerminalMonkeyFound, LeavesTheTerminalSoundAndItsFilesWhole) { expect_clean(GetParam(), 3000); }

INSTANTIATE_TEST_SUITE_P(Seeds, TerminalMonkeyFound, ::testing::Values(2070u, 3008u, 3012u));

// By hand: KELDA_MONKEY_SEED=n [KELDA_MONKEY_STEPS=m] runs one more seed.
TEST(TerminalMonkeyByHand, SeedFromTheEnvironment) {
  const char* seed = std::getenv("KELDA_MONKEY_SEED");
  if (seed == nullptr) GTEST_SKIP() << "KELDA_MONKEY_SEED is not set";
  const char* steps = std::getenv("KELDA_MONKEY_STEPS");
  expect_clean(static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)), steps != nullptr ? std::atoi(steps) : 3000);
}

// The start after a walk's exit (run by the test above it, in a process of
// its own): walks on in the same folder, and leaves for the first process
// what it walked.
TEST(TerminalMonkeyGoesOn, DISABLED_AStartAfterTheWalksExit) {
  const char* home = std::getenv(kGoOnHome);
  if (home == nullptr) GTEST_SKIP() << "run by the monkey's first start";
  const RunOutcome r = run_seed(static_cast<uint32_t>(std::strtoul(env_or("KELDA_MONKEY_SEED", "0").c_str(), nullptr, 10)),
                                std::atoi(env_or("KELDA_MONKEY_STEPS", "0").c_str()));
  for (const std::string& f : r.faults) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace kelda::terminal
