// The standard deviation and the Bollinger bands.
#include "chart/data_bollinger.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "chart/graph.h"
#include "chart/wide_text.h"
#include "indicator_util.h"
#include "sliding_window.h"

namespace kelda::chart {

namespace {

// The window of the deviation: the last n passing source points, with the
// sums of d and d * d for d = price - c, c a price of the window taken at
// each exact re-sum (close to the window's prices, so that the sums do not
// cancel): sum of (p - m)^2 = sum d^2 - 2 (m - c) sum d + n (m - c)^2.
class DeviationWindow {
 public:
  // `ring` holds PriceRing::ringSize(n, source size) entries.
  DeviationWindow(const PointVector& source, const PointFilter& passes, int32_t field, int32_t n, double* ring)
      : source_(source), passes_(passes), field_(field), n_(n), window_(n, source.size(), ring) {}

  void fillAt(int32_t at) {
    window_.fillAt(source_, passes_, field_, at);
    resum();
    nextResum_ = nextResum(at, n_);
  }
  void advance(int32_t i, bool passing) {
    if (passing) {
      const double p = selectPrice(field_, &source_[i]);
      add(p, 1);
      double left = 0.0;
      if (window_.push(p, &left)) add(left, -1);
    }
    if (i == nextResum_) {
      resum();
      nextResum_ += resumStride(n_);
    }
  }
  bool full() const { return window_.full(); }

  // sqrt(sum of (p - mean)^2 / n) over the window. Where the sums may hold
  // too few exact digits (a spread small against the terms they were built
  // from: the prices' distance from c, and what passed through them since
  // they were taken afresh), the window is walked as the definition says.
  double deviation(double mean) const {
    const double a = mean - c_;
    const double n = static_cast<double>(n_);
    if (nonzero_ == 0 && a == 0.0) return 0.0;
    const double sd = sumD_.value();
    const double sq = sumSquares_.value();
    const double squares = sq - 2.0 * a * sd + n * a * a;
    const double scale = sq + 2.0 * std::fabs(a * sd) + n * a * a + 1e-12 * churn_;
    if (squares > 0.0 && squares >= 1e-4 * scale) return std::sqrt(squares / n);
    double sum = 0.0;
    for (int32_t k = 0; k < window_.size(); ++k) {
      const double d = window_.newest(k) - mean;
      sum += d * d;
    }
    return std::sqrt(sum / n);
  }

 private:
  void add(double price, int sign) {
    const double d = price - c_;
    sumD_.add(sign * d);
    sumSquares_.add(sign * (d * d));
    churn_ += d * d;
    nonzero_ += d != 0.0 ? sign : 0;
  }
  void resum() {
    c_ = window_.size() > 0 ? window_.newest(0) : 0.0;
    sumD_.reset();
    sumSquares_.reset();
    churn_ = 0.0;
    nonzero_ = 0;
    for (int32_t k = 0; k < window_.size(); ++k) add(window_.newest(k), 1);
  }

