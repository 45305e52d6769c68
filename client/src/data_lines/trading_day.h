// The trading day as the library's tables hold it: whether a day that the
// server stamps with one trading date has passed midnight, and when it
// opened. A line that began after midnight holds nothing from before it,
// so its own first moment cannot tell; the tables that hold the day from
// its first row can: the all trades (in the server's order of rows) and the
// minute stores (each in the order of the calendar).
//
// A day counts as past midnight once a table holds moments of its date on
// both sides of midnight. Before that, a day whose tables begin in the
// afternoon or evening still places a moment that lies more than half a
// day earlier in the day than their first: no trading day reaches that far
// back before its first trade, so the moment came after midnight (a value
// of 00:00:00 that the server sends before the trade rows of that second,
// on a day whose first trade was at 23:59:49). A moment a little before the
// first trade (a value before the opening) stays on the trading date, and
// so does every moment of a day that began in the morning. Until a table
// holds a moment of the date, nothing here moves a moment, and a line goes
// by its own first moment as before. A new trading session empties those
// tables, and with them what is known here.
//
// Threading: under the library lock. Reads the tables, owns nothing, never
// throws.
#pragma once

#include <cstdint>

namespace kelda::kelapi {

struct FeedTables;

// The time of day (HHMMSS) before which a moment of trading date `date`
// belongs to the next calendar date: the minute the day's first moment fell
// in when the tables show that it passed midnight, else half a day before
// the tables' first moment of the date when that lies in the afternoon or
// evening; -1 when the tables place no moment after midnight.
int32_t opening_of_day_past_midnight(const FeedTables& feeds, int32_t date) noexcept;

}  // namespace kelda::kelapi
