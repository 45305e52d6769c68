// The slot and index model as a table: bars, range, intervals, page and
// scroll position -> which bars the window shows.
#include <gtest/gtest.h>

#include <random>

#include "chart/slot_model.h"

namespace kelda::chart {
namespace {

// One row of the table: a model built in the field order listed above kCases, then what it must
// report. When slot is looked up, barOfSlot is the bar it should show, or -1 for an empty slot.
struct SlotCase {
  const char* name;
  SlotModel model;
  int32_t intervals;
  bool scrolls;
  int32_t firstVisible;
  int32_t lastVisible;
  int32_t slot;       // a slot to look up
  int32_t barOfSlot;  // the bar it shows, -1 for none
};

// {bar_count, first_in_range, count_in_range, extra, min, page, position, follow}
const SlotCase kCases[] = {
    {"few bars fill the minimum", {10, 0, 10, 0, 50, 0, 0, true}, 50, false, 0, 9, 12, -1},
    {"many bars without page", {200, 0, 200, 0, 50, 0, 0, true}, 200, false, 0, 199, 199, 199},
    {"page follows the last bar", {200, 0, 200, 0, 50, 50, 0, true}, 200, true, 150, 199, 0, 150},
    {"page at a kept position", {200, 0, 200, 0, 50, 50, 20, false}, 200, true, 20, 69, 5, 25},
    {"position held to its range", {200, 0, 200, 0, 50, 50, 500, false}, 200, true, 150, 199, 49, 199},
    {"extra intervals stay empty", {200, 0, 200, 10, 50, 50, 0, true}, 210, true, 160, 199, 45, -1},
    {"last N bars", {130, 30, 100, 0, 50, 0, 0, true}, 100, false, 30, 129, 0, 30},
    {"page beyond the axis shows all", {10, 0, 10, 0, 50, 60, 0, true}, 50, false, 0, 9, 3, 3},
    {"empty chart", {0, 0, 0, 0, 50, 0, 0, true}, 50, false, 0, -1, 0, -1},
    {"range after every bar", {5, 5, 0, 0, 0, 0, 0, true}, 0, false, 5, 4, 0, -1},
};

// Each case is checked in full under its own name. For "page at a kept position", position 20 with
// a page of 50 shows bars 20 to 69, so slot 5 holds bar 25.
TEST(SlotModel, WindowOfEveryCase) {
  for (const SlotCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.model.interval_count(), c.intervals);
    EXPECT_EQ(c.model.scrolls(), c.scrolls);
    EXPECT_EQ(c.model.first_visible_bar(), c.firstVisible);
    EXPECT_EQ(c.model.last_visible_bar(), c.lastVisible);
    EXPECT_EQ(c.model.bar_of_slot(c.slot), c.barOfSlot);
    // A slot that shows a bar must map back to the same slot. Empty slots (-1) have no bar to map
    // back from.
    if (c.barOfSlot >= 0) {
      EXPECT_EQ(c.model.slot_of_bar(c.barOfSlot), c.slot);
    }
  }
}

// The plot width is shared among the shown slots, for example 500 / 50 = 10. Ten bars are padded
// to the minimum of 50 slots. With no bars the width is 0 even though the minimum is 50.
TEST(SlotModel, BarWidthSharesThePlotAmongTheShownSlots) {
  const SlotModel paged{200, 0, 200, 0, 50, 50, 0, true};
  EXPECT_DOUBLE_EQ(paged.bar_width(500.0), 10.0);
  const SlotModel all{10, 0, 10, 0, 50, 0, 0, true};
  EXPECT_DOUBLE_EQ(all.bar_width(500.0), 10.0);  // the minimum of 50 intervals
  const SlotModel none{0, 0, 0, 0, 50, 0, 0, true};
  EXPECT_DOUBLE_EQ(none.bar_width(500.0), 0.0);
}

// stepSlots must equal the sum built by adding the width once per step, compared exactly rather
// than approximately. The cases cover last-place ties, zero steps, more than 31 steps and a
// negative start.
TEST(SlotModel, SteppingManySlotsAtOnceLandsWhereStepByStepDoes) {
  struct StepCase {
    const char* name;
    double x;
    double width;
    int32_t steps;
  };
  const StepCase cases[] = {
      {"a hundred thousand bars on 640 pixels", 0.5 * 640.0 / 100000.0, 640.0 / 100000.0, 31},
      {"mid-plot", 300.0032, 640.0 / 100000.0, 31},
      {"across a power of two", 255.99, 640.0 / 100000.0, 31},
      {"from a power of two", 256.0, 640.0 / 100000.0, 31},
      {"a width that is a tie of x's last place", 1.0, 1.5 * 0x1p-52, 31},
      {"a width of whole last places", 1.0, 3 * 0x1p-52, 64},
      {"wide bars", 10.5, 21.0, 31},
      {"no steps", 7.25, 0.1, 0},
      {"more steps than at once", 3.0, 0.001, 100},
      {"left of zero", -0.3, 0.01, 31},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    double x = c.x;
    for (int32_t i = 0; i < c.steps; ++i) x += c.width;
    EXPECT_EQ(stepSlots(c.x, c.width, c.steps), x);
  }
  // Any plot position and bar width of many bars to a pixel.
  std::mt19937 random(81);
  // The fixed seed makes every run sweep the same 20000 positions and widths.
  std::uniform_real_distribution<double> position(0.0, 2000.0);
  std::uniform_real_distribution<double> width(1e-6, 1.0);
  // Mismatches are counted so that a failing sweep reports once instead of once per draw.
  int wrong = 0;
  for (int k = 0; k < 20000; ++k) {
    const double x0 = position(random);
    const double w = width(random);
    double x = x0;
    for (int32_t i = 0; i < 31; ++i) x += w;
    wrong += stepSlots(x0, w, 31) == x ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kelda::chart
