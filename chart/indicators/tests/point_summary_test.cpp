// The block summary of a series' points: the price range it answers over any
// span is the one gathering the points one by one gives (invalid points, NaN
// values, signed zeros and infinities included), its plain blocks are those
// whose bars span one interval of prices, and a change of points shows in the
// summary once they are marked changed (written, appended, inserted, erased).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "chart/point_summary.h"

namespace kelda::chart {
namespace {

constexpr int32_t kSummaryBlock = PointSummary::kBlockPoints;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

DataPoint barPoint(double open, double high, double low, double close, bool valid = true) {
  DataPoint p{};
  p.open = open;
  p.high = high;
  p.low = low;
  p.close = close;
  p.volume = 1.0;
  p.valid = valid ? 1 : 0;
  return p;
}

// The range as the series gathered it before it kept a summary: the first
// valid point's values start it, std::min and std::max take in the rest.
bool gatheredRange(const PointVector& points, int32_t first, int32_t last, bool closeOnly, double* low,
                   double* high) {
  int32_t i = first;
  while (i <= last && !points[i].valid) ++i;
  if (i > last) return false;
  double lo = closeOnly ? points[i].close : points[i].low;
  double hi = closeOnly ? points[i].close : points[i].high;
  for (++i; i <= last; ++i) {
    if (!points[i].valid) continue;
    lo = std::min(lo, closeOnly ? points[i].close : points[i].low);
    hi = std::max(hi, closeOnly ? points[i].close : points[i].high);
  }
  *low = lo;
  *high = hi;
  return true;
}

// The same double, NaN for NaN and the sign of a zero included.
bool sameBits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

enum class Oddity { none, invalidRuns, nans, zerosAndInfinities };

PointVector oddPoints(Oddity oddity, int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  PointVector points;
  double close = 50.0;
  for (int i = 0; i < n; ++i) {
    const double open = close;
    close = open + (unit(random) - 0.5) * 4.0;
    DataPoint p = barPoint(open, std::max(open, close) + unit(random), std::min(open, close) - unit(random), close);
    switch (oddity) {
      case Oddity::none:
        break;
      case Oddity::invalidRuns:
        // Whole blocks and stretches across block ends without a value.
        p.valid = (i / 45) % 3 == 1 || unit(random) < 0.1 ? 0 : 1;
        break;
      case Oddity::nans:
        if (unit(random) < 0.05) p.low = kNaN;
        if (unit(random) < 0.05) p.high = kNaN;
        if (unit(random) < 0.05) p.close = kNaN;
        break;
      case Oddity::zerosAndInfinities: {
        const double pick = unit(random);
        const double v = pick < 0.3 ? 0.0 : pick < 0.6 ? -0.0 : pick < 0.65 ? kInf : pick < 0.7 ? -kInf : 1.0;
        p = barPoint(v, v, v, v);
        break;
      }
    }
    points.push_back(p);
  }
  return points;
}

TEST(PointSummary, TheRangeOfEverySpanIsTheOneGatheredPointByPoint) {
  struct Case {
    const char* name;
    Oddity oddity;
    int points;
  };
  const Case cases[] = {
      {"plain bars", Oddity::none, 300},
      {"runs of invalid points", Oddity::invalidRuns, 300},
      {"NaN lows, highs and closes", Oddity::nans, 300},
      {"signed zeros and infinities", Oddity::zerosAndInfinities, 200},
      {"less than a block", Oddity::nans, kSummaryBlock - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PointVector points = oddPoints(c.oddity, c.points, 81);
    PointSummary summary;
    summary.update(points);
    int mismatches = 0;
    for (int32_t first = 0; first < points.size(); first += 3) {
      for (int32_t last = first; last < points.size(); last += 5) {
        for (const bool closeOnly : {false, true}) {
          double lo = 1.5, hi = 2.5, wantLo = 1.5, wantHi = 2.5;
          const bool found = summary.range(points, first, last, closeOnly, &lo, &hi);
          const bool want = gatheredRange(points, first, last, closeOnly, &wantLo, &wantHi);
          if (found != want || !sameBits(lo, wantLo) || !sameBits(hi, wantHi)) {
            if (mismatches++ < 5) {
              ADD_FAILURE() << "points " << first << ".." << last << (closeOnly ? " closes" : " lows/highs")
                            << ": " << lo << ".." << hi << ", point by point " << wantLo << ".." << wantHi;
            }
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(PointSummary, ABlockIsPlainWhenItsBarsSpanOneIntervalOfPrices) {
  struct Case {
    const char* name;
    DataPoint odd;  // put at point 7 of a block of rising bars that overlap
    bool plain;
  };
  const Case cases[] = {
      {"overlapping bars", barPoint(10.5, 11.2, 10.4, 11.0), true},
      {"a gap above the bar before", barPoint(30.0, 31.0, 29.0, 30.5), false},
      {"an invalid point", barPoint(10.5, 11.2, 10.4, 11.0, false), false},
      {"a NaN close", barPoint(10.5, 11.2, 10.4, kNaN), false},
      {"an infinite high", barPoint(10.5, kInf, 10.4, 11.0), false},
      {"a close above the high", barPoint(10.5, 11.2, 10.4, 11.3), false},
      {"an open below the low", barPoint(10.3, 11.2, 10.4, 11.0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PointVector points;
    for (int i = 0; i < kSummaryBlock; ++i) {
      const double open = 10.0 + 0.1 * i;
      points.push_back(i == 7 ? c.odd : barPoint(open, open + 1.0, open - 0.5, open + 0.5));
    }
    PointSummary summary;
    summary.update(points);
    ASSERT_EQ(summary.blocks().size(), 1u);
    const PointBlock& block = summary.blocks()[0];
    EXPECT_EQ(block.plain, c.plain);
    if (c.plain) {
      EXPECT_DOUBLE_EQ(block.lowestOpen, 10.0);
      EXPECT_DOUBLE_EQ(block.highestOpen, 10.0 + 0.1 * (kSummaryBlock - 1));
      EXPECT_DOUBLE_EQ(block.lowestBody, 10.0);
      // Points 6, 7 and 8 open at 10.6, 10.5 and 10.8.
      EXPECT_NEAR(block.widestOpenStep, 0.3, 1e-12);
    }
  }
}

TEST(PointSummary, ChangedPointsShowOnceMarked) {
  PointVector points = oddPoints(Oddity::none, 5 * kSummaryBlock + 7, 3);
  PointSummary summary;
  summary.update(points);
  const auto highest = [&] {
    double lo = 0, hi = 0;
    EXPECT_TRUE(summary.range(points, 0, points.size() - 1, false, &lo, &hi));
    return hi;
  };
  const double before = highest();
  // A bar of a middle block written in place.
  points[2 * kSummaryBlock + 5].high = before + 10.0;
  summary.markChanged(2 * kSummaryBlock + 5);
  summary.update(points);
  EXPECT_EQ(highest(), before + 10.0);
  // Appended bars, one at a time, the last block growing and a new one.
  for (int k = 0; k < kSummaryBlock; ++k) {
    points.push_back(barPoint(1.0, before + 20.0 + k, 0.5, 1.0));
    summary.markChanged(points.size() - 1);
    summary.update(points);
    EXPECT_EQ(highest(), before + 20.0 + k);
  }
  EXPECT_EQ(summary.blocks().size(), static_cast<size_t>((points.size() + kSummaryBlock - 1) / kSummaryBlock));
  // A bar inserted at the front moves every block's points.
  points.insert(0, barPoint(1.0, before + 100.0, -5.0, 1.0));
  summary.markChanged(0);
  summary.update(points);
  EXPECT_EQ(highest(), before + 100.0);
  double lo = 0, hi = 0;
  ASSERT_TRUE(summary.range(points, 1, points.size() - 1, false, &lo, &hi));
  EXPECT_EQ(hi, before + 20.0 + kSummaryBlock - 1);
  // Erased again: the bar's prices leave the range.
  points.erase(0);
  summary.markChanged(0);
  summary.update(points);
  ASSERT_TRUE(summary.range(points, 0, points.size() - 1, false, &lo, &hi));
  EXPECT_GT(lo, -5.0);
}

TEST(PointSummary, ThePointsChangedSinceACountStartAtTheLowestMarkAfterIt) {
  // A paint taken up again after a change trusts the points before the
  // answer to be those it drew: a mark left out would leave a stale picture.
  PointSummary summary;
  summary.markChanged(0);
  const uint64_t start = summary.changes();
  for (const int32_t index : {-4, 500, 300, 700}) summary.markChanged(index);
  struct Case {
    uint64_t since;
    bool known;
    int32_t first;
  };
  const Case cases[] = {
      {start, true, 0},  // a negative index counts as 0
      {start + 1, true, 300},
      {start + 2, true, 300},
      {start + 3, true, 700},
      {start + 4, true, INT32_MAX},  // nothing since
      {start + 5, false, 0},         // a count not reached yet
  };
  for (const Case& c : cases) {
    int32_t first = -1;
    EXPECT_EQ(summary.changedSince(c.since, &first), c.known) << c.since - start;
    if (c.known) {
      EXPECT_EQ(first, c.first) << c.since - start;
    }
  }
  // More marks than the summary holds: not known, rather than a guess.
  for (int k = 0; k < 40; ++k) summary.markChanged(1000 + k);
  int32_t first = -1;
  EXPECT_FALSE(summary.changedSince(start, &first));
  ASSERT_TRUE(summary.changedSince(summary.changes() - 3, &first));
  EXPECT_EQ(first, 1037);
}

}  // namespace
}  // namespace kelda::chart
