// The terminal under a paced market feed: the program's own windows on the
// Qt backend (offscreen) with the order book of GAZP shown, and the current
// parameters of every share, a chart of GAZP and the firm's trades open
// behind it, logged in through the real library and transport on loopback to
// the server double's demo market, which runs in a child process of its own
// at a set rate (each move: the values, order books, price lists and a trade
// on the all-trades feed of every demo security, and every tenth move a
// trade of the demo firm). Meanwhile a thread of its own taps the order book
// the way a person's input comes: through Qt's event queue, a call that
// gives the screen window a press and a release once the user-interface
// thread takes it, the next tap once the last was answered and 50 ms after
// it. A tap is answered when the user-interface thread takes its release
// (the press handled before it).
//
// The rate doubles each second until the terminal falls behind: a tap waited
// 100 ms or more, the server could not send at the rate, or the terminal did
// not show the run's last price of GAZP and every trade of the firm in the
// trades window a quarter of a second after the server's last message.
// A rate where only a tap was late runs once more before it ends the ramp.
// Reports the highest rate (messages a second) at which taps stayed under
// 100 ms, the longest tap at it and over the whole ramp, and beside them the
// longest tap with no feed at all (the same taps before the ramp), and this
// process's processor time a message at the highest rate.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "demo_session.h"
#include "paced_child.h"
#include "terminal/data_wnd.h"
#include "terminal/instrument_pickers.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/market_windows.h"
#include "terminal/quotes_wnd.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal/trade_windows.h"
#include "terminal_chart/chart_window.h"
#include "terminal_dialogs/order_entry.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui/testing.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

namespace {

namespace sd = kelda::server_double;
namespace ui = kelda::ui;
using namespace kelda::terminal;
using Clock = std::chrono::steady_clock;

constexpr int kTradeEvery = 10;        // moves a trade of the firm
constexpr int kTapEveryMs = 50;        // the least time between two taps
constexpr double kTapLimitMs = 100;    // a tap answered later is a freeze
constexpr double kCatchUpLimitMs = 250;

double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What the server reports after a paced run.
struct Report {
  int64_t moves = 0;     // in all so far
  int64_t messages = 0;  // sent in the run
  int64_t fills = 0;     // the firm's trades in all so far
  double price = 0;      // GAZP's last price after the run
  int32_t kept_pace = 0;
  int32_t port = 0;
};

using PacedServer = PacedChild<Report>;

// The demo market, in the child process: moves at the rate asked for, for
// the milliseconds asked for, and reports after each run.
void serve(int commands, int reports) {
  sd::ServerDouble server;
  Report hello;
  hello.port = server.port();
  PacedServer::tell(reports, hello);
  std::unique_ptr<sd::Session> s = server.accept(30000);
  if (!s) return;
  DemoDay day;
  if (!day.open(*s)) return;
  Report total;
  int32_t rate = 0;
  int32_t ms = 0;
  while (PacedServer::next_run(commands, &rate, &ms) && !s->closed()) {
    const auto length = std::chrono::milliseconds(ms);
    const auto start = Clock::now();
    int64_t made = 0;
    const uint64_t messages_before = s->messages_sent();
    // The moves due leave together, as a busy server's do.
    s->gather_writes(true);
    for (;;) {
      const auto elapsed = Clock::now() - start;
      if (elapsed >= length) break;
      const auto due = static_cast<int64_t>(std::chrono::duration<double>(elapsed).count() * rate);
      if (made >= due) {
        s->flush();
        std::this_thread::yield();  // pacing: the next move is not due yet
        continue;
      }
      day.market.step(*s);
      if ((total.moves + made) % kTradeEvery == 0) {
        const int64_t n = total.fills++;
        day.desk.fill(*s, 1000, n % 2 == 1, 15000 + static_cast<int32_t>(n % 100), 1 + static_cast<int32_t>(n % 7),
                      sd::DemoAccounts::kShareAccount);
      }
      ++made;
    }
    s->gather_writes(false);
    const auto target = static_cast<int64_t>(std::chrono::duration<double>(length).count() * rate);
    total.moves += made;
    total.messages = static_cast<int64_t>(s->messages_sent() - messages_before);
    total.kept_pace = made * 10 >= target * 9 ? 1 : 0;
    total.price = 0;
    if (const sd::DemoSecurity* gazp = day.market.security(1000)) {
      total.price = gazp->price;
      for (int i = 0; i < gazp->scale; ++i) total.price /= 10;
    }
    PacedServer::tell(reports, total);
  }
  s->stop_serving();
}

// Taps from a thread of its own at two points of the screen by turns (far
// enough apart that no two taps make a double tap), each a call posted to
// the screen window that gives it a press and a release. The user-interface
// thread's filter notes when it takes a release. Longest waits in
// milliseconds.
//
// Qt's mouse events are made on the user-interface thread only: making one
// updates the pointing device's own record of its point, which that thread
// updates for every mouse event it delivers, with no lock (made on this
// thread, the two now and then free the record's data twice and corrupt the
// heap). The tapping thread posts the call alone, which any thread may.
class Tapper {
 public:
  Tapper(QWidget* screen, POINT first, POINT second)
      : screen_(screen), device_(QPointingDevice::primaryPointingDevice()), points_{first, second} {
    filter_ = ui::add_message_filter([this](ui::Message& m) {
      if (m.message == ui::wm::lbutton_up) {
        const int64_t posted = posted_ns_.load();
        const double waited = static_cast<double>(now_ns() - posted) / 1e6;
        note(waited);
        answered_.fetch_add(1);
      }
      return false;
    });
    thread_ = std::thread([this] { run(); });
  }
  ~Tapper() {
    stop_ = true;
    thread_.join();
  }
  // The longest wait since the last call, and the taps answered in it.
  double take_longest_ms(int64_t* taps) {
    *taps = answered_.load() - taps_before_;
    taps_before_ += *taps;
    return longest_us_.exchange(0) / 1000.0;
  }

