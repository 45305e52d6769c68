// Trend tool kinds of Fibonacci ratios: retracement levels, the fan and the
// speed lines, and the time zones.
#include <algorithm>
#include <cstdio>

#include "chart/chart.h"
#include "chart/trend_kinds.h"
#include "platform/number_text.h"
#include "trend_draw.h"
#include "ui/canvas.h"

namespace kelda::chart {

namespace {

// Levels in percent of the span between the two points: drawLevels puts 0 at the right point's
// price and 100 at the left point's, so 161.8 and above lie beyond the left point's price.
constexpr double kRetracementLevels[] = {0.0, 23.6, 38.2, 50.0, 61.8, 100.0, 161.8, 261.8, 423.6};
// More zones than any view can hold: the distances grow as Fibonacci numbers.
constexpr int kMostZones = 100;

}  // namespace

// --- retracement ---

std::unique_ptr<CTrend> CTrendFibRetracement::clone() const {
  // The copy belongs to the same chart; copyInto fills it from this tool.
  auto copy = std::make_unique<CTrendFibRetracement>(chart());
  copyInto(*copy);
  return copy;
}

void CTrendFibRetracement::draw(ui::Canvas* canvas, const TrendView* view, bool xorMode) {
  if (canvas == nullptr || view == nullptr) return;
  // Null canvas or view draws nothing; the levels are drawn by the callback that drawOverDiagonal
  // invokes with its pen.
  drawOverDiagonal(*canvas, *view, xorMode, [&](ui::Canvas& c, PenScope& pen) { drawLevels(c, *view, pen, xorMode); });
}

void CTrendFibRetracement::drawLevels(ui::Canvas& canvas, const TrendView& view, PenScope& pen, bool xorMode) {
  // Both points on one bar leave no span to run the levels from, so none are drawn.
  if (sameValue(points_[0].bar, points_[1].bar)) return;
  // The levels start at the earlier bar whatever order the points were placed in.
  const TrendPoint left = points_[0].bar < points_[1].bar ? points_[0] : points_[1];
  const TrendPoint right = points_[0].bar < points_[1].bar ? points_[1] : points_[0];
  // The left point is past the view's right edge, so every level would start off screen.
  if (left.bar > view.rightBar) return;
  // Labels appear in normal drawing, and in xor drawing only while the tool is a ghost.
  const bool labels = !xorMode || state() == kTrendGhost;
  // A start left of the view is clamped to the view's left edge.
  const int32_t x0 = std::max(view.toScreen(left).x, view.left);
  for (const double level : kRetracementLevels) {
    // Example: right price 100, left price 120, level 23.6 gives 100 + 0.236 * 20 = 104.72.
    const double price = right.price + level * 0.01 * (left.price - right.price);
    // A level outside the view's prices gets neither its line nor its label.
    if (price < view.bottomPrice || price > view.topPrice) continue;
    const int32_t y = view.toScreen(TrendPoint{left.bar, price}).y;
    // The 0 and 100 levels, the two points' own prices, are solid at the tool's width; the rest
    // are dotted at width 1.
    const bool solid = level == 0.0 || level == 100.0;
    pen.use(solid ? ui::ps::solid : ui::ps::dot, solid ? penWidth() : 1);
    recordSegment(canvas, POINT{x0, y}, POINT{view.right, y}, false, false);
    if (!labels) continue;
    char text[32];
    // "%g" writes 23.6 as "23.6%" and 0.0 as "0%".
    platform::c_snprintf(text, sizeof text, "%g%%", level);
    // Font, text colour and background mode are put back in reverse order after each label.
    const ui::Font* oldFont = canvas.select_font(&chart().view().font);
    const COLORREF oldColour = canvas.set_text_color(colour());
    const int oldMode = canvas.set_bk_mode(ui::bk::transparent);
    // The box ends 10 pixels left of x0 and spans 50 pixels above and below y; right alignment and
    // vcenter put the label just left of the level, centred on it.
    RECT box{x0 - 200, y - 50, x0 - 10, y + 50};
    canvas.draw_text(widenAscii(text), box, ui::dt::right | ui::dt::single_line | ui::dt::vcenter);
    canvas.set_bk_mode(oldMode);
    canvas.set_text_color(oldColour);
    canvas.select_font(oldFont);
  }
}

// --- fan and speed lines ---

std::unique_ptr<CTrend> CTrendFibFan::clone() const {
  auto copy = std::make_unique<CTrendFibFan>(chart());
  copyInto(*copy);
  return copy;
}

std::unique_ptr<CTrend> CTrendSpeed::clone() const {
  auto copy = std::make_unique<CTrendSpeed>(chart());
  copyInto(*copy);
  return copy;
}

void CTrendFibFan::draw(ui::Canvas* canvas, const TrendView* view, bool xorMode) {
  if (canvas == nullptr || view == nullptr) return;
  drawOverDiagonal(*canvas, *view, xorMode, [this](ui::Canvas& c, PenScope& pen) {
    // On equal bars firstLeft is false, so points_[1] becomes the origin.
    const bool firstLeft = points_[0].bar < points_[1].bar;
    const TrendPoint origin = firstLeft ? points_[0] : points_[1];
    const TrendPoint target = firstLeft ? points_[1] : points_[0];
    pen.use(ui::ps::solid, penWidth());
    // Each ratio is a percent of the price change from origin to target, taken at the target's
    // bar. Example: origin 100, target 150, r 50 gives a ray from the origin through 125 at the
    // target's bar.
    for (const double r : ratios_) {
      const TrendPoint through{target.bar, origin.price + (target.price - origin.price) * r * 0.01};
      drawClipped(c, origin, rayEnd(origin, through), false);
    }
  });
}

// --- time zones ---

std::unique_ptr<CTrend> CTrendFibZones::clone() const {
  auto copy = std::make_unique<CTrendFibZones>(chart());
  copyInto(*copy);
  return copy;
}

void CTrendFibZones::draw(ui::Canvas* canvas, const TrendView* view, bool xorMode) {
  if (canvas == nullptr || view == nullptr) return;
  setView(*view);
  // The first zone line, at P2's bar, is dotted at width 1; from the second line on, the pen is
  // solid at the tool's width.
  PenScope pen(*canvas, ui::ps::dot, 1, drawColour(xorMode), xorMode);
  // Zones count from P2's bar.
  double position = points_[1].bar;
  // Steps run 1, 1, 2, 3, 5, 8: from bar p the lines fall at p, p+1, p+2, p+4, p+7, p+12, p+20.
  double previous = 0.0, step = 1.0;
  // Lines before the view's left bar are stepped over without drawing; the loop ends past the
  // right bar or after kMostZones lines.
  for (int n = 0; n < kMostZones && position <= view->rightBar; ++n) {
    if (n == 1) pen.use(ui::ps::solid, penWidth());
    if (position >= view->leftBar) {
      // Only x is used; any price in the view would do.
      const int32_t x = view->toScreen(TrendPoint{position, view->topPrice}).x;
      recordSegment(*canvas, POINT{x, view->bottom}, POINT{x, view->top}, false, false);
    }
    position += step;
    const double next = previous + step;
    previous = step;
    step = next;
  }
}

}  // namespace kelda::chart
