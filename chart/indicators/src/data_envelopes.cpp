// The envelopes and their lines.
#include "chart/data_envelopes.h"

#include <cmath>
#include <memory>

#include "chart/wide_text.h"
#include "indicator_util.h"

namespace kelda::chart {

// The line scales a single middle series, which is registered as its only source.
CDataEnvelopLine::CDataEnvelopLine(CChart& chart, CData& middle) : CDataCommon(chart, 0, 1), middle_(&middle) {
  addSource(&middle);
}

int CDataEnvelopLine::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, k_);
}

int CDataEnvelopLine::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                                int recalc) {
  float k = 0.0f;
  // The factor is read before the base block is stored, so a bad block leaves everything
  // unchanged.
  if (!readBlock(params, size, &k)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  k_ = k;
  // With recalc set, the whole series is recomputed directly, since first and last are -1.
  if (recalc) calculate(-1, -1);
  return 1;
}

void CDataEnvelopLine::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& m = pointsToRead(*middle_);
  PointVector& own = getPoints();
  // Single precision first, then widened: the lines sit exactly where the
  // float factor puts them.
  const float factor = k_ * 0.01f + 1.0f;
  calculateBars<Reach::kRange>(*this, first, last, m.size(), [&](int i) {
    // The point is cleared first, so every early return below leaves the bar invalid.
    own[i].valid = 0;
    if (!passes(m[i])) return;
    // A factor that is not a number, or an infinite one, draws no line.
    const double value = static_cast<double>(factor) * m[i].close;
    if (!std::isfinite(value)) return;
    setSingleValue(&own[i], value);
    own[i].valid = 1;
    toPercentOfBase(&own[i]);
  });
}

// The average is configured from the default params_ before it is registered as a source.
CDataEnvelops::CDataEnvelops(CChart& chart, CData& source) : CDataBands(chart) {
  typeCode_ = kTypeCode;
  average_ = std::make_unique<CDataMA>(chart, &source).release();
  const MaParams ma{params_.period, params_.method, params_.field};
  average_->setParams(nullptr, &ma, sizeof(ma), 0, 0);
  addSource(average_);
  upper_ = std::make_unique<CDataEnvelopLine>(chart, *average_).release();
  lower_ = std::make_unique<CDataEnvelopLine>(chart, *average_).release();
  const float down = -params_.k;
  // The lower line's factor is the negated k, so the two lines sit symmetrically around the
  // average.
  lower_->setParams(nullptr, &down, sizeof(down), 0, 0);
  for (CDataCommon* part : {static_cast<CDataCommon*>(average_), static_cast<CDataCommon*>(upper_),
                            static_cast<CDataCommon*>(lower_)}) {
    part->setOwnerId(id());
    addCompanion(part);
  }
  // Each line names the owner as its companion, in addition to being one of the owner's
  // companions.
  upper_->addCompanion(this);
  lower_->addCompanion(this);
}

int CDataEnvelops::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

namespace {

// The caller's graph block is copied, and only its legend is replaced, at most 66 wide characters.
VizorGraphParams withLegend(const VizorGraphParams& graph, const char16_t* legend) {
  VizorGraphParams out = graph;
  copyWideText(out.legend, legend, 66);
  return out;
}

}  // namespace

int CDataEnvelops::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                             int recalc) {
  EnvelopesParams p;
  if (!readBlock(params, size, &p)) return 0;
  const MaParams ma{p.period, p.method, p.field};
  const float up = p.k;
  const float down = -p.k;
  VizorGraphParams upGraph{};
  VizorGraphParams downGraph{};
  if (graph != nullptr) {
    upGraph = withLegend(*graph, u"Envelops Upper");
    downGraph = withLegend(*graph, u"Envelops Lower");
  }
  const VizorGraphParams* upBlock = graph != nullptr ? &upGraph : nullptr;
  const VizorGraphParams* downBlock = graph != nullptr ? &downGraph : nullptr;
  // All parts and the base block are validated with checkOnly first. Nothing is stored unless
  // every check passes.
  if (!average_->setParams(nullptr, &ma, sizeof(ma), 1, 0) || !upper_->setParams(upBlock, &up, sizeof(up), 1, 0) ||
      !lower_->setParams(downBlock, &down, sizeof(down), 1, 0) || !CDataCommon::setParams(graph, params, size, 1, 0)) {
    return 0;
  }
  if (checkOnly) return 1;
  // Lines and base are stored without recalculating. The recalculation is left to the average,
  // which is committed last.
  upper_->setParams(upBlock, &up, sizeof(up), 0, 0);
  lower_->setParams(downBlock, &down, sizeof(down), 0, 0);
  CDataCommon::setParams(graph, params, size, 0, 0);
  params_ = p;
  // The average recalculates (when asked); the lines and the middle follow
  // as its dependents.
  average_->setParams(nullptr, &ma, sizeof(ma), 0, recalc);
  return 1;
}

}  // namespace kelda::chart
