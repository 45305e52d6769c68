// The moving averages, the oscillators, the trend filters and the dispersion
// series against their formulas written out as plain backward walks over one
// fixed bar set (a bar without volume in it), across periods from 1 to beyond
// the number of bars: the first valid bar, the windows that step over the bar
// that does not pass and the periods that no history fills.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "chart/data_adx.h"
#include "chart/data_bollinger.h"
#include "chart/data_cci.h"
#include "chart/data_envelopes.h"
#include "chart/data_ma.h"
#include "chart/data_macd.h"
#include "chart/data_momentum.h"
#include "chart/data_oscillator.h"
#include "chart/data_rsi.h"
#include "chart/data_stochastic.h"
#include "chart/data_trend_filter.h"
#include "chart/data_trix.h"
#include "chart/data_volatility.h"
#include "indicator_fixture.h"

namespace kelda::chart::testing {
namespace {

constexpr double kEps = 1e-7;

// Twelve bars; bar 4 has no volume and passes no filter.
const std::vector<TestBar> kBars = {
    {10, 10, 11, 9},   {12, 10, 13, 10}, {11, 10, 12.5, 10.5}, {11, 10, 11.5, 10}, {30, 0, 31, 29},
    {14, 10, 14, 12},  {13, 10, 15, 12}, {13, 10, 13.5, 12.5}, {9, 10, 10, 8},     {10, 10, 12, 9},
    {12.5, 10, 13, 9}, {12, 10, 12, 11},
};

using Series = std::vector<double>;  // NaN: no value

// The bars inside the chart's hours of the day (all of them unless a test
// narrows them).
int gFirstInHours = 0;
int gLastInHours = 1000;

bool passes(int k) { return kBars[k].volume != 0.0 && k >= gFirstInHours && k <= gLastInHours; }
double closeOf(int k) { return kBars[k].close; }

// The count-th passing bar walking down from `from` (included); -1 when the
// walk reaches bar 0 first.
int back(const std::function<bool(int)>& ok, int from, int count) {
  int counted = 0;
  for (int k = from; k >= 0; --k) {
    if (ok(k) && ++counted == count) return k;
  }
  return -1;
}

Series momentum(int n) {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (n < 1 || i < n - 1 || !passes(i)) continue;
    const int j = back(passes, i - 1, n);
    if (j < 0) continue;
    out[i] = std::fabs(closeOf(j)) < kEps ? 100.0 : closeOf(i) / closeOf(j) * 100.0;
  }
  return out;
}

Series rateOfChange(int n) {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (n < 1 || i < n || !passes(i)) continue;
    const int j = back(passes, i, n + 1);
    if (j < 0 || std::fabs(closeOf(j)) < kEps) continue;
    out[i] = (closeOf(i) - closeOf(j)) / closeOf(j) * 100.0;
  }
  return out;
}

Series williams(int n) {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (n < 1 || !passes(i)) continue;
    double hh = kBars[i].high, ll = kBars[i].low;
    int counted = 0;
    for (int j = i - 1; j >= 0 && counted < n; --j) {
      if (!passes(j)) continue;
      hh = std::max(hh, kBars[j].high);
      ll = std::min(ll, kBars[j].low);
      ++counted;
    }
    if (counted < n) continue;
    const double r = hh - ll;
    out[i] = std::fabs(r) < kEps ? 0.0 : (hh - closeOf(i)) / r * -100.0;
  }
  return out;
}

// The move of each passing bar from the passing bar before it (NaN: none).
double moveAt(int i) {
  if (!passes(i)) return kNone;
  const int k = back(passes, i - 1, 1);
  return k < 0 ? kNone : closeOf(i) - closeOf(k);
}

Series chande(int n) {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (std::isnan(moveAt(i))) continue;
    double su = 0, sd = 0;
    int taken = 0;
    for (int j = i; j >= 0 && taken < n; --j) {
      const double d = moveAt(j);
      if (std::isnan(d)) continue;
      su += std::max(d, 0.0);
      sd += std::max(-d, 0.0);
      ++taken;
    }
    if (taken < n) continue;
    out[i] = std::fabs(su + sd) < kEps ? 0.0 : (su - sd) * 100.0 / (su + sd);
  }
  return out;
}

