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
#include <string>
#include <vector>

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

// Reads each of the day's all-trades rows once (a read-once library lets
// it go) and says how the rows differ from the trades: the same sequence,
// security, price, quantity, time and the trading date. `codes` maps the
// server ids to security codes. Empty when every row matches.
std::string all_trades_faults(const std::vector<server_double::DemoMarketTrade>& trades,
                              const std::map<int32_t, std::string>& codes,
                              const std::map<std::string, HeldSecurity>& held, int32_t trading_date);

}  // namespace kelda::kelapi::test::day
