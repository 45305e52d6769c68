// The volatility series and the Chaikin volatility.
#include "chart/data_volatility.h"

#include <cmath>
#include <memory>

#include "indicator_util.h"

namespace kelda::chart {

// The source is kept for calculate and registered as the only source, so its changes start a
// recalculation of this series.
CDataVolatility::CDataVolatility(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  typeCode_ = kTypeCode;
  addSource(&source);
}

// Each passing source bar's close and its extra data are copied into the own point; a bar that
// fails the filter stays invalid.
void CDataVolatility::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& s = pointsToRead(*source_);
  PointVector& own = getPoints();
  // Each bar reads only the same source bar, so only first..last is revisited.
  calculateBars<Reach::kRange>(*this, first, last, s.size(), [&](int i) {
    own[i].valid = 0;
    if (!passes(s[i])) return;
    setSingleValue(&own[i], s[i].close);
    setExtra(own[i], s[i].extra, s[i].extraSize);
    own[i].valid = 1;
  });
}

// Series are chained as source, then the high-low difference series, then the moving average over
// it, then this series, which reads only the average.
CDataChaikinVolat::CDataChaikinVolat(CChart& chart, CData& source) : CDataCommon(chart, 0, 1) {
  typeCode_ = kTypeCode;
  range_ = std::make_unique<CDataDiffHighLow>(chart, source).release();
  average_ = std::make_unique<CDataMA>(chart, range_).release();
  // The average gets the default period and method before any setParams call, with recalc 0.
  const MaParams ma{params_.period, params_.method, 4};
  average_->setParams(nullptr, &ma, sizeof(ma), 0, 0);
  // Both inner series carry this series' owner id and become its companions; only the average is a
  // source.
  for (CDataCommon* part : {static_cast<CDataCommon*>(range_), static_cast<CDataCommon*>(average_)}) {
    part->setOwnerId(id());
    addCompanion(part);
  }
  addSource(average_);
}

int CDataChaikinVolat::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataChaikinVolat::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                                 int recalc) {
  // The average checks the block first, so a period or method it refuses leaves everything
  // unchanged.
  ChaikinVolatParams p;
  if (!readBlock(params, size, &p)) return 0;
  const MaParams ma{p.period, p.method, 4};
  if (!average_->setParams(nullptr, &ma, sizeof(ma), 1, 0)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  // params_ is stored before the average recalculates, because calculate reads params_.period when
  // the change reaches this series.
  params_ = p;
  // The average recalculates whatever recalc says; this series follows as
  // its dependent.
  average_->setParams(nullptr, &ma, sizeof(ma), 0, 1);
  return 1;
}

// Each value is the percent change of the average against the period-th passing bar counting down
// from i, with i itself as the first. Example: period 10 with every bar passing compares bar i
// with bar i-9, so 2.2 against 2.0 gives 10.0.
void CDataChaikinVolat::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& m = pointsToRead(*average_);
  PointVector& own = getPoints();
  calculateTail(*this, first, last, m.size(), [&](int i) {
    own[i].valid = 0;
    if (!passes(m[i])) return;
    const int k = passingBack(passes, m, i, params_.period);
    // The bar stays invalid when fewer than period passing points lie at or before it.
    if (k < 0) return;
    const double r = m[k].close;
    // A reference range below 1e-7 counts as zero and shows 0.
    setSingleValue(&own[i], std::fabs(r) < kEpsilon ? 0.0 : (m[i].close - r) / r * 100.0);
    own[i].valid = 1;
  });
}

}  // namespace kelda::chart
