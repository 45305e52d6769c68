// The indicator catalogue: every kind of the type list is accepted by the
// chart library with its defaults, the saved value texts restore what they
// wrote, and bad texts change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "terminal/layout_files.h"
#include "terminal_chart/indicator_catalogue.h"

namespace kelda::terminal {
namespace {

// Every kind that has a name, in code order.
std::vector<int32_t> named_kinds() {
  // Probes codes 0 to 49 and keeps those whose name is not empty, so the result is in ascending
  // code order and any kind coded outside that range is never offered to the tests below.
  std::vector<int32_t> out;
  for (int32_t k = 0; k < 50; ++k) {
    if (!indicator_name(k).empty()) out.push_back(k);
  }
  return out;
}

// EXPECT_TRUE only records a failure and does not stop the test, so the settings still come back
// for the caller's own checks.
GraphSettings kind_defaults(int32_t kind) {
  GraphSettings s;
  s.kind = kind;
  EXPECT_TRUE(set_indicator_defaults(s));
  return s;
}

// memcpy reads the four bytes at the offset without relying on their alignment; nothing checks the
// range, so the caller must keep offset + 4 within params.size().
int32_t params_word(const GraphSettings& s, std::size_t offset) {
  int32_t v = 0;
  std::memcpy(&v, s.params.data() + offset, 4);
  return v;
}

TEST(IndicatorCatalogue, NamesAndDefaultsOfTheTable) {
  // 34 names under code 50; the unnamed list includes -1 to probe a code below the range that
  // named_kinds() scans.
  EXPECT_EQ(named_kinds().size(), 34u);
  for (int32_t unnamed : {0, 14, 15, 25, 32, 39, -1}) EXPECT_EQ(indicator_name(unnamed), u"") << unnamed;
  const GraphSettings price = kind_defaults(indicator::price);
  EXPECT_EQ(price.graph.style, 3);
  // Price and volume on the right scale, which the chart gives room for its
  // labels, with their last value labelled; indicators on the same scale.
  for (const int32_t kind : {indicator::price, indicator::volume, indicator::bollinger}) {
    // Of these three kinds only Bollinger has priceLabels 0; price and volume have 1.
    const GraphSettings s = kind_defaults(kind);
    EXPECT_EQ(s.graph.scaleSide, 0) << kind;
    EXPECT_EQ(s.graph.scaleGroup, 0) << kind;
    EXPECT_EQ(s.graph.priceLabels, kind == indicator::bollinger ? 0 : 1) << kind;
  }
  EXPECT_TRUE(price.params.empty());
  const GraphSettings volume = kind_defaults(indicator::volume);
  EXPECT_EQ(volume.graph.penWidth, 3);
  EXPECT_EQ(volume.graph.style, 2);
  EXPECT_EQ(std::u16string(volume.graph.legend), u"Volume");
  const GraphSettings bands = kind_defaults(indicator::bollinger);
  // Both band names are read as zero-terminated UTF-16 text, so each must end with a zero char16_t
  // inside the 296 bytes. Their offsets, 24 and 164, are 140 bytes apart, the same gap as the band
  // colours at 16 and 156 checked in the last test.
  ASSERT_EQ(bands.params.size(), 296u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bands.params.data() + 24)), u"Bollinger Bands [Upper Band]");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bands.params.data() + 164)), u"Bollinger Bands [Lower Band]");
  const GraphSettings ichimoku = kind_defaults(indicator::ichimoku);
  // The word at 1036 is the last of the 1040 bytes and the fifth of the five colours checked from
  // offset 1020 in the last test.
  ASSERT_EQ(ichimoku.params.size(), 1040u);
  EXPECT_EQ(params_word(ichimoku, 1036), 0x000080);
  // Kind 17 is Williams' % Range in the row table, with default levels -20 and -80; levelLineCount
  // in the graph block must equal levels.size().
  const GraphSettings williams = kind_defaults(17);
  ASSERT_EQ(williams.levels.size(), 2u);
  EXPECT_EQ(williams.levels[1].price, -80.0);
  EXPECT_EQ(williams.levels[1].colour, kLevelLineColour);
  EXPECT_EQ(williams.graph_block().levelLineCount, 2);
  // A change of kind replaces the block and drops the old levels.
  GraphSettings s = williams;
  // Besides params and levels, the colour check shows that the graph block is also reset: the
  // settings copied from 17 lose their levels, shrink to a 12-byte block and get the default
  // colour back.
  s.kind = indicator::moving_average;
  set_indicator_defaults(s);
  EXPECT_EQ(s.params.size(), 12u);
  EXPECT_TRUE(s.levels.empty());
  EXPECT_EQ(s.graph.colour, kDefaultGraphColour);
}

