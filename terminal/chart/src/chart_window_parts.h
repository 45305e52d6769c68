// Private: what the chart window's source files share.
#pragma once

#include "terminal_chart/chart_window.h"

namespace kelda::terminal {

// The open chart window whose chart this is, or null (a window whose chart
// is not made, or already gone, holds none).
PriceChartWnd* find_chart_by_handle(VizorChart chart);
// The chart font's height setting.
int chart_font_size();

}  // namespace kelda::terminal
