// Full calculation of the directional index, Ichimoku, the Alligator,
// on-balance volume and the money flow index over 100,000 and 1,000,000 bars
// (VizorRedraw of the security series, which every chain follows), each
// beside two references of the same bar count in the same run, the three
// taking turns round by round (paired.h; every ratio is the median over the
// rounds):
// - a plain one-pass loop of the textbook formula over arrays; the subject
//   reports the ratio as the counter "vs_reference";
// - the record floor: the indicator's own arithmetic over arrays of 64-byte
//   records laid out as the chart's points (inputs and outputs where a point
//   holds them), one tight pass per series that the indicator writes (its
//   hidden parts and its owner's cleared points included), which no
//   calculation that keeps a point per bar and series can undercut by much;
//   the subject reports the ratio as "vs_record_floor".
// Each ratio also comes on CPU time (suffix "_cpu"), which a loaded
// machine does not inflate, and the floor's with its spread over the rounds
// (the lowest and the highest round's ratio, suffixes "_min" and "_max").
// The money flow index's floor keeps the index's exact sums (blocks of
// flows that are never subtracted from); the running sums that add and
// take away, faster and less exact, are its second floor.
// The bytes held by the indicator's points (its parts included) are reported
// per series as the counter "bytes".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chart/chart.h"
#include "chart/data_accumulation.h"
#include "chart/data_adx.h"
#include "chart/data_alligator.h"
#include "chart/data_common.h"
#include "chart/data_ichimoku.h"
#include "chart/data_money_flow.h"
#include "chart/data_point.h"
#include "chart/kelda_chart.h"
#include "paired.h"
#include "platform/packed_time.h"
#include "platform/time.h"

namespace {

using kelda::chart::AlligatorParams;
using kelda::chart::CChart;
using kelda::chart::CData;
using kelda::chart::CDataCommon;
using kelda::chart::MaParams;

constexpr uint64_t kMinute = 60ull * 10'000'000ull;
constexpr int kPeriod = 14;

struct Bar {
  double high, low, close, volume;
};

Bar barAt(int i) {
  const double c = 100.0 + (i % 97) * 0.25 + (i % 13) * 0.1;
  return {c + 0.5 + (i % 5) * 0.1, c - 0.5 - (i % 7) * 0.1, c, 10.0 + i % 11};
}

std::vector<Bar> bars(int64_t n) {
  std::vector<Bar> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(barAt(i));
  return out;
}

// A record laid out as the chart's point.
struct Record {
  uint64_t time;
  double open, high, low, close, volume;
  uint8_t valid, endMarker;
  int32_t extraSize;
  void* extra;
};
static_assert(sizeof(Record) == sizeof(kelda::chart::DataPoint));
using Records = std::vector<Record>;

// The security's points: a valid candle per bar.
Records sourceRecords(int64_t n) {
  Records out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Bar b = barAt(i);
    out[static_cast<size_t>(i)] = Record{static_cast<uint64_t>(i), b.close, b.high, b.low, b.close, b.volume,
                                         1, 0, 0, nullptr};
  }
  return out;
}

// A point holding a single value, as the indicators write it.
void put(Record& r, double v) {
  r.open = r.high = r.low = r.close = v;
  r.volume = 1.0;
  r.valid = 1;
}

class BenchChart {
 public:
  explicit BenchChart(int n) {
    const RECT rect{0, 0, 800, 600};
    chart_ = VizorCreateChart(0, &rect, nullptr, nullptr);
    kelda::bench::require(chart_ != nullptr, "VizorCreateChart");
    pane_ = VizorAddPane(chart_);
    kelda::bench::require(pane_ > 0, "VizorAddPane");
    security_ = VizorAddGraphData(chart_);
    kelda::bench::require(security_ > 0, "VizorAddGraphData");
    const uint64_t start = kelda::platform::to_u64(kelda::platform::unpackDateTime(20000103, 100000));
    for (int i = 0; i < n; ++i) {
      const FILETIME t = kelda::platform::to_filetime(start + static_cast<uint64_t>(i) * kMinute);
      const Bar b = barAt(i);
      kelda::bench::require(VizorAddOHLCV(chart_, security_, &t, b.close, b.high, b.low, b.close, b.volume, 0) == 1,
                            "VizorAddOHLCV");
    }
  }
  ~BenchChart() { VizorDestroyChart(chart_); }
  BenchChart(const BenchChart&) = delete;
  BenchChart& operator=(const BenchChart&) = delete;

