// Helpers shared by the indicator classes: parameter blocks in and out, the
// percent flag of a series' graph, the range a calculation runs over and the
// backward walks over passing points. Not thread-safe (the chart's thread);
// never throw.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "chart/data_common.h"
#include "chart/graph.h"

namespace kelda::chart {

// Copies a caller's block of exactly sizeof(Block) bytes; false for a null
// block or another size.
template <class Block>
bool readBlock(const void* params, int size, Block* out) {
  if (params == nullptr || size != static_cast<int>(sizeof(Block))) return false;
  std::memcpy(out, params, sizeof(Block));
  return true;
}

// The class's own block after the graph block (baseResult: the base's
// getParams): 0 unless the size fits and the base succeeded.
template <class Block>
int writeBlock(int baseResult, void* params, int size, const Block& block) {
  if (params == nullptr || size != static_cast<int>(sizeof(Block)) || !baseResult) return 0;
  std::memcpy(params, &block, sizeof(Block));
  return 1;
}

// The series is drawn in percent of its graph's base value.
inline bool percentShown(const CData& series) {
  const CGraph* graph = series.getGraph();
  return graph != nullptr && graph->params().percentMode != 0;
}

// Both series are drawn in percent of one and the same base.
inline bool samePercentShown(const CData& a, const CData& b) {
  const CGraph* ga = a.getGraph();
  const CGraph* gb = b.getGraph();
  return ga != nullptr && gb != nullptr && ga->params().percentMode != 0 && gb->params().percentMode != 0 &&
         ga->params().percentBase == gb->params().percentBase;
}

// The candle of a source point as a price series draws it: copied as it
// is, or, when the series' graph shows percent of a base, each of the five
// values (the volume too) in percent of that base; a base of (nearly) zero
// gives 0.0 prices and volume 1.0. The middle lines that are price series
// over an average (bands, envelopes, Elder ray, MACD histogram) take their
// points the same way. The caller sets the valid byte.
class PriceCopy {
 public:
  explicit PriceCopy(const CData& series) {
    const CGraph* graph = series.getGraph();
    percent_ = graph != nullptr && graph->params().percentMode != 0;
    base_ = percent_ ? graph->params().percentBase : 0.0;
    scale_ = std::fabs(base_);
  }
  void operator()(const DataPoint& s, DataPoint* p) const {
    if (!percent_) {
      p->open = s.open, p->high = s.high, p->low = s.low, p->close = s.close, p->volume = s.volume;
    } else if (scale_ >= kEpsilon) {
      p->open = (s.open - base_) / scale_ * 100.0;
      p->high = (s.high - base_) / scale_ * 100.0;
      p->low = (s.low - base_) / scale_ * 100.0;
      p->close = (s.close - base_) / scale_ * 100.0;
      p->volume = (s.volume - base_) / scale_ * 100.0;
    } else {
      p->open = p->high = p->low = p->close = 0.0;
      p->volume = 1.0;
    }
  }

