// Painting of series, panes and the time axis, checked on a recording canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "chart/number_format.h"
#include "chart/price_scale.h"
#include "chart/time_axis.h"
#include "platform/locale.h"
#include "platform/number_text.h"
#include "platform/time.h"
#include "render_fixture.h"

namespace kelda::chart::testing {
namespace {

using ui::CanvasOp;

TEST(NumberFormat, SeparatorsGroupingAndTrimming) {
  platform::set_user_number_separators({u",", u" "});
  struct Case {
    double value;
    int decimals;
    bool trim;
    std::u16string_view text;
  } cases[] = {
      {1234567.5, 1, false, u"1 234 567,5"}, {-1234, 0, false, u"-1 234"}, {12.5, 3, true, u"12,5"},
      {3.0, 3, true, u"3"},                  {999, 0, false, u"999"},       {-100.25, 2, false, u"-100,25"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatNumber(c.value, c.decimals, {}, c.trim), c.text) << c.value;
  platform::reset_user_number_separators();
  platform::set_user_number_separators({u".", u""});
  EXPECT_EQ(formatNumberText(1234567.5, 1, false), u"1234567.5");
  // A text longer than the buffer is cut and terminated.
  char16_t small[5] = {u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(formatNumber(123456.0, 0, small, false), u"1234");
  EXPECT_EQ(small[4], u'\0');
  platform::reset_user_number_separators();
}

TEST(PriceScale, PaddingRoundingAndSteps) {
  double lo = 10, hi = 10;
  padPriceRange(lo, hi, 4);
  EXPECT_NEAR(lo, 9.9997, 1e-9);
  EXPECT_NEAR(hi, 10.0003, 1e-9);
  lo = hi = 0;
  padPriceRange(lo, hi, 4);
  EXPECT_EQ(lo, 0.0);
  EXPECT_NEAR(hi, 0.0006, 1e-12);
  lo = 0, hi = 100;  // widening never crosses zero
  padPriceRange(lo, hi, 4);
  EXPECT_EQ(lo, 0.0);
  EXPECT_NEAR(hi, 110, 1e-9);
  lo = -100, hi = -50;
  padPriceRange(lo, hi, 4);
  EXPECT_EQ(hi, 0.0 > -45 ? -45.0 : 0.0);
  EXPECT_NEAR(lo, -105, 1e-9);
  // 0.0005 per label prints 4 decimals, 0.001 prints 3; 5-steps split in 5.
  const PriceStep a = priceStep(12 / 0.0005, 12);
  EXPECT_NEAR(a.major, 0.0005, 1e-12);
  EXPECT_EQ(a.decimals, 4);
  EXPECT_EQ(a.minorCount, 5);
  const PriceStep b = priceStep(12 / 0.001, 12);
  EXPECT_NEAR(b.major, 0.001, 1e-12);
  EXPECT_EQ(b.decimals, 3);
  EXPECT_EQ(b.minorCount, 2);
}

// Widening stops at zero from either side, and a flat range of a large
// value widens by a whole price unit per million of it besides.
TEST(PriceScale, WideningStopsAtZeroAndGrowsWithLargeValues) {
  const struct {
    double lo, hi;
    double wantLo, wantHi;
  } cases[] = {
      {-100, -1, -109.9, 0.0},                      // would cross zero upwards
      {1, 100, 0.0, 109.9},                         // would cross zero downwards
      {2000000, 2000000, 1999997.9997, 2000002.0003},  // 3 units and 2 per million
      {-2500000, -2500000, -2500002.0003, -2499997.9997},
  };
  for (const auto& c : cases) {
    double lo = c.lo, hi = c.hi;
    padPriceRange(lo, hi, 4);
    EXPECT_NEAR(lo, c.wantLo, 1e-6) << c.lo;
    EXPECT_NEAR(hi, c.wantHi, 1e-6) << c.hi;
  }
}

// Legend rows: entries side by side, a new row when the next would pass the
// pane's right edge, rows from the top down or the bottom up, the plot under
// (or over) the last row, and no row past the pane's other edge.
TEST_F(RenderFixture, LegendRowsWrapAndStopAtThePaneEdge) {
  bar(at(20240304, 100000), 10);
  for (int i = 0; i < 7; ++i) ASSERT_GT(VizorAddGraph(chart, security, 1, pane), 0);  // 8 entries
  const auto legendHits = [&] {
    std::vector<RECT> out;
    for (const PaneHitRect& h : object().panes()[0]->hitList()) {
      if (h.seriesId != 0) out.push_back(h.rect);
    }
    return out;
  };
  VizorPaneParams pp{};
  ASSERT_EQ(VizorGetPaneParams(chart, pane, &pp), 1);
  for (const int32_t position : {2, 3}) {
    pp.legendPosition = position;
    ASSERT_EQ(VizorSetPaneParams(chart, pane, &pp), 1);
    render(400, 300);
    const CChartPane& p = *object().panes()[0];
    const int32_t h = object().view().textHeight;
    const int32_t w = graph(price).legendWidth();
    ASSERT_GT(w, 0);
    const int32_t perRow = std::max<int32_t>(1, (p.paneRect().right - p.paneRect().left) / (50 + w));
    ASSERT_LT(perRow, 4);  // at least three rows of the eight
    const std::vector<RECT> hits = legendHits();
    ASSERT_EQ(hits.size(), 8u) << position;
    for (size_t i = 0; i < hits.size(); ++i) {
      const int32_t row = static_cast<int32_t>(i) / perRow;
      const int32_t column = static_cast<int32_t>(i) % perRow;
      const int32_t rowTop = position == 2 ? p.paneRect().top + row * h : p.paneRect().bottom - (row + 1) * h;
      EXPECT_EQ(hits[i].left, p.paneRect().left + column * (50 + w) + 25) << i;
      EXPECT_EQ(hits[i].right, hits[i].left + 15) << i;
      EXPECT_EQ(hits[i].top, rowTop + h / 2 - 2) << i;
    }
    const int32_t rows = (8 + perRow - 1) / perRow;
    const int32_t margin = h / 2;
    if (position == 2) {
      EXPECT_EQ(p.plotRect().top, p.paneRect().top + rows * h + margin);
    } else {
      EXPECT_EQ(p.plotRect().bottom, p.paneRect().bottom - rows * h - margin);
    }
    // A pane two rows high: the legend stops after the rows that fit.
    const int32_t extra = 300 - (p.paneRect().bottom - p.paneRect().top);
    render(400, extra + 2 * h);
    ASSERT_EQ(p.paneRect().bottom - p.paneRect().top, 2 * h);
    const std::vector<RECT> fitted = legendHits();
    EXPECT_EQ(fitted.size(), static_cast<size_t>(std::min(2 * perRow, 8))) << position;
    for (const RECT& r : fitted) {
      EXPECT_GE(r.top + 2 - h / 2, p.paneRect().top);
      EXPECT_LE(r.top + 2 - h / 2 + h, p.paneRect().bottom);
    }
  }
}

// Every second graph of a pane is drawn 2 pixels right: its picture, its
// level line and the level line's label move; the last-value label stays.
TEST_F(RenderFixture, AnUnalignedGraphMovesTwoPixelsRightButNotItsLastValueLabel) {
  for (int i = 0; i < 4; ++i) bar(at(20240304, 100000 + i * 100), 10 + i);
  VizorChartParams cp = params();
  cp.levelLineColour = 0x123456;
  cp.levelLinePenWidth = 1;
  VizorSetChartParams(chart, &cp);
  VizorGraphParams gp = graph(price).params();
  gp.style = 1;
  gp.colour = 0x00FF00;
  gp.priceLabels = 1;
  gp.scaleSide = 0;  // labels right of the plot
  graph(price).setParams(gp);
  VizorLevelLine level{};
  level.price = 50.0;
  ASSERT_EQ(VizorAddLevelLine(chart, price, &level), 1);
  render();
  struct Drawn {
    std::vector<RECT> boxes;
    std::vector<ui::CanvasRecord> records;
  };
  const auto draw = [&](bool aligned) {
    GraphFrame frame;
    frame.rect = RECT{0, 0, 300, 100};
    frame.min = 0.0;
    frame.max = 100.0;
    frame.firstSlot = object().firstInRange();
    frame.aligned = aligned;
    ui::RecordingCanvas canvas(400, 100);
    graph(price).drawGraph(canvas, frame);
    Drawn d;
    for (const auto& b : graph(price).pointBoxes()) d.boxes.push_back(b.rect);
    d.records = canvas.records();
    return d;
  };
  const Drawn a = draw(true);
  const Drawn b = draw(false);
  ASSERT_FALSE(a.boxes.empty());
  ASSERT_EQ(a.boxes.size(), b.boxes.size());
  for (size_t i = 0; i < a.boxes.size(); ++i) {
    EXPECT_EQ(b.boxes[i].left, a.boxes[i].left + 2) << i;
    EXPECT_EQ(b.boxes[i].top, a.boxes[i].top) << i;
  }
  const auto levelLine = [](const Drawn& d) {
    return only(d.records, CanvasOp::line_to, 0x123456);
  };
  ASSERT_EQ(levelLine(a).size(), 1u);
  ASSERT_EQ(levelLine(b).size(), 1u);
  EXPECT_EQ(levelLine(b)[0].points.at(0).x, levelLine(a)[0].points.at(0).x + 2);
  const auto textLeft = [](const Drawn& d, std::u16string_view text) {
    for (const auto& r : d.records) {
      if (r.op == CanvasOp::text_out && r.text == text) return r.points.at(0).x;
    }
    return -1000;
  };
  EXPECT_EQ(textLeft(b, u"50"), textLeft(a, u"50") + 2);
  double lastClose = 0.0;
  ASSERT_TRUE(graph(price).lastVisibleClose(&lastClose));
  const std::u16string last = formatNumberText(lastClose, 0, false);
  ASSERT_NE(last, u"50");
  EXPECT_EQ(textLeft(b, last), textLeft(a, last));
  EXPECT_GT(textLeft(a, last), 300);
  EXPECT_GT(textLeft(a, u"50"), 300);
}

TEST_F(RenderFixture, CandlesFillFallingBodiesOnlyAndRecordTheirBoxes) {
  bar(at(20240304, 100000), 10);                                              // rising (close 11 > open 10)
  FILETIME t = at(20240304, 100100);
  VizorAddOHLCV(chart, security, &t, 12, 12.5, 10.5, 11, 10, 1);             // falling
  t = at(20240304, 100200);
  VizorAddOHLCV(chart, security, &t, 11, 12, 10, 11, 10, 1);                 // close = open: falling
  setStyle(price, 3, 0x0000FF);
  const auto records = render();
  const auto bodies = only(records, CanvasOp::fill_rect, 0x0000FF);
  ASSERT_EQ(bodies.size(), 2u);
  const auto& boxes = graph(price).pointBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  // The falling bodies are filled inside their boxes, one pixel in.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(bodies[i].rect.left, boxes[i + 1].rect.left + 1);
    EXPECT_EQ(bodies[i].rect.top, boxes[i + 1].rect.top + 1);
    EXPECT_EQ(bodies[i].rect.bottom, boxes[i + 1].rect.bottom);
  }
  // Each candle: a body outline of four lines and two wicks where they show.
  EXPECT_GE(only(records, CanvasOp::line_to, 0x0000FF).size(), 12u);
}

TEST_F(RenderFixture, LineHoldsItsValueOverGapsAndStopsAtAnEndMarker) {
  for (int i = 0; i < 6; ++i) bar(at(20240304, 100000 + i * 100), 10 + i);
  setStyle(price, 1, 0x00FF00);
  PointVector& points = series(price).getPoints();
  points[2].valid = 0;  // a gap: the line stays at bar 1's value
  render();
  auto segments = only(render(), CanvasOp::polyline, 0x00FF00);
  ASSERT_EQ(segments.size(), 1u);
  const auto& line = segments[0].points;
  ASSERT_EQ(line.size(), 6u);
  EXPECT_EQ(line[2].y, line[1].y);
  EXPECT_LT(line[3].y, line[2].y);
  // Points written after a paint are asked for again: a paint keeps what it
  // drew until the series hands its points out for writing.
  PointVector& later = series(price).getPoints();
  later[2].valid = 1;
  later[4].valid = 0;
  later[4].endMarker = 1;  // the line ends before bar 4
  segments = only(render(), CanvasOp::polyline, 0x00FF00);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].points.size(), 4u);
}

TEST_F(RenderFixture, ToolTipTextAndToleranceOfPointBoxes) {
  setInterval(-2);
  bar(at(20240303), 10);  // week bars, stamped on their Sundays
  bar(at(20240310), 11);
  VizorChartParams p = params();
  p.minIntervals = 0;
  VizorSetChartParams(chart, &p);
  setStyle(price, 3, 0x0000FF);
  render();
  const RECT box = graph(price).pointBoxes()[0].rect;
  std::u16string text;
  RECT hitRect{};
  EXPECT_TRUE(graph(price).formatCandleTip(POINT{box.right + 1, box.bottom + 2}, nullptr, &text, &hitRect, 1, 2));
  EXPECT_FALSE(graph(price).formatCandleTip(POINT{box.right + 2, box.top}, nullptr, &text, &hitRect, 1, 2));
  EXPECT_EQ(hitRect.left, box.left);
  EXPECT_NE(text.find(u"\nTime: 03.03.2024\n"), std::u16string::npos) << std::string(text.begin(), text.end());
  EXPECT_NE(text.find(u"Open:  10\nHigh:   11\nLow:    10\nClose: 11\nVolume: 10"), std::u16string::npos);
}

// Bars that arrive between two paints must not leave the tool tip reading
// the points the last paint drew: a point vector that grew has moved, and an
// insert shifts the points behind it.
TEST_F(RenderFixture, ToolTipAfterBarsArriveBeforeTheNextPaint) {
  struct Case {
    const char* name;
    int32_t time;    // of the bar added after the paint
    int32_t count;   // bars added from there, a minute apart
  };
  for (const Case& c : {Case{"many bars appended: the points move", 100500, 200},
                        Case{"one bar inserted before the first", 95900, 1},
                        Case{"one bar inserted in the middle", 100100, 1}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    setStyle(price, 3, 0x0000FF);
    for (int i = 0; i < 3; ++i) bar(at(20240304, 100000 + i * 200), 10 + i);
    render();
    ASSERT_EQ(graph(price).pointBoxes().size(), 3u);
    std::vector<RECT> boxes;
    for (const GraphPointBox& b : graph(price).pointBoxes()) boxes.push_back(b.rect);
    for (int i = 0; i < c.count; ++i) {
      const int32_t minutes = c.time / 100 % 100 + i;
      bar(at(20240304, c.time / 10000 * 10000 + minutes / 60 * 10000 + minutes % 60 * 100 + c.time % 100), 50 + i);
    }
    // A tap before the repaint: no tip, or the tip of the bar it names.
    for (const RECT& box : boxes) {
      FILETIME time{};
      std::u16string text;
      const POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
      if (!graph(price).formatCandleTip(centre, &time, &text, nullptr, 0, 0)) continue;
      double open = 0, high = 0, low = 0, close = 0, volume = 0;
      ASSERT_EQ(VizorGetCandle(chart, security, time.dwLowDateTime, time.dwHighDateTime, &open, &high, &low, &close,
                               &volume),
                1);
      EXPECT_NE(text.find(u"Open:  " + formatNumberText(open, 6, true) + u"\n"), std::u16string::npos);
    }
    // The next paint gives the tips back.
    render();
    EXPECT_FALSE(graph(price).pointBoxes().empty());
  }
}

// The price scale of a series covers its highs and lows when it is drawn as a
// line, points, candles or bars, and its closes under the other styles.
TEST_F(RenderFixture, PriceScaleCoversHighsAndLowsOfLinesPointsCandlesAndBars) {
  struct Case {
    int32_t style;
    bool highsAndLows;
  };
  for (const Case& c : {Case{1, true}, Case{5, true}, Case{3, true}, Case{4, true}, Case{2, false},
                        Case{7, false}}) {
    SCOPED_TRACE(::testing::Message() << "style " << c.style);
    TearDown();
    SetUp();
    setStyle(price, c.style);
    // Closes from 10.1 to 20.9, lows down to 7.8 and highs up to 22.2.
    const double closes[] = {10.1, 14.0, 20.9, 16.0};
    const double highs[] = {12.0, 22.2, 21.5, 17.0};
    const double lows[] = {7.8, 13.0, 19.0, 15.5};
    for (int i = 0; i < 4; ++i) {
      const FILETIME t = at(20240304, 100000 + i * 100);
      ASSERT_EQ(VizorAddOHLCV(chart, security, &t, closes[i], highs[i], lows[i], closes[i], 10.0, 1), 1);
    }
    render();
    PriceRange r{};
    ASSERT_TRUE(object().panes()[0]->scaleRange(graph(price).params().scaleSide != 0, &r));
    if (c.highsAndLows) {
      EXPECT_LE(r.min, 7.8);
      EXPECT_GE(r.max, 22.2);
    } else {
      EXPECT_GT(r.min, 7.8);
      EXPECT_LT(r.max, 22.2);
      EXPECT_LE(r.min, 10.1);
      EXPECT_GE(r.max, 20.9);
    }
  }
}

// A hit on a drawn point reports the bar time of that point at offset 16.
TEST_F(RenderFixture, HitOnAPointReportsItsBarTime) {
  for (int i = 0; i < 3; ++i) bar(at(20240304, 100000 + i * 100), 10 + i);
  setStyle(price, 3);
  render();
  const auto& boxes = graph(price).pointBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  const RECT box = boxes[1].rect;
  VizorHitInfo hit{};
  ASSERT_EQ(object().hitTest(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2}, &hit), 1);
  EXPECT_EQ(hit.seriesId, price);
  EXPECT_TRUE(sameFileTime(hit.hitTime, at(20240304, 100100)));
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&hit);
  FILETIME at16{};
  std::memcpy(&at16, bytes + 16, sizeof at16);
  EXPECT_TRUE(sameFileTime(at16, at(20240304, 100100)));
}

