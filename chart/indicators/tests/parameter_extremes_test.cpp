// Every indicator with its parameter words at their limits (the integer
// extremes, 0, -1, non-finite factors): a block the class refuses changes
// nothing, a block it takes must calculate without overflow or a read past
// the points, over an empty chart, a history shorter than the period, bars
// inserted before the ones held and bars taken away under the series.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "chart/series_factory.h"
#include "indicator_fixture.h"

namespace kelda::chart::testing {
namespace {

// A graph type, the size of its block and where its integer and floating
// words lie (offsets in bytes).
struct Shape {
  int32_t type;
  int32_t size;
  std::vector<int32_t> ints;
  std::vector<int32_t> floats = {};
  std::vector<int32_t> doubles = {};
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> kShapes = {
      {3, 12, {0, 4, 8}},
      {4, 20, {0, 4, 8, 12, 16}},
      {5, 168, {0, 4, 8, 12, 16, 20, 28, 32}},
      {6, 8, {0, 4}},
      {7, 296, {4, 8, 12, 20, 160}, {0}},
      {8, 156, {0, 4, 8, 12, 20}},
      {9, 8, {0, 4}},
      {10, 16, {}, {}, {0, 8}},
      {11, 16, {0, 4, 8, 12}},
      {12, 8, {0, 4}},
      {13, 8, {0, 4}},
      {16, 4, {0}},
      {17, 4, {0}},
      {18, 24, {4, 8, 12}, {0}},
      {19, 16, {0, 4, 8, 12}},
      {20, 4, {0}},
      {21, 12, {0, 4, 8}},
      {22, 16, {0, 4, 8, 12}},
      {23, 12, {0, 4, 8}},
      {24, 16, {0, 4, 8, 12}},
      {26, 8, {0, 4}},
      {27, 8, {0, 4}},
      {28, 168, {0, 4, 8, 12, 16, 20, 32}},
      {29, 44, {0, 4, 8, 12, 16, 20, 24, 28}},
      {30, 12, {0, 4, 8}},
      {31, 12, {0, 4, 8}},
      {33, 8, {0, 4}},
      {35, 12, {0, 4, 8}},
      {36, 24, {0, 4, 8, 12}},
      {37, 24, {0, 4, 8, 12}},
      {38, 1040, {0, 4, 8, 12, 16}},
  };
  return kShapes;
}

constexpr int32_t kIntLimits[] = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max() - 1, 0, -1, 1, 2};
constexpr double kRealLimits[] = {0.0, -1.0, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), 1e-9};

class ParameterExtremes : public IndicatorFixture {
 protected:
  // Applies the block and puts the indicator through the roads that move
  // its points: bars after, bars before, bars taken away, everything again.
  void exercise(int32_t id, const Shape& shape, const std::vector<uint8_t>& block) {
    VizorGraphParams graph = ownGraphBlock(id);
    graph.colour ^= 0x00A5A5A5;
    std::vector<uint8_t> before(block.size());
    VizorGraphParams unused{};
    ASSERT_EQ(VizorGetGraphParams(chart, id, &unused, before.data(), shape.size), 1) << shape.type;
    if (VizorSetGraphParams(chart, id, &graph, block.data(), shape.size) == 0) {
      std::vector<uint8_t> after(block.size());
      VizorGraphParams graphAfter{};
      ASSERT_EQ(VizorGetGraphParams(chart, id, &graphAfter, after.data(), shape.size), 1);
      EXPECT_EQ(before, after) << "type " << shape.type << ": a refused block changed the series";
      // The Alligator applies its lines one by one: those before a refused
      // one keep what they took, its own graph block included.
      if (shape.type != 29) {
        EXPECT_EQ(std::memcmp(&unused, &graphAfter, sizeof(graphAfter)), 0)
            << "type " << shape.type << ": a refused block changed the graph";
      }
      return;
    }
    for (int i = 0; i < 6; ++i) addBar(200 + i, TestBar{100.0 + i});
    addBar(2, TestBar{90.0});
    addBar(3, TestBar{91.0, 0.0});
    ASSERT_EQ(VizorRedraw(chart, 0), 1);
    // The second security's bars go away from under every series.
    const int32_t other = VizorAddGraphData(chart);
    for (int i = 0; i < 3; ++i) {
      const FILETIME t = minute(100 + i);
      VizorAddOHLCV(chart, other, &t, 1, 2, 0.5, 1.5, 5, 1);
    }
    ASSERT_EQ(VizorClear(chart, other, 1), 1);
    ASSERT_EQ(VizorDeleteGraphData(chart, other), 1);
    ASSERT_EQ(VizorRedraw(chart, 0), 1);
    VizorPointValues values[5];
    VizorCandleQuery query{0, 0, values};
    VizorGetCandleEx(chart, id, 20090304, 102000, &query);
    ASSERT_EQ(VizorClear(chart, 0, 1), 1);
    ASSERT_EQ(VizorRedraw(chart, 0), 1);
  }
};

