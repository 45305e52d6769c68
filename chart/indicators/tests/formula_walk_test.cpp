// The moving averages, the oscillators, the trend filters and the dispersion
// series against their formulas written out as plain backward walks
// (formula_walks.h) over one fixed bar set (a bar without volume in it),
// across periods from 1 to beyond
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
#include "formula_walks.h"
#include "indicator_fixture.h"

namespace kelda::chart::testing::walks {
namespace {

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
  const std::vector<int> order = oneByOneOrder();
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
    ~Hours() { gFirstInHours = 0, gLastInHours = 1000; }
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
}  // namespace kelda::chart::testing::walks
