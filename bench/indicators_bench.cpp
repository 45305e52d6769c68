// Chart indicator hot paths, each beside two references measured in the same
// run:
//   - full calculation of a simple and an exponential moving average, the
//     Bollinger bands, RSI, MACD and the stochastic oscillator over 100,000
//     and 1,000,000 bars (VizorRedraw of the security series, which the
//     indicator and all its parts follow);
//     array reference: the textbook one-pass loop over an array of the same
//     closes (running sum, recursive average with its constant weight,
//     running sum of squares, Wilder's smoothing, highest and lowest of a
//     short window);
//     record floor: the indicator's own arithmetic over arrays of 64-byte
//     point records (the input and output values where the chart's points
//     hold them), one tight pass per series the indicator writes (the
//     average, the deviation, the upper, lower and middle lines of the
//     bands; the two halves and the index of RSI; the two averages, the
//     oscillator and the signal of MACD; %K and %D).
//     The subject and its two references take turns round by round
//     (paired.h), and the subject reports the medians of its ratios as the
//     counters "vs_reference" and "vs_record_floor" (and on processor
//     time "vs_record_floor_cpu"), the floor's with its spread over the
//     rounds ("vs_record_floor_min" and "_max"). The bands' floor keeps
//     the deviation's sums exact as the chart does (two-sums); its plain
//     running sums are a second floor ("vs_running_sum_floor").
//   - adding one bar to a chart of 100,000 bars that carries these
//     indicators; reference: the same chart without them, alternating
//     ("vs_without_indicators"). The cost per bar must not grow with the
//     length of the series.
// On a busy machine the wall-time ratios of these memory-bound passes move
// with the kind of load from run to run (the stochastic oscillator's 1.41 in
// one run, 2.09 in the next, at a load average of about 35 on 8 cores); the
// instruction counts do not. The subject's redraw alone:
//   valgrind --tool=callgrind --toggle-collect=VizorRedraw
//     build/rel/bin/indicators_bench --benchmark_filter='StochasticFull/100000/'
//     --benchmark_min_time=0.001
// (its PROGRAM TOTALS); without the toggle, callgrind_annotate --tree=calling
// --inclusive=yes gives the floor's and the reference's one call each. At
// 100,000 bars, release build: the Bollinger bands 45.3 million instructions
// a redraw against their floor's 11.1 (4.1x), the stochastic oscillator 29.6
// against 14.4 (2.1x); the money flow index (indicators_two_bench) 12.7
// against 4.9 (2.6x). Since simple bands calculate their average once, %K
// keeps its windows in local rings and the money flow's sums stay in
// registers: 38.1 (3.4x), 21.9 (1.5x) and 10.6 (2.2x); on wall time, pinned,
// at a load average of about 9 on 8 cores, 1.30, 1.20-1.26 and 1.77-1.86
// times the floor (1.45-1.66, 1.59-1.76 and 2.25-2.30 before).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "chart/data_bollinger.h"
#include "chart/data_ma.h"
#include "chart/data_macd.h"
#include "chart/data_rsi.h"
#include "chart/data_stochastic.h"
#include "chart/kelda_chart.h"
#include "paired.h"
#include "platform/packed_time.h"
#include "platform/time.h"

namespace {

using kelda::chart::BollingerParams;
using kelda::chart::kEpsilon;
using kelda::chart::MaParams;
using kelda::chart::RsiParams;
using kelda::chart::VizorMacdParams;
using kelda::chart::VizorStochasticParams;

constexpr uint64_t kMinute = 60ull * 10'000'000ull;
constexpr int kPeriod = 20;

double closeAt(int i) { return 100.0 + (i % 97) * 0.25 + (i % 13) * 0.1; }

class IndicatorChart {
 public:
  explicit IndicatorChart(int bars) {
    const RECT rect{0, 0, 800, 600};
    chart_ = VizorCreateChart(0, &rect, nullptr, nullptr);
    kelda::bench::require(chart_ != nullptr, "VizorCreateChart");
    pane_ = VizorAddPane(chart_);
    kelda::bench::require(pane_ > 0, "VizorAddPane");
    security_ = VizorAddGraphData(chart_);
    kelda::bench::require(security_ > 0, "VizorAddGraphData");
    for (int i = 0; i < bars; ++i) add(i, 0);
  }
  ~IndicatorChart() { VizorDestroyChart(chart_); }
  IndicatorChart(const IndicatorChart&) = delete;
  IndicatorChart& operator=(const IndicatorChart&) = delete;

