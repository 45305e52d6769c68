// CGraph: the drawing side of one series in one pane: its VizorGraphParams
// block, its level lines and its trend tools, and its painting (lines, bars,
// candles, histograms, points, level lines, price labels). Owned by its
// series; the pane and the chart are not owned. A paint keeps what it drew
// the series against; the point boxes are built from that when a hit test
// or a tool tip first asks for them after the paint.
// Not thread-safe; allocation failures throw std::bad_alloc.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chart/data_point.h"
#include "chart/kelda_chart.h"
#include "chart/trend.h"
#include "ui/canvas.h"

namespace kelda::chart {

class CChart;
class CChartPane;
class CData;
struct GraphInk;

// The graph block of a new graph.
VizorGraphParams defaultGraphParams();
// Drawing styles a graph block may carry: 1-5 and 7-11.
bool isDrawingStyle(int32_t style);
// Whether graphs draw every bar on its own even where many bars share a pixel
// column (false, the default, draws what each column shows, with the same
// pixels): the reference picture of the tests. For the whole process.
void setEveryBarDrawn(bool on);

// The screen rectangle of one point drawn by the last paint, for hit tests
// and tool tips.
struct GraphPointBox {
  RECT rect;
  const DataPoint* point;
  FILETIME time;
};

// What one paint drew a graph's points against: the plot as drawn (shifted
// for a graph that is not aligned), its price range, the first slot, the bar
// width and the visible bars of the chart, and the graph's drawing style,
// pen and shift.
struct GraphDrawnFrame {
  RECT rect{};
  double min = 0.0;
  double max = 0.0;
  int32_t firstSlot = 0;
  double barWidth = 0.0;
  int32_t firstInRange = 0;
  int32_t countInRange = 0;
  int32_t scrollPosition = 0;
  int32_t style = 0;
  int32_t penWidth = 0;
  COLORREF colour = 0;
  int32_t shift = 0;
  int32_t shiftFlag = 0;
};

// The rows (screen y, top and bottom included, frame included) of a price
// label beside the plot, on the left scale's side or the right one's.
struct PriceLabelRows {
  int32_t top;
  int32_t bottom;
  bool left;
};

// Where and against what a graph paints: the pane rectangle, its price range,
// the bar-position range of the window and its first slot; `aligned` false
// draws the picture 2 pixels to the right (every second graph of a pane).
struct GraphFrame {
  RECT rect{};
  double min = 0.0;
  double max = 0.0;
  double firstPosition = 0.0;
  double lastPosition = 0.0;
  int32_t firstSlot = 0;
  bool aligned = true;
};

class CGraph {
 public:
  CGraph(CChart& chart, CData& series, CChartPane& pane);
  virtual ~CGraph();
  CGraph(const CGraph&) = delete;
  CGraph& operator=(const CGraph&) = delete;

  const VizorGraphParams& params() const { return params_; }
  // Copies the block in; the level-line pointer and count are not kept.
  void setParams(const VizorGraphParams& params);
  int32_t seriesId() const { return seriesId_; }
  int32_t paneId() const { return paneId_; }
  CData& getSeries() const { return *series_; }
  CChartPane& pane() const { return *pane_; }
  // Moves the graph to the pane with that id; nullptr (nothing changed) when
  // the chart has none.
  CChartPane* setPane(int32_t paneId);

  bool legendShown() const { return legendFlag_ != 0; }
  void setLegendShown(bool shown) { legendFlag_ = shown ? 1 : 0; }
  bool excluded() const { return excluded_ != 0; }

  // Close of the last valid point of the visible range (the graph's shift
  // applied); false when there is none.
  bool lastVisibleClose(double* out) const;
  // A bar was inserted at index: the trend tools' bar positions shift.
  void onBarInserted(int32_t index);
  // Forgets the points drawn last: no box answers until the next paint (the
  // points moved or shifted).
  void clearPointBoxes();
  // The boxes of the points the last paint drew, in the order drawn; built
  // on the first call after a paint from what it drew against and the
  // points as they stand.
  const std::vector<GraphPointBox>& pointBoxes() const;

  // Paints the series, its level lines and their labels and the last-value
  // label, and keeps what the points were drawn against (graph_paint.cpp).
  void drawGraph(ui::Canvas& canvas, const GraphFrame& frame);
  // The first point box within the tolerances of `point` (edges included):
  // its bar time, the tool-tip text and its rectangle, each when asked for.
  // False (outputs untouched) when no box is near.
  bool formatCandleTip(POINT point, FILETIME* time, std::u16string* text, RECT* rect, int32_t horizontalTolerance,
                       int32_t verticalTolerance) const;
  // The last-value or level label at `price` beside the axis of the graph.
  void drawPriceLabel(ui::Canvas& canvas, const RECT& rect, double min, double max, double price) const;
  // The rows that drawGraph's price labels (level lines and the last value)
  // will cover beside the plot `rect` scaled from min to max, appended to
  // `out`: the scale's own labels in those rows are left out.
  void priceLabelRows(ui::Canvas& canvas, const RECT& rect, double min, double max,
                      std::vector<PriceLabelRows>& out) const;
  // The width beside the plot that drawPriceLabel's label of `price` takes,
  // its gap and frame included, in the canvas' current font.
  int32_t priceLabelWidth(ui::Canvas& canvas, double price) const;
  // The decimals the series is quoted in: the fewest, up to six, that write
  // every valid close exactly (so a security priced in hundredths gives 2 even
  // where its last close is 270 or 159.9); `none` for a series without a
  // valid close.
  int32_t priceDecimals(int32_t none) const;

  // Set by the pane while it paints (one paint per graph per pass).
  bool painted() const { return painted_; }
  void setPainted(bool on) { painted_ = on; }
  // Width of the legend text in the chart font (set with the painting objects).
  int32_t legendWidth() const { return legendWidth_; }
  void setLegendWidth(int32_t width) { legendWidth_ = width; }

  // Replaces the line whose price is within 1e-7 of the new one, else appends.
  void addLevelLine(const VizorLevelLine& line);
  // All, or the first line within 1e-7 of price; false when none matched.
  bool deleteLevelLines(bool all, double price);
  const std::vector<VizorLevelLine>& levelLines() const { return levelLines_; }

  std::vector<std::unique_ptr<CTrend>>& trends() { return trends_; }
  const std::vector<std::unique_ptr<CTrend>>& trends() const { return trends_; }
  void deleteTrends() { trends_.clear(); }

 private:
  // A price label's text: the price in priceDecimals, zeros kept.
  std::u16string_view priceLabelText(double price, std::span<char16_t> buffer) const;

  VizorGraphParams params_;
  int32_t seriesId_;
  int32_t paneId_;
  int32_t legendFlag_ = 1;
  int32_t excluded_ = 0;
  std::vector<std::unique_ptr<CTrend>> trends_;
  CChart* chart_;
  CData* series_;
  CChartPane* pane_;
  std::vector<VizorLevelLine> levelLines_;
  // What the last paint drew the points against; none before a paint and
  // after clearPointBoxes.
  std::optional<GraphDrawnFrame> drawn_;
  mutable std::vector<GraphPointBox> boxes_;
  mutable bool boxesBuilt_ = false;
  // The canvas calls of the last paint of the points and what they were
  // drawn from, replayed by a paint from the same (graph_ink.h).
  std::unique_ptr<GraphInk> ink_;
  bool painted_ = false;
  int32_t legendWidth_ = 0;
};

}  // namespace kelda::chart
