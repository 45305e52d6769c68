// The force index and its average.
#include "chart/data_force_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "indicator_util.h"

namespace kelda::chart {

CDataEFI::CDataEFI(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  addSource(&source);
}

int CDataEFI::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, field_);
}

int CDataEFI::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  int32_t field = 0;
  if (!readBlock(params, size, &field) || field < 1 || field > 6) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  field_ = field;
  if (recalc) calculate(-1, -1);
  return 1;
}

void CDataEFI::calculate(int first, int last) {
  const PointFilter passes(*this);
  const bool percent = percentShown(*this);
  const PointVector& s = pointsToRead(*source_);
  PointVector& own = getPoints();
  // A bar without a value here (its source does not pass, no passing bar
  // before it, a price of zero) is left as it is. In percent mode only the
  // points written now are converted: a kept one is in percent already.
  std::vector<uint8_t> written;
  // A bar is also the previous bar of the next passing one: that one follows.
  calculateBars<Reach::kCarried>(
      *this, first, throughNextPassing(passes, s, first, last), s.size(),
      [&](int i) {
        if (!passes(s[i])) return;
        int j = i - 1;
        while (j >= 0 && !passes(s[j])) --j;
        const double price = selectPrice(field_, &s[i]);
        if (j < 0 || std::fabs(price) < kEpsilon) return;
        DataPoint& p = own[i];
        setSingleValue(&p, (1.0 - selectPrice(field_, &s[j]) / price) * s[i].volume);
        p.valid = 1;
        if (percent) written[static_cast<size_t>(i)] = 1;
      },
      [&](int, int to) {
        if (percent) written.assign(static_cast<size_t>(std::max(to + 1, 0)), 0);
      },
      [&](int to) {
        for (int i = 0; i <= to; ++i) {
          if (written[static_cast<size_t>(i)]) toPercentOfBase(&own[i]);
        }
      });
}

CDataElderFI::CDataElderFI(CChart& chart, CData& source) : CDataCommon(chart, 0, 1) {
  typeCode_ = kTypeCode;
  force_ = std::make_unique<CDataEFI>(chart, source).release();
  force_->setOwnerId(id());
  addCompanion(force_);
  average_ = std::make_unique<CDataMA>(chart, force_).release();
  average_->setOwnerId(id());
  addSource(average_);
  addCompanion(average_);
}

int CDataElderFI::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataElderFI::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                            int recalc) {
  ElderForceParams p;
  if (!readBlock(params, size, &p) || p.period < 1) return 0;
  const MaParams ma{p.period, p.method, p.field};
  if (!force_->setParams(nullptr, &p.field, sizeof(p.field), 1, 0) ||
      !average_->setParams(nullptr, &ma, sizeof(ma), 1, 0) || !CDataCommon::setParams(graph, params, size, 1, 0)) {
    return 0;
  }
  if (checkOnly) return 1;
  params_ = p;
  CDataCommon::setParams(graph, params, size, 0, recalc);
  // The average follows the force index through the dependents.
  average_->setParams(nullptr, &ma, sizeof(ma), 0, 0);
  force_->setParams(nullptr, &p.field, sizeof(p.field), 0, 1);
  return 1;
}

void CDataElderFI::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& m = pointsToRead(*average_);
  PointVector& own = getPoints();
  calculateBars<Reach::kRange>(*this, first, last, m.size(), [&](int i) {
    DataPoint& p = own[i];
    p.valid = 0;
    if (!passes(m[i])) return;
    setSingleValue(&p, m[i].close);
    p.valid = 1;
    toPercentOfBase(&p);
  });
}

}  // namespace kelda::chart
