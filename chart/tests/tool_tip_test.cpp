// The tool tip window of a chart: its place on the chart window, kept inside
// it near the edges.
#include <gtest/gtest.h>

#include <string>

#include "chart/chart.h"
#include "chart/chart_window.h"
#include "chart_fixture.h"
#include "frame_window.h"
#include "ui/screen.h"
#include "ui/testing.h"
#include "ui/window.h"

namespace kelda::chart::testing {
namespace {

class ToolTip : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::set_foreground_window(frame.hwnd());
    const RECT rect{0, 0, 240, 300};
    chart = VizorCreateChart(frame.hwnd().value(), &rect, nullptr, nullptr);
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(tip(), nullptr);
  }
  void TearDown() override { EXPECT_EQ(VizorDestroyChart(chart), 1); }
  CChart& object() { return *CChart::fromHandle(chart); }
  CToolTipWnd* tip() { return object().window()->toolTip(); }
  RECT shown(const char16_t* text, POINT at) {
    tip()->show(text, at, true);
    return ui::get_window_rect(tip()->hwnd());
  }

  ui::HeadlessUi ui;
  Frame frame;
  VizorChart chart = nullptr;
};

// The chart stands away from the frame's corner, as a terminal places it:
// the tip is placed on the chart window, not on the frame that owns it.
TEST_F(ToolTip, NearTheEdgesItStaysInsideTheChartWindow) {
  const RECT placed{30, 40, 200, 250};
  ASSERT_EQ(VizorMoveChart(chart, &placed), 1);
  const RECT chartRect = ui::get_window_rect(object().window()->hwnd());
  ASSERT_EQ(chartRect.right - chartRect.left, 170);
  const RECT size = shown(u"A tip", POINT{0, 0});
  const int w = size.right - size.left, h = size.bottom - size.top;
  const int width = chartRect.right - chartRect.left, height = chartRect.bottom - chartRect.top;
  struct Case {
    POINT at;  // client coordinates of the chart window
    int x, y;  // the tip's expected screen corner, relative to the window's
  } cases[] = {
      {{20, 30}, 20, 30},
      {{width - 10, 30}, width - w, 30},               // flush with the right edge
      {{20, height - 5}, 20, height - h},              // flush with the bottom
      {{width - 1, height - 1}, width - w, height - h},  // both
  };
  for (const Case& c : cases) {
    const RECT r = shown(u"A tip", c.at);
    EXPECT_EQ(r.left, chartRect.left + c.x) << c.at.x << "," << c.at.y;
    EXPECT_EQ(r.top, chartRect.top + c.y) << c.at.x << "," << c.at.y;
  }
}

}  // namespace
}  // namespace kelda::chart::testing
