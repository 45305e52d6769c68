// A pane's answers to the stylus: hit test, bar and price under a point, the
// price-axis drag zoom and the wheel on a zoomed axis.
#include <algorithm>
#include <cmath>

#include "chart/chart.h"
#include "chart/chart_window.h"
#include "chart/data.h"
#include "chart/graph.h"
#include "chart/pane.h"
#include "chart/time_index.h"

namespace kelda::chart {

namespace {
// The price scroll bar maps an offset from 0 to 1 onto positions from 1 to this range. The value
// is the same as the paint side's kScrollRange, so a position written by either file gives the
// same offset.
constexpr int32_t kPriceScrollRange = 10000000;

// Takes the low 16 bits as a signed value, so a point left of or above the window comes out
// negative; for example, 0xFFFF gives -1.
int32_t axisStylusX(LPARAM l) { return static_cast<int16_t>(static_cast<uint16_t>(l & 0xFFFF)); }
int32_t axisStylusY(LPARAM l) { return static_cast<int16_t>(static_cast<uint16_t>((l >> 16) & 0xFFFF)); }

bool inRectInclusive(const RECT& r, POINT p) {
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}
}  // namespace

// The pane's graphs are tried first, in series-list order, through their point boxes with zero
// tolerance; a hit there also gives the bar time. After that come the rectangles recorded by the
// last paint. A rectangle hit leaves out->hitTime untouched. out must be non-null whenever
// anything is hit.
bool CChartPane::hitTest(POINT point, VizorHitInfo* out) const {
  for (const CData* series : chart_->seriesList()) {
    const CGraph* g = series->getGraph();
    if (g == nullptr || g->paneId() != id_) continue;
    FILETIME time{};
    if (g->formatCandleTip(point, &time, nullptr, nullptr, 0, 0)) {
      out->paneId = id_;
      out->seriesId = series->id();
      out->hitTime = time;
      return true;
    }
  }
  // hits_ is rebuilt on every paint. It holds the legend line samples followed by the plot
  // rectangle, whose seriesId is 0.
  for (const PaneHitRect& hit : hits_) {
    if (inRectInclusive(hit.rect, point)) {
      out->paneId = id_;
      out->seriesId = hit.seriesId;
      return true;
    }
  }
  return false;
}

// Bar slot i is centred at plot.left + w/2 + i*w, and the x value is rounded to the nearest slot.
// For example, with w = 10, plot.left = 50 and x = 73: (73 - 50 - 5)/10 + 0.5 = 2.3, which floors
// to 2. The scroll position is added when the time scroll bar is shown. The index is then clamped
// to the visible intervals and offset by first_in_range.
double CChartPane::xToBar(int32_t x) const {
  const double w = chart_->view().barWidth;
  const SlotModel slots = chart_->slots();
  if (w <= 0.0) return slots.first_in_range;
  int64_t i = static_cast<int64_t>(std::floor((x - scales_.plot.left - w * 0.5) / w + 0.5));
  if (chart_->scroll().shown) i += slots.effective_scroll_position();
  // With no intervals the upper bound is 0, so the index becomes 0.
  i = std::clamp<int64_t>(i, 0, std::max(slots.interval_count() - 1, 0));
  return static_cast<double>(slots.first_in_range + i);
}

// span is top minus bottom, which is negative because y grows downwards. The price is therefore
// the range minimum at y = bottom and the maximum at y = top. Example: top 0, bottom 100, range 10
// to 20 and y = 25 give (25 - 100)*10/(-100) + 10 = 17.5. A plot of zero height gives the minimum
// as the price and 0 per pixel.
void CChartPane::screenToChart(POINT point, double* bar, double* leftPrice, double* rightPrice,
                               double* barsPerPixel, double* leftPerPixel, double* rightPerPixel) const {
  const RECT& plot = scales_.plot;
  const double span = static_cast<double>(plot.top) - plot.bottom;
  if (bar != nullptr) *bar = xToBar(point.x);
  const auto price = [&](const PriceRange& r) {
    return span == 0.0 ? r.min : (point.y - plot.bottom) * (r.max - r.min) / span + r.min;
  };
  if (leftPrice != nullptr) *leftPrice = price(scales_.left);
  if (rightPrice != nullptr) *rightPrice = price(scales_.right);
  // The absolute value removes the sign that the negative span brings.
  const auto perPixel = [](double range, double pixels) { return pixels == 0.0 ? 0.0 : std::fabs(range / pixels); };
  if (leftPerPixel != nullptr) *leftPerPixel = perPixel(scales_.left.max - scales_.left.min, span);
  if (rightPerPixel != nullptr) *rightPerPixel = perPixel(scales_.right.max - scales_.right.min, span);
  // The bar positions come from the last paint, so this value is only as current as that paint.
  if (barsPerPixel != nullptr) {
    *barsPerPixel = perPixel(scales_.lastPosition - scales_.firstPosition, static_cast<double>(plot.right) - plot.left);
  }
}

FILETIME CChartPane::xToTime(int32_t x, bool* beyond) const {
  const auto i = static_cast<int64_t>(xToBar(x));
  const BarList& bars = chart_->bars();
  // beyond is true for a point over the empty slots past the last loaded bar.
  if (beyond != nullptr) *beyond = i >= bars.size();
  return barIndexToTime(bars, chart_->intervalCode(), i);
}

TrendView CChartPane::trendView(bool leftScale) const {
  const RECT& plot = scales_.plot;
  const PriceRange& range = leftScale ? scales_.left : scales_.right;
  return TrendView{plot.left, plot.top, plot.right, plot.bottom, range.min, range.max, scales_.firstPosition,
                   scales_.lastPosition};
}

// Returns true when the message is used. A press counts only more than 3 pixels right of the plot
// and within its height, with the bottom row excluded. When the axis is zoomed, a press on the
// scroll bar column is left to the bar. A double click resets zoom and offset, and a single press
// starts a drag with the mouse captured.
bool CChartPane::onAxisMouse(UINT message, WPARAM, LPARAM lParam) {
  const int32_t x = axisStylusX(lParam);
  const int32_t y = axisStylusY(lParam);
  const RECT& plot = scales_.plot;
  CChartWnd* window = chart_->window();
  switch (message) {
    case ui::wm::lbutton_down:
    case ui::wm::lbutton_dblclk: {
      if (!(x > plot.right + 3 && y >= plot.top && y < plot.bottom)) return false;
      if (isPriceZoomed() && x >= scrollBarRect_.left && scrollBarRect_.right > scrollBarRect_.left) return false;
      if (message == ui::wm::lbutton_dblclk) {
        params_.zoom = 1.0;
        priceOffset_ = 0.0;
        chart_->invalidate(true);
        return true;
      }
      dragStartY_ = y;
      savedPriceOffset_ = isPriceZoomed() ? priceOffset_ : 0.0;
      dragStartZoom_ = params_.zoom;
      axisDrag_ = true;
      if (window != nullptr) ui::set_capture(window->hwnd());
      return true;
    }
    case ui::wm::mouse_move: {
      if (!axisDrag_) return false;
      // Zoom follows the ratio of the start distance to the current distance from the pane top. A
      // press 200 pixels down with zoom 1 that moves to 100 pixels gives zoom 2. The floor of 1
      // stops a pointer at or above the top from dividing by zero.
      const int32_t d0 = std::max(dragStartY_ - paneRect_.top, 1);
      const int32_t d1 = std::max(y - paneRect_.top, 1);
      params_.zoom = dragStartZoom_ * d0 / d1;
      priceOffset_ = 0.0;
      chart_->invalidate(true);
      return true;
    }
    case ui::wm::lbutton_up:
      // A release with no drag in progress is not used, so other handlers still see it.
      if (!axisDrag_) return false;
      axisDrag_ = false;
      if (window != nullptr) ui::release_capture();
      return true;
    default:
      return false;
  }
}

// Works only while the axis is zoomed and, unless force is set, only with the point inside the
// scroll bar rectangle, whose right and bottom edges are excluded. The preset info stands in when
// there is no scroll bar; otherwise the bar's own info is read over it. Each unit of direction
// moves the offset by 5,000,000 divided by the range, which is 0.5 over the full range. The offset
// is clamped to 0 to 1.
bool CChartPane::onWheel(int32_t x, int32_t y, int32_t direction, bool force) {
  if (!isPriceZoomed()) return false;
  if (!force && !(x >= scrollBarRect_.left && x < scrollBarRect_.right && y >= scrollBarRect_.top &&
                  y < scrollBarRect_.bottom)) {
    return false;
  }
  ui::ScrollInfo info;
  info.min = 1;
  info.max = kPriceScrollRange;
  info.page = static_cast<UINT>(std::max(1.0, std::floor(kPriceScrollRange / params_.zoom)));
  if (scrollBar_ != nullptr) ui::get_scroll_info(scrollBar_->hwnd(), ui::sb::ctl, info);
  const double range = static_cast<double>(info.max) - info.min + 1;
  priceOffset_ = std::clamp(priceOffset_ - direction * 5000000.0 / range, 0.0, 1.0);
  // This is the highest position at which a whole page still fits. For example, zoom 4 gives a
  // page of 2,500,000 and a highest position of 7,500,001.
  const double highest = std::max(1.0, static_cast<double>(info.max) - info.page + 1);
  info.pos = static_cast<int>(std::clamp(std::trunc(priceOffset_ * kPriceScrollRange), 1.0, highest));
  if (scrollBar_ != nullptr) {
    ui::set_scroll_info(scrollBar_->hwnd(), ui::sb::ctl, info, true);
    ui::invalidate_rect(scrollBar_->hwnd(), nullptr, true);
  }
  chart_->invalidate(false);
  return true;
}

}  // namespace kelda::chart