  template <class Block>
  int32_t add(int32_t type, const Block* block) {
    const int32_t id = VizorAddGraph(chart_, security_, type, pane_);
    kelda::bench::require(id > 0, "VizorAddGraph");
    if (block != nullptr) {
      VizorGraphParams graph{};
      Block old{};
      kelda::bench::require(VizorGetGraphParams(chart_, id, &graph, &old, sizeof(Block)) == 1, "VizorGetGraphParams");
      kelda::bench::require(VizorSetGraphParams(chart_, id, &graph, block, sizeof(Block)) == 1, "VizorSetGraphParams");
    }
    return id;
  }
  // Bytes of the points of the series and of every part it owns.
  size_t bytes(int32_t id) const {
    const CChart& c = *CChart::fromHandle(chart_);
    std::vector<const CData*> pending{c.findSeries(id)};
    std::set<const CData*> seen;
    size_t total = 0;
    while (!pending.empty()) {
      const CData* s = pending.back();
      pending.pop_back();
      if (s == nullptr || !seen.insert(s).second) continue;
      if (const auto* common = dynamic_cast<const CDataCommon*>(s)) total += common->pointBytes();
      pending.insert(pending.end(), s->companions().begin(), s->companions().end());
    }
    return total;
  }
  VizorChart chart() const { return chart_; }
  int32_t security() const { return security_; }

 private:
  VizorChart chart_;
  int32_t pane_;
  int32_t security_;
};

using Maker = std::function<void()> (*)(int64_t);

// The indicator's full calculation against its array reference and its
// record floor, taking turns round by round (paired.h).
template <class Block>
void fullCalculation(benchmark::State& state, int32_t type, const Block* block, Maker reference, Maker floor,
                     Maker second_floor = nullptr) {
  const int64_t n = state.range(0);
  BenchChart c(static_cast<int>(n));
  const int32_t id = c.add(type, block);
  std::vector<std::function<void()>> references{reference(n), floor(n)};
  if (second_floor != nullptr) references.push_back(second_floor(n));
  const kelda::bench::Against a =
      kelda::bench::against(state, [&] { VizorRedraw(c.chart(), c.security()); }, references);
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["bytes"] = static_cast<double>(c.bytes(id));
  state.counters["ns_per_bar"] = a.wall[0].subject_median() * 1e9 / static_cast<double>(n);
  state.counters["cpu_ns_per_bar"] = a.cpu[0].subject_median() * 1e9 / static_cast<double>(n);
  state.counters["vs_reference"] = a.wall[0].ratio();
  state.counters["vs_reference_cpu"] = a.cpu[0].ratio();
  state.counters["vs_record_floor"] = a.wall[1].ratio();
  state.counters["vs_record_floor_cpu"] = a.cpu[1].ratio();
  kelda::bench::add_spread(state, "vs_record_floor", a.wall[1]);
  if (second_floor != nullptr) state.counters["vs_running_sum_floor"] = a.wall[2].ratio();
}

const MaParams kAdx{kPeriod, 2, 4};
const AlligatorParams kAlligator{1, 5, 13, 8, 5, 8, 5, 3, 0xFF0000, 0x0000FF, 0x00FF00};
const int32_t kMfiPeriod = kPeriod;
const int32_t kCloseField = 4;
constexpr size_t kAlligatorPeriods[3] = {13, 8, 5};
constexpr size_t kAlligatorShifts[3] = {8, 5, 3};
constexpr size_t kIchimokuShift = 26;

