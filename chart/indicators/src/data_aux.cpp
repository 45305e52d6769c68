// The auxiliary series of composite indicators.
#include "chart/data_aux.h"

#include <algorithm>
#include <cstring>

#include "indicator_util.h"
#include "sliding_window.h"

namespace kelda::chart {

// Each difference series has two sources, `a` and `b`. Each bar subtracts `b`'s selected price
// from `a`'s.
CDataDifference::CDataDifference(CChart& chart, CData& a, CData& b) : CDataCommon(chart, 0, 2), a_(&a), b_(&b) {
  typeCode_ = kTypeCode;
  addSource(&a);
  addSource(&b);
}

int CDataDifference::getParams(VizorGraphParams*, void* params, int size) {
  // The block must be exactly one `field_` in size. Any other size, or a null buffer, returns 0
  // and writes nothing.
  if (params == nullptr || size != static_cast<int>(sizeof(field_))) return 0;
  std::memcpy(params, &field_, sizeof(field_));
  return 1;
}

int CDataDifference::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                               int recalc) {
  if (params == nullptr || size != static_cast<int>(sizeof(field_))) return 0;
  int32_t field = 0;
  std::memcpy(&field, params, sizeof(field));
  // The field is checked before the base `setParams` runs, so a field outside 1..6 leaves the
  // graph settings untouched as well.
  if (field < 1 || field > 6) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  field_ = field;
  // Passing -1, -1 recomputes every bar rather than a range.
  if (recalc) calculate(-1, -1);
  return 1;
}

void CDataDifference::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& a = pointsToRead(*a_);
  const PointVector& b = pointsToRead(*b_);
  PointVector& own = getPoints();
  // Bars stop at the shorter source. Each bar is cleared first and only set when both source
  // points pass, for example 10.5 - 10.2 = 0.3 for the chosen price.
  calculateBars<Reach::kRange>(*this, first, last, std::min(a.size(), b.size()), [&](int i) {
    own[i].valid = 0;
    if (!passes(a[i]) || !passes(b[i])) return;
    setSingleValue(&own[i], selectPrice(field_, &a[i]) - selectPrice(field_, &b[i]));
    own[i].valid = 1;
  });
}

namespace {

// The series of one price of each passing source bar, `price(bar)`; a bar
// past the source's points is emptied too.
template <class Price>
void priceOfBar(CDataCommon& series, int first, int last, CData& source, Price&& price) {
  const PointFilter passes(series);
  const PointVector& s = pointsToRead(source);
  PointVector& own = series.getPoints();
  // The limit is this series' own size rather than the source's. Bars past the source's end are
  // reached and cleared by the size check below.
  calculateBars<Reach::kRange>(series, first, last, own.size(), [&](int i) {
    own[i].valid = 0;
    if (i >= s.size() || !passes(s[i])) return;
    setSingleValue(&own[i], price(s[i]));
    own[i].valid = 1;
  });
}

}  // namespace

CDataMedianPrice::CDataMedianPrice(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  typeCode_ = kTypeCode;
  addSource(&source);
}

void CDataMedianPrice::calculate(int first, int last) {
  // The median is the midpoint of the bar's range, for example low 9 and high 11 give 10.
  priceOfBar(*this, first, last, *source_, [](const DataPoint& b) { return (b.low + b.high) * 0.5; });
}

CDataTypicalPrice::CDataTypicalPrice(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  typeCode_ = kTypeCode;
  addSource(&source);
}

void CDataTypicalPrice::calculate(int first, int last) {
  priceOfBar(*this, first, last, *source_, [](const DataPoint& b) { return typicalPrice(&b); });
}

CDataShift::CDataShift(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  // The shifted series takes its source's type code instead of one of its own.
  typeCode_ = source.typeCode();
  addSource(&source);
}

void CDataShift::calculate(int first, int last) {
  // Without a notice from the source, nothing is recomputed and nothing is passed on to
  // dependents.
  if (!takeSourceNotice(first, last)) return;
  const PointFilter passes(*this);
  const bool percent = percentShown(*this);
  const PointVector& s = pointsToRead(*source_);
  PointVector& own = getPoints();
  const int m = shiftCount();
  const int start = first == -1 ? 0 : std::max(first, 0);
  // The last m passing source points before the bar: the oldest of them is
  // the one shown (a negative count shows nothing).
  PassingWindow before(std::max(m, 1), s.size());
  // The window is prefilled with the passing points before `start`, so a partial recalculation
  // sees the same history as a full one.
  if (m > 0) before.fillAt(s, passes, start - 1);
  for (int i = start; i < own.size(); ++i) {
    own[i].valid = 0;
    if (i >= s.size()) continue;
    const bool passing = passes(s[i]);
    int taken = -1;
    // With a shift of 0, the bar shows its own close if it passes. Trace with m = 2 and every bar
    // passing: bars 0 and 1 find the window not full, and bar 2 shows bar 0's close.
    if (m == 0) {
      taken = passing ? i : -1;
    } else if (m > 0 && before.full()) {
      taken = before.oldest();
    }
    // A bar enters the window only after its own value is chosen, so the window always holds bars
    // strictly before `i`.
    if (m > 0 && passing) before.push(i);
    if (i < m - 1 || taken < 0) continue;
    setSingleValue(&own[i], s[taken].close);
    own[i].valid = 1;
    if (percent) toPercentOfBase(&own[i]);
  }
  updateHasData(first, last);
  // A partial change is reported from `start` to the last bar, because shifted values carry a
  // change onto later bars.
  notifyDependents(first == -1 ? -1 : start, first == -1 ? -1 : own.size() - 1);
}

}  // namespace kelda::chart