// Wilder's smoothing of one direction, seeded with the mean of the first
// n - 1 moves; the index is 100 * up / (up + down).
Series strengthIndex(int n) {
  auto half = [&](bool up) {
    Series own(kBars.size(), kNone);
    for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
      if (i < n - 1 || !passes(i)) continue;
      auto dir = [&](double d) { return up ? std::max(d, 0.0) : std::max(-d, 0.0); };
      const int j = back([&](int k) { return !std::isnan(own[k]); }, i - 1, 1);
      if (j >= 0) {
        own[i] = (dir(moveAt(i)) + (n - 1) * own[j]) / n;
        continue;
      }
      double sum = 0;
      int moves = 0;
      for (int k = 0; k <= i && moves < n - 1; ++k) {
        if (!std::isnan(moveAt(k))) sum += dir(moveAt(k)), ++moves;
      }
      if (moves == n - 1) own[i] = sum / (n - 1);
    }
    return own;
  };
  const Series up = half(true), down = half(false);
  Series out(kBars.size(), kNone);
  for (size_t i = 0; i < kBars.size(); ++i) {
    const double s = down[i] + up[i];
    if (!std::isnan(s) && s >= kEps) out[i] = up[i] / s * 100.0;
  }
  return out;
}

// The simple average of `value` over the last n bars where it is a number.
Series simpleOf(const Series& value, int n) {
  Series out(value.size(), kNone);
  for (int i = 0; i < static_cast<int>(value.size()); ++i) {
    if (i < n - 1 || std::isnan(value[i])) continue;
    double sum = 0;
    int taken = 0;
    for (int k = i; k >= 0 && taken < n; --k) {
      if (!std::isnan(value[k])) sum += value[k], ++taken;
    }
    if (taken == n) out[i] = sum / n;
  }
  return out;
}

Series closes() {
  Series out;
  for (size_t k = 0; k < kBars.size(); ++k) out.push_back(passes(static_cast<int>(k)) ? closeOf(static_cast<int>(k)) : kNone);
  return out;
}

Series deviation(int n) {
  const Series c = closes();
  const Series mean = simpleOf(c, n);
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (std::isnan(mean[i])) continue;
    double sum = 0;
    int taken = 0;
    for (int k = i; k >= 0 && taken < n; --k) {
      if (!std::isnan(c[k])) sum += (c[k] - mean[i]) * (c[k] - mean[i]), ++taken;
    }
    if (taken == n) out[i] = std::sqrt(sum / n);
  }
  return out;
}

// %K: 100 * the sum over the last S passing bars of (close - lowest low of
// its P bars) / the sum of (highest high - lowest low) of those windows.
Series stochasticK(int period, int slowing) {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (!passes(i)) continue;
    double num = 0, den = 0;
    int terms = 0;
    bool whole = true;
    for (int j = i; j >= 0 && terms < slowing && whole; --j) {
      if (!passes(j)) continue;
      double hh = kBars[j].high, ll = kBars[j].low;
      int taken = 0;
      for (int k = j - 1; k >= 0 && taken < period - 1; --k) {
        if (!passes(k)) continue;
        hh = std::max(hh, kBars[k].high);
        ll = std::min(ll, kBars[k].low);
        ++taken;
      }
      whole = taken == period - 1;
      num += closeOf(j) - ll;
      den += hh - ll;
      ++terms;
    }
    if (!whole || terms < slowing || den < 0 || std::fabs(den) < kEps) continue;
    out[i] = num / den * 100.0;
  }
  return out;
}

