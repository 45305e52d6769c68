// A pane's paint: legend rows, frame, price scales and axes, graphs, and the
// price scroll bar of a zoomed axis.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "chart/chart.h"
#include "chart/chart_window.h"
#include "chart/data.h"
#include "chart/graph.h"
#include "chart/number_format.h"
#include "chart/pane.h"
#include "chart/price_scale.h"
#include "chart/time_axis.h"

namespace kelda::chart {

namespace {

// Legend position codes. Any other value draws no legend and leaves the plot unchanged.
constexpr int32_t kLegendTop = 2;
constexpr int32_t kLegendBottom = 3;
// The same range as kPriceScrollRange on the input side, so both files turn positions into the
// same offsets.
constexpr int32_t kScrollRange = 10000000;

bool inPane(const CData* series, int32_t paneId) {
  const CGraph* g = series->getGraph();
  return g != nullptr && g->paneId() == paneId;
}

}  // namespace

// Each entry takes 50 pixels, which hold the line sample from x+25 to x+40, plus the legend text
// width measured by createChartGdiObjects. An entry that would pass the right edge of the pane
// starts a new row, except for the first entry, which is always placed. Rows grow down from the
// top or up from the bottom until the next row would leave the pane. After that, the plot gives up
// the rows used. The text height is returned whatever the number of rows.
int32_t CChartPane::drawLegend(ui::Canvas& canvas, RECT& plot) {
  const int32_t position = params_.legendPosition;
  if (position != kLegendTop && position != kLegendBottom) return 0;
  const ChartView& view = chart_->view();
  const int h = view.textHeight;
  const bool down = position == kLegendTop;
  const ui::Font* oldFont = canvas.select_font(&view.font);
  const COLORREF oldColour = canvas.set_text_color(chart_->params().textColour);
  const int oldMode = canvas.set_bk_mode(ui::bk::transparent);
  // The pen in place before any sample is selected again after each sample line.
  const ui::Pen* oldPen = &canvas.pen();
  int x = paneRect_.left;
  int rowTop = down ? paneRect_.top : paneRect_.bottom - h;
  bool first = true;
  bool stopped = false;
  for (const CData* series : chart_->seriesList()) {
    if (!inPane(series, id_) || !series->getGraph()->legendShown()) continue;
    const CGraph& graph = *series->getGraph();
    const int w = graph.legendWidth();
    // Example: with the pane's right edge at 300, an entry at x 200 of width 80 needs 200 + 50 +
    // 80 = 330, so it wraps to the next row.
    if (!first && x + 50 + w > paneRect_.right) {
      x = paneRect_.left;
      const int next = down ? rowTop + h : rowTop - h;
      if ((down && next + h > paneRect_.bottom) || (!down && next < paneRect_.top)) {
        stopped = true;
        break;
      }
      rowTop = next;
    }
    first = false;
    RECT textBox{x + 50, rowTop, x + 50 + w, rowTop + h};
    const VizorGraphParams& gp = graph.params();
    const size_t length = std::find(std::begin(gp.legend), std::end(gp.legend), u'\0') - std::begin(gp.legend);
    canvas.draw_text(std::u16string_view(gp.legend, length), textBox,
                     ui::dt::center | ui::dt::vcenter | ui::dt::single_line);
    const int middle = rowTop + h / 2;
    const ui::Pen sample{ui::ps::solid, gp.penWidth, gp.colour};
    canvas.select_pen(&sample);
    canvas.move_to(x + 25, middle);
    canvas.line_to(x + 40, middle);
    canvas.select_pen(oldPen);
    // The sample line gets a hit rectangle 4 pixels high, which hitTest reports with this series'
    // id.
    hits_.push_back(PaneHitRect{RECT{x + 25, middle - 2, x + 40, middle + 2}, series->id()});
    x += 50 + w;
  }
  (void)stopped;
  // The last row is taken from the plot but never pushed past the opposite edge. A top legend with
  // no entries still takes one row, because rowTop stays at the pane top.
  if (down) {
    plot.top = std::min(rowTop + h, static_cast<int>(plot.bottom));
  } else {
    plot.bottom = std::max(rowTop, static_cast<int>(plot.top));
  }
  canvas.set_bk_mode(oldMode);
  canvas.set_text_color(oldColour);
  canvas.select_font(oldFont);
  return h;
}

// Starts from a copy of scales_, so the plot and bar positions carry over, with both sides marked
// unused. Each side's range is the union of the ranges of this group's series on that side. Fixed
// ranges replace the union outright. Automatic ranges are zoomed, then padded by padPriceRange. A
// side that has no series takes the other side's range.
PaneScales CChartPane::computePriceScales(int32_t group) {
  PaneScales s = scales_;
  s.leftUsed = s.rightUsed = false;
  if (isPriceZoomed() && scrollBar_ != nullptr) {
    ui::ScrollInfo info;
    if (ui::get_scroll_info(scrollBar_->hwnd(), ui::sb::ctl, info) && info.max >= info.min) {
      // While the axis is zoomed, the scroll bar's position, not the stored offset, decides the
      // offset that is used.
      priceOffset_ = static_cast<double>(info.pos) / (static_cast<double>(info.max) - info.min + 1);
    }
  }
  for (const CData* series : chart_->seriesList()) {
    if (!inPane(series, id_)) continue;
    const VizorGraphParams& gp = series->getGraph()->params();
    if (gp.scaleGroup != group) continue;
    double lo = 0, hi = 0;
    // Lines and points (styles 1 and 5) take their range over highs and
    // lows, and so do candles and bars (3 and 4), whose wicks the closes
    // alone would cut off; every other style over the closes it plots.
    const int style = gp.style;
    const int closeOnly = style == 1 || style == 3 || style == 4 || style == 5 ? 0 : 1;
    // A series that reports no range adds nothing, and its side can stay unused.
    if (!series->getMinMax(closeOnly, &lo, &hi, &gp)) continue;
    const bool left = gp.scaleSide != 0;
    PriceRange& r = left ? s.left : s.right;
    bool& used = left ? s.leftUsed : s.rightUsed;
    // The first series on a side sets that side's range, and each later one can only widen it.
    if (!used) {
      r = PriceRange{lo, hi};
      used = true;
    } else {
      r.min = std::min(r.min, lo);
      r.max = std::max(r.max, hi);
    }
  }
  const auto finish = [&](PriceRange& r, bool automatic, double fixedMin, double fixedMax) {
    if (!automatic) {
      r = PriceRange{fixedMin, fixedMax};
      return;
    }
    const double range = r.max - r.min;
    const double z = params_.zoom;
    // Zoom above 1 shows a window of range/z that hangs down from the top by the offset. For
    // example, 100 to 200 with z 2 and offset 0.25 gives 125 to 175. Zoom of 1 or less pads both
    // ends instead: z 0.5 adds 50 at each end, giving 50 to 250.
    if (z > 1.0) {
      r.max = r.max - priceOffset_ * range;
      r.min = r.max - range / z;
    } else {
      const double pad = (range / z - range) * 0.5;
      r.max += pad;
      r.min -= pad;
    }
    padPriceRange(r.min, r.max, 4);
  };
  if (s.leftUsed) finish(s.left, params_.leftAuto != 0, params_.leftMin, params_.leftMax);
  if (s.rightUsed) finish(s.right, params_.rightAuto != 0, params_.rightMin, params_.rightMax);
  if (s.leftUsed && !s.rightUsed) {
    s.right = s.left;
    s.rightUsed = true;
  } else if (s.rightUsed && !s.leftUsed) {
    s.left = s.right;
    s.leftUsed = true;
  }
  return s;
}

// p is pixels per price unit, and priceStep picks the major step, the number of minor steps and
// the decimals from it. first is the first minor tick at or above min; the 1e-9 absorbs rounding.
// k is that tick's minor index within its major step, so major ticks fall on multiples of the
// major step. Example: major 10 with 5 minors gives a minor of 2; min 13 gives first 14 and k 2,
// so 20 is the next major tick.
void CChartPane::drawPriceAxis(ui::Canvas& canvas, const RECT& plot, double min, double max, bool left, bool grid,
                               const std::vector<PriceLabelRows>& covered) {
  if (!(max > min)) return;
  const ChartView& view = chart_->view();
  const ui::Font* oldFont = canvas.select_font(&view.font);
  const COLORREF oldColour = canvas.set_text_color(chart_->params().textColour);
  const int oldMode = canvas.set_bk_mode(ui::bk::transparent);
  const ui::Pen* oldPen = &canvas.pen();
  const double p = (plot.bottom - plot.top) / (max - min);
  const PriceStep step = priceStep(p, canvas.text_metrics().height);
  const double minor = step.major / step.minorCount;
  const double first = std::ceil(min / minor - 1e-9) * minor;
  int k = static_cast<int>(std::lround((first / step.major - std::floor(first / step.major + 1e-9)) *
                                       step.minorCount)) % step.minorCount;
  // A density so low that the ticks would not fit the plot: none are drawn.
  const double count = (max - first) / minor;
  // The pen has not been changed yet at this point, so only the font, colour and mode need
  // restoring.
  if (count < 0 || count > plot.bottom - plot.top + 1) {
    canvas.set_bk_mode(oldMode);
    canvas.set_text_color(oldColour);
    canvas.select_font(oldFont);
    return;
  }
  std::array<char16_t, 32> buffer{};
  const int ticks = static_cast<int>(count + 1e-9);
  for (int n = 0; n <= ticks; ++n, k = (k + 1) % step.minorCount) {
    const double t = first + n * minor;
    const int y = static_cast<int>(plot.bottom - (t - min) * p);
    const bool major = k == 0;
    if (grid && major) {
      canvas.select_pen(&view.gridPen);
      canvas.move_to(plot.left, y);
      canvas.line_to(plot.right, y);
    }
    canvas.select_pen(&view.axisPen);
    // Major ticks are 7 pixels long and minor ticks 4, drawn outward from the plot edge.
    const int length = major ? 7 : 4;
    if (left) {
      canvas.move_to(plot.left - length, y);
      canvas.line_to(plot.left - 1, y);
    } else {
      canvas.move_to(plot.right + length, y);
      canvas.line_to(plot.right + 1, y);
    }
    if (!major) continue;
    // A value within a millionth of a minor step of zero prints as 0, so leftover rounding from
    // first + n*minor does not show.
    const std::u16string_view text = formatNumber(std::fabs(t) < minor * 1e-6 ? 0.0 : t, step.decimals, buffer, false);
    const SIZE extent = canvas.text_extent(text);
    RECT box{};
    box.top = y - extent.cy / 2;
    box.bottom = box.top + extent.cy;
    // A major label is skipped when its box overlaps a row that a graph's price label takes on the
    // same side.
    if (std::any_of(covered.begin(), covered.end(), [&](const PriceLabelRows& rows) {
          return rows.left == left && rows.top < box.bottom && rows.bottom >= box.top;
        })) {
      continue;
    }
    if (left) {
      // The 9-pixel gap clears the 7-pixel major tick.
      box.right = plot.left - 9;
      box.left = box.right - extent.cx;
    } else {
      box.left = plot.right + 9;
      box.right = box.left + extent.cx;
    }
    canvas.draw_text(text, box, ui::dt::center | ui::dt::single_line | ui::dt::no_clip);
  }
  canvas.select_pen(oldPen);
  canvas.set_bk_mode(oldMode);
  canvas.set_text_color(oldColour);
  canvas.select_font(oldFont);
}

// The legend is drawn first, then the end-label margins and axis widths are taken from the plot. A
// pane with no height returns a flat plot at its top, without moving the price scroll bar. A plot
// squeezed flat is kept flat, and the scroll bar is hidden. Otherwise the plot becomes a hit
// rectangle, the time grid is drawn, and graphs are drawn when there are bars.
RECT CChartPane::paint(ui::Canvas& canvas, int32_t top, int32_t bottom, int32_t firstBar) {
  hits_.clear();
  const ChartView& view = chart_->view();
  paneRect_ = RECT{view.drawArea.left, top, view.drawArea.right, bottom};
  if (bottom <= top) {
    scales_.plot = RECT{paneRect_.left, top, paneRect_.right, top};
    return scales_.plot;
  }
  RECT plot = paneRect_;
  drawLegend(canvas, plot);
  // Half a line above and below the plot for the scale's end labels; a pane
  // too low for that (many panes on a turned screen) keeps half its height
  // for the plot instead of showing nothing.
  const int32_t margin = std::min(view.textHeight / 2, std::max<int32_t>((plot.bottom - plot.top) / 4, 0));
  plot.top += margin;
  plot.bottom -= margin;
  plot.left += view.leftAxisWidth;
  plot.right -= view.rightAxisWidth;
  if (plot.bottom > plot.top) {
    const ui::Pen* oldPen = canvas.select_pen(&view.axisPen);
    // The frame lies one pixel outside the plot on every side, which leaves the plot's own pixels
    // to the graphs.
    const std::array<POINT, 5> frame{POINT{plot.left - 1, plot.top - 1}, POINT{plot.left - 1, plot.bottom + 1},
                                     POINT{plot.right + 1, plot.bottom + 1}, POINT{plot.right + 1, plot.top - 1},
                                     POINT{plot.left - 1, plot.top - 1}};
    canvas.polyline(frame);
    canvas.select_pen(oldPen);
  }
  if (plot.bottom <= plot.top) {
    plot.bottom = plot.top;
    scales_.plot = plot;
    placeScrollBar();
    return plot;
  }
  scales_.plot = plot;
  hits_.push_back(PaneHitRect{plot, 0});
  // Only the time grid is drawn here. The time labels are drawn once for the whole chart by
  // renderChart.
  drawTimeAxis(*chart_, canvas, plot, firstBar, false, chart_->params().timeGridShown != 0, plot.bottom, 1.0);
  if (!chart_->bars().empty()) paintGraphs(canvas, plot, firstBar);
  placeScrollBar();
  return plot;
}

// All painted flags are cleared first. The price-label rows of every graph are collected before
// any axis, so axis labels can step around them. Each unpainted graph then draws all later graphs
// of its scale group, and the axes are drawn only for the first group reached. scales_ takes that
// first group's scales at the end.
void CChartPane::paintGraphs(ui::Canvas& canvas, const RECT& plot, int32_t firstBar) {
  const SlotModel slots = chart_->slots();
  const int32_t visible = slots.visible_slots();
  const auto& series = chart_->seriesList();
  for (const CData* s : series) {
    if (inPane(s, id_)) s->getGraph()->setPainted(false);
  }
  bool axesDrawn = false;
  PaneScales painted;
  // The scales of each scale group, worked out once a paint: each is a pass
  // over the visible points of every series of the group.
  std::vector<std::pair<int32_t, PaneScales>> groups;
  // Returns a copy. Every group starts from the same scales_, because scales_ is only replaced
  // after all groups are drawn.
  const auto scalesOf = [&](int32_t group) {
    for (const auto& [known, scales] : groups) {
      if (known == group) return scales;
    }
    groups.emplace_back(group, computePriceScales(group));
    return groups.back().second;
  };
  // The rows the graphs' price labels will take beside the plot.
  std::vector<PriceLabelRows> covered;
  for (const CData* s : series) {
    const CGraph* g = s->getGraph();
    if (g == nullptr || g->paneId() != id_ || !s->hasData()) continue;
    const PaneScales scales = scalesOf(g->params().scaleGroup);
    const PriceRange& r = g->params().scaleSide != 0 ? scales.left : scales.right;
    g->priceLabelRows(canvas, plot, r.min, r.max, covered);
  }
  // The painted flag skips graphs that an earlier group's pass has already drawn.
  for (size_t i = 0; i < series.size(); ++i) {
    CGraph* g = series[i]->getGraph();
    if (g == nullptr || g->paneId() != id_ || !series[i]->hasData() || g->painted()) continue;
    const int32_t group = g->params().scaleGroup;
    PaneScales s = scalesOf(group);
    s.plot = plot;
    // The half-slot margins put bar centres in the middle of their slots. For example, firstBar
    // 100 and 50 visible slots give 99.5 to 149.5.
    s.firstPosition = firstBar - 0.5;
    s.lastPosition = firstBar + visible - 1 + 0.5;
    if (!axesDrawn) {
      if (s.leftUsed) drawPriceAxis(canvas, plot, s.left.min, s.left.max, true, (params_.gridBits & 1) != 0, covered);
      if (s.rightUsed) {
        drawPriceAxis(canvas, plot, s.right.min, s.right.max, false, (params_.gridBits & 2) != 0, covered);
      }
      painted = s;
      axesDrawn = true;
    }
    bool aligned = true;
    for (size_t j = i; j < series.size(); ++j) {
      CGraph* other = series[j]->getGraph();
      if (other == nullptr || other->paneId() != id_ || !series[j]->hasData() || other->painted() ||
          other->params().scaleGroup != group) {
        continue;
      }
      const bool left = other->params().scaleSide != 0;
      // A graph whose side has no range is skipped and stays unpainted.
      if ((left && !s.leftUsed) || (!left && !s.rightUsed)) continue;
      const PriceRange& r = left ? s.left : s.right;
      other->drawGraph(canvas, GraphFrame{plot, r.min, r.max, s.firstPosition, s.lastPosition, firstBar, aligned});
      // Successive graphs of the group get alternating aligned values.
      aligned = !aligned;
      other->setPainted(true);
    }
  }
  // If nothing was drawn, scales_ keeps its earlier ranges and rangesKnown_ is left unchanged.
  if (axesDrawn) {
    scales_ = painted;
    rangesKnown_ = true;
  }
}

// When the axis is not zoomed or the plot has no height, the bar is hidden and its rectangle is
// cleared. That makes the scroll-bar tests in onWheel and onAxisMouse fail. Otherwise the bar runs
// down the right edge of the full rectangle beside the plot. Its page is the range divided by the
// zoom: zoom 4 gives 2,500,000. The position comes from the offset, capped so that a whole page
// fits.
void CChartPane::placeScrollBar() {
  if (scrollBar_ == nullptr) return;
  const ui::Hwnd bar = scrollBar_->hwnd();
  const RECT& plot = scales_.plot;
  if (!isPriceZoomed() || plot.bottom <= plot.top) {
    ui::show_window(bar, ui::sw::hide);
    scrollBarRect_ = RECT{};
    return;
  }
  const ChartView& view = chart_->view();
  const int thickness = view.scrollBarThickness;
  scrollBarRect_ = RECT{view.fullRect.right - thickness, plot.top, view.fullRect.right, plot.bottom};
  ui::move_window(bar, scrollBarRect_.left, plot.top, thickness, plot.bottom - plot.top, false);
  ui::ScrollInfo info;
  info.min = 1;
  info.max = kScrollRange;
  const double page = std::max(1.0, std::floor(kScrollRange / params_.zoom));
  info.page = static_cast<UINT>(page);
  info.pos = static_cast<int>(std::min(std::trunc(priceOffset_ * kScrollRange),
                                       static_cast<double>(info.max) - info.page + 1));
  // The line step is a tenth of a page, and it is only set when that tenth is not zero.
  if (info.page / 10 != 0) scrollBar_->setLineStep(static_cast<int>(info.page / 10));
  ui::set_scroll_info(bar, ui::sb::ctl, info, false);
  ui::show_window(bar, ui::sw::show);
  ui::invalidate_rect(bar, nullptr, true);
}

}  // namespace kelda::chart
