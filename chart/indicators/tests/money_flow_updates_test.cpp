// The money flow index under every kind of update a chart makes: bars added
// one by one, earlier bars changed (prices, a bar that stops or starts
// passing), with and without the trading-hours filter, for periods below,
// at and above the re-sum stride and sources shorter than the window. At
// every check the series equals, bit for bit, a full recalculation, and
// the walk over the last n + 1 passing points.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "chart/data_money_flow.h"
#include "indicator_fixture.h"

namespace kelda::chart::testing {
namespace {

// The trading hours of the filtered run: the bars from minute kFrom to
// minute kTo of the fixture's day pass, those before and after do not.
constexpr int kFrom = 7;
constexpr int kTo = 460;
constexpr int kBars = 520;

double typical(const TestBar &b) { return (b.close + b.low + b.high) * (1.0 / 3.0); }

// The index as its definition walks it; `passing` tells which bars pass.
std::vector<double> walked(const std::vector<TestBar> &bars, const std::vector<bool> &passing, int n) {
  std::vector<double> out(bars.size(), kNone);
  for (int i = n; i < static_cast<int>(bars.size()); ++i) {
    if (!passing[i]) continue;
    std::vector<int> w;  // newest first
    for (int k = i; k >= 0 && static_cast<int>(w.size()) < n + 1; --k) {
      if (passing[k]) w.push_back(k);
    }
    if (static_cast<int>(w.size()) < n + 1) continue;
    double positive = 0.0, negative = 0.0;
    for (size_t k = 0; k + 1 < w.size(); ++k) {
      const double t = typical(bars[w[k]]);
      if (t > typical(bars[w[k + 1]])) positive += bars[w[k]].volume * t;
      if (t < typical(bars[w[k + 1]])) negative += bars[w[k]].volume * t;
    }
    out[i] = std::fabs(negative) < 1e-7 ? 100.0 : 100.0 - 100.0 / (positive / negative + 1.0);
  }
  return out;
}

class MoneyFlowUpdates : public IndicatorFixture {
 protected:
  int32_t moneyFlow(int n) {
    const int32_t id = addIndicator(CDataMFI::kTypeCode);
    EXPECT_EQ(setBlock(id, int32_t{n}), 1);
    return id;
  }
  void filterHours() {
    VizorChartParams p = params();
    p.mode = VIZOR_MODE_DAY_RANGE;
    p.from = minute(kFrom);
    p.to = minute(kTo);
    ASSERT_EQ(VizorSetChartParams(chart, &p), 1);
  }

  // Bars added and changed at random; now and then, and at the end, what
  // the updates left is checked.
  void updateAndCheck(bool hours) {
    const int kPeriods[] = {1, 2, 3, 5, 10, 63, 64, 65, 130};
    if (hours) filterHours();
    std::vector<int32_t> ids;
    for (int n : kPeriods) ids.push_back(moneyFlow(n));
    std::mt19937 random(hours ? 41 : 17);
    std::vector<TestBar> bars;
    auto randomBar = [&](double close) {
      const double spread = static_cast<double>(random() % 40) * 0.01;
      const bool gap = random() % 6 == 0;
      const double volume = static_cast<double>(1 + random() % 25) + static_cast<double>(random() % 1000) * 1e-3;
      return TestBar{close, gap ? 0.0 : volume, close + spread, close - spread};
    };
    // Bars well past two strides of the longest period.
    const int total = kBars;
    double close = 50.0;
    for (int step = 0; static_cast<int>(bars.size()) < total; ++step) {
      if (!bars.empty() && random() % 4 == 0) {
        // An earlier bar changes: its prices, or whether it passes at all.
        const int at = static_cast<int>(random() % bars.size());
        TestBar changed = bars[static_cast<size_t>(at)];
        switch (random() % 3) {
          case 0:
            changed.close += 0.5;
            changed.high += 0.5;
            break;
          case 1:
            changed.volume = changed.volume == 0.0 ? 7.0 : 0.0;
            break;
          default:
            changed.volume += 3.0;
            break;
        }
        bars[static_cast<size_t>(at)] = changed;
        addBar(at, changed);
      } else {
        // Prices of very different sizes by turns, so that where the sums
        // are cut shows in their last digits.
        const bool large = (bars.size() / 90) % 2 == 1;
        close = large ? 1e6 + static_cast<double>(random() % 1000) * 0.01
                      : std::max(1.0, std::fmod(close, 1000.0) + (static_cast<double>(random() % 100) - 50.0) * 0.02);
        bars.push_back(randomBar(close));
        addBar(static_cast<int>(bars.size()) - 1, bars.back());
      }
      // Now and then, and at the end: what the updates left equals a full
      // recalculation (which the later updates then start from).
      const bool check = step % 97 == 96 || static_cast<int>(bars.size()) == total;
      if (!check) continue;
      std::vector<std::vector<double>> updated;
      for (int32_t id : ids) updated.push_back(values(id));
      ASSERT_EQ(VizorRedraw(chart, 0), 1);
      // The chart holds the bars of its hours only: the first at kFrom.
      const size_t first = hours ? std::min<size_t>(kFrom, bars.size()) : 0;
      const std::vector<TestBar> shown(bars.begin() + static_cast<std::ptrdiff_t>(first), bars.end());
      std::vector<bool> passing(shown.size());
      for (size_t i = 0; i < shown.size(); ++i) {
        const bool inHours = static_cast<int>(first + i) <= kTo;
        passing[i] = shown[i].volume != 0.0 && (!hours || inHours);
      }
      for (size_t k = 0; k < ids.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "period " << kPeriods[k] << ", " << bars.size() << " bars");
        const std::vector<double> full = values(ids[k]);
        EXPECT_TRUE(sameValues(updated[k], full, 0.0));
        std::vector<double> want = walked(shown, passing, kPeriods[k]);
        want.resize(full.size(), kNone);
        EXPECT_TRUE(sameValues(full, want));
      }
    }
  }
};

TEST_F(MoneyFlowUpdates, EveryUpdateEqualsAFullRecalculationAndTheWalk) { updateAndCheck(false); }

TEST_F(MoneyFlowUpdates, UnderTradingHoursEveryUpdateEqualsAFullRecalculationAndTheWalk) { updateAndCheck(true); }

}  // namespace
}  // namespace kelda::chart::testing