// The change of a simple average of the bar ranges against its value n - 1
// passing bars back, in percent (a reference of zero: 0).
Series chaikinVolatility(int n) {
  Series range;
  for (size_t k = 0; k < kBars.size(); ++k) {
    range.push_back(passes(static_cast<int>(k)) ? kBars[k].high - kBars[k].low : kNone);
  }
  const Series m = simpleOf(range, n);
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(m.size()); ++i) {
    if (std::isnan(m[i])) continue;
    const int j = back([&](int k) { return !std::isnan(m[k]); }, i, n);
    if (j < 0) continue;
    out[i] = std::fabs(m[j]) < kEps ? 0.0 : (m[i] - m[j]) / m[j] * 100.0;
  }
  return out;
}

// The rate of change of a triple simple average against its previous value.
Series trix(int n) {
  const Series s = simpleOf(simpleOf(simpleOf(closes(), n), n), n);
  Series out(s.size(), kNone);
  for (int i = 0; i < static_cast<int>(s.size()); ++i) {
    if (std::isnan(s[i])) continue;
    const int j = back([&](int k) { return !std::isnan(s[k]); }, i - 1, 1);
    if (j < 0) continue;
    out[i] = std::fabs(s[j]) < kEps ? 0.0 : (s[i] - s[j]) / s[j] * 100.0;
  }
  return out;
}

Series priceOscillator(int fast, int slow, bool percent) {
  const Series f = simpleOf(closes(), fast), s = simpleOf(closes(), slow);
  Series out(f.size(), kNone);
  for (size_t i = 0; i < f.size(); ++i) {
    if (std::isnan(f[i]) || std::isnan(s[i])) continue;
    if (percent && std::fabs(s[i]) < kEps) continue;
    out[i] = percent ? (f[i] - s[i]) / s[i] * 100.0 : f[i] - s[i];
  }
  return out;
}

// The vertical-horizontal filter: the spread of the closes over the last n
// changes between neighbouring passing bars, against the sum of those changes.
Series verticalHorizontal(int n) {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (n < 1 || i < n || !passes(i)) continue;
    double hi = closeOf(i), lo = closeOf(i), sum = 0;
    int c = n;
    for (int j = i; c > 0 && j >= 1; --j) {
      if (!passes(j) || !passes(j - 1)) continue;
      hi = std::max(hi, closeOf(j));
      lo = std::min(lo, closeOf(j));
      sum += std::fabs(closeOf(j) - closeOf(j - 1));
      --c;
    }
    if (c > 0 || sum == 0.0) continue;
    out[i] = (hi - lo) / sum;
  }
  return out;
}

// The exponential average as the moving average forms it: seeded by a run
// over every value so far once n - 1 came before, then going on from its own
// last value (the whole number shown, when rounded).
Series exponentialOf(const Series& value, int n, bool rounded) {
  Series out(value.size(), kNone);
  double last = kNone;
  for (int i = 0; i < static_cast<int>(value.size()); ++i) {
    if (i < n - 1 || std::isnan(value[i])) continue;
    double v = kNone;
    if (!std::isnan(last)) {
      v = ((n - 1) * last + 2.0 * value[i]) / (n + 1);
    } else {
      int before = 0;
      for (int k = 0; k < i; ++k) before += std::isnan(value[k]) ? 0 : 1;
      if (before < n - 1) continue;
      bool seeded = false;
      for (int k = 0; k <= i; ++k) {
        if (std::isnan(value[k])) continue;
        v = seeded ? ((n - 1) * v + 2.0 * value[k]) / (n + 1) : value[k];
        seeded = true;
      }
    }
    if (rounded) v = std::floor(v + 0.5);
    out[i] = last = v;
  }
  return out;
}

