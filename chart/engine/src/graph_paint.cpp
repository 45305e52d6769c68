// Painting of a graph: the painters of the drawing styles over the visible
// slots, the level lines and the price labels. A paint keeps the frame it
// drew against; the point boxes come from the same painters run again over
// that frame onto a canvas that draws nothing, when a hit test first asks.
// Pens are made once per paint and lines are handed to the canvas as
// polylines of consecutive segments.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <span>
#include <string_view>

#include "chart/chart.h"
#include "chart/data.h"
#include "chart/data_aux.h"
#include "chart/data_awesome.h"
#include "chart/data_common.h"
#include "chart/data_ichimoku.h"
#include "chart/data_volatility.h"
#include "chart/graph.h"
#include "chart/number_format.h"
#include "chart/slot_model.h"
#include "column_cover.h"
#include "graph_ink.h"

namespace kelda::chart {

namespace {

bool everyBar = false;

constexpr int32_t kStyleLine = 1;
constexpr int32_t kStyleHistogram = 2;
constexpr int32_t kStyleCandles = 3;
constexpr int32_t kStyleBars = 4;
constexpr int32_t kStylePoints = 5;
constexpr int32_t kStyleDash = 7;
constexpr int32_t kStyleDot = 8;
constexpr int32_t kStyleBoxes = 9;
constexpr int32_t kStyleMarkUp = 10;
constexpr int32_t kStyleMarkDown = 11;

int penStyleOf(int32_t style) {
  if (style == kStyleDash) return ui::ps::dash;
  if (style == kStyleDot) return ui::ps::dot;
  return ui::ps::solid;
}

// A canvas that draws nothing: the painters run on it to box their points.
class NoPicture final : public ui::Canvas {
 public:
  std::unique_ptr<ui::Canvas> create_compatible(int, int) override { return std::make_unique<NoPicture>(); }

 protected:
  void do_line(POINT, POINT) override {}
  void do_polyline(std::span<const POINT>) override {}
  void do_rectangle(const RECT&) override {}
  void do_ellipse(const RECT&) override {}
  void do_polygon(std::span<const POINT>) override {}
  void do_fill(const RECT&, const ui::Brush&) override {}
  void do_invert(const RECT&) override {}
  void do_set_pixel(int, int, COLORREF) override {}
  COLORREF do_get_pixel(int, int) override { return 0; }
  void do_text(int, int, std::u16string_view) override {}
  void do_blit(const RECT&, ui::Canvas&, POINT, DWORD) override {}
  void do_draw_bitmap(POINT, const ui::Bitmap&, const RECT&, DWORD) override {}
  void do_pat_blt(const RECT&, DWORD) override {}
};

// The shared geometry of one paint of one graph. Points are boxed into
// `boxes` when it is given.
class Painter {
 public:
  Painter(ui::Canvas& canvas, const GraphDrawnFrame& frame, std::vector<GraphPointBox>* boxes,
          const PointVector& points, const PointSummary* summary)
      : canvas_(canvas),
        rect_(frame.rect),
        min_(frame.min),
        max_(frame.max),
        boxes_(boxes),
        points_(points),
        summary_(summary) {
    w_ = frame.barWidth;
    k_ = max_ > min_ ? (rect_.top - rect_.bottom) / (max_ - min_) : 0.0;
    // A shift beyond every bar draws as one just beyond them: held there, it
    // neither overflows nor walks the integer range.
    const int64_t bound = static_cast<int64_t>(points.size()) + frame.countInRange + 1;
    const int32_t shift = static_cast<int32_t>(std::clamp<int64_t>(frame.shift, -bound, bound));
    start_ = frame.firstSlot - (frame.shiftFlag != 0 ? shift : 0);
    end_ = std::min(frame.firstInRange + frame.countInRange, points.size());
    threshold_ = start_ + shift - frame.scrollPosition;
    pen_ = ui::Pen{penStyleOf(frame.style), frame.penWidth, frame.colour};
  }

