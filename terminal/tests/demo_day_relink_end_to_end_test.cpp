// The demo trading day across links, offscreen on the Qt backend: the
// terminal trades, disconnects and connects again (its library let go and
// started again on the same work folder), the demo server is stopped and
// started again on its state file, an order beyond the client's limits is
// refused, and the terminal is ended and started again on its work folder
// (as a program of its own: one terminal a process) to trade once more;
// after each, the terminal's trades and books are what a small model of the
// day's own trades says (worked out here from the trades as the desk made
// them, kept by the test across the server's restart), and no trade or
// order of the day is shown twice or lost.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "demo_server.h"
#include "end_to_end_support.h"
#include "keldaapi/keldaapi.h"
#include "keldaapi/keldaapi_transactions.h"
#include "offscreen_terminal_ui.h"
#include "platform/number_text.h"
#include "program_run.h"
#include "server_double/demo_accounts.h"
#include "server_double/demo_exchange.h"
#include "server_double/server_double.h"
#include "terminal/main_frame.h"
#include "terminal/terminal_app.h"
#include "testsupport/test_dir.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/window.h"

#include "qt_thread_suppressions.h"

namespace kelda::terminal::demo_relink {
namespace {

namespace sd = server_double;
using test_e2e::wait_for;

// The demo server's day on a loopback port, kept in a state file: one link
// at a time, the market moving only by move(), or after keep_moving() every
// 50 ms while a link is there.
class DayServer {
 public:
  DayServer(const std::filesystem::path& state, uint16_t port)
      : exchange_(sd::DemoExchange::Options{11, 0, state.string(), 0}), server_(port), thread_([this] { run(); }) {}
  ~DayServer() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return server_.port(); }
  void move(int n) { wanted_ += n; }
  // From now on the market moves on its own, its prices held still
  // (DemoMarket::hold_prices): a program's session finds its values moving
  // whenever it asks for them, and its buy priced from the book's offer
  // meets that offer however long the program takes to send it.
  void keep_moving() {
    exchange_.market().hold_prices(true);
    moving_ = true;
  }
  int steps() const { return done_.load(); }
  sd::DemoExchange& exchange() { return exchange_; }

 private:
  void run() {
    while (!stop_) {
      std::unique_ptr<sd::Session> s = server_.accept(100);
      if (!s) continue;
      sd::HandshakeScript script;
      script.permissions = 0xC000;
      if (!s->handshake(script)) continue;
      exchange_.begin(*s);
      while (!stop_ && !s->closed() && !s->wait_for(sd::kLogout, moving_ ? 50 : 5)) {
        if (moving_) {
          exchange_.step(*s);
        } else if (done_ < wanted_) {
          exchange_.step(*s);
          ++done_;
        }
      }
      exchange_.end(*s);
    }
  }

  sd::DemoExchange exchange_;
  sd::ServerDouble server_;
  std::atomic<bool> stop_{false};
  std::atomic<int> wanted_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> moving_{false};
  std::thread thread_;
};

// The books the day's own trades make from the opening books, and the
// trade numbers the day has given.
struct DayModel {
  double money = 1000000.0;
  std::map<std::string, double> held = {{"GAZP", 1000}, {"SBER", 500}};
  std::map<int64_t, sd::DemoTrade> trades;  // by number
  void take(const std::vector<sd::DemoTrade>& desk) {
    for (const sd::DemoTrade& t : desk) {
      if (!trades.emplace(t.number, t).second) continue;
      const double q = t.sell ? -t.quantity : t.quantity;
      held[t.security == 1000 ? "GAZP" : "SBER"] += q;
      money -= q * t.price / 100.0;
    }
  }
};

// The numbers a line of the terminal program's output gives after `head`
// ("KeldaMobile: trades shown: 5002 5004"), in its order; empty when no
// line starts so.
std::vector<int64_t> numbers_after(const std::string& out, std::string_view head) {
  std::vector<int64_t> numbers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(head, 0) != 0) continue;
    std::istringstream words(line.substr(head.size()));
    for (int64_t n = 0; words >> n;) numbers.push_back(n);
  }
  return numbers;
}