// The average directional index: each direction's movement over the true
// range, averaged; the spread of the two in percent of their sum, averaged
// again and shown as whole numbers.
Series directionalIndex(int n, int method) {
  auto movement = [](bool plus) {
    Series out(kBars.size(), kNone);
    for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
      if (!passes(i)) continue;
      const int p = back(passes, i - 1, 1);
      if (p < 0) continue;
      const TestBar& now = kBars[i];
      const TestBar& before = kBars[p];
      const double up = std::max(now.high - before.high, 0.0);
      const double down = std::max(before.low - now.low, 0.0);
      const double range = std::max({now.high - now.low, std::fabs(now.high - before.close),
                                     std::fabs(now.low - before.close)});
      const double move = plus ? (up > down ? up : 0.0) : (down > up ? down : 0.0);
      out[i] = range < kEps ? 0.0 : move / range;
    }
    return out;
  };
  auto average = [&](const Series& v, bool rounded) {
    Series out = method == 1 ? simpleOf(v, n) : exponentialOf(v, n, rounded);
    if (rounded && method == 1) {
      for (double& x : out) x = std::floor(x + 0.5);
    }
    return out;
  };
  const Series plus = average(movement(true), false), minus = average(movement(false), false);
  Series dx(kBars.size(), kNone);
  for (size_t i = 0; i < kBars.size(); ++i) {
    if (std::isnan(plus[i]) || std::isnan(minus[i])) continue;
    const double sum = plus[i] + minus[i];
    dx[i] = std::fabs(sum) < kEps ? 0.0 : std::fabs(plus[i] - minus[i]) / sum * 100.0;
  }
  return average(dx, true);
}

// A price field of every passing bar: 4 the close, 2 the high, 6 (high +
// low + close) * (1/3).
Series pricesOf(int field) {
  Series out(kBars.size(), kNone);
  for (size_t k = 0; k < kBars.size(); ++k) {
    if (!passes(static_cast<int>(k))) continue;
    const TestBar& b = kBars[k];
    out[k] = field == 2 ? b.high : field == 6 ? (b.high + b.low + b.close) * (1.0 / 3.0) : b.close;
  }
  return out;
}

// The smoothed average: the mean of every value so far once n - 1 came
// before, then (sum of the last n values - its own last value + the value) / n.
Series smoothedOf(const Series& value, int n) {
  Series out(value.size(), kNone);
  double last = kNone;
  for (int i = 0; i < static_cast<int>(value.size()); ++i) {
    if (i < n - 1 || std::isnan(value[i])) continue;
    double sum = 0;
    int taken = 0, before = 0;
    for (int k = i; k >= 0; --k) {
      if (std::isnan(value[k])) continue;
      if (taken < n) sum += value[k], ++taken;
      before += k < i ? 1 : 0;
    }
    if (!std::isnan(last)) {
      out[i] = last = (sum - last + value[i]) / n;
    } else if (before >= n - 1) {
      double all = 0;
      for (int k = 0; k <= i; ++k) all += std::isnan(value[k]) ? 0.0 : value[k];
      out[i] = last = all / n;
    }
  }
  return out;
}

Series movingAverage(int n, int method, int field) {
  const Series p = pricesOf(field);
  // Every passing bar has the same volume: the volume-weighted average is
  // the simple one.
  if (method == 1 || method == 3) return simpleOf(p, n);
  return method == 2 ? exponentialOf(p, n, false) : smoothedOf(p, n);
}

// A band line: the middle average (simple or exponential) plus or minus
// twice the deviation about the simple mean (Bollinger), or the middle times
// the factor 1 +- 2% formed in single precision (envelopes).
Series bandLine(int n, int method, bool lower, bool bollinger) {
  const Series middle = method == 1 ? simpleOf(closes(), n) : exponentialOf(closes(), n, false);
  const Series dev = deviation(n);
  const float k = lower ? -2.0f : 2.0f;
  const double factor = static_cast<double>(k * 0.01f + 1.0f);
  Series out(kBars.size(), kNone);
  for (size_t i = 0; i < kBars.size(); ++i) {
    if (std::isnan(middle[i]) || (bollinger && std::isnan(dev[i]))) continue;
    out[i] = bollinger ? static_cast<double>(k) * dev[i] + middle[i] : factor * middle[i];
  }
  return out;
}

struct WalkCase {
  const char* name;
  int32_t type;
  std::vector<int32_t> block;  // the int32 words of the class's block
  std::function<Series()> want;
};