// The terminal's defaults must pass the library's checks, kind by kind.
TEST(IndicatorCatalogue, TheChartLibraryTakesEveryKindWithItsDefaults) {
  const RECT rect{0, 0, 300, 200};
  VizorChart chart = VizorCreateChart(0, &rect, nullptr, nullptr);
  ASSERT_NE(chart, nullptr);
  const int32_t pane = VizorAddPane(chart);
  // One data series feeds every graph added below, and each graph goes into the same pane.
  const int32_t price = VizorAddGraphData(chart);
  for (int32_t kind : named_kinds()) {
    SCOPED_TRACE(kind);
    const GraphSettings s = kind_defaults(kind);
    // An id of 0 is the library's refusal, so the ASSERT stops at the first refused kind and
    // SCOPED_TRACE names it.
    const int32_t id = VizorAddGraph(chart, price, kind, pane);
    ASSERT_NE(id, 0);
    const VizorGraphParams graph = s.graph_block();
    // The library returns 1 when it accepts the block. The count check after it shows that the
    // library takes its level-line count from the graph block that is passed with the parameters.
    EXPECT_EQ(VizorSetGraphParams(chart, id, &graph, s.params_data(), s.params_size()), 1);
    EXPECT_EQ(VizorGetLevelLineCount(chart, id), static_cast<int32_t>(s.levels.size()));
    // Each graph is deleted before the next kind is added, so kinds are checked one at a time in
    // the same pane.
    EXPECT_EQ(VizorDeleteGraph(chart, id), 1);
  }
  EXPECT_EQ(VizorDestroyChart(chart), 1);
}

TEST(IndicatorCatalogue, SavedTextsRestoreWhatTheyWrote) {
  for (int32_t kind : named_kinds()) {
    SCOPED_TRACE(kind);
    GraphSettings written = kind_defaults(kind);
    // Change every word of the block (reals included) so a field that is
    // written but not read back shows.
    for (std::size_t at = 0; at + 4 <= written.params.size(); at += 4) {
      // A zero word becomes 7 and any other word grows by 3, so period 9 becomes 12. The bits of
      // reals are garbled this way, which is why kinds 10, 7 and 18 get readable reals written
      // over them below.
      int32_t w = params_word(written, at);
      w = w == 0 ? 7 : w + 3;
      std::memcpy(written.params.data() + at, &w, 4);
    }
    // Parabolic SAR keeps two doubles, at offsets 0 and 8.
    if (kind == 10) {
      const double step = 0.05, maximum = 0.5;
      std::memcpy(written.params.data(), &step, 8);
      std::memcpy(written.params.data() + 8, &maximum, 8);
    }
    if (kind == 7 || kind == 18) {
      // 2.5 is exact in binary, so its text reads back bit for bit into the float at offset 0.
      const float k = 2.5f;
      std::memcpy(written.params.data(), &k, 4);
    }
    const std::string text = indicator_params_text(written);
    // Reading starts from fresh defaults, so a field that the parser skips keeps its default and
    // shows up as a difference.
    GraphSettings read = kind_defaults(kind);
    const GraphSettings before = read;
    ASSERT_TRUE(parse_indicator_params(read, text));
    // Only these six codes may write an empty text. Parsing that text succeeds and leaves the
    // block alone, even for code 38, whose block is 1040 bytes.
    if (text.empty()) {
      EXPECT_EQ(read.params, before.params);
      EXPECT_TRUE(kind == 1 || kind == 2 || kind == 21 || kind == 23 || kind == 34 || kind == 38);
      continue;
    }
    // The check compares texts rather than bytes; EXPECT_NE then confirms that the parse really
    // overwrote the defaults.
    EXPECT_EQ(indicator_params_text(read), text);
    EXPECT_NE(read.params, before.params);
  }
  // The MACD text in the order of its fields.
  EXPECT_EQ(indicator_params_text(kind_defaults(indicator::macd)),
            "12\x04" "26\x04" "9\x04" "2\x04" "4\x04" "1\x04" "1\x04" "255");
  // The text order differs from the block order: the block starts with the float 2.0 and has
  // period 20 at offset 4, but the text puts 20 first and writes the real with two decimals.
  EXPECT_EQ(indicator_params_text(kind_defaults(indicator::envelopes)), "20\x04" "2.00\x04" "2\x04" "4");
  // A real far beyond 64 characters in fixed notation is written whole and
  // reads back the same.
  GraphSettings huge = kind_defaults(10);
  // 102 digits of '2' as the step. The check is only that writing and re-reading is stable, not
  // which digits come out.
  const std::string big(102, '2');
  ASSERT_TRUE(parse_indicator_params(huge, big + "\x04" "0.20"));
  const std::string text = indicator_params_text(huge);
  GraphSettings again = kind_defaults(10);
  ASSERT_TRUE(parse_indicator_params(again, text));
  EXPECT_EQ(indicator_params_text(again), text);
  EXPECT_EQ(again.params, huge.params);
}

