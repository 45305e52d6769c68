// The vertical-horizontal filter and the high-minus-low series.
#include "chart/data_trend_filter.h"

#include <cmath>

#include "indicator_util.h"

namespace kelda::chart {

// The series reads a single price field of its source.
CDataVHFilter::CDataVHFilter(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  typeCode_ = kTypeCode;
  addSource(&source);
}

int CDataVHFilter::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataVHFilter::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                             int recalc) {
  VhFilterParams p;
  if (!readBlock(params, size, &p)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  params_ = p;
  // Unlike the base call, recomputation here happens only when recalc is set.
  if (recalc) calculate(-1, -1);
  return 1;
}

// Walks back from i over adjacent pairs of passing bars until period pairs are counted; a pair
// with a failing bar is skipped and not counted. The result is (highest − lowest) / (sum of
// absolute changes), with highest and lowest taken over the newer bar of each pair. For example,
// with prices 11, 10, 12, 13 and a period of 3 at i = 3, the sum is 1+2+1 = 4, the high 13 and the
// low 10, giving 0.75.
bool CDataVHFilter::valueAt(const PointVector& s, int i, double* value) const {
  const PointFilter passes(*this);
  const int32_t field = params_.field;
  double hi = selectPrice(field, &s[i]);
  double lo = hi;
  double sum = 0.0;
  int c = params_.period;
  for (int j = i; c > 0 && j >= 1; --j) {
    if (!passes(s[j]) || !passes(s[j - 1])) continue;
    const double p = selectPrice(field, &s[j]);
    if (p > hi) hi = p;
    if (p < lo) lo = p;
    sum += std::fabs(p - selectPrice(field, &s[j - 1]));
    --c;
  }
  // No movement at all (or too little history): no value rather than a
  // division by a zero sum.
  if (c > 0 || std::fabs(sum) < kEpsilon) return false;
  *value = (hi - lo) / sum;
  return true;
}

void CDataVHFilter::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& s = pointsToRead(*source_);
  PointVector& own = getPoints();
  calculateTail(*this, first, last, s.size(), [&](int i) {
    own[i].valid = 0;
    // Bars before index period, and any non-positive period, have no value.
    if (i < params_.period || params_.period < 1 || !passes(s[i])) return;
    double value = 0.0;
    if (!valueAt(s, i, &value)) return;
    setSingleValue(&own[i], value);
    own[i].valid = 1;
  });
}

CDataDiffHighLow::CDataDiffHighLow(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  addSource(&source);
}

int CDataDiffHighLow::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, period_);
}

int CDataDiffHighLow::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                                int recalc) {
  int32_t period = 0;
  // The parameter block is a single int32_t.
  if (!readBlock(params, size, &period)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  period_ = period;
  if (recalc) calculate(-1, -1);
  return 1;
}

void CDataDiffHighLow::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& s = pointsToRead(*source_);
  PointVector& own = getPoints();
  // Each bar depends only on its own source bar. The high − low value is always passed through
  // toPercentOfBase, whatever the display setting.
  calculateBars<Reach::kRange>(*this, first, last, s.size(), [&](int i) {
    own[i].valid = 0;
    if (!passes(s[i])) return;
    setSingleValue(&own[i], s[i].high - s[i].low);
    own[i].valid = 1;
    toPercentOfBase(&own[i]);
  });
}

}  // namespace kelda::chart
