// The running volume and accumulation totals.
#include "chart/data_accumulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "indicator_util.h"

namespace kelda::chart {

namespace {

// One calculation of a running total over the tail from `first` (bar 0 in
// percent mode) to the last bar. A bar whose source point does not pass is
// left as it is, values and valid byte. In percent mode such a kept point
// already holds its value in percent of the base: the percent pass converts
// only the points this run wrote, and a total continued from a kept point
// takes its value back out of percent.
class TotalRun {
 public:
  explicit TotalRun(CDataCommon& series) : series_(series), percent_(percentShown(series)) {
    if (percent_) {
      base_ = series.getGraph()->params().percentBase;
      scale_ = std::fabs(base_);
    }
  }

  // computeBar(i) answers whether it wrote point i.
  template <class ComputeBar>
  void run(int first, int last, int sourceSize, ComputeBar&& computeBar) {
    calculateBars<Reach::kTail>(
        series_, first, last, sourceSize,
        [&](int i) {
          const bool wrote = computeBar(i);
          if (percent_ && wrote) written_[static_cast<size_t>(i)] = 1;
        },
        [&](int, int to) {
          if (percent_) written_.assign(static_cast<size_t>(to) + 1, 0);
        },
        [&](int to) {
          PointVector& own = series_.getPoints();
          for (int i = 0; i <= to && i < own.size(); ++i) {
            if (written_[static_cast<size_t>(i)] && own[i].valid) series_.toPercentOfBase(&own[i]);
          }
        });
  }

  // The total point k holds (0.0 for none): a kept point's percent value is
  // taken back to the total it stands for.
  double total(int k) const {
    if (k < 0) return 0.0;
    const double close = series_.points()[k].close;
    if (!percent_ || written_[static_cast<size_t>(k)]) return close;
    return scale_ < kEpsilon ? 0.0 : close / 100.0 * scale_ + base_;
  }

 private:
  CDataCommon& series_;
  bool percent_;
  double base_ = 0.0;
  double scale_ = 0.0;
  std::vector<uint8_t> written_;
};

}  // namespace

CDataCumWAD::CDataCumWAD(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  typeCode_ = kTypeCode;
  addSource(&source);
}

int CDataCumWAD::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataCumWAD::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                           int recalc) {
  AccumulationParams p;
  if (!readBlock(params, size, &p)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  params_ = p;
  calculate(-1, -1);
  return 1;
}

void CDataCumWAD::calculate(int first, int last) {
  const PointVector& s = pointsToRead(*source_);
  PointVector& own = getPoints();
  const PointFilter passes(*this);
  TotalRun run(*this);
  run.run(first, last, s.size(), [&](int i) {
    if (!passes(s[i])) return false;
    DataPoint& p = own[i];
    if (i == 0) {
      setSingleValue(&p, 0.0);
      p.valid = 0;
      return true;
    }
    const int j = passingBack(passes, s, i - 1, 1);
    if (j < 0) return false;
    // The total goes on from the bar before; where that bar holds none (a
    // bar without volume that never had a value), from the last one held.
    const double total = run.total(lastValidBefore(own, i));
    const double close = s[i].close;
    const double before = s[j].close;
    double ad = 0.0;
    if (close > before) ad = close - std::min(s[i].low, before);
    if (close < before) ad = close - std::max(s[i].high, before);
    setSingleValue(&p, ad + total);
    p.valid = 1;
    return true;
  });
}

CDataBalanceVol::CDataBalanceVol(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  typeCode_ = kTypeCode;
  addSource(&source);
}

int CDataBalanceVol::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, field_);
}

int CDataBalanceVol::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                               int recalc) {
  int32_t field = 0;
  if (!readBlock(params, size, &field)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  field_ = field;
  if (recalc) calculate(-1, -1);
  return 1;
}

void CDataBalanceVol::calculate(int first, int last) {
  if (!percentShown(*this)) {
    calculateTotals(first, last);
    return;
  }
  const PointVector& s = pointsToRead(*source_);
  PointVector& own = getPoints();
  const PointFilter passes(*this);
  TotalRun run(*this);
  run.run(first, last, s.size(), [&](int i) {
    if (!passes(s[i])) return false;
    DataPoint& p = own[i];
    const int j = passingBack(passes, s, i - 1, 1);
    if (j < 0) {
      setSingleValue(&p, 0.0);
      p.valid = 0;
      return true;
    }
    const int previous = passingBack(passes, own, i - 1, 1);
    double value = 0.0;
    if (previous >= 0) {
      const double x = selectPrice(field_, &s[i]);
      const double y = selectPrice(field_, &s[j]);
      value = run.total(previous);
      if (x > y) value += s[i].volume;
      if (x < y) value -= s[i].volume;
    }
    setSingleValue(&p, value);
    p.valid = 1;
    return true;
  });
}

void CDataBalanceVol::calculateTotals(int first, int last) {
  const PointVector& source = pointsToRead(*source_);
  PointVector& points = getPoints();
  const DataPoint* const s = source.begin();
  DataPoint* const own = points.begin();
  const PointFilter passes(*this);
  // The last passing source bar and the last passing point before the bar
  // (a point that an earlier calculation left stays one), with its total.
  int lastSource = -1;
  int lastOwn = -1;
  double lastTotal = 0.0;
  calculateBars<Reach::kTail>(
      *this, first, last, source.size(),
      [&, s, own](int i) {
        DataPoint& p = own[i];
        if (!passes(s[i])) {
          if (passes(p)) {
            lastOwn = i;
            lastTotal = p.close;
          }
          return;
        }
        if (lastSource < 0) {
          setSingleValue(&p, 0.0);
          p.valid = 0;
          lastSource = i;
          return;
        }
        double value = 0.0;
        if (lastOwn >= 0) {
          const double x = selectPrice(field_, &s[i]);
          const double y = selectPrice(field_, &s[lastSource]);
          value = lastTotal;
          if (x > y) value += s[i].volume;
          if (x < y) value -= s[i].volume;
        }
        setSingleValue(&p, value);
        p.valid = 1;
        lastSource = i;
        if (passes(p)) {
          lastOwn = i;
          lastTotal = value;
        }
      },
      [&](int from, int) {
        lastSource = passingBack(passes, source, from - 1, 1);
        lastOwn = passingBack(passes, points, from - 1, 1);
        lastTotal = lastOwn >= 0 ? points[lastOwn].close : 0.0;
      });
}

CDataCumAD::CDataCumAD(CChart& chart, CData& source) : CDataCommon(chart, 0, 1), source_(&source) {
  typeCode_ = kTypeCode;
  addSource(&source);
}

int CDataCumAD::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataCumAD::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  AccumulationParams p;
  if (!readBlock(params, size, &p)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  params_ = p;
  calculate(-1, -1);
  return 1;
}

void CDataCumAD::calculate(int first, int last) {
  const PointFilter passes(*this);
  const PointVector& s = pointsToRead(*source_);
  PointVector& own = getPoints();
  TotalRun run(*this);
  run.run(first, last, s.size(), [&](int i) {
    if (!passes(s[i])) return false;
    DataPoint& p = own[i];
    const double total = run.total(passingBack(passes, own, i - 1, 1));
    const DataPoint& b = s[i];
    const double range = b.high - b.low;
    const double value =
        std::fabs(range) < kEpsilon ? total : ((2.0 * b.close - b.low) - b.high) / range * b.volume + total;
    setSingleValue(&p, value);
    p.valid = 1;
    return true;
  });
}

}  // namespace kelda::chart
