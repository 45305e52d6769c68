// The block summary of a series' points.
#include "chart/point_summary.h"

#include <cmath>
#include <limits>

namespace kelda::chart {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// std::min and std::max keep their first argument against a NaN second one:
// a block's values gather from infinities, so NaN values are passed over.
PointBlock summarise(const PointVector& points, int32_t from, int32_t to) {
  // Lows start at +infinity and highs at -infinity, so the first valid point sets each extreme;
  // the count starts at 0 and plain starts true.
  PointBlock block{kInfinity, -kInfinity, kInfinity, -kInfinity, kInfinity, -kInfinity, kInfinity, 0.0, 0, true};
  const DataPoint* before = nullptr;
  for (int32_t i = from; i < to; ++i) {
    const DataPoint& p = points[i];
    // An invalid point clears plain but is skipped for the extremes and the count.
    if (!p.valid) {
      block.plain = false;
      continue;
    }
    ++block.validCount;
    block.lowestLow = std::min(block.lowestLow, p.low);
    block.highestHigh = std::max(block.highestHigh, p.high);
    block.lowestClose = std::min(block.lowestClose, p.close);
    block.highestClose = std::max(block.highestClose, p.close);
    // Once plain is false, the open and body figures stop gathering. They then cover only the
    // points before the first one that is not finite, lies outside its own high-low span or shares
    // no price with the previous valid point. Example: a previous range of 10..12 and a low of
    // 12.5 clears plain.
    if (block.plain) {
      const bool finite = std::isfinite(p.open) && std::isfinite(p.high) && std::isfinite(p.low) && std::isfinite(p.close);
      const bool spans = p.high >= std::max(p.open, p.close) && p.low <= std::min(p.open, p.close);
      const bool meets = before == nullptr || (p.low <= before->high && before->low <= p.high);
      if (finite && spans && meets) {
        block.lowestOpen = std::min(block.lowestOpen, p.open);
        block.highestOpen = std::max(block.highestOpen, p.open);
        block.lowestBody = std::min(block.lowestBody, std::min(p.open, p.close));
        if (before != nullptr) block.widestOpenStep = std::max(block.widestOpenStep, std::fabs(p.open - before->open));
      } else {
        block.plain = false;
      }
    }
    // before tracks only valid points, since invalid ones leave the loop by continue.
    before = &p;
  }
  return block;
}

}  // namespace

// The block count is n divided by kBlockPoints rounded up, so a partial last block counts. When
// nothing changed below n and the count matches, the call only resets the mark.
void PointSummary::update(const PointVector& points) {
  const int32_t n = points.size();
  const size_t count = static_cast<size_t>((n + kBlockPoints - 1) / kBlockPoints);
  if (changedFrom_ >= n && blocks_.size() == count) {
    changedFrom_ = INT32_MAX;
    return;
  }
  // from is clamped to the old block count, so blocks added by the resize are summarised even when
  // changedFrom_ lies beyond them.
  const size_t from = std::min(static_cast<size_t>(changedFrom_ / kBlockPoints), blocks_.size());
  blocks_.resize(count);
  for (size_t b = from; b < count; ++b) {
    const int32_t first = static_cast<int32_t>(b) * kBlockPoints;
    blocks_[b] = summarise(points, first, std::min(n, first + kBlockPoints));
  }
  changedFrom_ = INT32_MAX;
}

// The range covers the lows and highs, or only the closes, of the valid points in first..last.
// Aligned whole blocks are read from their summaries; false when no valid point exists.
bool PointSummary::range(const PointVector& points, int32_t first, int32_t last, bool closeOnly, double* low,
                         double* high) const {
  first = std::max(first, 0);
  last = std::min(last, points.size() - 1);
  // A whole block from i on within the range.
  const auto wholeBlock = [&](int32_t i) { return i % kBlockPoints == 0 && last - i >= kBlockPoints - 1; };
  int32_t i = first;
  while (i <= last) {
    // Blocks without a valid point are skipped whole while the first valid point is sought.
    if (wholeBlock(i) && blocks_[static_cast<size_t>(i / kBlockPoints)].validCount == 0) {
      i += kBlockPoints;
    } else if (points[i].valid) {
      break;
    } else {
      ++i;
    }
  }
  if (i > last) return false;
  // The first valid point starts the range, a NaN among its values included.
  double lo = closeOnly ? points[i].close : points[i].low;
  double hi = closeOnly ? points[i].close : points[i].high;
  for (++i; i <= last;) {
    if (wholeBlock(i)) {
      const PointBlock& b = blocks_[static_cast<size_t>(i / kBlockPoints)];
      // A block without valid points holds infinities, so min and max keep lo and hi.
      lo = std::min(lo, closeOnly ? b.lowestClose : b.lowestLow);
      hi = std::max(hi, closeOnly ? b.highestClose : b.highestHigh);
      i += kBlockPoints;
      continue;
    }
    const DataPoint& p = points[i];
    if (p.valid) {
      lo = std::min(lo, closeOnly ? p.close : p.low);
      hi = std::max(hi, closeOnly ? p.close : p.high);
    }
    ++i;
  }
  *low = lo;
  *high = hi;
  return true;
}

}  // namespace kelda::chart
