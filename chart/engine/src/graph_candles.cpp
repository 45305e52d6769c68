// The candle and bar painter of a graph. Where many bars share a pixel
// column, they are drawn as what the column shows (column_cover.h), and the
// rows of a column the bars before covered are held, so that most bars of a
// column, and whole blocks of the series' summary, cost a test or an open tick.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "chart/point_summary.h"
#include "column_cover.h"
#include "graph_ink.h"
#include "graph_painter.h"

namespace kelda::chart {

void GraphPainter::drawCandles(bool bars, const PaintCheckpoint* from) {
  const ui::Brush fill = ui::Brush::solid(pen_.color);
  canvas_.select_pen(&pen_);
  const int half = static_cast<int>(0.5 * w_ * 0.7);
  // Bars that share a column are drawn as what it shows: each bar's pixels
  // as drawing it below would give them.
  const bool covered = w_ < 1.0 && columnsCovered(pen_);
  ColumnCover cover(canvas_, pen_.color);
  // The rows of a column that candles handed over whole cover as one run,
  // and the highest high, lowest low and lowest lower end of the body among
  // those candles, all within the price range. A row of a price is monotonic
  // in the price: a candle of that column whose high, low and lower end lie
  // within those prices covers rows of the run and adds no pixel. Most of the
  // many candles of a column are such. Boxing asks for every candle.
  // Bars are held alike, with the lowest close among them as the floor: the
  // rows of a bar of that column whose high, low and close lie within those
  // prices are among the run's (a close tick's row lies within the run's rows
  // when its close lies within their closes), and only its open tick, in the
  // column to the left, is left to draw.
  HeldRun held;
  const bool holding = covered && !bars && half == 0 && boxes_ == nullptr;
  HeldRun heldBars;
  const bool holdingBars = covered && bars && half == 0 && boxes_ == nullptr;
  // A plain block of bars (point_summary.h) all in one column and within the
  // price range covers one run of rows there, from the highest high's row to
  // the lowest low's (or the lowest body end's or close's, as a bar reaches
  // them): each bar's run meets the one of the bar before it, as their prices
  // meet and a row is monotonic in the price. Its bars' open ticks, one row
  // each in the column to the left, cover the rows from the highest open's
  // to the lowest open's where no open steps a row or more from the one
  // before it.
  const auto block = [&](int32_t i, double x, const PointBlock& b) {
    const int c = static_cast<int>(x);
    if (!b.plain || i < threshold_ || !(b.highestHigh < max_) || !(b.lowestLow > min_) ||
        c < rect_.left || c > rect_.right) {
      return false;
    }
    const int top = y(b.highestHigh);
    if (holding) {
      const int bottom = std::max(y(b.lowestBody), y(b.lowestLow) - 1);
      cover.rows(c, top, bottom);
      held.hold(c, top, bottom, b.highestHigh, b.lowestLow, b.lowestBody);
      return true;
    }
    if (!(b.widestOpenStep * -k_ < 0.999)) return false;
    const int bottom = std::max(y(b.lowestLow) - 1, y(b.lowestClose));
    cover.rows(c, top, bottom);
    cover.rows(c - 1, y(b.highestOpen), y(b.lowestOpen));
    heldBars.hold(c, top, bottom, b.highestHigh, b.lowestLow, b.lowestClose);
    return true;
  };
  const auto bar = [&](int32_t i, double x) {
    const DataPoint& p = points_[i];
    if (!p.valid || i < threshold_) return;
    const int c = static_cast<int>(x);
    if (holdingBars && heldBars.covers(c, p.high, p.low, p.close) && p.high >= std::max(p.open, p.close) &&
        p.low <= std::min(p.open, p.close)) {
      // The open lies within the price range too: its row needs no bound.
      const int yOpen = y(p.open);
      cover.rows(c - 1, yOpen, yOpen);
      return;
    }
    if (holding && held.covers(c, p.high, p.low, std::min(p.open, p.close)) &&
        p.high >= std::max(p.open, p.close) && p.low <= std::min(p.open, p.close)) {
      return;
    }
    const int left = std::max(c - half, static_cast<int>(rect_.left));
    const int right = std::min(c + half, static_cast<int>(rect_.right));
    const bool rising = p.close > p.open;
    const double top = std::max(p.open, p.close);
    const double bottom = std::min(p.open, p.close);
    if (bottom > max_ || top < min_) return;
    const int yTop = top >= max_ ? rect_.top : y(top);
    const int yBottom = bottom <= min_ ? rect_.bottom : y(bottom);
    const int yHigh = p.high >= max_ ? rect_.top : y(p.high);
    const int yLow = p.low <= min_ ? rect_.bottom : y(p.low);
    if (covered && left == c && right == c) {
      // A bar whose high and low lie beyond its open and close (not so in
      // the points of every indicator) covers one run of rows in its column:
      // handed over as one, it costs a bar a few instructions instead of
      // five to seven runs.
      const bool spanned = yHigh <= yTop && yBottom <= yLow;
      if (bars) {
        const int yOpen = rising ? yBottom : yTop;
        const int yClose = rising ? yTop : yBottom;
        if (spanned) {
          // The high-low line covers the rows from the high to the one
          // above the low (the high's alone when they are one row); the
          // close tick its own row, among them or the low's.
          cover.rows(c, yHigh, yHigh < yLow ? std::max(yLow - 1, yClose) : yHigh);
        } else {
          cover.line(c, yHigh, yLow);
          cover.rows(c, yClose, yClose);
        }
        // The open tick, a line from c to c - 1, covers c - 1 (held with
        // the rows of that column's own bars); the close tick, from c to
        // c + 1, covers c.
        cover.rows(c - 1, yOpen, yOpen);
        if (holdingBars && p.high < max_ && p.low > min_ && p.high >= top && p.low <= bottom) {
          heldBars.hold(c, yHigh, yHigh < yLow ? std::max(yLow - 1, yClose) : yHigh, p.high, p.low, p.close);
        }
      } else if (spanned) {
        // The fill and the four sides cover the body's rows, the wicks
        // those from the high to the top and from the bottom to the row
        // above the low.
        const int last = std::max(yBottom, yLow - 1);
        cover.rows(c, yHigh, last);
        if (holding && p.high < max_ && p.low > min_ && p.high >= top && p.low <= bottom) {
          held.hold(c, yHigh, last, p.high, p.low, bottom);
        }
      } else {
        // The fill and the four sides, two of them of no length.
        if (!rising) cover.rows(c, yTop, yBottom);
        cover.line(c, yTop, yBottom);
        cover.line(c, yBottom, yBottom);
        cover.line(c, yBottom, yTop);
        cover.line(c, yTop, yTop);
        if (yTop != yHigh) cover.line(c, yTop, yHigh);
        if (yBottom != yLow) cover.line(c, yBottom, yLow);
      }
    } else if (bars) {
      canvas_.move_to(c, yHigh);
      canvas_.line_to(c, yLow);
      const int yOpen = rising ? yBottom : yTop;
      const int yClose = rising ? yTop : yBottom;
      canvas_.move_to(c, yOpen);
      canvas_.line_to(left - 1, yOpen);
      canvas_.move_to(c, yClose);
      canvas_.line_to(right + 1, yClose);
    } else {
      if (!rising) canvas_.fill_rect(RECT{left, yTop, right + 1, yBottom + 1}, fill);
      // Four lines rather than a polyline: the canvas copies a polyline's points.
      canvas_.move_to(left, yTop);
      canvas_.line_to(left, yBottom);
      canvas_.line_to(right, yBottom);
      canvas_.line_to(right, yTop);
      canvas_.line_to(left, yTop);
      if (yTop != yHigh) {
        canvas_.move_to(c, yTop);
        canvas_.line_to(c, yHigh);
      }
      if (yBottom != yLow) {
        canvas_.move_to(c, yBottom);
        canvas_.line_to(c, yLow);
      }
    }
    addBox(left - 1, yTop - 1, right + 1, yBottom + 1, p);
  };
  if (holding || holdingBars) {
    // A paint gathered into ink keeps a checkpoint about every 1,024 slots;
    // one taken up from one starts with what the walk held there.
    int32_t i = start_;
    double x = rect_.left + 0.5 * w_;
    if (from != nullptr) {
      i = from->slot;
      x = from->x;
      held = from->held;
      heldBars = from->heldBars;
      cover.restore(from->fills);
    }
    constexpr int32_t kCheckpointSlots = 1024;
    int32_t nextCheckpoint = ink_ == nullptr ? INT32_MAX : i + (from != nullptr ? kCheckpointSlots : 0);
    const auto top = [&](int32_t slot, double at) {
      if (slot < nextCheckpoint) return;
      PaintCheckpoint c{slot, static_cast<uint32_t>(ink_->ops.size()), static_cast<uint32_t>(ink_->points.size()),
                        cover.held()};
      c.x = at;
      c.held = held;
      c.heldBars = heldBars;
      ink_->checkpoints.push_back(std::move(c));
      nextCheckpoint = slot + kCheckpointSlots;
    };
    walkBlocks(i, x, top, block, bar);
  } else {
    walk(start_, rect_.left + 0.5 * w_, bar);
  }
  cover.finish();
}

}  // namespace kelda::chart
