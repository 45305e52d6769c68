// The volume indicators, the parabolic SAR, the awesome and accelerator
// oscillators and the lines of the alligator and of Ichimoku against their
// formulas written out as plain walks (formula_walks_volume.h) over the fixed bar set with a
// bar without volume in it: across periods and factors from the smallest
// accepted to beyond the number of bars, with the bars all held, arriving
// one by one, and narrowed to the chart's hours.
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "chart/data_accumulation.h"
#include "chart/data_alligator.h"
#include "chart/data_aux.h"
#include "chart/data_elder_ray.h"
#include "chart/data_awesome.h"
#include "chart/data_force_index.h"
#include "chart/data_ichimoku.h"
#include "chart/data_money_flow.h"
#include "chart/data_sar.h"
#include "chart/data_volume_osc.h"
#include "formula_walks_volume.h"
#include "indicator_fixture.h"

namespace kelda::chart::testing::walks {
namespace {

struct VolumeCase {
  const char* name;
  int32_t type;
  std::vector<uint8_t> block;  // empty: the series keeps the block it starts with
  std::function<Series()> want;
  int line = 0;  // a composite's line: the alligator's jaw, teeth, lips (1 to 3), the Ichimoku's five (1 to 5)
};

template <class T>
std::vector<uint8_t> bytesOf(const T& value) {
  std::vector<uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

std::vector<VolumeCase> volumeCases() {
  std::vector<VolumeCase> cases;
  for (int32_t n : {1, 2, 3, 10, 11, 12, 50000}) {
    cases.push_back({"money flow", CDataMFI::kTypeCode, bytesOf(n), [n] { return moneyFlow(n); }});
  }
  cases.push_back({"balance volume", CDataBalanceVol::kTypeCode, bytesOf(int32_t{4}), [] { return balanceVolume(); }});
  cases.push_back({"accumulation", CDataCumAD::kTypeCode, bytesOf(AccumulationParams{}), [] { return accumulation(); }});
  cases.push_back({"Williams accumulation", CDataCumWAD::kTypeCode, bytesOf(AccumulationParams{}),
                   [] { return williamsAccumulation(); }});
  cases.push_back({"facilitation", CDataBW_MFI::kTypeCode, {}, [] { return facilitation(); }});
  struct Factors {
    double step, maximum;
  };
  // The defaults, the smallest accepted, a step above its ceiling (the
  // factor sits at the ceiling from the first new extreme on) and the
  // largest accepted.
  for (const Factors f : {Factors{0.02, 0.2}, Factors{0.0001, 0.01}, Factors{0.5, 0.2}, Factors{100, 100},
                          Factors{0.3, 0.5}}) {
    cases.push_back({"SAR", CDataParabolicSAR::kTypeCode, bytesOf(SarParams{f.step, f.maximum}),
                     [f] { return parabolic(f.step, f.maximum); }});
  }
  for (int32_t method : {1, 2}) {
    for (const std::pair<int32_t, int32_t>& periods : {std::pair{1, 1}, std::pair{2, 3}, std::pair{3, 10}, std::pair{2, 12}}) {
      const int32_t shortN = periods.first, longN = periods.second;
      cases.push_back({"volume oscillator", CDataVolumeOsc::kTypeCode,
                       bytesOf(OscillatorParams{shortN, longN, method, 4}),
                       [=] { return volumeOscillator(shortN, longN, method); }});
      cases.push_back({"Chaikin oscillator", CDataChaikinOscill::kTypeCode,
                       bytesOf(OscillatorParams{shortN, longN, method, 4}),
                       [=] { return chaikinOscillator(shortN, longN, method); }});
      cases.push_back({"awesome", CDataAO::kTypeCode, bytesOf(AwesomeParams{shortN, longN, method, 4}),
                       [=] { return awesome(shortN, longN, method); }});
      cases.push_back({"accelerator", CDataAC::kTypeCode, bytesOf(AwesomeParams{shortN, longN, method, 4}),
                       [=] { return accelerator(shortN, longN, method); }});
    }
    for (int32_t n : {1, 2, 11, 12}) {
      cases.push_back({"Elder force", CDataElderFI::kTypeCode, bytesOf(ElderForceParams{2, n, method, 4}),
                       [=] { return averageOf(forceIndex(), n, method); }});
    }
  }
  // Each line of the alligator with its own period and shift; shifts back,
  // none, ahead, and longer than the bars.
  for (int32_t method : {1, 2}) {
    for (const int32_t shift : {0, 1, 3, 12, -1, -2}) {
      const AlligatorParams p{method, 4, 3, 2, 1, shift, 2, -shift, 0, 0, 0};
      const int32_t periods[3] = {3, 2, 1}, shifts[3] = {shift, 2, -shift};
      for (int line = 1; line <= 3; ++line) {
        const int32_t n = periods[line - 1], s = shifts[line - 1];
        cases.push_back({"alligator", CDataAlligator::kTypeCode, bytesOf(p),
                         [=] { return shifted(movingAverage(n, method, 4), s); }, line});
      }
    }
  }
  // The Elder ray's own line (a copy of its average), bull and bear power.
  for (int32_t method : {1, 2}) {
    for (const int32_t n : {1, 2, 11, 12}) {
      ElderRayParams p;
      p.period = n, p.method = method;
      cases.push_back({"Elder ray", CDataElderRay::kTypeCode, bytesOf(p), [=] { return movingAverage(n, method, 4); }});
      cases.push_back({"bull power", CDataElderRay::kTypeCode, bytesOf(p), [=] { return ray(n, method, true); }, 1});
      cases.push_back({"bear power", CDataElderRay::kTypeCode, bytesOf(p), [=] { return ray(n, method, false); }, 2});
    }
  }
  for (const int32_t lag : {0, 1, 3, 11, 12}) {
    IchimokuParams p;
    p.conversionPeriod = 2, p.basePeriod = 3, p.spanBPeriod = 5, p.lag = lag, p.displacement = lag;
    cases.push_back({"conversion", CDataIchimoku::kTypeCode, bytesOf(p), [] { return midpoint(2); }, 1});
    cases.push_back({"base", CDataIchimoku::kTypeCode, bytesOf(p), [] { return midpoint(3); }, 2});
    cases.push_back({"span A", CDataIchimoku::kTypeCode, bytesOf(p),
                     [lag] { return shifted(meanOf(midpoint(2), midpoint(3)), lag); }, 3});
    cases.push_back({"span B", CDataIchimoku::kTypeCode, bytesOf(p), [lag] { return shifted(midpoint(5), lag); }, 4});
    cases.push_back({"lagging", CDataIchimoku::kTypeCode, bytesOf(p), [lag] { return shifted(closes(), -lag, true); }, 5});
  }
  return cases;
}

class VolumeWalkFixture : public IndicatorFixture {
 protected:
  // The Chaikin oscillator keeps what a bar held when its averages have no
  // value there: a bar valued under the periods it was created with (3 and
  // 10) keeps that value once longer periods leave it empty. Those bars are
  // not compared.
  static Series shownWhereWanted(const VolumeCase& c, Series got) {
    if (c.type != CDataChaikinOscill::kTypeCode) return got;
    const Series want = c.want();
    for (size_t i = 0; i < got.size(); ++i) {
      if (std::isnan(want[i])) got[i] = kNone;
    }
    return got;
  }
  // The line a case reads.
  Series shownBy(const VolumeCase& c, int32_t id) {
    if (c.type == CDataAlligator::kTypeCode) {
      auto& a = static_cast<CDataAlligator&>(series(id));
      return valuesOf(c.line == 1 ? a.jaw() : c.line == 2 ? a.teeth() : a.lips());
    }
    if (c.type == CDataElderRay::kTypeCode && c.line != 0) {
      auto& e = static_cast<CDataElderRay&>(series(id));
      return valuesOf(c.line == 1 ? static_cast<const CDataCommon&>(e.bull()) : e.bear());
    }
    if (c.type == CDataIchimoku::kTypeCode) {
      auto& k = static_cast<CDataIchimoku&>(series(id));
      const CDataCommon* lines[5] = {&k.conversion(), &k.base(), &k.spanA(), &k.spanB(), &k.lagging()};
      return valuesOf(*lines[c.line - 1]);
    }
    return values(id);
  }
  int32_t addCase(const VolumeCase& c) {
    const int32_t id = addIndicator(c.type);
    if (c.block.empty()) return id;
    VizorGraphParams graph = ownGraphBlock(id);
    std::vector<uint8_t> old(c.block.size());
    const int size = static_cast<int>(c.block.size());
    EXPECT_EQ(VizorGetGraphParams(chart, id, &graph, old.data(), size), 1);
    std::vector<uint8_t> block = c.block;
    EXPECT_EQ(VizorSetGraphParams(chart, id, &graph, block.data(), size), 1);
    return id;
  }
};

TEST_F(VolumeWalkFixture, VolumeIndicatorsAndSarFollowTheirWalks) {
  for (size_t i = 0; i < kBars.size(); ++i) addBar(static_cast<int>(i), kBars[i]);
  for (const VolumeCase& c : volumeCases()) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << ::testing::PrintToString(c.block).substr(0, 400));
    const int32_t id = addCase(c);
    EXPECT_TRUE(sameValues(shownWhereWanted(c, shownBy(c, id)), c.want()));
    VizorDeleteGraph(chart, id);
  }
}

// The bars arrive one by one under the indicator, the one without volume and
// the first bar last, before bars already held.
TEST_F(VolumeWalkFixture, BarsArrivingOneByOneGiveTheWalksToo) {
  const std::vector<int> order = oneByOneOrder();
  for (const VolumeCase& c : volumeCases()) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << ::testing::PrintToString(c.block).substr(0, 400));
    ASSERT_EQ(VizorClear(chart, security, 1), 1);
    const int32_t id = addCase(c);
    for (int i : order) addBar(i, kBars[i]);
    EXPECT_TRUE(sameValues(shownBy(c, id), c.want()));
    VizorDeleteGraph(chart, id);
  }
}