  void add(int i, BOOL redraw) {
    const FILETIME t = kelda::platform::to_filetime(start_ + static_cast<uint64_t>(i) * kMinute);
    const double c = closeAt(i);
    kelda::bench::require(VizorAddOHLCV(chart_, security_, &t, c, c + 1, c - 1, c, 10.0, redraw) == 1, "VizorAddOHLCV");
  }
  template <class Block>
  int32_t addIndicator(int32_t type, const Block& block) {
    const int32_t id = VizorAddGraph(chart_, security_, type, pane_);
    kelda::bench::require(id > 0, "VizorAddGraph");
    VizorGraphParams graph{};
    Block old{};
    kelda::bench::require(VizorGetGraphParams(chart_, id, &graph, &old, sizeof(Block)) == 1, "VizorGetGraphParams");
    if (!VizorSetGraphParams(chart_, id, &graph, &block, sizeof(Block))) {
      std::fprintf(stderr, "indicator %d refused its parameters\n", type);
      std::abort();
    }
    return id;
  }
  void addIndicators() {
    addIndicator(3, MaParams{kPeriod, 1, 4});
    addIndicator(3, MaParams{kPeriod, 2, 4});
    addIndicator(7, bands());
    addIndicator(9, RsiParams{kPeriod, 4});
    addIndicator(5, VizorMacdParams{});
    addIndicator(8, VizorStochasticParams{});
  }
  static BollingerParams bands() {
    BollingerParams p;
    p.period = kPeriod;
    p.method = 1;
    p.upperStyle = p.lowerStyle = 1;
    return p;
  }
  VizorChart chart() const { return chart_; }
  int32_t security() const { return security_; }