// Each point a line is drawn through answers a hit with its own bar, the
// first and the last included (a point starts one segment and ends another).
TEST_F(RenderFixture, HitOnEachPointOfALineReportsItsBar) {
  constexpr int kBars = 7;
  for (int i = 0; i < kBars; ++i) bar(at(20240304, 100000 + i * 100), 10 + (i % 2) * 3 + i * 0.5);
  setStyle(price, 1, 0x00FF00);
  const auto lines = only(render(), CanvasOp::polyline, 0x00FF00);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].points.size(), static_cast<size_t>(kBars));
  for (int i = 0; i < kBars; ++i) {
    SCOPED_TRACE(i);
    VizorHitInfo hit{};
    ASSERT_EQ(object().hitTest(lines[0].points[static_cast<size_t>(i)], &hit), 1);
    EXPECT_EQ(hit.seriesId, price);
    EXPECT_TRUE(sameFileTime(hit.hitTime, at(20240304, 100000 + i * 100)));
  }
}

// A hit test answers for the picture the last paint drew, whatever changed
// since without a paint: the range of bars shown, the graph's style and its
// shift. Each kind of graph, with bars wider than a pixel and with many bars
// to a pixel column; the answers over a grid of points and at the corners
// and centres of the boxes are those asked right after the paint.
TEST_F(RenderFixture, HitTestsAnswerForThePictureOfTheLastPaint) {
  struct Answer {
    bool hit;
    FILETIME time;
    RECT rect;
    bool operator==(const Answer& o) const {
      return hit == o.hit && sameFileTime(time, o.time) && rect.left == o.rect.left && rect.top == o.rect.top &&
             rect.right == o.rect.right && rect.bottom == o.rect.bottom;
    }
  };
  struct Case {
    int32_t style;
    int32_t bars;
  };
  const int32_t styles[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11};
  std::vector<Case> cases;
  for (const int32_t style : styles) {
    for (const int32_t bars : {40, 1500}) cases.push_back(Case{style, bars});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "style " << c.style << ", " << c.bars << " bars");
    std::vector<POINT> probes;
    for (int x = 0; x < 400; x += 7) {
      for (int y = 0; y < 300; y += 7) probes.push_back(POINT{x, y});
    }
    // Draws the case's chart and answers its graph; with `changed` the
    // chart and the graph change after the paint.
    const auto paint = [&](bool changed) -> const CGraph& {
      TearDown();
      SetUp();
      const FILETIME base = at(20240304, 100000);
      const uint64_t start = (static_cast<uint64_t>(base.dwHighDateTime) << 32) | base.dwLowDateTime;
      for (int i = 0; i < c.bars; ++i) {
        const uint64_t when = start + static_cast<uint64_t>(i) * 600000000ull;
        const FILETIME t{static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
        const double open = 100 + 10 * std::sin(i * 0.05);
        const double close = open + 2 * std::sin(i * 0.7);
        VizorAddOHLCV(chart, security, &t, open, std::max(open, close) + 0.5, std::min(open, close) - 0.5, close,
                      10, 0);
      }
      EXPECT_EQ(VizorRedraw(chart, security), 1);
      // Squares are drawn for a volatility series only.
      const int32_t id = c.style == 9 ? VizorAddGraph(chart, security, 44, pane) : price;
      VizorChartParams p = params();
      p.minIntervals = 0;
      p.mode = VIZOR_MODE_ALL;
      VizorSetChartParams(chart, &p);
      setStyle(id, c.style, 0x0000FF);
      render();
      if (changed) {
        p.mode = VIZOR_MODE_LAST_N;
        p.barCount = c.bars / 2;
        VizorSetChartParams(chart, &p);
        VizorGraphParams g = graph(id).params();
        g.style = c.style == 1 ? 3 : 1;
        g.shiftFlag = 1;
        g.shift = 2;
        graph(id).setParams(g);
      }
      return graph(id);
    };
    const auto answers = [&](const CGraph& g) {
      std::vector<Answer> out;
      for (const POINT& probe : probes) {
        Answer a{};
        a.hit = g.formatCandleTip(probe, &a.time, nullptr, &a.rect, 1, 2);
        out.push_back(a);
      }
      return out;
    };
    const CGraph& drawn = paint(false);
    ASSERT_FALSE(drawn.pointBoxes().empty());
    for (size_t i = 0; i < drawn.pointBoxes().size(); i += 11) {
      const GraphPointBox& b = drawn.pointBoxes()[i];
      probes.push_back(POINT{b.rect.left, b.rect.top});
      probes.push_back(POINT{b.rect.right, b.rect.bottom});
      probes.push_back(POINT{(b.rect.left + b.rect.right) / 2, (b.rect.top + b.rect.bottom) / 2});
    }
    const std::vector<Answer> expected = answers(drawn);
    const std::vector<Answer> got = answers(paint(true));
    ASSERT_EQ(got.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (!(got[i] == expected[i])) ++differing;
    }
    EXPECT_EQ(differing, 0u) << "of " << got.size() << " probes";
  }
}

