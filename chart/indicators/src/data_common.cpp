// The bar-aligned series: point vector upkeep, has-data, min/max, lookups.
#include "chart/data_common.h"

#include <algorithm>
#include <cstdint>

#include "chart/chart.h"
#include "chart/graph.h"
#include "chart/wide_text.h"
#include "platform/last_error.h"
#include "platform/packed_time.h"
#include "platform/time.h"

namespace kelda::chart {

namespace {

// The graph's shift in bars when its shift flag is set, else 0.
int32_t graphShift(const VizorGraphParams* graph) {
  return graph != nullptr && graph->shiftFlag != 0 ? graph->shift : 0;
}

}  // namespace

CDataCommon::CDataCommon(CChart& chart, int32_t extraSize, int32_t sourceCount)
    : CData(chart, extraSize, sourceCount) {
  // One empty point is made per chart bar, stamped with that bar's time, so point i always lines
  // up with bar i.
  const BarList& bars = chart.bars();
  for (int32_t i = 0; i < bars.size(); ++i) {
    points_.push_back(makeEmptyPoint(bars[i].time, extraSize_));
  }
}

CDataCommon::~CDataCommon() { freePoints(); }

// Each point's extra data is freed before the vector is cleared. The summary is marked changed
// from 0 so that it is rebuilt.
void CDataCommon::freePoints() {
  for (DataPoint& point : points_) freeExtra(point);
  points_.clear();
  summary_.markChanged(0);
}

// A first of -1 means every chart bar. The result is false when clamping leaves an empty range,
// for example last = -1 when there are no points.
bool CDataCommon::resolveRange(int& first, int& last) const {
  if (first == -1) {
    first = 0;
    last = chart().bars().size() - 1;
  }
  first = std::max(first, 0);
  last = std::min(last, points_.size() - 1);
  return first <= last;
}

double CDataCommon::lastVisibleValue() const {
  const PointFilter passes(*this);
  const CChart& c = chart();
  if (!hasData_ || c.countInRange() == 0) return 0.0;
  const int32_t first = c.firstInRange();
  const int32_t last = std::min(first + c.countInRange() - 1, points_.size() - 1);
  // The visible range is walked from its end backwards. The close of the newest passing point is
  // returned, or 0.0 if none passes.
  for (int32_t i = last; i >= first; --i) {
    if (passes(points_[i])) return points_[i].close;
  }
  return 0.0;
}

int CDataCommon::getMinMax(int closeOnly, double* min, double* max, const VizorGraphParams* graph) const {
  if (!hasData_) return 0;
  const CChart& c = chart();
  // Wide: the caller's shift may lie anywhere in the integer range.
  const int64_t shift = graphShift(graph);
  // The visible range is moved back by the graph shift. For example, firstInRange 100 and shift 5
  // scan from 95.
  int64_t first = std::max<int64_t>(c.firstInRange() - shift, 0);
  int64_t last = static_cast<int64_t>(c.firstInRange()) + c.countInRange() - 1;
  const ScrollState& scroll = c.scroll();
  // With a shown scroll bar, the range follows its position and page. Position 1 starts at the
  // shifted first bar, and the page is clipped to the chart's bars.
  if (scroll.shown && scroll.page != 0) {
    first = c.firstInRange() - shift + scroll.position - 1;
    last = first + scroll.page - 1;
    last = std::min<int64_t>(last, c.bars().size() - 1);
    first = std::max<int64_t>(std::min(first, last), 0);
  }
  last = std::min<int64_t>(last, points_.size() - 1);
  // Whole blocks of the range are read from the summary: a chart of many
  // bars reads it every paint.
  if (first <= last) {
    summary_.update(points_);
    if (summary_.range(points_, static_cast<int32_t>(first), static_cast<int32_t>(last), closeOnly != 0, min, max)) {
      return 1;
    }
  }
  // If the summary gives nothing, min and max both fall back to the graph's last visible close, or
  // 0.0 when there is no graph or no such close. With no visible bars, the method returns 0.
  if (c.countInRange() == 0) return 0;
  double close = 0.0;
  const CGraph* own = getGraph();
  if (own == nullptr || !own->lastVisibleClose(&close)) close = 0.0;
  *min = *max = close;
  return 1;
}

void CDataCommon::clearPoints() {
  freePoints();
  hasData_ = 0;
  CData::clearPoints();
}

void CDataCommon::updateHasData(int first, int last) {
  const PointFilter passes(*this);
  const CChart& c = chart();
  const int32_t window_first = c.firstInRange();
  const int32_t window_last = c.firstInRange() + c.countInRange() - 1;
  // A full recalculation, or one covering exactly the visible window, resets the flag and rescans
  // the window. Otherwise a flag that is already set stays set.
  if (first == -1 || (first == window_first && last == window_last)) {
    hasData_ = 0;
    first = window_first;
    last = window_last;
  }
  if (hasData_) return;
  first = std::max(first, 0);
  last = std::min(last, points_.size() - 1);
  // The scan stops at the first passing point.
  for (int32_t i = first; i <= last; ++i) {
    if (passes(points_[i])) {
      hasData_ = 1;
      return;
    }
  }
}

void CDataCommon::insertPoint(int index, FILETIME barTime) {
  points_.insert(index, makeEmptyPoint(barTime, extraSize_));
  // The summary is marked changed from the inserted index onward, because later points move up by
  // one.
  summary_.markChanged(index);
  CData::insertPoint(index, barTime);
}

void CDataCommon::deletePoint(int index) {
  // Out-of-range indexes are ignored.
  if (index < 0 || index >= points_.size()) return;
  freeExtra(points_[index]);
  points_.erase(index);
  summary_.markChanged(index);
  CData::deletePoint(index);
}

int CDataCommon::isPointEmpty(int index) const {
  if (index < 0 || index >= points_.size()) return 1;
  return points_[index].valid == 0 ? 1 : 0;
}

int CDataCommon::findValidPoint(int index, const CGraph* graph, const PointVector& points) const {
  const PointFilter passes(*this);
  if (graph == nullptr || index < 0) return -1;
  const int32_t n = graphShift(&graph->params());
  // A positive shift steps back over n passing points, and a negative one steps forward. With
  // shift 2 from bar 10 and bars 10, 9 and 7 passing, the result is 7. The result is -1 when there
  // is no graph or the walk leaves the points.
  const int step = n >= 0 ? -1 : 1;
  int32_t count = 0;
  for (int32_t i = index; i >= 0 && i < points.size(); i += step) {
    if (!passes(points[i])) continue;
    if (count == n) return i;
    count += step == -1 ? 1 : -1;
  }
  return -1;
}

int CDataCommon::valuesAtTime(int date, int time, VizorCandleQuery* query) {
  // The bar that holds the moment asked for: the latest bar at or before it
  // (to the end of its second) within its interval, which starts where a
  // data line stamps its bar. A bar keeps the time it was added with, so a
  // bar added inside an interval is found as well as one stamped at its
  // start. Day, week and month charts look at the whole of the date given.
  const int32_t code = chart().intervalCode();
  // Day, week and month charts, with a negative code, round from midnight. Their end is 23:59:59
  // of the date.
  FILETIME start{};
  if (!roundBarTime(platform::unpackDateTime(date, code < 0 ? 0 : time), code, start)) return 0;
  const uint64_t asked = platform::to_u64(platform::unpackDateTime(date, code < 0 ? 235959 : time));
  // The moment is the last unit of the asked second, so `lowerBound - 1` is the latest bar stamped
  // at or before that second.
  const FILETIME moment = platform::to_filetime(asked + platform::kFileTimeUnitsPerSecond - 1);
  const BarList& bars = chart().bars();
  FILETIME barTime = start;
  int found = 0;
  for (int32_t i = bars.lowerBound(moment) - 1; i >= 0 && !lessFileTime(bars[i].time, start); --i) {
    // With interval code 0, only a bar stamped exactly at the interval's start counts.
    if (code == 0 && !sameFileTime(bars[i].time, start)) continue;
    found = valuesAt(bars[i].time, query);
    if (found) {
      barTime = bars[i].time;
      break;
    }
  }
  // No bar of the interval holds a value: asked at the interval's start,
  // which says so.
  if (!found) found = valuesAt(start, query);
  // Positive codes report the found bar's own time, code 0 echoes the asked time, and negative
  // codes report 0.
  if (code >= 1) {
    query->timeOfDay = platform::packDateTime(barTime, nullptr);
  } else {
    query->timeOfDay = code == 0 ? time : 0;
  }
  return found;
}

int CDataCommon::valuesAt(FILETIME barTime, VizorCandleQuery* query) {
  const PointFilter passes(*this);
  query->lineCount = 1;
  const CChart& c = chart();
  const int32_t first = std::max(c.firstInRange(), 0);
  const int32_t last = std::min(c.firstInRange() + c.countInRange() - 1, points_.size() - 1);
  int32_t found = -1;
  for (int32_t i = first; i <= last; ++i) {
    if (sameFileTime(points_[i].time, barTime) && passes(points_[i])) {
      found = i;
      break;
    }
  }
  const CGraph* graph = getGraph();
  // The match is moved by the graph's shift to the point actually drawn there. Not finding it sets
  // `VIZOR_ERROR_NOT_FOUND`.
  const int32_t j = found < 0 ? -1 : findValidPoint(found, graph, points_);
  if (j < 0) {
    platform::set_last_error(VIZOR_ERROR_NOT_FOUND);
    return 0;
  }
  VizorPointValues& out = query->values[0];
  if (graph != nullptr) {
    // The legend is copied from the graph's field of 66 into the output field of 100.
    copyWideField(out.legend, 100, graph->params().legend, 66);
  } else {
    out.legend[0] = 0;
  }
  const DataPoint& p = points_[j];
  out.open = p.open;
  out.close = p.close;
  out.high = p.high;
  out.low = p.low;
  out.volume = p.volume;
  return 1;
}

int CDataCommon::setPointValues(int index, double open, double high, double low, double close, double volume,
                                const void* extra, int32_t extraSize) {
  if (index < 0 || index >= points_.size()) return 0;
  DataPoint& p = points_[index];
  // The extra data is stored, and the summary marked, even when the prices turn out to be
  // unchanged.
  setExtra(p, extra, extraSize);
  summary_.markChanged(index);
  // The result is 1 only when a value changes or the point becomes valid. An identical valid point
  // returns 0.
  if (p.valid && p.open == open && p.high == high && p.low == low && p.close == close && p.volume == volume) {
    return 0;
  }
  p.open = open;
  p.high = high;
  p.low = low;
  p.close = close;
  p.volume = volume;
  p.valid = 1;
  return 1;
}

void CDataCommon::invalidatePoints() {
  // The summary is marked changed from 0 so that the next min/max read rebuilds it.
  for (DataPoint& point : points_) point.valid = 0;
  summary_.markChanged(0);
}

const PointVector& pointsToRead(const CData& series) {
  // `CDataCommon` series are read through their const points, and any other series through
  // `getPoints`.
  if (const auto* common = dynamic_cast<const CDataCommon*>(&series)) return common->points();
  return const_cast<CData&>(series).getPoints();
}

const PointSummary* summaryOf(const CData& series) {
  // The result is null for series that are not `CDataCommon`.
  const auto* common = dynamic_cast<const CDataCommon*>(&series);
  return common != nullptr ? &common->summary() : nullptr;
}

int CDataCommon::lastValidBefore(const PointVector& points, int index) {
  // The method finds the newest point strictly before index whose valid flag is set, ignoring the
  // filter. Indexes past the end are clamped to the size, and the result is -1 if none is found.
  for (int32_t i = std::min(index, points.size()) - 1; i >= 0; --i) {
    if (points[i].valid) return i;
  }
  return -1;
}

CDataSecurity::CDataSecurity(CChart& chart) : CDataCommon(chart, 0, 1) {}

// The series computes nothing of its own. On a source notice it refreshes has-data and passes the
// same range on.
void CDataSecurity::calculate(int first, int last) {
  if (!takeSourceNotice(first, last)) return;
  updateHasData(first, last);
  notifyDependents(first, last);
}

}  // namespace kelda::chart
