// The Elder ray and its bull and bear power rays.
#include "chart/data_elder_ray.h"

#include <algorithm>
#include <memory>

#include "chart/graph.h"
#include "chart/wide_text.h"
#include "composite_lines.h"
#include "indicator_util.h"

namespace kelda::chart {

// The ray reads two series, the price source and the moving average, and registers both as
// sources.
CDataRay::CDataRay(CChart& chart, CData& source, CDataMA& average, Kind kind)
    : CDataCommon(chart, 0, 2), kind_(kind), source_(&source), average_(&average) {
  addSource(&source);
  addSource(&average);
}

int CDataRay::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

// The ray block is read first, so a short or malformed block is rejected before the base class
// stores anything. With checkOnly set, only validation happens and params_ is left unchanged.
int CDataRay::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  RayParams p;
  if (!readBlock(params, size, &p)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  params_ = p;
  if (recalc) recalculate();
  return 1;
}

void CDataRay::calculate(int first, int last) {
  const PointFilter passes(*this);
  PointVector& own = getPoints();
  const PointVector& s = pointsToRead(*source_);
  const PointVector& m = pointsToRead(*average_);
  // The loop is bounded by the shorter of the two series, so every index i is valid in both s and
  // m.
  calculateBars<Reach::kTailFromFirst>(*this, first, last, std::min(s.size(), m.size()), [&](int i) {
    DataPoint& p = own[i];
    p.valid = 0;
    // A bar is invalid unless both the average point and the price point pass the filter.
    if (!passes(m[i]) || !passes(s[i])) return;
    // Bull power uses the bar's high and bear power uses its low, each taken over the average's
    // close. For example, with high 105, low 97 and average 100, bull gives 5 and bear gives -3.
    const double price = kind_ == kBull ? s[i].high : s[i].low;
    setSingleValue(&p, price - m[i].close);
    p.valid = 1;
    toPercentOfBase(&p);
  });
}

CDataElderRay::CDataElderRay(CChart& chart, CData& source) : CDataCommon(chart, 0, 1) {
  typeCode_ = kTypeCode;
  // Until the first setParams the average keeps its own defaults.
  average_ = std::make_unique<CDataMA>(chart, &source).release();
  addSource(average_);
  bull_ = std::make_unique<CDataRay>(chart, source, *average_, CDataRay::kBull).release();
  // Each ray lists the owner as its companion, and the loop below makes every part a companion of
  // the owner.
  bull_->addCompanion(this);
  bear_ = std::make_unique<CDataRay>(chart, source, *average_, CDataRay::kBear).release();
  bear_->addCompanion(this);
  for (CDataCommon* part :
       {static_cast<CDataCommon*>(average_), static_cast<CDataCommon*>(bull_), static_cast<CDataCommon*>(bear_)}) {
    part->setOwnerId(id());
    addCompanion(part);
  }
}

void CDataElderRay::attachGraph(std::unique_ptr<CGraph> graph) {
  // The part graphs are attached while graph still owns its object; after the std::move on the
  // next line it is empty.
  if (graph) attachPartGraphs(chart(), *graph, {bull_, bear_});
  CDataCommon::attachGraph(std::move(graph));
}

// Each call alternates between the two rays and records the returned id in params_, so getParams
// reports it.
int32_t CDataElderRay::nextRayId() {
  const bool bull = nextIsBull_;
  nextIsBull_ = !nextIsBull_;
  if (bull) return params_.bullRayId = bull_->id();
  return params_.bearRayId = bear_->id();
}

int CDataElderRay::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataElderRay::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                             int recalc) {
  ElderRayParams p;
  if (!readBlock(params, size, &p)) return 0;
  const MaParams ma{p.period, p.method, p.field};
  const RayParams bullBlock{p.bullColour, p.bullStyle};
  const RayParams bearBlock{p.bearColour, p.bearStyle};
  VizorGraphParams bullGraph{};
  VizorGraphParams bearGraph{};
  // Each ray gets a copy of the caller's graph block with its own colour, style and legend.
  // Without a graph block, the rays get none either.
  if (graph != nullptr) {
    bullGraph = *graph;
    bullGraph.colour = p.bullColour;
    bullGraph.style = p.bullStyle;
    copyWideField(bullGraph.legend, 66, u"Bull power", 66);
    bearGraph = *graph;
    bearGraph.colour = p.bearColour;
    bearGraph.style = p.bearStyle;
    copyWideField(bearGraph.legend, 66, u"Bear power", 66);
  }
  const VizorGraphParams* bullIn = graph != nullptr ? &bullGraph : nullptr;
  const VizorGraphParams* bearIn = graph != nullptr ? &bearGraph : nullptr;
  // Every part is validated with checkOnly before anything is stored, so a rejection by any one of
  // them leaves all of them unchanged.
  if (!average_->setParams(nullptr, &ma, sizeof(ma), 1, 0) ||
      !bull_->setParams(bullIn, &bullBlock, sizeof(bullBlock), 1, 0) ||
      !bear_->setParams(bearIn, &bearBlock, sizeof(bearBlock), 1, 0) ||
      !CDataCommon::setParams(graph, params, size, 1, 0)) {
    return 0;
  }
  if (checkOnly) return 1;
  bull_->setParams(bullIn, &bullBlock, sizeof(bullBlock), 0, 0);
  bear_->setParams(bearIn, &bearBlock, sizeof(bearBlock), 0, 0);
  CDataCommon::setParams(graph, params, size, 0, 0);
  // The ray ids are the factory's answers, not the caller's.
  p.bearRayId = params_.bearRayId;
  p.bullRayId = params_.bullRayId;
  params_ = p;
  if (const CGraph* own = getGraph(); own != nullptr) {
    // The rays go to the panes after the owner's: owner pane 3 puts bull in 4 and bear in 5.
    if (CGraph* g = bull_->getGraph(); g != nullptr) g->setPane(own->paneId() + 1);
    if (CGraph* g = bear_->getGraph(); g != nullptr) g->setPane(own->paneId() + 2);
  }
  // The average is committed last and recalculates only when recalc is set.
  average_->setParams(nullptr, &ma, sizeof(ma), 0, recalc);
  if (recalc) {
    // Each ray waits for the price series too: the owner completes their cycle.
    bull_->recalculate();
    bear_->recalculate();
  }
  return 1;
}

void CDataElderRay::calculate(int first, int last) {
  // The Elder ray's own line is a price series over the average.
  copyPriceSeries<Reach::kRange>(*this, first, last, *average_);
}

}  // namespace kelda::chart
