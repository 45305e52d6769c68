// The graph-type codes and parameter blocks of the installed header against
// the series classes behind them: the same codes, the same sizes and offsets,
// and the defaults a caller reads through the header's field names.
#include <cstddef>
#include <cstring>
#include <set>

#include "chart/data_accumulation.h"
#include "chart/data_alligator.h"
#include "chart/data_awesome.h"
#include "chart/data_bollinger.h"
#include "chart/data_elder_ray.h"
#include "chart/data_envelopes.h"
#include "chart/data_force_index.h"
#include "chart/data_ichimoku.h"
#include "chart/data_ma.h"
#include "chart/data_macd.h"
#include "chart/data_momentum.h"
#include "chart/data_oscillator.h"
#include "chart/data_rsi.h"
#include "chart/data_sar.h"
#include "chart/data_stochastic.h"
#include "chart/data_trend_filter.h"
#include "chart/data_volatility.h"
#include "chart/data_volume_osc.h"
#include "chart/series_factory.h"
#include "chart_fixture.h"

namespace kelda::chart::testing {
namespace {

// A header block and the library's own: one size, and each named field at
// the same offset.
#define SAME_SIZE(Public, Inner) static_assert(sizeof(::Public) == sizeof(Inner), #Public)
// Each check compares the offset of one named field in the global header struct (the macro's
// leading ::) with the library struct's, and fails compilation with a message such as
// "VizorMaParams.period".
#define SAME_FIELD(Public, Inner, field) \
  static_assert(offsetof(::Public, field) == offsetof(Inner, field), #Public "." #field)

SAME_SIZE(VizorMaParams, MaParams);
SAME_FIELD(VizorMaParams, MaParams, period);
SAME_FIELD(VizorMaParams, MaParams, method);
SAME_FIELD(VizorMaParams, MaParams, field);
// One header block, VizorPeriodFieldParams, stands for four library blocks (RSI, momentum,
// standard deviation, VH filter), so each of them must match it in size and in the offset of
// field.
SAME_SIZE(VizorPeriodFieldParams, RsiParams);
SAME_FIELD(VizorPeriodFieldParams, RsiParams, field);
SAME_SIZE(VizorPeriodFieldParams, MomentumParams);
SAME_FIELD(VizorPeriodFieldParams, MomentumParams, field);
SAME_SIZE(VizorPeriodFieldParams, StandardDevParams);
SAME_FIELD(VizorPeriodFieldParams, StandardDevParams, field);
SAME_SIZE(VizorPeriodFieldParams, VhFilterParams);
SAME_FIELD(VizorPeriodFieldParams, VhFilterParams, field);
SAME_SIZE(VizorPriceOscParams, PriceOscParams);
SAME_FIELD(VizorPriceOscParams, PriceOscParams, method);
SAME_FIELD(VizorPriceOscParams, PriceOscParams, percent);
// The library's MACD and stochastic blocks share the header's names inside kelda::chart, so the
// inner argument is fully qualified while the macro's :: picks the global one.
SAME_SIZE(VizorMacdParams, kelda::chart::VizorMacdParams);
SAME_FIELD(VizorMacdParams, kelda::chart::VizorMacdParams, percent);
SAME_FIELD(VizorMacdParams, kelda::chart::VizorMacdParams, signalPeriod);
SAME_FIELD(VizorMacdParams, kelda::chart::VizorMacdParams, signalMethod);
SAME_FIELD(VizorMacdParams, kelda::chart::VizorMacdParams, signalLegend);
SAME_SIZE(VizorBollingerParams, BollingerParams);
SAME_FIELD(VizorBollingerParams, BollingerParams, method);
SAME_FIELD(VizorBollingerParams, BollingerParams, upperLegend);
SAME_FIELD(VizorBollingerParams, BollingerParams, lowerColour);
SAME_FIELD(VizorBollingerParams, BollingerParams, lowerLegend);
SAME_SIZE(VizorStochasticParams, kelda::chart::VizorStochasticParams);
SAME_FIELD(VizorStochasticParams, kelda::chart::VizorStochasticParams, dMethod);
SAME_FIELD(VizorStochasticParams, kelda::chart::VizorStochasticParams, dLegend);
SAME_SIZE(VizorSarParams, SarParams);
SAME_FIELD(VizorSarParams, SarParams, maximum);
SAME_SIZE(VizorSrocParams, SrocParams);
SAME_FIELD(VizorSrocParams, SrocParams, maMethod);
SAME_FIELD(VizorSrocParams, SrocParams, field);
SAME_SIZE(VizorEnvelopesParams, EnvelopesParams);
SAME_FIELD(VizorEnvelopesParams, EnvelopesParams, method);
// The reserved field is held to the same offset too, so the layout is pinned through that slot and
// not only through the named settings.
SAME_FIELD(VizorEnvelopesParams, EnvelopesParams, reserved2);
SAME_SIZE(VizorTwoAverageParams, OscillatorParams);
SAME_FIELD(VizorTwoAverageParams, OscillatorParams, longPeriod);
SAME_FIELD(VizorTwoAverageParams, OscillatorParams, field);
// Only the size is checked for the accumulation block, since no field of it is named here.
SAME_SIZE(VizorAccumulationParams, AccumulationParams);
SAME_SIZE(VizorElderForceParams, ElderForceParams);
SAME_FIELD(VizorElderForceParams, ElderForceParams, period);
SAME_FIELD(VizorElderForceParams, ElderForceParams, field);
SAME_SIZE(VizorElderRayParams, ElderRayParams);
SAME_FIELD(VizorElderRayParams, ElderRayParams, bearStyle);
SAME_FIELD(VizorElderRayParams, ElderRayParams, bearRayId);
SAME_FIELD(VizorElderRayParams, ElderRayParams, bullRayId);
SAME_SIZE(VizorChaikinVolatParams, ChaikinVolatParams);
SAME_FIELD(VizorChaikinVolatParams, ChaikinVolatParams, method);
SAME_SIZE(VizorAlligatorParams, AlligatorParams);
SAME_FIELD(VizorAlligatorParams, AlligatorParams, lipsPeriod);
SAME_FIELD(VizorAlligatorParams, AlligatorParams, lipsShift);
SAME_FIELD(VizorAlligatorParams, AlligatorParams, lipsColour);
SAME_SIZE(VizorAwesomeParams, AwesomeParams);
SAME_FIELD(VizorAwesomeParams, AwesomeParams, field);
SAME_FIELD(VizorAwesomeParams, AwesomeParams, secondColour);
SAME_SIZE(VizorIchimokuParams, IchimokuParams);
SAME_FIELD(VizorIchimokuParams, IchimokuParams, displacement);
// For the Ichimoku arrays only the start offset of each is compared; together with the equal total
// size this pins where legends and colours begin.
SAME_FIELD(VizorIchimokuParams, IchimokuParams, legends);
SAME_FIELD(VizorIchimokuParams, IchimokuParams, colours);

#undef SAME_SIZE
#undef SAME_FIELD

// Every code of the header with the size of its block (0: none).
struct GraphType {
  // The VIZOR_GRAPH_ value passed to VizorAddGraph.
  int32_t code;
  // Bytes the block argument of VizorGetGraphParams and VizorSetGraphParams must hold; signed so
  // that blockSize - 4 is computed without wrapping.
  int32_t blockSize;
};
// The list every test below walks. Several codes share one block type: RSI, momentum, ROC, CMO and
// others take VizorPeriodFieldParams, while ADX, TRIX and CCI take VizorMaParams; price, volume,
// market facilitation and volatility take no block.
constexpr GraphType kHeaderTypes[] = {
    {VIZOR_GRAPH_PRICE, 0},
    {VIZOR_GRAPH_VOLUME, 0},
    {VIZOR_GRAPH_MA, sizeof(::VizorMaParams)},
    {VIZOR_GRAPH_PRICE_OSCILLATOR, sizeof(::VizorPriceOscParams)},
    {VIZOR_GRAPH_MACD, sizeof(::VizorMacdParams)},
    {VIZOR_GRAPH_STANDARD_DEVIATION, sizeof(::VizorPeriodFieldParams)},
    {VIZOR_GRAPH_BOLLINGER, sizeof(::VizorBollingerParams)},
    {VIZOR_GRAPH_STOCHASTIC, sizeof(::VizorStochasticParams)},
    {VIZOR_GRAPH_RSI, sizeof(::VizorPeriodFieldParams)},
    {VIZOR_GRAPH_PARABOLIC_SAR, sizeof(::VizorSarParams)},
    {VIZOR_GRAPH_SMOOTHED_ROC, sizeof(::VizorSrocParams)},
    {VIZOR_GRAPH_MOMENTUM, sizeof(::VizorPeriodFieldParams)},
    {VIZOR_GRAPH_ROC, sizeof(::VizorPeriodFieldParams)},
    {VIZOR_GRAPH_MONEY_FLOW_INDEX, sizeof(::VizorPeriodParams)},
    {VIZOR_GRAPH_WILLIAMS_R, sizeof(::VizorPeriodParams)},
    {VIZOR_GRAPH_ENVELOPES, sizeof(::VizorEnvelopesParams)},
    {VIZOR_GRAPH_VOLUME_OSCILLATOR, sizeof(::VizorTwoAverageParams)},
    {VIZOR_GRAPH_ON_BALANCE_VOLUME, sizeof(::VizorFieldParams)},
    {VIZOR_GRAPH_ACCUMULATION, sizeof(::VizorAccumulationParams)},
    {VIZOR_GRAPH_CHAIKIN_OSCILLATOR, sizeof(::VizorTwoAverageParams)},
    {VIZOR_GRAPH_WILLIAMS_AD, sizeof(::VizorAccumulationParams)},
    {VIZOR_GRAPH_ELDER_FORCE_INDEX, sizeof(::VizorElderForceParams)},
    {VIZOR_GRAPH_ELDER_RAY, sizeof(::VizorElderRayParams)},
    {VIZOR_GRAPH_VH_FILTER, sizeof(::VizorPeriodFieldParams)},
    {VIZOR_GRAPH_CHAIKIN_VOLATILITY, sizeof(::VizorChaikinVolatParams)},
    {VIZOR_GRAPH_MACD_HISTOGRAM, sizeof(::VizorMacdParams)},
    {VIZOR_GRAPH_ALLIGATOR, sizeof(::VizorAlligatorParams)},
    {VIZOR_GRAPH_ADX, sizeof(::VizorMaParams)},
    {VIZOR_GRAPH_TRIX, sizeof(::VizorMaParams)},
    {VIZOR_GRAPH_CMO, sizeof(::VizorPeriodFieldParams)},
    {VIZOR_GRAPH_MARKET_FACILITATION, 0},
    {VIZOR_GRAPH_CCI, sizeof(::VizorMaParams)},
    {VIZOR_GRAPH_AWESOME, sizeof(::VizorAwesomeParams)},
    {VIZOR_GRAPH_ACCELERATOR, sizeof(::VizorAwesomeParams)},
    {VIZOR_GRAPH_ICHIMOKU, sizeof(::VizorIchimokuParams)},
    {VIZOR_GRAPH_VOLATILITY, 0},
};

// The header's codes must be distinct and equal, as a set, to the codes isGraphType accepts.
TEST(ChartInterfaceBlocks, TheHeaderNamesExactlyTheGraphTypesTheFactoryTakes) {
  std::set<int32_t> header;
  // insert returns false in .second for a code already present, so a code listed twice fails here
  // and prints itself.
  for (const GraphType& t : kHeaderTypes) EXPECT_TRUE(header.insert(t.code).second) << t.code;
  std::set<int32_t> factory;
  // The factory side is found by probing isGraphType over -5 through 100 inclusive, so the
  // comparison covers that window of codes.
  for (int32_t code = -5; code <= 100; ++code) {
    if (isGraphType(code)) factory.insert(code);
  }
  // std::set equality compares the ordered elements, so a code the factory takes but the header
  // lacks fails as surely as one the header names in vain.
  EXPECT_EQ(header, factory);
}

using ChartInterfaceBlocksFixture = ChartFixture;

TEST_F(ChartInterfaceBlocksFixture, EachTypeTakesTheBlockOfItsHeaderSizeAndNoOther) {
  // One zeroed, 8-aligned buffer serves as the out-block for every type; 2048 bytes must be at
  // least the largest header block.
  alignas(8) unsigned char block[2048] = {};
  for (const GraphType& t : kHeaderTypes) {
    // chart, security and pane come from ChartFixture; ASSERT stops the whole test at the first
    // type that cannot be added.
    const int32_t id = VizorAddGraph(chart, security, t.code, pane);
    ASSERT_GT(id, 0) << t.code;
    VizorGraphParams graph{};
    // The exact header size must succeed with 1; for a type without a block the size passed is 0.
    EXPECT_EQ(VizorGetGraphParams(chart, id, &graph, block, t.blockSize), 1) << t.code;
    if (t.blockSize == 0) continue;  // a series without a block takes any size
    // One size four bytes short and one four bytes long, e.g. a 12-byte block is tried at 8 and at
    // 16; each must return 0 and set VIZOR_ERROR_INVALID_PARAMETER.
    for (const int32_t wrong : {t.blockSize - 4, t.blockSize + 4}) {
      // Clearing the last error first means the check below sees the error this call set, not one
      // left from earlier.
      platform::set_last_error(0);
      EXPECT_EQ(VizorGetGraphParams(chart, id, &graph, block, wrong), 0) << t.code << " size " << wrong;
      EXPECT_EQ(platform::get_last_error(), static_cast<uint32_t>(VIZOR_ERROR_INVALID_PARAMETER)) << t.code;
    }
  }
}

// What VizorGetGraphParams hands out, given back unchanged, is taken, before
// any set and after one; the graph block read again is the one given.
TEST_F(ChartInterfaceBlocksFixture, EachTypeTakesBackTheBlocksItGaveOut) {
  for (const GraphType& t : kHeaderTypes) {
    const int32_t id = VizorAddGraph(chart, security, t.code, pane);
    ASSERT_GT(id, 0) << t.code;
    // Round 0 sets back the defaults as first read; round 1 reads after that set, so a block that
    // has already been through a set must be accepted again.
    for (int round = 0; round < 2; ++round) {
      // Fresh zeroed buffers each round keep the bytes past blockSize zero in both reads, so the
      // full-buffer memcmp compares only what the gets wrote.
      alignas(8) unsigned char block[2048] = {};
      VizorGraphParams graph{};
      ASSERT_EQ(VizorGetGraphParams(chart, id, &graph, block, t.blockSize), 1) << t.code;
      // Reset so the error streamed on failure is the one this set produced.
      platform::set_last_error(0);
      EXPECT_EQ(VizorSetGraphParams(chart, id, &graph, block, t.blockSize), 1)
          << "type " << t.code << (round == 0 ? ", before any set" : ", after a set") << ": error "
          << platform::get_last_error();
      VizorGraphParams again{};
      alignas(8) unsigned char blockAgain[2048] = {};
      ASSERT_EQ(VizorGetGraphParams(chart, id, &again, blockAgain, t.blockSize), 1) << t.code;
      // Of the graph record only style and colour are compared; the block itself is compared byte
      // for byte below.
      EXPECT_EQ(again.style, graph.style) << t.code;
      EXPECT_EQ(again.colour, graph.colour) << t.code;
      EXPECT_EQ(std::memcmp(block, blockAgain, sizeof block), 0) << t.code;
    }
  }
}

// Reads one graph's block into a value-initialised Block, passing sizeof b as the size, so the
// header type must be exactly the size the graph takes; a failed read is recorded but the zeroed
// block is still returned.
template <class Block>
Block readBlock(VizorChart chart, int32_t id) {
  Block b{};
  VizorGraphParams graph{};
  EXPECT_EQ(VizorGetGraphParams(chart, id, &graph, &b, sizeof b), 1);
  return b;
}

TEST_F(ChartInterfaceBlocksFixture, DefaultsReadThroughTheHeadersFieldNames) {
  // The id goes straight from VizorAddGraph into the read, so a failed add shows up as the read's
  // EXPECT failing.
  const auto ma = readBlock<::VizorMaParams>(chart, VizorAddGraph(chart, security, VIZOR_GRAPH_MA, pane));
  EXPECT_EQ(ma.period, 9);
  // The method and field codes are compared as raw integers.
  EXPECT_EQ(ma.method, 2);
  EXPECT_EQ(ma.field, 4);
  const auto macd = readBlock<::VizorMacdParams>(chart, VizorAddGraph(chart, security, VIZOR_GRAPH_MACD, pane));
  EXPECT_EQ(macd.fastPeriod, 12);
  EXPECT_EQ(macd.slowPeriod, 26);
  EXPECT_EQ(macd.signalPeriod, 9);
  const auto bands =
      readBlock<::VizorBollingerParams>(chart, VizorAddGraph(chart, security, VIZOR_GRAPH_BOLLINGER, pane));
  // 2.0f is exactly representable, so the default must be exactly 2 for == to hold.
  EXPECT_EQ(bands.k, 2.0f);
  EXPECT_EQ(bands.period, 20);
  const auto sar = readBlock<::VizorSarParams>(chart, VizorAddGraph(chart, security, VIZOR_GRAPH_PARABOLIC_SAR, pane));
  // Compared with ==, so the defaults must equal these literals exactly, not merely come close.
  EXPECT_EQ(sar.step, 0.02);
  EXPECT_EQ(sar.maximum, 0.2);
  const auto stochastic =
      readBlock<::VizorStochasticParams>(chart, VizorAddGraph(chart, security, VIZOR_GRAPH_STOCHASTIC, pane));
  EXPECT_EQ(stochastic.kPeriod, 9);
  EXPECT_EQ(stochastic.kSlowing, 3);
  EXPECT_EQ(stochastic.dPeriod, 3);
  const auto ichimoku =
      readBlock<::VizorIchimokuParams>(chart, VizorAddGraph(chart, security, VIZOR_GRAPH_ICHIMOKU, pane));
  EXPECT_EQ(ichimoku.conversionPeriod, 9);
  EXPECT_EQ(ichimoku.spanBPeriod, 52);
  const auto awesome = readBlock<::VizorAwesomeParams>(chart, VizorAddGraph(chart, security, VIZOR_GRAPH_AWESOME, pane));
  EXPECT_EQ(awesome.fastPeriod, 5);
  EXPECT_EQ(awesome.slowPeriod, 34);
}

}  // namespace
}  // namespace kelda::chart::testing
