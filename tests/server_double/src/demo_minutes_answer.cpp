/*
 * Cuts a day of minutes down to what a server answers for a request naming a minute's time: the
 * whole day, the minutes from that one on, or those after it. A zero or unmatched time gets the
 * whole day.
 */
#include "server_double/demo_minutes_answer.h"

#include <algorithm>

namespace kelda::server_double {

std::vector<DemoMinute> minutes_answering(const std::vector<DemoMinute>& day, int32_t named, MinutesAnswer answer) {
  if (answer == MinutesAnswer::whole_day || named == 0) return day;
  const auto it = std::find_if(day.begin(), day.end(), [&](const DemoMinute& m) { return m.time == named; });
  if (it == day.end()) return day;
  return {answer == MinutesAnswer::from_named ? it : it + 1, day.end()};
}

std::string minutes_answer_text(MinutesAnswer answer) {
  switch (answer) {
    case MinutesAnswer::from_named: return "minutes from the one named";
    case MinutesAnswer::after_named: return "minutes after the one named";
    default: return "the whole day's minutes";
  }
}

}  // namespace kelda::server_double