std::vector<WalkCase> walkCases() {
  std::vector<WalkCase> cases;
  // 11 bars pass: a period of 11 or more has too little history for the
  // walks that reach n bars back, 12 and 13 for every one; the largest
  // period must neither overflow nor size anything by itself.
  for (int n : {1, 2, 3, 10, 11, 12, 13, std::numeric_limits<int32_t>::max()}) {
    cases.push_back({"momentum", CDataMom::kTypeCode, {n, 4}, [n] { return momentum(n); }});
    cases.push_back({"rate of change", CDataROC::kTypeCode, {n, 4}, [n] { return rateOfChange(n); }});
    cases.push_back({"Williams", CDataWilliams::kTypeCode, {n}, [n] { return williams(n); }});
    cases.push_back({"Chande", CDataCMO::kTypeCode, {n, 4}, [n] { return chande(n); }});
    if (n >= 2) cases.push_back({"strength index", CDataRSI::kTypeCode, {n, 4}, [n] { return strengthIndex(n); }});
    cases.push_back({"deviation", CDataStandardDev::kTypeCode, {n, 4}, [n] { return deviation(n); }});
    cases.push_back({"Chaikin volatility", CDataChaikinVolat::kTypeCode, {n, 1}, [n] { return chaikinVolatility(n); }});
    cases.push_back({"TRIX", CDataTRIX::kTypeCode, {n, 1, 4}, [n] { return trix(n); }});
    for (int slowing : {1, 3}) {
      cases.push_back({"%K", CDataStochastic::kTypeCode, {n, slowing}, [n, slowing] { return stochasticK(n, slowing); }});
      cases.push_back({"%D", CDataStochastic::kTypeCode, {n, slowing, 1},
                       [n, slowing] { return exponentialOf(stochasticK(n, slowing), 3, false); }});
    }
    cases.push_back({"VHF", CDataVHFilter::kTypeCode, {n, 4}, [n] { return verticalHorizontal(n); }});
    for (int method : {1, 2}) {
      for (int lower : {0, 1}) {
        for (const bool bollinger : {true, false}) {
          cases.push_back({bollinger ? "Bollinger" : "envelope",
                           bollinger ? CDataBolLines::kTypeCode : CDataEnvelops::kTypeCode, {n, method, lower},
                           [n, method, lower, bollinger] { return bandLine(n, method, lower != 0, bollinger); }});
        }
      }
    }
    for (int method = 1; method <= 4; ++method) {
      for (int field : {4, 2, 6}) {
        cases.push_back({"moving average", CDataMA::kTypeCode, {n, method, field},
                         [n, method, field] { return movingAverage(n, method, field); }});
      }
    }
    for (int method : {1, 2}) {
      cases.push_back({"ADX", CDataADX::kTypeCode, {n, method, 4}, [n, method] { return directionalIndex(n, method); }});
    }
    if (n >= 1) {
      cases.push_back({"MACD signal", CDataMACD::kTypeCode, {n},
                       [n] { return exponentialOf(priceOscillator(1, n, false), 2, false); }});
      cases.push_back({"MACD histogram", CDataMACDHistogram::kTypeCode, {n}, [n] {
                         const Series osc = priceOscillator(1, n, false);
                         const Series signal = exponentialOf(osc, 2, false);
                         Series out(osc.size(), kNone);
                         for (size_t i = 0; i < osc.size(); ++i) {
                           if (!std::isnan(osc[i]) && !std::isnan(signal[i])) out[i] = osc[i] - signal[i];
                         }
                         return out;
                       }});
    }
    for (int percent : {0, 1}) {
      cases.push_back({"price oscillator", CDataPriceOscillator::kTypeCode, {1, n, 1, 4, percent},
                       [n, percent] { return priceOscillator(1, n, percent != 0); }});
    }
  }
  // Periods that name no bar: every point stays empty.
  for (int n : {0, -1}) {
    cases.push_back({"momentum", CDataMom::kTypeCode, {n, 4}, [] { return Series(kBars.size(), kNone); }});
    cases.push_back({"rate of change", CDataROC::kTypeCode, {n, 4}, [] { return Series(kBars.size(), kNone); }});
    cases.push_back({"Williams", CDataWilliams::kTypeCode, {n}, [] { return Series(kBars.size(), kNone); }});
    cases.push_back({"VHF", CDataVHFilter::kTypeCode, {n, 4}, [] { return Series(kBars.size(), kNone); }});
  }
  return cases;
}

