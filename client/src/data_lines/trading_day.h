// The trading day as the library's tables hold it: whether a day that the
// server stamps with one trading date has passed midnight, and when it
// opened. A line that began after midnight holds nothing from before it,
// so its own first moment cannot tell; the tables that hold the day from
// its first row can: the all trades (in the server's order of rows) and the
// minute stores (each in the order of the calendar).
//
// A day counts as past midnight only once a table holds moments of its
// date on both sides of midnight; until then (and for a day that never
// passes midnight) nothing here moves a moment, and a line goes by its own
// first moment as before. A new trading session empties those tables, and
// with them what is known here.
//
// Threading: under the library lock. Reads the tables, owns nothing, never
// throws.
#pragma once

#include <cstdint>

namespace kelda::kelapi {

struct FeedTables;

// The time (HHMM00, the minute the day's first moment fell in) at which the
// day of trading date `date` opened, when the tables show that it passed
// midnight; -1 when they do not.
int32_t opening_of_day_past_midnight(const FeedTables& feeds, int32_t date) noexcept;

}  // namespace kelda::kelapi