// The highest high and the lowest low of the last n points as the points go
// by: two monotonic queues of indices in power-of-two rings. out(i, value)
// gets the midpoint of every full window.
template <class Point, class Out>
void midpoints(const std::vector<Point>& s, size_t n, Out&& out) {
  const size_t size = std::bit_ceil(n + 1);
  const size_t mask = size - 1;
  std::vector<size_t> highs(size), lows(size);
  size_t hHead = 0, hTail = 0, lHead = 0, lTail = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    while (hTail != hHead && s[highs[(hTail - 1) & mask]].high <= s[i].high) --hTail;
    highs[hTail++ & mask] = i;
    if (highs[hHead & mask] + n <= i) ++hHead;
    while (lTail != lHead && s[lows[(lTail - 1) & mask]].low >= s[i].low) --lTail;
    lows[lTail++ & mask] = i;
    if (lows[lHead & mask] + n <= i) ++lHead;
    if (i + 1 >= n) out(i, (s[highs[hHead & mask]].high + s[lows[lHead & mask]].low) * 0.5);
  }
}

// The array references: the textbook formulas in one pass over plain arrays.
std::function<void()> referenceAdxLoop(int64_t n) {
  const std::vector<Bar> b = bars(n);
  std::vector<double> out(b.size());
  const double k = 2.0 / (kPeriod + 1);
  return [=]() mutable {
    double plus = 0.0, minus = 0.0, adx = 0.0;
    for (size_t i = 1; i < b.size(); ++i) {
      const double up = std::max(b[i].high - b[i - 1].high, 0.0);
      const double down = std::max(b[i - 1].low - b[i].low, 0.0);
      const double range = std::max({b[i].high - b[i].low, std::fabs(b[i].high - b[i - 1].close),
                                     std::fabs(b[i].low - b[i - 1].close)});
      plus += k * ((up > down ? up : 0.0) / range - plus);
      minus += k * ((down > up ? down : 0.0) / range - minus);
      const double sum = plus + minus;
      adx += k * ((sum < 1e-7 ? 0.0 : std::fabs(plus - minus) / sum * 100.0) - adx);
      out[i] = std::floor(adx + 0.5);
    }
    benchmark::DoNotOptimize(out.data());
  };
}

std::function<void()> referenceIchimokuLoop(int64_t n) {
  const std::vector<Bar> b = bars(n);
  const size_t shift = kIchimokuShift;
  std::vector<double> conversion(b.size()), base(b.size()), spanA(b.size() + shift), spanB(b.size() + shift),
      lagging(b.size());
  return [=]() mutable {
    midpoints(b, 9, [&](size_t i, double v) { conversion[i] = v; });
    midpoints(b, 26, [&](size_t i, double v) {
      base[i] = v;
      spanA[i + shift] = (conversion[i] + v) * 0.5;
    });
    midpoints(b, 52, [&](size_t i, double v) { spanB[i + shift] = v; });
    for (size_t i = shift; i < b.size(); ++i) lagging[i - shift] = b[i].close;
    benchmark::DoNotOptimize(spanA.data());
    benchmark::DoNotOptimize(spanB.data());
    benchmark::DoNotOptimize(lagging.data());
  };
}

std::function<void()> referenceAlligatorLoop(int64_t n) {
  const std::vector<Bar> b = bars(n);
  std::vector<double> lines[3] = {std::vector<double>(b.size()), std::vector<double>(b.size()),
                                  std::vector<double>(b.size())};
  std::vector<double> average(b.size());
  return [=]() mutable {
    for (int l = 0; l < 3; ++l) {
      const size_t period = kAlligatorPeriods[l], shift = kAlligatorShifts[l];
      double sum = 0.0;
      for (size_t i = 0; i < b.size(); ++i) {
        sum += (b[i].high + b[i].low) * 0.5;
        if (i >= period) sum -= (b[i - period].high + b[i - period].low) * 0.5;
        average[i] = sum / static_cast<double>(period);
        if (i >= shift) lines[l][i] = average[i - shift];
      }
    }
    for (auto& line : lines) benchmark::DoNotOptimize(line.data());
  };
}