class WalkFixture : public IndicatorFixture {
 protected:
  // Sets the case's block on a new indicator; the line its values are read
  // from.
  const CDataCommon* addCase(const WalkCase& c, int32_t* idOut) {
    const int32_t id = addIndicator(c.type);
    *idOut = id;
    VizorGraphParams graph{};
    if (c.type == CDataStochastic::kTypeCode) {
      // %K is the first line; the block carries it in its first two words.
      VizorStochasticParams p = getBlock<VizorStochasticParams>(id);
      p.kPeriod = c.block[0];
      p.kSlowing = c.block[1];
      EXPECT_EQ(setBlock(id, p), 1);
      // A third word 1: %D, the exponential average of 3 over %K.
      if (c.block.size() > 2 && c.block[2] != 0) return &series(id);
      return &static_cast<CDataStochastic&>(series(id)).percentK();
    }
    if (c.type == CDataMACD::kTypeCode || c.type == CDataMACDHistogram::kTypeCode) {
      // Fast 1 and slow n simple, the plain difference; the signal the
      // exponential average of 2 over it.
      VizorMacdParams p = getBlock<VizorMacdParams>(id);
      p.fastPeriod = 1, p.slowPeriod = c.block[0], p.method = 1, p.percent = 0;
      p.signalPeriod = 2, p.signalMethod = 2;
      EXPECT_EQ(setBlock(id, p), 1);
      return &series(id);
    }
    if (c.type == CDataBolLines::kTypeCode || c.type == CDataEnvelops::kTypeCode) {
      // Bands of factor 2 with the period and method of the case's first two
      // words; the third picks the upper (0) or the lower (1) line.
      const bool lower = c.block[2] != 0;
      if (c.type == CDataBolLines::kTypeCode) {
        BollingerParams p = getBlock<BollingerParams>(id);
        p.k = 2.0f, p.period = c.block[0], p.method = c.block[1], p.upperStyle = p.lowerStyle = 1;
        EXPECT_EQ(setBlock(id, p), 1);
        auto& b = static_cast<CDataBolLines&>(series(id));
        return lower ? static_cast<const CDataCommon*>(&b.lower()) : &b.upper();
      }
      EnvelopesParams p = getBlock<EnvelopesParams>(id);
      p.k = 2.0f, p.period = c.block[0], p.method = c.block[1];
      EXPECT_EQ(setBlock(id, p), 1);
      auto& e = static_cast<CDataEnvelops&>(series(id));
      return lower ? static_cast<const CDataCommon*>(&e.lower()) : &e.upper();
    }
    const int size = static_cast<int>(c.block.size() * sizeof(int32_t));
    std::vector<int32_t> old(c.block.size());
    EXPECT_EQ(VizorGetGraphParams(chart, id, &graph, old.data(), size), 1);
    EXPECT_EQ(VizorSetGraphParams(chart, id, &graph, c.block.data(), size), 1);
    return &series(id);
  }
};

TEST_F(WalkFixture, OscillatorsFollowTheirWalksAcrossPeriods) {
  for (size_t i = 0; i < kBars.size(); ++i) addBar(static_cast<int>(i), kBars[i]);
  for (const WalkCase& c : walkCases()) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << ::testing::PrintToString(c.block));
    int32_t id = 0;
    const CDataCommon* shown = addCase(c, &id);
    EXPECT_TRUE(sameValues(valuesOf(*shown), c.want()));
    VizorDeleteGraph(chart, id);
  }
}