  // Whether the bars that share a pixel column may be drawn as what the
  // column shows (column_cover.h): a one-pixel solid pen in the copy mode.
  bool columnsCovered(const ui::Pen& pen) const {
    return !everyBar && pen.width <= 1 && pen.style == ui::ps::solid && canvas_.rop2() == ui::r2::copy_pen;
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
  // As walk from start_, and where a whole block of the summary lies in one
  // pixel column, calls block(i, x, summary) of its first slot first: true
  // takes the block's slots as drawn. x steps from slot to slot as in walk.
  template <class Block, class Body>
  void walkBlocks(double x, Block&& block, Body&& body) {
    constexpr int32_t kBlock = PointSummary::kBlockPoints;
    const std::span<const PointBlock> blocks = summary_ != nullptr ? summary_->blocks() : std::span<const PointBlock>{};
    const double right = rect_.right;
    for (int32_t i = start_; i < end_ && x <= right;) {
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

  void drawLine();
  struct TwoColours {
    COLORREF rising;
    COLORREF falling;
  };
  void drawHistogram(const TwoColours* colours);
  void drawCloud(CDataCommon& spanA, CDataCommon& spanB);
  void drawCandles(bool bars);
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

  friend void paintStyle(Painter&, int32_t, CData&);
};

void Painter::pushBox(const RECT& r, const DataPoint& p) { boxes_->push_back({r, &p, p.time}); }

void Painter::pushBoxOnce(const RECT& r, const DataPoint& p) {
  if (!boxes_->empty()) {
    const GraphPointBox& last = boxes_->back();
    if (last.point == &p && last.rect.left == r.left && last.rect.top == r.top && last.rect.right == r.right &&
        last.rect.bottom == r.bottom) {
      return;
    }
  }
  pushBox(r, p);
}

void Painter::startRun(int x, int y) {
  flush();
  run_.push_back(POINT{x, y});
}

void Painter::flush() {
  if (thinned_ && run_.size() >= 2) {
    ColumnCover fills(canvas_, pen_.color);
    starts_.clear();
    thinColumns(run_, starts_, fills);
    const std::span<const POINT> all(run_);
    size_t from = 0;
    for (const size_t start : starts_) {
      canvas_.polyline(all.subspan(from, start - from));
      from = start;
    }
    canvas_.polyline(all.subspan(from));
    fills.finish();
  } else if (run_.size() >= 2) {
    canvas_.polyline(run_);
  }
  run_.clear();
}

void Painter::segment(double x, const DataPoint& a, const DataPoint& shownEnd, double p) {
  const double av = a.close;
  const double x0 = x - w_;
  bool started = true;
  if (inRange(av)) {
    const int ix = static_cast<int>(x0), iy = y(av);
    moveTo(ix, iy);
    addBoxOnce(ix - 2, iy - 2, ix + 3, iy + 3, a);
  } else if (av < min_ && min_ < p) {
    moveTo(static_cast<int>(x0 + std::trunc(w_ / ((p - min_) / (min_ - av) + 1))), rect_.bottom);
  } else if (av > max_ && max_ > p) {
    moveTo(static_cast<int>(x0 + std::trunc(w_ / ((max_ - p) / (av - max_) + 1))), rect_.top);
  } else {
    started = false;
  }
  if (!started) return;
  if (inRange(p)) {
    const int ix = static_cast<int>(x), iy = y(p);
    lineTo(ix, iy);
    addBox(ix - 2, iy - 2, ix + 3, iy + 3, shownEnd);
  } else if (p < min_ && min_ < av) {
    lineTo(static_cast<int>(x - std::trunc(w_ / ((av - min_) / (min_ - p) + 1))), rect_.bottom);
  } else if (p > max_ && max_ > av) {
    lineTo(static_cast<int>(x - std::trunc(w_ / ((max_ - av) / (p - max_) + 1))), rect_.top);
  }
}

void Painter::connect(double x0, double a, double x, double p) {
  if (x0 < rect_.left) {
    // From left of the plot: start at its left edge at the mean height.
    a = (a + p) / 2;
    x0 = rect_.left;
    if (!inRange(a)) return;
  }
  const double dx = x - x0;
  double sx = x0;
  int sy = 0;
  if (inRange(a)) {
    sy = y(a);
  } else if (a < min_ && min_ < p) {
    sx = x0 + std::trunc(dx / ((p - min_) / (min_ - a) + 1));
    sy = rect_.bottom;
  } else if (a > max_ && max_ > p) {
    sx = x0 + std::trunc(dx / ((max_ - p) / (a - max_) + 1));
    sy = rect_.top;
  } else {
    return;
  }
  double ex = x;
  int ey = 0;
  if (inRange(p)) {
    ey = y(p);
  } else if (p < min_ && min_ < a) {
    ex = x - std::trunc(dx / ((a - min_) / (min_ - p) + 1));
    ey = rect_.bottom;
  } else if (p > max_ && max_ > a) {
    ex = x - std::trunc(dx / ((max_ - a) / (p - max_) + 1));
    ey = rect_.top;
  } else {
    return;
  }
  canvas_.move_to(static_cast<int>(sx), sy);
  canvas_.line_to(static_cast<int>(ex), ey);
}

void Painter::drawLine() {
  // The anchor: the last valid point at or before the start slot, so that a
  // line enters the window from its left edge.
  int32_t anchor = 0;
  if (start_ > 0) {
    for (int32_t j = std::min(start_, end_ - 1); j >= 1; --j) {
      if (points_[j].valid) {
        anchor = j;
        break;
      }
    }
  }
  const DataPoint* a = &points_[anchor];
  canvas_.select_pen(&pen_);
  thinned_ = w_ < 1.0 && columnsCovered(pen_);
  // A run of many points to a column grows to most of the visible points:
  // room for them at once, rather than copies of a growing run.
  run_.reserve(thinned_ ? static_cast<size_t>(std::max(end_ - start_, 0)) + 2 : 64);
  // The loop's constants in locals: the run's stores would otherwise have
  // them read again for every point. A segment with both ends in the price
  // range, nearly every one, goes on the run here; its start is the row its
  // value had as the end of the segment before, mostly.
  const double left = rect_.left + 0.5 * w_;
  const double right = rect_.right;
  const double w = w_;
  const double low = min_;
  const double high = max_;
  const double k = k_;
  const double bottom = rect_.bottom;
  const int32_t first = start_;
  const int32_t end = end_;
  const int32_t threshold = threshold_;
  const bool boxing = boxes_ != nullptr;
  double endValue = std::nan("");
  int endRow = 0;
  for (int32_t i = first + 1; i < end; ++i) {
    const double x = left + (i - first) * w;
    if (x > right) break;
    if (i <= 0) continue;
    const DataPoint& p = points_[i];
    if (a->valid) {
      if (!p.valid && p.endMarker) break;
      const DataPoint& shown = p.valid ? p : *a;
      if (i > threshold) {
        const double av = a->close;
        const double pv = shown.close;
        if (!boxing && av >= low && av <= high && pv >= low && pv <= high) {
          const int ax = static_cast<int>(x - w);
          const int ay = av == endValue ? endRow : static_cast<int>((av - low) * k + bottom);
          if (run_.empty() || run_.back().x != ax || run_.back().y != ay) startRun(ax, ay);
          endValue = pv;
          endRow = static_cast<int>((pv - low) * k + bottom);
          const int ex = static_cast<int>(x);
          // Where a column is thinned, a move on the way the move before
          // it went in that column grows it: a one-pixel line drawn on
          // from the end of the other draws the pixels and leaves the
          // state of one drawn to its end at once.
          const size_t n = run_.size();
          POINT* const back = n >= 2 && thinned_ ? &run_[n - 1] : nullptr;
          const POINT* const before = back != nullptr ? back - 1 : nullptr;
          if (back != nullptr && back->x == ex && before->x == ex &&
              ((back->y > before->y && endRow > back->y) || (back->y < before->y && endRow < back->y))) {
            back->y = endRow;
          } else {
            run_.push_back(POINT{ex, endRow});
          }
        } else {
          segment(x, *a, shown, pv);
        }
      }
      if (p.valid) a = &p;
    } else if (p.valid) {
      a = &p;
    }
  }
  flush();
}

void Painter::drawBoxes() {
  // The anchor: the last valid point at or before the start slot (the start
  // slot itself when none is), point 0 before the first slot.
  int32_t anchor = 0;
  if (start_ >= 0) {
    anchor = std::min(start_, end_ - 1);
    for (int32_t j = anchor; j >= 0; --j) {
      if (points_[j].valid) {
        anchor = j;
        break;
      }
    }
  }
  const DataPoint* a = &points_[anchor];
  canvas_.select_pen(&pen_);
  for (int32_t i = start_ + 1; i < end_; ++i) {
    const double x = rect_.left + 0.5 * w_ + (i - start_) * w_;
    if (x > rect_.right) break;
    if (i <= 0) continue;
    const DataPoint& p = points_[i];
    if (a->valid) {
      if (!p.valid && p.endMarker) break;
      if (p.valid) {
        const int left = static_cast<int>(x);
        const int top = y(p.close) - pen_.width / 2;
        canvas_.rectangle(left, top, left + 5, top + 5);
        addBox(left, top, left + 5, top + 5, p);
      }
    }
    if (p.valid) a = &p;
  }
}

void Painter::drawHistogram(const TwoColours* colours) {
  const ui::Pen solid{ui::ps::solid, pen_.width, pen_.color};
  ui::Pen rising = solid, falling = solid;
  if (colours != nullptr) {
    rising.color = colours->rising;
    falling.color = colours->falling;
  }
  canvas_.select_pen(&solid);
  // Bars of one colour that share a column are drawn as what it shows.
  const bool covered = colours == nullptr && w_ < 1.0 && columnsCovered(solid);
  ColumnCover cover(canvas_, solid.color);
  walk(start_, rect_.left + 0.5 * w_, [&](int32_t i, double x) {
    const DataPoint& p = points_[i];
    if (!p.valid || i < threshold_) return;
    if (colours != nullptr) {
      // Rising against the nearest valid value before, or against 0.
      double before = 0.0;
      for (int32_t j = i - 1; j >= 0; --j) {
        if (points_[j].valid) {
          before = points_[j].close;
          break;
        }
      }
      canvas_.select_pen(p.close > before ? &rising : &falling);
    }
    const double hi = std::max(p.close, 0.0);
    const double lo = std::min(p.close, 0.0);
    if (lo > max_ || hi < min_) return;
    const int yLo = lo <= min_ ? rect_.bottom : y(lo);
    const int yHi = hi >= max_ ? rect_.top : y(hi);
    const int c = static_cast<int>(x);
    if (covered) {
      cover.line(c, yLo, yHi);
    } else {
      canvas_.move_to(c, yLo);
      canvas_.line_to(c, yHi);
    }
    addBox(static_cast<int>(x - 1), yHi, static_cast<int>(x + 1), yLo, p);
  });
  cover.finish();
}

void Painter::drawCandles(bool bars) {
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
    walkBlocks(rect_.left + 0.5 * w_, block, bar);
  } else {
    walk(start_, rect_.left + 0.5 * w_, bar);
  }
  cover.finish();
}

void Painter::drawPoints() {
  const ui::Brush brush = ui::Brush::solid(pen_.color);
  const ui::Pen solid{ui::ps::solid, pen_.width, pen_.color};
  canvas_.select_pen(&solid);
  const ui::Brush* oldBrush = canvas_.select_brush(&brush);
  const int r = pen_.width / 2;
  walk(start_, rect_.left + 0.5 * w_, [&](int32_t i, double x) {
    const DataPoint& p = points_[i];
    if (!p.valid || i < threshold_ || !inRange(p.close)) return;
    const int left = static_cast<int>(x - r);
    const int top = static_cast<int>((p.close - min_) * k_ + rect_.bottom - r);
    canvas_.ellipse(left, top, left + pen_.width + 1, top + pen_.width + 1);
    addBox(left, top, left + pen_.width + 1, top + pen_.width + 1, p);
  });
  canvas_.select_brush(oldBrush);
}

void Painter::drawMarkedLine(bool up) {
  const ui::Brush brush = ui::Brush::solid(pen_.color);
  const ui::Pen solid{ui::ps::solid, pen_.width, pen_.color};
  canvas_.select_pen(&solid);
  const ui::Brush* oldBrush = canvas_.select_brush(&brush);
  // The first visible point is joined to the last valid one before the
  // window, so the line enters from the left edge.
  const DataPoint* previous = nullptr;
  double previousX = 0.0;
  for (int32_t j = start_ - 1; j >= 0; --j) {
    if (points_[j].valid) {
      previous = &points_[j];
      previousX = rect_.left + 0.5 * w_ - (start_ - j) * w_;
      break;
    }
  }
  walk(start_, rect_.left + 0.5 * w_, [&](int32_t i, double x) {
    const DataPoint& p = points_[i];
    if (!p.valid) return;
    if (inRange(p.close)) {
      const int l = static_cast<int>(x - 4), r = static_cast<int>(x + 4), yv = y(p.close);
      const int tip = up ? yv + 4 : yv - 4;
      const std::array<POINT, 3> triangle{POINT{l, tip}, POINT{r, tip}, POINT{(l + r) / 2, yv}};
      canvas_.polygon(triangle);
      addBox(l, std::min(yv, tip), r, std::max(yv, tip), p);
    }
    // The connecting line comes from the last valid point before this one.
    if (previous != nullptr) connect(previousX, previous->close, x, p.close);
    previous = &p;
    previousX = x;
  });
  canvas_.select_brush(oldBrush);
}

void Painter::drawCloud(CDataCommon& spanA, CDataCommon& spanB) {
  const CGraph* graphA = spanA.getGraph();
  const CGraph* graphB = spanB.getGraph();
  const PointVector& a = spanA.points();
  const PointVector& b = spanB.points();
  const int half = pen_.width / 2;
  walk(start_, rect_.left + 0.5 * w_, [&](int32_t i, double x) {
    if (i >= a.size() || i >= b.size() || !a[i].valid || !b[i].valid) return;
    const double hi = std::max(a[i].close, b[i].close);
    const double lo = std::min(a[i].close, b[i].close);
    if (!inRange(hi) && !inRange(lo)) return;
    const CGraph* upper = a[i].close > b[i].close ? graphA : graphB;
    const ui::Pen stroke{ui::ps::dot, pen_.width, upper != nullptr ? upper->params().colour : pen_.color};
    canvas_.select_pen(&stroke);
    const int c = static_cast<int>(x);
    canvas_.move_to(c, std::max(y(std::min(hi, max_)) - half, static_cast<int>(rect_.top)));
    canvas_.line_to(c, y(std::max(lo, min_)) - half);
  });
}

// The rising and falling colours of the awesome and accelerator oscillators
// (bytes 16 and 20 of their parameter blocks).
bool histogramColours(CData& series, Painter::TwoColours* out) {
  if (series.typeCode() != CDataAO::kTypeCode && series.typeCode() != CDataAC::kTypeCode) return false;
  AwesomeParams block;
  VizorGraphParams graph{};
  if (!series.getParams(&graph, &block, sizeof(block))) return false;
  *out = Painter::TwoColours{block.firstColour, block.secondColour};
  return true;
}

void paintStyle(Painter& painter, int32_t style, CData& series) {
  switch (style) {
    case kStyleLine:
    case kStyleDash:
    case kStyleDot:
      painter.drawLine();
      break;
    case kStyleHistogram: {
      Painter::TwoColours colours{};
      painter.drawHistogram(histogramColours(series, &colours) ? &colours : nullptr);
      break;
    }
    case kStyleCandles:
      painter.drawCandles(false);
      break;
    case kStyleBars:
      painter.drawCandles(true);
      break;
    case kStylePoints:
      painter.drawPoints();
      break;
    case kStyleMarkUp:
    case kStyleMarkDown:
      painter.drawMarkedLine(style == kStyleMarkUp);
      break;
    case kStyleBoxes:
      // Squares only for a volatility series; others draw nothing.
      if (series.typeCode() == CDataVolatility::kTypeCode) painter.drawBoxes();
      break;
    default:  // unknown styles draw no picture
      break;
  }
}

// The styles whose paint draws lines, polylines and fills alone, from the
// points, the frame and the pen: a histogram of two colours reads them from
// the series' parameters.
bool keepsInk(int32_t style, CData& series) {
  Painter::TwoColours colours{};
  switch (style) {
    case kStyleLine:
    case kStyleDash:
    case kStyleDot:
    case kStyleCandles:
    case kStyleBars:
      return true;
    case kStyleHistogram:
      return !histogramColours(series, &colours);
    default:
      return false;
  }
}

}  // namespace

void setEveryBarDrawn(bool on) { everyBar = on; }

void CGraph::clearPointBoxes() {
  drawn_.reset();
  boxes_.clear();
  boxesBuilt_ = false;
}

const std::vector<GraphPointBox>& CGraph::pointBoxes() const {
  if (boxesBuilt_ || !drawn_) return boxes_;
  boxesBuilt_ = true;
  NoPicture canvas;
  Painter painter(canvas, *drawn_, &boxes_, pointsToRead(*series_), nullptr);
  if (painter.drawable()) {
    boxes_.reserve(static_cast<size_t>(std::max(drawn_->countInRange, 0)) * 2 + 2);
    paintStyle(painter, drawn_->style, *series_);
  }
  return boxes_;
}

void CGraph::drawGraph(ui::Canvas& canvas, const GraphFrame& frame) {
  clearPointBoxes();
  RECT work = frame.rect;
  if (!frame.aligned) {
    work.left += 2;
    work.right += 2;
  }
  const double min = frame.min;
  const double max = frame.max;
  for (const VizorLevelLine& line : levelLines_) {
    if (line.price >= min && line.price <= max) drawPriceLabel(canvas, work, min, max, line.price);
  }
  const ui::Pen* oldPen = &canvas.pen();
  {
    const GraphDrawnFrame drawn{work,
                                min,
                                max,
                                frame.firstSlot,
                                chart_->view().barWidth,
                                chart_->firstInRange(),
                                chart_->countInRange(),
                                chart_->scrollPosition(),
                                params_.style,
                                params_.penWidth,
                                params_.colour,
                                params_.shift,
                                params_.shiftFlag};
    const PointVector& points = pointsToRead(*series_);
    const PointSummary* summary = summaryOf(*series_);
    Painter painter(canvas, drawn, nullptr, points, summary);
    if (painter.drawable()) {
      drawn_ = drawn;
      auto* cloud = dynamic_cast<CDataIchimoku*>(series_);
      if (keepsInk(params_.style, *series_) && cloud == nullptr && summary != nullptr) {
        // The same points against the same frame draw the same calls: a
        // redraw replays those of the paint before.
        const GraphInkKey key{drawn, summary->changes(), everyBar, canvas.rop2()};
        if (ink_ == nullptr) ink_ = std::make_unique<GraphInk>();
        if (!ink_->kept || !ink_->key.same(key)) {
          InkCapture capture(*ink_, canvas.rop2());
          Painter gathering(capture, drawn, nullptr, points, summary);
          paintStyle(gathering, params_.style, *series_);
          ink_->key = key;
          ink_->kept = capture.complete();
        }
        if (ink_->kept) {
          ink_->replay(canvas);
        } else {
          paintStyle(painter, params_.style, *series_);
        }
      } else {
        paintStyle(painter, params_.style, *series_);
        if (cloud != nullptr) painter.drawCloud(cloud->spanA(), cloud->spanB());
      }
    }
    canvas.select_pen(oldPen);
  }
  double last = 0.0;
  if (series_->hasData() && lastVisibleClose(&last)) drawPriceLabel(canvas, frame.rect, min, max, last);
  if (max > min) {
    const double k = (work.top - work.bottom) / (max - min);
    for (const VizorLevelLine& line : levelLines_) {
      if (line.price < min || line.price > max) continue;
      const int y = static_cast<int>((line.price - min) * k + work.bottom);
      const VizorChartParams& cp = chart_->params();
      const ui::Pen pen{line.style == 5 || line.style == 8 ? ui::ps::dot : ui::ps::solid, cp.levelLinePenWidth,
                        cp.levelLineColour};
      canvas.select_pen(&pen);
      canvas.move_to(work.left, y);
      canvas.line_to(work.right, y);
      canvas.select_pen(oldPen);
    }
  }
  // Vertical lines cross every pane: the controller draws them after the panes.
  const TrendView view{frame.rect.left, frame.rect.top, frame.rect.right, frame.rect.bottom, min, max,
                       frame.firstPosition, frame.lastPosition};
  for (const auto& trend : trends_) {
    if (trend->type() != 2) trend->layout(&canvas, &view, 1.0, 1.0);
  }
}

namespace {
// A price label: its text, the gap between the plot and the text, and the
// box around the text (one pixel before it, two after, and a frame of one).
constexpr int32_t kMostLabelDecimals = 6;
constexpr int32_t kLabelGap = 9;
constexpr int32_t kLabelRoomAfterText = 3;

// True when `value` written with `decimals` decimals is `value` itself, up to
// the rounding of a double.
bool writtenExactly(double value, int32_t decimals) {
  const double scaled = value * std::pow(10.0, decimals);
  return std::fabs(scaled - std::round(scaled)) <= 1e-6 + std::fabs(scaled) * 1e-12;
}
}  // namespace

int32_t CGraph::priceDecimals(int32_t none) const {
  int32_t decimals = 0;
  bool any = false;
  const PointVector& points = pointsToRead(*series_);
  for (int32_t i = 0; i < points.size() && decimals < kMostLabelDecimals; ++i) {
    if (!points[i].valid || !std::isfinite(points[i].close)) continue;
    any = true;
    while (decimals < kMostLabelDecimals && !writtenExactly(points[i].close, decimals)) ++decimals;
  }
  return any ? decimals : none;
}

std::u16string_view CGraph::priceLabelText(double price, std::span<char16_t> buffer) const {
  return formatNumber(price, priceDecimals(kMostLabelDecimals), buffer, false);
}

int32_t CGraph::priceLabelWidth(ui::Canvas& canvas, double price) const {
  std::array<char16_t, 65> buffer{};
  return kLabelGap + canvas.text_extent(priceLabelText(price, buffer)).cx + kLabelRoomAfterText;
}

void CGraph::priceLabelRows(ui::Canvas& canvas, const RECT& rect, double min, double max,
                            std::vector<PriceLabelRows>& out) const {
  if (params_.priceLabels == 0 || !(max > min)) return;
  const ui::Font* oldFont = canvas.select_font(&chart_->view().font);
  const double k = (rect.top - rect.bottom) / (max - min);
  const auto add = [&](double price) {
    const int y = static_cast<int>((std::clamp(price, min, max) - min) * k + rect.bottom);
    std::array<char16_t, 65> buffer{};
    const int32_t height = canvas.text_extent(priceLabelText(price, buffer)).cy;
    // As drawPriceLabel's box, its frame of one included.
    const int32_t top = y - height / 2 - 1;
    out.push_back(PriceLabelRows{top, top + height + 1, params_.scaleSide != 0});
  };
  for (const VizorLevelLine& line : levelLines_) {
    if (line.price >= min && line.price <= max) add(line.price);
  }
  double last = 0.0;
  if (series_->hasData() && lastVisibleClose(&last)) add(last);
  canvas.select_font(oldFont);
}

void CGraph::drawPriceLabel(ui::Canvas& canvas, const RECT& rect, double min, double max, double price) const {
  if (params_.priceLabels == 0 || !(max > min)) return;
  const double k = (rect.top - rect.bottom) / (max - min);
  const int y = static_cast<int>((std::clamp(price, min, max) - min) * k + rect.bottom);
  std::array<char16_t, 65> buffer{};
  const std::u16string_view text = priceLabelText(price, buffer);
  const ChartView& view = chart_->view();
  const ui::Font* oldFont = canvas.select_font(&view.font);
  const SIZE extent = canvas.text_extent(text);
  int left = 0, right = 0;
  if (params_.scaleSide != 0) {
    right = rect.left - kLabelGap;
    left = right - extent.cx;
  } else {
    left = rect.right + kLabelGap;
    right = left + extent.cx;
  }
  const RECT box{left - 1, y - extent.cy / 2, right + kLabelRoomAfterText - 1, y - extent.cy / 2 + extent.cy};
  const VizorChartParams& cp = chart_->params();
  const ui::Brush frame = ui::Brush::solid(cp.axisColour);
  canvas.frame_rect(ui::inflate_rect(box, 1, 1), frame);
  canvas.fill_rect(box, ui::Brush::solid(cp.background));
  const COLORREF oldColour = canvas.set_text_color(params_.colour);
  const int oldMode = canvas.set_bk_mode(ui::bk::transparent);
  canvas.text_out(box.left + 1, box.top, text);
  canvas.set_bk_mode(oldMode);
  canvas.set_text_color(oldColour);
  canvas.select_font(oldFont);
}

}  // namespace kelda::chart
