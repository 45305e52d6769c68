// The volume indicators and the parabolic SAR written out as plain walks over
// the bar set of formula_walks.h, for trend_volume_walk_test.cpp: each gives
// a series' values bar by bar (NaN: no value) from the formula alone.
#pragma once

#include "formula_walks.h"

namespace kelda::chart::testing::walks {

inline double highOf(int k) { return std::isnan(kBars[k].high) ? kBars[k].close + 1 : kBars[k].high; }
inline double lowOf(int k) { return std::isnan(kBars[k].low) ? kBars[k].close - 1 : kBars[k].low; }
inline double typicalOf(int k) { return (highOf(k) + lowOf(k) + closeOf(k)) / 3.0; }
inline int passingBefore(int i) { return back(passes, i - 1, 1); }

// Money flow over n + 1 passing bars ending at i: each later bar's volume
// times typical price counts up or down as its typical price rose or fell.
inline Series moneyFlow(int n) {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (i < n || !passes(i)) continue;
    std::vector<int> taken;
    for (int k = i; k >= 0 && static_cast<int>(taken.size()) < n + 1; --k) {
      if (passes(k)) taken.push_back(k);
    }
    if (static_cast<int>(taken.size()) < n + 1) continue;
    double up = 0.0, down = 0.0;
    for (size_t t = 1; t < taken.size(); ++t) {
      const int later = taken[t - 1], earlier = taken[t];
      const double flow = kBars[later].volume * typicalOf(later);
      if (typicalOf(later) > typicalOf(earlier)) up += flow;
      if (typicalOf(later) < typicalOf(earlier)) down += flow;
    }
    out[i] = std::fabs(down) < kEps ? 100.0 : 100.0 - 100.0 / (up / down + 1.0);
  }
  return out;
}

// On-balance volume of the closes: the first passing bar has none, the
// second starts at 0, then each adds or takes its volume as its close rose
// or fell.
inline Series balanceVolume() {
  Series out(kBars.size(), kNone);
  double total = kNone;
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (!passes(i)) continue;
    const int j = passingBefore(i);
    if (j < 0) continue;
    if (std::isnan(total)) {
      total = 0.0;
    } else if (closeOf(i) > closeOf(j)) {
      total += kBars[i].volume;
    } else if (closeOf(i) < closeOf(j)) {
      total -= kBars[i].volume;
    }
    out[i] = total;
  }
  return out;
}

// The accumulation/distribution line: the close's place in the bar's range
// times the volume, summed from 0 (a bar without range adds nothing).
inline Series accumulation() {
  Series out(kBars.size(), kNone);
  double total = 0.0;
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (!passes(i)) continue;
    const double h = highOf(i), l = lowOf(i);
    if (std::fabs(h - l) >= kEps) total += ((closeOf(i) - l) - (h - closeOf(i))) / (h - l) * kBars[i].volume;
    out[i] = total;
  }
  return out;
}

// Williams' accumulation: against the close of the passing bar before, a
// rise adds the close less the true low, a fall the close less the true high.
inline Series williamsAccumulation() {
  Series out(kBars.size(), kNone);
  double total = 0.0;
  for (int i = 1; i < static_cast<int>(kBars.size()); ++i) {
    if (!passes(i)) continue;
    const int j = passingBefore(i);
    if (j < 0) continue;
    const double c = closeOf(i), before = closeOf(j);
    if (c > before) total += c - std::min(lowOf(i), before);
    if (c < before) total += c - std::max(highOf(i), before);
    out[i] = total;
  }
  return out;
}

// The market facilitation index: the bar's range per unit of volume.
inline Series facilitation() {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (passes(i)) out[i] = (highOf(i) - lowOf(i)) / kBars[i].volume;
  }
  return out;
}

// The parabolic SAR: it starts rising on the fifth passing bar at the lowest
// low of the five; each bar moves it by the factor towards the trend's
// extreme, never past the lows (highs) of the last two bars of the trend, and
// a bar that reaches it turns the trend.
inline Series parabolic(double step, double maximum) {
  Series out(kBars.size(), kNone);
  std::vector<double> extreme(kBars.size()), factor(kBars.size());
  std::vector<int> rising(kBars.size());
  std::vector<int> shown;  // the bars with a value so far
  int passed = 0;
  double lowest = 0.0;
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (!passes(i)) continue;
    lowest = passed == 0 ? lowOf(i) : std::min(lowest, lowOf(i));
    ++passed;
    if (shown.empty()) {
      if (passed < 5) continue;
      out[i] = lowest, rising[i] = 1, extreme[i] = highOf(i), factor[i] = step;
      shown.push_back(i);
      continue;
    }
    const int p = shown.back();
    const int p2 = shown.size() >= 2 && rising[shown[shown.size() - 2]] == rising[p] ? shown[shown.size() - 2] : -1;
    const double sar = out[p], e = extreme[p], f = factor[p];
    double next = sar + f * (e - sar);
    const double raised = f + step < maximum ? f + step : maximum;
    extreme[i] = e, factor[i] = f, rising[i] = rising[p];
    if (rising[p]) {
      next = std::max(std::min(next, p2 >= 0 ? std::min(lowOf(p), lowOf(p2)) : lowOf(p)), sar);
      if (sar >= lowOf(i) || next >= lowOf(i)) {
        out[i] = std::max(highOf(i), e), rising[i] = 0, factor[i] = step, extreme[i] = lowOf(i);
      } else {
        out[i] = next;
        if (highOf(i) > e) factor[i] = raised, extreme[i] = highOf(i);
      }
    } else {
      next = std::min(std::max(next, p2 >= 0 ? std::max(highOf(p), highOf(p2)) : highOf(p)), sar);
      if (sar <= highOf(i) || next <= highOf(i)) {
        out[i] = std::min(lowOf(i), e), rising[i] = 1, factor[i] = step, extreme[i] = highOf(i);
      } else {
        out[i] = next;
        if (lowOf(i) < e) factor[i] = raised, extreme[i] = lowOf(i);
      }
    }
    shown.push_back(i);
  }
  return out;
}

