// Private: what the chart window's source files share.
#pragma once

#include "terminal_chart/chart_window.h"

namespace kelda::terminal {

// The open chart window whose chart this is, or null (a window whose chart
// is not made, or already gone, holds none).
PriceChartWnd* find_chart_by_handle(VizorChart chart);
// The chart font's height setting.
int chart_font_size();
// The chart's font height in a window `height` pixels high (0: not sized
// yet): the setting, but at most a twelfth of the height (never below 8), so
// that a short window, as on a turned screen, keeps room in its price pane
// for the scale's labels.
int chart_font_size_for(int height);

}  // namespace kelda::terminal
