// The money flow and market facilitation indexes.
#include "chart/data_money_flow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <vector>

#include "compensated_value.h"
#include "indicator_util.h"
#include "sliding_window.h"

namespace kelda::chart {

CDataMFI::CDataMFI(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  typeCode_ = kTypeCode;
  addSource(&source);
}

int CDataMFI::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, period_);
}

int CDataMFI::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  int32_t period = 0;
  if (!readBlock(params, size, &period) || period < 1 || period > kMaxPeriod) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  period_ = period;
  calculate(-1, -1);
  return 1;
}

namespace {

// Which flow the pair of a point and the one before it joins: the positive
// one when the point's typical price is above the one before, the negative
// one when below, neither when they are equal (or not comparable).
enum Direction : uint8_t { kLevel, kRising, kFalling };

// A passing point of the window: its money flow (volume times typical
// price) and the direction of its pair with the point before it, taken once
// when the point joins, so that a pair leaving the window needs no second
// look at the prices.
struct FlowPoint {
  double flow;
  Direction direction;
};

Direction directionOf(double typical, double before) {
  return typical > before ? kRising : typical < before ? kFalling : kLevel;
}

struct Flows {
  CompensatedValue positive;
  CompensatedValue negative;
  // The pair of `point` and the one before it joins its flow (value: the
  // flow) or leaves it (value: minus the flow).
  void add(Direction direction, double value) {
    if (direction == kRising) positive.add(value);
    if (direction == kFalling) negative.add(value);
  }
};

// The flows of the `count` points of a ring from `head` on, summed afresh
// (newest pair first, as a walk adds them).
Flows summedAfresh(const FlowPoint* ring, size_t mask, size_t head, size_t count) {
  Flows flows;
  for (size_t k = count; k >= 2; --k) {
    const FlowPoint& later = ring[(head + k - 1) & mask];
    flows.add(later.direction, later.flow);
  }
  return flows;
}

// The window of the money flows between the set-up and the pass: a
// power-of-two ring of the last n + 1 passing points, its head and count,
// the newest point's typical price and the flows.
struct FlowWindow {
  FlowPoint* ring;
  size_t mask;
  size_t capacity;
  size_t head;
  size_t count;
  double newestTypical;
  Flows flows;
};

// The bars start..end of the index over n + 1 points, the window taken at
// the bar before `start`; stops n + 1 values after `last` unless `whole`.
// Returns the last bar handled. The window is a copy the loop keeps in
// registers: the version that tests no times of day makes no call, which
// would send the running sums to memory.
template <bool kHours>
[[gnu::noinline]] int flowPass(const DataPoint* s, DataPoint* own, PointFilter passes, FlowWindow w, int32_t n,
                               int start, int end, int last, bool whole) {
  FlowPoint* const ring = w.ring;
  const size_t mask = w.mask;
  const size_t capacity = w.capacity;
  size_t head = w.head;
  size_t count = w.count;
  double newestTypical = w.newestTypical;
  Flows flows = w.flows;
  const int32_t stride = resumStride(n);
  int32_t resumAt = nextResum(start - 1, n);
  const size_t full = static_cast<size_t>(n) + 1;
  int handled = start - 1;
  int after = 0;
  for (int i = start; i <= end; ++i) {
    handled = i;
    DataPoint& p = own[i];
    p.valid = 0;
    const bool passing = passes.test<kHours>(s[i]);
    if (passing) {
      const double t = typicalPrice(&s[i]);
      const FlowPoint point{s[i].volume * t, count > 0 ? directionOf(t, newestTypical) : kLevel};
      newestTypical = t;
      flows.add(point.direction, point.flow);
      if (count < capacity) {
        ring[(head + count) & mask] = point;
        ++count;
      } else {
        // The pair of the point that leaves and the one after it leaves too.
        ++head;
        ring[(head + count - 1) & mask] = point;
        const FlowPoint& oldest = ring[head & mask];
        flows.add(oldest.direction, -oldest.flow);
      }
    }
    if (i == resumAt) {
      flows = summedAfresh(ring, mask, head, count);
      resumAt += stride;
    }
    if (i < n || !passing || count != full) continue;
    const double negative = flows.negative.value();
    setSingleValue(&p, std::fabs(negative) < kEpsilon ? 100.0 : 100.0 - 100.0 / (flows.positive.value() / negative + 1.0));
    p.valid = 1;
    // A bar reaches only the next n + 1 values: a partial update stops there.
    if (!whole && i >= last && ++after >= n + 1) break;
  }
  return handled;
}

}  // namespace

void CDataMFI::calculate(int first, int last) {
  if (!takeSourceNotice(first, last)) return;
  const PointFilter passes(*this);
  const bool percent = percentShown(*this);
  const bool whole = first == -1 || percent;
  const PointVector& source = source_->getPoints();
  const int start = whole ? 0 : std::max(first, 0);
  const int end = std::min(points().size(), source.size()) - 1;
  DataPoint* const own = getPoints().begin();
  const DataPoint* const s = source.begin();
  const int32_t n = period_;
  // The money flows over the last n + 1 passing points as the bars go by:
  // each point after the first of the window adds its flow to the positive
  // flow when its typical price is above the one before it, to the negative
  // flow when below. The flows slide as compensated sums and are summed
  // afresh (newest pair first, as a walk adds them) at every stride bar.
  const size_t capacity = static_cast<size_t>(std::clamp(n + 1, 1, std::max(source.size(), 1)));
  const size_t mask = std::bit_ceil(capacity) - 1;
  std::vector<FlowPoint> ringStore(mask + 1);
  FlowWindow window{ringStore.data(), mask, capacity, 0, 0, 0.0, {}};
  // A partial update starts from the window at the bar before its first.
  {
    std::vector<int32_t> taken;
    for (int32_t k = std::min(start - 1, source.size() - 1); k >= 0 && taken.size() < capacity; --k) {
      if (passes(s[k])) taken.push_back(k);
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
      const double t = typicalPrice(&s[*it]);
      const Direction direction = window.count > 0 ? directionOf(t, window.newestTypical) : kLevel;
      window.ring[window.count++] = FlowPoint{s[*it].volume * t, direction};
      window.newestTypical = t;
    }
  }
  window.flows = summedAfresh(window.ring, mask, 0, window.count);
  const int handled = passes.testsHours() ? flowPass<true>(s, own, passes, window, n, start, end, last, whole)
                                          : flowPass<false>(s, own, passes, window, n, start, end, last, whole);
  if (percent) {
    for (int i = 0; i <= handled; ++i) {
      if (own[i].valid) toPercentOfBase(&own[i]);
    }
  }
  const int to = std::max(handled, start);
  updateHasData(first == -1 ? -1 : start, to);
  notifyDependents(first == -1 ? -1 : start, first == -1 ? -1 : to);
}

CDataBW_MFI::CDataBW_MFI(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  typeCode_ = kTypeCode;
  addSource(&source);
}

int CDataBW_MFI::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  if (size != 0) return 0;  // the kind takes no parameter block
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (!checkOnly && recalc) calculate(-1, -1);
  return 1;
}

void CDataBW_MFI::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& s = source_->getPoints();
  PointVector& own = getPoints();
  calculateBars<Reach::kRange>(*this, first, last, s.size(), [&](int i) {
    DataPoint& p = own[i];
    p.valid = 0;
    if (!passes(s[i]) || std::fabs(s[i].volume) < kEpsilon) return;
    setSingleValue(&p, (s[i].high - s[i].low) / s[i].volume);
    p.valid = 1;
    toPercentOfBase(&p);
  });
}

}  // namespace kelda::chart