std::function<void()> referenceOnBalanceVolumeLoop(int64_t n) {
  const std::vector<Bar> b = bars(n);
  std::vector<double> out(b.size());
  return [=]() mutable {
    double total = 0.0;
    for (size_t i = 1; i < b.size(); ++i) {
      if (b[i].close > b[i - 1].close) total += b[i].volume;
      if (b[i].close < b[i - 1].close) total -= b[i].volume;
      out[i] = total;
    }
    benchmark::DoNotOptimize(out.data());
  };
}

// The money flows of the last n bars slide: each bar's flow joins the sums
// and the one n bars back leaves them (a ring of the last n flows).
template <class Point, class Out>
void moneyFlow(const std::vector<Point>& s, size_t n, std::vector<double>& positives, std::vector<double>& negatives,
               Out&& out) {
  std::fill(positives.begin(), positives.end(), 0.0);
  std::fill(negatives.begin(), negatives.end(), 0.0);
  double positive = 0.0, negative = 0.0;
  double before = (s[0].close + s[0].low + s[0].high) * kelda::chart::kOneThird;
  size_t slot = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    const double t = (s[i].close + s[i].low + s[i].high) * kelda::chart::kOneThird;
    const double flow = s[i].volume * t;
    const double up = t > before ? flow : 0.0;
    const double down = t < before ? flow : 0.0;
    positive += up - positives[slot];
    negative += down - negatives[slot];
    positives[slot] = up;
    negatives[slot] = down;
    if (++slot == n) slot = 0;
    before = t;
    if (i >= n) out(i, negative < 1e-7 ? 100.0 : 100.0 - 100.0 / (positive / negative + 1.0));
  }
}

std::function<void()> referenceMoneyFlowLoop(int64_t n) {
  const std::vector<Bar> b = bars(n);
  std::vector<double> out(b.size()), positives(kPeriod), negatives(kPeriod);
  return [=]() mutable {
    moneyFlow(b, kPeriod, positives, negatives, [&](size_t i, double v) { out[i] = v; });
    benchmark::DoNotOptimize(out.data());
  };
}

// The record floors: the indicators' arithmetic over point records, one pass
// per series written.
void clearPass(Records& out) {
  for (Record& r : out) r.valid = 0;
}

// Directional movement of one direction over the true range.
void movementPass(const Records& s, Records& out, bool plus) {
  out[0].valid = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    const Record& now = s[i];
    const Record& before = s[i - 1];
    const double up = now.high > before.high ? now.high - before.high : 0.0;
    const double down = now.low < before.low ? before.low - now.low : 0.0;
    const double move = plus ? (up > down ? up : 0.0) : (down > up ? down : 0.0);
    const double range = std::max({std::fabs(now.high - now.low), std::fabs(now.high - before.close),
                                   std::fabs(now.low - before.close)});
    put(out[i], std::fabs(range) < 1e-7 ? 0.0 : move / range);
  }
}

// The chart's exponential average of the valid closes: ((n - 1) * previous
// + 2 * value) / (n + 1), shown from the n-th value on; rounded, the shown
// value goes on.
void exponentialPass(const Records& in, Records& out, int n, bool rounded) {
  const double older = n - 1, divisor = n + 1.0;
  double e = 0.0;
  int seen = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    out[i].valid = 0;
    if (!in[i].valid) continue;
    e = seen == 0 ? in[i].close : (older * e + 2.0 * in[i].close) / divisor;
    if (++seen < n) continue;
    if (rounded) e = std::floor(e + 0.5);
    put(out[i], e);
  }
}

void spreadPass(const Records& plus, const Records& minus, Records& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    if (!plus[i].valid || !minus[i].valid) {
      out[i].valid = 0;
      continue;
    }
    const double sum = plus[i].close + minus[i].close;
    put(out[i], std::fabs(sum) < 1e-7 ? 0.0 : std::fabs(plus[i].close - minus[i].close) / sum * 100.0);
  }
}

// The close of the point `shift` bars back (a negative shift: ahead).
void shiftPass(const Records& in, Records& out, ptrdiff_t shift) {
  const auto n = static_cast<ptrdiff_t>(in.size());
  for (ptrdiff_t i = 0; i < n; ++i) {
    const ptrdiff_t j = i - shift;
    if (j < 0 || j >= n || !in[static_cast<size_t>(j)].valid) {
      out[static_cast<size_t>(i)].valid = 0;
      continue;
    }
    put(out[static_cast<size_t>(i)], in[static_cast<size_t>(j)].close);
  }
}

