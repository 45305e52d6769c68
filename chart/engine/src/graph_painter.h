// GraphPainter: one paint of a graph's points in its drawing style against
// the frame it is drawn in (the plot, the price range, the slots, the pen).
// The painters of the styles share its geometry, its walk over the visible
// slots and its runs of line points; candles and bars are painted in
// graph_candles.cpp. Points are boxed for hit tests when boxes are given.
// Pens are made once per paint and lines are handed to the canvas as
// polylines of consecutive segments.
// Not thread-safe; the points and the canvas are borrowed for the paint;
// allocation failures throw std::bad_alloc.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "chart/data.h"
#include "chart/data_common.h"
#include "chart/graph.h"
#include "chart/point_summary.h"
#include "chart/slot_model.h"
#include "column_thinning.h"
#include "ui/canvas.h"

namespace kelda::chart {

// Whether every bar is drawn on its own rather than as what its pixel column
// shows (setEveryBarDrawn).
bool everyBarDrawn();

struct GraphInk;
struct PaintCheckpoint;

// The shared geometry of one paint of one graph. Points are boxed into
// `boxes` when it is given.
class GraphPainter {
 public:
  GraphPainter(ui::Canvas& canvas, const GraphDrawnFrame& frame, std::vector<GraphPointBox>* boxes,
               const PointVector& points, const PointSummary* summary);

  // Whether the bars that share a pixel column may be drawn as what the
  // column shows (column_cover.h): a one-pixel solid pen in the copy mode.
  bool columnsCovered(const ui::Pen& pen) const {
    return !everyBarDrawn() && pen.width <= 1 && pen.style == ui::ps::solid && canvas_.rop2() == ui::r2::copy_pen;
  }
  bool drawable() const { return max_ > min_ && end_ > 0 && start_ < end_ && w_ > 0.0; }
  int y(double v) const { return static_cast<int>((v - min_) * k_ + rect_.bottom); }
  bool inRange(double v) const { return v >= min_ && v <= max_; }
  // A paint asks for no boxes: the test stays here, the boxing out of line.
  void addBox(int l, int t, int r, int b, const DataPoint& p) {
    if (boxes_ != nullptr) pushBox(RECT{l, t, r, b}, p);
  }
  // A segment mostly starts at the point the one before ended at, boxed
  // already: a box the same as the last one would answer no hit that the
  // last does not, and a line of many bars would hold each point twice.
  void addBoxOnce(int l, int t, int r, int b, const DataPoint& p) {
    if (boxes_ != nullptr) pushBoxOnce(RECT{l, t, r, b}, p);
  }

  // Calls body(i, x) for each slot from `from` while it lies in the window.
  template <class Body>
  void walk(int32_t from, double x, Body&& body) {
    for (int32_t i = from; i < end_ && x <= rect_.right; ++i, x += w_) {
      if (i >= 0) body(i, x);
    }
  }
  // As walk from slot `from` at `x`, and where a whole block of the summary
  // lies in one pixel column, calls block(i, x, summary) of its first slot
  // first: true takes the block's slots as drawn. x steps from slot to slot
  // as in walk. top(i, x) comes before each slot or block.
  template <class Top, class Block, class Body>
  void walkBlocks(int32_t from, double x, Top&& top, Block&& block, Body&& body) {
    constexpr int32_t kBlock = PointSummary::kBlockPoints;
    const std::span<const PointBlock> blocks = summary_ != nullptr ? summary_->blocks() : std::span<const PointBlock>{};
    const double right = rect_.right;
    for (int32_t i = from; i < end_ && x <= right;) {
      top(i, x);
      if (i >= 0 && i % kBlock == 0 && end_ - i >= kBlock && static_cast<size_t>(i / kBlock) < blocks.size()) {
        const double last = stepSlots(x, w_, kBlock - 1);
        if (last <= right && static_cast<int>(last) == static_cast<int>(x) &&
            block(i, x, blocks[static_cast<size_t>(i / kBlock)])) {
          i += kBlock;
          x = last + w_;
          continue;
        }
      }
      if (i >= 0) body(i, x);
      ++i;
      x += w_;
    }
  }

