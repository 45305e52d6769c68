// Numbers as text that never depend on the locale: the conversions every
// file, wire text, transaction and field of the system is written and read
// with. The output is exactly what the C library gives in the C locale ("."
// as the decimal point, no digit groups), whatever the process's or the
// thread's locale is (the user interface sets the process locale from the
// environment, and users run Russian locales, where the C library would write
// and expect ",").
//
// Threading: no shared state; any thread. Errors: nothing throws except the
// std::string versions on a failed allocation.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace kelda::platform {

// "%.*f": `precision` decimals (a negative precision means 6, as in printf).
KELDA_PLATFORM_API std::string fixed_text(double value, int precision);
// "%.*g": `precision` significant digits (0 counts as 1, a negative one as 6),
// trailing zeros dropped.
KELDA_PLATFORM_API std::string general_text(double value, int precision);

// The same into a caller's buffer, as snprintf does: at most size - 1
// characters and a terminator (nothing when `size` is 0); returns the length
// of the whole text.
KELDA_PLATFORM_API std::size_t format_fixed(char* out, std::size_t size, double value, int precision) noexcept;
KELDA_PLATFORM_API std::size_t format_general(char* out, std::size_t size, double value, int precision) noexcept;

// Reads a number as strtod does in the C locale: leading white space, an
// optional sign, then decimal digits with an optional "." and exponent, a
// hexadecimal "0x" number, "inf", "infinity" or "nan". Returns how many
// characters were read (the white space included); 0 when the text does not
// start with a number, with `value` set to 0. Out of range: +-HUGE_VAL when too
// large, +-0 when too small.
KELDA_PLATFORM_API std::size_t parse_real(std::string_view text, double& value) noexcept;

// vsnprintf / snprintf with the C locale's numbers (%f, %e, %g, %a and the '
// flag) whatever locale is in force; everything else as the C library does.
KELDA_PLATFORM_API int c_vsnprintf(char* out, std::size_t size, const char* format, va_list args) noexcept
    __attribute__((format(printf, 3, 0)));
KELDA_PLATFORM_API int c_snprintf(char* out, std::size_t size, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));

}  // namespace kelda::platform