 private:
  static int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  }
  void note(double waited_ms) {
    const auto us = static_cast<int64_t>(waited_ms * 1000);
    int64_t seen = longest_us_.load();
    while (us > seen && !longest_us_.compare_exchange_weak(seen, us)) {
    }
  }
  // Queued to the screen window, run on the user-interface thread; dropped
  // with the window (it holds nothing of this object, which may be gone).
  void post_tap(POINT at) {
    QWidget* screen = screen_;
    const QPointingDevice* device = device_;
    QMetaObject::invokeMethod(
        screen,
        [screen, device, at] {
          give(screen, device, QEvent::MouseButtonPress, at);
          give(screen, device, QEvent::MouseButtonRelease, at);
        },
        Qt::QueuedConnection);
  }
  static void give(QWidget* screen, const QPointingDevice* device, QEvent::Type type, POINT at) {
    const QPointF p(at.x, at.y);
    QMouseEvent e(type, p, p, Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                  Qt::NoModifier, device);
    QCoreApplication::sendEvent(screen, &e);
  }
  void run() {
    int64_t posted = 0;
    while (!stop_) {
      const int64_t now = now_ns();
      if (answered_.load() < posted) {
        // Still waiting: counts as waiting since it was posted.
        note(static_cast<double>(now - posted_ns_.load()) / 1e6);
      } else if (now - posted_ns_.load() >= kTapEveryMs * 1000000LL) {
        const POINT at = points_[posted % 2];
        posted_ns_ = now;
        ++posted;
        post_tap(at);
      }
      // The beat of the tapper, not a wait for a condition.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  QWidget* screen_;
  const QPointingDevice* device_;
  POINT points_[2];
  ui::MessageFilterToken filter_;
  std::atomic<int64_t> posted_ns_{0};
  std::atomic<int64_t> answered_{0};
  std::atomic<int64_t> longest_us_{0};
  int64_t taps_before_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs the loop until `done` holds or `ms` pass; answers `done()`.
bool run_until(const std::function<bool()>& done, int ms) {
  const uint64_t deadline = ui::now_ms() + static_cast<uint64_t>(ms);
  const uintptr_t tick = ui::set_timer(ui::Hwnd{}, 0, 5, [](ui::Hwnd, UINT, uintptr_t, DWORD) {});
  ui::run_loop_until([&] { return done() || ui::now_ms() > deadline; });
  ui::kill_timer(ui::Hwnd{}, tick);
  return done();
}

QWidget* screen_widget() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) return w;
  }
  return nullptr;
}