void midpointPass(const Records& s, Records& out, size_t n) {
  for (size_t i = 0; i + 1 < n && i < out.size(); ++i) out[i].valid = 0;
  midpoints(s, n, [&](size_t i, double v) { put(out[i], v); });
}

void averagePass(const Records& a, const Records& b, Records& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    if (!a[i].valid || !b[i].valid) {
      out[i].valid = 0;
      continue;
    }
    put(out[i], (a[i].close + b[i].close) * 0.5);
  }
}

// The simple average of the median price over the last n points.
void medianAveragePass(const Records& s, Records& out, size_t n) {
  const double nd = static_cast<double>(n);
  double sum = 0.0;
  for (size_t i = 0; i < s.size(); ++i) {
    sum += (s[i].high + s[i].low) * 0.5;
    if (i >= n) sum -= (s[i - n].high + s[i - n].low) * 0.5;
    if (i + 1 < n) {
      out[i].valid = 0;
      continue;
    }
    put(out[i], sum / nd);
  }
}

// Each floor gets the source records and `series` output records per bar.
template <class Passes>
std::function<void()> recordFloor(int64_t n, int series, Passes passes) {
  return [s = sourceRecords(n), out = std::vector<Records>(static_cast<size_t>(series), Records(static_cast<size_t>(n))),
          passes]() mutable {
    passes(s, out);
    for (Records& r : out) benchmark::DoNotOptimize(r.data());
  };
}

std::function<void()> floorAdx(int64_t n) {
  return recordFloor(n, 6, [](const Records& s, std::vector<Records>& out) {
    movementPass(s, out[0], true);
    movementPass(s, out[1], false);
    exponentialPass(out[0], out[2], kPeriod, false);
    exponentialPass(out[1], out[3], kPeriod, false);
    spreadPass(out[2], out[3], out[4]);
    exponentialPass(out[4], out[5], kPeriod, true);
  });
}

std::function<void()> floorIchimoku(int64_t n) {
  return recordFloor(n, 8, [](const Records& s, std::vector<Records>& out) {
    const auto shift = static_cast<ptrdiff_t>(kIchimokuShift);
    midpointPass(s, out[0], 9);
    midpointPass(s, out[1], 26);
    midpointPass(s, out[2], 52);
    averagePass(out[0], out[1], out[3]);
    shiftPass(s, out[4], -shift);
    shiftPass(out[3], out[5], shift);
    shiftPass(out[2], out[6], shift);
    clearPass(out[7]);
  });
}

std::function<void()> floorAlligator(int64_t n) {
  return recordFloor(n, 7, [](const Records& s, std::vector<Records>& out) {
    for (size_t l = 0; l < 3; ++l) {
      medianAveragePass(s, out[l], kAlligatorPeriods[l]);
      shiftPass(out[l], out[l + 3], static_cast<ptrdiff_t>(kAlligatorShifts[l]));
    }
    clearPass(out[6]);
  });
}

std::function<void()> floorOnBalanceVolume(int64_t n) {
  return recordFloor(n, 1, [](const Records& s, std::vector<Records>& out) {
    Records& o = out[0];
    o[0].valid = 0;
    double total = 0.0;
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i].close > s[i - 1].close) total += s[i].volume;
      if (s[i].close < s[i - 1].close) total -= s[i].volume;
      put(o[i], total);
    }
  });
}

