// The stochastic oscillator: %K and %D.
#include "chart/data_stochastic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "chart/chart.h"
#include "chart/data_macd.h"
#include "indicator_util.h"
#include "line_record.h"
#include "platform/last_error.h"

namespace kelda::chart {

CDataStochasticK::CDataStochasticK(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  addSource(&source);
}

int CDataStochasticK::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataStochasticK::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                                int recalc) {
  StochasticKParams p;
  if (!readBlock(params, size, &p) || p.period < 1 || p.slowing < 1) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  params_ = p;
  calculate(-1, -1);
  return 1;
}

namespace {

// The highest (Lowest false) or lowest value over the last P passing points
// as they come: a monotonic queue of (ordinal of the point among the passing
// points taken, value) in a power-of-two ring that the caller owns, its head
// and count plain members, so that a queue that is a local of the loop keeps
// them in registers. An entry stays ahead of a new value only when strictly
// better.
template <bool Lowest>
struct ExtremeQueue {
  struct Entry {
    int32_t ordinal;
    double value;
  };
  Entry* ring;
  uint32_t mask;
  uint32_t head = 0;
  uint32_t count = 0;

  void push(int32_t ordinal, double v) {
    while (count > 0 && !(Lowest ? ring[(head + count - 1) & mask].value < v
                                 : ring[(head + count - 1) & mask].value > v)) {
      --count;
    }
    ring[(head + count) & mask] = Entry{ordinal, v};
    ++count;
  }
  // Drops the entry of the point before ordinal `oldest`, the window having
  // moved on by one point: the entries are of distinct ordinals from the
  // window's oldest on, so one at most is left behind.
  void dropBefore(int32_t oldest) {
    if (count > 0 && ring[head & mask].ordinal < oldest) {
      ++head;
      --count;
    }
  }
  double front() const { return ring[head & mask].value; }
};

// %K over the bars from..stop, the run taking first the passing points
// before `from` whose windows reach into the range. For each passing point:
// close - lowest low and highest high - lowest low over the window of the P
// passing points ending at it (from monotonic queues), and the value from
// the last S of those pairs (S = slowing), summed newest first as the walk
// adds them; no value until the oldest of the S pairs has a whole window
// (P passing points), or without a range. The rings are the pass's own, the
// running state locals, and the points are written through a plain pointer
// (a point's valid byte may alias any member): the loop keeps its state in
// registers.
[[gnu::flatten, gnu::noinline]] void stochasticPass(const PointVector& s, DataPoint* out, PointFilter passes,
                                                    const StochasticKParams& params, int from, int stop) {
  // Wide: a period and a slowing near the integer limit add up beyond it.
  const int64_t m = static_cast<int64_t>(params.period) + params.slowing - 1;
  const int32_t period = params.period;
  const int32_t slowing = params.slowing;
  // A window never holds more points than the source has: a longer one is
  // never whole, and neither are S pairs more than the source has.
  const int32_t points = std::max(s.size(), 1);
  const uint32_t queueSize = std::bit_ceil(static_cast<uint32_t>(std::clamp(period, 1, points)) + 1u);
  const uint32_t termSize = std::bit_ceil(static_cast<uint32_t>(std::clamp(slowing, 1, points)));
  std::vector<ExtremeQueue<false>::Entry> highRing(queueSize);
  std::vector<ExtremeQueue<true>::Entry> lowRing(queueSize);
  std::vector<double> numbers(2 * static_cast<size_t>(termSize));
  ExtremeQueue<false> highs{highRing.data(), queueSize - 1};
  ExtremeQueue<true> lows{lowRing.data(), queueSize - 1};
  double* const nums = numbers.data();
  double* const dens = nums + termSize;
  const uint32_t termMask = termSize - 1;
  // Passing points taken; a value needs the last S pairs with whole windows:
  // at least P + S - 1 points taken.
  int64_t taken = 0;
  const DataPoint* in = s.begin();
  auto take = [&](const DataPoint& b) {
    const auto ordinal = static_cast<int32_t>(taken);
    highs.push(ordinal, b.high);
    lows.push(ordinal, b.low);
    ++taken;
    const int64_t oldest = taken - period;
    if (oldest > 0) {
      highs.dropBefore(static_cast<int32_t>(oldest));
      lows.dropBefore(static_cast<int32_t>(oldest));
    }
    const double ll = lows.front();
    const double hh = highs.front();
    nums[static_cast<uint32_t>(ordinal) & termMask] = b.close - ll;
    dens[static_cast<uint32_t>(ordinal) & termMask] = hh - ll;
  };
  if (from > 0) {
    const int reach = passingBack(passes, s, from - 1, static_cast<int>(std::min<int64_t>(m, INT32_MAX)));
    for (int k = std::max(reach, 0); k < from && k < s.size(); ++k) {
      if (passes(in[k])) take(in[k]);
    }
  }
  for (int i = from; i <= stop; ++i) {
    DataPoint& p = out[i];
    p.valid = 0;
    if (!passes(in[i])) continue;
    take(in[i]);
    if (taken < m) continue;
    double num = 0.0;
    double den = 0.0;
    const auto newest = static_cast<uint32_t>(taken - 1);
    for (int32_t k = 0; k < slowing; ++k) {
      num += nums[(newest - static_cast<uint32_t>(k)) & termMask];
      den += dens[(newest - static_cast<uint32_t>(k)) & termMask];
    }
    if (den < 0.0 || std::fabs(den) < kEpsilon) continue;
    setSingleValue(&p, num / den * 100.0);
    p.valid = 1;
  }
}

}  // namespace

