// The volume and Chaikin oscillators.
#include "chart/data_volume_osc.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "chart/data_accumulation.h"
#include "chart/data_volume.h"
#include "indicator_util.h"

namespace kelda::chart {

namespace {

// Applies an average block (no graph); the average recalculates.
void applyAverage(CDataMA& average, const MaParams& block) { average.setParams(nullptr, &block, sizeof(block), 0, 1); }

// The average only checks the block (checkOnly 1, recalc 0), so nothing changes.
bool averageAccepts(CDataMA& average, const MaParams& block) {
  return average.setParams(nullptr, &block, sizeof(block), 1, 0) != 0;
}

}  // namespace

CDataTwoAverageOscillator::CDataTwoAverageOscillator(CChart& chart, const OscillatorParams& defaults)
    : CDataCommon(chart, 0, 2), params_(defaults) {}

// longFirst changes only the order in which the two averages are added as sources.
void CDataTwoAverageOscillator::adoptAverages(CDataMA* shortAverage, CDataMA* longAverage, bool longFirst) {
  short_ = shortAverage;
  long_ = longAverage;
  addSource(longFirst ? long_ : short_);
  addSource(longFirst ? short_ : long_);
}

int CDataTwoAverageOscillator::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

// Each value is valueOf(short close, long close) at the same bar, converted to percent per point
// when the graph shows percent.
void CDataTwoAverageOscillator::calculate(int first, int last) {
  const PointFilter passes(*this);
  const bool percent = percentShown(*this);
  PointVector& own = getPoints();
  const PointVector& a = pointsToRead(*short_);
  const PointVector& b = pointsToRead(*long_);
  const bool keep = keepsBarsWithoutValue();
  // Either average may have changed a different stretch: on to the last bar.
  calculateBars<Reach::kTailFromFirst>(*this, first, last, std::min(a.size(), b.size()), [&](int i) {
    DataPoint& p = own[i];
    if (!passes(a[i]) || !passes(b[i])) {
      // With keepsBarsWithoutValue the point keeps whatever it held before.
      if (!keep) p.valid = 0;
      return;
    }
    setSingleValue(&p, valueOf(a[i].close, b[i].close));
    p.valid = 1;
    if (percent) toPercentOfBase(&p);
  });
}

// A volume series over the source feeds both averages, each set to its own period from the
// defaults {5, 10, 2, 4}.
CDataVolumeOsc::CDataVolumeOsc(CChart& chart, CData& source)
    : CDataTwoAverageOscillator(chart, OscillatorParams{5, 10, 2, 4}) {
  typeCode_ = kTypeCode;
  auto* volume = std::make_unique<CDataVolume>(chart, source).release();
  auto* shortAverage = std::make_unique<CDataMA>(chart, volume).release();
  applyAverage(*shortAverage, MaParams{params_.shortPeriod, params_.method, params_.field});
  auto* longAverage = std::make_unique<CDataMA>(chart, volume).release();
  applyAverage(*longAverage, MaParams{params_.longPeriod, params_.method, params_.field});
  adoptAverages(shortAverage, longAverage, true);
  for (CDataCommon* part : {static_cast<CDataCommon*>(volume), static_cast<CDataCommon*>(shortAverage),
                            static_cast<CDataCommon*>(longAverage)}) {
    part->setOwnerId(id());
    addCompanion(part);
  }
}

// The short average is taken in percent of the long one. Example: short 1200 and long 1000 give
// (1200 - 1000) / 1000 * 100 = 20.0. A long average below kEpsilon in size gives 0.
double CDataVolumeOsc::valueOf(double shortClose, double longClose) const {
  return std::fabs(longClose) < kEpsilon ? 0.0 : (shortClose - longClose) / longClose * 100.0;
}

// Both averages and the base are asked to check first, so a block any of them refuses changes
// nothing. Only then is params_ stored, the graph block applied and the averages applied with
// recalculation.
int CDataVolumeOsc::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                              int recalc) {
  OscillatorParams p;
  if (!readBlock(params, size, &p)) return 0;
  // The averages read the volume as a close.
  const MaParams shortBlock{p.shortPeriod, p.method, 4};
  const MaParams longBlock{p.longPeriod, p.method, 4};
  if (!averageAccepts(*short_, shortBlock) || !averageAccepts(*long_, longBlock) ||
      !CDataCommon::setParams(graph, params, size, 1, 0)) {
    return 0;
  }
  if (checkOnly) return 1;
  params_ = p;
  CDataCommon::setParams(graph, params, size, 0, recalc);
  applyAverage(*short_, shortBlock);
  applyAverage(*long_, longBlock);
  return 1;
}

CDataChaikinOscill::CDataChaikinOscill(CChart& chart, CData& source)
    : CDataTwoAverageOscillator(chart, OscillatorParams{3, 10, 2, 4}) {
  typeCode_ = kTypeCode;
  // Two separate accumulation series over the same source feed one average each.
  auto* firstLine = std::make_unique<CDataCumAD>(chart, source).release();
  auto* secondLine = std::make_unique<CDataCumAD>(chart, source).release();
  auto* shortAverage = std::make_unique<CDataMA>(chart, firstLine).release();
  applyAverage(*shortAverage, MaParams{params_.shortPeriod, params_.method, 4});
  auto* longAverage = std::make_unique<CDataMA>(chart, secondLine).release();
  applyAverage(*longAverage, MaParams{params_.longPeriod, params_.method, 4});
  adoptAverages(shortAverage, longAverage, false);
  for (CDataCommon* part : {static_cast<CDataCommon*>(firstLine), static_cast<CDataCommon*>(secondLine),
                            static_cast<CDataCommon*>(shortAverage), static_cast<CDataCommon*>(longAverage)}) {
    part->setOwnerId(id());
    addCompanion(part);
  }
}

// The value is the plain difference, for example 150 - 100 = 50.
double CDataChaikinOscill::valueOf(double shortClose, double longClose) const { return shortClose - longClose; }

int CDataChaikinOscill::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                                  int recalc) {
  OscillatorParams p;
  // A short period below 1 or above the long period is refused; equal periods pass. Here the
  // averages take the field from the block.
  if (!readBlock(params, size, &p) || p.shortPeriod < 1 || p.shortPeriod > p.longPeriod) return 0;
  const MaParams shortBlock{p.shortPeriod, p.method, p.field};
  const MaParams longBlock{p.longPeriod, p.method, p.field};
  if (!averageAccepts(*short_, shortBlock) || !averageAccepts(*long_, longBlock) ||
      !CDataCommon::setParams(graph, params, size, 1, 0)) {
    return 0;
  }
  if (checkOnly) return 1;
  CDataCommon::setParams(graph, params, size, 0, recalc);
  params_ = p;
  // The averages are applied last; their recalculation reaches this series as a dependent.
  applyAverage(*short_, shortBlock);
  applyAverage(*long_, longBlock);
  return 1;
}

}  // namespace kelda::chart
