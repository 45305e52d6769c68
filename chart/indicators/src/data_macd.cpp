// MACD and the MACD histogram.
#include "chart/data_macd.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "chart/chart.h"
#include "indicator_util.h"
#include "line_record.h"
#include "platform/last_error.h"

namespace kelda::chart {

namespace {

// Copies the MACD block's fast period, slow period, method, field and percent flag into the price
// oscillator's own block, in that member order; both setParams build the oscillator's parameters
// only through this.
PriceOscParams oscillatorBlock(const VizorMacdParams& p) {
  return PriceOscParams{p.fastPeriod, p.slowPeriod, p.method, p.field, p.percent};
}

// The stored block with the oscillator's and the signal average's live values.
VizorMacdParams liveBlock(VizorMacdParams stored, const PriceOscParams& osc, const MaParams& signal) {
  // The stored block is taken by value, so params_ itself is left as it is. The oscillator's
  // fields and the signal's period and method replace the stored ones, while every other member,
  // such as the signal colour, style and legend, keeps its stored value.
  stored.fastPeriod = osc.fastPeriod;
  stored.slowPeriod = osc.slowPeriod;
  stored.method = osc.method;
  stored.field = osc.field;
  stored.percent = osc.percent;
  // The signal average's field is not carried back, because both setParams always build the signal
  // average with field 4.
  stored.signalPeriod = signal.period;
  stored.signalMethod = signal.method;
  return stored;
}

}  // namespace

// A copy of the main graph block with the second line's own colour, style and legend, so the
// signal line is drawn like the MACD line apart from these three members. The legend is copied as
// a 66-element wide field, the length of both arrays.
VizorGraphParams secondLineGraph(const VizorGraphParams& graph, COLORREF colour, int32_t style,
                                 const char16_t (&legend)[66]) {
  VizorGraphParams out = graph;
  out.colour = colour;
  out.style = style;
  copyWideField(out.legend, 66, legend, 66);
  return out;
}

// The MACD's own points are the signal average, so the base gets no source here. The price
// oscillator made over `source` becomes its only source. The oscillator is held as a raw pointer,
// tagged with this series' id and registered as a companion.
CDataMACD::CDataMACD(CChart& chart, CData& source) : CDataMA(chart, nullptr) {
  typeCode_ = kTypeCode;
  oscillator_ = std::make_unique<CDataPriceOscillator>(chart, source).release();
  addSource(oscillator_);
  oscillator_->setOwnerId(id());
  addCompanion(oscillator_);
}

// The oscillator gets a graph of its own in the pane of the signal's graph, and the signal's
// legend is hidden. The pane is read before `graph` is moved into the base.
void CDataMACD::attachGraph(std::unique_ptr<CGraph> graph) {
  if (graph) {
    oscillator_->attachGraph(std::make_unique<CGraph>(chart(), *oscillator_, graph->pane()));
    graph->setLegendShown(false);
  }
  CDataMA::attachGraph(std::move(graph));
}

// Tells CDataMA::calculate whether the oscillator is shown in the same percent mode as this
// series; when it is, the signal's values are not turned into percent of base a second time.
bool CDataMACD::sourceInOwnPercent() const { return samePercentShown(*oscillator_, *this); }

int CDataMACD::lineCount(int* count) const {
  *count = 2;
  return 1;
}

// The caller's graph block is filled from the oscillator, which is the MACD line. The signal's
// graph block goes into a local, and its colour, style and legend reach the result only while this
// series has a graph.
int CDataMACD::getParams(VizorGraphParams* graphOut, void* params, int size) {
  if (params == nullptr || size != static_cast<int>(sizeof(VizorMacdParams))) return 0;
  VizorGraphParams own{};
  MaParams signal;
  PriceOscParams osc;
  if (!CDataMA::getParams(&own, &signal, sizeof(signal))) return 0;
  if (!oscillator_->getParams(graphOut, &osc, sizeof(osc))) return 0;
  VizorMacdParams out = liveBlock(params_, osc, signal);
  if (getGraph() != nullptr) {
    out.signalColour = own.colour;
    out.signalStyle = own.style;
    copyWideField(out.signalLegend, 66, own.legend, 66);
  }
  std::memcpy(params, &out, sizeof(out));
  return 1;
}

// Both parts are first asked with checkOnly 1 and recalc 0, so a block that either rejects changes
// nothing. Only then are they applied. The signal always averages field 4 and gets a graph block
// only when the caller gave one.
int CDataMACD::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  VizorMacdParams p;
  if (!readBlock(params, size, &p)) return 0;
  const MaParams signal{p.signalPeriod, p.signalMethod, 4};
  VizorGraphParams signalGraph{};
  if (graph != nullptr) signalGraph = secondLineGraph(*graph, p.signalColour, p.signalStyle, p.signalLegend);
  const VizorGraphParams* signalBlock = graph != nullptr ? &signalGraph : nullptr;
  const PriceOscParams osc = oscillatorBlock(p);
  if (!CDataMA::setParams(signalBlock, &signal, sizeof(signal), 1, 0) ||
      !oscillator_->setParams(graph, &osc, sizeof(osc), 1, 0)) {
    return 0;
  }
  if (checkOnly) return 1;
  params_ = p;
  // The signal's new period and method are set first, so when the oscillator recalculates and the
  // signal follows it, the signal already averages with them.
  CDataMA::setParams(signalBlock, &signal, sizeof(signal), 0, 0);
  // The oscillator recalculates in any case; the signal follows as its dependent.
  oscillator_->setParams(graph, &osc, sizeof(osc), 0, recalc);
  return 1;
}