// The terminal shows the model's trades (each number once) and books.
::testing::AssertionResult terminal_follows(DataFeedManager& m, const DayModel& model) {
  if (!wait_for([&] {
        const Tables& t = m.tables();
        if (t.trades.size() != model.trades.size() || t.money_limits.size() != 1) return false;
        std::set<int64_t> numbers;
        for (const auto& r : t.trades) numbers.insert(static_cast<int64_t>(r->trade_number));
        for (const auto& [number, trade] : model.trades) {
          if (numbers.count(number) == 0) return false;
        }
        if (std::abs(t.money_limits[0]->current_balance - model.money) > 0.005) return false;
        for (const auto& row : t.depo_limits) {
          const std::string code = row->record.security;
          if (model.held.count(code) && std::abs(row->record.quantity3 - model.held.at(code)) > 0.5) return false;
        }
        return true;
      })) {
    const Tables& t = m.tables();
    return ::testing::AssertionFailure()
           << "the terminal has " << t.trades.size() << " trades of " << model.trades.size() << ", money "
           << (t.money_limits.empty() ? 0.0 : t.money_limits[0]->current_balance) << " of " << model.money;
  }
  return ::testing::AssertionSuccess();
}

TEST(DemoDayRelinks, ReconnectsRestartsAndRefusalsKeepTheDaysBooks) {
  const std::filesystem::path state = test::test_dir() / "demo-day-state.txt";
  auto server = std::make_unique<DayServer>(state, 0);
  const uint16_t port = server->port();
  write_demo_connection(port, "global_filter=0\n");
  test_e2e::OffscreenTerminalUi offscreen;
  const std::shared_ptr<ui::ScriptedServices>& script = offscreen.script;
  DayModel model;
  uint32_t trans = 0;
  const std::string shares = sd::DemoAccounts::kShareAccount, client = sd::DemoAccounts::kClient;
  const auto replies = [&] { return server->exchange().desk().replies(); };
  // An order of a share at a price that crosses the book (a buy far above
  // it, a sell far below); waits for the desk's reply and takes the trades.
  const auto order = [&](const char* sec, bool buy, int quantity, const char* price) {
    const std::size_t before = replies().size();
    EXPECT_EQ(KelapiDoTransactionNewOrder(++trans, "TQBR", sec, shares.c_str(), price,
                                          std::to_string(quantity).c_str(), client.c_str(), (buy ? 0x1u : 0u) | 0x2u),
              KELAPI_OK);
    EXPECT_TRUE(wait_for([&] { return replies().size() == before + 1; })) << sec;
    const std::vector<sd::DemoReply> r = replies();
    model.take(server->exchange().desk().trades());
    return r.empty() ? sd::DemoReply{} : r.back();
  };
  const auto connect = [&](TerminalApp& app) {
    test_e2e::connect_to_demo(app, *script);
    return wait_for([&] { return app.data().connected() && app.data().started(); });
  };
  const auto disconnect = [&](TerminalApp& app) {
    ui::send_message(app.frame()->hwnd(), ui::wm::command, cmd::disconnect);
    return wait_for([&] { return !app.data().connected(); });
  };
  {
    TerminalApp app;
    ASSERT_TRUE(app.init_instance());
    ASSERT_TRUE(connect(app)) << test::read_file_bytes(test::test_dir() / "infolog.txt");
    server->move(2);
    ASSERT_TRUE(wait_for([&] { return server->steps() == 2; }));
    EXPECT_EQ(order("GAZP", true, 7, "999.00").status, sd::kReplyAccepted);
    EXPECT_EQ(order("SBER", false, 20, "1.00").status, sd::kReplyAccepted);
    ASSERT_EQ(model.trades.size(), 2u);
    ASSERT_TRUE(terminal_follows(app.data(), model));

    // "Разорвать соединение", then "Установить соединение": the day is the
    // server's, the link's new.
    ASSERT_TRUE(disconnect(app));
    ASSERT_TRUE(connect(app));
    EXPECT_TRUE(terminal_follows(app.data(), model)) << "after a reconnect";
    EXPECT_EQ(order("GAZP", false, 3, "1.00").status, sd::kReplyAccepted);
    EXPECT_TRUE(terminal_follows(app.data(), model)) << "a trade after the reconnect";

    // Once more, the market having moved while the terminal was away.
    ASSERT_TRUE(disconnect(app));
    ASSERT_TRUE(connect(app));
    server->move(3);
    ASSERT_TRUE(wait_for([&] { return server->steps() == 5; }));
    EXPECT_TRUE(terminal_follows(app.data(), model)) << "after the second reconnect";
    EXPECT_EQ(order("SBER", true, 4, "999.00").status, sd::kReplyAccepted);
    EXPECT_TRUE(terminal_follows(app.data(), model)) << "a trade after the second reconnect";

    // The demo server stopped and started again on its state file, on the
    // same port: the day goes on, its numbers after the last.
    ASSERT_TRUE(disconnect(app));
    server.reset();
    server = std::make_unique<DayServer>(state, port);
    ASSERT_TRUE(server->exchange().restored());
    ASSERT_TRUE(connect(app));
    EXPECT_TRUE(terminal_follows(app.data(), model)) << "after the server's restart";
    const int64_t last = model.trades.rbegin()->first;
    EXPECT_EQ(order("GAZP", true, 2, "999.00").status, sd::kReplyAccepted);
    ASSERT_EQ(model.trades.size(), 5u) << "every trade of the day once";
    EXPECT_GT(model.trades.rbegin()->first, last) << "a number of the day given again";
    EXPECT_TRUE(terminal_follows(app.data(), model)) << "a trade after the server's restart";

    // Beyond the limits: a buy worth more than the money and its limit, a
    // sell of more than is held. Refused with the broker's text; nothing
    // moves.
    const double money = model.money;
    const sd::DemoReply too_dear = order("GAZP", true, 100000, "999.00");
    EXPECT_EQ(too_dear.status, sd::kReplyRefused);
    EXPECT_EQ(too_dear.text.rfind("Заявка отвергнута: недостаточно средств", 0), 0u) << too_dear.text;
    const sd::DemoReply too_many = order("SBER", false, 5000, "1.00");
    EXPECT_EQ(too_many.status, sd::kReplyRefused);
    EXPECT_EQ(too_many.text.rfind("Заявка отвергнута: недостаточно бумаг SBER", 0), 0u) << too_many.text;
    EXPECT_EQ(model.money, money);
    EXPECT_EQ(model.trades.size(), 5u);
    server->move(1);
    ASSERT_TRUE(wait_for([&] { return server->steps() == 1; }));
    EXPECT_TRUE(terminal_follows(app.data(), model)) << "after the refusals";
    test_e2e::exit_through_menu(app, *script);
    ASSERT_TRUE(wait_for([&] { return !app.data().connected(); }));
  }

  // The terminal started again on its work folder, the demo server still
  // in the day: the program's scripted session logs in, buys from the order
  // book and prints what its orders and trades windows show, and the
  // client's money and holdings. Every row of the day is there once, the
  // session's own after the earlier ones.
  const std::filesystem::path home = test::test_dir();
  const std::filesystem::path out = home / "restarted-terminal.txt";
  const std::size_t orders_before = server->exchange().desk().orders().size();
  server->keep_moving();
  ASSERT_EQ(test_program::run_program({KELDA_TERMINAL_PROGRAM, "--scripted-session=" + (home / "shots").string(),
                                       "--user=demo", "--password=demo"},
                                      out, {"KELDAMOBILE_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"}),
            0)
      << test_program::read_text(out) << test::read_file_bytes(home / "infolog.txt");
  const std::string shown = test_program::read_text(out);
  model.take(server->exchange().desk().trades());
  ASSERT_EQ(model.trades.size(), 6u) << "the restarted terminal's buy traded\n" << shown;
  std::vector<int64_t> trades;
  for (const auto& [number, trade] : model.trades) trades.push_back(number);
  EXPECT_EQ(numbers_after(shown, "KeldaMobile: trades shown:"), trades) << shown;
  std::vector<int64_t> orders;
  for (const sd::DemoOrder& o : server->exchange().desk().orders()) orders.push_back(o.number);
  ASSERT_EQ(orders.size(), orders_before + 1) << shown;
  EXPECT_EQ(numbers_after(shown, "KeldaMobile: orders shown:"), orders) << shown;
  EXPECT_NE(shown.find("KeldaMobile: money " + platform::fixed_text(model.money, 2) + "\n"), std::string::npos)
      << shown;
  for (const auto& [code, quantity] : model.held) {
    EXPECT_NE(shown.find("KeldaMobile: holds " + code + " " + platform::fixed_text(quantity, 0) + "\n"),
              std::string::npos)
        << code << "\n" << shown;
  }
}

}  // namespace
}  // namespace kelda::terminal::demo_relink
