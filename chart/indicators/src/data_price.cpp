// The candle series of a security.
#include "chart/data_price.h"

#include "indicator_util.h"

namespace kelda::chart {

CDataPrice::CDataPrice(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  typeCode_ = kTypeCode;
  addSource(&source);
}

int CDataPrice::hasData() const { return source_->hasData(); }

void CDataPrice::calculate(int first, int last) {
  // A bar's point is its source's bar alone: a tick writes one point.
  const PointVector& source = pointsToRead(*source_);
  PointVector& points = pointsToWrite(first);
  const PriceCopy copy(*this);
  const PointFilter passes(*source_);
  calculateBars<Reach::kRange>(*this, first, last, source.size(), [&](int i) {
    DataPoint& p = points[i];
    const DataPoint& s = source[i];
    p.valid = 0;
    if (!passes(s)) return;
    p.valid = 1;
    copy(s, &p);
  });
}

int CDataPrice::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  if (size != 0) return 0;  // the kind takes no parameter block
  if (!CData::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (!checkOnly && recalc) calculate(-1, -1);
  return 1;
}

}  // namespace kelda::chart
