// The indicator formulas written out as plain backward walks over one fixed
// bar set, for the walk tests (formula_walk_test.cpp): each function gives a
// series' values bar by bar (NaN: no value) from the formula alone, never by
// calling the indicator classes.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "indicator_fixture.h"

namespace kelda::chart::testing::walks {

inline constexpr double kEps = 1e-7;

// Twelve bars; bar 4 has no volume and passes no filter.
inline const std::vector<TestBar> kBars = {
    {10, 10, 11, 9},   {12, 10, 13, 10}, {11, 10, 12.5, 10.5}, {11, 10, 11.5, 10}, {30, 0, 31, 29},
    {14, 10, 14, 12},  {13, 10, 15, 12}, {13, 10, 13.5, 12.5}, {9, 10, 10, 8},     {10, 10, 12, 9},
    {12.5, 10, 13, 9}, {12, 10, 12, 11},
};

using Series = std::vector<double>;  // NaN: no value

// The bars in the order they arrive one by one in the tests that add them
// under an indicator: the one without volume and the first bar last, each
// before bars already held.
inline std::vector<int> oneByOneOrder() {
  std::vector<int> order;
  for (int i = 1; i < static_cast<int>(kBars.size()); ++i) {
    if (i != 4) order.push_back(i);
  }
  order.push_back(4);
  order.push_back(0);
  return order;
}

// The bars inside the chart's hours of the day (all of them unless a test
// narrows them).
inline int gFirstInHours = 0;
inline int gLastInHours = 1000;

inline bool passes(int k) { return kBars[k].volume != 0.0 && k >= gFirstInHours && k <= gLastInHours; }
inline double closeOf(int k) { return kBars[k].close; }

// The count-th passing bar walking down from `from` (included); -1 when the
// walk reaches bar 0 first.
inline int back(const std::function<bool(int)>& ok, int from, int count) {
  int counted = 0;
  for (int k = from; k >= 0; --k) {
    if (ok(k) && ++counted == count) return k;
  }
  return -1;
}

inline Series momentum(int n) {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (n < 1 || i < n - 1 || !passes(i)) continue;
    const int j = back(passes, i - 1, n);
    if (j < 0) continue;
    out[i] = std::fabs(closeOf(j)) < kEps ? 100.0 : closeOf(i) / closeOf(j) * 100.0;
  }
  return out;
}

inline Series rateOfChange(int n) {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (n < 1 || i < n || !passes(i)) continue;
    const int j = back(passes, i, n + 1);
    if (j < 0 || std::fabs(closeOf(j)) < kEps) continue;
    out[i] = (closeOf(i) - closeOf(j)) / closeOf(j) * 100.0;
  }
  return out;
}

inline Series williams(int n) {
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
inline double moveAt(int i) {
  if (!passes(i)) return kNone;
  const int k = back(passes, i - 1, 1);
  return k < 0 ? kNone : closeOf(i) - closeOf(k);
}

inline Series chande(int n) {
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
inline Series strengthIndex(int n) {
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
inline Series simpleOf(const Series& value, int n) {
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

inline Series closes() {
  Series out;
  for (size_t k = 0; k < kBars.size(); ++k) out.push_back(passes(static_cast<int>(k)) ? closeOf(static_cast<int>(k)) : kNone);
  return out;
}

inline Series deviation(int n) {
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
inline Series stochasticK(int period, int slowing) {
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
inline Series chaikinVolatility(int n) {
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
inline Series trix(int n) {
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

inline Series priceOscillator(int fast, int slow, bool percent) {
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
inline Series verticalHorizontal(int n) {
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
inline Series exponentialOf(const Series& value, int n, bool rounded) {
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
inline Series directionalIndex(int n, int method) {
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
inline Series pricesOf(int field) {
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
inline Series smoothedOf(const Series& value, int n) {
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

inline Series movingAverage(int n, int method, int field) {
  const Series p = pricesOf(field);
  // Every passing bar has the same volume: the volume-weighted average is
  // the simple one.
  if (method == 1 || method == 3) return simpleOf(p, n);
  return method == 2 ? exponentialOf(p, n, false) : smoothedOf(p, n);
}

// A band line: the middle average (simple or exponential) plus or minus
// twice the deviation about the simple mean (Bollinger), or the middle times
// the factor 1 +- 2% formed in single precision (envelopes).
inline Series bandLine(int n, int method, bool lower, bool bollinger) {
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

}  // namespace kelda::chart::testing::walks