 private:
  bool percent_ = false;
  double base_ = 0.0;
  double scale_ = 0.0;
};

// The bars a windowed or recursive calculation revisits: from `first` (bar 0
// for -1 or in percent mode) to the chart's last bar, because a change at a
// bar moves the values after it. False when there is no bar.
inline bool tailRange(const CDataCommon& series, int first, bool percent, int* from, int* to) {
  *from = first == -1 || percent ? 0 : std::max(first, 0);
  *to = series.points().size() - 1;
  return *from <= *to;
}

// Applies the percent transformation to every valid point of 0..to.
inline void percentPass(CDataCommon& series, int to) {
  PointVector& own = series.getPoints();
  for (int i = 0; i <= to && i < own.size(); ++i) {
    if (own[i].valid) series.toPercentOfBase(&own[i]);
  }
}

// Walks down from bar `from` (included) over the points that pass `filter`'s
// trading-hours test and returns the index of the count-th one; -1 when the
// walk reaches bar 0 first.
inline int passingBack(const PointFilter& passes, const PointVector& points, int from, int count) {
  if (count < 1) return -1;
  int counted = 0;
  for (int k = std::min(from, points.size() - 1); k >= 0; --k) {
    if (passes(points[k]) && ++counted == count) return k;
  }
  return -1;
}
inline int passingBack(const CData& filter, const PointVector& points, int from, int count) {
  return passingBack(PointFilter(filter), points, from, count);
}

// Ends a calculation over from..to that a call over `first` (-1: all) asked
// for: the has-data flag and the dependents get the bars recomputed.
inline void finishRange(CDataCommon& series, int first, int from, int to) {
  series.updateHasData(first == -1 ? -1 : from, to);
  series.notifyDependents(first == -1 ? -1 : from, first == -1 ? -1 : to);
}

// How far one calculation over first..last (-1: all bars) reaches.
enum class Reach {
  // The bars first..last; the bar computation converts its own point to
  // percent where the series shows percent.
  kRange,
  // As kRange, but in percent mode every bar is recomputed (the has-data
  // flag and the dependents still get first..last).
  kRangeAllInPercent,
  // From `first` to the last bar, because a change at a bar moves the values
  // after it; in percent mode from bar 0, with a percent pass over the bars
  // once they are all computed.
  kTail,
  // From `first` to the last bar, percent mode or not; the bar computation
  // converts its own point.
  kTailFromFirst,
  // The bars first..last, `last` already carried on by the caller as far
  // as a change reaches (see throughNextPassing); in percent mode every bar,
  // with the percent pass of kTail. The has-data flag and the dependents get
  // the bars recomputed.
  kCarried,
};

// The last bar that a change at first..last reaches when every bar is also
// the previous bar of the next passing source point: that one follows.
// `last` as it is for a calculation over all bars (first == -1).
inline int throughNextPassing(const PointFilter& passes, const PointVector& source, int first, int last) {
  if (first == -1) return last;
  ++last;
  while (last < source.size() && !passes(source[last])) ++last;
  return last;
}

// No preparation before the first bar.
struct NoPrepare {
  void operator()(int, int) const {}
};

// The percent pass of a kTail or kCarried calculation as percentPass makes it.
struct PlainPercentPass {};

// One calculation cycle: the source notice, `run(from, to)` once the range
// is known and not empty (the run computes the bars from..to that its
// sources have, writing each point whole, its valid byte included), the
// percent pass of a kTail or kCarried cycle (`pass(to)`, by default
// percentPass) and the end of the cycle: the has-data flag and the
// dependents get the bars recomputed. A run that is one loop of its own
// keeps its running values in registers for the whole range.
template <Reach reach, class Run, class Pass = PlainPercentPass>
void calculateRange(CDataCommon& series, int first, int last, Run&& run, Pass&& pass = {}) {
  if (!series.takeSourceNotice(first, last)) return;
  constexpr bool kWholeInPercent = reach != Reach::kRange && reach != Reach::kTailFromFirst;
  constexpr bool kPercentPass = reach == Reach::kTail || reach == Reach::kCarried;
  const bool percent = kWholeInPercent && percentShown(series);
  int from = 0;
  int to = -1;
  bool any = false;
  if constexpr (reach == Reach::kRange || reach == Reach::kRangeAllInPercent || reach == Reach::kCarried) {
    from = percent ? -1 : first;
    to = percent ? -1 : last;
    any = series.resolveRange(from, to);
  } else {
    any = tailRange(series, first, percent, &from, &to);
  }
  if (any) {
    run(from, to);
    if constexpr (kPercentPass) {
      if (percent) {
        if constexpr (std::is_same_v<std::remove_cvref_t<Pass>, PlainPercentPass>) {
          percentPass(series, to);
        } else {
          pass(to);
        }
      }
    }
  }
  if constexpr (reach == Reach::kRange || reach == Reach::kRangeAllInPercent) {
    series.updateHasData(first, last);
    series.notifyDependents(first, last);
  } else {
    finishRange(series, first, from, to);
  }
}

// The cycle of calculateRange with the run made of `prepare(from, to)` and
// `computeBar(i)` for every bar i of the range that the source has
// (i < sourceSize). Everything is a template argument, so that the per-bar
// work is inlined into the loop.
template <Reach reach, class ComputeBar, class Prepare = NoPrepare, class Pass = PlainPercentPass>
void calculateBars(CDataCommon& series, int first, int last, int sourceSize, ComputeBar&& computeBar,
                   Prepare&& prepare = {}, Pass&& pass = {}) {
  calculateRange<reach>(
      series, first, last,
      [&](int from, int to) {
        prepare(from, to);
        for (int i = from; i <= to && i < sourceSize; ++i) computeBar(i);
      },
      std::forward<Pass>(pass));
}

// The cycle of a line that is a price series over another series (the
// middle line of the bands, the envelopes and the Elder ray, the MACD
// histogram): the candle of every passing point of `over`, as PriceCopy
// takes it.
template <Reach reach>
void copyPriceSeries(CDataCommon& series, int first, int last, CData& over) {
  const PointFilter passes(series);
  const PriceCopy copy(series);
  // Plain pointers: a point's valid byte may alias the vectors' members.
  const DataPoint* m = pointsToRead(over).begin();
  DataPoint* own = series.getPoints().begin();
  calculateBars<reach>(series, first, last, over.getPoints().size(), [&](int i) {
    own[i].valid = 0;
    if (!passes(m[i])) return;
    copy(m[i], &own[i]);
    own[i].valid = 1;
  });
}

// The cycle of a series that recomputes the tail from `first` (kTail).
template <class ComputeBar>
void calculateTail(CDataCommon& series, int first, int last, int sourceSize, ComputeBar&& computeBar) {
  calculateBars<Reach::kTail>(series, first, last, sourceSize, std::forward<ComputeBar>(computeBar));
}

}  // namespace kelda::chart
