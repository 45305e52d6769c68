// Scaled numbers and packed dates and times of the client library.
//
// Prices are kept as integers in units of ten to the minus scale of their
// security; conversion multiplies by 0.1 (or 10) once per decimal place, so
// results match the server's own to the last bit. Dates are packed as
// YYYYMMDD and times as HHMMSS in 32-bit words. Pure functions (the local
// time conversions read the process's time zone), any thread, never throw.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace kelda::kelapi {

// value * 0.1, once per decimal place; a scale below 1 returns value.
double scale_down(double value, int scale) noexcept;
// value * 10.0, once per decimal place; a scale below 1 returns value.
double scale_up(int scale, double value) noexcept;
// A scaled integer as a double.
// The number that follows a row or quote number of the server's 32-bit
// signed words, as the wire carries it: after 2147483647 comes -2147483648.
inline int32_t next_wire_number(int32_t n) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(n) + 1u);
}

inline double scaled_to_double(int64_t scaled, int scale) noexcept {
  return scale_down(static_cast<double>(scaled), scale);
}

// Seconds since midnight of a packed time, and back.
int32_t time_to_seconds(int32_t packed_time) noexcept;
int32_t seconds_to_time(int32_t seconds) noexcept;

// The local moment of a packed date and time as seconds since 1970-01-01 UTC;
// -1 when the date or time is invalid.
int64_t date_time_to_seconds(int32_t packed_time, int32_t packed_date) noexcept;

// The file time of a packed date and time (no time-zone step, milliseconds 0);
// 0 when the date or time is invalid.
uint64_t packed_to_file_time(int32_t packed_date, int32_t packed_time) noexcept;
// The packed time of a file time, and its packed date through `date` (set to
// 0 first); 0 when the file time cannot be converted.
int32_t file_time_to_packed(uint64_t file_time, int32_t* date) noexcept;

// The packed date of the day after a packed date; 0 when the date is invalid.
int32_t next_date_packed(int32_t packed_date) noexcept;

// A trading day may pass midnight, and the server stamps what happens after
// 00:00:00 with the trading date all the same. Of moments stamped with one
// trading date, one whose time of day is earlier than the day's first
// moment held (`opening`, HHMMSS; -1 when none is held) happened after
// midnight: this gives the calendar date of the moment.
inline int32_t calendar_date_of(int32_t trading_date, int32_t time, int32_t opening) noexcept {
  if (opening < 0 || time >= opening) return trading_date;
  const int32_t next = next_date_packed(trading_date);
  return next != 0 ? next : trading_date;
}

// Today's local date, packed.
int32_t local_date_packed() noexcept;

}  // namespace kelda::kelapi
