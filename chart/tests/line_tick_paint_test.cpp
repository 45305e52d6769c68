// The paint of a chart of many bars to a pixel column after its last bars
// changed: a line's, candles' or bars' paint is taken up again from before
// the first changed point, and what it draws must be what a fresh chart of
// the changed bars draws, call for call, and the picture drawing every bar
// gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/chart.h"
#include "chart/graph.h"
#include "chart_fixture.h"
#include "qt_picture.h"
#include "ui/recording_canvas.h"

namespace kelda::chart::testing {
namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 360;

FILETIME barTime(int i) {
  const FILETIME base = at(20240102, 100000);
  const uint64_t when =
      ((static_cast<uint64_t>(base.dwHighDateTime) << 32) | base.dwLowDateTime) + static_cast<uint64_t>(i) * 600000000ull;
  return FILETIME{static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
}

// Two securities: the first drawn as a line, candles and bars, with its
// moving average as a line (its first points have no value) and its volume
// as a line in a pane of its own, the second as a line.
struct Chart {
  VizorChart handle = nullptr;
  int32_t first = 0;
  int32_t second = 0;

  Chart(const std::vector<Bar>& bars, const std::vector<Bar>& secondBars) {
    handle = minuteChart(kWidth, kHeight);
    const int32_t panes[2] = {VizorAddPane(handle), VizorAddPane(handle)};
    first = VizorAddGraphData(handle);
    second = VizorAddGraphData(handle);
    for (size_t i = 0; i < bars.size(); ++i) send(first, bars, static_cast<int>(i), 0);
    for (size_t i = 0; i < secondBars.size(); ++i) send(second, secondBars, static_cast<int>(i), 0);
    struct GraphOf {
      int32_t security, kind, style, pane;
    };
    const GraphOf graphs[] = {{first, 1, 1, 0}, {first, 1, 3, 0}, {first, 1, 4, 0},
                              {first, 3, 1, 0}, {first, 2, 1, 1}, {second, 1, 1, 0}};
    COLORREF colour = 0x2040C0;
    for (const GraphOf& g : graphs) {
      if (g.security == second && secondBars.empty()) continue;
      const int32_t id = VizorAddGraph(handle, g.security, g.kind, panes[g.pane]);
      CGraph& graph = *CChart::fromHandle(handle)->findGraphBySeries(id);
      VizorGraphParams gp = graph.params();
      gp.style = g.style;
      gp.colour = colour;
      colour = (colour * 7 + 0x1F3D5B) & 0xFFFFFF;
      graph.setParams(gp);
    }
  }
  ~Chart() { VizorDestroyChart(handle); }
  Chart(const Chart&) = delete;
  Chart& operator=(const Chart&) = delete;

  void send(int32_t security, const std::vector<Bar>& bars, int i, BOOL redraw = 1) {
    const FILETIME t = barTime(i);
    const Bar& b = bars[static_cast<size_t>(i)];
    VizorAddOHLCV(handle, security, &t, b.open, b.high, b.low, b.close, b.volume, redraw);
  }

  // The calls of a paint, one line each.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const ui::CanvasRecord& r : recordedPaint(handle, kWidth, kHeight)) {
      std::string call = std::to_string(static_cast<int>(r.op)) + " rect " + std::to_string(r.rect.left) + "," +
                         std::to_string(r.rect.top) + "," + std::to_string(r.rect.right) + "," +
                         std::to_string(r.rect.bottom) + " pen " + std::to_string(r.pen.color) + " brush " +
                         std::to_string(r.brush.color) + " points";
      for (const POINT& p : r.points) call += " " + std::to_string(p.x) + "," + std::to_string(p.y);
      out.push_back(call + " text " + std::string(r.text.begin(), r.text.end()));
    }
    return out;
  }

  std::vector<COLORREF> picture(bool everyBar) { return paintedPixels(handle, kWidth, kHeight, everyBar); }
};

