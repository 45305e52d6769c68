#include "trading_day_config.h"

#include <cstdio>
#include <iterator>
#include <random>

namespace kelda::kelapi::test::day {

namespace {

// The init flags a day's library runs with: each flag of the table rows a
// caller reads and their useful sets.
constexpr uint32_t kFlagSets[] = {0x10,        0x2,         0x8,        0x80,  0x100,          0x200,
                                  0x2 | 0x10, 0x8 | 0x10, 0x80 | 0x100, 0x0,   0x2 | 0x8 | 0x80, 0x200 | 0x2 | 0x8 | 0x10};

}  // namespace

DayConfig draw_config(uint32_t seed) {
  std::mt19937 random(seed * 7919u + 17u);
  DayConfig c;
  c.init_flags = kFlagSets[seed % std::size(kFlagSets)];
  c.sekura = (seed / std::size(kFlagSets) + seed) % 3 == 0;
  c.server.stops_reading = random() % 2 == 0;
  c.server.moves_while_down = random() % 2 == 0;
  // A server that changes rows while the link is down answers the requests
  // for them, as the client relies on to catch up.
  c.server.answers_row_requests = c.server.moves_while_down || random() % 4 != 0;
  // A server that hands every new row of the firm to every link, asked for
  // or not: a row that comes ahead of its table's booking leaves the rows
  // made while the caller was away before it, which the booking asks for
  // (also after a restart of the caller, whose journal keeps that gap).
  c.server.pushes_unasked_rows = random() % 2 == 0;
  // Rows out of their order: those in flight when a link ends may leave a
  // gap before the last row the client got, which its next booking asks
  // for.
  c.server.sends_rows_out_of_order = random() % 2 == 0;
  c.server.cuts_blocks_by_drops = random() % 2 == 0;
  c.server.withdraws_classes = random() % 2 == 0;
  constexpr int32_t kClockHours[] = {3, -7, 11};
  switch (random() % 3) {
    case 1: c.server.clock_hours = kClockHours[random() % std::size(kClockHours)]; break;
    case 2: c.server.passes_midnight = true; break;
    default: break;
  }
  c.server.repeats_rows = random() % 2 == 0;
  constexpr server_double::MinutesAnswer kAnswers[] = {server_double::MinutesAnswer::whole_day,
                                                       server_double::MinutesAnswer::from_named,
                                                       server_double::MinutesAnswer::after_named};
  c.server.minutes_answer = kAnswers[random() % std::size(kAnswers)];
  return c;
}

std::string config_text(const DayConfig& c) {
  char flags[16];
  std::snprintf(flags, sizeof flags, "0x%X", static_cast<unsigned>(c.init_flags));
  return std::string("init flags ") + flags + (c.sekura ? ", Sekura32_Pr" : ", null cipher") +
         (c.server.stops_reading ? ", stops reading" : "") + (c.server.moves_while_down ? ", moves while down" : "") +
         (c.server.answers_row_requests ? ", answers row requests" : "") +
         (c.server.pushes_unasked_rows ? ", pushes unasked rows" : "") +
         (c.server.cuts_blocks_by_drops ? ", cuts blocks by drops" : "") +
         (c.server.sends_rows_out_of_order ? ", rows out of order" : "") +
         (c.server.withdraws_classes ? ", withdraws classes" : "") +
         (c.server.clock_hours != 0 ? ", clock " + std::string(c.server.clock_hours > 0 ? "+" : "") +
                                          std::to_string(c.server.clock_hours) + " h"
                                    : "") +
         (c.server.passes_midnight ? ", passes midnight" : "") + (c.server.repeats_rows ? ", rows twice" : "") +
         ", " + server_double::minutes_answer_text(c.server.minutes_answer);
}

}  // namespace kelda::kelapi::test::day
