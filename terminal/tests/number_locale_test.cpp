// Numbers the terminal writes into fields, order texts and layout files, and
// reads back from them, under the Russian locale its users run (where the C
// library writes and expects "," as the decimal point): the same text as in
// the C locale, and a layout written in one locale reads back in the other.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "terminal/layout_files.h"
#include "terminal/order_prefill.h"
#include "terminal/text_log.h"
#include "terminal_chart/chart_config.h"
#include "terminal_chart/indicator_catalogue.h"
#include "terminal_dialogs/order_entry.h"
#include "testsupport/test_dir.h"

namespace kelda::terminal {
namespace {

constexpr const char* kRussian = "ru_RU.UTF-8";

// Sets the process locale as the user interface does (from a Russian
// environment) for one test; skips when the machine lacks the locale.
class RussianLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, kRussian) == nullptr) GTEST_SKIP() << kRussian << " is not installed";
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(RussianLocale, FieldsAndOrderTextsKeepThePoint) {
  char out[64];
  const struct {
    double value;
    int precision;
    int decimal;
    bool grouping;
    const char* text;
  } written[] = {
      {250.75, 2, -1, false, "250.75"},
      {0.02, 2, -1, false, "0.02"},
      {1234567.5, 1, -1, true, "1 234 567.5"},
      {1234.5, 2, ',', true, "1 234,50"},  // the separator asked for, not the locale's
      {-0.125, 3, -1, true, "-0.125"},
  };
  for (const auto& c : written) {
    EXPECT_STREQ(format_real(out, sizeof out, c.value, c.precision, c.decimal, -1, c.grouping), c.text);
  }

  const struct {
    std::u16string text;
    bool ok;
    double value;
  } typed[] = {
      {u"250.75", true, 250.75},
      {u" 0.02\t", true, 0.02},
      // The comma the users type reads as the point, in every locale.
      {u"250,75", true, 250.75},
      {u"0,05", true, 0.05},
      {u"1,5", true, 1.5},
      {u"160,11", true, 160.11},
      {u"-0,5", true, -0.5},
      {u"7,", true, 7},
      // Only plain decimal numbers: what the C library would also take is no number here.
      {u"1e3", false, 0},
      {u"nan", false, 0},
      {u"inf", false, 0},
      {u"-infinity", false, 0},
      {u"0x1A", false, 0},
      {u"1,2,5", false, 0},
      {u"1.2,5", false, 0},
      {u",", false, 0},
      {u"--1", false, 0},
  };
  for (const auto& c : typed) {
    double v = -1;
    EXPECT_EQ(parse_number_w(c.text, v), c.ok) << std::string(c.text.begin(), c.text.end());
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }

  // The price spinner of the order window.
  const struct {
    const char* text;
    int delta;
    int decimals;
    const char* result;
  } steps[] = {
      {"250.75", -1, 2, "250.76"},
      {"250,75", 1, 2, "250.74"},
      {"0.01", 1, 2, "0.00"},
      {"99.5", -5, 1, "100.0"},
      {"0x1A", -1, 0, "1"},
  };
  for (const auto& c : steps) EXPECT_EQ(step_number(c.text, c.delta, c.decimals), c.result) << c.text;

  format_prefill_number(out, sizeof out, 250.75, 2);
  EXPECT_STREQ(out, "250.75");
}

TEST_F(RussianLocale, AChartLayoutIsWrittenWithPointsAndReadsBackInEitherLocale) {
  ChartConfig config;
  config.class_code = "TQBR";
  config.security_code = "SBER";
  config.proportions = {0.75, 0.25};
  GraphSettings bands;
  bands.kind = indicator::bollinger;
  set_indicator_defaults(bands);
  bands.pane_id = 1;
  bands.levels = {make_level_line(0.02), make_level_line(250.75)};
  config.graphs.push_back(bands);
  VizorTrendInfo trend{};
  trend.bar1 = 1.5;
  trend.price1 = 250.75;
  trend.bar2 = 3;
  trend.price2 = 0.02;
  trend.type = 1;
  trend.penWidth = 1;
  config.trends.push_back(trend);

  SectionText section;
  write_chart_config(config, {1, 2}, section);
  const std::string& text = section.text();
  for (const char* line : {"pane0height=0.75\n", "pane1height=0.25\n",
                           "indicator0levels=0.020000\x04" "250.750000\x04\n",
                           "indicator0addpar=20\x04" "2.00\x04" "1\x04" "4\n",
                           "trend0info=1.500000\x04" "250.750000\x04" "3.000000\x04" "0.020000\x04" "0.000000\x04"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  EXPECT_EQ(text.find(','), std::string::npos) << text;

  const std::string path = (test::test_dir() / "number_locale.awf").string();
  test::write_file_bytes(path, "[ActiveWnd1]\ntype=11\n" + text);
  for (const char* locale : {kRussian, "C"}) {
    SCOPED_TRACE(locale);
    std::setlocale(LC_ALL, locale);
    const ChartConfig back = read_chart_config(SavedSection(path, "ActiveWnd1"));
    EXPECT_EQ(back.proportions, config.proportions);
    ASSERT_EQ(back.graphs.size(), 1u);
    ASSERT_EQ(back.graphs[0].levels.size(), 2u);
    EXPECT_EQ(back.graphs[0].levels[0].price, 0.02);
    EXPECT_EQ(back.graphs[0].levels[1].price, 250.75);
    EXPECT_EQ(back.graphs[0].params, bands.params);
    ASSERT_EQ(back.trends.size(), 1u);
    EXPECT_EQ(back.trends[0].bar1, 1.5);
    EXPECT_EQ(back.trends[0].price1, 250.75);
    EXPECT_EQ(back.trends[0].price2, 0.02);
  }
}

}  // namespace
}  // namespace kelda::terminal
