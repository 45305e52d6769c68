// Arbitrary texts through the locale-free number reader, and arbitrary
// doubles through its writers, checked against the C library in the C
// locale (the fuzzer never changes its locale). The reader must stop where
// strtod stops and give its value (hexadecimal numbers below the normal range
// excepted: the C library rounds some of those wrongly); a number written
// with 17 digits must read back exactly; the writers must give printf's text.
// The first byte picks a precision for the writers; the rest is the text,
// and its first eight bytes, when there are eight, the double.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelda::platform;
  if (size == 0) return 0;
  const int precision = static_cast<int>(data[0] % 48) - 2;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  double value = 0;
  const std::size_t used = parse_real(text, value);
  char* end = nullptr;
  const double reference = std::strtod(text.c_str(), &end);
  const auto reference_used = static_cast<std::size_t>(end - text.c_str());
  if (used != reference_used) std::abort();
  const bool hex = text.find_first_of("xX") < used;
  const bool same = (std::isnan(value) && std::isnan(reference)) ||
                    (value == reference && std::signbit(value) == std::signbit(reference));
  if (!same && !(hex && std::fabs(reference) <= DBL_MIN)) std::abort();
  if (std::isfinite(value)) {
    double back = 0;
    const std::string written = general_text(value, 17);
    if (parse_real(written, back) != written.size() || back != value) std::abort();
  }

  if (text.size() >= sizeof(double)) {
    double v = 0;
    std::memcpy(&v, text.data(), sizeof v);
    char printed[2048];
    std::snprintf(printed, sizeof printed, "%.*f", precision, v);
    if (fixed_text(v, precision) != printed) std::abort();
    char cut[16];
    if (format_fixed(cut, sizeof cut, v, precision) != std::strlen(printed) ||
        std::strncmp(cut, printed, sizeof cut - 1) != 0) {
      std::abort();
    }
    std::snprintf(printed, sizeof printed, "%.*g", precision, v);
    if (general_text(v, precision) != printed) std::abort();
  }
  return 0;
}