// The same values when the bars arrive one by one under the indicator, the
// one without volume and the first bar last, before bars already held.
TEST_F(WalkFixture, BarsArrivingOneByOneGiveTheWalksToo) {
  std::vector<int> order;
  for (int i = 1; i < static_cast<int>(kBars.size()); ++i) {
    if (i != 4) order.push_back(i);
  }
  order.push_back(4);
  order.push_back(0);
  for (const WalkCase& c : walkCases()) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << ::testing::PrintToString(c.block));
    ASSERT_EQ(VizorClear(chart, security, 1), 1);
    int32_t id = 0;
    const CDataCommon* shown = addCase(c, &id);
    for (int i : order) addBar(i, kBars[i]);
    EXPECT_TRUE(sameValues(valuesOf(*shown), c.want()));
    VizorDeleteGraph(chart, id);
  }
}

// Percent of a base value on the graph turns every value v of a one-line
// indicator into (v - base) / |base| * 100 exactly once, also over the bars
// that arrive later, and a base of 0 turns every value into 0. (The
// volatility series stays a copy of its source's closes.)
// The same with the chart narrowed to the hours of bars 1 to 10: the first
// and the last bar stop passing as the bar without volume does, and every
// walk steps over them.
TEST_F(WalkFixture, BarsOutsideTheHoursAreSteppedOverByEveryWalk) {
  for (size_t i = 0; i < kBars.size(); ++i) addBar(static_cast<int>(i), kBars[i]);
  VizorChartParams p = params();
  p.mode = VIZOR_MODE_DAY_RANGE;
  p.from = minute(1);
  p.to = minute(10);
  ASSERT_EQ(VizorSetChartParams(chart, &p), 1);
  ASSERT_EQ(barCount(), static_cast<int32_t>(kBars.size()));
  struct Hours {
    Hours() { gFirstInHours = 1, gLastInHours = 10; }
    ~Hours() { gFirstInHours = 1, gLastInHours = 10; }
  } hours;
  for (const WalkCase& c : walkCases()) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << ::testing::PrintToString(c.block));
    int32_t id = 0;
    const CDataCommon* shown = addCase(c, &id);
    EXPECT_TRUE(sameValues(valuesOf(*shown), c.want()));
    VizorDeleteGraph(chart, id);
  }
}

TEST_F(IndicatorFixture, PercentOfABaseTransformsEveryValueOnce) {
  struct Kind {
    int32_t type;
    int32_t size;
  };
  const Kind kKinds[] = {{CDataMA::kTypeCode, 12},     {CDataPriceOscillator::kTypeCode, 20},
                         {CDataStandardDev::kTypeCode, 8}, {CDataRSI::kTypeCode, 8},
                         {CDataSROC::kTypeCode, 16},   {CDataMom::kTypeCode, 8},
                         {CDataROC::kTypeCode, 8},     {CDataWilliams::kTypeCode, 4},
                         {CDataVHFilter::kTypeCode, 8}, {CDataChaikinVolat::kTypeCode, 8},
                         {CDataADX::kTypeCode, 12},    {CDataTRIX::kTypeCode, 12},
                         {CDataCMO::kTypeCode, 8},     {35, 12}};
  for (const Kind& kind : kKinds) {
    for (const double base : {4.0, -8.0, 0.0}) {
      SCOPED_TRACE(::testing::Message() << "type " << kind.type << " base " << base);
      ASSERT_EQ(VizorClear(chart, security, 1), 1);
      for (size_t i = 0; i + 1 < kBars.size(); ++i) addBar(static_cast<int>(i), kBars[i]);
      const int32_t id = addIndicator(kind.type);
      std::vector<uint8_t> block(static_cast<size_t>(kind.size));
      void* words = block.data();
      VizorGraphParams graph{};
      ASSERT_EQ(VizorGetGraphParams(chart, id, &graph, words, kind.size), 1);
      // Short periods, so that most bars have a value.
      const int32_t two = 2;
      if (kind.type == CDataPriceOscillator::kTypeCode) {
        std::memcpy(block.data(), &two, sizeof(two));
        std::memcpy(block.data() + 4, &two, sizeof(two));
      } else if (kind.type == CDataSROC::kTypeCode) {
        std::memcpy(block.data(), &two, sizeof(two));
        std::memcpy(block.data() + 4, &two, sizeof(two));
      } else {
        std::memcpy(block.data(), &two, sizeof(two));
      }
      ASSERT_EQ(VizorSetGraphParams(chart, id, &graph, words, kind.size), 1);
      auto percentOf = [&](const Series& plain) {
        Series out = plain;
        for (double& v : out) {
          if (!std::isnan(v)) v = std::fabs(base) < kEps ? 0.0 : (v - base) / std::fabs(base) * 100.0;
        }
        return out;
      };
      const Series plainBefore = values(id);
      ASSERT_TRUE(std::any_of(plainBefore.begin(), plainBefore.end(), [](double v) { return !std::isnan(v); }));
      graph.percentMode = 1;
      graph.percentBase = base;
      ASSERT_EQ(VizorSetGraphParams(chart, id, &graph, words, kind.size), 1);
      EXPECT_TRUE(sameValues(values(id), percentOf(plainBefore)));
      // A bar arrives: the new value is transformed, the others not again.
      addBar(static_cast<int>(kBars.size()) - 1, kBars.back());
      const Series percentAfter = values(id);
      graph.percentMode = 0;
      ASSERT_EQ(VizorSetGraphParams(chart, id, &graph, words, kind.size), 1);
      EXPECT_TRUE(sameValues(percentAfter, percentOf(values(id))));
      VizorDeleteGraph(chart, id);
    }
  }
}