 private:
  uint64_t start_ = kelda::platform::to_u64(kelda::platform::unpackDateTime(20000103, 100000));
  VizorChart chart_;
  int32_t pane_;
  int32_t security_;
};

// The indicators measured, each with its reference loop.
enum Kind { kSimple, kExponential, kBollinger, kRsi, kMacd, kStochastic };

std::vector<double> closes(int n) {
  std::vector<double> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = closeAt(i);
  return out;
}

// The textbook exponential average's weight of the newest price.
constexpr double weight(int period) { return 2.0 / (period + 1); }

std::function<void()> referenceSimpleAverageLoop(int64_t n) {
  const std::vector<double> c = closes(static_cast<int>(n));
  std::vector<double> out(c.size());
  return [=]() mutable {
    double sum = 0.0;
    for (size_t i = 0; i < c.size(); ++i) {
      sum += c[i];
      if (i >= kPeriod) sum -= c[i - kPeriod];
      out[i] = sum / kPeriod;
    }
    benchmark::DoNotOptimize(out.data());
  };
}

std::function<void()> referenceExponentialAverageLoop(int64_t n) {
  const std::vector<double> c = closes(static_cast<int>(n));
  std::vector<double> out(c.size());
  const double alpha = weight(kPeriod);
  return [=]() mutable {
    double e = c[0];
    for (size_t i = 0; i < c.size(); ++i) {
      e += alpha * (c[i] - e);
      out[i] = e;
    }
    benchmark::DoNotOptimize(out.data());
  };
}

std::function<void()> referenceBollingerLoop(int64_t n) {
  const std::vector<double> c = closes(static_cast<int>(n));
  std::vector<double> upper(c.size()), lower(c.size());
  return [=]() mutable {
    double sum = 0.0, squares = 0.0;
    for (size_t i = 0; i < c.size(); ++i) {
      sum += c[i];
      squares += c[i] * c[i];
      if (i >= kPeriod) sum -= c[i - kPeriod], squares -= c[i - kPeriod] * c[i - kPeriod];
      const double mean = sum / kPeriod;
      const double deviation = std::sqrt(std::fabs(squares / kPeriod - mean * mean));
      upper[i] = mean + 2.0 * deviation;
      lower[i] = mean - 2.0 * deviation;
    }
    benchmark::DoNotOptimize(upper.data());
    benchmark::DoNotOptimize(lower.data());
  };
}

std::function<void()> referenceRsiLoop(int64_t n) {
  const std::vector<double> c = closes(static_cast<int>(n));
  std::vector<double> out(c.size());
  const double alpha = 1.0 / kPeriod;
  return [=]() mutable {
    // Wilder's smoothing: each half moves by a 1/n share towards the move.
    double up = 0.0, down = 0.0;
    for (size_t i = 1; i < c.size(); ++i) {
      const double d = c[i] - c[i - 1];
      up += alpha * (std::max(d, 0.0) - up);
      down += alpha * (std::max(-d, 0.0) - down);
      const double s = up + down;
      out[i] = s > 0.0 ? 100.0 * up / s : 0.0;
    }
    benchmark::DoNotOptimize(out.data());
  };
}

std::function<void()> referenceMacdLoop(int64_t n) {
  const std::vector<double> c = closes(static_cast<int>(n));
  std::vector<double> oscillator(c.size()), signal(c.size());
  const double fastWeight = weight(12), slowWeight = weight(26), signalWeight = weight(9);
  return [=]() mutable {
    double fast = c[0], slow = c[0], s = 0.0;
    for (size_t i = 0; i < c.size(); ++i) {
      fast += fastWeight * (c[i] - fast);
      slow += slowWeight * (c[i] - slow);
      oscillator[i] = (fast - slow) / slow * 100.0;
      s = i == 0 ? oscillator[i] : s + signalWeight * (oscillator[i] - s);
      signal[i] = s;
    }
    benchmark::DoNotOptimize(oscillator.data());
    benchmark::DoNotOptimize(signal.data());
  };
}

std::function<void()> referenceStochasticLoop(int64_t n) {
  const std::vector<double> c = closes(static_cast<int>(n));
  const size_t period = 9, slowing = 3;
  const double dWeight = weight(3);
  std::vector<double> num(c.size()), den(c.size()), k(c.size()), d(c.size());
  return [=]() mutable {
    double e = 0.0;
    for (size_t i = 0; i < c.size(); ++i) {
      // The bars' high and low are the close plus and minus 1.
      double hh = c[i] + 1, ll = c[i] - 1;
      for (size_t j = i + 1 >= period ? i + 1 - period : 0; j < i; ++j) {
        hh = std::max(hh, c[j] + 1), ll = std::min(ll, c[j] - 1);
      }
      num[i] = c[i] - ll;
      den[i] = hh - ll;
      if (i + 2 < period + slowing) continue;
      double n = 0.0, r = 0.0;
      for (size_t j = i + 1 - slowing; j <= i; ++j) n += num[j], r += den[j];
      k[i] = n / r * 100.0;
      e = i + 2 == period + slowing ? k[i] : e + dWeight * (k[i] - e);
      d[i] = e;
    }
    benchmark::DoNotOptimize(k.data());
    benchmark::DoNotOptimize(d.data());
  };
}

// The record floors. A record of the chart's point size, with the bar's
// values and the valid byte where the chart's point holds them.
struct PointRecord {
  uint64_t time;
  double open;
  double high;
  double low;
  double close;
  double volume;
  uint8_t valid;
  uint8_t endMarker;
  int32_t extraSize;
  void* extra;
};
static_assert(sizeof(PointRecord) == 64 && sizeof(PointRecord) == sizeof(kelda::chart::DataPoint));
static_assert(offsetof(PointRecord, close) == offsetof(kelda::chart::DataPoint, close));
static_assert(offsetof(PointRecord, valid) == offsetof(kelda::chart::DataPoint, valid));
using Records = std::vector<PointRecord>;

Records bars(int n) {
  Records out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double c = closeAt(i);
    out[static_cast<size_t>(i)] = PointRecord{static_cast<uint64_t>(i), c, c + 1, c - 1, c, 10.0, 1, 0, 0, nullptr};
  }
  return out;
}

// A single-value series writes the value in all four prices, volume 1.
inline void put(PointRecord& p, double v) {
  p.open = p.high = p.low = p.close = v;
  p.volume = 1.0;
  p.valid = 1;
}

// One pass of each kind, as a line of the indicator takes it.
void simplePass(const Records& in, Records& out, int n) {
  double sum = 0.0;
  for (size_t i = 0; i < in.size(); ++i) {
    sum += in[i].close;
    if (i >= static_cast<size_t>(n)) sum -= in[i - static_cast<size_t>(n)].close;
    out[i].valid = 0;
    if (i + 1 >= static_cast<size_t>(n)) put(out[i], sum / n);
  }
}
// The chart's recursive average: ((n - 1) e + 2 p) / (n + 1).
void exponentialPass(const Records& in, Records& out, int n, size_t first = 0) {
  double e = in[first].close;
  for (size_t i = first; i < in.size(); ++i) {
    e = i == first ? e : ((n - 1) * e + 2.0 * in[i].close) / (n + 1.0);
    put(out[i], e);
  }
}
template <class Floor>
std::function<void()> recordFloor(int64_t n, Floor floor) {
  return [in = bars(static_cast<int>(n)), out = std::vector<Records>(5, Records(static_cast<size_t>(n))), floor]() mutable {
    floor(in, out);
    benchmark::DoNotOptimize(out.data());
  };
}

