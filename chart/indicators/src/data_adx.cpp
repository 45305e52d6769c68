// The directional movement chain.
#include "chart/data_adx.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "indicator_util.h"

namespace kelda::chart {

namespace {

// The extra byte of a movement point: 1 once its source bar passed the filter.
void setMark(DataPoint& p) {
  if (p.extra == nullptr) {
    const uint8_t mark = 1;
    setExtra(p, &mark, 1);
  } else {
    *static_cast<uint8_t*>(p.extra) = 1;
  }
}

bool isMarked(const DataPoint& p) { return p.extra != nullptr && *static_cast<const uint8_t*>(p.extra) == 1; }

// A full calculation of the chain's exponential average, not shown in
// percent, in one tight pass: the operations of CDataMA's calculation in its
// order, so that every value is the one it gives. A value needs a passing
// source point and n - 1 passing points before it; the first is the average
// run over every passing source point so far, each later one goes on from
// the series' last passing point. Rounded (the ADX), the whole number shown
// is the one the next value goes on from. The caller took the source notice;
// without a source the points stay as they are.
void exponentialWhole(CDataMA& series, CData* sourceSeries, bool rounded) {
  PointVector& points = series.getPoints();
  PointVector none;
  const PointVector& source = sourceSeries != nullptr ? sourceSeries->getPoints() : none;
  const int stop = std::min(points.size(), source.size()) - 1;
  const PointFilter passes(series);
  DataPoint* const own = points.begin();
  const DataPoint* const s = source.begin();
  const int n = series.maParams().period;
  const int field = series.maParams().field;
  const double older = static_cast<double>(n - 1);
  const double divisor = static_cast<double>(n) + 1.0;
  // The last passing point's close once there is one; until then the
  // average run over the passing source points so far.
  bool previous = false;
  double last = 0.0;
  double seed = 0.0;
  int passedBefore = 0;
  for (int i = 0; i <= stop; ++i) {
    DataPoint& p = own[i];
    p.valid = 0;
    if (!passes(s[i])) continue;
    const double price = selectPrice(field, &s[i]);
    if (!previous) seed = passedBefore == 0 ? price : (older * seed + 2.0 * price) / divisor;
    if (i >= n - 1 && (previous || passedBefore >= n - 1)) {
      double value = previous ? (older * last + 2.0 * price) / divisor : seed;
      setSingleValue(&p, value);
      p.valid = 1;
      if (rounded) value = roundClose(&p);
      if (passes(p)) {
        previous = true;
        last = value;
      }
    }
    ++passedBefore;
  }
  series.updateHasData(-1, -1);
  series.notifyDependents(-1, -1);
}

// The moving average's own calculation is wanted for a partial one, another
// method or percent.
bool takesTightPass(const CDataMA& series, int first) {
  return first == -1 && series.maParams().method == kMaExponential && !percentShown(series);
}

}  // namespace

CDataADX_DirectMovement::CDataADX_DirectMovement(CChart& chart, CData& source, bool plus)
    : CDataCommon(chart, 1, 1), source_(&source), direction_(plus ? 1 : 0) {
  typeCode_ = kAdxTypeCode;
  addSource(&source);
}

double CDataADX_DirectMovement::valueAt(const DataPoint& now, const DataPoint& before) const {
  const double up = now.high > before.high ? now.high - before.high : 0.0;
  const double down = now.low < before.low ? before.low - now.low : 0.0;
  const double plusMove = up > down ? up : 0.0;
  const double minusMove = down > up ? down : 0.0;
  const double range = std::max({std::fabs(now.high - now.low), std::fabs(now.high - before.close),
                                 std::fabs(now.low - before.close)});
  if (std::fabs(range) < kEpsilon) return 0.0;
  return (direction_ != 0 ? plusMove : minusMove) / range;
}

void CDataADX_DirectMovement::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& source = pointsToRead(*source_);
  // The points through plain pointers, which the loop keeps in registers.
  const DataPoint* const s = source.begin();
  DataPoint* const own = getPoints().begin();
  // The nearest passing source bar and the nearest marked point before the
  // bar, found once and then kept as the loop goes.
  int prev = -1;
  int marked = -1;
  auto prepare = [&](int from, int) {
    const int begin = std::min(from, source.size());
    prev = begin - 1;
    while (prev >= 0 && !passes(s[prev])) --prev;
    marked = begin - 1;
    while (marked >= 0 && !isMarked(own[marked])) --marked;
  };
  // A bar is also the previous bar of the next passing one: that one follows.
  calculateBars<Reach::kCarried>(
      *this, first, throughNextPassing(passes, source, first, last), source.size(),
      [&, s, own](int i) {
        DataPoint& p = own[i];
        p.valid = 0;
        if (!passes(s[i])) {
          // A mark from an earlier calculation stays.
          if (isMarked(p)) marked = i;
          return;
        }
        setMark(p);
        if (prev >= 0 && marked >= 0) {
          setSingleValue(&p, valueAt(s[i], s[prev]));
          p.valid = 1;
        }
        prev = i;
        marked = i;
      },
      prepare);
}

