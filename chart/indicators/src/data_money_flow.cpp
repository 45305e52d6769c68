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

// A passing point's typical price and money flow (volume times typical
// price), taken once per point: the same doubles every time.
struct FlowPoint {
  double typical;
  double flow;
};

struct Flows {
  CompensatedValue positive;
  CompensatedValue negative;
  // The pair of a point and the one before it joins (sign 1.0) or leaves
  // (-1.0) the flow of its direction.
  void add(const FlowPoint& later, const FlowPoint& earlier, double sign) {
    if (later.typical > earlier.typical) positive.add(sign * later.flow);
    if (later.typical < earlier.typical) negative.add(sign * later.flow);
  }
};

// The flows of the `count` points of a ring from `head` on, summed afresh
// (newest pair first, as a walk adds them).
Flows summedAfresh(const FlowPoint* ring, size_t mask, size_t head, size_t count) {
  Flows flows;
  for (size_t k = count; k >= 2; --k) flows.add(ring[(head + k - 1) & mask], ring[(head + k - 2) & mask], 1.0);
  return flows;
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
  // afresh (newest pair first, as a walk adds them) at every stride bar. The
  // window's points are in a power-of-two ring; its head, its count and the
  // sums are locals, which the stores to the points cannot reach.
  const size_t capacity = static_cast<size_t>(std::clamp(n + 1, 1, std::max(source.size(), 1)));
  const size_t mask = std::bit_ceil(capacity) - 1;
  std::vector<FlowPoint> ringStore(mask + 1);
  FlowPoint* const ring = ringStore.data();
  size_t head = 0;
  size_t count = 0;
  auto pointAt = [s](int32_t k) {
    const double t = typicalPrice(&s[k]);
    return FlowPoint{t, s[k].volume * t};
  };
  // A partial update starts from the window at the bar before its first.
  {
    std::vector<int32_t> taken;
    for (int32_t k = std::min(start - 1, source.size() - 1); k >= 0 && taken.size() < capacity; --k) {
      if (passes(s[k])) taken.push_back(k);
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) ring[count++] = pointAt(*it);
  }
  Flows flows = summedAfresh(ring, mask, head, count);
  const int32_t stride = resumStride(n);
  int32_t resumAt = nextResum(start - 1, n);
  const size_t full = static_cast<size_t>(n) + 1;
  int handled = start - 1;
  int after = 0;
  for (int i = start; i <= end; ++i) {
    handled = i;
    DataPoint& p = own[i];
    p.valid = 0;
    const bool passing = passes(s[i]);
    if (passing) {
      const FlowPoint point = pointAt(i);
      if (count > 0) flows.add(point, ring[(head + count - 1) & mask], 1.0);
      if (count < capacity) {
        ring[(head + count) & mask] = point;
        ++count;
      } else {
        // The pair of the point that leaves and the one after it leaves too.
        const FlowPoint left = ring[head & mask];
        ++head;
        ring[(head + count - 1) & mask] = point;
        flows.add(ring[head & mask], left, -1.0);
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