TEST_F(RenderFixture, PaneDrawsFramePriceLabelsAndAHitList) {
  for (int i = 0; i < 20; ++i) bar(at(20240304, 100000 + i * 100), 100 + i);
  VizorGraphParams p = graph(price).params();
  p.scaleSide = 0;  // right scale
  graph(price).setParams(p);
  const auto records = render();
  const CChartPane& pane = *object().panes()[0];
  const RECT plot = pane.plotRect();
  EXPECT_GT(plot.bottom, plot.top);
  EXPECT_GT(object().view().rightAxisWidth, 4);
  // The labels stand right of the plot and read prices of the padded range.
  int labels = 0;
  for (const auto& r : records) {
    if (r.op == CanvasOp::draw_text && r.rect.left == plot.right + 9) ++labels;
  }
  EXPECT_GE(labels, 2);
  const PaneScales& s = pane.scales();
  EXPECT_LT(s.right.min, 100.0);
  EXPECT_GT(s.right.max, 120.0);
  // A tap on the empty plot area names the pane and no series.
  VizorHitInfo hit{};
  EXPECT_EQ(object().hitTest(POINT{plot.left + 1, plot.top + 1}, &hit), 1);
  EXPECT_EQ(hit.paneId, pane.id());
  EXPECT_EQ(hit.seriesId, 0);
  EXPECT_EQ(hit.inChartOnly, 0);
}

