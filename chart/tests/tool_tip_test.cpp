// The tool tip window of a chart: its size from the lines of its text, its
// place kept inside the chart window near the edges, and hiding.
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

TEST_F(ToolTip, ItsSizeFollowsTheLinesOfItsText) {
  const int border = ui::get_system_metrics(ui::sm::cy_border);
  const RECT one = shown(u"Close: 14", POINT{10, 10});
  const RECT five = shown(u"Close: 14\nOpen: 12\nHigh: 15\nLow: 11\nVolume: 5000", POINT{10, 10});
  const int line = (one.bottom - one.top) - border - 1;
  ASSERT_GT(line, 0);
  EXPECT_EQ(five.bottom - five.top, 5 * line + border + 1);
  EXPECT_GT(five.right - five.left, one.right - one.left);  // "Volume: 5000" is the widest line
  // No text is an empty one.
  shown(nullptr, POINT{10, 10});
  EXPECT_EQ(tip()->text(), u"");
}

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

TEST_F(ToolTip, HidingATipNotShownAsksForNoRepaint) {
  const int32_t before = object().repaintCount();
  EXPECT_FALSE(tip()->show(nullptr, POINT{0, 0}, false));
  EXPECT_EQ(object().repaintCount(), before);
  shown(u"Close: 14", POINT{10, 10});
  EXPECT_TRUE(tip()->show(nullptr, POINT{0, 0}, false));
  EXPECT_FALSE(ui::is_window_visible(tip()->hwnd()));
  EXPECT_EQ(object().repaintCount(), before + 1);
}

}  // namespace
}  // namespace kelda::chart::testing
