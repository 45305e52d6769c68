// The time axis at its limits: ranges of a single bar, and the bands over a
// range that the chart's history left with markers of earlier ranges.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kelda::chart::testing
