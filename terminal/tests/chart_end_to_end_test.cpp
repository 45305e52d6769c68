// The chart window end to end, offscreen on the Qt backend against the
// server double's demo market, driven only by scripted input: the chart is
// opened from the menu bar through the instrument picker, the previous day's
// history and the live bars arrive through its data line, one indicator of
// each parameter family, level lines, a trend line and a new interval are
// set through the context menu (tap-and-hold), the terminal exits through
// its menu (which saves the layout), and a new terminal program started from
// the same work folder (this test program again, in a process of its own)
// brings the chart back as it was saved and feeds it again. Photographs of
// the chart in portrait and landscape go to the build folder's "screenshots".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "end_to_end_support.h"
#include "offscreen_terminal_ui.h"
#include "demo_session.h"
#include "platform/time.h"
#include "terminal/instrument_pickers.h"
#include "terminal/layout_files.h"
#include "terminal/login_dialog.h"
#include "terminal/main_view.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal_chart/chart_properties_dialog.h"
#include "terminal_chart/chart_window.h"
#include "terminal_chart/indicator_dialogs.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "ui/canvas.h"
#include "ui/gdi.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/screen.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui/testing.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

#include "qt_thread_suppressions.h"

namespace kelda::terminal {
namespace {

using test_e2e::wait_for;

// Taps the menu bar's top-level item `index` ("Главное" 0, "Окно" 1); the
// scripted service then chooses the queued command from its menu.
void tap_menu_bar(ui::Hwnd frame, int index) {
  const ui::Hwnd bar = ui::find_menu_bar(frame);
  ASSERT_TRUE(bar);
  std::unique_ptr<ui::Canvas> canvas = ui::get_dc(bar);
  ASSERT_TRUE(canvas);
  canvas->select_font(&ui::system_font());
  // Items sit side by side from the left, each its text's width plus a margin.
  const double scale = ui::scale_x();
  int x = static_cast<int>(2 * scale);
  const ui::Hmenu menu = ui::menu_bar_menu(bar);
  for (int i = 0; i < index; ++i) {
    // The title as shown: without the "&" that marks its letter.
    std::u16string title = ui::get_menu_string(menu, static_cast<UINT>(i), ui::mf::by_position);
    std::erase(title, u'&');
    x += canvas->text_extent(title).cx + static_cast<int>(14 * scale);
  }
  const RECT r = ui::get_client_rect(bar);
  ui::scripted::tap_at(bar, POINT{x + 6, r.bottom / 2});
}

// The chart library's own window inside the chart window.
ui::Hwnd chart_area(const PriceChartWnd& w) {
  const RECT r = ui::get_client_rect(w.hwnd());
  return ui::child_window_from_point(w.hwnd(), POINT{r.right / 2, r.bottom / 2});
}

// A point of the chart area given as fractions of its size.
POINT at(ui::Hwnd area, double x, double y) {
  const RECT r = ui::get_client_rect(area);
  return POINT{static_cast<int32_t>(r.right * x), static_cast<int32_t>(r.bottom * y)};
}

// Runs a command of the chart's context menu, opened by a hold on the price
// pane left of its trend line (clear of the time axis and the splitters,
// which take the stylus for themselves).
void context_command(const PriceChartWnd& w, ui::ScriptedServices& script, UINT command) {
  script.choose_menu_command(command);
  const std::size_t menus = script.asked(ui::ScriptedServices::Asked::Kind::popup_menu).size();
  const ui::Hwnd area = chart_area(w);
  ui::scripted::tap_and_hold_at(area, at(area, 0.1, 0.12));
  ui::process_pending();
  const auto asked = script.asked(ui::ScriptedServices::Asked::Kind::popup_menu);
  ASSERT_EQ(asked.size(), menus + 1) << "the hold opens the context menu";
  EXPECT_EQ(asked.back().text, u"Добавить индикатор");
  EXPECT_EQ(asked.back().answer, static_cast<int>(command));
}

// The bar of the chart's price series at a day and time, when there is one.
bool bar_at(const PriceChartWnd& w, uint16_t day, uint16_t hour, uint16_t minute, double* volume = nullptr) {
  SYSTEMTIME st{2024, 1, 0, day, hour, minute, 0, 0};
  FILETIME t{};
  if (!platform::system_time_to_file_time(st, t)) return false;
  double o = 0, h = 0, l = 0, c = 0, v = 0;
  if (!VizorGetCandle(w.chart(), w.price_series(), t.dwLowDateTime, t.dwHighDateTime, &o, &h, &l, &c, &v)) return false;
  if (volume != nullptr) *volume = v;
  return true;
}

PriceChartWnd* active_chart(TerminalApp& app) {
  MainView& view = app.frame()->view();
  return dynamic_cast<PriceChartWnd*>(view.slot(view.active_slot()));
}

std::string section_of(const PriceChartWnd& w) {
  std::string text;
  ui::send_message(w.hwnd(), UM_SAVESTATE, 1, reinterpret_cast<LPARAM>(&text));
  return text;
}

std::vector<VizorTrendInfo> trends_of(const PriceChartWnd& w) {
  std::vector<VizorTrendInfo> out(static_cast<std::size_t>(std::max(0, VizorGetTrendCount(w.chart()))));
  if (!out.empty()) VizorGetTrendsInfo(w.chart(), static_cast<int32_t>(out.size()), out.data());
  return out;
}

std::vector<double> chart_levels(const PriceChartWnd& w, int32_t graph_id) {
  std::vector<VizorLevelLine> lines(static_cast<std::size_t>(std::max(0, VizorGetLevelLineCount(w.chart(), graph_id))));
  if (!lines.empty()) VizorGetLevelLines(w.chart(), graph_id, static_cast<int32_t>(lines.size()), lines.data());
  std::vector<double> prices;
  for (const VizorLevelLine& l : lines) prices.push_back(l.price);
  return prices;
}

// An indicator added through the context menu: its kind's name, the pane
// chosen in the dialog, the template of its extra-parameter dialog (0: none)
// and the new text of that dialog's first field.
struct Added {
  const char16_t* type;
  const char16_t* window;
  int params_dialog;
  const char16_t* first_field;
};

// One indicator of each family of the catalogue's parameter texts, over five
// panes (the price pane, the volume pane and three new ones).
constexpr Added kIndicators[] = {
    {u"Moving Average", u"Окно1", 179, u"21"},
    {u"Bollinger Bands", u"Окно1", 186, u"14"},
    {u"Parabolic SAR", u"Окно1", 195, u"0.03"},
    {u"Alligator", u"Окно1", 199, u"11"},
    {u"Volume Oscillator", u"Окно2", 197, u"4"},
    {u"A/D", u"Окно2", 0, nullptr},
    {u"Chaikin Oscillator", u"Окно2", 187, u"4"},
    {u"MACD", u"Новое окно", 227, u"10"},
    {u"MACD Histogram", u"Окно3", 227, u"11"},
    {u"Relative Strength Index", u"Новое окно", 189, u"10"},
    {u"Stochastic Oscillator", u"Окно4", 198, u"7"},
    {u"Money Flow Index", u"Окно4", 193, u"6"},
    {u"Price Oscillator", u"Новое окно", 196, u"10"},
    {u"Smoothed Rate Of Change", u"Окно5", 191, u"8"},
    {u"Elder's Force Index", u"Окно5", 190, u"9"},
    {u"AO", u"Окно5", 185, u"4"},
};
constexpr const char16_t* kLevelled = u"Relative Strength Index";

constexpr const char* kRestartHome = "KELDA_CHART_RESTART_HOME";

// The chart's section of an open-windows file, as written.
std::string saved_section(const std::string& awf) {
  const std::size_t from = awf.find("[ActiveWnd1]\n");
  if (from == std::string::npos) return {};
  const std::size_t to = awf.find("\n\n", from);
  return to == std::string::npos ? awf.substr(from) : awf.substr(from, to + 2 - from);
}

// A section less its "trend%dinfo" lines.
std::string without_trends(const std::string& section) {
  std::string out;
  std::size_t at = 0;
  while (at < section.size()) {
    std::size_t end = section.find('\n', at);
    end = end == std::string::npos ? section.size() : end + 1;
    if (section.compare(at, 5, "trend") != 0 || section.compare(at, 9, "trendsNum") == 0) {
      out.append(section, at, end - at);
    }
    at = end;
  }
  return out;
}

// Runs this program's second test in a child process with the work folder
// `home`; answers its exit status (-1 when it did not end within two minutes,
// and is then killed) and what it printed.
int run_restarted_terminal(const std::filesystem::path& home, std::string& output) {
  const std::filesystem::path log = home / "restarted.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=ChartEndToEnd.DISABLED_RestartedTerminalRestoresTheChart";
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv{const_cast<char*>(self.c_str()), filter.data(), disabled.data(), nullptr};
  std::vector<std::string> env_text{std::string(kRestartHome) + "=" + home.string()};
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    output = "posix_spawn failed";
    return -1;
  }
  int status = 0;
  int result = -1;
  // Half a plain build's two minutes: twice that under ASan, four times under TSan.
  if (kelda::test::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60))) {
    result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (result == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  output = test::read_file_bytes(log);
  return result;
}

void write_work_folder(uint16_t port) {
  const std::string p = std::to_string(port);
  test::write_file_bytes(test::test_dir() / "KeldaMobile.txt",
                         "[connect]\nname=demo\ntrade-server-ip-address=127.0.0.1\nport=" + p +
                             "\nauth-name=\n\n[settings]\nglobal_filter=0\nreqarchive=1\n\n"
                             "[CryptoProviders]\nNullCipher=1\n\n[NullCipher]\nModule=NullCipher.DLL\nIniFile=\n\n"
                             "[CryptoProvidersSettings]\nCipherCryptoProvider=NullCipher\n");
  test::write_file_bytes(test::test_dir() / "IP.CFG", "Demo market [127.0.0.1:" + p + ":]\n");
}

void connect(TerminalApp& app, ui::ScriptedServices& script) {
  test_e2e::connect_to_demo(app, script);
  ASSERT_TRUE(app.data().connected());
  ASSERT_TRUE(wait_for([&] { return app.data().started() && app.data().tables().classes.size() == 2; }));
}

// Leaves through "Выход" of the menu bar's first menu, answering the box.
void exit_through_menu(TerminalApp& app, ui::ScriptedServices& script) {
  const ui::Hwnd frame = app.frame()->hwnd();
  script.answer_message_box(ui::id::yes, u"завершить работу");
  script.choose_menu_command(cmd::exit);
  tap_menu_bar(frame, 0);
  EXPECT_TRUE(wait_for([&] { return !ui::is_window(frame); }));
  EXPECT_FALSE(app.data().connected());
}

// Leaves through the exit command when a failed assertion ended the test
// early, so that the library's threads never meet a terminal being destroyed.
class ExitAtEnd {
 public:
  ExitAtEnd(TerminalApp& app, ui::ScriptedServices& script) : frame_(app.frame()->hwnd()), script_(script) {}
  ~ExitAtEnd() {
    if (!ui::is_window(frame_)) return;
    script_.answer_message_box(ui::id::yes, u"завершить работу");
    ui::send_message(frame_, ui::wm::command, cmd::exit);
  }

 private:
  ui::Hwnd frame_;
  ui::ScriptedServices& script_;
};

TEST(ChartEndToEnd, ChartBuiltThroughItsMenusComesBackAfterARestart) {
  DemoSession server;
  write_work_folder(server.port());
  test_e2e::OffscreenTerminalUi offscreen(test::test_dir().string(), ui::ScreenConfig{240, 320});
  ui::QtUi& qt = offscreen.qt;
  const std::shared_ptr<ui::ScriptedServices>& script = offscreen.script;
  register_chart_window();
  const std::filesystem::path shots = KELDA_SCREENSHOT_DIR;
  std::filesystem::create_directories(shots);

  std::string saved;  // the chart's section as the terminal leaves it
  {
    TerminalApp app;
    ASSERT_TRUE(app.init_instance());
    const ExitAtEnd leave(app, *script);
    ASSERT_NO_FATAL_FAILURE(connect(app, *script));
    const ui::Hwnd frame = app.frame()->hwnd();
    MainView& view = app.frame()->view();

    // "Окно" > "Новое" > "График": the picker chooses Gazprom of the shares.
    const auto pick_gazprom = [&] {
      script->on_dialog(kNewMarketWindowDialogId, [](ui::DialogDriver& d) {
        EXPECT_TRUE(d.choose(picker_id::class_list, u"Shares"));
        EXPECT_TRUE(d.choose(picker_id::security_list, u"Gazprom"));
        d.click(ui::id::ok);
      });
      script->choose_menu_command(cmd::chart);
      tap_menu_bar(frame, 1);
      ui::process_pending();
    };
    pick_gazprom();
    PriceChartWnd* chart = active_chart(app);
    ASSERT_NE(chart, nullptr) << test::read_file_bytes(test::test_dir() / "infolog.txt");
    EXPECT_EQ(chart->config().security_code, "GAZP");
    EXPECT_EQ(view.header_caption().rfind(u"График Gazprom", 0), 0u) << "caption";
    ASSERT_NE(chart->line_id(), -1) << "bound to its data line at once";

    // The previous day's 15-minute history from the archive, then today's
    // bar from 10:00, growing as the demo market trades.
    ASSERT_TRUE(wait_for([&] { return bar_at(*chart, 4, 10, 0) && bar_at(*chart, 4, 11, 0); }))
        << test::read_file_bytes(test::test_dir() / "infolog.txt");
    EXPECT_FALSE(bar_at(*chart, 4, 10, 5)) << "15-minute bars only";
    double first_volume = 0;
    ASSERT_TRUE(wait_for([&] { return bar_at(*chart, 5, 10, 0, &first_volume); }));
    ASSERT_TRUE(wait_for([&] {
      double v = 0;
      return bar_at(*chart, 5, 10, 0, &v) && v > first_volume;
    }));

    // The same instrument again: the open chart, not a second one.
    pick_gazprom();
    EXPECT_EQ(view.open_count(), 1);
    EXPECT_EQ(active_chart(app), chart);

    // One indicator of each family through "Добавить индикатор", each with
    // its first parameter changed in its extra dialog; RSI gets two levels.
    for (const Added& a : kIndicators) {
      script->on_dialog(kIndicatorDialogId, [a](ui::DialogDriver& d) {
        EXPECT_TRUE(d.choose(indicator_id::type, a.type)) << std::string(a.type, a.type + 3);
        EXPECT_TRUE(d.choose(indicator_id::window, a.window));
        if (a.params_dialog != 0) d.click(indicator_id::more);
        if (std::u16string_view(a.type) == kLevelled) d.click(indicator_id::levels);
        d.click(ui::id::ok);
      });
      if (a.params_dialog != 0) {
        script->on_dialog(a.params_dialog, [a](ui::DialogDriver& d) {
          d.set_text(indicator_id::field, a.first_field);
          d.click(ui::id::ok);
        });
      }
      if (std::u16string_view(a.type) == kLevelled) {
        script->on_dialog(kLevelsDialogId, [](ui::DialogDriver& d) {
          for (const char16_t* level : {u"30", u"70.5"}) {
            d.set_text(indicator_id::level_value, level);
            d.click(indicator_id::level_add);
          }
          d.click(ui::id::ok);
        });
      }
      const std::size_t before = chart->config().graphs.size();
      context_command(*chart, *script, chart_cmd::add_indicator);
      ASSERT_EQ(chart->config().graphs.size(), before + 1) << std::string(a.type, a.type + 3);
      const GraphSettings& g = chart->config().graphs.back();
      EXPECT_EQ(std::u16string(g.graph.legend), a.type);
      GraphSettings defaults;
      defaults.kind = g.kind;
      set_indicator_defaults(defaults);
      if (a.params_dialog != 0) {
        EXPECT_NE(indicator_params_text(g), indicator_params_text(defaults)) << "changed in its dialog";
      }
    }
    EXPECT_TRUE(script->all_used());
    ASSERT_EQ(chart->panes().size(), 5u);
    ASSERT_EQ(chart->config().graphs.size(), 2 + std::size(kIndicators));

    // A sloped trend line drawn across the price pane with the stylus.
    context_command(*chart, *script, chart_cmd::sloped_trend);
    const ui::Hwnd area = chart_area(*chart);
    ui::scripted::drag(area, {at(area, 0.2, 0.12), at(area, 0.35, 0.2), at(area, 0.55, 0.28)});
    ui::process_pending();
    ASSERT_EQ(VizorGetTrendCount(chart->chart()), 1);

    // "Настройки диаграммы": 5-minute bars; the line is registered again and
    // the history comes back at the new length.
    script->on_dialog(kChartPropertiesDialogId, [](ui::DialogDriver& d) {
      EXPECT_TRUE(d.choose(chart_props_id::interval, u"5"));
      d.click(ui::id::ok);
    });
    const int32_t old_line = chart->line_id();
    context_command(*chart, *script, chart_cmd::chart_properties);
    ASSERT_TRUE(wait_for([&] { return chart->config().minutes == 5; }));
    EXPECT_NE(chart->line_id(), old_line);
    ASSERT_TRUE(wait_for([&] { return bar_at(*chart, 4, 10, 5) && bar_at(*chart, 5, 10, 0); }))
        << test::read_file_bytes(test::test_dir() / "infolog.txt");
    EXPECT_TRUE(script->all_used());
    EXPECT_TRUE(script->problems().empty());

    // Photographs, portrait then landscape, then portrait again for the exit.
    for (const auto& [name, w, h] : {std::tuple{"portrait", 240, 320}, std::tuple{"landscape", 320, 240}}) {
      ui::set_screen_size(w, h);
      wait_for([] { return false; }, 0);
      const std::filesystem::path path = shots / (std::string("chart_") + name + ".png");
      EXPECT_TRUE(qt.save_screenshot(path.string())) << path;
    }
    ui::set_screen_size(240, 320);
    wait_for([] { return false; }, 0);

    saved = section_of(*chart);
    exit_through_menu(app, *script);
  }

  // The layout written at exit holds the chart exactly as it was.
  const std::string awf = test::read_file_bytes(test::test_dir() / "pdainfo.awf");
  EXPECT_NE(awf.find("num=1\n"), std::string::npos) << awf;
  EXPECT_EQ(saved_section(awf), saved);
  EXPECT_EQ(read_chart_config(SavedSection((test::test_dir() / "pdainfo.awf").string(), "ActiveWnd1")).minutes, 5);

  // A new terminal program from the same work folder (a process of its own,
  // as the margin and client libraries hold process-wide state).
  std::string output;
  EXPECT_EQ(run_restarted_terminal(test::test_dir(), output), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// "Разорвать соединение", then "Установить соединение": the chart takes the
// history of the new session and follows its market again. The demo market
// of each session opens anew at 10:00, earlier than the last minute the
// chart had, which the library's minute bars of the lost session must not
// hide.
TEST(ChartEndToEnd, AChartFollowsTheMarketAgainAfterAReconnect) {
  DemoSession server(5);
  write_work_folder(server.port());
  test_e2e::OffscreenTerminalUi offscreen(test::test_dir().string(), ui::ScreenConfig{240, 320});
  const std::shared_ptr<ui::ScriptedServices>& script = offscreen.script;
  register_chart_window();
  TerminalApp app;
  ASSERT_TRUE(app.init_instance());
  const ExitAtEnd leave(app, *script);
  ASSERT_NO_FATAL_FAILURE(connect(app, *script));
  const ui::Hwnd frame = app.frame()->hwnd();
  script->on_dialog(kNewMarketWindowDialogId, [](ui::DialogDriver& d) {
    EXPECT_TRUE(d.choose(picker_id::class_list, u"Shares"));
    EXPECT_TRUE(d.choose(picker_id::security_list, u"Gazprom"));
    d.click(ui::id::ok);
  });
  script->choose_menu_command(cmd::chart);
  tap_menu_bar(frame, 1);
  ui::process_pending();
  PriceChartWnd* chart = active_chart(app);
  ASSERT_NE(chart, nullptr) << test::read_file_bytes(test::test_dir() / "infolog.txt");
  // The first session's 10:00 bar, complete once the 10:15 bar has begun.
  ASSERT_TRUE(wait_for([&] { return bar_at(*chart, 5, 10, 15); }))
      << test::read_file_bytes(test::test_dir() / "infolog.txt");
  double first_session = 0;
  ASSERT_TRUE(bar_at(*chart, 5, 10, 0, &first_session));

  ui::send_message(frame, ui::wm::command, cmd::disconnect);
  ASSERT_TRUE(wait_for([&] { return !app.data().connected(); }));
  ASSERT_NO_FATAL_FAILURE(connect(app, *script));
  ASSERT_TRUE(wait_for([&] { return chart->line_id() != -1; }));
  // The new session's own 10:00 bar, still short of the first one's, then
  // growing as its market trades.
  double second_session = 0;
  EXPECT_TRUE(wait_for([&] { return bar_at(*chart, 5, 10, 0, &second_session) && second_session < first_session; }))
      << "the chart still shows the first session's bar: " << second_session << " of " << first_session;
  EXPECT_TRUE(wait_for([&] {
    double now = 0;
    return bar_at(*chart, 5, 10, 0, &now) && now > second_session;
  })) << "the chart does not follow the market";

  // A new interval after the reconnect: the line registered again is built
  // from the new session's minutes and follows its market too (the lost
  // session's minutes do not come back with it).
  script->on_dialog(kChartPropertiesDialogId, [](ui::DialogDriver& d) {
    EXPECT_TRUE(d.choose(chart_props_id::interval, u"5"));
    d.click(ui::id::ok);
  });
  context_command(*chart, *script, chart_cmd::chart_properties);
  ASSERT_TRUE(wait_for([&] { return chart->config().minutes == 5; }));
  // The chart's last 5-minute bar of the day: its minute and volume.
  const auto last_bar = [&] {
    std::pair<int, double> last{-1, 0};
    for (int minute = 10 * 60; minute < 19 * 60; minute += 5) {
      double volume = 0;
      if (bar_at(*chart, 5, static_cast<uint16_t>(minute / 60), static_cast<uint16_t>(minute % 60), &volume)) {
        last = {minute, volume};
      }
    }
    return last;
  };
  ASSERT_TRUE(wait_for([&] { return last_bar().first >= 0; }));
  const std::pair<int, double> five = last_bar();
  EXPECT_TRUE(wait_for([&] {
    const std::pair<int, double> now = last_bar();
    return now.first > five.first || (now.first == five.first && now.second > five.second);
  })) << "the chart on its new interval does not follow the market";
}

// The second run, started by the test above in a process of its own with the
// first run's work folder; skipped when run any other way.
TEST(ChartEndToEnd, DISABLED_RestartedTerminalRestoresTheChart) {
  const char* home = std::getenv(kRestartHome);
  if (home == nullptr) GTEST_SKIP() << "run by ChartBuiltThroughItsMenusComesBackAfterARestart";
  ::setenv("KELDAMOBILE_HOME", home, 1);
  const std::filesystem::path folder = home;
  const std::string awf_path = (folder / "pdainfo.awf").string();
  const std::string saved = saved_section(test::read_file_bytes(awf_path));
  ASSERT_FALSE(saved.empty());
  const ChartConfig on_file = read_chart_config(SavedSection(awf_path, "ActiveWnd1"));
  ui::QtUiOptions options;
  options.show_window = false;
  options.screen = ui::ScreenConfig{240, 320};
  ui::QtUi qt(options);
  auto script = std::make_shared<ui::ScriptedServices>();
  ui::set_services(script);
  register_chart_window();

  // The chart comes back at start-up, before any connection.
  TerminalApp app;
  ASSERT_TRUE(app.init_instance()) << test::read_file_bytes(folder / "infolog.txt");
  const ExitAtEnd leave(app, *script);
  MainView& view = app.frame()->view();
  ASSERT_EQ(view.open_count(), 1);
  PriceChartWnd* chart = active_chart(app);
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->config().minutes, 5);
  // Panes: the same count and shares, as the chart library has them.
  ASSERT_EQ(chart->panes().size(), 5u);
  ASSERT_EQ(on_file.proportions.size(), 5u);
  std::vector<double> shares(chart->panes().size());
  ASSERT_TRUE(VizorGetPaneSizes(chart->chart(), static_cast<int32_t>(shares.size()), shares.data()));
  for (std::size_t i = 0; i < shares.size(); ++i) EXPECT_NEAR(shares[i], on_file.proportions[i], 1e-12) << i;
  // Indicators: kind, pane, legend, the parameter block in text form and the
  // level lines, as the chart library has them.
  ASSERT_EQ(chart->config().graphs.size(), 2 + std::size(kIndicators));
  ASSERT_EQ(on_file.graphs.size(), chart->config().graphs.size());
  std::vector<int32_t> ids;
  for (const ChartPane& p : chart->panes()) ids.push_back(p.id);
  const auto pane_index = [](int32_t id, const std::vector<int32_t>& in) {
    return std::find(in.begin(), in.end(), id) - in.begin();
  };
  for (std::size_t i = 0; i < on_file.graphs.size(); ++i) {
    const GraphSettings& g = chart->config().graphs[i];
    const GraphSettings& f = on_file.graphs[i];
    EXPECT_EQ(g.kind, f.kind) << i;
    EXPECT_EQ(pane_index(g.pane_id, ids), pane_index(f.pane_id, on_file.saved_pane_ids)) << i;
    EXPECT_EQ(std::u16string(g.graph.legend), std::u16string(f.graph.legend)) << i;
    GraphSettings on_chart = g;
    VizorGraphParams graph{};
    ASSERT_TRUE(VizorGetGraphParams(chart->chart(), g.graph_id, &graph, on_chart.params.data(),
                                    on_chart.params_size()))
        << i;
    EXPECT_EQ(indicator_params_text(on_chart), indicator_params_text(f)) << i;
    std::vector<double> levels;
    for (const VizorLevelLine& l : f.levels) levels.push_back(l.price);
    EXPECT_EQ(chart_levels(*chart, g.graph_id), levels) << i;
    if (std::u16string(g.graph.legend) == kLevelled) {
      EXPECT_EQ(levels, (std::vector<double>{30, 70.5}));
    }
  }
  // The trend line.
  const std::vector<VizorTrendInfo> trends = trends_of(*chart);
  ASSERT_EQ(trends.size(), 1u);
  ASSERT_EQ(on_file.trends.size(), 1u);
  const VizorTrendInfo& a = trends[0];
  const VizorTrendInfo& b = on_file.trends[0];
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.colour, b.colour);
  EXPECT_DOUBLE_EQ(a.price1, b.price1);
  EXPECT_DOUBLE_EQ(a.price2, b.price2);
  EXPECT_EQ(a.time1.dwLowDateTime, b.time1.dwLowDateTime);
  EXPECT_EQ(a.time1.dwHighDateTime, b.time1.dwHighDateTime);
  EXPECT_EQ(a.time2.dwLowDateTime, b.time2.dwLowDateTime);
  EXPECT_EQ(a.time2.dwHighDateTime, b.time2.dwHighDateTime);
  // Everything else as saved; a trend's bar positions follow the bars the
  // chart holds (none yet), so the trend is compared by price and time above.
  EXPECT_EQ(without_trends(section_of(*chart)), without_trends(saved)) << "the restored chart saves what was saved";

  // Connected again, the chart binds and takes its 5-minute bars.
  ASSERT_NO_FATAL_FAILURE(connect(app, *script));
  ASSERT_TRUE(wait_for([&] { return chart->line_id() != -1 && bar_at(*chart, 4, 10, 5) && bar_at(*chart, 5, 10, 0); }))
      << test::read_file_bytes(folder / "infolog.txt");
  const std::filesystem::path path = std::filesystem::path(KELDA_SCREENSHOT_DIR) / "chart_restored_portrait.png";
  EXPECT_TRUE(qt.save_screenshot(path.string())) << path;
  exit_through_menu(app, *script);
  EXPECT_TRUE(script->problems().empty());
}

}  // namespace
}  // namespace kelda::terminal
