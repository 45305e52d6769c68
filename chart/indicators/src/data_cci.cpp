// The mean deviation and the commodity channel index.
#include "chart/data_cci.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "indicator_util.h"

namespace kelda::chart {

// The price comes first and the average second. The period is always read from the average.
CDataMeanDeviation::CDataMeanDeviation(CChart& chart, CDataMA& average, CData& price)
    : CDataCommon(chart, 0, 2), average_(&average), price_(&price) {
  typeCode_ = kTypeCode;
  addSource(&price);
  addSource(&average);
}

void CDataMeanDeviation::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& m = pointsToRead(*average_);
  const PointVector& s = pointsToRead(*price_);
  PointVector& own = getPoints();
  const int n = average_->maParams().period;
  calculateBars<Reach::kTailFromFirst>(*this, first, last, std::min(m.size(), s.size()), [&](int i) {
    DataPoint& p = own[i];
    p.valid = 0;
    if (!passes(m[i])) return;
    const double mean = m[i].close;
    double sum = 0.0;
    int taken = 0;
    // The loop walks back from bar `i`, summing the distances of up to n passing typical prices
    // from the mean at `i`. With n = 3, mean 10 and prices 9, 10, 12, the sum is 1 + 0 + 2 = 3 and
    // the result is 1.
    for (int k = i; k >= 0 && taken < n; --k) {
      if (!passes(s[k])) continue;
      sum += std::fabs(mean - typicalPrice(&s[k]));
      ++taken;
    }
    // Fewer than n passing bars at or before `i` leave the point invalid.
    if (taken < n) return;
    const double value = sum / static_cast<double>(n);
    // All five price fields hold the deviation, so any selected field reads it.
    p.open = p.high = p.low = p.close = p.volume = value;
    p.valid = 1;
  });
}

// The chain runs typical price, then its average, then the mean deviation of the source about that
// average.
CDataCCI::CDataCCI(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  typeCode_ = kTypeCode;
  typical_ = std::make_unique<CDataTypicalPrice>(chart, source).release();
  average_ = std::make_unique<CDataMA>(chart, typical_).release();
  deviation_ = std::make_unique<CDataMeanDeviation>(chart, *average_, source).release();
  // Only the deviation is a source, so the index is recalculated after it.
  addSource(deviation_);
  for (CDataCommon* part : {static_cast<CDataCommon*>(typical_), static_cast<CDataCommon*>(average_),
                            static_cast<CDataCommon*>(deviation_)}) {
    part->setOwnerId(id());
    addCompanion(part);
  }
}

int CDataCCI::getParams(VizorGraphParams* graphOut, void* params, int size) {
  if (!CDataCommon::getParams(graphOut, params, size)) return 0;
  // The block handed back is the average's own parameters.
  return average_->getParams(nullptr, params, size);
}

int CDataCCI::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  MaParams p;
  // The method must lie between simple and volume-weighted, checked before the average sees it.
  if (!readBlock(params, size, &p) || p.method < kMaSimple || p.method > kMaVolumeWeighted) return 0;
  if (!average_->setParams(nullptr, &p, size, 1, 0)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  // The average and then the mean deviation recompute at once (the deviation
  // would otherwise wait for a price notice and keep the old period); the
  // index follows the deviation as its dependent.
  average_->setParams(nullptr, &p, size, 0, 0);
  average_->recalculate();
  deviation_->recalculate();
  return 1;
}

void CDataCCI::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& s = pointsToRead(*source_);
  const PointVector& t = pointsToRead(*typical_);
  const PointVector& a = pointsToRead(*average_);
  const PointVector& d = pointsToRead(*deviation_);
  PointVector& own = getPoints();
  calculateBars<Reach::kTailFromFirst>(*this, first, last, s.size(), [&](int i) {
    DataPoint& p = own[i];
    p.valid = 0;
    if (!passes(s[i]) || !passes(a[i]) || !passes(d[i]) || !passes(t[i])) return;
    // A deviation below `kEpsilon` leaves the point invalid rather than dividing by almost
    // nothing.
    if (std::fabs(d[i].close) < kEpsilon) return;
    // For example, typical 105, average 100 and deviation 2 give 5 / 0.03, about 166.67.
    setSingleValue(&p, (t[i].close - a[i].close) / (d[i].close * 0.015));
    p.valid = 1;
    toPercentOfBase(&p);
  });
}

}  // namespace kelda::chart
