// Charts with more bars than pixel columns, painted on the Qt backend both
// ways: drawing what each column shows must give the picture that drawing
// every bar gives, pixel for pixel, for every drawing style and pane, and must
// draw about once per column, not once per bar.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "chart/chart.h"
#include "chart/graph.h"
#include "chart/time_axis.h"
#include "chart_fixture.h"
#include "qt_picture.h"
#include "ui/recording_canvas.h"

namespace kelda::chart::testing {
namespace {

enum class Prices { walk, flat, steps, levels, waves, closesAtLow };

struct GraphSpec {
  int32_t kind;  // 1 the security, 2 its volume
  int32_t style;
  int32_t pane;  // 0 or 1
  int32_t penWidth = 1;
};

struct Case {
  const char* name;
  int bars;
  int width;
  Prices prices;
  std::vector<GraphSpec> graphs;
  int page = 0;  // bars a page, scrolled to the last bar; 0 shows every bar
};

// The time of bar i: one a minute from 2024-01-02 10:00.
FILETIME barTime(int i) {
  const FILETIME base = at(20240102, 100000);
  const uint64_t when =
      ((static_cast<uint64_t>(base.dwHighDateTime) << 32) | base.dwLowDateTime) + static_cast<uint64_t>(i) * 600000000ull;
  return FILETIME{static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
}

// The graphs of `graphs` over the security, in the panes named.
void addGraphs(VizorChart chart, int32_t security, const int32_t (&panes)[2], const std::vector<GraphSpec>& graphs) {
  COLORREF colour = 0x2040C0;
  for (const GraphSpec& g : graphs) {
    const int32_t id = VizorAddGraph(chart, security, g.kind, panes[g.pane]);
    CGraph& graph = *CChart::fromHandle(chart)->findGraphBySeries(id);
    VizorGraphParams gp = graph.params();
    gp.style = g.style;
    gp.penWidth = g.penWidth;
    gp.colour = colour;
    colour = (colour * 7 + 0x1F3D5B) & 0xFFFFFF;
    graph.setParams(gp);
  }
}

// Bars one a minute from 2024-01-02 10:00.
VizorChart makeChart(const Case& c, int height) {
  VizorChart chart = minuteChart(c.width, height, c.page);
  const int32_t panes[2] = {VizorAddPane(chart), VizorAddPane(chart)};
  const int32_t security = VizorAddGraphData(chart);
  std::mt19937 random(81);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double close = 100.0;
  for (int i = 0; i < c.bars; ++i) {
    const FILETIME t = barTime(i);
    double open = close, high = close, low = close;
    double volume = 10;
    if (c.prices == Prices::walk) {
      // Mostly small moves, now and then a spike, some bars without a range.
      close = open + (unit(random) - 0.5) * (unit(random) < 0.01 ? 20.0 : 1.0);
      const bool bare = unit(random) < 0.1;
      high = std::max(open, close) + (bare ? 0.0 : unit(random) * 0.8);
      low = std::min(open, close) - (bare ? 0.0 : unit(random) * 0.8);
      volume = 1 + std::floor(unit(random) * (unit(random) < 0.02 ? 5000 : 300));
    } else if (c.prices == Prices::steps) {
      // Long flat runs between jumps: columns of bars of one row.
      open = close = high = low = 100.0 + 5.0 * ((i / 997) % 4);
      volume = (i / 613) % 3 == 0 ? 0 : 50 + (i / 613) % 7;
    } else if (c.prices == Prices::levels) {
      // Bars of no range taking turns at a low, a high and a middle level:
      // a column's rows are runs apart, and the middle bars lie between
      // rows drawn before them in their column without touching them.
      const double level = 100.0 + 5.0 * ((i * 2) % 3) + 0.001 * (i % 7);
      open = close = high = low = level;
      volume = 10 + (i % 3) * 40;
    } else if (c.prices == Prices::waves) {
      // A wave a few columns long under a fast ripple: a column's closes
      // go up and down over most of the plot's height many times.
      const Bar b = waveBar(i);
      open = b.open;
      close = b.close;
      high = b.high;
      low = b.low;
      volume = b.volume;
    } else if (c.prices == Prices::closesAtLow) {
      // By turns a bar with its close above its low and one of the same
      // low and open that closes at its low: the low's row is the second
      // bar's close tick alone.
      open = 100.5;
      high = i % 2 == 0 ? 101.0 : 100.5;
      low = 100.0;
      close = i % 2 == 0 ? 100.5 : 100.0;
    }
    VizorAddOHLCV(chart, security, &t, open, high, low, close, volume, 0);
  }
  addGraphs(chart, security, panes, c.graphs);
  return chart;
}

struct Picture {
  int width;
  int height;
  std::vector<COLORREF> pixels;
};

Picture paint(VizorChart chart, int width, int height, bool everyBar) {
  return Picture{width, height, paintedPixels(chart, width, height, everyBar)};
}

// The lines (a polyline's segments each) and fills a paint draws.
size_t drawingsOf(VizorChart chart, int width, int height) {
  size_t drawn = 0;
  for (const ui::CanvasRecord& r : recordedPaint(chart, width, height)) {
    if (r.op == ui::CanvasOp::line_to || r.op == ui::CanvasOp::fill_rect) ++drawn;
    if (r.op == ui::CanvasOp::polyline) drawn += r.points.size() - 1;
  }
  return drawn;
}

// How many records of `op` a paint makes.
size_t recordsOf(VizorChart chart, int width, int height, ui::CanvasOp op) {
  size_t n = 0;
  for (const ui::CanvasRecord& r : recordedPaint(chart, width, height)) n += r.op == op ? 1 : 0;
  return n;
}

class ColumnPaint : public QtPictureTest {};

TEST_F(ColumnPaint, DrawingWhatEachColumnShowsGivesThePictureOfEveryBar) {
  const std::vector<GraphSpec> styles{{1, 3, 0}, {1, 4, 0}, {1, 1, 0}, {1, 2, 0}, {2, 2, 1}, {2, 1, 1}};
  const Case cases[] = {
      {"candles", 12000, 400, Prices::walk, {{1, 3, 0}, {2, 2, 1}}},
      {"bars", 12000, 400, Prices::walk, {{1, 4, 0}, {2, 2, 1}}},
      {"line", 12000, 400, Prices::walk, {{1, 1, 0}, {2, 1, 1}}},
      {"price histogram", 12000, 400, Prices::walk, {{1, 2, 0}}},
      {"every style in two panes", 30000, 640, Prices::walk, styles},
      {"dashes, dots and wide pens", 8000, 300, Prices::walk, {{1, 7, 0}, {1, 8, 0}, {1, 3, 1, 2}, {2, 2, 1, 3}}},
      {"flat bars", 9000, 300, Prices::flat, styles},
      {"long flat runs", 20000, 500, Prices::steps, styles},
      {"a bar or two to a column", 700, 500, Prices::walk, styles},
      {"lines, three points to a column", 1200, 400, Prices::walk, {{1, 1, 0}, {2, 1, 1}}},
      {"lines, 170 points to a column", 50000, 300, Prices::walk, {{1, 1, 0}, {2, 1, 1}}},
      {"lines over long flat runs", 20000, 200, Prices::steps, {{1, 1, 0}, {2, 1, 1}}},
      {"bars at three levels by turns", 12000, 400, Prices::levels, {{1, 3, 0}, {1, 4, 1}}},
      {"every style over fast waves", 40000, 400, Prices::waves, styles},
      {"bars closing at their low by turns", 12000, 400, Prices::closesAtLow, {{1, 4, 0}, {1, 3, 1}}},
      {"lines over fast waves, 25 points to a column", 10000, 400, Prices::waves, {{1, 1, 0}, {2, 1, 1}}},
      // Columns, and the window, that start within a block of bars.
      {"fast waves scrolled to the last of 33,333 bars a page", 40000, 400, Prices::waves, styles, 33333},
      {"a walk scrolled to the last of 20,011 bars a page", 30000, 370, Prices::walk, styles, 20011},
      {"fast waves, 131 bars to a column", 50000, 381, Prices::waves, {{1, 3, 0}, {1, 4, 0}, {2, 2, 1}}},
  };
  const int height = 360;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VizorChart chart = makeChart(c, height);
    const Picture reference = paint(chart, c.width, height, true);
    const Picture shown = paint(chart, c.width, height, false);
    int differing = 0;
    int firstX = -1, firstY = -1;
    for (size_t i = 0; i < reference.pixels.size(); ++i) {
      if (reference.pixels[i] == shown.pixels[i]) continue;
      if (differing++ == 0) {
        firstX = static_cast<int>(i) % c.width;
        firstY = static_cast<int>(i) / c.width;
      }
    }
    std::string column;  // the first differing column's rows that differ
    for (int y = 0; differing > 0 && y < height; ++y) {
      const size_t i = static_cast<size_t>(y) * c.width + firstX;
      if (reference.pixels[i] != shown.pixels[i]) {
        column += " " + std::to_string(y) + ":" + std::to_string(reference.pixels[i]) + "/" +
                  std::to_string(shown.pixels[i]);
      }
    }
    EXPECT_EQ(differing, 0) << "first at " << firstX << "," << firstY << "; rows of its column (every bar / shown):"
                            << column;
    // The picture holds the graphs: not a blank both ways.
    int painted = 0;
    for (COLORREF p : shown.pixels) painted += p != shown.pixels[0];
    EXPECT_GT(painted, c.width);
    VizorDestroyChart(chart);
  }
}

// Where two pictures differ: "" when nowhere, else the count and the first.
std::string differences(const Picture& reference, const Picture& shown) {
  int differing = 0;
  size_t first = 0;
  for (size_t i = 0; i < reference.pixels.size(); ++i) {
    if (reference.pixels[i] != shown.pixels[i] && differing++ == 0) first = i;
  }
  if (differing == 0) return "";
  return std::to_string(differing) + " pixels, the first at " + std::to_string(first % reference.width) + "," +
         std::to_string(first / reference.width);
}

// Bar i of `bars` sent to the chart, which draws it.
void sendBar(VizorChart chart, int32_t security, const std::vector<Bar>& bars, int i) {
  const FILETIME t = barTime(i);
  const Bar& b = bars[static_cast<size_t>(i)];
  VizorAddOHLCV(chart, security, &t, b.open, b.high, b.low, b.close, b.volume, 1);
}

TEST_F(ColumnPaint, BarsChangedBetweenTwoPaintsShowInTheSecond) {
  // What a paint keeps of the bars between paints must follow every change:
  // the second paint of a changed chart is the picture of a chart made with
  // the changed bars at once and drawn bar by bar.
  struct Change {
    const char* name;
    // Changes `bars` and sends the chart what changed.
    void (*apply)(VizorChart chart, int32_t security, std::vector<Bar>& bars);
  };
  const Change changes[] = {
      {"a middle bar's high raised above every other, in place",
       [](VizorChart chart, int32_t security, std::vector<Bar>& bars) {
         bars[20011].high = 130.0;
         sendBar(chart, security, bars, 20011);
       }},
      {"a middle bar's low lowered within the range and its volume raised, in place",
       [](VizorChart chart, int32_t security, std::vector<Bar>& bars) {
         bars[30017].low -= 4.0;
         bars[30017].volume = 500.0;
         sendBar(chart, security, bars, 30017);
       }},
      {"the last bar updated as ticks come, in place",
       [](VizorChart chart, int32_t security, std::vector<Bar>& bars) {
         Bar& last = bars.back();
         last.close = last.low - 15.0;
         last.low = last.close;
         last.volume += 100.0;
         sendBar(chart, security, bars, static_cast<int>(bars.size()) - 1);
       }},
      {"bars appended one at a time",
       [](VizorChart chart, int32_t security, std::vector<Bar>& bars) {
         for (int k = 0; k < 45; ++k) {
           Bar b = bars.back();
           b.open = b.close;
           b.close = b.open + (k % 2 == 0 ? 3.0 : -1.0);
           b.high = std::max(b.open, b.close) + 0.5;
           b.low = std::min(b.open, b.close) - 0.5;
           bars.push_back(b);
           sendBar(chart, security, bars, static_cast<int>(bars.size()) - 1);
         }
       }},
      {"every bar cleared and sent again, lower",
       [](VizorChart chart, int32_t security, std::vector<Bar>& bars) {
         VizorClear(chart, security, 1);
         for (size_t i = 0; i < bars.size(); ++i) {
           bars[i].open -= 7.0;
           bars[i].high -= 7.0;
           bars[i].low -= 7.0;
           bars[i].close -= 7.0;
           sendBar(chart, security, bars, static_cast<int>(i));
         }
       }},
  };
  const std::vector<GraphSpec> graphs{{1, 3, 0}, {1, 4, 0}, {1, 1, 0}, {2, 2, 1}};
  const int width = 300;
  const int height = 360;
  const auto chartOf = [&](const std::vector<Bar>& bars, int32_t* security) {
    VizorChart chart = minuteChart(width, height);
    const int32_t panes[2] = {VizorAddPane(chart), VizorAddPane(chart)};
    *security = VizorAddGraphData(chart);
    for (size_t i = 0; i < bars.size(); ++i) {
      const FILETIME t = barTime(static_cast<int>(i));
      const Bar& b = bars[i];
      VizorAddOHLCV(chart, *security, &t, b.open, b.high, b.low, b.close, b.volume, 0);
    }
    addGraphs(chart, *security, panes, graphs);
    return chart;
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    std::vector<Bar> bars;
    for (int i = 0; i < 36000; ++i) bars.push_back(waveBar(i));
    int32_t security = 0;
    VizorChart chart = chartOf(bars, &security);
    const Picture before = paint(chart, width, height, false);
    change.apply(chart, security, bars);
    const Picture after = paint(chart, width, height, false);
    int32_t freshSecurity = 0;
    VizorChart fresh = chartOf(bars, &freshSecurity);
    const Picture reference = paint(fresh, width, height, true);
    EXPECT_EQ(differences(reference, after), "");
    EXPECT_NE(differences(before, after), "");  // the change shows at all
    VizorDestroyChart(fresh);
    VizorDestroyChart(chart);
  }
}

// The chart's first graph drawn as candles (the last graph when none is).
CGraph& candles(VizorChart chart) {
  CChart& object = *CChart::fromHandle(chart);
  for (CData* series : object.seriesList()) {
    if (series->getGraph() != nullptr && series->getGraph()->params().style == 3) return *series->getGraph();
  }
  return *object.seriesList().back()->getGraph();
}

TEST_F(ColumnPaint, AViewChangedBetweenTwoPaintsShowsInTheSecond) {
  // A paint of unchanged bars in an unchanged view draws what the one before
  // drew; a change of the view between them must show: the second paint is
  // the picture of a chart set up so at once and drawn bar by bar.
  struct ViewChange {
    const char* name;
    int width;  // of the second paint
    void (*apply)(VizorChart chart);
  };
  const ViewChange changes[] = {
      {"nothing: drawn again as it was", 400, [](VizorChart) {}},
      {"the candles' colour", 400,
       [](VizorChart chart) {
         VizorGraphParams gp = candles(chart).params();
         gp.colour = 0x00A000;
         candles(chart).setParams(gp);
       }},
      {"candles drawn as bars", 400,
       [](VizorChart chart) {
         VizorGraphParams gp = candles(chart).params();
         gp.style = 4;
         candles(chart).setParams(gp);
       }},
      {"a page of 20,011 bars", 400,
       [](VizorChart chart) {
         VizorChartParams p{};
         VizorGetChartParams(chart, &p);
         p.barsPerPage = 20011;
         VizorSetChartParams(chart, &p);
       }},
      {"a narrower window", 317, [](VizorChart) {}},
  };
  const Case c{"", 30000, 400, Prices::waves, {{1, 3, 0}, {1, 1, 0}, {2, 2, 1}}};
  const int height = 360;
  for (const ViewChange& change : changes) {
    SCOPED_TRACE(change.name);
    VizorChart chart = makeChart(c, height);
    const Picture before = paint(chart, c.width, height, false);
    change.apply(chart);
    const Picture after = paint(chart, change.width, height, false);
    VizorChart fresh = makeChart(c, height);
    change.apply(fresh);
    const Picture reference = paint(fresh, change.width, height, true);
    EXPECT_EQ(differences(reference, after), "");
    if (change.width == c.width) {
      EXPECT_EQ(differences(before, after).empty(), std::string(change.name).starts_with("nothing"));
    }
    VizorDestroyChart(fresh);
    VizorDestroyChart(chart);
  }
}

TEST_F(ColumnPaint, TheTimeAxisOfManyBarsDrawsEveryLabelAndTickItsLayoutMarks) {
  // The axis passes over the blocks of bars that carry no mark: each paint
  // lays the marks out again, and every one it sets must be drawn.
  const Case c{"", 36000, 500, Prices::walk, {{1, 3, 0}}};
  VizorChart chart = makeChart(c, 300);
  CChart& object = *CChart::fromHandle(chart);
  for (int paint = 0; paint < 2; ++paint) {
    SCOPED_TRACE(paint == 0 ? "first paint" : "second paint");
    ui::RecordingCanvas canvas(c.width, 300);
    const RECT client{0, 0, c.width, 300};
    object.layoutChart(&canvas, &client);
    canvas.clear();
    object.renderChart(canvas, client);
    size_t texts = 0;
    size_t lines = 0;
    for (const ui::CanvasRecord& r : canvas.records()) {
      texts += r.op == ui::CanvasOp::draw_text ? 1 : 0;
      lines += r.op == ui::CanvasOp::line_to ? 1 : 0;
    }
    // What the layout marked, read back from the bars.
    size_t labels = 0;
    size_t ticks = 0;
    const BarList& bars = object.bars();
    for (int32_t i = 0; i < bars.size(); ++i) {
      for (const int32_t mark : {bars[i].band1Mark, bars[i].band2Mark}) {
        labels += (mark & kMarkLabel) != 0 ? 1 : 0;
        ticks += (mark & (kMarkLongTick | kMarkShortTick)) != 0 ? 1 : 0;
      }
    }
    EXPECT_GE(labels, 20u);  // some hours and days of 25 days of minutes
    EXPECT_GE(texts, labels);
    EXPECT_GE(lines, ticks);
  }
  VizorDestroyChart(chart);
}

TEST_F(ColumnPaint, ManyBarsToAColumnDrawAboutOnceAColumn) {
  // 40 bars to a pixel column: drawing each bar would take more than
  // 100,000 lines.
  const Case c{"", 20000, 500, Prices::walk, {{1, 3, 0}, {1, 4, 0}, {1, 1, 0}, {2, 2, 1}, {2, 1, 1}}};
  VizorChart chart = makeChart(c, 300);
  EXPECT_LT(drawingsOf(chart, c.width, 300), 20u * static_cast<size_t>(c.width));
  VizorDestroyChart(chart);
}

TEST_F(ColumnPaint, ThePensOfAPaintAreSelectedAsTheLinesNeedThemNotOnceABar) {
  // The time axis under 40 bars to a column: a pen selected for each bar's
  // tick, drawn or not, made tens of thousands of canvas calls a paint.
  const Case c{"", 20000, 500, Prices::walk, {{1, 3, 0}, {1, 1, 0}, {2, 2, 1}}};
  VizorChart chart = makeChart(c, 300);
  EXPECT_LT(recordsOf(chart, c.width, 300, ui::CanvasOp::select_pen), static_cast<size_t>(c.width));
  VizorDestroyChart(chart);
}

TEST_F(ColumnPaint, ABarsColumnIsFilledOnceForItsRowsAndTheOpenTicksOfTheNext) {
  // 40 bars to a column over gently moving prices: a column's rows are
  // mostly one run. The open ticks a column's bars draw one column to the
  // left had runs of their own, one fill for each row between ticks.
  struct Style {
    const char* name;
    GraphSpec graph;
  };
  const Style styles[] = {{"candles", {1, 3, 0}}, {"bars", {1, 4, 0}}, {"histogram", {2, 2, 0}}};
  for (const Style& style : styles) {
    SCOPED_TRACE(style.name);
    const Case c{"", 20000, 500, Prices::walk, {style.graph}};
    VizorChart chart = makeChart(c, 300);
    EXPECT_LT(recordsOf(chart, c.width, 300, ui::CanvasOp::fill_rect), 3u * static_cast<size_t>(c.width) / 2);
    VizorDestroyChart(chart);
  }
}

}  // namespace
}  // namespace kelda::chart::testing
