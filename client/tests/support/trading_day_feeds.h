// The trading-day harness's check of the market feeds at the close: the
// minute bars of a security and the all-trades table the caller reads,
// held to a model of the market's trades written here (not the server
// double's own bars), over any day, one that passes midnight too.
//
// The caller's thread, the library started; reads through the library's C
// interface only.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "keldaapi/keldaapi.h"

#include "server_double/demo_feeds.h"

namespace kelda::kelapi::test::day {

// Where the library holds a security: its class and security numbers and
// its scale.
struct HeldSecurity {
  uint32_t class_number = 0;
  uint32_t security_number = 0;
  int scale = 0;
};

// Every security of the classes the library lists, by security code.
std::map<std::string, HeldSecurity> held_securities();

// The minute bars the trades of one security make, in the day's order, as
// "HHMM00 open/high/low/close volume" with prices in units of the scale:
// the trades come in the day's order (past midnight too), and a trade in
// another minute than the last bar's begins a bar.
std::vector<std::string> model_minutes(const std::vector<server_double::DemoMarketTrade>& trades,
                                       int32_t security_id);
// The minute bars the library holds for the security, read the same way
// (empty with the result when the read is refused).
std::vector<std::string> read_minutes(const HeldSecurity& s, std::string& refusal);

// A data line's registration as a line of the harness holds it: started
// once registered, unregistered at release() or at its end. Declared as its
// owner's last member, it ends first, before what the line's callbacks use.
class LineRegistration {
 public:
  LineRegistration() = default;
  LineRegistration(const LineRegistration&) = delete;
  LineRegistration& operator=(const LineRegistration&) = delete;
  ~LineRegistration() { release(); }
  // Keeps the line a registration gave (`registered`: its result) and starts it.
  KelapiResult start(KelapiResult registered, int32_t id) {
    if (registered != KELAPI_OK) return registered;
    id_ = id;
    return KelapiDataLineStart(id);
  }
  void release() {
    if (id_ >= 0) KelapiUnregisterDataLine(id_);
    id_ = -1;
  }
  bool started() const { return id_ >= 0; }

 private:
  int32_t id_ = -1;
};

// A data line of one-minute bars of a security as its caller keeps it: the
// last bar handed for each moment, as "YYYYMMDD HHMM00 open/high/low/close
// volume" in the moments' order. start() registers and starts it (the
// caller's thread); its bars come on the library's threads (under the
// library's lock: the line takes only its own). The line is unregistered
// at its end, which comes before the library's.
class MinuteLine {
 public:
  MinuteLine() = default;
  MinuteLine(const MinuteLine&) = delete;
  MinuteLine& operator=(const MinuteLine&) = delete;
  KelapiResult start(const HeldSecurity& s);
  // The bars from `date` on (the line holds the days before too, from the
  // server's archive).
  std::vector<std::string> bars(uint32_t date) const;

 private:
  static int on_bar(int32_t line, const KelapiDataLineBar* bar, uintptr_t context, const void* registration);
  mutable std::mutex mutex_;
  int scale_ = 0;
  std::map<std::pair<uint32_t, uint32_t>, std::string> bars_;  // by date and time
  LineRegistration registration_;
};

// The bars a one-minute line of the security holds once the trades came:
// model_minutes()'s, each on the trading date, or on the calendar day after
// it for a minute past midnight (earlier than the day's first).
std::vector<std::string> model_line(const std::vector<server_double::DemoMarketTrade>& trades, int32_t security_id,
                                    int32_t trading_date);

// Reads each of the day's all-trades rows once (a read-once library lets
// it go) and says how the rows differ from the trades: the same sequence,
// security, price, quantity, time and the trading date. `codes` maps the
// server ids to security codes. Empty when every row matches.
std::string all_trades_faults(const std::vector<server_double::DemoMarketTrade>& trades,
                              const std::map<int32_t, std::string>& codes,
                              const std::map<std::string, HeldSecurity>& held, int32_t trading_date);

}  // namespace kelda::kelapi::test::day
