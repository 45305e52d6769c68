// CompensatedValue: a running sum with its rounding errors kept apart, the
// operations of CompensatedSum (sliding_window.h) in the same order, as a
// plain value for the tight loops that keep their sums in locals: a sum
// inside an object that the loop reaches through a pointer is stored and
// re-read around every store to a point (a byte store may alias anything),
// which puts a memory round trip on the sum's chain. Not thread-safe (a
// local of one calculation); never throws.
#pragma once

#include <cmath>

namespace kelda::chart {

struct CompensatedValue {
  double sum = 0.0;
  double compensation = 0.0;

  void add(double x) {
    const double t = sum + x;
    const double xPart = t - sum;
    const double sumPart = t - xPart;
    compensation += (sum - sumPart) + (x - xPart);
    sum = t;
  }
  double value() const { return sum + compensation; }
};

}  // namespace kelda::chart