// The money flows of the last n bars without taking a flow away: the sums
// the index needs exactly (a large flow that left leaves no rounding
// behind). The flows are cut into blocks of n: the window is the newer
// block's running sum plus the older block's newest flows, whose sums from
// each flow on are taken once when the newer block is whole. The flows of
// the newer block wait in a ring for that.
template <class Point, class Out>
void moneyFlowBlocks(const std::vector<Point>& s, size_t n, std::vector<double>& ring, std::vector<double>& older,
                     Out&& out) {
  double* const up = ring.data();
  double* const down = ring.data() + n;
  double* const olderUp = older.data();
  double* const olderDown = older.data() + n + 1;
  std::fill(older.begin(), older.end(), 0.0);
  double newerUp = 0.0, newerDown = 0.0;
  size_t inNewer = 0;
  double before = (s[0].close + s[0].low + s[0].high) * kelda::chart::kOneThird;
  for (size_t i = 1; i < s.size(); ++i) {
    const double t = (s[i].close + s[i].low + s[i].high) * kelda::chart::kOneThird;
    const double flow = s[i].volume * t;
    const double u = t > before ? flow : 0.0;
    const double d = t < before ? flow : 0.0;
    before = t;
    up[inNewer] = u;
    down[inNewer] = d;
    newerUp += u;
    newerDown += d;
    if (++inNewer == n) {
      double su = 0.0, sd = 0.0;
      for (size_t k = n; k-- > 0;) {
        su += up[k];
        sd += down[k];
        olderUp[k] = su;
        olderDown[k] = sd;
      }
      newerUp = newerDown = 0.0;
      inNewer = 0;
    }
    if (i < n) continue;
    const double positive = olderUp[inNewer] + newerUp;
    const double negative = olderDown[inNewer] + newerDown;
    out(i, negative < 1e-7 ? 100.0 : 100.0 - 100.0 / (positive / negative + 1.0));
  }
}

// The record floor keeps the library's exact sums; the running sums that
// take flows away are the second floor ("vs_running_sum_floor").
std::function<void()> floorMoneyFlow(int64_t n) {
  std::vector<double> ring(2 * kPeriod), older(2 * (kPeriod + 1));
  return recordFloor(n, 1, [=](const Records& s, std::vector<Records>& out) mutable {
    Records& o = out[0];
    for (size_t i = 0; i < static_cast<size_t>(kPeriod) && i < o.size(); ++i) o[i].valid = 0;
    moneyFlowBlocks(s, kPeriod, ring, older, [&](size_t i, double v) { put(o[i], v); });
  });
}

std::function<void()> floorMoneyFlowRunningSums(int64_t n) {
  std::vector<double> positives(kPeriod), negatives(kPeriod);
  return recordFloor(n, 1, [=](const Records& s, std::vector<Records>& out) mutable {
    Records& o = out[0];
    for (size_t i = 0; i < static_cast<size_t>(kPeriod) && i < o.size(); ++i) o[i].valid = 0;
    moneyFlow(s, kPeriod, positives, negatives, [&](size_t i, double v) { put(o[i], v); });
  });
}

void BM_AdxFull(benchmark::State& state) {
  fullCalculation(state, kelda::chart::CDataADX::kTypeCode, &kAdx, referenceAdxLoop, floorAdx);
}
void BM_IchimokuFull(benchmark::State& state) {
  fullCalculation<int32_t>(state, kelda::chart::CDataIchimoku::kTypeCode, nullptr, referenceIchimokuLoop,
                           floorIchimoku);
}
void BM_AlligatorFull(benchmark::State& state) {
  fullCalculation(state, kelda::chart::CDataAlligator::kTypeCode, &kAlligator, referenceAlligatorLoop,
                  floorAlligator);
}
void BM_OnBalanceVolumeFull(benchmark::State& state) {
  fullCalculation(state, kelda::chart::CDataBalanceVol::kTypeCode, &kCloseField, referenceOnBalanceVolumeLoop,
                  floorOnBalanceVolume);
}
void BM_MoneyFlowFull(benchmark::State& state) {
  fullCalculation(state, kelda::chart::CDataMFI::kTypeCode, &kMfiPeriod, referenceMoneyFlowLoop, floorMoneyFlow,
                  floorMoneyFlowRunningSums);
}

#define INDICATOR(subject) \
  BENCHMARK(subject)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(100'000)->Arg(1'000'000)
INDICATOR(BM_AdxFull);
INDICATOR(BM_IchimokuFull);
INDICATOR(BM_AlligatorFull);
INDICATOR(BM_OnBalanceVolumeFull);
INDICATOR(BM_MoneyFlowFull);

}  // namespace

BENCHMARK_MAIN();