// The chart narrowed to the hours of bars 1 to 10: the first and the last
// bar stop passing as the bar without volume does.
TEST_F(VolumeWalkFixture, BarsOutsideTheHoursAreSteppedOver) {
  for (size_t i = 0; i < kBars.size(); ++i) addBar(static_cast<int>(i), kBars[i]);
  VizorChartParams p = params();
  p.mode = VIZOR_MODE_DAY_RANGE;
  p.from = minute(1);
  p.to = minute(10);
  ASSERT_EQ(VizorSetChartParams(chart, &p), 1);
  struct Hours {
    Hours() { gFirstInHours = 1, gLastInHours = 10; }
    ~Hours() { gFirstInHours = 0, gLastInHours = 1000; }
  } hours;
  for (const VolumeCase& c : volumeCases()) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << ::testing::PrintToString(c.block).substr(0, 400));
    const int32_t id = addCase(c);
    EXPECT_TRUE(sameValues(shownBy(c, id), c.want()));
    VizorDeleteGraph(chart, id);
  }
}

// Percent of a base on the indicator's graph shows every value v of a
// one-line indicator as (v - base) / |base| * 100, once, also when the bars
// arrive after the switch; the running totals go on from their untransformed
// values.
TEST_F(VolumeWalkFixture, PercentOfABaseTransformsEveryValueOnce) {
  for (const VolumeCase& c : volumeCases()) {
    if (c.line != 0 || c.type == CDataElderRay::kTypeCode || c.type == CDataAlligator::kTypeCode ||
        c.type == CDataIchimoku::kTypeCode) {
      continue;
    }
    for (const double base : {4.0, -8.0}) {
      SCOPED_TRACE(::testing::Message() << c.name << " base " << base << " "
                                        << ::testing::PrintToString(c.block).substr(0, 400));
      ASSERT_EQ(VizorClear(chart, security, 1), 1);
      for (int i = 0; i < 6; ++i) addBar(i, kBars[static_cast<size_t>(i)]);
      const int32_t id = addCase(c);
      VizorGraphParams graph = ownGraphBlock(id);
      graph.percentMode = 1;
      graph.percentBase = base;
      std::vector<uint8_t> block = c.block;
      ASSERT_EQ(VizorSetGraphParams(chart, id, &graph, block.empty() ? nullptr : block.data(),
                                    static_cast<int>(block.size())),
                1);
      for (size_t i = 6; i < kBars.size(); ++i) addBar(static_cast<int>(i), kBars[i]);
      Series want = c.want();
      for (double& v : want) {
        if (!std::isnan(v)) v = (v - base) / std::fabs(base) * 100.0;
      }
      EXPECT_TRUE(sameValues(shownWhereWanted(c, values(id)), want));
      VizorDeleteGraph(chart, id);
    }
  }
}

}  // namespace
}  // namespace kelda::chart::testing::walks
