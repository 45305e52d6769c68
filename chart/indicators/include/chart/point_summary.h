// PointSummary: what each block of kBlockPoints consecutive points of a
// series holds (lowest and highest values, whether its bars are plain), so
// that a paint of many bars reads a block's summary where it would read its
// points: the price range of the visible bars and the bars of a pixel column.
// A series keeps one beside its point vector and marks the points it changes;
// update() makes the blocks from the first changed point on again (a bar
// appended or updated at the end makes the last block again, a change of
// every point all of them). About 72 bytes a block of 32 points of 64.
// Not thread-safe; allocation failures throw std::bad_alloc.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "chart/data_point.h"

namespace kelda::chart {

struct PointBlock {
  // Over the valid points of the block, values that are NaN passed over;
  // +infinity as lowest and -infinity as highest when there is none.
  double lowestLow;
  double highestHigh;
  double lowestClose;
  double highestClose;
  // Of a plain block only (below): the lowest and highest open, the lowest
  // lower end of a body (the lesser of open and close) and the largest step
  // of the open from one point to the next within the block.
  double lowestOpen;
  double highestOpen;
  double lowestBody;
  double widestOpenStep;
  int32_t validCount;
  // Every point valid with finite open, high, low and close, its high at or
  // above its open and close and its low at or below them, and each point's
  // low-high range meeting the range of the point before it in the block:
  // the prices the block's bars span are one interval.
  bool plain;
};

class PointSummary {
 public:
  static constexpr int32_t kBlockPoints = 32;

  // The points from `index` on changed (were written, inserted or erased).
  void markChanged(int32_t index) {
    index = std::max(index, 0);
    changedFrom_ = std::min(changedFrom_, index);
    ++changes_;
    marks_[changes_ % kMarksKept] = index;
  }
  // How many times points were marked changed: equal counts, the same points.
  uint64_t changes() const { return changes_; }
  // The first point the marks after the count `since` (a changes() before)
  // named, INT32_MAX when none came: the points before it are the same.
  // False when more marks came than the summary remembers.
  bool changedSince(uint64_t since, int32_t* first) const {
    if (since > changes_ || changes_ - since > kMarksKept) return false;
    int32_t lowest = INT32_MAX;
    for (uint64_t c = since + 1; c <= changes_; ++c) lowest = std::min(lowest, marks_[c % kMarksKept]);
    *first = lowest;
    return true;
  }
  // Makes the blocks of the changed points again from `points`.
  void update(const PointVector& points);
  // The blocks as last updated: block b holds points b * kBlockPoints on.
  std::span<const PointBlock> blocks() const { return blocks_; }

  // The lowest and highest low and high (closes with closeOnly) of the valid
  // points first..last of `points` (up to date with the summary), exactly as
  // gathering them point by point in order with std::min and std::max from
  // the first valid point gives them; false when none of them is valid.
  bool range(const PointVector& points, int32_t first, int32_t last, bool closeOnly, double* low,
             double* high) const;

  // Bytes held (memory reports).
  size_t bytes() const { return blocks_.capacity() * sizeof(PointBlock); }

 private:
  static constexpr uint64_t kMarksKept = 16;
  std::vector<PointBlock> blocks_;
  std::array<int32_t, kMarksKept> marks_{};  // the point of mark c at c % kMarksKept
  int32_t changedFrom_ = 0;  // INT32_MAX: the blocks are up to date
  uint64_t changes_ = 0;
};

}  // namespace kelda::chart