  const PointVector& source_;
  const PointFilter& passes_;
  int32_t field_;
  int32_t n_;
  int32_t nextResum_ = 0;
  PriceRing window_;
  double c_ = 0.0;
  CompensatedSum sumD_;
  CompensatedSum sumSquares_;
  double churn_ = 0.0;  // the squares added and taken away since the last re-sum
  int32_t nonzero_ = 0;
};

// The deviation over the bars from..stop, the window sliding from the stride
// bar at or before `from` (as a full calculation passes it). Flattened and
// out of line: the window is a local whose sums stay in registers, the
// points are read and written through plain pointers (a point's valid byte
// may alias any member).
[[gnu::flatten, gnu::noinline]] void deviationPass(const PointVector& s, const PointVector& m, DataPoint* out,
                                                   PointFilter passes, int32_t field, int32_t n, int from, int stop) {
  std::vector<double> ring(static_cast<size_t>(PriceRing::ringSize(n, s.size())));
  DeviationWindow window(s, passes, field, n, ring.data());
  const int slide = std::min(slideStart(from, n), from);
  window.fillAt(slide - 1);
  const DataPoint* in = s.begin();
  const DataPoint* mean = m.begin();
  for (int i = slide; i < from && i <= stop; ++i) window.advance(i, passes(in[i]));
  for (int i = from; i <= stop; ++i) {
    DataPoint& p = out[i];
    const bool passing = passes(in[i]);
    window.advance(i, passing);
    if (!passing || !passes(mean[i]) || !window.full()) {
      p.valid = 0;
      continue;
    }
    setSingleValue(&p, window.deviation(mean[i].close));
    p.valid = 1;
  }
}

}  // namespace

CDataStandardDev::CDataStandardDev(CChart& chart, CData& source) : CDataCommon(chart, 0, 2), source_(&source) {
  typeCode_ = kTypeCode;
  addSource(&source);
  average_ = std::make_unique<CDataMA>(chart, &source).release();
  average_->setOwnerId(id());
  addSource(average_);
  addCompanion(average_);
  mean_ = average_;
}

void CDataStandardDev::shareMean(CDataMA* shared) {
  CDataMA* mean = shared != nullptr ? shared : average_;
  if (mean == mean_) return;
  replaceSource(mean_, mean);
  mean_ = mean;
  const bool own = mean == average_;
  average_->followSources(own);
  // Resting, its points hold nothing: stale values would keep bars alive.
  if (!own) average_->invalidatePoints();
}

int CDataStandardDev::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataStandardDev::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                                int recalc) {
  StandardDevParams p;
  if (!readBlock(params, size, &p)) return 0;
  if (p.period < 1 || p.field < 1 || p.field > 6) return 0;
  const MaParams ma{p.period, kMaSimple, p.field};
  if (!average_->setParams(nullptr, &ma, sizeof(ma), 1, 0)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  params_ = p;
  average_->setParams(nullptr, &ma, sizeof(ma), 0, recalc && mean_ == average_);
  recalculate();
  return 1;
}

void CDataStandardDev::calculate(int first, int last) {
  PointVector& own = getPoints();
  const PointVector& s = pointsToRead(*source_);
  const PointVector& m = pointsToRead(*mean_);
  const int n = params_.period;
  const PointFilter passes(*this);
  // The source and the average may report different stretches: on to the
  // last bar.
  const int sourceSize = std::min(s.size(), m.size());
  calculateRange<Reach::kTail>(*this, first, last, [&](int from, int to) {
    deviationPass(s, m, own.begin(), passes, params_.field, n, from, std::min(to, sourceSize - 1));
  });
}

CDataBolLine::CDataBolLine(CChart& chart, CData& middle, CData& deviation)
    : CDataCommon(chart, 0, 2), middle_(&middle), deviation_(&deviation) {
  addSource(&middle);
  addSource(&deviation);
}

int CDataBolLine::getParams(VizorGraphParams* graphOut, void* params, int size) {
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, params_);
}