std::function<void()> floorSimpleAverageRecords(int64_t n) {
  return recordFloor(n, [](const Records& in, std::vector<Records>& out) { simplePass(in, out[0], kPeriod); });
}

std::function<void()> floorExponentialAverageRecords(int64_t n) {
  return recordFloor(n,
              [](const Records& in, std::vector<Records>& out) { exponentialPass(in, out[0], kPeriod); });
}

// A sum that keeps the digits each addition rounds away (Knuth's two-sum),
// as the chart's deviation keeps its window's sums: a window of nearly equal
// prices has a spread far below the sums' rounding.
struct TwoSum {
  double sum = 0.0, lost = 0.0;
  void add(double x) {
    const double t = sum + x;
    const double xPart = t - sum;
    lost += (sum - (t - xPart)) + (x - xPart);
    sum = t;
  }
  double value() const { return sum + lost; }
};

void add(TwoSum& s, double x) { s.add(x); }
void add(double& s, double x) { s += x; }
double value(const TwoSum& s) { return s.value(); }
double value(double s) { return s; }

// The bands' floor; `Sum` holds the deviation's running sums (TwoSum: the
// exact sums the chart keeps; double: the plain running sums).
template <class Sum>
std::function<void()> floorBollingerRecordsWith(int64_t n) {
  return recordFloor(n, [](const Records& in, std::vector<Records>& out) {
    Records& average = out[0];
    Records& deviation = out[1];
    simplePass(in, average, kPeriod);
    // Sums of d and d * d for d = price - c (c the first price).
    const double c = in[0].close;
    Sum sd{}, sq{};
    for (size_t i = 0; i < in.size(); ++i) {
      const double d = in[i].close - c;
      add(sd, d), add(sq, d * d);
      if (i >= kPeriod) {
        const double o = in[i - kPeriod].close - c;
        add(sd, -o), add(sq, -(o * o));
      }
      deviation[i].valid = 0;
      if (i + 1 < kPeriod) continue;
      const double a = average[i].close - c;
      const double squares = value(sq) - 2.0 * a * value(sd) + kPeriod * a * a;
      put(deviation[i], std::sqrt(std::fabs(squares) / kPeriod));
    }
    for (const double k : {2.0, -2.0}) {
      Records& line = out[k > 0 ? 2 : 3];
      for (size_t i = 0; i < in.size(); ++i) {
        line[i].valid = 0;
        if (average[i].valid && deviation[i].valid) put(line[i], k * deviation[i].close + average[i].close);
      }
    }
    Records& middle = out[4];
    for (size_t i = 0; i < in.size(); ++i) {
      const PointRecord& m = average[i];
      middle[i].open = m.open, middle[i].high = m.high, middle[i].low = m.low, middle[i].close = m.close;
      middle[i].volume = m.volume;
      middle[i].valid = m.valid;
    }
  });
}

std::function<void()> floorBollingerRecords(int64_t n) { return floorBollingerRecordsWith<TwoSum>(n); }
std::function<void()> floorBollingerRunningSums(int64_t n) { return floorBollingerRecordsWith<double>(n); }

std::function<void()> floorRsiRecords(int64_t n) {
  return recordFloor(n, [](const Records& in, std::vector<Records>& out) {
    for (const bool rising : {true, false}) {
      Records& half = out[rising ? 0 : 1];
      double e = 0.0;
      half[0].valid = 0;
      for (size_t i = 1; i < in.size(); ++i) {
        const double d = in[i].close - in[i - 1].close;
        const double move = rising ? std::max(d, 0.0) : std::max(-d, 0.0);
        e = (move + (kPeriod - 1) * e) / kPeriod;
        put(half[i], e);
      }
    }
    Records& index = out[2];
    for (size_t i = 0; i < in.size(); ++i) {
      index[i].valid = 0;
      const double s = out[0][i].close + out[1][i].close;
      if (out[0][i].valid && out[1][i].valid && s >= kEpsilon) put(index[i], out[0][i].close / s * 100.0);
    }
  });
}

std::function<void()> floorMacdRecords(int64_t n) {
  return recordFloor(n, [](const Records& in, std::vector<Records>& out) {
    exponentialPass(in, out[0], 12);
    exponentialPass(in, out[1], 26);
    Records& oscillator = out[2];
    for (size_t i = 0; i < in.size(); ++i) {
      const double slow = out[1][i].close;
      put(oscillator[i], (out[0][i].close - slow) / slow * 100.0);
    }
    exponentialPass(oscillator, out[3], 9);
  });
}

