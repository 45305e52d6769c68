// The bar list, the order of bar times and the bar-time rounding.
#include "chart/bar_list.h"

#include <algorithm>
#include <cmath>

#include "platform/time.h"

namespace kelda::chart {

using platform::kFileTimeUnitsPerDay;
using platform::kFileTimeUnitsPerSecond;

// Truncates toward zero, so 1.9 gives 1 and -7.9 gives -7; a NaN, an infinity or a value outside
// the int32 range gives 0, which roundBarTime treats as "no rounding".
int32_t intervalCode(double interval) {
  if (!std::isfinite(interval) || interval >= 2147483648.0 || interval <= -2147483649.0) return 0;
  return static_cast<int32_t>(interval);
}

// Fails only when the time has no calendar form. A positive code is minutes per bucket counted
// from midnight, e.g. code 5 at 10:07:30 gives 36450 s, minus 36450 % 300 = 150, which is 36300 s,
// or 10:05:00. Buckets restart each midnight.
bool roundBarTime(FILETIME time, int32_t code, FILETIME& out) {
  SYSTEMTIME st{};
  if (!platform::file_time_to_system_time(time, st)) return false;
  const uint64_t units = platform::to_u64(time);
  const uint64_t midnight = units - units % kFileTimeUnitsPerDay;
  if (code >= 1) {
    const uint64_t seconds = (units - midnight) / kFileTimeUnitsPerSecond;
    const uint64_t bucket = static_cast<uint64_t>(code) * 60;
    out = platform::to_filetime(midnight + (seconds - seconds % bucket) * kFileTimeUnitsPerSecond);
  } else if (code == 0) {
    out = time;
  } else if (code == VIZOR_INTERVAL_WEEK) {
    // wDayOfWeek counts from Sunday as 0, so week bars start at midnight on the Sunday on or
    // before the time.
    out = platform::to_filetime(midnight - st.wDayOfWeek * kFileTimeUnitsPerDay);
  } else if (code == VIZOR_INTERVAL_MONTH) {
    // Back to midnight on the first of the month.
    out = platform::to_filetime(midnight - (st.wDay - 1u) * kFileTimeUnitsPerDay);
  } else {
    // Any other negative code rounds to the start of the day.
    out = platform::to_filetime(midnight);
  }
  return true;
}

namespace {
// The order of lessFileTime as one signed 64-bit number.
int64_t orderKey(const FILETIME& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}
}  // namespace

// Index of the first bar not earlier than t, or size() when every bar is earlier. It needs keys_
// sorted, which holds while bars are inserted at this index.
int32_t BarList::lowerBound(const FILETIME& t) const {
  return static_cast<int32_t>(std::lower_bound(keys_.begin(), keys_.end(), orderKey(t)) - keys_.begin());
}

int32_t BarList::find(const FILETIME& t) const {
  const int32_t i = lowerBound(t);
  // Returns -1 when no bar has exactly this time.
  return i < size() && sameFileTime(bars_[i].time, t) ? i : -1;
}

// The next* fields start at -1. The key goes in first and is taken out again if the bar insert
// throws, so keys_ and bars_ keep equal length and order. Inserting shifts indices across blocks,
// so the block summary is marked stale.
void BarList::insert(int32_t i, const FILETIME& t) {
  VizorCandleRecord record{};
  record.time = t;
  platform::file_time_to_system_time(t, record.calendar);
  record.nextYear = record.nextMonth = record.nextWeek = record.nextDay = record.nextHour = -1;
  keys_.insert(i, orderKey(t));
  marksKnown_ = false;
  try {
    bars_.insert(i, record);
  } catch (...) {
    keys_.erase(i);
    throw;
  }
}

// Keeps one flag per kMarkBlock bars, rounded up to cover a partial last block. A flag is set when
// any bar in the block has a band mark or label.
void BarList::summariseMarks() const {
  const int32_t n = size();
  marked_.assign(static_cast<size_t>((n + kMarkBlock - 1) / kMarkBlock), 0);
  for (int32_t i = 0; i < n; ++i) {
    const VizorCandleRecord& bar = bars_[i];
    if (bar.band1Mark != 0 || bar.band2Mark != 0 || bar.band1Label[0] != u'\0' || bar.band2Label[0] != u'\0') {
      marked_[static_cast<size_t>(i / kMarkBlock)] = 1;
    }
  }
  marksKnown_ = true;
}

// Rebuilds the summary if it is stale, clamps [first, end) to the list, and skips whole blocks
// whose flag says they hold nothing.
void BarList::clearBandMarks(int32_t first, int32_t end) {
  if (!marksKnown_) summariseMarks();
  first = std::max(first, 0);
  end = std::min(end, size());
  for (int32_t i = first; i < end;) {
    const size_t block = static_cast<size_t>(i / kMarkBlock);
    const int32_t blockEnd = std::min(static_cast<int32_t>(block + 1) * kMarkBlock, end);
    if (marked_[block] != 0) {
      for (int32_t j = i; j < blockEnd; ++j) {
        VizorCandleRecord& bar = bars_[j];
        bar.band1Mark = bar.band2Mark = 0;
        bar.band1Label[0] = bar.band2Label[0] = u'\0';
      }
      // Every bar of the block cleared: it carries none.
      if (i % kMarkBlock == 0 && blockEnd - i == kMarkBlock) marked_[block] = 0;
    }
    i = blockEnd;
  }
}

}  // namespace kelda::chart
