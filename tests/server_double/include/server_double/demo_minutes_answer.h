// How the demo feeds answer a request for a security's minute bars, whose
// second word names the last minute the client holds (0: none): with every
// minute of the day whatever it names, with the minutes from the one named
// on (that one again), or with those after it. A named minute is found in
// the day's order, where a minute past midnight comes after 23:59; one the
// day does not hold (a minute of another day) gets the whole day.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server_double/demo_feeds.h"

namespace kelda::server_double {

enum class MinutesAnswer { whole_day, from_named, after_named };

// The day's minutes (in the day's order) that answer a request naming `named`.
std::vector<DemoMinute> minutes_answering(const std::vector<DemoMinute>& day, int32_t named, MinutesAnswer answer);

std::string minutes_answer_text(MinutesAnswer answer);

}  // namespace kelda::server_double