TEST(IndicatorCatalogue, BadTextsChangeNothing) {
  GraphSettings s = kind_defaults(indicator::moving_average);
  const std::vector<uint8_t> before = s.params;
  // In order: too few fields, a field that is not a number, a trailing letter, a period above
  // 2^31-1, and empty fields. Each is refused and the block stays byte-identical, so no field is
  // written in part.
  for (const char* bad : {"5\x04" "2", "5\x04x\x04" "4", "5\x04" "2\x04" "4z", "99999999999\x04" "2\x04" "4", "\x04\x04"}) {
    EXPECT_FALSE(parse_indicator_params(s, bad)) << bad;
    EXPECT_EQ(s.params, before);
  }
  // An empty text succeeds without change, as it does for the kinds that write one.
  EXPECT_TRUE(parse_indicator_params(s, ""));
  EXPECT_EQ(s.params, before);
  // A colour field takes no sign.
  GraphSettings ao = kind_defaults(indicator::awesome);
  EXPECT_FALSE(parse_indicator_params(ao, "5\x04" "34\x04" "2\x04-1\x04" "1"));
}

TEST(IndicatorCatalogue, ParametersGoThroughTheLayoutFile) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "indicator_catalogue_test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "layout.txt").string();
  GraphSettings s = kind_defaults(indicator::alligator);
  // On a little-endian machine these bytes make 21. The row table gives 13 as the default of this
  // word, the third of the Alligator block.
  std::memcpy(s.params.data() + 8, "\x15\0\0\0", 4);  // jaw period 21
  SectionText keys;
  write_indicator_params(s, 3, keys);
  // rfind with position 0 only matches at the start, so this is a starts-with test for the key
  // named after slot 3.
  EXPECT_EQ(keys.text().rfind("indicator3addpar=", 0), 0u);
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The section header is written first so that SavedSection finds the key under ActiveWnd0.
  std::fputs(("[ActiveWnd0]\n" + keys.text()).c_str(), f);
  std::fclose(f);
  const SavedSection section(path, "ActiveWnd0");
  GraphSettings read = kind_defaults(indicator::alligator);
  ASSERT_TRUE(read_indicator_params(read, 3, section));
  EXPECT_EQ(params_word(read, 8), 21);
  EXPECT_EQ(read.params, s.params);
  // A missing key leaves the block alone.
  GraphSettings untouched = kind_defaults(indicator::alligator);
  // Slot 4 has no key, yet the call returns true, and word 8 keeps the default 13.
  EXPECT_TRUE(read_indicator_params(untouched, 4, section));
  EXPECT_EQ(params_word(untouched, 8), 13);
  std::filesystem::remove_all(dir);
}