// In percent of a base both lines of MACD and of the stochastic show their
// own values once transformed: the second line, an average over the first
// line's points, is not transformed a second time.
TEST_F(IndicatorFixture, TwoLineIndicatorsInPercentTransformEachLineOnce) {
  for (size_t i = 0; i < kBars.size(); ++i) addBar(static_cast<int>(i), kBars[i]);
  for (const int32_t type : {CDataStochastic::kTypeCode, CDataMACD::kTypeCode}) {
    for (const double base : {4.0, -8.0, 0.0}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " base " << base);
      const int32_t id = addIndicator(type);
      const CDataCommon* firstLine = nullptr;
      auto setPercent = [&](int32_t on) {
        VizorGraphParams graph = ownGraphBlock(id);
        graph.percentMode = on;
        graph.percentBase = base;
        if (type == CDataStochastic::kTypeCode) {
          VizorStochasticParams p = getBlock<VizorStochasticParams>(id);
          p.kPeriod = 2, p.kSlowing = 1, p.dPeriod = 2, p.dMethod = 1;
          firstLine = &static_cast<CDataStochastic&>(series(id)).percentK();
          return VizorSetGraphParams(chart, id, &graph, &p, sizeof(p));
        }
        VizorMacdParams p = getBlock<VizorMacdParams>(id);
        p.fastPeriod = 1, p.slowPeriod = 3, p.method = 1, p.percent = 0, p.signalPeriod = 2, p.signalMethod = 2;
        firstLine = &static_cast<CDataMACD&>(series(id)).oscillator();
        return VizorSetGraphParams(chart, id, &graph, &p, sizeof(p));
      };
      auto percentOf = [&](Series plain) {
        for (double& v : plain) {
          if (!std::isnan(v)) v = std::fabs(base) < kEps ? 0.0 : (v - base) / std::fabs(base) * 100.0;
        }
        return plain;
      };
      ASSERT_EQ(setPercent(0), 1);
      const Series first = valuesOf(*firstLine), second = values(id);
      ASSERT_TRUE(std::any_of(second.begin(), second.end(), [](double v) { return !std::isnan(v); }));
      ASSERT_EQ(setPercent(1), 1);
      EXPECT_TRUE(sameValues(valuesOf(*firstLine), percentOf(first)));
      EXPECT_TRUE(sameValues(values(id), percentOf(second)));
      VizorDeleteGraph(chart, id);
    }
  }
}

}  // namespace
}  // namespace kelda::chart::testing