void CDataStochasticK::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& s = pointsToRead(*source_);
  PointVector& own = getPoints();
  // A change at a bar moves the values of the period + slowing - 1 bars
  // after it: every bar from the range on is recomputed.
  calculateRange<Reach::kTail>(*this, first, last, [&](int from, int to) {
    stochasticPass(s, own.begin(), passes, params_, from, std::min(to, s.size() - 1));
  });
}

CDataStochastic::CDataStochastic(CChart& chart, CData& source) : CDataMA(chart, nullptr) {
  typeCode_ = kTypeCode;
  storeMaParams(MaParams{params_.dPeriod, params_.dMethod, 4});
  k_ = std::make_unique<CDataStochasticK>(chart, source).release();
  addSource(k_);
  k_->setOwnerId(id());
  addCompanion(k_);
}

void CDataStochastic::attachGraph(std::unique_ptr<CGraph> graph) {
  if (graph) {
    k_->attachGraph(std::make_unique<CGraph>(chart(), *k_, graph->pane()));
    graph->setLegendShown(false);
  }
  CDataMA::attachGraph(std::move(graph));
}

bool CDataStochastic::sourceInOwnPercent() const { return samePercentShown(*k_, *this); }

int CDataStochastic::lineCount(int* count) const {
  *count = 2;
  return 1;
}

int CDataStochastic::getParams(VizorGraphParams* graphOut, void* params, int size) {
  StochasticKParams k;
  if (!k_->getParams(graphOut, &k, sizeof(k))) return 0;
  return writeBlock(1, params, size, params_);
}

int CDataStochastic::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                               int recalc) {
  VizorStochasticParams p;
  if (!readBlock(params, size, &p)) return 0;
  const MaParams d{p.dPeriod, p.dMethod, 4};
  VizorGraphParams dGraph{};
  if (graph != nullptr) dGraph = secondLineGraph(*graph, p.dColour, p.dStyle, p.dLegend);
  const VizorGraphParams* dBlock = graph != nullptr ? &dGraph : nullptr;
  const StochasticKParams k{p.kPeriod, p.kSlowing};
  if (!CDataMA::setParams(dBlock, &d, sizeof(d), 1, 0) || !k_->setParams(graph, &k, sizeof(k), 1, 0)) return 0;
  if (checkOnly) return 1;
  params_ = p;
  CDataMA::setParams(dBlock, &d, sizeof(d), 0, 0);
  // %K recalculates in any case; %D follows as its dependent.
  k_->setParams(graph, &k, sizeof(k), 0, recalc);
  return 1;
}

int CDataStochastic::valuesAt(FILETIME barTime, VizorCandleQuery* query) {
  const PointFilter passes(*this);
  query->lineCount = 2;
  const CChart& c = chart();
  const PointVector& kp = k_->points();
  const int32_t first = std::max(c.firstInRange(), 0);
  const int32_t last = std::min(c.firstInRange() + c.countInRange() - 1, kp.size() - 1);
  int32_t found = -1;
  for (int32_t i = first; i <= last && found < 0; ++i) {
    if (sameFileTime(kp[i].time, barTime) && passes(kp[i])) found = i;
  }
  const int32_t j = found < 0 ? -1 : findValidPoint(found, getGraph(), kp);
  if (j < 0) {
    platform::set_last_error(VIZOR_ERROR_NOT_FOUND);
    return 0;
  }
  writeLineRecord(query->values[0], *k_, kp[j]);
  writeLineRecord(query->values[1], *this, points()[j]);
  return 1;
}

}  // namespace kelda::chart
