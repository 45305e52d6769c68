// The moving average and its four methods.
#include "chart/data_ma.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "chart/graph.h"
#include "indicator_util.h"
#include "sliding_window.h"

namespace kelda::chart {

CDataMA::CDataMA(CChart& chart, CData* source) : CDataCommon(chart, 0, 1) {
  typeCode_ = kTypeCode;
  if (source != nullptr) addSource(source);
}

int CDataMA::checkMaParams(const MaParams& p) {
  if (p.period < 1) return 0;
  if (p.field < 1 || p.field > 6) return 0;
  if (p.method < kMaSimple || p.method > kMaNone) return 0;
  return 1;
}

int CDataMA::getParams(VizorGraphParams* graphOut, void* params, int size) {
  if (params == nullptr || size != static_cast<int>(sizeof(MaParams))) return 0;
  if (!CDataCommon::getParams(graphOut, params, size)) return 0;
  std::memcpy(params, &params_, sizeof(MaParams));
  return 1;
}

int CDataMA::setParams(const VizorGraphParams* graph, const void* params, int size, int checkOnly, int recalc) {
  if (params == nullptr || size != static_cast<int>(sizeof(MaParams))) return 0;
  MaParams p;
  std::memcpy(&p, params, sizeof(MaParams));
  if (!checkMaParams(p)) return 0;
  if (!CDataCommon::setParams(graph, params, size, checkOnly, recalc)) return 0;
  if (checkOnly) return 1;
  params_ = p;
  if (recalc) calculate(-1, -1);
  return 1;
}

namespace {

// The running state of the windowed methods over the source: the prices
// (and volumes, for the volume-weighted method) of the last n passing points
// in a ring, and their sums (prices; volumes and volume times price). Every
// method is inline and the ring lives with the caller, so that a window that
// is a local of the loop keeps its sums and ring position in registers.
class MaWindow {
 public:
  // The ring's length for a window of n over `points` source points: never
  // more than the source has, so that a window longer than the series is
  // never full.
  static int32_t ringSize(int32_t n, int32_t points) { return std::clamp(n, 1, std::max(points, 1)); }

  // `ring` holds ringSize(n, source size) entries, twice that for the
  // volume-weighted method (the volumes follow the prices).
  MaWindow(const PointVector& source, const PointFilter& passes, const MaParams& p, double* ring)
      : source_(source.begin()),
        size_(source.size()),
        passes_(passes),
        field_(p.field),
        n_(p.period),
        weighing_(p.method == kMaVolumeWeighted),
        prices_(ring),
        volumes_(ring + ringSize(p.period, source.size())),
        capacity_(ringSize(p.period, source.size())) {}

  // Takes the window of the passing points at or before bar `at` (-1: none).
  void fillAt(int32_t at) {
    head_ = 0;
    count_ = 0;
    // The newest first into the ring's far end, then moved to its start.
    for (int32_t k = std::min(at, size_ - 1); k >= 0 && count_ < capacity_; --k) {
      if (!passes_(source_[k])) continue;
      ++count_;
      prices_[capacity_ - count_] = selectPrice(field_, &source_[k]);
      if (weighing_) volumes_[capacity_ - count_] = source_[k].volume;
    }
    for (int32_t k = 0; k < count_; ++k) {
      prices_[k] = prices_[capacity_ - count_ + k];
      if (weighing_) volumes_[k] = volumes_[capacity_ - count_ + k];
    }
    resum();
    nextResum_ = nextResum(at, n_);
  }
  // Moves on to bar i: its point joins when it passes (the oldest leaves a
  // full window); at every stride bar the sums are taken again exactly.
  void advance(int32_t i, bool passing) {
    if (passing) {
      const DataPoint& s = source_[i];
      const double p = selectPrice(field_, &s);
      sum_.add(p);
      if (weighing_) {
        volume_.add(s.volume);
        weighted_.add(s.volume * p);
      }
      if (count_ < capacity_) {
        const int32_t at = wrap(head_ + count_);
        prices_[at] = p;
        if (weighing_) volumes_[at] = s.volume;
        ++count_;
      } else {
        const double q = prices_[head_];
        prices_[head_] = p;
        sum_.add(-q);
        if (weighing_) {
          const double v = volumes_[head_];
          volumes_[head_] = s.volume;
          volume_.add(-v);
          weighted_.add(-(v * q));
        }
        head_ = wrap(head_ + 1);
      }
    }
    if (i == nextResum_) {
      resum();
      nextResum_ += resumStride(n_);
    }
  }
  bool full() const { return n_ >= 1 && count_ == n_; }
  double sum() const { return sum_.value(); }
  double volume() const { return volume_.value(); }
  double weighted() const { return weighted_.value(); }

