// The cursor readout (event 8), the crosshair switch and the controller's
// splitter arithmetic on a windowless chart.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "chart/chart.h"
#include "chart/number_format.h"
#include "chart/pane.h"
#include "chart_fixture.h"
#include "ui/recording_canvas.h"
#include "ui/types.h"

namespace kelda::chart::testing {
namespace {

// Builds its own 300 by 300 chart with an event callback, so each test can read back what the last
// cursor readout reported.
class Readout : public ::testing::Test {
 protected:
  void SetUp() override {
    const RECT rect{0, 0, 300, 300};
    // this travels as the user pointer and comes back to onEvent as self.
    chart = VizorCreateChart(0, &rect, &Readout::onEvent, this);
    pane = VizorAddPane(chart);
    security = VizorAddGraphData(chart);
    price = VizorAddGraph(chart, security, 1, pane);
  }
  void TearDown() override { VizorDestroyChart(chart); }
  // Only event code 8 is recorded; the record is dereferenced as VizorHitInfo only after that
  // check. reports counts events so a test can tell an event arrived even when its texts are
  // empty.
  static void onEvent(VizorChart, void* self, int32_t code, UINT, WPARAM, LPARAM, void* record, int32_t) {
    auto* t = static_cast<Readout*>(self);
    const auto* hit = static_cast<VizorHitInfo*>(record);
    if (code != 8) return;
    t->time = hit->timeText;
    t->priceText = hit->priceText;
    ++t->reports;
  }
  CChart& object() { return *CChart::fromHandle(chart); }
  // Layout and paint on a recording canvas compute the pane plot rectangles and the bar width that
  // reportCursor and the tests read, so every test renders before it reports.
  void render() {
    ui::RecordingCanvas canvas(300, 300);
    const RECT client{0, 0, 300, 300};
    object().layoutChart(&canvas, &client);
    object().renderChart(canvas, client);
  }
  // Read-modify-write of the chart parameters, so the other settings stay as they were;
  // minIntervals is set to 0 together with the interval.
  void setInterval(double interval) {
    VizorChartParams p{};
    VizorGetChartParams(chart, &p);
    p.interval = interval;
    p.minIntervals = 0;
    VizorSetChartParams(chart, &p);
  }

