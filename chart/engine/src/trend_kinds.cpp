// Trend tool kinds: the factory, the trend line, the vertical and horizontal
// lines, the channel and the pitchfork.
#include "chart/trend_kinds.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "chart/chart.h"
#include "chart/graph.h"
#include "chart/pane.h"
#include "platform/number_text.h"
#include "ui/canvas.h"
#include "ui/types.h"
#include "trend_draw.h"

namespace kelda::chart {


// Any code not listed, 5 and 8 among them, gives a plain CTrendLine.
std::unique_ptr<CTrend> makeTrend(CChart& chart, int32_t type) {
  switch (type) {
    case 2: {
      auto vertical = std::make_unique<CTrendVert>(chart);
      // The chart's list keeps a plain pointer; ~CTrendVert takes it out again.
      chart.verticalLines().push_back(vertical.get());
      return vertical;
    }
    case 3: return std::make_unique<CTrendHorz>(chart);
    case 4: return std::make_unique<CTrendFibRetracement>(chart);
    case 6: return std::make_unique<CTrendFibFan>(chart);
    case 7: return std::make_unique<CTrendFibZones>(chart);
    case 9: return std::make_unique<CTrendChannel>(chart);
    case 10: return std::make_unique<CTrendSpeed>(chart);
    case 11: return std::make_unique<CTrendAndrewsFork>(chart);
    default: return std::make_unique<CTrendLine>(chart);
  }
}

// --- trend line ---

std::unique_ptr<CTrend> CTrendLine::clone() const {
  auto copy = std::make_unique<CTrendLine>(chart());
  copyInto(*copy);
  return copy;
}

// --- vertical line ---

CTrendVert::~CTrendVert() {
  std::vector<CTrend*>& list = chart().verticalLines();
  const auto it = std::find(list.begin(), list.end(), this);
  // A clone that never joined the list finds nothing here and leaves the list as it is.
  if (it != list.end()) list.erase(it);
}

std::unique_ptr<CTrend> CTrendVert::clone() const {
  // Copies stay out of the chart's list until a kept copy joins it.
  auto copy = std::make_unique<CTrendVert>(chart());
  copyInto(*copy);
  return copy;
}

void CTrendVert::setState(int32_t state) {
  CTrend::setState(state);
  // Acts only when placing was asked for and the base state actually became placed.
  if (state != kTrendPlaced || this->state() != kTrendPlaced) return;
  // The single placed point becomes a line at P2's bar from -kTrendFar to kTrendFar in price, and
  // P1 takes P2's saved time.
  points_[0] = TrendPoint{points_[1].bar, -kTrendFar};
  points_[1].price = kTrendFar;
  setTime(0, savedTime(1));
}

bool CTrendVert::extendToPane(double bottom, double top, double left, double right) {
  // A bar outside left..right gives false; otherwise the visible part spans the whole pane from
  // bottom to top.
  if (points_[1].bar < left || points_[1].bar > right) return false;
  setVisible(TrendPoint{points_[1].bar, bottom}, TrendPoint{points_[1].bar, top});
  return true;
}

bool CTrendVert::layout(ui::Canvas* canvas, const TrendView*, double xScale, double yScale) {
  resetDrawing();
  // A tool not yet placed has nothing to lay out, so false.
  if (state() == kTrendNew) return false;
  if (dragUnderWay()) {
    // During a drag it is redrawn, skipping the scaled drawing below.
    redraw(canvas);
    return true;
  }
  if (canvas == nullptr) return true;
  // Each pane's own view is taken in draw; the scales apply to all of them.
  scales_[0] = xScale, scales_[1] = yScale;
  // With no view given, draw reads each pane's view itself.
  draw(canvas, nullptr, false);
  return true;
}

void CTrendVert::draw(ui::Canvas* canvas, const TrendView*, bool xorMode) {
  if (canvas == nullptr) return;
  barsFromTimes();
  PenScope pen(*canvas, ui::ps::solid, penWidth(), drawColour(xorMode), xorMode);
  // One segment per pane, so the line crosses every pane whose bars include it.
  for (const auto& pane : chart().panes()) {
    const TrendView pv = pane->trendView(true);
    // A pane without height, or whose bars exclude P1's bar, is skipped.
    if (pv.bottom <= pv.top || points_[0].bar < pv.leftBar || points_[0].bar > pv.rightBar) continue;
    // Screen coordinates are multiplied by the scales stored in layout.
    const int32_t x = static_cast<int32_t>(pv.toScreen(points_[1]).x * scales_[0]);
    const int32_t bottom = static_cast<int32_t>(pv.bottom * scales_[1]);
    const int32_t top = static_cast<int32_t>(pv.top * scales_[1]);
    recordSegment(*canvas, POINT{x, bottom}, POINT{x, top}, false, false);
    // After the loop the tool holds the view of the last pane it was drawn in.
    setView(pv);
  }
}

// --- horizontal line ---

namespace {
// Between the plot's edge and the price label.
constexpr int32_t kHorzLabelGap = 9;
}  // namespace

std::unique_ptr<CTrend> CTrendHorz::clone() const {
  auto copy = std::make_unique<CTrendHorz>(chart());
  copyInto(*copy);
  return copy;
}

void CTrendHorz::setState(int32_t state) {
  CTrend::setState(state);
  // As for the vertical line: the point becomes a line at P2's price from -kTrendFar to kTrendFar
  // in bars.
  if (state != kTrendPlaced || this->state() != kTrendPlaced) return;
  points_[0] = TrendPoint{-kTrendFar, points_[1].price};
  points_[1].bar = kTrendFar;
}

bool CTrendHorz::extendToPane(double bottom, double top, double left, double right) {
  const double price = points_[1].price;
  // A price outside bottom..top gives false; otherwise the visible part runs from left to right at
  // that price.
  if (price < bottom || price > top) return false;
  setVisible(TrendPoint{left, price}, TrendPoint{right, price});
  return true;
}

bool CTrendHorz::layout(ui::Canvas* canvas, const TrendView* view, double xScale, double yScale) {
  // The label is drawn only when the base layout succeeds and a canvas is given.
  if (!CTrend::layout(canvas, view, xScale, yScale)) return false;
  if (canvas != nullptr) drawPriceLabel(*canvas);
  return true;
}

std::u16string CTrendHorz::labelText() const {
  // Five decimals while the graph has no price to take its decimals from.
  constexpr int32_t kNoPrices = 5;
  char text[64];
  const int32_t decimals = graph() != nullptr ? graph()->priceDecimals(kNoPrices) : kNoPrices;
  platform::format_fixed(text, sizeof text, points_[1].price, decimals);
  return widenAscii(text);
}

int32_t CTrendHorz::labelWidth(ui::Canvas& canvas) const {
  // Width taken by the label: the gap plus the text's width in the canvas's current font.
  return kHorzLabelGap + canvas.text_extent(labelText()).cx;
}

void CTrendHorz::drawPriceLabel(ui::Canvas& canvas) {
  const TrendView& v = view();
  const double price = points_[1].price;
  // No label while the line's price is outside the view.
  if (price < v.bottomPrice || price > v.topPrice) return;
  const std::u16string label = labelText();
  const ui::Font* oldFont = canvas.select_font(&chart().view().font);
  const SIZE extent = canvas.text_extent(label);
  const COLORREF c = colour();
  // Sum of the three colour bytes, 0..765; a sum of at most 382 gets white text on the line's
  // colour, anything above gets black.
  const int sum = static_cast<int>(c & 0xFF) + static_cast<int>((c >> 8) & 0xFF) + static_cast<int>((c >> 16) & 0xFF);
  const COLORREF oldText = canvas.set_text_color(sum <= 382 ? 0xFFFFFF : 0x000000);
  const COLORREF oldBack = canvas.set_bk_color(c);
  const int oldMode = canvas.set_bk_mode(ui::bk::opaque);
  const int32_t y = v.toScreen(points_[1]).y;
  // With a nonzero scaleSide the label ends the gap left of the plot; otherwise it starts the gap
  // right of it.
  const bool leftScale = graph() != nullptr && graph()->params().scaleSide != 0;
  const int32_t left = leftScale ? v.left - kHorzLabelGap - extent.cx : v.right + kHorzLabelGap;
  // Centred on y: with a height of 13, the box runs from y-6 to y+7.
  RECT box{left, y - extent.cy / 2, left + extent.cx, y - extent.cy / 2 + extent.cy};
  // The graph's own labels (its last value, its level lines) keep their rows:
  // the line's label moves just above or below one it would cover.
  if (graph() != nullptr) {
    std::vector<PriceLabelRows> taken;
    graph()->priceLabelRows(canvas, RECT{v.left, v.top, v.right, v.bottom}, v.bottomPrice, v.topPrice, taken);
    for (const PriceLabelRows& rows : taken) {
      // Only rows on the same side that overlap the box move it.
      if (rows.left != leftScale || rows.top > box.bottom || rows.bottom < box.top) continue;
      const int32_t height = box.bottom - box.top;
      // Example: rows 100..112, y 103, height 13: 103 is above the middle 106, so the box becomes
      // 86..99. Each later row is tested against the moved box, so the box can move again.
      box.top = y < (rows.top + rows.bottom) / 2 ? rows.top - 1 - height : rows.bottom + 1;
      box.bottom = box.top + height;
    }
  }
  canvas.draw_text(label, box, ui::dt::center | ui::dt::vcenter | ui::dt::single_line);
  canvas.set_bk_mode(oldMode);
  canvas.set_bk_color(oldBack);
  canvas.set_text_color(oldText);
  canvas.select_font(oldFont);
}

// --- channel ---

CTrendChannel::CTrendChannel(CChart& chart) : CTrendLine(chart, 9) {
  // P3 starts at (0,0), which draw reads as no third point yet.
  points_[2] = TrendPoint{};
  setThirdPending(true);
}

std::unique_ptr<CTrend> CTrendChannel::clone() const {
  auto copy = std::make_unique<CTrendChannel>(chart());
  copyInto(*copy);
  // The copy gets P3 and never waits for a third click.
  copy->points_[2] = points_[2];
  copy->setThirdPending(false);
  return copy;
}

void CTrendChannel::draw(ui::Canvas* canvas, const TrendView* view, bool xorMode) {
  if (canvas == nullptr || view == nullptr) return;
  setView(*view);
  PenScope pen(*canvas, ui::ps::solid, penWidth(), drawColour(xorMode), xorMode);
  const TrendPoint p1 = points_[0], p2 = points_[1], p3 = points_[2];
  // Both anchors on one bar: the slope is not finite, so the channel is
  // vertical: its lines stand at P1's and P3's bars.
  const bool vertical = sameValue(p1.bar, p2.bar);
  // Slope in price per bar. Example: P1 (10, 100), P2 (20, 120) gives k = 2.
  const double k = vertical ? 0.0 : (p2.price - p1.price) / (p2.bar - p1.bar);
  // Each line passes through the given point with slope k and runs from -kTrendFar to kTrendFar
  // bars.
  const auto line = [&](TrendPoint through) {
    if (vertical) {
      drawClipped(*canvas, TrendPoint{through.bar, -kTrendFar}, TrendPoint{through.bar, kTrendFar}, false);
    } else {
      drawClipped(*canvas, TrendPoint{-kTrendFar, through.price + k * (-kTrendFar - through.bar)},
                  TrendPoint{kTrendFar, through.price + k * (kTrendFar - through.bar)}, false);
    }
  };
  line(p1);
  // P3 at exactly (0,0) counts as unplaced, so only the line through P1 and P2 is drawn.
  if (!(p3.bar == 0.0 && p3.price == 0.0)) line(p3);
}

bool CTrendChannel::onCreateMessage(UINT message, WPARAM, LPARAM xy) {
  // Only while the tool is placed and still waits for its third point.
  if (!thirdPointPending() || state() != kTrendPlaced) return false;
  if (message != ui::wm::mouse_move && message != ui::wm::lbutton_down) return false;
  TrendPoint at;
  FILETIME time{};
  // A point off the chart leaves P3 as it was and passes the message on.
  if (!chartPointAt(pointOfMessage(xy), &at, &time)) return false;
  points_[2] = at;
  setTime(2, time);
  // On mouse move P3 follows the cursor and is redrawn, and the message goes on; a button press
  // fixes P3.
  if (message == ui::wm::mouse_move) {
    redraw(nullptr);
    return false;
  }
  setThirdPending(false);
  chart().invalidate(false);
  return true;
}

// --- pitchfork ---

CTrendAndrewsFork::CTrendAndrewsFork(CChart& chart) : CTrend(chart, 11) {
  // P3 starts at (0,0) and pending, as in the channel.
  points_[2] = TrendPoint{};
  setThirdPending(true);
}

std::unique_ptr<CTrend> CTrendAndrewsFork::clone() const {
  auto copy = std::make_unique<CTrendAndrewsFork>(chart());
  copyInto(*copy);
  copy->points_[2] = points_[2];
  copy->setThirdPending(false);
  return copy;
}

void CTrendAndrewsFork::draw(ui::Canvas* canvas, const TrendView* view, bool xorMode) {
  if (canvas == nullptr || view == nullptr) return;
  setView(*view);
  const bool third = !(points_[2].bar == 0.0 && points_[2].price == 0.0);
  // P1 is the handle of the fork: the leftmost point.
  if (third) {
    // P1 right of P2 swaps with P2; otherwise P1 right of P3 swaps with P3.
    if (points_[0].bar > points_[1].bar) swapPoints(0, 1);
    else if (points_[0].bar > points_[2].bar) swapPoints(0, 2);
  }
  // The construction lines show while P1-P2 is in view; the median and its
  // parallels run on to the right and cross the view after the points left it.
  TrendPoint a, b;
  // a and b receive the part of P1-P2 inside the view.
  const bool diagonal =
      clipSegment(view->bottomPrice, view->topPrice, view->leftBar, view->rightBar, points_[0], points_[1], &a, &b);
  if (diagonal) setVisible(a, b);
  {
    const ClipScope clip(*canvas, RECT{view->left, view->top, view->right, view->bottom});
    PenScope pen(*canvas, ui::ps::dot, 1, drawColour(xorMode), xorMode);
    const TrendPoint p1 = points_[0], p2 = points_[1], p3 = points_[2];
    if (diagonal) {
      // The dotted construction lines P1-P3 and P1-P2 are drawn only while P1-P2 crosses the view.
      if (third) drawClipped(*canvas, p1, p3, true);
      drawClipped(*canvas, p1, p2, true);
    }
    // The fork is drawn while P3's bar is not past the view's right edge.
    if (third && p3.bar <= view->rightBar) {
      pen.use(ui::ps::solid, penWidth());
      // Midpoint of P2-P3. Example: P2 (10, 120), P3 (20, 100) gives m (15, 110).
      const TrendPoint m{p2.bar + (p3.bar - p2.bar) * 0.5, p2.price + (p3.price - p2.price) * 0.5};
      // Direction of the median; the two tines run parallel to it. Example: P1 (0, 100) gives
      // along (15, 10), so P2's tine passes through (25, 130).
      const TrendPoint along{m.bar - p1.bar, m.price - p1.price};
      drawClipped(*canvas, p1, rayEnd(p1, m), false);
      drawClipped(*canvas, p2, rayEnd(p2, TrendPoint{p2.bar + along.bar, p2.price + along.price}), true);
      drawClipped(*canvas, p3, rayEnd(p3, TrendPoint{p3.bar + along.bar, p3.price + along.price}), true, true);
    }
  }
}

int32_t CTrendAndrewsFork::hitTest(POINT point) const {
  // The base decides whether anything was hit at all.
  const int32_t part = CTrend::hitTest(point);
  if (part == kPartNone) return part;
  for (const TrendSegment& s : segments()) {
    if (!s.thirdHandle) continue;
    const auto near = [&](int32_t x, int32_t y) {
      // Within kTrendHitTolerance on both axes: a square around the end.
      return std::abs(point.x - x) <= kTrendHitTolerance && std::abs(point.y - y) <= kTrendHitTolerance;
    };
    // An end of a segment marked as the third handle reports P3 instead of the base's part.
    if (near(s.x0, s.y0) || near(s.x1, s.y1)) return kPartP3;
  }
  return part;
}

bool CTrendAndrewsFork::onCreateMessage(UINT message, WPARAM, LPARAM xy) {
  // Unlike the channel, only a button press is taken, with no preview on mouse move.
  if (!thirdPointPending() || state() != kTrendPlaced || message != ui::wm::lbutton_down) return false;
  TrendPoint at;
  FILETIME time{};
  if (!chartPointAt(pointOfMessage(xy), &at, &time)) return false;
  points_[2] = at;
  setTime(2, time);
  setThirdPending(false);
  chart().invalidate(false);
  return true;
}

}  // namespace kelda::chart