 private:
  int32_t wrap(int32_t k) const { return k >= capacity_ ? k - capacity_ : k; }
  // The sums afresh, in the walk's order (the newest point first).
  void resum() {
    sum_.reset();
    volume_.reset();
    weighted_.reset();
    for (int32_t k = count_ - 1; k >= 0; --k) {
      const int32_t at = wrap(head_ + k);
      const double p = prices_[at];
      sum_.add(p);
      if (weighing_) {
        volume_.add(volumes_[at]);
        weighted_.add(volumes_[at] * p);
      }
    }
  }

  const DataPoint* source_;
  int32_t size_;
  PointFilter passes_;
  int32_t field_;
  int32_t n_;
  int32_t nextResum_ = 0;
  bool weighing_;
  double* prices_;
  double* volumes_;
  int32_t capacity_;
  int32_t head_ = 0;
  int32_t count_ = 0;
  CompensatedSum sum_;
  CompensatedSum volume_;
  CompensatedSum weighted_;
};

// Where one pass of an average over the bars start..stop begins: the bar
// its window is filled at, and for the recursive methods the last passing
// point of the series before the pass and its value, or the passing source
// points counted before it.
struct AverageStart {
  int start;
  int stop;
  int rangeLast;
  int fillAt;
  bool stopEarly;
  bool rounding;
  int previous;
  int passedBefore;
  double lastValue;
};

// One pass of method kMethod over the source's price field (kField, or
// params.field for kField 0) writing out[start..stop]; seed(i, &value) gives
// a recursive method's first value. Returns the last bar handled. A template
// per method and for the close, so that the loop is the method's own
// arithmetic: the filter, the window and the running values are locals the
// loop keeps in registers, the points are read and written through plain
// pointers (a point's valid byte may alias any member). Flattened: a window
// method left out of line would take the window's address and send its
// state back to memory; and out of line itself, so that the registers are
// the one method's.
template <int kMethod, int kField, class Seed>
[[gnu::flatten, gnu::noinline]] int averagePass(const PointVector& source, DataPoint* out, PointFilter passes, MaParams params, double* ring,
                const AverageStart& from, Seed&& seed) {
  constexpr bool kWindowed = kMethod == kMaSimple || kMethod == kMaVolumeWeighted || kMethod == kMaSmoothed;
  constexpr bool kRecursive = kMethod == kMaExponential || kMethod == kMaSmoothed;
  params.method = kMethod;
  if constexpr (kField != 0) params.field = kField;
  const int field = params.field;
  const int n = params.period;
  const double nd = static_cast<double>(n);
  const DataPoint* in = source.begin();
  MaWindow window(source, passes, params, ring);
  if constexpr (kWindowed) window.fillAt(from.fillAt);
  const int stop = from.stop;
  const int rangeLast = from.rangeLast;
  const bool stopEarly = from.stopEarly;
  const bool rounding = from.rounding;
  // Whether this series' own point passes matters to a recursive method
  // (the last value) and to a calculation that stops early.
  const bool trackOwn = kRecursive || stopEarly;
  int previous = from.previous;
  int passedBefore = from.passedBefore;
  double lastValue = from.lastValue;
  int counted = 0;
  int handled = from.start - 1;
  for (int i = from.start; i <= stop; ++i) {
    handled = i;
    DataPoint& p = out[i];
    const bool passing = passes(in[i]);
    if constexpr (kWindowed) window.advance(i, passing);
    bool has = false;
    double value = 0.0;
    if (passing && i >= n - 1) {
      if constexpr (kMethod == kMaSimple) {
        has = window.full();
        value = window.sum() / nd;
      } else if constexpr (kMethod == kMaVolumeWeighted) {
        has = window.full() && std::fabs(window.volume()) >= kEpsilon;
        value = window.weighted() / window.volume();
      } else if constexpr (kRecursive) {
        const double pi = selectPrice(field, &in[i]);
        if (previous >= 0) {
          has = true;
          value = kMethod == kMaExponential ? (static_cast<double>(n - 1) * lastValue + 2.0 * pi) / (nd + 1.0)
                                            : (window.sum() - lastValue + pi) / nd;
        } else if (passedBefore >= n - 1) {
          has = seed(i, &value);
        }
      }
    }
    if (has) {
      setSingleValue(&p, value);
      p.valid = 1;
      if (rounding) value = roundClose(&p);
    } else {
      p.valid = 0;
    }
    if constexpr (kRecursive) {
      if (passing) ++passedBefore;
    }
    if (trackOwn) {
      const bool ownPasses = passes(p);
      if (ownPasses) previous = i, lastValue = value;
      if (ownPasses && i >= rangeLast) ++counted;
      if (stopEarly && counted >= n) break;
    }
  }
  return handled;
}

template <int kMethod, class Seed>
int averagePassOf(const PointVector& source, DataPoint* out, const PointFilter& passes, const MaParams& params,
                  double* ring, const AverageStart& from, Seed&& seed) {
  return params.field == 4 ? averagePass<kMethod, 4>(source, out, passes, params, ring, from, seed)
                           : averagePass<kMethod, 0>(source, out, passes, params, ring, from, seed);
}

}  // namespace

bool CDataMA::seedValue(const PointVector& source, const PointFilter& passes, int i, double* value) const {
  const int n = params_.period;
  if (params_.method == kMaExponential) {
    bool seeded = false;
    double e = 0.0;
    for (int k = 0; k <= i; ++k) {
      if (!passes(source[k])) continue;
      const double p = selectPrice(params_.field, &source[k]);
      e = seeded ? (static_cast<double>(n - 1) * e + 2.0 * p) / (static_cast<double>(n) + 1.0) : p;
      seeded = true;
    }
    *value = e;
    return true;
  }
  // Smoothed: the mean over every passing point so far.
  double sum = 0.0;
  for (int k = 0; k <= i; ++k) {
    if (passes(source[k])) sum += selectPrice(params_.field, &source[k]);
  }
  *value = sum / static_cast<double>(n);
  return true;
}

void CDataMA::calculate(int first, int last) {
  if (!takeSourceNotice(first, last)) return;
  CData* src = maSource();
  const bool percent = percentShown(*this);
  const bool whole = first == -1;
  PointVector& own = getPoints();
  const int end = own.size() - 1;
  const int start = whole || percent ? 0 : std::max(first, 0);
  const int rangeLast = whole ? end : last;
  const int method = params_.method;
  // A windowed average changes only over the n points after the range; a
  // recursive one carries every change on to the end.
  const bool stopEarly = !whole && !percent && (method == kMaSimple || method == kMaVolumeWeighted);
  int handled = start - 1;
  if (src != nullptr && start <= end) {
    const PointVector& source = pointsToRead(*src);
    const PointFilter passes(*this);
    const int n = params_.period;
    const bool recursive = method == kMaExponential || method == kMaSmoothed;
    const int stop = std::min(end, source.size() - 1);
    std::vector<double> ring(2 * static_cast<size_t>(MaWindow::ringSize(n, source.size())));
    // The recursive methods go on from this series' last passing point and
    // need n - 1 passing source points before their first value.
    int previous = -1;
    int passedBefore = 0;
    if (recursive) {
      for (int j = std::min(start, own.size()) - 1; j >= 0 && previous < 0; --j) {
        if (passes(own[j])) previous = j;
      }
      if (previous < 0) {
        for (int k = 0; k < start && k < source.size(); ++k) passedBefore += passes(source[k]) ? 1 : 0;
      }
    }
    // The window is filled at the bar before the first: its sums are the
    // window's sums to far below a double's last digit, as a full
    // calculation has them there.
    const AverageStart from{start, stop, rangeLast, start - 1, stopEarly, rounding_, previous, passedBefore,
                            previous >= 0 ? own[previous].close : 0.0};
    auto seed = [&](int i, double* value) { return seedValue(source, passes, i, value); };
    DataPoint* out = own.begin();
    switch (method) {
      case kMaSimple:
        handled = averagePassOf<kMaSimple>(source, out, passes, params_, ring.data(), from, seed);
        break;
      case kMaExponential:
        handled = averagePassOf<kMaExponential>(source, out, passes, params_, ring.data(), from, seed);
        break;
      case kMaVolumeWeighted:
        handled = averagePassOf<kMaVolumeWeighted>(source, out, passes, params_, ring.data(), from, seed);
        break;
      case kMaSmoothed:
        handled = averagePassOf<kMaSmoothed>(source, out, passes, params_, ring.data(), from, seed);
        break;
      default:
        handled = averagePass<kMaNone, 0>(source, out, passes, params_, ring.data(), from, seed);
        break;
    }
    if (percent && !sourceInOwnPercent()) {
      for (int i = 0; i <= end; ++i) {
        if (passes(own[i])) toPercentOfBase(&own[i]);
      }
    }
  }
  if (whole) {
    updateHasData(-1, -1);
  } else {
    updateHasData(start, std::max(handled, start));
  }
  notifyDependents(whole ? -1 : start, whole ? -1 : std::max(handled, start));
}

}  // namespace kelda::chart