  // time and priceText hold the texts of the latest code-8 event.
  VizorChart chart = nullptr;
  int32_t pane = 0, security = 0, price = 0;
  std::u16string time, priceText;
  int reports = 0;
};

TEST_F(Readout, TimeTextFollowsTheInterval) {
  // Each bar stamped as a line of that interval stamps it.
  struct Case {
    double interval;
    int32_t time;
    std::u16string_view text;
  } cases[] = {{5, 140500, u"05.03.24 14:05"}, {-1, 0, u"05.03.24"}, {0, 140700, u"05.03.24 14:07:00.000"}};
  for (const Case& c : cases) {
    // Rebuilding the chart for each case keeps a bar added under an earlier interval from
    // lingering.
    TearDown();
    SetUp();
    setInterval(c.interval);
    const FILETIME t = at(20240305, c.time);
    VizorAddOHLCV(chart, security, &t, 10, 11, 9, 10, 1, 1);
    render();
    const RECT plot = object().panes()[0]->plotRect();
    EXPECT_TRUE(object().controller().reportCursor((plot.left + plot.right) / 2, plot.top + 5, 0, 0));
    EXPECT_EQ(time, c.text) << c.interval;
  }
}

// The slot under the pointer gives the time: a scrolled window's slots stand
// for the bars from its first; an empty slot past the last bar reads the
// time that many intervals after it.
TEST_F(Readout, TimeTextReadsTheSlotUnderThePointerScrolledOrPastTheLastBar) {
  setInterval(5);
  VizorChartParams p{};
  VizorGetChartParams(chart, &p);
  p.extraIntervals = 2;  // 12 slots: bars 10:00 to 10:45, then two empty ones
  VizorSetChartParams(chart, &p);
  for (int i = 0; i < 10; ++i) {
    // The packed times step by five minutes: i=0 gives 100000 (10:00), i=1 gives 100500, i=2 gives
    // 101000, and i=9 gives 100000+4000+500, 10:45.
    const FILETIME t = at(20240305, 100000 + i / 2 * 1000 + i % 2 * 500);
    VizorAddOHLCV(chart, security, &t, 10, 11, 9, 10, 1, 1);
  }
  struct Case {
    int32_t firstSlot;  // of a page of four
    int32_t slot;       // under the pointer, from the window's left
    std::u16string_view text;
  } cases[] = {
      {3, 0, u"05.03.24 10:15"}, {3, 3, u"05.03.24 10:30"}, {8, 1, u"05.03.24 10:45"},
      {8, 2, u"05.03.24 10:50"}, {8, 3, u"05.03.24 10:55"},
  };
  for (const Case& c : cases) {
    // Four slots to a page from firstSlot; the ASSERT confirms the render kept that first slot.
    object().setPage(4, c.firstSlot);
    render();
    ASSERT_EQ(object().slots().first_visible_bar(), c.firstSlot);
    const RECT plot = object().panes()[0]->plotRect();
    const double w = object().view().barWidth;
    // The centre of the slot: with a bar width of 60, slot 3 lands at plot.left + 210.
    const auto x = static_cast<int32_t>(plot.left + (c.slot + 0.5) * w);
    EXPECT_TRUE(object().controller().reportCursor(x, plot.top + 5, 0, 0));
    EXPECT_EQ(time, c.text) << c.firstSlot << " " << c.slot;
  }
}

TEST_F(Readout, PriceTextReadsTheRightScaleWithDecimalsByPixelSize) {
  setInterval(5);
  const FILETIME t = at(20240305, 140000);
  VizorAddOHLCV(chart, security, &t, 10, 11, 9, 10, 1, 1);
  VizorPaneParams p{};
  VizorGetPaneParams(chart, pane, &p);
  for (double top : {50.0, 1000.0, 20000.0}) {
    // A fixed scale from 0 to top on both sides, so the value per pixel row is known.
    p.rightAuto = p.leftAuto = 0;
    p.rightMin = p.leftMin = 0;
    p.rightMax = p.leftMax = top;
    VizorSetPaneParams(chart, pane, &p);
    render();
    const RECT plot = object().panes()[0]->plotRect();
    const double perPixel = top / (plot.bottom - plot.top);
    // With a plot 250 rows high, a top of 20000 gives 80 per pixel and so 2 decimals; a top of 50
    // gives 0.2 and 4 decimals.
    const int32_t decimals = perPixel >= 100 ? 1 : perPixel >= 10 ? 2 : perPixel >= 1 ? 3 : 4;
    object().controller().reportCursor(plot.left + 3, plot.bottom, 0, 0);
    EXPECT_EQ(priceText, u"0") << top;  // the bottom edge reads the minimum
    // One row above the bottom reads exactly one pixel's worth of value at that precision.
    object().controller().reportCursor(plot.left + 3, plot.bottom - 1, 0, 0);
    EXPECT_EQ(priceText, formatNumberText(perPixel, decimals, true)) << top;
  }
  // Below every pane: no price, still an event.
  const int before = reports;
  // A point below every pane still reports, with an empty price.
  object().controller().reportCursor(5, 299, 0, 0);
  EXPECT_EQ(reports, before + 1);
  EXPECT_EQ(priceText, u"");
}

TEST_F(Readout, APaneWithoutHeightReadsNoPrice) {
  setInterval(5);
  const FILETIME t = at(20240305, 140000);
  VizorAddOHLCV(chart, security, &t, 10, 11, 9, 10, 1, 1);
  VizorAddPane(chart);
  const double sizes[] = {1.0, 0.0};
  // Proportions of 1 and 0 leave the second pane with no rows, which the ASSERT below confirms.
  VizorSetPaneSizes(chart, 2, sizes);
  render();
  const auto& rects = object().controller().paneRects();
  ASSERT_EQ(rects.size(), 2u);
  ASSERT_EQ(rects[1].top, rects[1].bottom);
  object().controller().reportCursor(rects[1].left + 3, rects[1].top, 0, 0);
  EXPECT_EQ(priceText, u"");
}

// The crosshair switch is process-wide: a second chart without a callback exists, and the toggle
// returns 1 and shows in crosshairSwitch(); the last toggle leaves it off for later tests.
TEST_F(Readout, CrosshairSwitchHoldsForEveryChart) {
  const RECT rect{0, 0, 300, 300};
  VizorChart other = VizorCreateChart(0, &rect, nullptr, nullptr);
  EXPECT_EQ(VizorToggleCursorCrosshair(1), 1);
  EXPECT_TRUE(crosshairSwitch());
  EXPECT_EQ(VizorToggleCursorCrosshair(0), 1);
  EXPECT_FALSE(crosshairSwitch());
  VizorDestroyChart(other);
}

TEST_F(Readout, SplitterRangeTooShortGivesNoNegativeHeights) {
  VizorAddPane(chart);
  VizorAddPane(chart);
  // Two panes of 2% each leave the first splitter little room to move.
  const double sizes[] = {0.02, 0.02, 0.96};
  VizorSetPaneSizes(chart, 3, sizes);
  render();
  CChartController& c = object().controller();
  const RECT s = c.splitterRects().at(0);
  // The message packs y into the high 16 bits and x into the low ones; a press at the splitter's
  // top starts a drag.
  c.onMouse(ui::wm::lbutton_down, 0, static_cast<LPARAM>((s.top << 16) | 10));
  ASSERT_EQ(c.mouseMode(), CChartController::kSplitterDrag);
  // The stylus left the window above it: a negative y in the message.
  c.onMouse(ui::wm::lbutton_up, 0, static_cast<LPARAM>((static_cast<uint16_t>(-20) << 16) | 10));
  for (const auto& e : c.entries()) {
    EXPECT_GE(e.height, 0);
    EXPECT_TRUE(std::isfinite(e.proportion));
    EXPECT_GE(e.proportion, 0.0);
  }
  // The release must end the drag whatever heights it produced.
  EXPECT_EQ(c.mouseMode(), CChartController::kIdle);
}

TEST_F(Readout, SplitterGrabsSixRowsAboveAndFiveBelow) {
  VizorAddPane(chart);
  const double halves[] = {0.5, 0.5};
  VizorSetPaneSizes(chart, 2, halves);
  render();
  CChartController& c = object().controller();
  const RECT s = c.splitterRects().at(0);
  struct Case {
    int32_t y;
    bool grabs;
  } cases[] = {{s.top - 6, true}, {s.bottom + 5, true}, {s.top - 7, false}, {s.bottom + 6, false}};
  for (const Case& k : cases) {
    c.onMouse(ui::wm::lbutton_down, 0, static_cast<LPARAM>((k.y << 16) | 10));
    EXPECT_EQ(c.mouseMode() == CChartController::kSplitterDrag, k.grabs) << k.y;
    // Each press is released at once so that no drag carries over into the next case.
    c.onMouse(ui::wm::lbutton_up, 0, static_cast<LPARAM>((s.top << 16) | 10));
  }
}

TEST_F(Readout, RemovingAPaneBeforeTheFirstPaintKeepsProportionsFinite) {
  const RECT empty{0, 0, 0, 0};
  // An empty rectangle and no paint, so removing a pane happens before any layout has given the
  // panes heights.
  VizorChart bare = VizorCreateChart(0, &empty, nullptr, nullptr);
  VizorAddPane(bare);
  const int32_t middle = VizorAddPane(bare);
  VizorAddPane(bare);
  ASSERT_EQ(VizorDeletePane(bare, middle), 1);
  double sizes[2] = {};
  // The two panes left are read back; their proportions must be finite.
  ASSERT_EQ(VizorGetPaneSizes(bare, 2, sizes), 1);
  for (double s : sizes) EXPECT_TRUE(std::isfinite(s));
  VizorDestroyChart(bare);
}

}  // namespace
}  // namespace kelda::chart::testing
