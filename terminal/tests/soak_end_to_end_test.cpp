// A short soak of the terminal over the server double's demo market, with
// the trades window, an order book and the current parameters open: a burst
// of the demo firm's trades sent at once, then a stream of market moves.
// Every trade the server sent is in the library's table, the terminal's
// table and the trades window exactly once, and the process's heap does not
// grow with the market's messages (the tables they update keep their size).
#include <gtest/gtest.h>


#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo_server.h"
#include "demo_session.h"
#include "demo_terminal.h"
#include "end_to_end_support.h"
#include "keldaapi/keldaapi.h"
#include "terminal/data_wnd.h"
#include "terminal/market_windows.h"
#include "terminal/quotes_wnd.h"
#include "terminal/trade_windows.h"
#include "testsupport/deadline.h"
#include "testsupport/heap_in_use.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

namespace sd = server_double;
using test_e2e::wait_for;

constexpr int32_t kBurstTrades = 20000;
constexpr int kWarmSteps = 300;
constexpr int kSoakSteps = 1500;
constexpr int kStepsAtATime = 100;
// The moves whose lowest heap figure is the level at each end of the window.
constexpr int kSettleStretch = 500;

// The demo market to one terminal, served by a process of its own so that
// the heap measured here is the terminal's and the library's alone.
// The test asks for a burst of the firm's trades or for market moves; the
// server sends them as fast as the link takes them and reports when it has.
class SoakServer {
 public:
  // What the server reports: a burst sent (`count` trades, the first
  // numbered `first`), or market moves sent (`count` in all, GAZP's last
  // price after them in `price`).
  struct Report {
    int32_t kind = 0;  // 'T' or 'S'
    int32_t count = 0;
    int64_t first = 0;
    double price = 0;
  };

