// The price oscillator.
#include "chart/data_oscillator.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "indicator_util.h"

namespace kelda::chart {

// Builds the fast and the slow moving average over the same source from the current params_. Both
// are owned by this series through its id and registered as its sources, so their points feed
// calculate.
CDataPriceOscillator::CDataPriceOscillator(CChart& chart, CData& source) : CDataCommon(chart, 0, 2) {
  typeCode_ = kTypeCode;
  fast_ = std::make_unique<CDataMA>(chart, &source).release();
  fast_->setOwnerId(id());
  const MaParams fast{params_.fastPeriod, params_.method, params_.field};
  // A checkOnly of 0 and a recalc of 1 apply the block and compute the average at once.
  fast_->setParams(nullptr, &fast, sizeof(fast), 0, 1);
  slow_ = std::make_unique<CDataMA>(chart, &source).release();
  slow_->setOwnerId(id());
  const MaParams slow{params_.slowPeriod, params_.method, params_.field};
  slow_->setParams(nullptr, &slow, sizeof(slow), 0, 1);
  addSource(fast_);
  addSource(slow_);
  addCompanion(fast_);
  addCompanion(slow_);
}

// Period, method and field are read back from the two averages themselves, not from params_. Only
// the percent flag comes from params_. A null buffer, or a size other than that of PriceOscParams,
// gives 0.
int CDataPriceOscillator::getParams(VizorGraphParams* graphOut, void* params, int size) {
  if (params == nullptr || size != static_cast<int>(sizeof(PriceOscParams))) return 0;
  MaParams fast;
  MaParams slow;
  if (!fast_->getParams(nullptr, &fast, sizeof(fast)) || !slow_->getParams(nullptr, &slow, sizeof(slow))) return 0;
  const PriceOscParams out{fast.period, slow.period, fast.method, fast.field, params_.percent};
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, out);
}

// Works in two phases. Both averages and the base are first asked to check the blocks, so nothing
// changes unless all three accept. A fastPeriod below 1 or above slowPeriod is rejected, but equal
// periods pass: 12/26 and 26/26 are accepted, 26/12 is not.
int CDataPriceOscillator::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                                    int recalc) {
  PriceOscParams p;
  if (!readBlock(params, size, &p) || p.fastPeriod < 1 || p.fastPeriod > p.slowPeriod) return 0;
  const MaParams fast{p.fastPeriod, p.method, p.field};
  const MaParams slow{p.slowPeriod, p.method, p.field};
  if (!fast_->setParams(nullptr, &fast, sizeof(fast), 1, 0) || !slow_->setParams(nullptr, &slow, sizeof(slow), 1, 0) ||
      !CDataCommon::setParams(graph, params, size, 1, 0)) {
    return 0;
  }
  if (checkOnly) return 1;
  CDataCommon::setParams(graph, params, size, 0, recalc);
  params_ = p;
  // The averages are applied last, always with recalc set, whatever the caller passed.
  fast_->setParams(nullptr, &fast, sizeof(fast), 0, 1);
  slow_->setParams(nullptr, &slow, sizeof(slow), 0, 1);
  return 1;
}

void CDataPriceOscillator::calculate(int first, int last) {
  const PointFilter passes(*this);
  // Two separate percent modes: percent converts the displayed value to percent of base, while
  // inPercent turns the difference into a percentage of the slow average.
  const bool percent = percentShown(*this);
  // Plain pointers and locals: a point's valid byte may alias the vectors'
  // and this series' members.
  const DataPoint* f = pointsToRead(*fast_).begin();
  const DataPoint* s = pointsToRead(*slow_).begin();
  DataPoint* own = getPoints().begin();
  const bool inPercent = params_.percent != 0;
  // The two averages may report different stretches: everything from the
  // start of the range on is recomputed.
  const int sourceSize = std::min(fast_->getPoints().size(), slow_->getPoints().size());
  calculateBars<Reach::kTailFromFirst>(*this, first, last, sourceSize, [&](int i) {
    DataPoint& p = own[i];
    p.valid = 0;
    if (!passes(f[i]) || !passes(s[i])) return;
    const double slow = s[i].close;
    double value = f[i].close - slow;
    if (inPercent) {
      // A slow average of (nearly) zero has no percent difference.
      if (std::fabs(slow) < kEpsilon) return;
      // For example, fast 105 and slow 100 give 5, or 5 percent. Fast 102 and slow 120 give -18,
      // or -15 percent.
      value = value / slow * 100.0;
    }
    setSingleValue(&p, value);
    p.valid = 1;
    if (percent) toPercentOfBase(&p);
  });
}

}  // namespace kelda::chart