int CDataBolLine::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                            int recalc) {
  BolLineParams p;
  if (!readBlock(params, size, &p)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  params_ = p;
  if (recalc) recalculate();
  return 1;
}

void CDataBolLine::calculate(int first, int last) {
  const PointFilter passes(*this);
  const bool percent = percentShown(*this);
  // Plain pointers: a point's valid byte may alias the vectors' members.
  DataPoint* own = getPoints().begin();
  const DataPoint* a = pointsToRead(*middle_).begin();
  const DataPoint* b = pointsToRead(*deviation_).begin();
  const double k = static_cast<double>(params_.k);
  // The middle line and the deviation may report different stretches: on to
  // the last bar.
  const int sourceSize = std::min(middle_->getPoints().size(), deviation_->getPoints().size());
  calculateBars<Reach::kTailFromFirst>(*this, first, last, sourceSize, [&](int i) {
    DataPoint& p = own[i];
    p.valid = 0;
    if (!passes(a[i]) || !passes(b[i])) return;
    // A factor that is not a number, or one that carries the line beyond
    // the doubles, draws no line.
    const double value = k * b[i].close + a[i].close;
    if (!std::isfinite(value)) return;
    setSingleValue(&p, value);
    p.valid = 1;
    if (percent) toPercentOfBase(&p);
  });
}

CDataBolLines::CDataBolLines(CChart& chart, CData& source) : CDataBands(chart) {
  typeCode_ = kTypeCode;
  average_ = std::make_unique<CDataMA>(chart, &source).release();
  addSource(average_);
  deviation_ = std::make_unique<CDataStandardDev>(chart, source).release();
  upper_ = std::make_unique<CDataBolLine>(chart, *average_, *deviation_).release();
  lower_ = std::make_unique<CDataBolLine>(chart, *average_, *deviation_).release();
  for (CDataCommon* part : {static_cast<CDataCommon*>(average_), static_cast<CDataCommon*>(deviation_),
                            static_cast<CDataCommon*>(upper_), static_cast<CDataCommon*>(lower_)}) {
    part->setOwnerId(id());
    addCompanion(part);
  }
  deviation_->addCompanion(this);
  upper_->addCompanion(this);
  lower_->addCompanion(this);
}

int CDataBolLines::getParams(VizorGraphParams* graphOut, void* params, int size) {
  // The two lines' colour, style and legend are those their graphs draw with
  // (also before the first set), so that the block given back is taken.
  BollingerParams out = params_;
  if (const CGraph* up = upper_->getGraph()) {
    out.upperColour = up->params().colour;
    out.upperStyle = up->params().style;
    copyWideField(out.upperLegend, 65, up->params().legend, 66);
  }
  if (const CGraph* down = lower_->getGraph()) {
    out.lowerColour = down->params().colour;
    out.lowerStyle = down->params().style;
    copyWideField(out.lowerLegend, 65, down->params().legend, 66);
  }
  return writeBlock(CDataCommon::getParams(graphOut, params, size), params, size, out);
}

int CDataBolLines::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly,
                             int recalc) {
  BollingerParams p;
  if (!readBlock(params, size, &p)) return 0;
  const StandardDevParams dev{p.period, p.field};
  const MaParams ma{p.period, p.method, p.field};
  const BolLineParams up{p.k, p.period, p.field};
  const BolLineParams down{-p.k, p.period, p.field};
  VizorGraphParams upGraph{};
  VizorGraphParams downGraph{};
  if (graph != nullptr) {
    upGraph = *graph;
    upGraph.colour = p.upperColour;
    upGraph.style = p.upperStyle;
    copyWideField(upGraph.legend, 65, p.upperLegend, 65);
    downGraph = *graph;
    downGraph.colour = p.lowerColour;
    downGraph.style = p.lowerStyle;
    copyWideField(downGraph.legend, 65, p.lowerLegend, 65);
  }
  const VizorGraphParams* upBlock = graph != nullptr ? &upGraph : nullptr;
  const VizorGraphParams* downBlock = graph != nullptr ? &downGraph : nullptr;
  if (!deviation_->setParams(nullptr, &dev, sizeof(dev), 1, 0) || !average_->setParams(nullptr, &ma, sizeof(ma), 1, 0) ||
      !upper_->setParams(upBlock, &up, sizeof(up), 1, 0) || !lower_->setParams(downBlock, &down, sizeof(down), 1, 0) ||
      !CDataCommon::setParams(graph, params, size, 1, 0)) {
    return 0;
  }
  if (checkOnly) return 1;
  upper_->setParams(upBlock, &up, sizeof(up), 0, 0);
  lower_->setParams(downBlock, &down, sizeof(down), 0, 0);
  CDataCommon::setParams(graph, params, size, 0, 0);
  params_ = p;
  // A simple middle line is the deviation's mean: one average serves both.
  // The mean is calculated before the deviation reads it.
  deviation_->shareMean(p.method == kMaSimple ? average_ : nullptr);
  average_->setParams(nullptr, &ma, sizeof(ma), 0, recalc);
  deviation_->setParams(nullptr, &dev, sizeof(dev), 0, recalc);
  if (recalc) {
    upper_->recalculate();
    lower_->recalculate();
  }
  return 1;
}

}  // namespace kelda::chart
