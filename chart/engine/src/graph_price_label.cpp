// A graph's price labels: the text of a price with as many decimals as the
// series' closes need, and the framed box beside the plot it is drawn in.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "chart/chart.h"
#include "chart/data.h"
#include "chart/data_common.h"
#include "chart/graph.h"
#include "chart/number_format.h"

namespace kelda::chart {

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