// The first call where two paints part: "" when they do not.
std::string firstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& shown) {
  for (size_t i = 0; i < std::max(expected.size(), shown.size()); ++i) {
    const std::string e = i < expected.size() ? expected[i] : "(none)";
    const std::string s = i < shown.size() ? shown[i] : "(none)";
    if (e != s) return "call " + std::to_string(i) + " of " + std::to_string(expected.size()) + ": " + e + " / " + s;
  }
  return "";
}

class LineTickPaint : public QtPictureTest {};

TEST_F(LineTickPaint, APaintAfterBarsChangedDrawsWhatAFreshChartOfThemDraws) {
  // 24,000 bars to 300 columns: some 80 to a column; the lines' paints
  // keep a checkpoint about every 1,024 bars. The last few hundred bars lie
  // past the plot's right edge: a change of the last bar shows in the price
  // label, and its paint is taken up from the last checkpoint.
  struct Change {
    const char* name;
    bool second;  // the second security changes, else the first
    int bar;      // the bar changed; -1 the last
    double by;    // its close moves by this; the high and low follow
  };
  const Change changes[] = {
      {"the last bar's close a tick up", false, -1, 0.15},
      {"the last bar's close a tick down", false, -1, -0.15},
      {"the last bar's close down a long way within the range", false, -1, -6.0},
      {"a bar in the middle of a column", false, 13007, -2.0},
      {"a bar before the first checkpoint: drawn from the start", false, 3, -0.9},
      {"a bar in one of the last columns drawn", false, 23500, -3.0},
      {"the last bar above every other: the range widens", false, -1, 25.0},
      {"the last bar of the other security", true, -1, 0.3},
  };
  std::vector<Bar> bars;
  std::vector<Bar> secondBars;
  for (int i = 0; i < 24000; ++i) {
    bars.push_back(waveBar(i));
    secondBars.push_back(waveBar(i + 5000));
  }
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Chart chart(bars, secondBars);
    const std::vector<std::string> before = chart.calls();
    std::vector<Bar> changed = change.second ? secondBars : bars;
    const int i = change.bar < 0 ? static_cast<int>(changed.size()) - 1 : change.bar;
    Bar& b = changed[static_cast<size_t>(i)];
    b.close += change.by;
    b.high = std::max(b.high, b.close + 0.5);
    b.low = std::min(b.low, b.close - 0.5);
    b.volume += 7.0;
    chart.send(change.second ? chart.second : chart.first, changed, i);
    const std::vector<std::string> after = chart.calls();
    Chart fresh(change.second ? bars : changed, change.second ? changed : secondBars);
    EXPECT_EQ(firstDifference(fresh.calls(), after), "");
    EXPECT_NE(firstDifference(before, after), "");  // the change shows at all
  }
}

TEST_F(LineTickPaint, TicksAndNewBarsOneAtATimeDrawEachPaintAsAFreshChartAndAsEveryBar) {
  // A live chart: the last bar ticks, now and then a bar is added, and the
  // chart is painted after each. Each paint is that of a fresh chart of the
  // same bars; now and then the picture is compared with every bar drawn.
  std::vector<Bar> bars;
  for (int i = 0; i < 20000; ++i) bars.push_back(waveBar(i));
  Chart chart(bars, {});
  chart.calls();
  for (int step = 0; step < 18; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    if (step % 6 == 5) {
      Bar next = waveBar(static_cast<int>(bars.size()));
      bars.push_back(next);
    } else {
      Bar& last = bars.back();
      last.close += step % 2 == 0 ? 0.05 * step : -0.03 * step;
      last.high = std::max(last.high, last.close);
      last.low = std::min(last.low, last.close);
    }
    chart.send(chart.first, bars, static_cast<int>(bars.size()) - 1);
    const std::vector<std::string> after = chart.calls();
    Chart fresh(bars, {});
    ASSERT_EQ(firstDifference(fresh.calls(), after), "");
    if (step % 8 == 3) {
      EXPECT_TRUE(chart.picture(false) == fresh.picture(true));
    }
  }
}

}  // namespace
}  // namespace kelda::chart::testing
