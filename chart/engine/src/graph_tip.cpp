// The tool-tip text of a drawn point and the hit test over the point boxes.
#include <algorithm>
#include <array>
#include <cstdio>

#include "chart/chart.h"
#include "chart/data.h"
#include "chart/graph.h"
#include "chart/number_format.h"
#include "chart/time_axis.h"
#include "platform/time.h"

namespace kelda::chart {

namespace {

// The label from the axis callback is cut to one character less than this, so at most 64
// characters of it reach the tip.
constexpr size_t kTimeTextChars = 65;

// Widens each byte to one char16_t without decoding it. That is enough for the digits, dots,
// colons and spaces that snprintf writes here.
std::u16string ascii(const char* text) {
  std::u16string out;
  for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return out;
}

// If the chart has an axis callback, its label is used for the point's time. Otherwise the
// interval code picks the format: a tick interval gets milliseconds, the range from month to day
// gets the date alone, and any other code of at least 1 gets the date with hours and minutes. A
// code below 1 that is not a tick leaves the zeroed buffer as it is, so the result is an empty
// string.
std::u16string tipTime(const CChart& chart, FILETIME time) {
  SYSTEMTIME t{};
  platform::file_time_to_system_time(time, t);
  if (chart.axisCallback() != nullptr) {
    // Only the time and its calendar fields are set, so the callback sees every other field of the
    // record as zero.
    VizorCandleRecord bar{};
    bar.time = time;
    bar.calendar = t;
    std::array<char16_t, kCallbackLabelChars> buffer{};
    const std::u16string_view text = axisLabelFromCallback(chart, bar, nullptr, nullptr, buffer);
    // substr keeps the whole view when the label is already shorter than the limit.
    return std::u16string(text.substr(0, kTimeTextChars - 1));
  }
  std::array<char, 64> text{};
  const int32_t interval = chart.intervalCode();
  if (interval == VIZOR_INTERVAL_TICK) {
    std::snprintf(text.data(), text.size(), "%02d.%02d.%04d %02d:%02d:%02d.%03d", t.wDay, t.wMonth, t.wYear, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
  } else if (interval >= VIZOR_INTERVAL_MONTH && interval <= VIZOR_INTERVAL_DAY) {
    std::snprintf(text.data(), text.size(), "%02d.%02d.%04d", t.wDay, t.wMonth, t.wYear);
  } else if (interval >= 1) {
    std::snprintf(text.data(), text.size(), "%02d.%02d.%04d %02d:%02d", t.wDay, t.wMonth, t.wYear, t.wHour,
                  t.wMinute);
  }
  return ascii(text.data());
}

}  // namespace

// Returns the first point box, in pointBoxes() order, whose rectangle contains the point after
// each side is widened by its tolerance; all edges count as inside. For example, a box from left
// 100 to right 104 with a horizontal tolerance of 2 is hit for x from 98 to 106. Each of the three
// outputs is written only when its pointer is non-null.
bool CGraph::formatCandleTip(POINT point, FILETIME* time, std::u16string* text, RECT* rect,
                             int32_t horizontalTolerance, int32_t verticalTolerance) const {
  const std::vector<GraphPointBox>& boxes = pointBoxes();
  const auto hit = std::find_if(boxes.begin(), boxes.end(), [&](const GraphPointBox& b) {
    return point.x >= b.rect.left - horizontalTolerance && point.x <= b.rect.right + horizontalTolerance &&
           point.y >= b.rect.top - verticalTolerance && point.y <= b.rect.bottom + verticalTolerance;
  });
  // On a miss no output is written, so callers keep whatever the outputs held before.
  if (hit == boxes.end()) return false;
  // The host's label callback may change the chart (this graph included):
  // everything read from the graph is taken before the time text is asked.
  const GraphPointBox box = *hit;
  if (time != nullptr) *time = box.time;
  if (rect != nullptr) *rect = box.rect;
  // Callers that only hit-test pass a null text and so skip all of the number formatting.
  if (text != nullptr) {
    const DataPoint& p = *box.point;
    std::u16string values;
    // A single-value series shows only its close. Every value is printed with six decimals, and
    // trailing zeros are trimmed.
    if (series_->isSingleValue()) {
      values = formatNumberText(p.close, 6, true);
    } else {
      values = u"Open:  " + formatNumberText(p.open, 6, true) + u"\nHigh:   " + formatNumberText(p.high, 6, true) +
               u"\nLow:    " + formatNumberText(p.low, 6, true) + u"\nClose: " + formatNumberText(p.close, 6, true) +
               u"\nVolume: " + formatNumberText(p.volume, 6, true);
    }
    // The legend length runs to the first NUL, or to the whole array if there is none, so a legend
    // without a terminator is still bounded.
    const size_t legend = std::find(std::begin(params_.legend), std::end(params_.legend), u'\0') -
                          std::begin(params_.legend);
    std::u16string head = std::u16string(params_.legend, legend) + u"\nTime: ";
    const CChart& chart = *chart_;
    *text = std::move(head) + tipTime(chart, box.time) + u"\n" + values;
  }
  return true;
}

}  // namespace kelda::chart
