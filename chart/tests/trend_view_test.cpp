// Trend tools on a window that shows part of the bars: placed, moved and
// resized while the window is scrolled, they stand on the bars under the
// stylus, and they keep those bars when the window scrolls or zooms.
#include <gtest/gtest.h>

#include "trend_tools_fixture.h"

namespace kelda::chart::testing {
namespace {

TEST_F(TrendTools, FiguresOnAScrolledWindowStandOnTheBarsUnderTheStylus) {
  const auto times = [&](int p1, int p2) {
    const VizorTrendInfo r = info()[0];
    return sameFileTime(r.time1, barTime(p1)) && sameFileTime(r.time2, barTime(p2));
  };
  const auto ends = [&](int p1, int p2) {
    const std::vector<TrendSegment>& s = graph().trends()[0]->segments();
    return s.size() == 1 && s[0].x0 == screen(p1, 0).x && s[0].x1 == screen(p2, 0).x;
  };
  object().setPage(5, 2);  // bars 2 to 6
  repaint();
  ASSERT_EQ(object().slots().first_visible_bar(), 2);
  place(1, screen(3, 13), screen(5, 15));
  ASSERT_EQ(VizorGetTrendCount(chart), 1);
  EXPECT_TRUE(times(3, 5));
  EXPECT_TRUE(ends(3, 5));
  // Scrolled on: P1 leaves the window, the line is cut at its left edge.
  object().setPage(5, 4);  // bars 4 to 8
  repaint();
  ASSERT_EQ(object().slots().first_visible_bar(), 4);
  const CTrend& tool = *graph().trends()[0];
  ASSERT_EQ(tool.segments().size(), 1u);
  EXPECT_FALSE(tool.segments()[0].startHandle);
  EXPECT_TRUE(tool.segments()[0].endHandle);
  EXPECT_EQ(tool.segments()[0].x1, screen(5, 15).x);
  // Moved two bars right by its body, then P2 one bar further.
  POINT body{};
  ASSERT_TRUE(bodyPoint(tool, &body));
  ui::scripted::drag(hwnd(), {body, right(body, 1), right(body, 2)}, 0);
  repaint();
  EXPECT_TRUE(times(5, 7));
  POINT p2{};
  ASSERT_TRUE(handlePoint(*graph().trends()[0], kPartP2, &p2));
  ui::scripted::drag(hwnd(), {p2, right(p2, 1)}, 0);
  repaint();
  EXPECT_TRUE(times(5, 8));
  EXPECT_TRUE(ends(5, 8));
  // Zoomed out to every bar: the same bars.
  object().setPage(0, 0);
  repaint();
  EXPECT_TRUE(ends(5, 8));
}

// A vertical line crosses the window while its bar is on it, and is moved
// there by its body to the bar under the stylus.
TEST_F(TrendTools, AVerticalLineOnAScrolledWindow) {
  object().setPage(5, 2);  // bars 2 to 6
  repaint();
  place(2, screen(4, 13), screen(4, 15));
  ASSERT_EQ(VizorGetTrendCount(chart), 1);
  const CTrend& line = *graph().trends()[0];
  ASSERT_FALSE(line.segments().empty());
  EXPECT_EQ(line.segments()[0].x0, screen(4, 0).x);
  object().setPage(5, 5);  // bars 5 to 9
  repaint();
  EXPECT_TRUE(line.segments().empty());
  object().setPage(5, 3);  // bars 3 to 7
  repaint();
  ASSERT_FALSE(line.segments().empty());
  const POINT on{line.segments()[0].x0, (line.segments()[0].y0 + line.segments()[0].y1) / 2};
  EXPECT_EQ(line.segments()[0].x0, screen(4, 0).x);
  ui::scripted::drag(hwnd(), {on, right(on, 1), right(on, 2)}, 0);
  repaint();
  EXPECT_TRUE(sameFileTime(info()[0].time2, barTime(6)));
  ASSERT_FALSE(graph().trends()[0]->segments().empty());
  EXPECT_EQ(graph().trends()[0]->segments()[0].x0, screen(6, 0).x);
}

}  // namespace
}  // namespace kelda::chart::testing
