// The parabolic SAR.
#include "chart/data_sar.h"

#include <algorithm>
#include <cstring>

#include "indicator_util.h"

namespace kelda::chart {

namespace {

// A point with no extra block, or one too small, yields a zeroed state, which reads as falling.
SarState stateOf(const DataPoint& p) {
  SarState s{};
  if (p.extra != nullptr && p.extraSize >= static_cast<int32_t>(sizeof(SarState))) std::memcpy(&s, p.extra, sizeof(s));
  return s;
}

// An existing block large enough is overwritten in place; otherwise setExtra attaches a new one.
void storeState(DataPoint& p, const SarState& s) {
  if (p.extra == nullptr || p.extraSize < static_cast<int32_t>(sizeof(SarState))) {
    setExtra(p, &s, static_cast<int32_t>(sizeof(s)));
  } else {
    std::memcpy(p.extra, &s, sizeof(s));
  }
}

}  // namespace

// Each point carries a SarState block of this size next to its value.
CDataParabolicSAR::CDataParabolicSAR(CChart& chart, CData& source)
    : CDataCommon(chart, static_cast<int32_t>(sizeof(SarState)), 1), source_(&source) {
  typeCode_ = kTypeCode;
  addSource(&source);
}

int CDataParabolicSAR::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataParabolicSAR::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                                 int recalc) {
  SarParams p;
  if (!readBlock(params, size, &p)) return 0;
  // The negated ranges also reject NaN, since every comparison with NaN is false.
  if (!(p.step >= 0.0001 && p.step <= 100.0) || !(p.maximum >= 0.01 && p.maximum <= 100.0)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  params_ = p;
  calculate(-1, -1);
  return 1;
}

// Seeds the series at the fifth passing point from the start. The SAR is the lowest low of those
// five points, and the state starts rising with the fifth point's high as extreme and step as
// factor. With fewer than five passing points there is no value.
bool CDataParabolicSAR::startAt(const PointVector& s, int i, double* value, SarState* state) const {
  const PointFilter passes(*this);
  int counted = 0;
  double lowest = 0.0;
  for (int j = 0; j <= i; ++j) {
    if (!passes(s[j])) continue;
    lowest = counted == 0 ? s[j].low : std::min(lowest, s[j].low);
    if (++counted == 5) {
      *value = lowest;
      *state = SarState{s[j].high, params_.step, 1};
      return true;
    }
  }
  return false;
}

// The factor grows by step but never past maximum: with step 0.02 and maximum 0.2, 0.18 becomes
// 0.2 and 0.2 stays 0.2.
double CDataParabolicSAR::raisedFactor(double factor) const {
  const double raised = factor + params_.step;
  return raised < params_.maximum ? raised : params_.maximum;
}

double CDataParabolicSAR::stepFrom(const PointVector& s, int i, int prev, int prev2, SarState* state) const {
  const PointVector& own = points();
  const SarState before = stateOf(own[prev]);
  const double sar = own[prev].close;
  // The classic step sar + factor × (extreme − sar). Sar 100, extreme 110 and factor 0.02 give
  // 100.2.
  double next = (before.extreme - sar) * before.factor + sar;
  *state = before;
  if (before.rising) {
    const double limit = prev2 >= 0 ? std::min(s[prev].low, s[prev2].low) : s[prev].low;
    // A rising SAR may not exceed the lows of the two previous points, nor drop below the previous
    // SAR. With a previous low of 99, 100.2 is cut to 99 and then raised back to 100.
    if (next > limit) next = limit;
    if (next < sar) next = sar;
    // Reversal: the new SAR is the higher of this bar's high and the old extreme. The state turns
    // falling, with this bar's low as extreme and the factor reset to step.
    if (sar >= s[i].low || next >= s[i].low) {
      *state = SarState{s[i].low, params_.step, 0};
      return std::max(s[i].high, before.extreme);
    }
    if (s[i].high > before.extreme) {
      state->factor = raisedFactor(before.factor);
      state->extreme = s[i].high;
    }
    return next;
  }
  // Falling mirror: the SAR is kept at or above the previous highs and at or below the previous
  // SAR, and it reverses when the bar's high reaches it.
  const double limit = prev2 >= 0 ? std::max(s[prev].high, s[prev2].high) : s[prev].high;
  if (next < limit) next = limit;
  if (next > sar) next = sar;
  if (sar <= s[i].high || next <= s[i].high) {
    *state = SarState{s[i].high, params_.step, 1};
    return std::min(s[i].low, before.extreme);
  }
  if (s[i].low < before.extreme) {
    state->factor = raisedFactor(before.factor);
    state->extreme = s[i].low;
  }
  return next;
}

void CDataParabolicSAR::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& s = pointsToRead(*source_);
  PointVector& own = getPoints();
  calculateTail(*this, first, last, s.size(), [&](int i) {
    own[i].valid = 0;
    if (!passes(s[i])) return;
    // Each step builds on the last valid point of this series, so bars that do not pass are
    // bridged.
    const int prev = lastValidBefore(own, i);
    int prev2 = prev < 0 ? -1 : lastValidBefore(own, prev);
    // The second-previous point only limits the SAR when it lies in the same trend as the previous
    // one.
    if (prev2 >= 0 && stateOf(own[prev2]).rising != stateOf(own[prev]).rising) prev2 = -1;
    double value = 0.0;
    SarState state{};
    if (prev < 0) {
      if (!startAt(s, i, &value, &state)) return;
    } else {
      value = stepFrom(s, i, prev, prev2, &state);
    }
    setSingleValue(&own[i], value);
    storeState(own[i], state);
    own[i].valid = 1;
  });
}

}  // namespace kelda::chart