std::function<void()> floorStochasticRecords(int64_t n) {
  return recordFloor(n, [](const Records& in, std::vector<Records>& out) {
    constexpr size_t period = 9, slowing = 3;
    Records& k = out[0];
    double num[slowing] = {}, den[slowing] = {};
    for (size_t i = 0; i < in.size(); ++i) {
      double hh = in[i].high, ll = in[i].low;
      for (size_t j = i + 1 >= period ? i + 1 - period : 0; j < i; ++j) {
        hh = std::max(hh, in[j].high), ll = std::min(ll, in[j].low);
      }
      num[i % slowing] = in[i].close - ll;
      den[i % slowing] = hh - ll;
      k[i].valid = 0;
      if (i + 2 < period + slowing) continue;
      put(k[i], (num[0] + num[1] + num[2]) / (den[0] + den[1] + den[2]) * 100.0);
    }
    exponentialPass(k, out[1], 3, period + slowing - 2);
  });
}

void fullCalculation(benchmark::State& state, Kind kind) {
  const int64_t n = state.range(0);
  IndicatorChart c(static_cast<int>(n));
  std::function<void()> reference;
  std::function<void()> floor;
  std::function<void()> second_floor;
  switch (kind) {
    case kSimple:
      c.addIndicator(3, MaParams{kPeriod, 1, 4});
      reference = referenceSimpleAverageLoop(n);
      floor = floorSimpleAverageRecords(n);
      break;
    case kExponential:
      c.addIndicator(3, MaParams{kPeriod, 2, 4});
      reference = referenceExponentialAverageLoop(n);
      floor = floorExponentialAverageRecords(n);
      break;
    case kBollinger:
      c.addIndicator(7, IndicatorChart::bands());
      reference = referenceBollingerLoop(n);
      floor = floorBollingerRecords(n);
      second_floor = floorBollingerRunningSums(n);
      break;
    case kRsi:
      c.addIndicator(9, RsiParams{kPeriod, 4});
      reference = referenceRsiLoop(n);
      floor = floorRsiRecords(n);
      break;
    case kMacd:
      c.addIndicator(5, VizorMacdParams{});
      reference = referenceMacdLoop(n);
      floor = floorMacdRecords(n);
      break;
    case kStochastic:
      c.addIndicator(8, VizorStochasticParams{});
      reference = referenceStochasticLoop(n);
      floor = floorStochasticRecords(n);
      break;
  }
  // The security series is the root: the indicator and every part of it
  // recompute over all bars.
  std::vector<std::function<void()>> references{reference, floor};
  if (second_floor) references.push_back(second_floor);
  const kelda::bench::Against a =
      kelda::bench::against(state, [&] { VizorRedraw(c.chart(), c.security()); }, references);
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["vs_reference"] = a.wall[0].ratio();
  state.counters["vs_record_floor"] = a.wall[1].ratio();
  state.counters["vs_record_floor_cpu"] = a.cpu[1].ratio();
  kelda::bench::add_spread(state, "vs_record_floor", a.wall[1]);
  if (second_floor) state.counters["vs_running_sum_floor"] = a.wall[2].ratio();
}

void BM_SimpleAverageFull(benchmark::State& state) { fullCalculation(state, kSimple); }
void BM_ExponentialAverageFull(benchmark::State& state) { fullCalculation(state, kExponential); }
void BM_BollingerFull(benchmark::State& state) { fullCalculation(state, kBollinger); }
void BM_RsiFull(benchmark::State& state) { fullCalculation(state, kRsi); }
void BM_MacdFull(benchmark::State& state) { fullCalculation(state, kMacd); }
void BM_StochasticFull(benchmark::State& state) { fullCalculation(state, kStochastic); }

#define INDICATOR(subject) \
  BENCHMARK(subject)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)
INDICATOR(BM_SimpleAverageFull);
INDICATOR(BM_ExponentialAverageFull);
INDICATOR(BM_BollingerFull);
INDICATOR(BM_RsiFull);
INDICATOR(BM_MacdFull);
INDICATOR(BM_StochasticFull);

// Adding one bar to a chart with the indicators against adding one to the
// same chart without them, alternating: "vs_without_indicators".
void BM_AddOneBarWithIndicators(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  IndicatorChart with(n);
  with.addIndicators();
  IndicatorChart without(n);
  int nextWith = n;
  int nextWithout = n;
  kelda::bench::paired(
      state, "vs_without_indicators", [&] { with.add(nextWith++, 1); }, [&] { without.add(nextWithout++, 1); });
}
BENCHMARK(BM_AddOneBarWithIndicators)->Arg(100'000)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
