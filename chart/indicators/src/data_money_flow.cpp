// The money flow and market facilitation indexes.
#include "chart/data_money_flow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <vector>

#include "double_pair.h"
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

// A passing point of the window: the flow (volume times typical price) its
// pair with the point before it adds to the positive flow (lane 0: the
// typical price rose) and to the negative one (lane 1: it fell); at most one
// lane holds the flow, the other a zero. Taken once when the point joins, so
// that a pair leaving the window needs no second look at the prices.
using FlowPoint = DoublePair;

FlowPoint flowOf(double flow, double typical, double before) {
  const DoublePair later = {typical, before};
  const DoublePair earlier = {before, typical};
  return selectPair(later > earlier, DoublePair{flow, flow});
}

// The window of the money flows between the set-up and the pass: a
// power-of-two ring of the last n + 1 passing points, its head and count,
// the newest point's typical price, and the window's sums in two blocks
// (see FlowBlocks).
struct FlowWindow {
  FlowPoint* ring;
  size_t mask;
  size_t capacity;
  size_t head;
  size_t count;
  double newestTypical;
  // n + 1 sums of the older block (below).
  FlowPoint* older;
};

// The sums of the window's n flows without taking any flow away, so that no
// large flow that left leaves its rounding behind: the flows are cut into
// blocks of n. `older[k]` is the sum of the older block's flows from its k-th
// on (newest first; older[n] is zero), `newer` the sum of the `inNewer`
// flows that joined since; the window is older[inNewer] + newer. When the
// newer block is whole, or at a stride bar, the newest n flows become the
// older block again. The blocks start at the same bars whatever bar a
// calculation starts at, so a partial update gives a full one's values.
struct FlowBlocks {
  FlowPoint* older;
  size_t n;
  FlowPoint newer;
  size_t inNewer;

  // The newest n flows of the ring (fewer when it holds fewer, zeros
  // before them) become the older block.
  void restart(const FlowPoint* ring, size_t mask, size_t head, size_t count) {
    const size_t have = count < n ? count : n;
    FlowPoint sum = {0.0, 0.0};
    older[n] = sum;
    for (size_t k = 0; k < n; ++k) {
      if (k < have) sum += ring[(head + count - 1 - k) & mask];
      older[n - 1 - k] = sum;
    }
    newer = FlowPoint{0.0, 0.0};
    inNewer = 0;
  }
  void join(FlowPoint flow, const FlowPoint* ring, size_t mask, size_t head, size_t count) {
    newer += flow;
    if (++inNewer == n) restart(ring, mask, head, count);
  }
  FlowPoint window() const { return older[inNewer] + newer; }
};

// The bars start..end of the index over n + 1 points, the window taken at
// the bar before `start` (a stride bar, or 0); unless `whole`, stops n + 1
// values after `last` and not before the next stride bar. Returns the last
// bar handled. The window is a copy the loop keeps in registers: the version
// that tests no times of day makes no call, which would send the running
// sums to memory.
template <bool kHours>
[[gnu::noinline]] int flowPass(const DataPoint* s, DataPoint* own, PointFilter passes, FlowWindow w, int32_t n,
                               int start, int end, int last, bool whole) {
  FlowPoint* const ring = w.ring;
  const size_t mask = w.mask;
  const size_t capacity = w.capacity;
  size_t head = w.head;
  size_t count = w.count;
  double newestTypical = w.newestTypical;
  FlowBlocks blocks{w.older, static_cast<size_t>(n), {0.0, 0.0}, 0};
  const int32_t stride = resumStride(n);
  int32_t restartAt = nextResum(start - 1, n);
  const size_t full = static_cast<size_t>(n) + 1;
  int handled = start - 1;
  int after = 0;
  // A point that joins or stops passing at `last` moves the cuts between the
  // blocks up to the next stride bar.
  const int settledAt = nextResum(last, n) - 1;
  for (int i = start; i <= end; ++i) {
    handled = i;
    DataPoint& p = own[i];
    p.valid = 0;
    if (i == restartAt) {
      blocks.restart(ring, mask, head, count);
      restartAt += stride;
    }
    const bool passing = passes.test<kHours>(s[i]);
    if (passing) {
      const double t = typicalPrice(&s[i]);
      // The first point has no pair: its own typical price stands before it.
      const FlowPoint point = flowOf(s[i].volume * t, t, count > 0 ? newestTypical : t);
      newestTypical = t;
      if (count < capacity) {
        ring[(head + count) & mask] = point;
        ++count;
      } else {
        // The pair of the point that leaves and the one after it leave too.
        ++head;
        ring[(head + count - 1) & mask] = point;
      }
      blocks.join(point, ring, mask, head, count);
    }
    if (i < n || !passing || count != full) continue;
    const FlowPoint flows = blocks.window();
    const double negative = flows[1];
    setSingleValue(&p, std::fabs(negative) < kEpsilon ? 100.0 : 100.0 - 100.0 / (flows[0] / negative + 1.0));
    p.valid = 1;
    // A bar reaches only the next n + 1 values, and the blocks are cut
    // where they were before from the next stride bar on: a partial update
    // stops at the later of the two.
    if (!whole && i >= last && ++after >= n + 1 && i >= settledAt) break;
  }
  return handled;
}

}  // namespace

void CDataMFI::calculate(int first, int last) {
  if (!takeSourceNotice(first, last)) return;
  const PointFilter passes(*this);
  const bool percent = percentShown(*this);
  const bool whole = first == -1 || percent;
  const PointVector& source = pointsToRead(*source_);
  const int start = whole ? 0 : slideStart(first, period_);
  const int end = std::min(points().size(), source.size()) - 1;
  DataPoint* const own = getPoints().begin();
  const DataPoint* const s = source.begin();
  const int32_t n = period_;
  // The money flows over the last n + 1 passing points as the bars go by:
  // each point after the first of the window adds its flow to the positive
  // flow when its typical price is above the one before it, to the negative
  // flow when below.
  const size_t capacity = static_cast<size_t>(std::clamp(n + 1, 1, std::max(source.size(), 1)));
  const size_t mask = std::bit_ceil(capacity) - 1;
  std::vector<FlowPoint> ringStore(mask + 1);
  std::vector<FlowPoint> olderStore(static_cast<size_t>(n) + 1);
  FlowWindow window{ringStore.data(), mask, capacity, 0, 0, 0.0, olderStore.data()};
  // A partial update starts from the window at the bar before its first.
  {
    std::vector<int32_t> taken;
    for (int32_t k = std::min(start - 1, source.size() - 1); k >= 0 && taken.size() < capacity; --k) {
      if (passes(s[k])) taken.push_back(k);
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
      const double t = typicalPrice(&s[*it]);
      const double before = window.count > 0 ? window.newestTypical : t;
      window.ring[window.count++] = flowOf(s[*it].volume * t, t, before);
      window.newestTypical = t;
    }
  }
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
  const PointVector& s = pointsToRead(*source_);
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