// Searches only the chart's visible bars, clipped to the oscillator's size, for the first
// oscillator point at `barTime` that passes this series' filter; for example, first 100, count 50
// and 120 points give bars 100..119. Both records are then read at the same index j, in the
// oscillator and in the signal. When nothing is found, the last error is set to
// VIZOR_ERROR_NOT_FOUND and 0 is returned.
int CDataMACD::valuesAt(FILETIME barTime, VizorCandleQuery* query) {
  const PointFilter passes(*this);
  query->lineCount = 2;
  const CChart& c = chart();
  const PointVector& o = oscillator_->points();
  const int32_t first = std::max(c.firstInRange(), 0);
  const int32_t last = std::min(c.firstInRange() + c.countInRange() - 1, o.size() - 1);
  int32_t found = -1;
  for (int32_t i = first; i <= last && found < 0; ++i) {
    if (sameFileTime(o[i].time, barTime) && passes(o[i])) found = i;
  }
  const int32_t j = found < 0 ? -1 : findValidPoint(found, getGraph(), o);
  if (j < 0) {
    platform::set_last_error(VIZOR_ERROR_NOT_FOUND);
    return 0;
  }
  writeLineRecord(query->values[0], *oscillator_, o[j]);
  writeLineRecord(query->values[1], *this, points()[j]);
  return 1;
}

// Builds a chain of three series: the oscillator over the source, a CDataMA over the oscillator as
// the signal, and their difference. The loop tags all three with this series' id and registers
// each as a companion.
CDataMACDHistogram::CDataMACDHistogram(CChart& chart, CData& source) : CDataCommon(chart, 0, 1) {
  typeCode_ = kTypeCode;
  oscillator_ = std::make_unique<CDataPriceOscillator>(chart, source).release();
  signal_ = std::make_unique<CDataMA>(chart, oscillator_).release();
  difference_ = std::make_unique<CDataDifference>(chart, *oscillator_, *signal_).release();
  // Only the difference is a source: it reports after both of its inputs.
  addSource(difference_);
  for (CDataCommon* part : {static_cast<CDataCommon*>(oscillator_), static_cast<CDataCommon*>(signal_),
                            static_cast<CDataCommon*>(difference_)}) {
    part->setOwnerId(id());
    addCompanion(part);
  }
  // The histogram draws no signal line: no colour, style or legend of it.
  params_.signalColour = 0;
  params_.signalStyle = 0;
  params_.signalLegend[0] = 0;
}

// Reads the live oscillator and signal values without graph blocks and merges them into the stored
// block. That block is written out together with the result of the base's getParams, which fills
// the caller's graph block.
int CDataMACDHistogram::getParams(VizorGraphParams* graphOut, void* params, int size) {
  if (params == nullptr || size != static_cast<int>(sizeof(VizorMacdParams))) return 0;
  MaParams signal;
  PriceOscParams osc;
  if (!signal_->getParams(nullptr, &signal, sizeof(signal)) || !oscillator_->getParams(nullptr, &osc, sizeof(osc))) {
    return 0;
  }
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, liveBlock(params_, osc, signal));
}

// The signal and the oscillator are only checked here, but the base setParams is called with the
// caller's checkOnly, so it applies the graph block before params_ changes. The oscillator's
// recalculation then runs through the signal and the difference up to this series.
int CDataMACDHistogram::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                                  int recalc) {
  VizorMacdParams p;
  if (!readBlock(params, size, &p)) return 0;
  const MaParams signal{p.signalPeriod, p.signalMethod, 4};
  const PriceOscParams osc = oscillatorBlock(p);
  if (!signal_->setParams(nullptr, &signal, sizeof(signal), 1, 0) ||
      !oscillator_->setParams(nullptr, &osc, sizeof(osc), 1, 0) ||
      !CDataCommon::setParams(graph, params, size, checkOnly, recalc)) {
    return 0;
  }
  if (checkOnly) return 1;
  params_ = p;
  signal_->setParams(nullptr, &signal, sizeof(signal), 0, 0);
  oscillator_->setParams(nullptr, &osc, sizeof(osc), 0, recalc);
  return 1;
}

// Nothing is computed from the oscillator or the signal directly; the values are copied from the
// difference, which is this series' only source.
void CDataMACDHistogram::calculate(int first, int last) {
  // A price series over the difference.
  copyPriceSeries<Reach::kRangeAllInPercent>(*this, first, last, *difference_);
}

}  // namespace kelda::chart
