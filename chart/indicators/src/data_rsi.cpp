// The relative strength index and its two smoothed halves.
#include "chart/data_rsi.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "indicator_util.h"

namespace kelda::chart {

namespace {

int checkRsiParams(const RsiParams& p) { return p.period >= 2 && p.field >= 1 && p.field <= 6 ? 1 : 0; }

}  // namespace

CDataRSIUpDown::CDataRSIUpDown(CChart& chart, CData& source, bool up)
    : CDataCommon(chart, 0, 1), source_(&source), up_(up) {
  addSource(&source);
}

int CDataRSIUpDown::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataRSIUpDown::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                              int recalc) {
  RsiParams p;
  if (!readBlock(params, size, &p) || !checkRsiParams(p)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  params_ = p;
  calculate(-1, -1);
  return 1;
}

double CDataRSIUpDown::move(const DataPoint& later, const DataPoint& earlier) const {
  const double d = selectPrice(params_.field, &later) - selectPrice(params_.field, &earlier);
  if (up_) return d > 0.0 ? d : 0.0;
  return d < 0.0 ? -d : 0.0;
}

bool CDataRSIUpDown::seedValue(const PointVector& s, int i, double* value) const {
  const PointFilter passes(*this);
  const int wanted = params_.period - 1;
  int counted = 0;
  int previous = -1;
  double sum = 0.0;
  for (int k = 0; k <= i && counted < wanted; ++k) {
    if (!passes(s[k])) continue;
    if (previous >= 0) {
      sum += move(s[k], s[previous]);
      ++counted;
    }
    previous = k;
  }
  if (counted < wanted) return false;
  *value = sum / static_cast<double>(wanted);
  return true;
}

namespace {

// One half's smoothing over the bars from..stop: each passing source point
// moves the half from its value at the series' previous passing point
// (tracked through the pass, found once before it); seed(i, &value) gives
// the first value. Flattened and out of line: the previous point and its
// value stay in registers, the points are read and written through plain
// pointers (a point's valid byte may alias any member).
template <bool kUp, class Seed>
[[gnu::flatten, gnu::noinline]] void smoothPass(const PointVector& source, PointVector& own, PointFilter passes,
                                                int32_t field, int32_t n, int from, int stop, Seed&& seed) {
  const DataPoint* s = source.begin();
  DataPoint* out = own.begin();
  int previous = passingBack(passes, own, from - 1, 1);
  double last = previous >= 0 ? out[previous].close : 0.0;
  const double kept = static_cast<double>(n - 1);
  const double nd = static_cast<double>(n);
  for (int i = from; i <= stop; ++i) {
    DataPoint& p = out[i];
    p.valid = 0;
    if (i < n - 1 || !passes(s[i])) continue;
    double value = 0.0;
    if (previous >= 0) {
      const double d = selectPrice(field, &s[i]) - selectPrice(field, &s[previous]);
      const double move = kUp ? (d > 0.0 ? d : 0.0) : (d < 0.0 ? -d : 0.0);
      value = (move + kept * last) / nd;
    } else if (!seed(i, &value)) {
      continue;
    }
    setSingleValue(&p, value);
    p.valid = 1;
    if (passes(p)) previous = i, last = value;
  }
}

}  // namespace

void CDataRSIUpDown::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& s = pointsToRead(*source_);
  PointVector& own = getPoints();
  const int n = params_.period;
  const int32_t field = params_.field;
  auto seed = [&](int i, double* value) { return seedValue(s, i, value); };
  calculateRange<Reach::kTailFromFirst>(*this, first, last, [&](int from, int to) {
    const int stop = std::min(to, s.size() - 1);
    if (up_) {
      smoothPass<true>(s, own, passes, field, n, from, stop, seed);
    } else {
      smoothPass<false>(s, own, passes, field, n, from, stop, seed);
    }
  });
}

CDataRSI::CDataRSI(CChart& chart, CData& source) : CDataCommon(chart, 0, 2) {
  typeCode_ = kTypeCode;
  up_ = std::make_unique<CDataRSIUpDown>(chart, source, true).release();
  addSource(up_);
  down_ = std::make_unique<CDataRSIUpDown>(chart, source, false).release();
  addSource(down_);
  for (CDataRSIUpDown* half : {up_, down_}) {
    half->setOwnerId(id());
    addCompanion(half);
  }
}

int CDataRSI::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataRSI::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  RsiParams p;
  if (!readBlock(params, size, &p) || !checkRsiParams(p)) return 0;
  if (!CDataCommon::setParams(graph, params, size, 1, 0) || !up_->setParams(nullptr, &p, size, 1, 0) ||
      !down_->setParams(nullptr, &p, size, 1, 0)) {
    return 0;
  }
  if (checkOnly) return 1;
  params_ = p;
  CDataCommon::setParams(graph, params, size, 0, 0);
  // Each half recalculates and reports: the second report completes this
  // series' cycle.
  up_->setParams(nullptr, &p, size, 0, recalc);
  down_->setParams(nullptr, &p, size, 0, recalc);
  return 1;
}

void CDataRSI::calculate(int first, int last) {
  const PointFilter passes(*this);
  const bool percent = percentShown(*this);
  // Plain pointers: a point's valid byte may alias the vectors' members.
  const DataPoint* u = pointsToRead(*up_).begin();
  const DataPoint* d = pointsToRead(*down_).begin();
  DataPoint* own = getPoints().begin();
  // Each half reports the bars from its range to the end.
  const int sourceSize = std::min(up_->getPoints().size(), down_->getPoints().size());
  calculateBars<Reach::kTailFromFirst>(*this, first, last, sourceSize, [&](int i) {
    DataPoint& p = own[i];
    p.valid = 0;
    if (!passes(u[i]) || !passes(d[i])) return;
    const double s = d[i].close + u[i].close;
    if (std::fabs(s) < kEpsilon || s < 0.0) {
      p.valid = 0;
    } else {
      setSingleValue(&p, u[i].close / s * 100.0);
      p.valid = 1;
    }
    if (percent) toPercentOfBase(&p);
  });
}

}  // namespace kelda::chart
