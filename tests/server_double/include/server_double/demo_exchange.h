// The demo server's trading day: one demo market, one set of demo accounts
// and one trading desk for the whole server, shared by every link, as a
// real server keeps them. A link that comes back (a reconnect, a restarted
// terminal) finds the day's orders, trades, stop orders and books where it
// left them.
//
// The day is served to one link at a time: a new link takes it over, and
// the link before is dropped (a terminal that reconnects has left its old
// link already; one that did not is gone).
//
// With a state file, the day outlives the server: after every move of the
// market and every transaction the file is written whole (a temporary file
// renamed over it), and a server started on the same file goes on with the
// same day, its clock, prices, rows and books, numbering on from the last
// row. Without one, every start is a new trading session: the day's key
// carries the start's moment, so that a client holding rows of an earlier
// start takes the day as a new one and never meets a row number twice.
//
// Use: construct; for each link: begin() after the negotiation, step() for
// each move of the market while the link is there and not superseded(),
// end() when it leaves. request_next_day() (async-signal-safe) asks for the
// next trading day, made at the next step() or idle() (call idle() now and
// then while no link is there).
//
// Threading: begin(), step(), end() on the link's own thread; idle() on any
// thread; the serve thread runs the handlers; an internal mutex keeps one
// link at a time. Never throws except std::bad_alloc and std::system_error.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "server_double/demo_accounts.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "server_double/server_double.h"

namespace kelda::server_double {

class DemoExchange {
 public:
  struct Options {
    uint32_t seed = 1;
    // The trading day (YYYYMMDD) to open; 0: the state file's day, or
    // DemoMarket::kTradingDate. A day other than the state file's starts
    // anew (the books of the day opening as at the first start), its rows
    // numbered on from the file's.
    int32_t date = 0;
    std::string state_file;  // empty: none
    // A news item comes every this many moves.
    int news_every = 15;
  };
  explicit DemoExchange(const Options& options);
  ~DemoExchange();
  DemoExchange(const DemoExchange&) = delete;
  DemoExchange& operator=(const DemoExchange&) = delete;

  // The link takes the day over: waits for the link before to leave
  // (dropping it), attaches the market, accounts and desk, serves the link
  // and opens the day on it.
  void begin(Session& s);
  // One move of the market, the desk's stop orders and the futures margins;
  // a news item now and then; the next trading day when it was asked for.
  void step(Session& s);
  // A newer link waits for this one.
  bool superseded(const Session& s) const;
  // The link leaves: its serving stops, the day is saved.
  void end(Session& s);
  // The next trading day, at the next step() or idle(). Async-signal-safe.
  void request_next_day() { next_day_wanted_.store(true); }
  // Makes the next trading day asked for while no link is there.
  void idle();
  // Whether the state file held the day this server goes on with.
  bool restored() const { return saved_.whole; }

  DemoMarket& market() { return market_; }
  DemoAccounts& accounts() { return accounts_; }
  DemoTrading& desk() { return desk_; }

 private:
  // The next day on the link (null: none), under link_mutex_.
  void next_day(Session* s);
  void save();
  void save_locked();  // under save_mutex_

  // What the state file held (or the options give, without one).
  struct Saved {
    uint32_t seed = 1;
    int32_t first_date = DemoMarket::kTradingDate;
    std::vector<int32_t> past_days;  // the moves of each day before today
    int32_t steps = 0;
    int32_t last_entry = -1;
    std::string desk, accounts;
    bool whole = false;  // the day goes on from the file
    int64_t next_number = 0;  // the file's next row number, when the day starts anew
  };
  static Saved read_saved(const Options& options);

  Options options_;
  Saved saved_;
  DemoMarket market_;
  DemoAccounts accounts_;
  DemoTrading desk_;
  mutable std::mutex link_mutex_;
  std::condition_variable link_left_;
  Session* current_ = nullptr;  // under link_mutex_
  int waiting_ = 0;             // links waiting for the day, under link_mutex_
  std::atomic<bool> next_day_wanted_{false};
  std::atomic<int> steps_{0};
  std::mutex save_mutex_;
  std::vector<int32_t> past_days_;  // under save_mutex_
};

}  // namespace kelda::server_double
