// What a trading day of the harness runs with, drawn from its seed: the
// library's init flags, the link's cipher and the server double's
// behaviours, each a switch.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "server_double/demo_minutes_answer.h"

namespace kelda::kelapi::test::day {

// The server's behaviours within what a trading server may do.
struct Behaviours {
  // It stops reading for a second or two now and then, while the caller
  // goes on sending orders.
  bool stops_reading = false;
  // While the link is down its desk goes on: foreign fills and orders, and
  // steps of the market that trigger stop orders.
  bool moves_while_down = false;
  // It answers the requests for one order (0x1F) and one stop order (0xA3)
  // with the row as it stands.
  bool answers_row_requests = false;
  // It pushes every new row of the firm to the link, whether the link has
  // asked for its table or not.
  bool pushes_unasked_rows = false;
  // A server message or named block in parts is cut by a drop before its
  // last part, and sent again whole on the next link.
  bool cuts_blocks_by_drops = false;
  // The firm's rows of one move leave in an order of their own (each row's
  // messages in theirs): later rows before earlier ones.
  bool sends_rows_out_of_order = false;
  // It withdraws a class for a while: a link's listing leaves it out, at
  // the link's start or when the server confirms its classes again within
  // the session, and a later listing holds it again.
  bool withdraws_classes = false;
  // Its clock is hours away from the client's: the market opens this many
  // hours after the client's time of day (0: at 10:00:00, the usual day).
  int32_t clock_hours = 0;
  // Its trading day passes midnight a minute or so after the opening, its
  // clock going on from 00:00:00 within the same trading day, while links
  // come and go.
  bool passes_midnight = false;
  // It sends rows of the tables twice now and then (trades, all trades,
  // orders, stop orders, limits, futures holdings, the account position,
  // news, quotes), and the limits, holdings, news and quotes out of their
  // order too when it does that to rows (orders, stop orders and trades go
  // out of their order whenever it does).
  bool repeats_rows = false;
  // How it answers a request for minute bars that names the last minute
  // the client holds.
  server_double::MinutesAnswer minutes_answer = server_double::MinutesAnswer::whole_day;
};

struct DayConfig {
  uint32_t init_flags = 0x10;
  bool sekura = false;  // the link encrypted by Sekura32_Pr, else the null cipher
  Behaviours server;
};

// The day of a seed. The init flags go through every set of kFlagSets as the
// seed counts up; each behaviour is drawn from the seed.
DayConfig draw_config(uint32_t seed);
// The day's configuration as a line of the test's trace.
std::string config_text(const DayConfig& c);

}  // namespace kelda::kelapi::test::day