TEST_F(ParameterExtremes, EveryWordAtItsLimitsKeepsTheIndicatorSound) {
  for (const Shape& shape : shapes()) {
    for (int32_t offset : shape.ints) {
      for (int32_t limit : kIntLimits) {
        const int32_t id = addIndicator(shape.type);
        std::vector<uint8_t> block(static_cast<size_t>(shape.size));
        VizorGraphParams graph{};
        ASSERT_EQ(VizorGetGraphParams(chart, id, &graph, block.data(), shape.size), 1) << shape.type;
        for (int i = 0; i < 4; ++i) addBar(i * 2, TestBar{100.0 + i});
        std::memcpy(block.data() + offset, &limit, sizeof(limit));
        SCOPED_TRACE(::testing::Message() << "type " << shape.type << " offset " << offset << " value " << limit);
        exercise(id, shape, block);
        ASSERT_EQ(VizorDeleteGraph(chart, id), 1);
        ASSERT_EQ(VizorClear(chart, 0, 1), 1);
      }
    }
    for (const bool single : {true, false}) {
      for (int32_t offset : single ? shape.floats : shape.doubles) {
        for (double limit : kRealLimits) {
          const int32_t id = addIndicator(shape.type);
          std::vector<uint8_t> block(static_cast<size_t>(shape.size));
          VizorGraphParams graph{};
          ASSERT_EQ(VizorGetGraphParams(chart, id, &graph, block.data(), shape.size), 1);
          for (int i = 0; i < 4; ++i) addBar(i * 2, TestBar{100.0 + i});
          if (single) {
            const float f = static_cast<float>(limit);
            std::memcpy(block.data() + offset, &f, sizeof(f));
          } else {
            std::memcpy(block.data() + offset, &limit, sizeof(limit));
          }
          SCOPED_TRACE(::testing::Message() << "type " << shape.type << " offset " << offset << " value " << limit);
          exercise(id, shape, block);
          ASSERT_EQ(VizorDeleteGraph(chart, id), 1);
          ASSERT_EQ(VizorClear(chart, 0, 1), 1);
        }
      }
    }
  }
}

// A block of another size than the kind's is refused both ways, and a refused
// read leaves the caller's graph block and buffer as they were. The kinds
// without a block (price, volume, market facilitation) take only size 0.
TEST_F(ParameterExtremes, ABlockOfAnotherSizeIsRefusedAndWritesNothing) {
  std::vector<Shape> all = shapes();
  for (const int32_t type : {1, 2, 34}) all.push_back({type, 0, {}});
  for (const Shape& shape : all) {
    SCOPED_TRACE(::testing::Message() << "type " << shape.type);
    const int32_t id = addIndicator(shape.type);
    std::vector<int32_t> wrong = {shape.size + 4, 4, 8};
    if (shape.size >= 4) wrong.push_back(shape.size - 4);
    if (shape.size != 0) wrong.push_back(0);
    for (const int32_t size : wrong) {
      if (size == shape.size) continue;
      SCOPED_TRACE(::testing::Message() << "size " << size);
      VizorGraphParams graph;
      std::memset(&graph, 0xCD, sizeof graph);
      std::vector<uint8_t> block(static_cast<size_t>(std::max(size, 1)), 0xCD);
      const std::vector<uint8_t> untouched = block;
      void* buffer = size == 0 ? nullptr : block.data();
      if (shape.size != 0) {
        EXPECT_EQ(VizorGetGraphParams(chart, id, &graph, buffer, size), 0);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&graph);
        EXPECT_TRUE(std::all_of(bytes, bytes + sizeof graph, [](uint8_t b) { return b == 0xCD; }));
        EXPECT_EQ(block, untouched);
      }
      const VizorGraphParams own = ownGraphBlock(id);
      EXPECT_EQ(VizorSetGraphParams(chart, id, &own, buffer, size), 0);
    }
    std::vector<uint8_t> block(static_cast<size_t>(shape.size));
    VizorGraphParams graph{};
    EXPECT_EQ(VizorGetGraphParams(chart, id, &graph, shape.size == 0 ? nullptr : block.data(), shape.size), 1);
    if (shape.size == 0) {
      const VizorGraphParams own = ownGraphBlock(id);
      EXPECT_EQ(VizorSetGraphParams(chart, id, &own, nullptr, 0), 1);
    }
    ASSERT_EQ(VizorDeleteGraph(chart, id), 1);
  }
}

}  // namespace
}  // namespace kelda::chart::testing