  // This test program again, in the server's role (see kServerRole); the
  // pipes are its descriptors kCommandFd and kReportFd.
  SoakServer() {
    if (::pipe2(commands_, O_CLOEXEC) != 0 || ::pipe2(reports_, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, commands_[0], kCommandFd);
    posix_spawn_file_actions_adddup2(&actions, reports_[1], kReportFd);
    const std::string filter = std::string("--gtest_filter=") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string program = "/proc/self/exe";
    std::vector<char*> argv = {program.data(), const_cast<char*>(filter.c_str()), nullptr};
    std::string role = std::string(kServerRole) + "=1";
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(role.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(commands_[0]);
    ::close(reports_[1]);
    Report r;
    if (pid_ > 0 && next_report(&r, kelda::test::patience_ms())) port_ = static_cast<uint16_t>(r.count);
  }
  // The server's role: serves one terminal until the test ends.
  static void serve() { serve(kCommandFd, kReportFd); }
  ~SoakServer() {
    ::close(commands_[1]);  // the server's end of the run
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    ::close(reports_[0]);
  }
  uint16_t port() const { return port_; }
  void ask(char what, int32_t count) {
    char command[5] = {what};
    std::memcpy(command + 1, &count, sizeof count);
    (void)!::write(commands_[1], command, sizeof command);
  }
  // The next report, when one comes within `timeout_ms`.
  bool next_report(Report* r, int timeout_ms) {
    pollfd p{reports_[0], POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1 && ::read(reports_[0], r, sizeof *r) == sizeof *r;
  }

 private:
  static constexpr char kServerRole[] = "KELDA_SOAK_SERVER";
  static constexpr int kCommandFd = 100;
  static constexpr int kReportFd = 101;
  static void tell(int fd, const Report& r) { (void)!::write(fd, &r, sizeof r); }

  static void serve(int commands, int reports) {
    sd::ServerDouble server;
    tell(reports, {'P', server.port(), 0, 0});
    std::unique_ptr<sd::Session> s;
    while (!s) {
      pollfd p{commands, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1) return;  // asked for nothing, or the test ended
      s = server.accept(100);
    }
    DemoDay day;
    if (!day.open(*s)) return;
    sd::DemoMarket& market = day.market;
    sd::DemoTrading& desk = day.desk;
    int32_t steps = 0;
    char command[5];
    while (::read(commands, command, sizeof command) == sizeof command && !s->closed()) {
      int32_t count = 0;
      std::memcpy(&count, command + 1, sizeof count);
      if (command[0] == 'T') {
        int64_t first = 0;
        for (int32_t n = 0; n < count; ++n) {
          const sd::DemoTrade t =
              desk.fill(*s, 1000, n % 2 == 1, 15000 + n % 100, 1 + n % 7, sd::DemoAccounts::kShareAccount);
          if (n == 0) first = t.number;
        }
        tell(reports, {'T', count, first, 0});
      } else {
        for (int32_t n = 0; n < count; ++n) market.step(*s);
        steps += count;
        double price = 0;
        if (const sd::DemoSecurity* gazp = market.security(1000)) {
          price = gazp->price;
          for (int i = 0; i < gazp->scale; ++i) price /= 10;
        }
        tell(reports, {'S', steps, 0, price});
      }
    }
    s->stop_serving();
  }

  friend bool serving_role();
  int commands_[2] = {-1, -1};
  int reports_[2] = {-1, -1};
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// Whether this process is the server of a soak (and has served it).
bool serving_role() {
  if (std::getenv(SoakServer::kServerRole) == nullptr) return false;
  SoakServer::serve();
  return true;
}

int column_titled(const TableWnd& t, const std::u16string& title) {
  for (int c = 0; c < t.list().column_count(); ++c) {
    if (t.list().column_title(c) == title) return c;
  }
  return -1;
}

// Trade numbers are whole numbers carried as doubles.
std::string number_text(double n) { return std::to_string(std::llround(n)); }

// How often each trade number occurs.
using Counts = std::map<std::string, int>;

bool each_once(const Counts& counts, const Counts& sent, std::string* first_wrong) {
  if (counts == sent) return true;
  for (const auto& [number, n] : sent) {
    const auto it = counts.find(number);
    if (it == counts.end() || it->second != n) {
      *first_wrong = number + " x" + std::to_string(it == counts.end() ? 0 : it->second);
      return false;
    }
  }
  *first_wrong = "a trade the server never sent";
  return false;
}

TEST(SoakEndToEnd, EveryTradeOnceInEveryTableAndAHeapThatKeepsItsSizeUnderTheMarket) {
  if (serving_role()) return;
  SoakServer server;
  ASSERT_NE(server.port(), 0);
  write_demo_connection(server.port(), "global_filter=0\nquotes_depth=5\n");
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
  ui::HeadlessUi ui({}, false);
  DemoTerminal run(ui.script());
  ASSERT_TRUE(run.app().init_instance());
  DataFeedManager& m = run.m();
  const auto log = [] { return test::read_file_bytes(test::test_dir() / "infolog.txt"); };
  test_e2e::pick_gazprom_and_every_share(ui.script());
  test_e2e::connect_to_demo(run.app(), ui.script());
  ASSERT_TRUE(m.connected()) << log();
  ASSERT_TRUE(wait_for([&] { return m.started() && m.tables().classes.size() == 2; })) << log();

  auto* trades = test_e2e::open_window<TradesWnd>(run.app(), cmd::trades);
  ASSERT_NE(trades, nullptr);
  ASSERT_NE(test_e2e::open_window<QuotesWnd>(run.app(), cmd::quotes), nullptr);
  ASSERT_NE(test_e2e::open_window<DataWnd>(run.app(), cmd::current_params), nullptr);
  const int number_column = column_titled(*trades, to_wide(cp1251("N Сделки")));
  ASSERT_GE(number_column, 0);

  // The burst.
  server.ask('T', kBurstTrades);
  SoakServer::Report burst;
  bool reported = false;
  ASSERT_TRUE(wait_for([&] { return reported || (reported = server.next_report(&burst, 0)); }, 120));
  ASSERT_EQ(burst.kind, 'T');
  ASSERT_TRUE(wait_for([&] { return trades->list().item_count() >= kBurstTrades; }, 120))
      << trades->list().item_count() << " rows in the trades window";
  test_e2e::wait_for([] { return false; }, 0);  // nothing more may come
  Counts sent;
  for (int32_t n = 0; n < kBurstTrades; ++n) ++sent[number_text(static_cast<double>(burst.first + n))];
  Counts library, table, window;
  for (uint32_t n = 0; n < static_cast<uint32_t>(kBurstTrades) + 10; ++n) {
    KelapiTradeRecord r{};
    if (kelapi_client().get_trade(n, &r) == KELAPI_OK) ++library[number_text(r.trade_number)];
  }
  for (const auto& t : m.tables().trades) ++table[number_text(t->trade_number)];
  for (int row = 0; row < trades->list().item_count(); ++row) {
    ++window[to_narrow(trades->list().item_text(row, number_column))];
  }
  std::string wrong;
  EXPECT_TRUE(each_once(library, sent, &wrong)) << "the library's table: " << wrong;
  EXPECT_TRUE(each_once(table, sent, &wrong)) << "the terminal's table: " << wrong;
  EXPECT_TRUE(each_once(window, sent, &wrong)) << "the trades window: " << wrong;

  // The market moves: values, the order book, the price lists. Whatever
  // their handlers keep replaces what they kept.
  // Moves the market `steps` times, 100 at a time, each hundred handled
  // before the next. The headless screen's record of every drawing is the
  // test's, not the terminal's: it is emptied after each hundred, so that
  // it keeps the room of one hundred's drawings.
  const auto moved = [&](int32_t steps) {
    for (int32_t done = 0; done < steps; done += kStepsAtATime) {
      server.ask('S', kStepsAtATime);
      SoakServer::Report r;
      bool got = false;
      if (!wait_for([&] { return got || (got = server.next_report(&r, 0)); }, 120) || r.kind != 'S') return false;
      const bool shown = wait_for(
          [&] {
            const ClassRecord* shares = m.tables().find_class("TQBR");
            const SecurityRecord* gazp = shares != nullptr ? shares->find_security(std::string("GAZP")) : nullptr;
            if (gazp == nullptr) return false;
            const double last = m.tables().values.get_value(gazp->value_row, m.tables().values.find_column("LAST"));
            return std::fabs(last - r.price) < 1e-6;
          },
          120);
      if (!shown) return false;
      ui.clear_screen_records();
    }
    return true;
  };
  ASSERT_TRUE(moved(kWarmSteps)) << log();
  // The library keeps every value entry of the day by design (and says how
  // much it holds), and the headless screen's record of drawings is the
  // test's: emptied after each hundred moves, it keeps its room, which
  // doubles whenever a hundred moves draw more than any before. What the
  // process holds beyond those two stays put.
  const auto held = [&] {
    const std::size_t record = ui.screen_records().capacity() * sizeof(ui::CanvasRecord);
    return static_cast<double>(test::heap_in_use()) - static_cast<double>(KelapiGetAllocMemSize()) -
           static_cast<double>(record);
  };
  // The figure after each hundred moves. Between the messages of a hundred
  // and their drawing the process holds a few hundred kilobytes more for a
  // moment (buffers on their way, queued events): the lowest figure of the
  // first stretch of the window and of its last stretch are the levels the
  // heap settles to, and those are compared.
  std::vector<double> figures;
  const std::size_t library_before = KelapiGetAllocMemSize();
  for (int done = 0; done < kSoakSteps; done += kStepsAtATime) {
    ASSERT_TRUE(moved(kStepsAtATime)) << log();
    figures.push_back(held());
  }
  const std::size_t library_after = KelapiGetAllocMemSize();
  const auto lowest = [&](std::size_t from, std::size_t to) {
    return *std::min_element(figures.begin() + static_cast<std::ptrdiff_t>(from),
                             figures.begin() + static_cast<std::ptrdiff_t>(to));
  };
  const std::size_t stretch = static_cast<std::size_t>(kSettleStretch / kStepsAtATime);
  const double before = lowest(0, stretch);
  const double after = lowest(figures.size() - stretch, figures.size());
  const double per_step = (after - before) / (kSoakSteps - kSettleStretch);
  std::string each;
  for (const double f : figures) each += " " + std::to_string(std::llround(f - figures.front()));
  // ThreadSanitizer's allocator keeps caches of its own that grow with a
  // run's threads and frees: the heap's figure is judged in the other builds.
  if (!test::kThreadSanitizer) {
    EXPECT_LT(per_step, 200.0) << "beyond the library's tables and the screen's record: " << before << " -> "
                               << after << " bytes over " << kSoakSteps - kSettleStretch
                               << " market moves (after each hundred, from the first:" << each
                               << "; the library's own: " << library_before << " -> " << library_after << ")";
  }
  EXPECT_EQ(trades->list().item_count(), kBurstTrades) << "the market added no trade";
}

}  // namespace
}  // namespace kelda::terminal
