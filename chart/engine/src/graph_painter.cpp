// The painters of a graph's drawing styles but candles and bars: lines, with
// their runs of points and the thinning of many points to a pixel column,
// histograms, points, marked lines, boxes and the cloud between two spans.
#include "graph_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "chart/data_awesome.h"
#include "chart/data_volatility.h"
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

}  // namespace

bool everyBarDrawn() { return everyBar; }

void setEveryBarDrawn(bool on) { everyBar = on; }

GraphPainter::GraphPainter(ui::Canvas& canvas, const GraphDrawnFrame& frame, std::vector<GraphPointBox>* boxes,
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

void GraphPainter::pushBox(const RECT& r, const DataPoint& p) { boxes_->push_back({r, &p, p.time}); }

void GraphPainter::pushBoxOnce(const RECT& r, const DataPoint& p) {
  if (!boxes_->empty()) {
    const GraphPointBox& last = boxes_->back();
    if (last.point == &p && last.rect.left == r.left && last.rect.top == r.top && last.rect.right == r.right &&
        last.rect.bottom == r.bottom) {
      return;
    }
  }
  pushBox(r, p);
}

void GraphPainter::startRun(int x, int y) {
  flush();
  run_.push_back(POINT{x, y});
}

void GraphPainter::flush() {
  if (thinner_ != nullptr) {
    thinner_->finish();
    lineFills_->finish();
    return;
  }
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

void GraphPainter::segment(double x, const DataPoint& a, const DataPoint& shownEnd, double p) {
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

void GraphPainter::connect(double x0, double a, double x, double p) {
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

void GraphPainter::drawLine(const PaintCheckpoint* from) {
  // The anchor: the last valid point at or before the start slot, so that a
  // line enters the window from its left edge.
  int32_t anchor = 0;
  if (from != nullptr) {
    anchor = from->anchor;
  } else if (start_ > 0) {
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
  // A thinned run is thinned as it grows, a column at a time, when its
  // points lie where the thinning reaches (the plot's do): it holds the
  // points of a column or two.
  const bool streamed = thinned_ && std::max({std::abs(rect_.left), std::abs(rect_.right), std::abs(rect_.top),
                                              std::abs(rect_.bottom)}) < kThinFar / 2;
  ColumnCover fills(canvas_, pen_.color);
  LineThinner thinner(run_, canvas_, fills);
  if (streamed) {
    thinner_ = &thinner;
    lineFills_ = &fills;
  }
  // A run of many points to a column grows to most of the visible points:
  // room for them at once, rather than copies of a growing run.
  run_.reserve(streamed ? 8192 : thinned_ ? static_cast<size_t>(std::max(end_ - start_, 0)) + 2 : 64);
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
  int32_t i = first + 1;
  if (from != nullptr) {
    i = from->slot;
    endValue = from->endValue;
    endRow = from->endRow;
    if (streamed) {
      thinner.restore(from->thinning);
      fills.restore(from->fills);
    }
  }
  // The stretches settled are thinned every 1,024 slots, which keeps the
  // run short (a slot adds two points at most); when a checkpoint is due,
  // slot by slot until few points wait and the piece being drawn is short
  // (a checkpoint holds a few hundred bytes; a line whose pieces never end
  // keeps none), and it is kept. When the thinning runs does not change
  // what it draws, nor in which order.
  GraphInk* const ink = streamed ? ink_ : nullptr;
  constexpr int32_t kThinSlots = 1024;
  constexpr int32_t kCheckpointSlots = 1024;
  int32_t nextCheckpoint = ink == nullptr ? INT32_MAX : i + (from != nullptr ? kCheckpointSlots : 0);
  int32_t nextThinning = streamed ? std::min(i + kThinSlots, nextCheckpoint) : INT32_MAX;
  int32_t anchorFrom = std::max(i, 1);  // anchor: a as it was before this slot
  for (; i < end; ++i) {
    const double x = left + (i - first) * w;
    if (x > right) break;
    if (i <= 0) continue;
    if (i >= nextThinning) {
      thinner.advance();
      if (i >= nextCheckpoint && thinner.pending() <= 4 && thinner.undrawn() <= 16) {
        // a: the last valid point of the slots walked since the anchor was
        // last found, else that anchor.
        for (int32_t j = i - 1; j >= anchorFrom; --j) {
          if (points_[j].valid) {
            anchor = j;
            break;
          }
        }
        anchorFrom = i;
        ink->checkpoints.push_back(PaintCheckpoint{i, static_cast<uint32_t>(ink->ops.size()),
                                                   static_cast<uint32_t>(ink->points.size()), fills.held(), anchor,
                                                   endValue, endRow, thinner.state()});
        nextCheckpoint = i + kCheckpointSlots;
      }
      nextThinning = i >= nextCheckpoint ? i + 1 : std::min(i + kThinSlots, nextCheckpoint);
    }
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
  thinner_ = nullptr;
  lineFills_ = nullptr;
}

void GraphPainter::drawBoxes() {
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

void GraphPainter::drawHistogram(const TwoColours* colours) {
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

void GraphPainter::drawPoints() {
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

void GraphPainter::drawMarkedLine(bool up) {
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

void GraphPainter::drawCloud(CDataCommon& spanA, CDataCommon& spanB) {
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

namespace {

// The rising and falling colours of the awesome and accelerator oscillators
// (bytes 16 and 20 of their parameter blocks).
bool histogramColours(CData& series, GraphPainter::TwoColours* out) {
  if (series.typeCode() != CDataAO::kTypeCode && series.typeCode() != CDataAC::kTypeCode) return false;
  AwesomeParams block;
  VizorGraphParams graph{};
  if (!series.getParams(&graph, &block, sizeof(block))) return false;
  *out = GraphPainter::TwoColours{block.firstColour, block.secondColour};
  return true;
}

}  // namespace

void paintStyle(GraphPainter& painter, int32_t style, CData& series, const PaintCheckpoint* from) {
  switch (style) {
    case kStyleLine:
    case kStyleDash:
    case kStyleDot:
      painter.drawLine(from);
      break;
    case kStyleHistogram: {
      GraphPainter::TwoColours colours{};
      painter.drawHistogram(histogramColours(series, &colours) ? &colours : nullptr);
      break;
    }
    case kStyleCandles:
      painter.drawCandles(false, from);
      break;
    case kStyleBars:
      painter.drawCandles(true, from);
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

bool keepsInk(int32_t style, CData& series) {
  GraphPainter::TwoColours colours{};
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

}  // namespace kelda::chart
