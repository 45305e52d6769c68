// Time axis: measuring, label texts, marking and drawing.
#include "chart/time_axis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "chart/chart.h"
#include "chart/data.h"
#include "chart/data_common.h"
#include "chart/graph.h"
#include "chart/number_format.h"
#include "chart/pane.h"
#include "chart/period.h"
#include "chart/price_scale.h"
#include "chart/slot_model.h"
#include "chart/trend_kinds.h"
#include "platform/time.h"

namespace kelda::chart {

namespace {

// Upper bound for the value handed to the axis callback; axisLabelFromCallback lowers any larger
// value to this before the call.
constexpr double kMaxCallbackValue = 2048.0;
// Indexed by wMonth - 1; formatTimeAxisLabel checks the 1..12 range first, and any other month
// gives an empty label.
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Copies ASCII text into a wide buffer (terminated, cut to fit).
std::u16string_view widen(const char* text, std::span<char16_t> buffer) {
  // The loop keeps one element free for the terminator, so a buffer of 4 holds at most 3
  // characters. The buffer must not be empty, because buffer[n] is written even when n is 0.
  size_t n = 0;
  while (text[n] != '\0' && n + 1 < buffer.size()) {
    buffer[n] = static_cast<char16_t>(text[n]);
    ++n;
  }
  buffer[n] = u'\0';
  return std::u16string_view(buffer.data(), n);
}

// Year and month labels have their own measured widths; every other kind (day, week, hour, minute)
// uses numberWidth. layoutTimeLabels sets all three before labels are laid out.
double unitWidth(const ChartView& view, int32_t kind) {
  if (kind == kLabelYear) return view.yearWidth;
  if (kind == kLabelMonth) return view.monthWidth;
  return view.numberWidth;
}

// The right scale's label that needs the most room, as measuring counts it.
int32_t rightLabelWidth(ui::Canvas& canvas, const PriceRange& right, double pixelsPerUnit, int32_t textHeight) {
  // The step decides how many decimals the scale's labels get, so the measured text matches what
  // the scale will print.
  const PriceStep step = priceStep(pixelsPerUnit, textHeight);
  double widest = right.max;
  // With a negative minimum, the value with more integer digits (as integerDigits counts them) is
  // measured, and ties go to the minimum. For example, max 5 and min -120 measure -120.
  if (right.min < 0) widest = integerDigits(right.max) > integerDigits(right.min) ? right.max : right.min;
  std::array<char16_t, 128> buffer{};
  // Twelve pixels of room are added beyond the measured text.
  return canvas.text_extent(formatNumber(widest, step.decimals, buffer, true)).cx + 12;
}

}  // namespace

// Resets the axis widths to small minima and widens the right axis for scale labels, last-value
// labels and horizontal-line labels. It then derives the bar width from the plot width that is
// left and decides which of the two time bands are shown.
void measureAxes(CChart& chart, ui::Canvas& canvas) {
  ChartView& view = chart.view();
  view.leftAxisWidth = 1;
  view.rightAxisWidth = 4;
  const ui::Font* oldFont = canvas.select_font(&view.font);
  // The text height is taken with the chart font selected, the same font the labels are drawn in.
  const int32_t textHeight = canvas.text_metrics().height;
  const double areaHeight = static_cast<double>(view.drawArea.bottom) - view.drawArea.top;
  // The scales of each pane's scale groups, worked out once: each is a pass
  // over the visible points of every series of the group.
  struct GroupScales {
    const CChartPane* pane;
    int32_t group;
    PaneScales scales;
  };
  // A cache keyed by pane and scale group, so series that share a group cost one scale
  // computation.
  std::vector<GroupScales> groups;
  const auto scalesOf = [&](CChartPane& pane, int32_t group) {
    for (const GroupScales& known : groups) {
      if (known.pane == &pane && known.group == group) return known.scales;
    }
    // The scales are returned by value, so later push_backs that move the vector do not affect the
    // caller.
    groups.push_back(GroupScales{&pane, group, pane.computePriceScales(group)});
    return groups.back().scales;
  };
  for (const CData* series : chart.seriesList()) {
    CGraph* graph = series->getGraph();
    if (graph == nullptr) continue;
    const PaneScales scales = scalesOf(graph->pane(), graph->params().scaleGroup);
    const double range = scales.right.max - scales.right.min;
    // Only series on scale side 0 (the right scale) count, and range > 0 keeps the division
    // defined. For example, an area 400 px high over a range of 20 gives 20 px per unit.
    if (scales.rightUsed && range > 0 && graph->params().scaleSide == 0) {
      view.rightAxisWidth =
          std::max(view.rightAxisWidth, rightLabelWidth(canvas, scales.right, areaHeight / range, textHeight));
    }
    double last = 0.0;
    if (graph->params().priceLabels != 0 && graph->lastVisibleClose(&last)) {
      const int32_t width = graph->priceLabelWidth(canvas, last);
      view.widestLastValue = std::max(view.widestLastValue, width);
      view.rightAxisWidth = std::max(view.rightAxisWidth, view.widestLastValue);
    }
    // A horizontal line labels its price beside the right scale: the axis
    // makes room for the label rather than have the window's edge cut it.
    if (graph->params().scaleSide == 0) {
      for (const auto& trend : graph->trends()) {
        // Only horizontal lines among the series' trends carry a price label beside the scale.
        if (const auto* line = dynamic_cast<const CTrendHorz*>(trend.get())) {
          view.rightAxisWidth = std::max(view.rightAxisWidth, line->labelWidth(canvas));
        }
      }
    }
  }
  canvas.select_font(oldFont);
  double plotWidth = static_cast<double>(view.drawArea.right) - view.drawArea.left - view.leftAxisWidth -
                     view.rightAxisWidth;
  // A plot width of zero or less is raised to 1. For example, 300 px of draw area minus 1 + 320 of
  // axes gives -21, which becomes 1, so bar_width still gets a positive width.
  if (plotWidth <= 0) plotWidth = 1.0;
  const SlotModel slots = chart.slots();
  view.barWidth = slots.bar_width(plotWidth);
  // With no bars in range there is nothing to label, so both bands are hidden.
  if (slots.count_in_range <= 0) {
    view.band1Shown = view.band2Shown = false;
    return;
  }
  view.band1Shown = view.band2Shown = true;
  // The period markers are read by periodMarker below and by the layout, so they are computed here
  // if they are stale.
  if (!chart.periodMarkersValid()) chart.computeVisibleMarkers();
  const int32_t code = chart.intervalCode();
  // A callback labels band 1 only. Week and month charts use band 2 only. Tick charts keep both
  // bands.
  if (chart.axisCallback() != nullptr) {
    view.band2Shown = false;
  } else if (code == VIZOR_INTERVAL_WEEK || code == VIZOR_INTERVAL_MONTH) {
    view.band1Shown = false;
  } else if (code != VIZOR_INTERVAL_TICK) {
    // The first bar's day is still open when it has not ended within the
    // range (-1). The range's last bar keeps the markers of earlier ranges,
    // so a marker that points nowhere inside the range (a range of one bar)
    // says the same.
    const VizorCandleRecord& first = chart.bars()[slots.first_in_range];
    const int32_t nextDay = periodMarker(first, kDay);
    // For example, with a range of bars 100..149, a nextDay of 120 keeps band 2, while -1, 100 or
    // 150 hides it.
    if (nextDay <= slots.first_in_range || nextDay >= slots.end_slot()) view.band2Shown = false;
  }
}

// Returns the extra data of the first series, in list order, whose point at this index has any,
// and null when none has.
const void* barExtraData(const CChart& chart, int32_t index) {
  for (CData* series : chart.seriesList()) {
    const PointVector& points = pointsToRead(*series);
    if (index >= 0 && index < points.size() && points[index].extra != nullptr) return points[index].extra;
  }
  return nullptr;
}

std::u16string_view axisLabelFromCallback(const CChart& chart, const VizorCandleRecord& bar, const void* extra,
                                          double* value, std::span<char16_t> buffer) {
  // An empty buffer gets nothing written to it.
  if (buffer.empty()) return {};
  buffer[0] = u'\0';
  const VizorAxisXCallback callback = chart.axisCallback();
  // Without a callback, or with a buffer shorter than the callback's fixed size, the result is the
  // empty text already terminated above.
  if (callback == nullptr || buffer.size() < kCallbackLabelChars) return {};
  double local = 0.0;
  // The callback always gets a value pointer: a local stands in when the caller passes none.
  double* v = value != nullptr ? value : &local;
  if (*v > kMaxCallbackValue) *v = kMaxCallbackValue;
  // handle() is reached through a non-const chart, hence the const_cast.
  callback(const_cast<CChart&>(chart).handle(), chart.userData(), &bar, extra, v, buffer.data());
  // The callback's text is trusted only within the buffer it was given.
  buffer[kCallbackLabelChars - 1] = u'\0';
  // The search always stops at or before the forced terminator, so the view never runs past the
  // callback's buffer.
  const auto end = std::find(buffer.begin(), buffer.begin() + kCallbackLabelChars, u'\0');
  return std::u16string_view(buffer.data(), static_cast<size_t>(end - buffer.begin()));
}

// space is in/out. If it comes in as 0, or larger than the kind's unit width, it goes out as that
// width (the label fits). Otherwise it goes out as 0 (no room). For example, room 50 with unit 30
// gives 30, and room 20 with unit 30 gives 0.
std::u16string_view formatTimeAxisLabel(const CChart& chart, const void* extra, const VizorCandleRecord& bar,
                                        double* space, int32_t kind, std::span<char16_t> buffer) {
  // A callback replaces every built-in kind, and its value pointer follows the callback's rules
  // rather than the room rule below.
  if (chart.axisCallback() != nullptr) return axisLabelFromCallback(chart, bar, extra, space, buffer);
  const SYSTEMTIME& t = bar.calendar;
  // Sixteen characters hold the longest built-in text: a year, a month name, or an hour or minute
  // number.
  std::array<char, 16> text{};
  switch (kind) {
    case kLabelYear:
      // The year is zero-padded to four digits, so 987 prints as 0987.
      std::snprintf(text.data(), text.size(), "%04d", t.wYear);
      break;
    case kLabelMonth:
      std::snprintf(text.data(), text.size(), "%s", t.wMonth >= 1 && t.wMonth <= 12 ? kMonthNames[t.wMonth - 1] : "");
      break;
    case kLabelDay:
    // Week labels show the day of the month of their bar.
    case kLabelWeek:
      std::snprintf(text.data(), text.size(), "%d", t.wDay);
      break;
    case kLabelHour:
    case kLabelWholeHour:
      // For example, hour 9 prints as "9h".
      std::snprintf(text.data(), text.size(), "%dh", t.wHour);
      break;
    case kLabelMinute:
      // Minutes print with a colon and two digits, so 5 prints as ":05".
      std::snprintf(text.data(), text.size(), ":%02d", t.wMinute);
      break;
    // An unknown kind yields an empty label, though the room rule below still runs for it.
    default:
      break;
  }
  if (space != nullptr) {
    const double unit = unitWidth(chart.view(), kind);
    if (unit < *space || *space == 0.0) {
      *space = unit;
    } else {
      *space = 0.0;
    }
  }
  // The view points into the caller's buffer and is valid only while that buffer is unchanged.
  return widen(text.data(), buffer);
}

void setBandLabel(VizorCandleRecord& bar, int32_t band, int32_t bits, std::u16string_view text) {
  // The label field must hold kBandLabelChars characters plus the terminator.
  char16_t* field = band == 1 ? bar.band1Label : bar.band2Label;
  (band == 1 ? bar.band1Mark : bar.band2Mark) = bits;
  const size_t n = std::min(text.size(), kBandLabelChars);
  std::copy_n(text.begin(), n, field);
  field[n] = u'\0';
}

// Marks every bar of the visible range on the band, except bars already marked there. Labels
// placed earlier by coarser kinds therefore keep their bars.
void markBars(CChart& chart, int32_t kind, int32_t band, int32_t bits) {
  BarList& bars = chart.barsForLayout();
  const int32_t first = chart.firstInRange();
  // The range end is held to the list size, and the start to 0 below.
  const int32_t end = std::min(first + chart.countInRange(), bars.size());
  std::array<char16_t, kCallbackLabelChars> buffer{};
  for (int32_t i = std::max(first, 0); i < end; ++i) {
    VizorCandleRecord& bar = bars[i];
    if ((band == 1 ? bar.band1Mark : bar.band2Mark) != 0) continue;
    // Whole-hour marks go only to bars that open at minute 0.
    if (kind == kLabelWholeHour && bar.calendar.wMinute != 0) continue;
    std::u16string_view text;
    // Without kMarkLabel no text is formatted; the bar gets its tick and grid bits with an empty
    // label.
    if ((bits & kMarkLabel) != 0) text = formatTimeAxisLabel(chart, barExtraData(chart, i), bar, nullptr, kind, buffer);
    setBandLabel(bar, band, bits, text);
  }
}

// Draws grid lines and the two label bands for bars from firstBar, one slot of barWidth * xScale
// apiece starting at r.left. It then draws the band frames and stores the axis rectangle. All
// canvas state selected here is restored at the end.
void drawTimeAxis(CChart& chart, ui::Canvas& canvas, const RECT& r, int32_t firstBar, bool bands, bool grid,
                  int32_t bandAreaBottom, double xScale) {
  const BarList& bars = chart.bars();
  if (bars.empty()) return;
  ChartView& view = chart.view();
  const ui::Font* oldFont = canvas.select_font(&view.font);
  const COLORREF oldColour = canvas.set_text_color(chart.params().textColour);
  const int oldMode = canvas.set_bk_mode(ui::bk::transparent);
  const ui::Pen* oldPen = canvas.select_pen(&view.gridPen);
  const int h = view.textHeight;
  // Band 1 starts just below r. Band 2 starts one text height lower when band 1 is shown, and in
  // band 1's place when it is not.
  const int y1 = r.bottom + 1;
  const int y2 = r.bottom + 1 + (view.band1Shown ? h : 0);
  // For example, a bar width of 6 at an xScale of 2 gives slots of 12 px.
  const double step = view.barWidth * xScale;
  const int32_t end = std::min(chart.firstInRange() + chart.countInRange(), bars.size());
  // Each tick sits at the centre of its bar's slot.
  double x = r.left + step * 0.5;
  const auto label = [&](const char16_t* text, int left, int top) {
    // setBandLabel puts a terminator within kBandLabelChars + 1, so the search ends inside the
    // field.
    const std::u16string_view t(text, std::find(text, text + kBandLabelChars + 1, u'\0') - text);
    const SIZE extent = canvas.text_extent(t);
    RECT box{left, top, left + extent.cx, top + extent.cy};
    canvas.draw_text(t, box, ui::dt::center | ui::dt::single_line | ui::dt::no_clip);
  };
  // A pen is selected when the next line needs the other one, not once a
  // bar: a chart of 100,000 bars selected the axis pen 100,000 times a paint.
  const ui::Pen* selected = &view.gridPen;
  // Switches pens only when the wanted pen differs from the one last selected.
  const auto use = [&](const ui::Pen& pen) {
    if (selected == &pen) return;
    canvas.select_pen(&pen);
    selected = &pen;
  };
  // The loop also stops at the right edge of r, and it does not run at all when the step is not
  // positive.
  for (int32_t i = std::max(firstBar, 0); i < end && x <= r.right && step > 0; ++i, x += step) {
    // Only whole, aligned blocks with no marks are skipped. x is moved on by kMarkBlock - 1 slots
    // here and by one more slot in the loop's step, matching the bars skipped.
    if (i % BarList::kMarkBlock == 0 && end - i >= BarList::kMarkBlock && !bars.blockMarked(i / BarList::kMarkBlock)) {
      // A block of bars without a mark draws nothing: the loop's own step
      // takes the last of its bars.
      x = stepSlots(x, step, BarList::kMarkBlock - 1);
      i += BarList::kMarkBlock - 1;
      continue;
    }
    const VizorCandleRecord& bar = bars[i];
    const int ix = static_cast<int>(x);
    // A grid line is drawn when either shown band marks the bar for the grid.
    if (grid && ((view.band1Shown && (bar.band1Mark & kMarkGrid) != 0) ||
                 (view.band2Shown && (bar.band2Mark & kMarkGrid) != 0))) {
      use(view.gridPen);
      canvas.move_to(ix, r.bottom);
      canvas.line_to(ix, r.top);
    }
    if (!bands) continue;
    use(view.axisPen);
    if (view.band1Shown && bar.band1Mark != 0) {
      // A long tick spans the band's full text height. A short tick reaches only to r.bottom + 7.
      if ((bar.band1Mark & kMarkLongTick) != 0) {
        canvas.move_to(ix, y1);
        canvas.line_to(ix, y1 + h);
      } else if ((bar.band1Mark & kMarkShortTick) != 0) {
        canvas.move_to(ix, y1);
        canvas.line_to(ix, r.bottom + 7);
      }
      // Labels start 4 px to the right of their tick.
      if ((bar.band1Mark & kMarkLabel) != 0) label(bar.band1Label, ix + 4, r.bottom + 2);
    }
    if (view.band2Shown && bar.band2Mark != 0) {
      if ((bar.band2Mark & kMarkLongTick) != 0) {
        canvas.move_to(ix, y2);
        canvas.line_to(ix, y2 + h);
      } else if ((bar.band2Mark & kMarkShortTick) != 0) {
        canvas.move_to(ix, y2);
        canvas.line_to(ix, y2 + 6);
      }
      if ((bar.band2Mark & kMarkLabel) != 0) label(bar.band2Label, ix + 4, y2 + 1);
    }
  }
  // Each shown band gets lines along its top and bottom and a line at its left edge.
  if (bands) {
    canvas.select_pen(&view.axisPen);
    const auto frame = [&](int top) {
      canvas.move_to(r.left, top);
      canvas.line_to(r.right + 1, top);
      canvas.move_to(r.left, top + h);
      canvas.line_to(r.right + 1, top + h);
      canvas.move_to(r.left - 1, top);
      canvas.line_to(r.left - 1, top + h + 1);
    };
    if (view.band1Shown) frame(y1);
    if (view.band2Shown) frame(y2);
  }
  // The axis rectangle runs from the bottom of r down to bandAreaBottom.
  view.timeAxisRect = RECT{r.left, r.bottom, r.right, bandAreaBottom};
  canvas.select_pen(oldPen);
  canvas.set_bk_mode(oldMode);
  canvas.set_text_color(oldColour);
  canvas.select_font(oldFont);
}

}  // namespace kelda::chart
