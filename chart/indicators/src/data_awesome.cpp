// The awesome and accelerator oscillators.
#include "chart/data_awesome.h"

#include <algorithm>
#include <memory>

#include "chart/data_aux.h"
#include "indicator_util.h"

namespace kelda::chart {

CDataAO::CDataAO(CChart& chart, CData& source) : CDataCommon(chart, 0, 2) {
  typeCode_ = kTypeCode;
  // The chain runs median price, then two averages over it, then their difference in this series.
  median_ = std::make_unique<CDataMedianPrice>(chart, source).release();
  // Until the first setParams both averages keep the average's defaults.
  fast_ = std::make_unique<CDataMA>(chart, median_).release();
  slow_ = std::make_unique<CDataMA>(chart, median_).release();
  // Only the two averages are sources. The median reaches this series through them.
  addSource(fast_);
  addSource(slow_);
  // Each part is stamped with this series' id and kept as a companion.
  for (CDataCommon* part :
       {static_cast<CDataCommon*>(median_), static_cast<CDataCommon*>(fast_), static_cast<CDataCommon*>(slow_)}) {
    part->setOwnerId(id());
    addCompanion(part);
  }
}

int CDataAO::getParams(VizorGraphParams* graphOut, void* params, int size) {
  // `writeBlock` writes `params_` out, combined with the base result.
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataAO::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  AwesomeParams p;
  if (!readBlock(params, size, &p)) return 0;
  // Both averages take the same method and field and differ only in period.
  const MaParams fast{p.fastPeriod, p.method, p.field};
  const MaParams slow{p.slowPeriod, p.method, p.field};
  // All three parts are checked in check-only mode before any of them changes. A block one of them
  // rejects leaves every part as it was.
  if (!fast_->setParams(nullptr, &fast, sizeof(fast), 1, 0) || !slow_->setParams(nullptr, &slow, sizeof(slow), 1, 0) ||
      !CDataCommon::setParams(graph, params, size, 1, 0)) {
    return 0;
  }
  if (checkOnly) return 1;
  // The price field is read by the calculation that the averages start.
  params_ = p;
  CDataCommon::setParams(graph, params, size, 0, recalc);
  // The fast average is set and recalculated before the slow one. Each passes its change on to
  // this series as a source.
  fast_->setParams(nullptr, &fast, sizeof(fast), 0, 1);
  slow_->setParams(nullptr, &slow, sizeof(slow), 0, 1);
  return 1;
}

void CDataAO::calculate(int first, int last) {
  const PointFilter passes(*this);
  PointVector& own = getPoints();
  const PointVector& f = pointsToRead(*fast_);
  const PointVector& s = pointsToRead(*slow_);
  // Bars stop at the shorter average. For example, fast 12.0 and slow 11.5 give 0.5, which is then
  // turned into a percent of base on every valid bar.
  calculateBars<Reach::kTailFromFirst>(*this, first, last, std::min(f.size(), s.size()), [&](int i) {
    DataPoint& p = own[i];
    p.valid = 0;
    if (!passes(f[i]) || !passes(s[i])) return;
    setSingleValue(&p, selectPrice(params_.field, &f[i]) - selectPrice(params_.field, &s[i]));
    p.valid = 1;
    toPercentOfBase(&p);
  });
}

// The chain runs awesome oscillator, then an average of it, then their difference here.
CDataAC::CDataAC(CChart& chart, CData& source) : CDataCommon(chart, 0, 1) {
  typeCode_ = kTypeCode;
  oscillator_ = std::make_unique<CDataAO>(chart, source).release();
  // Only the average is a source of this series. The oscillator is read in `calculate` but reaches
  // this series through the average.
  average_ = std::make_unique<CDataMA>(chart, oscillator_).release();
  addSource(average_);
  for (CDataCommon* part : {static_cast<CDataCommon*>(oscillator_), static_cast<CDataCommon*>(average_)}) {
    part->setOwnerId(id());
    addCompanion(part);
  }
}

int CDataAC::getParams(VizorGraphParams* graphOut, void* params, int size) {
  // The oscillator's block (the oscillator inside has no graph) and this
  // series' own graph block, so that what is read is taken back by a set.
  if (params == nullptr || size != static_cast<int>(sizeof(AwesomeParams))) return 0;
  // The graph block is filled only when one is asked for.
  if (graphOut != nullptr && !CDataCommon::getParams(graphOut, nullptr, 0)) return 0;
  return oscillator_->getParams(nullptr, params, size);
}

int CDataAC::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  AwesomeParams p;
  if (!readBlock(params, size, &p)) return 0;
  // The smoothing period is the fixed `kSmoothing`. Only the method and field come from the block.
  const MaParams smoothing{kSmoothing, p.method, p.field};
  if (!oscillator_->setParams(nullptr, params, size, 1, 0) ||
      !average_->setParams(nullptr, &smoothing, sizeof(smoothing), 1, 0) ||
      !CDataCommon::setParams(graph, params, size, 1, 0)) {
    return 0;
  }
  if (checkOnly) return 1;
  CDataCommon::setParams(graph, params, size, 0, recalc);
  // The average follows the oscillator, and this series the average.
  average_->setParams(nullptr, &smoothing, sizeof(smoothing), 0, 0);
  // Only the oscillator is told to recalculate. Its notice then reaches the average and, through
  // it, this series.
  oscillator_->setParams(nullptr, params, size, 0, 1);
  return 1;
}

void CDataAC::calculate(int first, int last) {
  const PointFilter passes(*this);
  // The price field is taken from the oscillator's stored parameters, since this series keeps none
  // of its own.
  const int32_t field = oscillator_->params().field;
  const PointVector& o = pointsToRead(*oscillator_);
  const PointVector& m = pointsToRead(*average_);
  PointVector& own = getPoints();
  calculateBars<Reach::kRange>(*this, first, last, std::min(o.size(), m.size()), [&](int i) {
    DataPoint& p = own[i];
    p.valid = 0;
    if (!passes(o[i]) || !passes(m[i])) return;
    setSingleValue(&p, selectPrice(field, &o[i]) - selectPrice(field, &m[i]));
    p.valid = 1;
    toPercentOfBase(&p);
  });
}

}  // namespace kelda::chart