// Each kind's legend, line width, drawing style, default level lines and the
// leading words of its parameter block, row by row of the catalogue.
TEST(IndicatorCatalogue, EveryKindsDefaultsRowByRow) {
  // Row fields: size is the block length in bytes and words are compared at offsets 4*i; levels
  // are the default level-line prices.
  struct Row {
    int32_t kind;
    const char16_t* name;
    int32_t width, style;
    std::size_t size;
    std::vector<int32_t> words;  // from the block's start; reals are skipped (see below)
    std::vector<double> levels;
  };
  // Kinds 7 and 18 are left out because their blocks begin with a float. Kind 10 has no words
  // because its 16 bytes are two doubles; both are checked below the table.
  const Row rows[] = {
      {1, u"Price", 1, 3, 0, {}, {}},
      {2, u"Volume", 3, 2, 0, {}, {}},
      {3, u"Moving Average", 1, 1, 12, {9, 2, 4}, {}},
      {4, u"Price Oscillator", 1, 1, 20, {12, 26, 2, 4, 1}, {}},
      {5, u"MACD", 1, 1, 168, {12, 26, 2, 4, 1, 9, 0x0000FF, 1, 1}, {0}},
      {6, u"Standard Deviation", 1, 1, 8, {20, 4}, {}},
      {8, u"Stochastic Oscillator", 1, 1, 156, {5, 3, 3, 1, 0x00FF00, 1}, {20, 80}},
      {9, u"Relative Strength Index", 1, 1, 8, {14, 4}, {}},
      {10, u"Parabolic SAR", 1, 1, 16, {}, {}},
      {11, u"Smoothed Rate Of Change", 1, 1, 16, {5, 10, 2, 4}, {}},
      {12, u"Momentum", 1, 1, 8, {5, 4}, {0, 100}},
      {13, u"Rate Of Change", 1, 1, 8, {5, 4}, {0}},
      {16, u"Money Flow Index", 1, 1, 4, {3}, {20, 80}},
      {17, u"Williams' % Range", 1, 1, 4, {10}, {-20, -80}},
      {19, u"Volume Oscillator", 1, 1, 16, {5, 10, 2, 4}, {}},
      {20, u"On Balance Volume", 1, 1, 4, {4}, {}},
      {21, u"A/D", 1, 1, 12, {0, 0, 4}, {}},
      {22, u"Chaikin Oscillator", 1, 1, 16, {3, 10, 2, 4}, {0}},
      {23, u"Williams' A/D", 1, 1, 12, {0, 0, 4}, {}},
      {24, u"Elder's Force Index", 1, 1, 16, {2, 13, 2, 4}, {}},
      {26, u"Vertical Horizontal Filter", 1, 1, 8, {28, 4}, {}},
      {27, u"Chaikin's Volatility", 1, 1, 8, {10, 2}, {0}},
      {28, u"MACD Histogram", 3, 2, 168, {12, 26, 2, 4, 1, 9, 0x0000FF, 1, 1}, {}},
      {29, u"Alligator", 1, 1, 44, {4, 4, 13, 8, 5, 8, 5, 3, 0xFF0000, 0x0000FF, 0x00FF00}, {}},
      {30, u"ADX", 1, 1, 12, {14, 2, 4}, {}},
      {31, u"TRIX", 1, 1, 12, {9, 2, 4}, {0}},
      {33, u"CMO", 1, 1, 8, {14, 4}, {}},
      {34, u"BW MFI (Market Facilitation Index)", 1, 1, 0, {}, {}},
      {35, u"CCI (Commodity Channel Index)", 1, 1, 12, {9, 2, 4}, {}},
      {36, u"AO", 3, 2, 24, {5, 34, 2, 5, 0x00FF00, 0x0000FF}, {}},
      {37, u"AC", 3, 2, 24, {5, 34, 2, 5, 0x00FF00, 0x0000FF}, {}},
      {38, u"Ichimoku", 1, 1, 1040, {9, 26, 52, 26, 26, 0}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    const GraphSettings s = kind_defaults(r.kind);
    EXPECT_EQ(indicator_name(r.kind), r.name);
    EXPECT_EQ(std::u16string(s.graph.legend), r.name);
    EXPECT_EQ(s.graph_id, -1);
    EXPECT_EQ(s.graph.colour, kDefaultGraphColour);
    EXPECT_EQ(s.graph.penWidth, r.width);
    EXPECT_EQ(s.graph.style, r.style);
    ASSERT_EQ(s.params.size(), r.size);
    EXPECT_EQ(s.params_size(), static_cast<int32_t>(r.size));
    // Word i is read at byte offset 4*i, so for Alligator the third entry, 13, sits at offset 8.
    for (std::size_t i = 0; i < r.words.size(); ++i) EXPECT_EQ(params_word(s, 4 * i), r.words[i]) << "word " << i;
    ASSERT_EQ(s.levels.size(), r.levels.size());
    for (std::size_t i = 0; i < r.levels.size(); ++i) EXPECT_EQ(s.levels[i].price, r.levels[i]);
  }
  // The blocks with reals and names.
  const GraphSettings sar = kind_defaults(10);
  double step = 0, maximum = 0;
  std::memcpy(&step, sar.params.data(), 8);
  std::memcpy(&maximum, sar.params.data() + 8, 8);
  // These are exact comparisons, so the stored doubles must be the very values of the literals
  // 0.02 and 0.2.
  EXPECT_EQ(step, 0.02);
  EXPECT_EQ(maximum, 0.2);
  for (const int32_t kind : {7, 18}) {
    const GraphSettings g = kind_defaults(kind);
    float k = 0;
    std::memcpy(&k, g.params.data(), 4);
    EXPECT_EQ(k, 2.0f) << kind;
  }
  const GraphSettings bands = kind_defaults(7);
  // The cast lets the unsigned colour be compared with the signed words read from the block.
  const auto graph_colour = static_cast<int32_t>(kDefaultGraphColour);
  // Period, price field, method; each band's colour and chart kind.
  for (const auto& [at, want] : {std::pair<std::size_t, int32_t>{4, 20}, {8, 4}, {12, 1}, {16, graph_colour}, {20, 1},
                                 {156, graph_colour}, {160, 1}}) {
    // The offsets 16/20 and 156/160 hold each band's colour and chart kind, 140 bytes apart like
    // the two band names.
    EXPECT_EQ(params_word(bands, at), want) << at;
  }
  const GraphSettings envelopes = kind_defaults(18);
  ASSERT_EQ(envelopes.params.size(), 24u);
  // i starts at 1 because word 0 is the float k; want[0] is never compared.
  for (std::size_t i = 1; i < 6; ++i) {
    const int32_t want[] = {0, 20, 4, 2, 0x0000FF, 0x0000FF};
    EXPECT_EQ(params_word(envelopes, 4 * i), want[i]);
  }
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(kind_defaults(5).params.data() + 36)), u"MACD Signal");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(kind_defaults(8).params.data() + 24)), u"Stochastic %D");
  const GraphSettings ichimoku = kind_defaults(38);
  for (std::size_t i = 0; i < 5; ++i) {
    const int32_t want[] = {0xFF00FF, 0x0000FF, 0xFFFF00, 0x00FF00, 0x000080};
    EXPECT_EQ(params_word(ichimoku, 1020 + 4 * i), want[i]);
  }
  // Every word from offset 20 up to the colours at 1020 must be zero.
  for (std::size_t at = 20; at < 1020; at += 4) ASSERT_EQ(params_word(ichimoku, at), 0) << at;
}

}  // namespace
}  // namespace kelda::terminal
