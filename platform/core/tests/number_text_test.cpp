#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

using namespace kelda::platform;

namespace {

// Runs each test under `locale` (the Russian one writes "," and groups with
// a no-break space), or skips when the machine does not have it.
class NumberText : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, GetParam()) == nullptr) GTEST_SKIP() << GetParam() << " is not installed";
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

  // What the C library gives in the C locale.
  static std::string c_printf(const char* format, double value, int precision) {
    const std::string locale = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "C");
    char text[2048];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, format, precision, value);
#pragma GCC diagnostic pop
    std::setlocale(LC_NUMERIC, locale.c_str());
    return text;
  }

 private:
  std::string saved_;
};

TEST_P(NumberText, WritesWhatTheCLocaleWrites) {
  const struct {
    double value;
    int precision;
    const char* fixed;
    const char* general;
  } cases[] = {
      {250.75, 2, "250.75", "2.5e+02"},
      {0.02, 2, "0.02", "0.02"},
      {-0.004, 2, "-0.00", "-0.004"},
      {0.125, 2, "0.12", "0.12"},  // exact halves go to the even digit
      {0.375, 2, "0.38", "0.38"},
      {2.5, 0, "2", "2"},
      {3.5, 0, "4", "4"},
      {1234567.891, 3, "1234567.891", "1.23e+06"},
      {0.1, 17, "0.10000000000000001", "0.10000000000000001"},
      {1e21, 1, "1000000000000000000000.0", "1e+21"},
      {0.0001, 6, "0.000100", "0.0001"},
      {0.00001, 6, "0.000010", "1e-05"},
      {100, -1, "100.000000", "100"},  // a negative precision means 6
      {std::numeric_limits<double>::infinity(), 2, "inf", "inf"},
      {-std::numeric_limits<double>::infinity(), 2, "-inf", "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "nan", "nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixed);
    EXPECT_EQ(fixed_text(c.value, c.precision), c.fixed);
    EXPECT_EQ(general_text(c.value, c.precision), c.general);
    EXPECT_EQ(fixed_text(c.value, c.precision), c_printf("%.*f", c.value, c.precision));
    EXPECT_EQ(general_text(c.value, c.precision), c_printf("%.*g", c.value, c.precision));
  }
  // Many values and precisions, against the C library in the C locale.
  std::mt19937_64 random(49);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-30, 30), precision(0, 20);
  for (int i = 0; i < 20000; ++i) {
    const double v = mantissa(random) * std::pow(10.0, exponent(random));
    const int p = precision(random);
    ASSERT_EQ(fixed_text(v, p), c_printf("%.*f", v, p)) << v << " " << p;
    ASSERT_EQ(general_text(v, p), c_printf("%.*g", v, p)) << v << " " << p;
  }
  // Long precisions: all the exact digits, then zeros.
  EXPECT_EQ(fixed_text(0.5, 2000), c_printf("%.*f", 0.5, 2000));
  EXPECT_EQ(general_text(5e-324, 2000), c_printf("%.*g", 5e-324, 2000));
  EXPECT_EQ(fixed_text(-1.7976931348623157e308, 3), c_printf("%.*f", -1.7976931348623157e308, 3));
}

TEST_P(NumberText, CutsIntoABufferAsSnprintfDoes) {
  char out[6] = "xxxxx";
  EXPECT_EQ(format_fixed(out, sizeof out, 250.75, 2), 6u);
  EXPECT_STREQ(out, "250.7");
  EXPECT_EQ(format_fixed(out, 3, 0.5, 1), 3u);
  EXPECT_STREQ(out, "0.");
  EXPECT_EQ(format_fixed(out, 0, 0.5, 1), 3u);
  EXPECT_EQ(format_fixed(nullptr, 0, 12.0, 0), 2u);
  EXPECT_EQ(format_general(out, sizeof out, 0.25, 17), 4u);
  EXPECT_STREQ(out, "0.25");
  // Zeros past the exact digits are written up to the buffer's end.
  char wide[1200];
  EXPECT_EQ(format_fixed(wide, sizeof wide, 1.5, 1500), 1502u);
  EXPECT_EQ(std::string(wide), "1.5" + std::string(sizeof wide - 4, '0'));
}

TEST_P(NumberText, ReadsWhatStrtodReadsInTheCLocale) {
  const struct {
    const char* text;
    std::size_t used;
    double value;
  } cases[] = {
      {"250.75", 6, 250.75},
      {"  \t-0.02xyz", 8, -0.02},
      {"+1e3", 4, 1000},
      {".5", 2, 0.5},
      {"5.", 2, 5},
      {"1e", 1, 1},
      {"1e+", 1, 1},
      {"250,75", 3, 250},  // "," is not a decimal point, whatever the locale
      {"0x1A", 4, 26},
      {"-0x1.8p1", 8, -3},
      {"0x", 1, 0},
      {"0x1p+-5", 3, 1},  // an exponent without digits is not read
      {"0xg", 1, 0},
      {"inf", 3, HUGE_VAL},
      {"-Infinity", 9, -HUGE_VAL},
      {"1e999", 5, HUGE_VAL},
      {"-1e999", 6, -HUGE_VAL},
      {"1e-999", 6, 0},
      {"0.000000001e-400", 16, 0},
      {"1000000000e-400", 15, 0},
      {"0x1p99999", 9, HUGE_VAL},
      {"", 0, 0},
      {"   ", 0, 0},
      {"-", 0, 0},
      {"+-1", 0, 0},
      {"--1", 0, 0},
      {"abc", 0, 0},
      {".", 0, 0},
  };
  const std::string locale = std::setlocale(LC_NUMERIC, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 7;
    EXPECT_EQ(parse_real(c.text, value), c.used);
    EXPECT_EQ(value, c.value);
    std::setlocale(LC_NUMERIC, "C");
    char* end = nullptr;
    const double reference = std::strtod(c.text, &end);
    std::setlocale(LC_NUMERIC, locale.c_str());
    EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.used);
    EXPECT_EQ(reference, c.value);
  }
  double value = 0;
  EXPECT_EQ(parse_real("nan(123)", value), 8u);
  EXPECT_TRUE(std::isnan(value));
  // Only the view is read, not what follows it.
  EXPECT_EQ(parse_real(std::string_view("12345", 2), value), 2u);
  EXPECT_EQ(value, 12);
  // A written number reads back exactly.
  for (double v : {0.1, 1.0 / 3, 250.75, -1e-300, 1.7976931348623157e308}) {
    EXPECT_EQ(parse_real(general_text(v, 17), value), general_text(v, 17).size());
    EXPECT_EQ(value, v);
  }
}

TEST_P(NumberText, PrintfFormatsNumbersAsTheCLocaleDoes) {
  char out[64];
  EXPECT_EQ(c_snprintf(out, sizeof out, "%s=%.2f;%+08.3e;%'d;%g", "x", 250.75, -1.5, 1234567, 0.5), 31);
  EXPECT_STREQ(out, "x=250.75;-1.500e+00;1234567;0.5");
  // The thread's locale is back as it was.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberText, ::testing::Values("C", "ru_RU.UTF-8"),
                         [](const auto& info) { return std::string(info.param[0] == 'C' ? "C" : "Russian"); });

}  // namespace
