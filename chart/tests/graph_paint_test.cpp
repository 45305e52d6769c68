// The line styles: where the marked styles' connecting line starts, where the
// price range cuts a line, checked on a recording canvas with a fixed bar
// width.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "render_fixture.h"

namespace kelda::chart::testing {
namespace {

using Segment = std::pair<POINT, POINT>;

// Feeds chosen closes through RenderFixture's drawn_closes, which answers the canvas operations a
// graph of the given style recorded, and compares them with expected pixel points. Styles 10 and
// 11 are checked on their line_to records, style 1 on its polyline records. This equality on POINT
// lets the loops compare points directly.
bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }


TEST_F(RenderFixture, MarkedLineEntersFromTheLeftEdgeAndIsCutAtThePriceRange) {
  struct Case {
    const char* what;
    std::vector<double> closes;
    std::vector<Segment> expected;
  };
  // Bar width 20, plot 0..100 over 100 pixels (y = 100 - price), the first
  // visible slot 1 centred at x = 10.
  const std::vector<Case> cases = {
      {"entry at the mean height, cuts at the top and the bottom, both ends above draws nothing",
       {40, 60, 150, 50, -50, 150, 160},
       {{{0, 50}, {10, 40}},
        {{10, 40}, {19, 0}},
        {{40, 0}, {50, 50}},
        {{50, 50}, {60, 100}},
        {{75, 100}, {85, 0}}}},
      {"an entry whose mean height is above the range is not drawn",
       {300, 60, 70, 70, 70, 70, 70},
       {{{10, 40}, {30, 30}}, {{30, 30}, {50, 30}}, {{50, 30}, {70, 30}}, {{70, 30}, {90, 30}},
        {{90, 30}, {110, 30}}}},
  };
  // Seven bars one minute apart give the graph seven slots; slot 0 lies left of the visible plot.
  for (int i = 0; i < 7; ++i) bar(at(20240304, 100000 + i * 100), 50);
  // Both marked styles must produce exactly the same segments.
  for (int32_t style : {10, 11}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<Segment> lines;
      for (const auto& r : drawn_closes(style, c.closes)) {
        if (r.op == ui::CanvasOp::line_to) lines.emplace_back(r.points[0], r.points[1]);
      }
      // From the first case: the entry runs from x = 0 at the mean of 40 and 60 (y = 50) to slot 1
      // at (10, 40). The rise from 60 to 150 is cut where price 100 is crossed, near x = 19, and
      // the fall back to 50 comes in at x = 40. The swing from -50 to 150 is cut to x = 75..85,
      // and 150 to 160 stays above the range and draws nothing.
      ASSERT_EQ(lines.size(), c.expected.size()) << "style " << style;
      for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].first == c.expected[i].first && lines[i].second == c.expected[i].second)
            << "segment " << i << ": (" << lines[i].first.x << "," << lines[i].first.y << ")-(" << lines[i].second.x
            << "," << lines[i].second.y << ")";
      }
    }
  }
}

TEST_F(RenderFixture, ALineLeavingThePriceRangeIsCutAtItsEdgeAndComesBackAsAPolylineOfItsOwn) {
  struct Case {
    const char* what;
    std::vector<double> closes;
    std::vector<std::vector<POINT>> expected;
  };
  // Bar width 20, plot 0..100 over 100 pixels (y = 100 - price), the first
  // visible slot 1 centred at x = 10; the line starts there.
  const std::vector<Case> cases = {
      {"out above and back, then on from where it came back",
       {50, 40, 60, 150, 70, 30, 30},
       {{{10, 60}, {30, 40}, {39, 0}}, {{62, 0}, {70, 30}, {90, 70}, {110, 70}}}},
      {"out below and back, then level and up",
       {50, 40, -20, 30, 35, 35, 90},
       {{{10, 60}, {24, 100}}, {{38, 100}, {50, 70}, {70, 65}, {90, 65}, {110, 10}}}},
  };
  // In the second case the line from 40 to -20 meets the bottom near x = 23, recorded as 24, and
  // ends its polyline. A new polyline starts where -20 to 30 returns at x = 38; the expected
  // values fix the pixel rounding.
  for (int i = 0; i < 7; ++i) bar(at(20240304, 100000 + i * 100), 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<POINT>> lines;
    for (const auto& r : drawn_closes(1, c.closes)) {
      if (r.op == ui::CanvasOp::polyline) lines.push_back(r.points);
    }
    ASSERT_EQ(lines.size(), c.expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].size(), c.expected[i].size()) << "polyline " << i;
      for (size_t j = 0; j < lines[i].size(); ++j) {
        EXPECT_TRUE(lines[i][j] == c.expected[i][j])
            << "polyline " << i << " point " << j << ": (" << lines[i][j].x << "," << lines[i][j].y << ")";
      }
    }
  }
}

}  // namespace
}  // namespace kelda::chart::testing