  // The slots a paint walks: equal, a paint from a checkpoint of another
  // walks the same.
  struct Slots {
    int32_t start = 0;
    int32_t end = 0;
    int32_t threshold = 0;
    bool operator==(const Slots&) const = default;
  };
  Slots slots() const { return Slots{start_, end_, threshold_}; }
  // A line's paint keeps checkpoints in `ink`, the ink it is gathered in.
  void keepCheckpoints(GraphInk* ink) { ink_ = ink; }
  // From `from` (one a paint of the same points before from.slot, the same
  // frame and slots kept; the ink holding what that paint drew before it),
  // else from the start. `from` lies in the ink's checkpoints, which the
  // paint adds to: it is read before the walk starts, never after.
  void drawLine(const PaintCheckpoint* from = nullptr);
  struct TwoColours {
    COLORREF rising;
    COLORREF falling;
  };
  void drawHistogram(const TwoColours* colours);
  void drawCloud(CDataCommon& spanA, CDataCommon& spanB);
  // The rows of a column that candles or bars handed over whole cover as
  // one run, with the prices that bound them (graph_candles.cpp).
  struct HeldRun {
    int column = INT_MIN;
    int top = 0;
    int bottom = 0;
    double high = 0.0;
    double low = 0.0;
    double floor = 0.0;
    bool covers(int c, double h, double l, double f) const {
      return c == column && h <= high && l >= low && f >= floor;
    }
    // The rows from first to last of column c join the run when they touch
    // it, and start a run of their own when not.
    void hold(int c, int first, int last, double h, double l, double f) {
      if (c == column && first <= bottom + 1 && last + 1 >= top) {
        top = std::min(top, first);
        bottom = std::max(bottom, last);
        high = std::max(high, h);
        low = std::min(low, l);
        floor = std::min(floor, f);
      } else {
        *this = HeldRun{c, first, last, h, l, f};
      }
    }
  };
  // From `from` as drawLine.
  void drawCandles(bool bars, const PaintCheckpoint* from = nullptr);
  void drawPoints();
  void drawMarkedLine(bool up);
  void drawBoxes();

 private:
  // Segment from value a at x - w to value p at x, cut at the price range.
  void segment(double x, const DataPoint& a, const DataPoint& shownEnd, double pv);
  // The connecting line of the marked styles from value a at x0 to value p at
  // x, cut where it leaves the price range.
  void connect(double x0, double a, double x, double p);
  void pushBox(const RECT& r, const DataPoint& p);
  void pushBoxOnce(const RECT& r, const DataPoint& p);
  // A segment mostly starts where the one before ended: the run goes on.
  void moveTo(int x, int y) {
    if (!run_.empty() && run_.back().x == x && run_.back().y == y) return;
    startRun(x, y);
  }
  void startRun(int x, int y);
  void lineTo(int x, int y) { run_.push_back(POINT{x, y}); }
  void flush();

  ui::Canvas& canvas_;
  RECT rect_;
  double min_;
  double max_;
  double w_ = 0.0;
  double k_ = 0.0;
  int32_t start_ = 0;
  int32_t end_ = 0;
  int32_t threshold_ = 0;
  ui::Pen pen_;
  std::vector<GraphPointBox>* boxes_;
  const PointVector& points_;
  const PointSummary* summary_;  // up to date with points_, or none
  std::vector<POINT> run_;
  std::vector<size_t> starts_;  // where the thinned run's polylines after the first start
  bool thinned_ = false;  // many points to a column: polylines are thinned
  LineThinner* thinner_ = nullptr;  // thins the run as it grows, when one does
  ColumnCover* lineFills_ = nullptr;  // the rows of its stretches
  GraphInk* ink_ = nullptr;  // where a line's checkpoints go
};

// Runs the painter of `style` over the series' points, from `from` (as
// drawLine) where given.
void paintStyle(GraphPainter& painter, int32_t style, CData& series, const PaintCheckpoint* from = nullptr);

// The styles whose paint draws lines, polylines and fills alone, from the
// points, the frame and the pen: a histogram of two colours reads them from
// the series' parameters.
bool keepsInk(int32_t style, CData& series);

}  // namespace kelda::chart
