// DoublePair: two doubles in one register, added and compared lane by lane
// (the compiler's vector types), for loops that keep two running values
// side by side and choose between them without a branch on the data.
// Header-only, no state; never throws.
#pragma once

#include <cstdint>

namespace kelda::chart {

using DoublePair = double __attribute__((vector_size(16)));
using MaskPair = int64_t __attribute__((vector_size(16)));

// `value` in the lanes where `mask` is all ones, a zero where it is all zeros.
inline DoublePair selectPair(MaskPair mask, DoublePair value) {
  return reinterpret_cast<DoublePair>(mask & reinterpret_cast<MaskPair>(value));
}

}  // namespace kelda::chart