// A chart of one bar, or of bars that never move, still has a price scale:
// labels on the axis that read the bar's price.
// The number a scale label shows, written with the user's separators (which
// follow the environment's locale).
double label_value(std::u16string_view label) {
  const platform::NumberSeparators s = platform::user_number_separators();
  std::string text;
  for (std::size_t i = 0; i < label.size();) {
    if (!s.thousands.empty() && label.substr(i).starts_with(s.thousands)) {
      i += s.thousands.size();
    } else if (label.substr(i).starts_with(s.decimal)) {
      text += '.';
      i += s.decimal.size();
    } else {
      text += static_cast<char>(label[i++]);
    }
  }
  double value = 0;
  EXPECT_EQ(platform::parse_real(text, value), text.size()) << text;
  return value;
}

TEST_F(RenderFixture, OneBarOrAFlatRangeStillGetsALabelledScale) {
  struct Case {
    const char* name;
    int bars;
    double open, high, low, close;
    int style;            // 1 candles (highs and lows), 0 a line of closes
    bool drawn_empty;     // the chart was drawn before its first bar came
  };
  for (const Case& c : {Case{"one candle", 1, 160.0, 160.5, 159.75, 160.25, 1, false},
                        Case{"one flat candle", 1, 160.0, 160.0, 160.0, 160.0, 1, false},
                        Case{"one bar as a line", 1, 160.0, 160.5, 159.75, 160.25, 0, false},
                        Case{"a flat line", 30, 99.5, 99.5, 99.5, 99.5, 0, false},
                        Case{"a flat line at zero", 30, 0, 0, 0, 0, 0, false},
                        Case{"one live candle", 1, 160.0, 160.5, 159.75, 160.25, 1, true},
                        Case{"live bars", 5, 160.0, 160.5, 159.75, 160.25, 1, true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    setStyle(price, c.style);
    VizorGraphParams p = graph(price).params();
    p.scaleSide = 0;
    graph(price).setParams(p);
    if (c.drawn_empty) render();
    for (int i = 0; i < c.bars; ++i) {
      FILETIME t = at(20240304, 100000 + i * 100);
      ASSERT_EQ(VizorAddOHLCV(chart, security, &t, c.open, c.high, c.low, c.close, 10.0, 1), 1);
    }
    const auto records = render();
    const RECT plot = object().panes()[0]->plotRect();
    std::vector<double> labels;
    for (const auto& r : records) {
      if (r.op != CanvasOp::draw_text || r.rect.left != plot.right + 9) continue;
      labels.push_back(label_value(r.text));
      EXPECT_LE(r.rect.right, 400) << "label inside the chart";
    }
    ASSERT_GE(labels.size(), 2u);
    const auto [lo, hi] = std::minmax_element(labels.begin(), labels.end());
    EXPECT_LE(*lo, c.close);
    EXPECT_GE(*hi, c.close);
  }
}

// The last-value label of the right scale stays inside the chart whatever
// the number of decimals its price needs: the room measured for it is the
// room the drawn label takes.
TEST_F(RenderFixture, TheLastValueLabelFitsBesideThePlot) {
  for (const double close : {120.0, 120.073, 120.073012, -0.000125, 1234567.25}) {
    SCOPED_TRACE(close);
    TearDown();
    SetUp();
    VizorGraphParams p = graph(price).params();
    p.scaleSide = 0;
    p.priceLabels = 1;
    graph(price).setParams(p);
    // The label reads the last visible bar after the first.
    for (const int time : {100000, 100100}) {
      FILETIME t = at(20240304, time);
      ASSERT_EQ(VizorAddOHLCV(chart, security, &t, close, close, close, close, 10.0, 1), 1);
    }
    const int width = 400;
    const auto records = render(width);
    const std::u16string label = formatNumberText(close, 6, true);
    int labels = 0;
    for (const auto& r : records) {
      if ((r.op == CanvasOp::text_out || r.op == CanvasOp::draw_text) && r.text == label) ++labels;
      if (r.op == CanvasOp::frame_rect || r.op == CanvasOp::fill_rect) {
        EXPECT_LE(r.rect.right, width);
      }
    }
    EXPECT_EQ(labels, 1);
  }
}

// A scale label that the last-value box would cover is not drawn: no label
// beside the right scale shares a row with the box, and the others stay.
TEST_F(RenderFixture, NoScaleLabelIsDrawnUnderTheLastValueBox) {
  for (const double close : {109978.0, 110000.0, 110007.0, 109951.0}) {
    SCOPED_TRACE(close);
    TearDown();
    SetUp();
    VizorGraphParams p = graph(price).params();
    p.scaleSide = 0;
    p.priceLabels = 1;
    graph(price).setParams(p);
    // Bars from 109900 to 110100, the last one closing at `close`.
    int time = 100000;
    for (const double level : {109900.0, 110100.0, 110050.0, close}) {
      FILETIME t = at(20240304, time);
      time += 100;
      ASSERT_EQ(VizorAddOHLCV(chart, security, &t, level, level, level, level, 10.0, 1), 1);
    }
    const auto records = render(240, 300);
    const RECT plot = object().panes()[0]->plotRect();
    std::vector<RECT> boxes, labels;
    for (const auto& r : records) {
      if (r.rect.left <= plot.right) continue;
      if (r.op == CanvasOp::frame_rect) boxes.push_back(r.rect);
      if (r.op == CanvasOp::draw_text) labels.push_back(r.rect);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_GE(labels.size(), 2u) << "the labels clear of the box stay";
    for (const RECT& l : labels) {
      EXPECT_TRUE(l.bottom <= boxes[0].top || l.top >= boxes[0].bottom)
          << "a label at rows " << l.top << ".." << l.bottom << " under the box at " << boxes[0].top << ".."
          << boxes[0].bottom;
    }
  }
}

// Panes lower than the scale's end labels need (many panes on a turned
// screen) still plot their series over half their height; a pane of the usual
// height keeps half a text line above and below its plot.
TEST_F(RenderFixture, APaneLowerThanTwoTextLinesStillPlots) {
  const int32_t low = VizorAddPane(chart);
  ASSERT_GE(low, 0);
  const int32_t second = VizorAddGraph(chart, security, 1, low);
  ASSERT_GT(second, 0);
  for (const int time : {100000, 100100, 100200}) bar(at(20240304, time), 10);
  const double sizes[] = {0.92, 0.08};
  ASSERT_TRUE(VizorSetPaneSizes(chart, 2, sizes));
  render(400, 300);
  const auto& panes = object().panes();
  ASSERT_EQ(panes.size(), 2u);
  const RECT tall = panes[0]->plotRect();
  const RECT lowPlot = panes[1]->plotRect();
  const int32_t text = object().view().textHeight;
  EXPECT_GT(tall.bottom - tall.top, 100);
  EXPECT_GE(lowPlot.top - tall.bottom, text / 2) << "the tall pane's margin is half a line";
  EXPECT_GT(lowPlot.bottom - lowPlot.top, 0) << "the low pane plots";
}

TEST_F(RenderFixture, WithoutPanesNothingIsDrawn) {
  bar(at(20240304, 100000), 10);
  ASSERT_EQ(VizorDeletePane(chart, pane), 1);
  EXPECT_TRUE(render().empty());
}

TEST_F(RenderFixture, DailyLabelsWeekLabelsAndMonthBand) {
  setInterval(-1);
  FILETIME t{};
  for (int day = 1; day <= 29; ++day) {
    t = at(20240200 + day);
    SYSTEMTIME st{};
    platform::file_time_to_system_time(t, st);
    if (st.wDayOfWeek == 0 || st.wDayOfWeek == 6) continue;
    bar(t, 10 + day);
  }
  VizorChartParams p = params();
  p.minIntervals = 0;
  VizorSetChartParams(chart, &p);
  render(1200, 300);
  const BarList& bars = object().bars();
  const ChartView& v = object().view();
  ASSERT_GT(v.barWidth, 2.0 * v.numberWidth);
  // Every day gets a band-1 label; Mondays carry the week label (long tick).
  for (int32_t i = 0; i < bars.size(); ++i) {
    EXPECT_NE(bars[i].band1Mark & kMarkLabel, 0) << i;
    const bool weekStart = bars[i].calendar.wDayOfWeek == 1 || i == 0;
    EXPECT_EQ((bars[i].band1Mark & kMarkLongTick) != 0, weekStart) << i;
  }
  EXPECT_EQ(std::u16string(bars[0].band2Label), u"2024");
  // Narrow: ticks and grid lines only between the week labels.
  render(bars.size() * v.numberWidth * 3 / 2 + 60, 300);
  for (int32_t i = 0; i < bars.size(); ++i) {
    if (bars[i].calendar.wDayOfWeek != 1 && i != 0) {
      EXPECT_EQ(bars[i].band1Mark, kMarkGrid | kMarkShortTick) << i;
    }
  }
}

TEST_F(RenderFixture, FiveMinuteBarsLabelEverySixthBarWhenWideEnough) {
  setInterval(5);
  for (int i = 0; i < 24; ++i) bar(at(20240304, 100000 + (i / 12) * 10000 + (i % 12) * 500), 10);
  VizorChartParams p = params();
  p.minIntervals = 0;
  VizorSetChartParams(chart, &p);
  const ChartView& v = object().view();
  render();
  // Find a width where 4 px bars would take a step of 6 bars: plot = 24 * w.
  const int32_t n = v.numberWidth;
  const double wanted = n / 2.5;  // 6 * w > 2N, 4 * w <= 2N
  const int32_t width = static_cast<int32_t>(24 * wanted) + v.leftAxisWidth + v.rightAxisWidth;
  render(width, 300);
  ASSERT_GT(6 * v.barWidth, 2.0 * n);
  ASSERT_LE(4 * v.barWidth, 2.0 * n);
  const BarList& bars = object().bars();
  EXPECT_EQ(std::u16string(bars[6].band1Label), u":30");
  EXPECT_EQ(bars[6].band1Mark, kMarkGrid | kMarkShortTick | kMarkLabel);
  EXPECT_EQ(bars[3].band1Mark, 0);
  EXPECT_EQ(std::u16string(bars[12].band1Label), u"11h");
}

TEST_F(RenderFixture, CallbackLabelsAreBoundedAndOnlyOnBandOne) {
  setInterval(5);
  for (int i = 0; i < 10; ++i) bar(at(20240304, 100000 + i * 500), 10);
  VizorSetCallbackAxisX(chart, [](VizorChart, void*, const VizorCandleRecord*, const void*, double* space,
                                  char16_t* text) {
    for (int i = 0; i < 100; ++i) text[i] = u'A' + i % 26;  // far longer than a label field
    text[100] = u'\0';
    *space = 30.0;
  });
  render();
  const BarList& bars = object().bars();
  const double w = object().view().barWidth;
  double lastLabel = -1e9;
  for (int32_t i = 0; i < bars.size(); ++i) {
    EXPECT_EQ(bars[i].band2Mark, 0);
    if (bars[i].band1Mark == 0) continue;
    EXPECT_EQ(std::u16string(bars[i].band1Label).size(), kBandLabelChars);
    EXPECT_GE(i * w - lastLabel, 30.0);
    lastLabel = i * w;
  }
  EXPECT_FALSE(object().view().band2Shown);
}

}  // namespace
}  // namespace kelda::chart::testing

namespace kelda::chart::testing {
namespace {

TEST_F(RenderFixture, AwesomeOscillatorBarsTakeTheRisingAndFallingColours) {
  for (int i = 0; i < 80; ++i) bar(at(20240304, 100000 + (i / 60) * 10000 + (i % 60) * 100), 100 + 10 * std::sin(i * 0.2));
  const int32_t ao = VizorAddGraph(chart, security, 36, pane);
  ASSERT_GT(ao, 0);
  VizorChartParams p = params();
  p.minIntervals = 0;
  VizorSetChartParams(chart, &p);
  setStyle(ao, 2, 0x777777);
  // The painter's concern only: values that rise and fall in turn.
  PointVector& points = series(ao).getPoints();
  for (int32_t i = 0; i < points.size(); ++i) {
    points[i].valid = 1;
    points[i].close = 1.0 + (i % 4 < 2 ? i % 4 : 4 - i % 4);
  }
  const auto records = render(800, 300);
  // The block's default colours: 0x0000FF rising, 0x00FF00 falling.
  EXPECT_GT(only(records, ui::CanvasOp::line_to, 0x0000FF).size(), 5u);
  EXPECT_GT(only(records, ui::CanvasOp::line_to, 0x00FF00).size(), 5u);
  // The graph's own colour draws only its legend sample.
  EXPECT_EQ(only(records, ui::CanvasOp::line_to, 0x777777).size(), 1u);
}

TEST_F(RenderFixture, VolatilitySquaresOnlyForAVolatilitySeries) {
  for (int i = 0; i < 12; ++i) bar(at(20240304, 100000 + i * 100), 100 + i);
  const int32_t volatility = VizorAddGraph(chart, security, 44, pane);
  ASSERT_GT(volatility, 0);
  VizorChartParams p = params();
  p.minIntervals = 0;
  VizorSetChartParams(chart, &p);
  setStyle(volatility, 9, 0x123456);
  setStyle(price, 9, 0x654321);
  const auto records = render();
  const auto squares = only(records, ui::CanvasOp::rectangle, 0x123456);
  // Every point after the first visible one, each a 5-pixel square.
  ASSERT_EQ(squares.size(), 11u);
  for (const auto& r : squares) {
    EXPECT_EQ(r.rect.right - r.rect.left, 5);
    EXPECT_EQ(r.rect.bottom - r.rect.top, 5);
  }
  EXPECT_EQ(graph(volatility).pointBoxes().size(), 11u);
  EXPECT_TRUE(only(records, ui::CanvasOp::rectangle, 0x654321).empty());
  EXPECT_TRUE(graph(price).pointBoxes().empty());
}

}  // namespace
}  // namespace kelda::chart::testing

namespace kelda::chart::testing {
namespace {

TEST_F(RenderFixture, ALabelCallbackThatChangesTheBarsLeavesTheLayoutSound) {
  setInterval(5);
  for (int i = 0; i < 10; ++i) bar(at(20240304, 100000 + i * 500), 10);
  // The host empties the chart from inside its first label.
  static VizorChart probed = nullptr;
  probed = chart;
  VizorSetCallbackAxisX(chart, [](VizorChart c, void*, const VizorCandleRecord*, const void*, double* space,
                                  char16_t* text) {
    text[0] = u'x';
    text[1] = u'\0';
    *space = 1.0;
    if (c == probed) VizorClear(c, 0, 0);
  });
  render();
  probed = nullptr;
  EXPECT_EQ(barCount(), 0);
  render();  // the next layout starts from the emptied list
}

// The host may also delete the series being labelled, or its graph, or add
// bars to it, from inside a label: the layout goes on soundly and the next
// one sees the change.
struct LabelAction {
  const char* name;
  void (*act)(VizorChart chart, int32_t security, int32_t price);
};
const LabelAction* g_labelAction = nullptr;
VizorChart g_labelled = nullptr;
int32_t g_labelledSecurity = 0, g_labelledPrice = 0;

TEST_F(RenderFixture, ALabelCallbackMayDeleteOrGrowTheSeriesItLabels) {
  const LabelAction actions[] = {
      {"the series deleted", [](VizorChart c, int32_t s, int32_t) { VizorDeleteGraphData(c, s); }},
      {"its graph deleted", [](VizorChart c, int32_t, int32_t p) { VizorDeleteGraph(c, p); }},
      {"bars added", [](VizorChart c, int32_t s, int32_t) {
         for (int i = 0; i < 200; ++i) {
           const FILETIME t = at(20240305, 100000 + (i / 12) * 10000 + (i % 12) * 500);
           VizorAddOHLCV(c, s, &t, 20, 21, 20, 21, 5, 1);
         }
       }},
  };
  for (const LabelAction& action : actions) {
    SCOPED_TRACE(action.name);
    TearDown();
    SetUp();
    setInterval(5);
    for (int i = 0; i < 10; ++i) bar(at(20240304, 100000 + i * 500), 10);
    g_labelAction = &action;
    g_labelled = chart;
    g_labelledSecurity = security;
    g_labelledPrice = price;
    VizorSetCallbackAxisX(chart, [](VizorChart c, void*, const VizorCandleRecord*, const void*, double* space,
                                    char16_t* text) {
      text[0] = u'x';
      text[1] = u'\0';
      *space = 1.0;
      if (c != g_labelled || g_labelAction == nullptr) return;
      const LabelAction* once = std::exchange(g_labelAction, nullptr);
      once->act(c, g_labelledSecurity, g_labelledPrice);
    });
    render();
    EXPECT_EQ(g_labelAction, nullptr) << "the callback ran";
    render();
    render(200, 150);
  }
  g_labelled = nullptr;
}

// The last-value label and a horizontal line's label show the price in the
// decimals the security is quoted in, zeros kept, and both lie within the
// chart beside the scale, the line's label off the last-value label's rows.
TEST_F(RenderFixture, PriceLabelsKeepTheSecuritysDecimalsAndFitBesideTheScale) {
  struct Case {
    const char* name;
    std::vector<double> closes;
    double line;
    std::u16string last;
    std::u16string lineText;
  } cases[] = {
      {"hundredths, last close whole", {159.95, 180.1, 270.0}, 160.016, u"270.00", u"160.02"},
      {"hundredths, line at the last close", {159.95, 159.9}, 159.91, u"159.90", u"159.91"},
      {"tenths", {100.5, 100.0, 101.0}, 100.74, u"101.0", u"100.7"},
      {"whole numbers", {12000, 12500}, 12345.6, u"12500", u"12346"},
  };
  constexpr int kWidth = 400;
  // The last-value label takes the user's separators: a point, no groups.
  platform::set_user_number_separators({u".", u""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VizorDeleteGraph(chart, price);
    VizorDeleteGraphData(chart, security);
    security = VizorAddGraphData(chart);
    price = VizorAddGraph(chart, security, 1, pane);
    ASSERT_GT(price, 0);
    VizorGraphParams p = graph(price).params();
    p.priceLabels = 1;
    p.scaleSide = 0;
    graph(price).setParams(p);
    for (size_t i = 0; i < c.closes.size(); ++i) {
      const FILETIME t = at(20240304, 100000 + static_cast<int32_t>(i) * 100);
      const double v = c.closes[i];
      ASSERT_EQ(VizorAddOHLCV(chart, security, &t, v, v, v, v, 10, 1), 1);
    }
    VizorTrendInfo line{};
    line.type = 3;
    line.colour = 0x0000FF;
    line.penWidth = 1;
    line.time1 = at(20240304, 100000);
    line.time2 = at(20240304, 100100);
    line.price1 = line.price2 = c.line;
    ASSERT_EQ(VizorRestoreSavedTrends(chart, 1, &line), 1);
    const std::vector<ui::CanvasRecord> records = render(kWidth, 300);
    RECT lastBox{}, lineBox{};
    bool lastFound = false, lineFound = false;
    for (size_t i = 0; i < records.size(); ++i) {
      const ui::CanvasRecord& r = records[i];
      if (r.op == CanvasOp::text_out && r.text == c.last) {
        // The label's box is filled just before its text is written.
        for (size_t j = i; j-- > 0;) {
          if (records[j].op == CanvasOp::fill_rect) {
            lastBox = ui::inflate_rect(records[j].rect, 1, 1);
            break;
          }
        }
        lastFound = true;
      }
      if (r.op == CanvasOp::draw_text && r.text == c.lineText) {
        lineBox = r.rect;
        lineFound = true;
      }
    }
    ASSERT_TRUE(lastFound) << "no last-value label " << std::string(c.last.begin(), c.last.end());
    ASSERT_TRUE(lineFound) << "no line label " << std::string(c.lineText.begin(), c.lineText.end());
    for (const RECT& box : {lastBox, lineBox}) {
      EXPECT_GE(box.left, 0);
      EXPECT_LE(box.right, kWidth);
    }
    EXPECT_TRUE(lineBox.bottom <= lastBox.top || lineBox.top >= lastBox.bottom)
        << "line label rows " << lineBox.top << "-" << lineBox.bottom << " over the last-value label's "
        << lastBox.top << "-" << lastBox.bottom;
  }
  platform::reset_user_number_separators();
}

}  // namespace
}  // namespace kelda::chart::testing