// An average (1 simple, 2 exponential) of a derived series.
inline Series averageOf(const Series& value, int n, int method) {
  return method == 1 ? simpleOf(value, n) : exponentialOf(value, n, false);
}

// The volume of every passing bar.
inline Series volumes() {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (passes(i)) out[i] = kBars[i].volume;
  }
  return out;
}

// The volume oscillator: the short average of the volumes against the long
// one, in percent of the long one (0 where that is 0).
inline Series volumeOscillator(int shortN, int longN, int method) {
  const Series s = averageOf(volumes(), shortN, method), l = averageOf(volumes(), longN, method);
  Series out(kBars.size(), kNone);
  for (size_t i = 0; i < out.size(); ++i) {
    if (std::isnan(s[i]) || std::isnan(l[i])) continue;
    out[i] = std::fabs(l[i]) < kEps ? 0.0 : (s[i] - l[i]) / l[i] * 100.0;
  }
  return out;
}

inline Series difference(const Series& a, const Series& b) {
  Series out(a.size(), kNone);
  for (size_t i = 0; i < out.size(); ++i) {
    if (!std::isnan(a[i]) && !std::isnan(b[i])) out[i] = a[i] - b[i];
  }
  return out;
}

// The Chaikin oscillator: the short less the long average of the
// accumulation/distribution line.
inline Series chaikinOscillator(int shortN, int longN, int method) {
  return difference(averageOf(accumulation(), shortN, method), averageOf(accumulation(), longN, method));
}

// The one-bar force index of the closes, (1 - previous / close) times the
// volume, and its average.
inline Series forceIndex() {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    const int j = passes(i) ? passingBefore(i) : -1;
    if (j >= 0 && std::fabs(closeOf(i)) >= kEps) out[i] = (1.0 - closeOf(j) / closeOf(i)) * kBars[i].volume;
  }
  return out;
}

// The awesome oscillator: the fast less the slow average of the median
// price; the accelerator: the awesome less its average of 5.
inline Series awesome(int fast, int slow, int method) {
  Series median(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (passes(i)) median[i] = (highOf(i) + lowOf(i)) * 0.5;
  }
  return difference(averageOf(median, fast, method), averageOf(median, slow, method));
}
inline Series accelerator(int fast, int slow, int method) {
  const Series ao = awesome(fast, slow, method);
  return difference(ao, averageOf(ao, 5, method));
}

// A line moved by s passing bars: s > 0 shows at bar i the value s values
// before it; s < 0 the value -s values after it, the last bar's only when
// `reachesLast` (the lagging line shows it, so that a line updated bar by bar
// and one calculated afresh agree; the alligator's lines never do). A value
// at a bar outside the chart's hours is not counted.
inline Series shifted(const Series& value, int s, bool reachesLast = false) {
  const int last = static_cast<int>(value.size()) - 1;
  const int end = reachesLast ? last + 1 : last;
  auto inHours = [](int j) { return j >= gFirstInHours && j <= gLastInHours; };
  Series out(value.size(), kNone);
  for (int i = 0; i <= last; ++i) {
    if (s == 0) {
      if (inHours(i)) out[i] = value[i];
      continue;
    }
    int counted = 0;
    for (int j = i + (s > 0 ? -1 : 1); j >= 0 && j < end; j += s > 0 ? -1 : 1) {
      if (!std::isnan(value[j]) && inHours(j) && ++counted == std::abs(s)) {
        out[i] = value[j];
        break;
      }
    }
  }
  return out;
}

// The midpoint of the highest high and the lowest low of the last n passing
// bars.
inline Series midpoint(int n) {
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    double high = 0.0, low = 0.0;
    int taken = 0;
    for (int k = i; k >= 0 && taken < n; --k) {
      if (!passes(k)) continue;
      high = taken == 0 ? highOf(k) : std::max(high, highOf(k));
      low = taken == 0 ? lowOf(k) : std::min(low, lowOf(k));
      ++taken;
    }
    if (taken == n) out[i] = (high + low) * 0.5;
  }
  return out;
}

inline Series meanOf(const Series& a, const Series& b) {
  Series out(a.size(), kNone);
  for (size_t i = 0; i < out.size(); ++i) {
    if (!std::isnan(a[i]) && !std::isnan(b[i])) out[i] = (a[i] + b[i]) * 0.5;
  }
  return out;
}

// Bull power (the high) or bear power (the low) less the average at the bar.
inline Series ray(int n, int method, bool bull) {
  const Series average = movingAverage(n, method, 4);
  Series out(kBars.size(), kNone);
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    if (passes(i) && !std::isnan(average[i])) out[i] = (bull ? highOf(i) : lowOf(i)) - average[i];
  }
  return out;
}

}  // namespace kelda::chart::testing::walks
