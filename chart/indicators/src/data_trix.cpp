// The triple-average rate of change.
#include "chart/data_trix.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "indicator_util.h"

namespace kelda::chart {

CDataTRIX::CDataTRIX(CChart& chart, CData& source) : CDataCommon(chart, 0, 1) {
  typeCode_ = kTypeCode;
  CData* below = &source;
  for (CDataMA*& average : averages_) {
    average = std::make_unique<CDataMA>(chart, below).release();
    average->setOwnerId(id());
    below = average;
  }
  addSource(averages_[2]);
  for (CDataMA* average : averages_) addCompanion(average);
}

int CDataTRIX::getParams(VizorGraphParams* graphOut, void* params, int size) {
  if (params == nullptr || size != static_cast<int>(sizeof(MaParams))) return 0;
  if (!CDataCommon::getParams(graphOut, params, size)) return 0;
  return averages_[2]->getParams(nullptr, params, size);
}

int CDataTRIX::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  // A block the averages refuse leaves the graph block as it was too.
  if (!CDataCommon::setParams(graph, params, size, 1, recalc)) return 0;
  for (CDataMA* average : averages_) {
    if (!average->setParams(nullptr, params, size, 1, 1)) return 0;
  }
  if (checkOnly) return 1;
  CDataCommon::setParams(graph, params, size, 0, recalc);
  // Each average recalculates; the change reaches this series as a dependent.
  for (CDataMA* average : averages_) average->setParams(nullptr, params, size, 0, 1);
  return 1;
}

void CDataTRIX::calculate(int first, int last) {
  const PointFilter passes(*this);
  PointVector& own = getPoints();
  const PointVector& s = averages_[2]->getPoints();
  // A change at bar i moves the rate at the next passing bar too: every bar
  // from the range on is recomputed.
  calculateTail(*this, first, last, s.size(), [&](int i) {
    DataPoint& p = own[i];
    p.valid = 0;
    if (!passes(s[i])) return;
    int j = i - 1;
    while (j >= 0 && !passes(s[j])) --j;
    if (j < 0) return;
    const double previous = s[j].close;
    setSingleValue(&p, std::fabs(previous) < kEpsilon ? 0.0 : (s[i].close - previous) / previous * 100.0);
    p.valid = 1;
  });
}

}  // namespace kelda::chart
