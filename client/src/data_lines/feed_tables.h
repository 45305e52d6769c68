// The tables of the market feeds that the data lines are built from (all
// trades, minute bars, current values, the price-bar archive's blocks) and
// the data lines themselves. A trade, a minute bar, a value or an archive
// reply reaches the lines of its security, and a line reads every feed and
// releases its share of them when it goes, so the functions that cross from
// a feed to the lines are given the five together; a function that keeps to
// one table is given that table alone.
//
// Threading: used under the library lock. Ownership: the session owns the
// tables and outlives this; it names them and owns nothing.
#pragma once

#include "all_trades/all_trades.h"
#include "core/bar_blocks.h"
#include "data_lines/data_lines.h"
#include "minutes/minutes.h"
#include "values/values.h"

namespace kelda::kelapi {

struct FeedTables {
  AllTradesTable& all_trades;
  MinuteStores& minutes;
  ValueTables& values;
  BarBlockList& bar_blocks;
  DataLines& data_lines;
};

}  // namespace kelda::kelapi
