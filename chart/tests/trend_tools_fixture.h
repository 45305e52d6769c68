// The trend-tool tests' fixture: a chart window in a frame, driven through
// the ui layer's scripted stylus, with a price and a volume graph in one
// pane, ten one-minute bars and the events 5 and 6 the host hears.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "chart/chart.h"
#include "chart/chart_window.h"
#include "chart/graph.h"
#include "chart/pane.h"
#include "chart/trend.h"
#include "chart_fixture.h"
#include "frame_window.h"
#include "ui/screen.h"
#include "ui/testing.h"

namespace kelda::chart::testing {

struct Event {
  int32_t code;
  UINT message;
  std::vector<int32_t> targets;
  VizorTrendChange change{};
};

class TrendTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::set_foreground_window(frame.hwnd());
    const RECT rect{0, 0, 240, 300};
    chart = VizorCreateChart(frame.hwnd().value(), &rect, &TrendTools::onEvent, this);
    ASSERT_NE(chart, nullptr);
    pane = VizorAddPane(chart);
    security = VizorAddGraphData(chart);
    price = VizorAddGraph(chart, security, 1, pane);
    volume = VizorAddGraph(chart, security, 2, pane);
    VizorChartParams p{};
    VizorGetChartParams(chart, &p);
    p.interval = 1;
    p.minIntervals = 0;
    p.timeAxisShown = 0;
    VizorSetChartParams(chart, &p);
    for (int i = 0; i < 10; ++i) addBar(i);
    repaint();
  }
  void TearDown() override {
    if (chart != nullptr) {
      EXPECT_EQ(VizorDestroyChart(chart), 1);
    }
  }
  static void onEvent(VizorChart, void* self, int32_t code, UINT message, WPARAM, LPARAM, void* record, int32_t) {
    auto* t = static_cast<TrendTools*>(self);
    Event e{code, message, {}};
    if (code == 5 && record != nullptr) {
      const auto* info = static_cast<const VizorTrendMenuInfo*>(record);
      e.targets.assign(info->seriesIds, info->seriesIds + info->count);
      e.change = *info->change;
    }
    if (code == 5 || code == 6) t->events.push_back(e);
    if (t->host) t->host(code, e.change);
  }

  void addBar(int i, int minutesApart = 1) {
    const FILETIME t = at(20240304, 100000 + i * minutesApart * 100);
    VizorAddOHLCV(chart, security, &t, 10 + i, 12 + i, 9 + i, 11 + i, 5, 1);
  }
  CChart& object() { return *CChart::fromHandle(chart); }
  ui::Hwnd hwnd() { return object().window()->hwnd(); }
  CGraph& graph() { return *object().findGraphBySeries(price); }
  void repaint() {
    object().invalidate(true);
    ui::update_window(hwnd());
  }
  POINT screen(double bar, double value) {
    return object().panes()[0]->trendView(graph().params().scaleSide != 0).toScreen(TrendPoint{bar, value});
  }
  FILETIME barTime(int i) { return object().bars()[i].time; }
  std::vector<VizorTrendInfo> info() {
    std::vector<VizorTrendInfo> out(static_cast<size_t>(VizorGetTrendCount(chart)));
    if (!out.empty()) VizorGetTrendsInfo(chart, static_cast<int32_t>(out.size()), out.data());
    return out;
  }
  // A stroke with tool `code` from a to b (then a tap at c for a third point).
  void place(int32_t code, POINT a, POINT b, const POINT* c = nullptr, WPARAM keys = 0) {
    VizorSetTrendType(chart, code);
    ui::scripted::drag(hwnd(), {a, POINT{(a.x + b.x) / 2, (a.y + b.y) / 2}, b}, keys);
    if (c != nullptr) ui::scripted::tap_at(hwnd(), *c);
    VizorSetTrendType(chart, 0);
    repaint();
  }
  // A point of the figure that hits its body.
  bool bodyPoint(const CTrend& t, POINT* out) {
    for (const TrendSegment& s : t.segments()) {
      for (double f : {0.5, 0.3, 0.7}) {
        const POINT p{static_cast<int32_t>(s.x0 + (s.x1 - s.x0) * f), static_cast<int32_t>(s.y0 + (s.y1 - s.y0) * f)};
        int32_t part = 0;
        if (object().controller().findTool(p, nullptr, &part) == &t && part == kPartBody) {
          *out = p;
          return true;
        }
      }
    }
    return false;
  }
  // The screen point of the figure's handle `part` (P1 or P2).
  bool handlePoint(const CTrend& t, int32_t part, POINT* out) {
    for (const TrendSegment& s : t.segments()) {
      if (part == kPartP1 && s.startHandle) return *out = POINT{s.x0, s.y0}, true;
      if (part == kPartP2 && s.endHandle) return *out = POINT{s.x1, s.y1}, true;
    }
    return false;
  }
  // The point `bars` bars to the right of p, at the centre of that bar.
  POINT right(POINT p, int bars) {
    return POINT{screen(object().panes()[0]->xToBar(p.x) + bars, 0).x, p.y};
  }

  ui::HeadlessUi ui;
  Frame frame;
  VizorChart chart = nullptr;
  int32_t pane = 0, security = 0, price = 0, volume = 0;
  std::vector<Event> events;
  // What the host does inside an event (code, the trend of a menu event).
  std::function<void(int32_t, const VizorTrendChange&)> host;
};

}  // namespace kelda::chart::testing