void write_work_folder(const std::filesystem::path& home, uint16_t port) {
  const std::string p = std::to_string(port);
  std::ofstream(home / "KeldaMobile.txt")
      << "[connect]\nname=demo\ntrade-server-ip-address=127.0.0.1\nport=" << p
      << "\nauth-name=\n\n[settings]\nglobal_filter=0\nquotes_depth=5\n\n"
         "[CryptoProviders]\nNullCipher=1\n\n[NullCipher]\nModule=NullCipher.DLL\nIniFile=\n\n"
         "[CryptoProvidersSettings]\nCipherCryptoProvider=NullCipher\n";
  std::ofstream(home / "IP.CFG") << "Demo market [127.0.0.1:" << p << ":]\n";
}

void BM_Terminal_PacedFeedTaps(benchmark::State& state) {
  // The server's process first, while this one has no thread but its own.
  PacedServer server(&serve);
  if (server.port() == 0) {
    state.SkipWithError("the server did not start");
    return;
  }
  char folder_template[] = "/tmp/kelda-terminal-load-XXXXXX";
  const std::filesystem::path home = ::mkdtemp(folder_template);
  write_work_folder(home, server.port());
  ::setenv("KELDAMOBILE_HOME", home.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  reset_log();
  {
    ui::QtUiOptions options;
    options.show_window = true;  // offscreen: shown to Qt, so that its input reaches it
    ui::QtUi qt(options);
    auto script = std::make_shared<ui::ScriptedServices>();
    ui::set_services(script);
    register_table_windows();
    register_market_windows();
    register_order_window();
    register_chart_window();
    TerminalApp app;
    if (!app.init_instance()) {
      state.SkipWithError("the terminal did not start");
      return;
    }
    DataFeedManager& m = app.data();
    MainView& view = app.frame()->view();
    const ui::Hwnd frame = app.frame()->hwnd();
    script->on_dialog(kLoginDialogId, [](ui::DialogDriver& d) {
      d.set_text(login_id::password, u"demo");
      d.click(ui::id::ok);
    });
    ui::send_message(frame, ui::wm::command, cmd::connect);
    if (!run_until([&] { return m.connected() && m.started() && m.tables().classes.size() == 2; }, 60000)) {
      state.SkipWithError("no login to the demo server");
      return;
    }
    const auto gazprom = [](ui::DialogDriver& d) {
      d.choose(picker_id::class_list, u"Shares");
      d.choose(picker_id::security_list, u"Gazprom");
      d.click(ui::id::ok);
    };
    script->on_dialog(kNewMarketWindowDialogId, gazprom);  // the chart
    script->on_dialog(kNewMarketWindowDialogId, gazprom);  // the order book
    script->on_dialog(kAddTableItemDialogId, [](ui::DialogDriver& d) {
      d.choose(picker_id::class_list, u"Shares");
      const ui::ListBoxControl items{d.item(picker_id::items)};
      for (int i = 0; i < items.count(); ++i) items.set_sel(i, true);
      d.click(ui::id::ok);
    });
    const auto open = [&](UINT command) {
      ui::send_message(frame, ui::wm::command, command);
      run_until([] { return false; }, 50);
      return view.slot(view.active_slot());
    };
    auto* chart = dynamic_cast<PriceChartWnd*>(open(cmd::chart));
    auto* trades = dynamic_cast<TradesWnd*>(open(cmd::trades));
    auto* data = dynamic_cast<DataWnd*>(open(cmd::current_params));
    auto* book = dynamic_cast<QuotesWnd*>(open(cmd::quotes));
    QWidget* screen = screen_widget();
    if (chart == nullptr || trades == nullptr || data == nullptr || book == nullptr || screen == nullptr) {
      state.SkipWithError("a window did not open");
      return;
    }
    // Two rows of the order book, far apart.
    const RECT list = ui::get_window_rect(book->list());
    const int x = (list.left + list.right) / 2;
    const POINT upper{x, list.top + (list.bottom - list.top) / 4};
    const POINT lower{x, list.top + (list.bottom - list.top) * 3 / 4};

    // What the terminal shows: GAZP's last price and the firm's trades.
    const auto shows = [&](const Report& r) {
      const ClassRecord* shares = m.tables().find_class("TQBR");
      const SecurityRecord* gazp = shares != nullptr ? shares->find_security(std::string("GAZP")) : nullptr;
      if (gazp == nullptr) return false;
      const double last = m.tables().values.get_value(gazp->value_row, m.tables().values.find_column("LAST"));
      return std::fabs(last - r.price) < 1e-6 && trades->list().item_count() == r.fills;
    };

    double idle_tap_ms = 0;
    double best_rate = 0;
    double best_tap_ms = 0;
    double best_cpu = 0;
    double longest_tap_ms = 0;
    int64_t taps_in_all = 0;
    int second_runs = 0;
    Report last;
    {
      Tapper tapper(screen, upper, lower);
      int64_t taps = 0;
      // The reference: taps with no feed.
      run_until([] { return false; }, 1000);
      idle_tap_ms = tapper.take_longest_ms(&taps);
      taps_in_all += taps;
      for (auto _ : state) {
        int retries = 0;
        for (int32_t moves = 125; moves <= 64000; moves *= 2) {
          const double cpu_before = process_cpu_seconds();
          const auto start = Clock::now();
          server.pace(moves, 1000);
          Report r;
          bool reported = false;
          if (!run_until([&] { return reported || (reported = server.next(&r, 0)); }, 60000)) break;
          const auto sent = Clock::now();
          const bool caught_up = run_until([&] { return shows(r); }, static_cast<int>(kCatchUpLimitMs));
          const double cpu = process_cpu_seconds() - cpu_before;
          // The rest of the run, so that the next one starts level.
          if (!run_until([&] { return shows(r); }, 60000)) {
            state.SkipWithError("the terminal never showed the run's last price and every trade of the firm");
            break;
          }
          const double catch_up_ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
          const double tap_ms = tapper.take_longest_ms(&taps);
          taps_in_all += taps;
          longest_tap_ms = std::max(longest_tap_ms, tap_ms);
          const double seconds = std::chrono::duration<double>(sent - start).count();
          const double messages = static_cast<double>(r.messages);
          last = r;
          state.counters["rate_" + std::to_string(moves)] = messages / seconds;
          state.counters["tap_ms_" + std::to_string(moves)] = tap_ms;
          const bool tap_over = tap_ms >= kTapLimitMs;
          if (tap_over && r.kept_pace && caught_up && retries == 0) {
            // One slow tap while everything kept up may be the machine's
            // (this process waited for a core): the rate gets a second run.
            ++retries;
            ++second_runs;
            moves /= 2;
            continue;
          }
          retries = 0;
          if (!r.kept_pace || !caught_up || tap_over) {
            state.counters["ended_server_behind"] = r.kept_pace ? 0 : 1;
            state.counters["ended_terminal_behind"] = caught_up ? 0 : 1;
            state.counters["ended_tap_over_limit"] = tap_over ? 1 : 0;
            state.counters["ended_at_catch_up_ms"] = catch_up_ms;
            break;
          }
          best_rate = messages / seconds;
          best_tap_ms = tap_ms;
          best_cpu = messages > 0 ? cpu / messages : 0;
        }
      }
    }
    state.counters["highest_rate_taps_under_100ms_msgs_per_s"] = best_rate;
    state.counters["longest_tap_ms_at_it"] = best_tap_ms;
    state.counters["longest_tap_ms"] = longest_tap_ms;
    state.counters["idle_longest_tap_ms"] = idle_tap_ms;
    state.counters["cpu_us_per_msg"] = best_cpu * 1e6;
    state.counters["taps"] = static_cast<double>(taps_in_all);
    state.counters["second_runs"] = second_runs;
    state.counters["firm_trades_sent"] = static_cast<double>(last.fills);
    state.counters["trade_rows"] = trades->list().item_count();
    // Leaves as a user does: the link closes before the terminal goes.
    script->answer_message_box(ui::id::yes, u"завершить работу");
    ui::send_message(frame, ui::wm::command, cmd::exit);
    run_until([&] { return !m.connected(); }, 30000);
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

}  // namespace

BENCHMARK(BM_Terminal_PacedFeedTaps)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
