// The time axis at its limits: ranges of a single bar, the bands over a
// range that the chart's history left with markers of earlier ranges, and
// periods too narrow for their labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/period.h"
#include "chart/time_axis.h"
#include "render_fixture.h"

namespace kelda::chart::testing {
namespace {

using TimeAxisLimits = RenderFixture;

// The lower band is shown only when the first bar of the range has seen its
// day end within the range: a range of one bar never has, whatever ranges
// the chart showed before.
TEST_F(TimeAxisLimits, ARangeOfOneBarShowsNoLowerBandWhateverCameBefore) {
  setInterval(15);
  for (const int32_t day : {20090304, 20090305}) {
    for (int q = 0; q < 4; ++q) bar(at(day, 100000 + q * 1500), 10 + q);
  }
  render();
  ASSERT_TRUE(object().view().band2Shown);  // two days in range
  struct Case {
    int32_t mode;
    FILETIME from, to;
  } cases[] = {
      {VIZOR_MODE_RANGE, at(20090304, 100000), at(20090304, 100000)},  // the first bar alone
      {VIZOR_MODE_RANGE, at(20090304, 104500), at(20090304, 104500)},  // the last bar of a closed day
      {VIZOR_MODE_RANGE, at(20090304, 104500), at(20090304, 110000)},
  };
  for (const Case& c : cases) {
    VizorChartParams p = params();
    p.mode = VIZOR_MODE_ALL;
    ASSERT_EQ(VizorSetChartParams(chart, &p), 1);
    render();  // markers over both days
    p.mode = c.mode, p.from = c.from, p.to = c.to;
    ASSERT_EQ(VizorSetChartParams(chart, &p), 1);
    ASSERT_EQ(object().countInRange(), 1);
    render();
    EXPECT_FALSE(object().view().band2Shown) << object().firstInRange();
    EXPECT_TRUE(object().view().band1Shown);
  }
}

// A period too narrow for its label offers its room to the period before,
// whose label then reaches across it, unless a coarser label placed earlier
// begins inside that room; the open last period gets no label while the one
// before reaches into it.
TEST_F(TimeAxisLimits, APeriodTooNarrowForItsLabelLendsItsRoomUnlessACoarserLabelTakesIt) {
  struct Case {
    const char* what;
    double interval;
    std::vector<int32_t> days;
    int32_t barsPerDay;
    double barsPerLabel;  // a day's label width in bars
    int32_t band;
    int32_t upTo;  // bars whose labels are compared
    std::u16string labels;
  } cases[] = {
      // Hour bars, three a day; the last day (9th) is open.
      {"days in band 1", 60, {20090302, 20090303, 20090304, 20090305, 20090306, 20090309}, 3, 4.5, 1, 18,
       u"2 4 6 "},
      // Quarter-hour bars, two a day. The year label covers the 24th; the
      // 25th reaches across the 26th; the 27th's two days would hold its
      // label but March begins in them, and the offer moves on to the 3rd,
      // which the month's label covers, and to the open 4th.
      {"days in band 2", 15, {20090223, 20090224, 20090225, 20090226, 20090227, 20090302, 20090303, 20090304}, 2, 3,
       2, 16, u"2009 25 Mar 4 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(VizorClear(chart, 0, 1), 1);
    VizorChartParams p = params();
    p.interval = c.interval;
    p.minIntervals = 0;
    ASSERT_EQ(VizorSetChartParams(chart, &p), 1);
    for (const int32_t day : c.days) {
      for (int b = 0; b < c.barsPerDay; ++b) {
        bar(at(day, 100000 + b * (c.interval == 60 ? 10000 : 1500)), 10 + b);
      }
    }
    render();
    const ChartView& v = object().view();
    const double w = v.numberWidth / c.barsPerLabel;
    const int32_t n = barCount();
    render(static_cast<int>(n * w) + v.leftAxisWidth + v.rightAxisWidth + 1, 300);
    ASSERT_LT(c.barsPerDay * v.barWidth, v.numberWidth);
    ASSERT_GT(2 * c.barsPerDay * v.barWidth, v.numberWidth);
    ASSERT_LT(v.yearWidth, 2 * c.barsPerDay * v.barWidth);
    const BarList& bars = object().bars();
    std::u16string labelled;
    for (int32_t i = 0; i < c.upTo; ++i) {
      const int32_t mark = c.band == 1 ? bars[i].band1Mark : bars[i].band2Mark;
      const char16_t* text = c.band == 1 ? bars[i].band1Label : bars[i].band2Label;
      if ((mark & kMarkLabel) != 0) labelled += std::u16string(text) + u" ";
    }
    EXPECT_EQ(labelled, c.labels);
  }
}

}  // namespace
}  // namespace kelda::chart::testing
