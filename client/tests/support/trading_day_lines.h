// The trading-day harness's rule files and tick line: what the caller
// books of them through the day and holds at the close, held to what the
// server sent and to a model of the market's trades written here (not the
// server double's own code), over any day, one that passes midnight too.
//
// The caller's thread calls everything here; a line's bars come on the
// library's threads (under the library's lock: the line takes only its
// own). Reads through the library's C interface only.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "keldaapi/keldaapi.h"

#include "server_double/demo_feeds.h"
#include "trading_day_feeds.h"

namespace kelda::kelapi::test::day {

// The rule files the caller asks for on each link. A link's end (or the
// library's) empties the library's table of requests: a number asked for
// on an earlier link reads nothing after.
class RuleFileRequests {
 public:
  // A new link (or a new library): the requests so far were of earlier ones.
  void new_link();
  // Asks for a firm's rule file once on this link; the library's answer
  // (KELAPI_E_ALREADY_BOOKED when this link asked already).
  KelapiResult book(const char* firm);
  // At the close, on a started link that asked for `firm`'s file and for an
  // unknown firm's before it: the firm's file reads whole, `name` with the
  // server's `text` (1251); the unknown firm's request, refused by the
  // server, and every request of an earlier link read nothing. Empty when
  // all holds.
  std::string faults(const std::string& firm, const std::string& name, const std::string& text) const;

 private:
  std::vector<std::pair<std::string, uint16_t>> asked_;  // this link's, by firm
  std::vector<uint16_t> earlier_;                        // earlier links'
};

// A tick line (period 0) of a security: every bar handed to its callback,
// in the order they came, as "YYYYMMDD HHMMSS price volume" (price in units
// of the scale). Unregistered at release() or at its end, which comes before
// the library's; the ticks it got stay readable after its release.
class TickLine {
 public:
  TickLine() = default;
  TickLine(const TickLine&) = delete;
  TickLine& operator=(const TickLine&) = delete;
  KelapiResult start(const HeldSecurity& s);
  void release();
  std::vector<std::string> ticks() const;

 private:
  static int on_bar(int32_t line, const KelapiDataLineBar* bar, uintptr_t context, const void* registration);
  mutable std::mutex mutex_;
  int scale_ = 0;
  std::vector<std::string> ticks_;
  LineRegistration registration_;
};

// The ticks a tick line of the security holds once the day's trades came:
// one per trade in the day's order, on the trading date, or on the calendar
// day after it for a trade past midnight (earlier in the day than the
// first).
std::vector<std::string> model_ticks(const std::vector<server_double::DemoMarketTrade>& trades, int32_t security_id,
                                     int32_t trading_date);

// A line of one parameter's values (period 0: a point a value) of a
// security: the last value handed for each moment, in units of the scale.
// Unregistered at its end, which comes before the library's.
class ParamLine {
 public:
  ParamLine() = default;
  ParamLine(const ParamLine&) = delete;
  ParamLine& operator=(const ParamLine&) = delete;
  // Sets the class's filter to the parameter of this security alone (the
  // server sends values of what the filter names) and starts the line.
  KelapiResult start(const HeldSecurity& s, const char* param);
  bool started() const { return registration_.started(); }
  std::map<std::pair<uint32_t, uint32_t>, int64_t> points() const;  // by date and time

 private:
  static int on_bar(int32_t line, const KelapiDataLineBar* bar, uintptr_t context, const void* registration);
  mutable std::mutex mutex_;
  int scale_ = 0;
  std::map<std::pair<uint32_t, uint32_t>, int64_t> points_;
  LineRegistration registration_;
};

// How a line of LAST differs from the trades of the security: every point
// at the moment of a trade of the day (on the calendar day after the
// trading date past midnight) with its price, and the day's last trade
// there. Empty when it holds.
std::string last_line_faults(const std::map<std::pair<uint32_t, uint32_t>, int64_t>& points,
                             const std::vector<server_double::DemoMarketTrade>& trades, int32_t security_id,
                             int32_t trading_date);

}  // namespace kelda::kelapi::test::day
