// The whole demo market of the server double for the terminal's window
// tests: prices, books, the trading desk, the demo client's limits and news,
// served to one client at a time and moved every few milliseconds. Every
// third step the demo client trades GAZP and every fifth a news item comes.
// Threading: one thread of its own; the accessors are safe from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "server_double/demo_accounts.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "server_double/server_double.h"

namespace kelda::terminal {

// The demo market, desk and client accounts of one connection: `open` takes
// the client's handshake and serves the market's opening and the desk's
// description; false when the handshake fails.
struct DemoDay {
  server_double::DemoMarket market{7};
  server_double::DemoTrading desk{market};
  server_double::DemoAccounts accounts;

  bool open(server_double::Session& s) {
    server_double::HandshakeScript script;
    script.permissions = 0xC000;
    if (!s.handshake(script)) return false;
    market.attach(s);
    accounts.attach(s);
    desk.attach(s);
    s.serve();
    market.open(s);
    desk.describe(s);
    return true;
  }
};

class DemoSession {
 public:
  // `hold_prices`: the market's prices stay put while everything else
  // moves at each step (DemoMarket::hold_prices).
  explicit DemoSession(int step_ms = 20, bool hold_prices = false)
      : step_ms_(step_ms), hold_prices_(hold_prices), thread_([this] { run(); }) {}
  ~DemoSession() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return server_.port(); }

 private:
  void run() {
    namespace sd = server_double;
    while (!stop_) {
      std::unique_ptr<sd::Session> s = server_.accept(100);
      if (!s) continue;
      DemoDay day;
      day.market.hold_prices(hold_prices_);
      if (!day.open(*s)) continue;
      sd::DemoMarket& market = day.market;
      sd::DemoTrading& desk = day.desk;
      sd::DemoAccounts& accounts = day.accounts;
      for (int step = 1; !stop_ && !s->closed() && !s->wait_for(sd::kLogout, step_ms_); ++step) {
        market.step(*s);
        desk.step(*s);
        if (step % 3 == 0) {
          if (const sd::DemoSecurity* gazp = market.security(1000)) {
            accounts.trade(*s, "GAZP", step % 6 == 0 ? -10 : 10, gazp->price / 100.0);
          }
        }
        if (step % 5 == 0) accounts.publish_news(*s, market.time_of_day());
      }
      s->stop_serving();
    }
  }

  server_double::ServerDouble server_;
  int step_ms_;
  bool hold_prices_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kelda::terminal