CDataADX_DirectIndex::CDataADX_DirectIndex(CChart& chart, CData& source, bool plus) : CDataMA(chart, nullptr) {
  typeCode_ = kAdxTypeCode;
  auto* movement = std::make_unique<CDataADX_DirectMovement>(chart, source, plus).release();
  addSource(movement);
  addCompanion(movement);
}

void CDataADX_DirectIndex::calculate(int first, int last) {
  if (!takesTightPass(*this, first)) {
    CDataMA::calculate(first, last);
    return;
  }
  if (!takeSourceNotice(first, last)) return;
  exponentialWhole(*this, maSource(), false);
}

CDataADX_DX::CDataADX_DX(CChart& chart, CData& source) : CDataCommon(chart, 0, 2) {
  typeCode_ = kAdxTypeCode;
  plus_ = std::make_unique<CDataADX_DirectIndex>(chart, source, true).release();
  minus_ = std::make_unique<CDataADX_DirectIndex>(chart, source, false).release();
  addSource(plus_);
  addSource(minus_);
  addCompanion(plus_);
  addCompanion(minus_);
}

int CDataADX_DX::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int) {
  if (!plus_->setParams(nullptr, params, size, checkOnly, 1)) return 0;
  if (!minus_->setParams(nullptr, params, size, checkOnly, 1)) return 0;
  return CDataCommon::setParams(graph, params, size, checkOnly, 1);
}

void CDataADX_DX::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& plus = pointsToRead(*plus_);
  const PointVector& minus = pointsToRead(*minus_);
  DataPoint* const own = getPoints().begin();
  const DataPoint* const p = plus.begin();
  const DataPoint* const m = minus.begin();
  // Either index may have changed a different stretch: recompute to the end.
  calculateBars<Reach::kTailFromFirst>(*this, first, last, std::min(plus.size(), minus.size()), [&, own, p, m](int i) {
    DataPoint& point = own[i];
    point.valid = 0;
    // A bar needs both directions.
    if (!passes(p[i]) || !passes(m[i])) return;
    const double sum = p[i].close + m[i].close;
    setSingleValue(&point, std::fabs(sum) < kEpsilon ? 0.0 : std::fabs(p[i].close - m[i].close) / sum * 100.0);
    point.valid = 1;
  });
}

CDataADX::CDataADX(CChart& chart, CData& source) : CDataMA(chart, nullptr) {
  typeCode_ = kTypeCode;
  setRounding(true);
  dx_ = std::make_unique<CDataADX_DX>(chart, source).release();
  addSource(dx_);
  addCompanion(dx_);
}

void CDataADX::calculate(int first, int last) {
  if (!takesTightPass(*this, first)) {
    CDataMA::calculate(first, last);
    return;
  }
  if (!takeSourceNotice(first, last)) return;
  exponentialWhole(*this, maSource(), true);
}

int CDataADX::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int) {
  if (!CDataMA::setParams(graph, params, size, checkOnly, 1)) return 0;
  return dx_->setParams(graph, params, size, checkOnly, 1);
}

}  // namespace kelda::chart
