// Windows that slide with a calculation over the bars: the last n points of
// a source that pass the trading-hours filter (a ring of their indices or of
// their prices) and a compensated running sum. They keep the walk's rule
// (the window of bar i is the last n passing source points at or before i)
// at a constant cost per bar instead of a walk over the window at every bar.
//
// Sums that slide are compensated, and summed afresh over the window (in the
// walk's order, newest point first) at every bar whose index is a multiple
// of the re-sum stride, so that what passed through them long ago cannot
// wear their digits away. A compensated sum holds the window's sum to far
// below the last digit of a double, so the value at a bar is, but for a
// last-digit tie once in billions of bars, the window's sum rounded, however
// the calculation reached the bar: a recalculation may start anywhere. A
// result that also depends on when its sums were last taken afresh (the
// deviation's reference price) starts at the stride bar at or before its
// first bar, as a full calculation passes it.
// Not thread-safe (the chart's thread); allocation failures throw
// std::bad_alloc.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "chart/data.h"

namespace kelda::chart {

// The indices of the last n passing points, oldest first.
class PassingWindow {
 public:
  // n below 1 gives a window that is never full. The ring holds no more
  // than the source has points: a window longer than the series is never
  // full either.
  PassingWindow(int32_t n, int32_t points) : n_(n) {
    ring_.resize(static_cast<size_t>(std::clamp(n, 1, std::max(points, 1))));
  }

  // Empties the window and fills it with the passing points at or before bar
  // `at`, walking down until n are taken (at -1: stays empty).
  void fillAt(const PointVector& s, const PointFilter& passes, int32_t at) {
    count_ = 0;
    head_ = 0;
    int32_t k = std::min(at, s.size() - 1);
    std::vector<int32_t> taken;
    for (; k >= 0 && static_cast<int32_t>(taken.size()) < capacity(); --k) {
      if (passes(s[k])) taken.push_back(k);
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) push(*it);
  }

  // Appends the passing point at bar i (after every bar already held);
  // returns the index that left the window, or -1.
  int32_t push(int32_t i) {
    const int32_t cap = capacity();
    if (count_ < cap) {
      ring_[static_cast<size_t>(wrap(head_ + count_))] = i;
      ++count_;
      return -1;
    }
    const int32_t left = ring_[static_cast<size_t>(head_)];
    ring_[static_cast<size_t>(head_)] = i;
    head_ = wrap(head_ + 1);
    return left;
  }

  int32_t size() const { return count_; }
  bool full() const { return n_ >= 1 && count_ == n_; }
  // The k-th newest index (0: the newest), k < size().
  int32_t newest(int32_t k) const { return ring_[static_cast<size_t>(wrap(head_ + count_ - 1 - k))]; }
  int32_t oldest() const { return ring_[static_cast<size_t>(head_)]; }

 private:
  int32_t capacity() const { return static_cast<int32_t>(ring_.size()); }
  int32_t wrap(int32_t k) const { return k >= capacity() ? k - capacity() : k; }

  int32_t n_;
  std::vector<int32_t> ring_;
  int32_t head_ = 0;
  int32_t count_ = 0;
};

// The prices of the last n passing points, oldest first, in a ring the
// caller provides (ringSize entries): a window whose values are read again
// (a re-sum, a walk) without going back to the points. Plain values and
// inline methods, so that a loop's local ring keeps its place in registers.
class PriceRing {
 public:
  // Never more entries than the source has points: a window longer than the
  // series is never full.
  static int32_t ringSize(int32_t n, int32_t points) { return std::clamp(n, 1, std::max(points, 1)); }

  PriceRing(int32_t n, int32_t points, double* storage) : n_(n), capacity_(ringSize(n, points)), prices_(storage) {}

  // Empties the ring and fills it with the prices (field) of the passing
  // points at or before bar `at`, walking down until n are taken (at -1:
  // stays empty).
  void fillAt(const PointVector& s, const PointFilter& passes, int32_t field, int32_t at) {
    head_ = 0;
    count_ = 0;
    // The newest first into the far end, then moved to the start.
    for (int32_t k = std::min(at, s.size() - 1); k >= 0 && count_ < capacity_; --k) {
      if (passes(s[k])) prices_[capacity_ - ++count_] = selectPrice(field, &s[k]);
    }
    for (int32_t k = 0; k < count_; ++k) prices_[k] = prices_[capacity_ - count_ + k];
  }
  // Appends price p; true with the price that left the ring in *left.
  bool push(double p, double* left) {
    if (count_ < capacity_) {
      prices_[wrap(head_ + count_)] = p;
      ++count_;
      return false;
    }
    *left = prices_[head_];
    prices_[head_] = p;
    head_ = wrap(head_ + 1);
    return true;
  }
  int32_t size() const { return count_; }
  bool full() const { return n_ >= 1 && count_ == n_; }
  // The k-th newest price (0: the newest), k < size().
  double newest(int32_t k) const { return prices_[wrap(head_ + count_ - 1 - k)]; }

 private:
  int32_t wrap(int32_t k) const { return k >= capacity_ ? k - capacity_ : k; }

  int32_t n_;
  int32_t capacity_;
  double* prices_;
  int32_t head_ = 0;
  int32_t count_ = 0;
};

// A running sum with its rounding errors kept apart: adding and taking away values
// of very different sizes keeps the small ones.
class CompensatedSum {
 public:
  // The digits the addition loses, found without comparing the operands'
  // sizes (Knuth's two-sum: the part of each operand that made it into the
  // new sum, taken from each): exactly the rounding error, the same value
  // the larger operand minus the new sum plus the smaller one gives, in six
  // additions and no branch or selection.
  void add(double x) {
    const double t = sum_ + x;
    const double xPart = t - sum_;
    const double sumPart = t - xPart;
    compensation_ += (sum_ - sumPart) + (x - xPart);
    sum_ = t;
  }
  void reset() {
    sum_ = 0.0;
    compensation_ = 0.0;
  }
  double value() const { return sum_ + compensation_; }

 private:
  double sum_ = 0.0;
  double compensation_ = 0.0;
};

// The bars at which sliding sums are summed afresh: every `stride` bars,
// never fewer than the window holds.
inline int32_t resumStride(int32_t n) { return std::max(n, 64); }
// The bar a sliding calculation for bars from `first` on starts at.
inline int32_t slideStart(int32_t first, int32_t n) { return first <= 0 ? 0 : first - first % resumStride(n); }
// The first stride bar after bar `at`.
inline int32_t nextResum(int32_t at, int32_t n) {
  const int32_t stride = resumStride(n);
  return at < 0 ? 0 : (at / stride + 1) * stride;
}

}  // namespace kelda::chart
