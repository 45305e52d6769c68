// The demo market's market-wide feeds: every trade of the demo securities
// (the all-trades feed), the minute bars built from them, and a price-bar
// history of the previous day (for prices and for every parameter) around
// the security's previous closing price, so that the history and today's
// trades make one chart, served to one client session on request.
//
// Use: attach() to a session before it serve()s (it answers the all-trades
// request and cancel, the minute-bar request and cancel, and the history
// request of the bar archive); call trade()
// for each trade the market makes. The accessors give the state so far.
//
// Threading: the session's serve thread runs the handlers while another
// thread calls trade(); one mutex guards the state. Never throws except
// std::bad_alloc.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "server_double/server_double.h"

namespace kelda::server_double {
enum class MinutesAnswer;
}

namespace kelda::server_double {

struct DemoMarketTrade {
  int32_t sequence;
  int32_t security;
  int32_t price;
  int32_t quantity;
  int32_t time;  // HHMMSS
};

struct DemoMinute {
  int32_t time;  // HHMM00
  int32_t open, high, low, close, volume;
  bool operator==(const DemoMinute&) const = default;
};

class DemoFeeds {
 public:
  explicit DemoFeeds(int32_t trade_date) : first_date_(trade_date), trade_date_(trade_date) {}

  void attach(Session& s);
  // The previous closing price of a security (in units of its scale): the
  // level its history moves around. A security without one gets 10000.
  void set_previous_close(int32_t security, int32_t price);
  // A trade: kept, sent while the client wants all trades (0x8025), and
  // sent as a tick (0x802C) while it wants the security's minute bars.
  // Without a session the trade is only kept (a market replaying its day).
  void trade(Session* s, int32_t security, int32_t price, int32_t quantity, int32_t time);
  // The next trading day (YYYYMMDD): its date on every trade and bar from
  // now on; today's minutes join the history, and the day's trades and
  // minute bars begin anew (the feed's numbers from 0), as the client's
  // tables do at a new trading session.
  void new_day(int32_t date);
  int32_t trade_date() const;
  // How a request for minute bars is answered (demo_minutes_answer.h); the
  // whole day's minutes unless set.
  void set_minutes_answer(MinutesAnswer answer);

  int32_t trades() const;
  // Every trade so far, in the feed's order.
  std::vector<DemoMarketTrade> trade_list() const;
  std::vector<DemoMinute> minutes(int32_t security) const;
  // The bars of the days before today that a history request of the
  // period gets, every period put together from the same minutes: those of
  // a made-up day before the first trading day (10:00 to 18:59, around the
  // security's previous closing price; its last minute closes at it) and
  // those of every day the market has traded since. A period in minutes
  // gets a bar a period from midnight on; a week's bar (period -2) is dated
  // on the Sunday that begins its week, a month's (-3) on its first day, a
  // day's (any other) on the day.
  struct HistoryBar {
    int32_t date, time;
    double open, high, low, close, volume;  // prices in units of the scale
  };
  std::vector<HistoryBar> history(int32_t security, int32_t period) const;

 private:
  void send_trade(Session& s, const DemoMarketTrade& t);
  void send_history(Session& s, int32_t security, int32_t named);
  std::vector<HistoryBar> history_locked(int32_t security, int32_t period) const;
  std::vector<DemoMinute> made_up_day(int32_t security) const;
  // A price series (parameter -1) or a parameter's series: the same bars.
  void send_archive(Session& s, int32_t security, int32_t parameter, int32_t period);

  mutable std::mutex mutex_;
  int32_t first_date_;
  int32_t trade_date_;
  std::vector<std::pair<int32_t, std::map<int32_t, std::vector<DemoMinute>>>> past_;  // date, minutes
  std::vector<DemoMarketTrade> trades_;
  std::map<int32_t, std::vector<DemoMinute>> minutes_;
  std::map<int32_t, int32_t> previous_close_;
  bool all_trades_ = false;
  MinutesAnswer minutes_answer_{};
  std::set<int32_t> minute_subscribers_;
};

}  // namespace kelda::server_double
