// Numbers as text in the C locale's form whatever locale is in force:
// std::to_chars / std::from_chars, which never look at the locale, and a
// thread-scoped C numeric locale for the printf family.
#include "platform/number_text.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kelda::platform {
namespace {

// Beyond 1074 decimals every digit of a double is 0 (its smallest step is
// 2^-1074), and no double has more than 767 significant digits: longer
// precisions change nothing but the zeros of "%f".
constexpr int kMaxFixedDecimals = 1074;
constexpr int kMaxGeneralDigits = 1100;
// Sign, 309 integer digits, the point and kMaxFixedDecimals decimals; the
// longest "%g" text is shorter.
constexpr std::size_t kWork = 1536;

// Copies `text` as snprintf would into out/size and returns `total`.
std::size_t copy_out(char* out, std::size_t size, std::string_view text, std::size_t zeros) noexcept {
  const std::size_t total = text.size() + zeros;
  if (out == nullptr || size == 0) return total;
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  const std::size_t z = std::min(zeros, size - 1 - n);
  std::memset(out + n, '0', z);
  out[n + z] = '\0';
  return total;
}

// The digits of "%.*f" with the precision cut to kMaxFixedDecimals; `zeros`
// receives the count of decimals cut off (all "0").
std::string_view fixed_digits(char (&work)[kWork], double value, int precision, std::size_t& zeros) noexcept {
  if (precision < 0) precision = 6;
  const int kept = std::min(precision, kMaxFixedDecimals);
  zeros = static_cast<std::size_t>(precision - kept);
  const auto r = std::to_chars(work, work + kWork, value, std::chars_format::fixed, kept);
  if (r.ec != std::errc{}) return {};
  // inf and nan take no decimals.
  if (!std::isfinite(value)) zeros = 0;
  return {work, static_cast<std::size_t>(r.ptr - work)};
}

std::string_view general_digits(char (&work)[kWork], double value, int precision) noexcept {
  if (precision < 0) precision = 6;
  if (precision == 0) precision = 1;
  precision = std::min(precision, kMaxGeneralDigits);
  const auto r = std::to_chars(work, work + kWork, value, std::chars_format::general, precision);
  if (r.ec != std::errc{}) return {};
  return {work, static_cast<std::size_t>(r.ptr - work)};
}

bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The end of the hexadecimal number at `p` (after its "0x"): digits with an
// optional point, and a binary exponent only when it has digits. The
// library's own reading also takes "p+-1" as an exponent, which the C library
// does not.
const char* hex_number_end(const char* p, const char* end) {
  while (p < end && is_hex_digit(*p)) ++p;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && is_hex_digit(*p)) ++p;
  }
  if (p < end && (*p == 'p' || *p == 'P')) {
    const char* q = p + 1;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q < end && is_digit(*q)) {
      while (q < end && is_digit(*q)) ++q;
      p = q;
    }
  }
  return p;
}

// Whether the number read in [p, end), which from_chars found out of range,
// is too large (rather than too small): the order of its first significant
// digit plus its exponent. Saturates instead of overflowing.
bool too_large(const char* p, const char* end, bool hex) {
  constexpr long long kCap = 1'000'000'000;
  auto digit = [hex](char c) { return hex ? is_hex_digit(c) : is_digit(c); };
  long long order = 0;
  bool significant = false;
  for (; p < end && digit(*p); ++p) {
    if (*p != '0') significant = true;
    if (significant && order < kCap) ++order;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && digit(*p); ++p) {
      if (significant) continue;
      if (*p != '0') significant = true;
      else if (order > -kCap) --order;
    }
  }
  if (hex) order *= 4;
  long long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E' || *p == 'p' || *p == 'P')) {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    for (; p < end && is_digit(*p); ++p) exponent = std::min(exponent * 10 + (*p - '0'), kCap);
    if (negative) exponent = -exponent;
  }
  return order + exponent > 0;
}

// The C locale's numbers for the calling thread while it lives: a copy of
// the thread's locale with the numeric part of "C" (nothing when the locale's
// numbers already are the C ones).
class CNumbers {
 public:
  CNumbers() noexcept {
    const char* radix = nl_langinfo(RADIXCHAR);
    const char* group = nl_langinfo(THOUSEP);
    if (radix != nullptr && std::strcmp(radix, ".") == 0 && group != nullptr && *group == '\0') return;
    const locale_t base = duplocale(uselocale(static_cast<locale_t>(nullptr)));
    if (base != static_cast<locale_t>(nullptr)) {
      locale_ = newlocale(LC_NUMERIC_MASK, "C", base);
      if (locale_ == static_cast<locale_t>(nullptr)) freelocale(base);
    }
    if (locale_ != static_cast<locale_t>(nullptr)) {
      previous_ = uselocale(locale_);
      return;
    }
    // Out of memory: the whole C locale, made once and kept.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c != static_cast<locale_t>(nullptr)) previous_ = uselocale(c);
  }
  ~CNumbers() {
    if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
    if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
  }
  CNumbers(const CNumbers&) = delete;
  CNumbers& operator=(const CNumbers&) = delete;

 private:
  locale_t locale_ = static_cast<locale_t>(nullptr);
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

}  // namespace

std::string fixed_text(double value, int precision) {
  char work[kWork];
  std::size_t zeros = 0;
  std::string out(fixed_digits(work, value, precision, zeros));
  out.append(zeros, '0');
  return out;
}

std::string general_text(double value, int precision) {
  char work[kWork];
  return std::string(general_digits(work, value, precision));
}

std::size_t format_fixed(char* out, std::size_t size, double value, int precision) noexcept {
  char work[kWork];
  std::size_t zeros = 0;
  const std::string_view text = fixed_digits(work, value, precision, zeros);
  return copy_out(out, size, text, zeros);
}

std::size_t format_general(char* out, std::size_t size, double value, int precision) noexcept {
  char work[kWork];
  return copy_out(out, size, general_digits(work, value, precision), 0);
}

std::size_t parse_real(std::string_view text, double& value) noexcept {
  value = 0;
  const char* const start = text.data();
  const char* const end = start + text.size();
  const char* p = start;
  while (p < end && is_c_space(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == end || *p == '+' || *p == '-') return 0;

  double v = 0;
  std::from_chars_result r{p, std::errc::invalid_argument};
  bool hex = false;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    const char* digits = p + 2;
    if (digits < end && (is_hex_digit(*digits) || (*digits == '.' && digits + 1 < end && is_hex_digit(digits[1])))) {
      hex = true;
      r = std::from_chars(digits, hex_number_end(digits, end), v, std::chars_format::hex);
    } else {
      r = {p + 1, std::errc{}};  // the "0" before an "x" that starts no number
    }
  } else {
    r = std::from_chars(p, end, v, std::chars_format::general);
  }
  if (r.ec == std::errc::invalid_argument) return 0;
  if (r.ec == std::errc::result_out_of_range) {
    v = too_large(hex ? p + 2 : p, r.ptr, hex) ? HUGE_VAL : 0.0;
  }
  value = negative ? -v : v;
  return static_cast<std::size_t>(r.ptr - start);
}

int c_vsnprintf(char* out, std::size_t size, const char* format, va_list args) noexcept {
  if (format == nullptr) return -1;
  const CNumbers numbers;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return std::vsnprintf(out, size, format, args);
#pragma GCC diagnostic pop
}

int c_snprintf(char* out, std::size_t size, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const int n = c_vsnprintf(out, size, format, args);
  va_end(args);
  return n;
}

}  // namespace kelda::platform
