// The trend tool base: codes, ids, screen mapping, clipping, drawing with
// recorded segments, hit testing, moving and resizing with a ghost, the
// exclusive-or rubber band and re-anchoring from times.
#include "chart/trend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "chart/chart.h"
#include "chart/chart_window.h"
#include "chart/graph.h"
#include "chart/pane.h"
#include "chart/time_index.h"
#include "platform/time.h"
#include "ui/canvas.h"
#include "ui/window.h"

namespace kelda::chart {

namespace {

// Drawing in exclusive-or mode twice with the same pen restores the pixels, which is how
// rubber-band images are erased.
constexpr COLORREF kXorColour = 0xFFFFFF;
constexpr COLORREF kGhostXorColour = 0x646464;
// FILETIME counts 100 ns units, so one second is 10,000,000 of them.
constexpr uint64_t kSecond = 10000000;

// Values outside the int range saturate, and NaN fails the first test and gives INT32_MIN. For
// example, 3e9 gives INT32_MAX.
int32_t toInt(double v) {
  // Truncation as the screen mapping asks, held to the int range.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Inclusive, and the bounds may come in either order.
bool within(double v, double a, double b) { return v >= std::min(a, b) && v <= std::max(a, b); }

}  // namespace

// Codes 0 to 11 are tool codes, except 8.
bool isTrendToolCode(int32_t code) { return code >= 0 && code <= 11 && code != 8; }

// Tool codes 0 and 5 both make type 1; every other code is its own type.
int32_t trendTypeOfTool(int32_t code) { return code == 0 || code == 5 ? 1 : code; }

// Types outside the listed set are read as type 9.
int32_t trendTypeOfRecord(int32_t type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 10: case 11: return type;
    default: return 9;
  }
}

// Maps bar and price linearly onto the pixel rectangle; a zero bar or price span maps to left or
// top. For example, leftBar 10, rightBar 20, left 0 and right 200 put bar 15 at x 100.
POINT TrendView::toScreen(TrendPoint p) const {
  const double bars = rightBar - leftBar;
  const double prices = bottomPrice - topPrice;
  const double x = bars == 0.0 ? left : left + (p.bar - leftBar) * (right - left) / bars;
  const double y = prices == 0.0 ? top : top + (p.price - topPrice) * (bottom - top) / prices;
  return POINT{toInt(x), toInt(y)};
}

// Each trend takes a fresh id from the chart and the chart's default pen width and colour.
CTrend::CTrend(CChart& chart, int32_t type)
    : penWidth_(chart.params().trendPenWidth),
      colour_(chart.params().trendColour),
      type_(type),
      id_(chart.takeTrendId()),
      chart_(&chart) {}

// The controller drops its pointer to this tool when the tool is destroyed.
CTrend::~CTrend() { chart_->controller().forgetTool(this); }

bool CTrend::onStylusUp(WPARAM, int32_t, int32_t) { return true; }

// Snapshots points, times and beyondBars_ so a cancelled drag can restore them exactly.
void CTrend::keepDragCopy() {
  std::copy(std::begin(points_), std::end(points_), std::begin(dragCopy_));
  std::copy(std::begin(anchorTimes_), std::end(anchorTimes_), std::begin(dragAnchorTimes_));
  std::copy(std::begin(savedTimes_), std::end(savedTimes_), std::begin(dragSavedTimes_));
  dragBeyondBars_ = beyondBars_;
}

// Only a placed trend can arm; the ghost is made on the first actual change in setP1, setP2 or
// setP3.
void CTrend::beginResize() {
  if (state_ != kTrendPlaced) return;
  keepDragCopy();
  state_ = kTrendResizeArmed;
}

void CTrend::beginMove(TrendPoint grab) {
  if (state_ != kTrendPlaced) return;
  grab_ = grab;
  keepDragCopy();
  state_ = kTrendMoveArmed;
}

// Every point moves by the offset from the grab point. For example, a grab at bar 10 and a drag to
// bar 13 add 3 bars to each copied point, and the times are taken again from the truncated bars.
void CTrend::dragTo(TrendPoint at) {
  if (state_ == kTrendMoveArmed) {
    makeGhost();
    state_ = kTrendMoving;
  }
  if (state_ != kTrendMoving) return;
  const double dBar = at.bar - grab_.bar;
  const double dPrice = at.price - grab_.price;
  // The third point moves along only where the kind has one placed.
  const int count = thirdPointSet() ? 3 : 2;
  for (int k = 0; k < count; ++k) {
    points_[k] = TrendPoint{dragCopy_[k].bar + dBar, dragCopy_[k].price + dPrice};
    setTime(k, timeAtBar(std::trunc(points_[k].bar)));
  }
}

void CTrend::endDrag(bool cancel, bool keepCopy) {
  if (state_ != kTrendMoveArmed && state_ != kTrendMoving && state_ != kTrendResizeArmed &&
      state_ != kTrendResizing) {
    return;
  }
  if (cancel && (state_ == kTrendMoving || state_ == kTrendResizing)) {
    // The points go back with the times they had: times found again from
    // the bar positions would lose a point before the first bar (it would
    // land on that bar) and a point's shift over a break in the session.
    std::copy(std::begin(dragCopy_), std::end(dragCopy_), std::begin(points_));
    std::copy(std::begin(dragAnchorTimes_), std::end(dragAnchorTimes_), std::begin(anchorTimes_));
    std::copy(std::begin(dragSavedTimes_), std::end(dragSavedTimes_), std::begin(savedTimes_));
    beyondBars_ = dragBeyondBars_;
  }
  // Prices are committed whether or not the drag was cancelled.
  commitPrices();
  state_ = kTrendPlaced;
  // Keeping a copy turns the ghost, which holds the pre-drag position, into a new placed trend on
  // the graph. A copy of type 2 is also listed among the chart's vertical lines.
  if (!cancel && keepCopy && ghost_ != nullptr && graph_ != nullptr) {
    CTrend* kept = ghost_.get();
    kept->state_ = kTrendPlaced;
    kept->commitPrices();
    graph_->trends().push_back(std::move(ghost_));
    if (kept->type_ == 2) chart_->verticalLines().push_back(kept);
  }
  ghost_.reset();
}

// The copy gets a fresh id, and its saved times start equal to this trend's anchor times.
void CTrend::copyInto(CTrend& copy) const {
  copy.penWidth_ = penWidth_;
  copy.colour_ = colour_;
  copy.seriesId_ = seriesId_;
  copy.id_ = chart_->takeTrendId();
  copy.points_[0] = points_[0];
  copy.points_[1] = points_[1];
  copy.reported_[0] = reported_[0];
  copy.reported_[1] = reported_[1];
  std::copy(std::begin(dragCopy_), std::end(dragCopy_), std::begin(copy.dragCopy_));
  copy.visible_[0] = visible_[0];
  copy.visible_[1] = visible_[1];
  copy.grab_ = grab_;
  copy.state_ = state_;
  copy.graph_ = graph_;
  copy.view_ = view_;
  for (int k = 0; k < 3; ++k) copy.anchorTimes_[k] = copy.savedTimes_[k] = anchorTimes_[k];
  copy.segments_ = segments_;
  copy.beyondBars_ = beyondBars_;
}

void CTrend::resetDrawing() {
  segments_.clear();
  ghostDrawn_ = false;
  lastDrawn_.reset();
}

bool CTrend::dragUnderWay() const {
  return state_ == kTrendCreating || state_ == kTrendMoveArmed || state_ == kTrendMoving ||
         state_ == kTrendResizeArmed || state_ == kTrendResizing;
}

// Only the pixel rectangle is scaled; the bar and price spans stay as they are.
TrendView CTrend::scaledView(double xScale, double yScale) const {
  TrendView scaled = view_;
  scaled.left = toInt(scaled.left * xScale), scaled.right = toInt(scaled.right * xScale);
  scaled.top = toInt(scaled.top * yScale), scaled.bottom = toInt(scaled.bottom * yScale);
  return scaled;
}

// A new trend or a missing view draws nothing and returns false. During a drag the trend is
// redrawn in exclusive-or mode; otherwise it is drawn normally in the scaled view.
bool CTrend::layout(ui::Canvas* canvas, const TrendView* view, double xScale, double yScale) {
  resetDrawing();
  if (state_ == kTrendNew || view == nullptr) return false;
  view_ = *view;
  barsFromTimes();
  if (dragUnderWay()) {
    redraw(canvas);
    return true;
  }
  const TrendView scaled = scaledView(xScale, yScale);
  draw(canvas, &scaled, false);
  return true;
}

COLORREF CTrend::drawColour(bool xorMode) const {
  if (!xorMode) return colour_;
  return state_ == kTrendGhost ? kGhostXorColour : kXorColour;
}

// Nothing is drawn when no part of the line lies within the view's bars and prices.
void CTrend::draw(ui::Canvas* canvas, const TrendView* view, bool xorMode) {
  if (canvas == nullptr || view == nullptr) return;
  view_ = *view;
  if (!extendToPane(view->bottomPrice, view->topPrice, view->leftBar, view->rightBar)) return;
  const ui::Pen pen{ui::ps::solid, penWidth_, drawColour(xorMode)};
  const ui::Pen* oldPen = canvas->select_pen(&pen);
  // The previous raster mode is put back only when exclusive-or mode was set.
  const int oldRop = xorMode ? canvas->set_rop2(ui::r2::xor_pen) : canvas->rop2();
  recordVisible(*canvas, *view);
  canvas->select_pen(oldPen);
  if (xorMode) canvas->set_rop2(oldRop);
}

// Handles appear only at clipped ends that are still the trend's own points, not at ends cut by
// the edge.
void CTrend::recordVisible(ui::Canvas& canvas, const TrendView& view) {
  recordSegment(canvas, view.toScreen(visible_[0]), view.toScreen(visible_[1]), samePoint(visible_[0], points_[0]),
                samePoint(visible_[1], points_[1]));
}

void CTrend::recordSegment(ui::Canvas& canvas, POINT a, POINT b, bool startHandle, bool endHandle,
                           bool thirdHandle) {
  canvas.move_to(a.x, a.y);
  canvas.line_to(b.x, b.y);
  // Segments are kept in screen pixels, so hitTest can test them without mapping again.
  segments_.push_back(TrendSegment{a.x, a.y, b.x, b.y, startHandle, endHandle, thirdHandle});
}

bool CTrend::drawClipped(ui::Canvas& canvas, TrendPoint a, TrendPoint b, bool handles, bool thirdHandle) {
  TrendPoint c0, c1;
  if (!clipSegment(view_.bottomPrice, view_.topPrice, view_.leftBar, view_.rightBar, a, b, &c0, &c1)) return false;
  const bool start = handles && samePoint(c0, points_[0]);
  const bool end = handles && samePoint(c1, points_[1]);
  recordSegment(canvas, view_.toScreen(c0), view_.toScreen(c1), start, end, thirdHandle);
  return true;
}

void CTrend::setState(int32_t state) {
  // A new trend keeps its state, and states below 1 are ignored.
  if (state_ != kTrendNew && state >= 1) state_ = state;
}

// Segments are tested in drawing order, and within a segment the handles come before the body, so
// the first match wins.
int32_t CTrend::hitTest(POINT p) const {
  constexpr int32_t tol = kTrendHitTolerance;
  for (const TrendSegment& s : segments_) {
    if (s.startHandle && std::abs(p.x - s.x0) <= tol && std::abs(p.y - s.y0) <= tol) return kPartP1;
    if (s.endHandle && std::abs(p.x - s.x1) <= tol && std::abs(p.y - s.y1) <= tol) return kPartP2;
    const int64_t dx = static_cast<int64_t>(s.x1) - s.x0;
    const int64_t dy = static_cast<int64_t>(s.y1) - s.y0;
    // A zero-length segment has no body to hit.
    if (dx == 0 && dy == 0) continue;
    if (dy == 0) {
      if (std::abs(p.y - s.y0) <= tol && within(p.x, s.x0, s.x1)) return kPartBody;
      continue;
    }
    if (dx == 0) {
      if (std::abs(p.x - s.x0) <= tol && within(p.y, s.y0, s.y1)) return kPartBody;
      continue;
    }
    // Measured along the minor axis, within the extent along the major one
    // (a steep line is found beside it, not only inside its narrow x range).
    const double slope = static_cast<double>(dy) / static_cast<double>(dx);
    const bool flat = std::fabs(slope) < 1.0;
    if (flat ? !within(p.x, s.x0, s.x1) : !within(p.y, s.y0, s.y1)) continue;
    const double distance =
        flat ? std::fabs(p.y - (s.y0 + slope * (p.x - s.x0))) : std::fabs(p.x - (s.x0 + (p.y - s.y0) / slope));
    if (distance <= tol) return kPartBody;
  }
  return kPartNone;
}

bool CTrend::redraw(ui::Canvas* canvas) {
  std::unique_ptr<ui::Canvas> own;
  if (canvas == nullptr) {
    CChartWnd* window = chart_->window();
    // Without a canvas, the chart window's own canvas is used and flushed at the end.
    if (window != nullptr && window->hwnd()) own = ui::get_dc(window->hwnd());
    canvas = own.get();
  }
  if (canvas == nullptr) return false;
  // Drawing the last clone again in exclusive-or mode erases it before the new image is drawn.
  if (lastDrawn_ != nullptr) {
    lastDrawn_->draw(canvas, &lastDrawn_->view_, true);
    lastDrawn_.reset();
  }
  draw(canvas, &view_, true);
  lastDrawn_ = clone();
  // The ghost is drawn only once, because a second exclusive-or pass would erase it.
  if (ghost_ != nullptr && !ghostDrawn_) {
    ghost_->draw(canvas, &ghost_->view_, true);
    ghostDrawn_ = true;
  }
  if (own != nullptr) own->flush();
  return true;
}

// Puts the exclusive-or images back onto a canvas that has been painted over, without changing
// what is recorded.
void CTrend::drawOverlay(ui::Canvas& canvas) const {
  if (lastDrawn_ != nullptr) lastDrawn_->draw(&canvas, &lastDrawn_->view_, true);
  if (ghost_ != nullptr && ghostDrawn_) ghost_->draw(&canvas, &ghost_->view_, true);
}

bool CTrend::onCreateMessage(UINT, WPARAM, LPARAM) { return false; }

bool CTrend::extendToPane(double bottom, double top, double left, double right) {
  TrendPoint a, b;
  if (!clipSegment(bottom, top, left, right, points_[0], points_[1], &a, &b)) return false;
  setVisible(a, b);
  return true;
}

bool CTrend::clipSegment(double bottom, double top, double left, double right, TrendPoint s0, TrendPoint s1,
                         TrendPoint* out0, TrendPoint* out1) {
  // The price band needs top above bottom and the bar span needs right past left; NaN bounds fail
  // these tests too.
  if (!(top > bottom) || !(right > left)) return false;
  // A vertical segment is clipped in price only, and a segment that is a single point is never
  // drawn.
  if (sameValue(s0.bar, s1.bar)) {
    if (sameValue(s0.price, s1.price)) return false;
    if (s0.bar < left || s0.bar > right) return false;
    if ((s0.price > top && s1.price > top) || (s0.price < bottom && s1.price < bottom)) return false;
    *out0 = TrendPoint{s0.bar, std::clamp(s0.price, bottom, top)};
    *out1 = TrendPoint{s0.bar, std::clamp(s1.price, bottom, top)};
    return true;
  }
  // A horizontal segment is clipped in bars only.
  if (sameValue(s0.price, s1.price)) {
    if (s0.price < bottom || s0.price > top) return false;
    if ((s0.bar > right && s1.bar > right) || (s0.bar < left && s1.bar < left)) return false;
    *out0 = TrendPoint{std::clamp(s0.bar, left, right), s0.price};
    *out1 = TrendPoint{std::clamp(s1.bar, left, right), s0.price};
    return true;
  }
  // k is the slope in price per bar and b is the price at bar 0, so price = k * bar + b.
  const double k = (s1.price - s0.price) / (s1.bar - s0.bar);
  const double b = s0.price - k * s0.bar;
  const auto inside = [&](TrendPoint p) { return p.bar >= left && p.bar <= right && p.price >= bottom && p.price <= top; };
  // Crossings in the order top, right, bottom, left.
  TrendPoint crossings[4];
  int counted = 0;
  // A line through a corner crosses two edges at one point: that point
  // counts once, so that the segment runs from the corner to its inner end.
  const auto add = [&](TrendPoint c) {
    for (int i = 0; i < counted; ++i) {
      if (samePoint(crossings[i], c)) return;
    }
    if (counted < 4) crossings[counted++] = c;
  };
  const auto tryPrice = [&](double price) {
    if (!within(price, s0.price, s1.price)) return;
    const TrendPoint c{(price - b) / k, price};
    if (c.bar >= left && c.bar <= right) add(c);
  };
  const auto tryBar = [&](double bar) {
    if (!within(bar, s0.bar, s1.bar)) return;
    const TrendPoint c{bar, k * bar + b};
    if (c.price >= bottom && c.price <= top) add(c);
  };
  tryPrice(top);
  tryBar(right);
  tryPrice(bottom);
  tryBar(left);
  // With no crossing the segment lies wholly inside or wholly outside, so testing one end decides.
  if (counted == 0) {
    if (!inside(s0)) return false;
    *out0 = s0, *out1 = s1;
    return true;
  }
  // One crossing means one end is inside. For example, a segment from inside to above the top runs
  // from s0 to the top crossing.
  if (counted == 1) {
    if (inside(s0)) {
      *out0 = s0;
      *out1 = inside(s1) ? s1 : crossings[0];
    } else {
      *out0 = crossings[0];
      *out1 = s1;
    }
    return true;
  }
  *out0 = crossings[0];
  *out1 = crossings[1];
  return true;
}

// Returns a far point on the ray from origin through the second point, at bar kTrendFar, or at
// price ±kTrendFar for a vertical ray.
TrendPoint CTrend::rayEnd(TrendPoint origin, TrendPoint through) {
  if (sameValue(origin.bar, through.bar)) {
    return TrendPoint{origin.bar, through.price > origin.price ? kTrendFar : -kTrendFar};
  }
  if (sameValue(origin.price, through.price)) return TrendPoint{kTrendFar, origin.price};
  const double k = (through.price - origin.price) / (through.bar - origin.bar);
  return TrendPoint{kTrendFar, origin.price + k * (kTrendFar - origin.bar)};
}

void CTrend::attach(CGraph& graph) {
  graph_ = &graph;
  seriesId_ = graph.seriesId();
  state_ = kTrendPlaced;
}

void CTrend::rebind(CGraph& graph) {
  graph_ = &graph;
  seriesId_ = graph.seriesId();
  // The ghost and last-drawn clones follow the trend to the new graph.
  for (CTrend* copy : {ghost_.get(), lastDrawn_.get()}) {
    if (copy != nullptr) copy->rebind(graph);
  }
}

void CTrend::setP1(TrendPoint p) {
  // The first point change of an armed resize makes the ghost and starts the resize.
  if (state_ == kTrendResizeArmed) makeGhost(), state_ = kTrendResizing;
  points_[0] = p;
}

void CTrend::setP2(TrendPoint p) {
  if (state_ == kTrendResizeArmed) makeGhost(), state_ = kTrendResizing;
  points_[1] = p;
}

void CTrend::setP3(TrendPoint p) {
  if (state_ == kTrendResizeArmed) makeGhost(), state_ = kTrendResizing;
  points_[2] = p;
}

void CTrend::swapPoints(int i, int j) {
  std::swap(points_[i], points_[j]);
  std::swap(anchorTimes_[i], anchorTimes_[j]);
  std::swap(savedTimes_[i], savedTimes_[j]);
  // Only points 0 and 1 have reported values.
  if (i < 2 && j < 2) std::swap(reported_[i], reported_[j]);
}

void CTrend::orderByTime() {
  // After this, point 0 is the earlier of the first two points by saved time.
  if (lessFileTime(savedTimes_[1], savedTimes_[0])) swapPoints(0, 1);
}

bool CTrend::degenerate() const { return samePoint(points_[0], points_[1]); }

void CTrend::makeGhost() {
  ghost_ = clone();
  ghost_->state_ = kTrendGhost;
  ghost_->points_[0] = dragCopy_[0];
  ghost_->points_[1] = dragCopy_[1];
  ghost_->points_[2] = dragCopy_[2];
}

void CTrend::onBarInserted(int32_t index) {
  // Every stored point at or after the inserted index moves one bar to the right.
  for (TrendPoint* p : {&points_[0], &points_[1], &dragCopy_[0], &dragCopy_[1], &visible_[0], &visible_[1]}) {
    if (p->bar >= index) p->bar += 1.0;
  }
}

void CTrend::barsFromTimes() {
  for (int k = 0; k < 3; ++k) {
    points_[k].bar = timeToBarIndex(chart_->bars(), chart_->intervalCode(), anchorTimes_[k], nullptr);
  }
}

FILETIME CTrend::timeAtBar(double bar) {
  const BarList& bars = chart_->bars();
  // Clamping keeps the cast defined. An index past the last bar marks the trend as reaching beyond
  // the bars.
  const auto index = static_cast<int64_t>(std::clamp(bar, -2147483648.0, 2147483647.0));
  if (index >= bars.size()) beyondBars_ = true;
  return barIndexToTime(bars, chart_->intervalCode(), index);
}

bool CTrend::chartPointAt(POINT screen, TrendPoint* point, FILETIME* time) {
  if (graph_ == nullptr) return false;
  double bar = 0.0, left = 0.0, right = 0.0;
  graph_->pane().screenToChart(screen, &bar, &left, &right, nullptr, nullptr, nullptr);
  *point = TrendPoint{bar, graph_->params().scaleSide != 0 ? left : right};
  if (time != nullptr) *time = timeAtBar(std::trunc(bar));
  return true;
}

bool CTrend::reanchorAfterNewBars() {
  // A trend within the bars takes its saved times back as anchors, and nothing changes.
  if (!beyondBars_) {
    std::copy(std::begin(savedTimes_), std::end(savedTimes_), std::begin(anchorTimes_));
    return false;
  }
  const BarList& bars = chart_->bars();
  const int32_t n = bars.size();
  if (n < 3) return false;
  const FILETIME last = bars[n - 1].time;
  const FILETIME before = bars[n - 2].time;
  SYSTEMTIME l{}, e{};
  if (!platform::file_time_to_system_time(last, l) || !platform::file_time_to_system_time(before, e)) return false;
  // The last bar opens a new day: a night is no gap within a session. The
  // year counts too, so that the first bars of January are a new day.
  const auto date = [](const SYSTEMTIME& t) { return (t.wYear * 100 + t.wMonth) * 100 + t.wDay; };
  // For example, bars dated 20240102 and 20240101 compare as a new day, so no gap is taken out.
  if (date(l) > date(e)) return false;
  // t is the later of points 1 and 2 by saved time; the figure reaches past the bars when it lies
  // beyond the last bar.
  const FILETIME t = lessFileTime(savedTimes_[1], savedTimes_[2]) ? savedTimes_[2] : savedTimes_[1];
  if (lessFileTime(last, t)) {
    // A gap of two or more intervals between the last two bars is a break in
    // the session: the points still ahead of the bars move back by it.
    const uint64_t gapUnits = platform::to_u64(last) - platform::to_u64(before);
    // For example, a gap from 10:00 to 10:30 on 5-minute bars moves a saved 10:45 back to 10:15,
    // provided intervalsIn counts two or more intervals in the gap.
    if (intervalsIn(chart_->intervalCode(), static_cast<int64_t>(gapUnits / kSecond)) >= 2) {
      for (int k = 0; k < 3; ++k) {
        // The second test keeps the subtraction from going below zero.
        if (lessFileTime(last, savedTimes_[k]) && platform::to_u64(savedTimes_[k]) >= gapUnits) {
          anchorTimes_[k] = platform::to_filetime(platform::to_u64(savedTimes_[k]) - gapUnits);
        }
      }
    }
    // A point the bars have reached stands on its own bar again.
    for (int k = 0; k < 3; ++k) {
      if (!lessFileTime(last, savedTimes_[k])) anchorTimes_[k] = savedTimes_[k];
    }
  } else {
    // The bars have reached the figure: it is anchored to its own times.
    beyondBars_ = false;
    std::copy(std::begin(savedTimes_), std::end(savedTimes_), std::begin(anchorTimes_));
  }
  // The bar positions are taken again from the new anchors in each branch that returns true.
  barsFromTimes();
  return true;
}

}  // namespace kelda::chart
