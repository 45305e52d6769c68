// Reading and writing a chart window's layout section.
#include "terminal_chart/chart_config.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>

#include "platform/number_text.h"
#include "terminal/layout_files.h"
#include "terminal/text_log.h"

namespace kelda::terminal {
namespace {

// Every list value in a chart section (pane ids, a graph's info and levels, a trend's info)
// separates its fields with this byte.
constexpr char kSeparator = '\x04';
// The text limit used when reading list values, larger than the default limit of
// SectionReader::text.
constexpr std::size_t kListLimit = 5120;

// A trailing separator adds no empty last field, because the loop stops once start reaches the
// end. Adjacent separators do give an empty field. For example, "3\x045\x04" splits into "3" and
// "5", and empty text gives no fields. The writer ends every list with a separator, so this
// matters.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t stop = std::min(text.find(kSeparator, start), text.size());
    out.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return out;
}

// The whole text must be one base-10 number. Trailing characters are refused, and so is an
// overflow, which strtoll reports through errno. `out` is left untouched on any failure.
bool parse_int64(std::string_view text, int64_t& out) {
  const std::string s(text);
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end != '\0' || errno != 0) return false;
  out = v;
  return true;
}

// Goes through the 64-bit parse so that a value outside int32_t is refused instead of being
// truncated.
bool parse_int(std::string_view text, int32_t& out) {
  int64_t v = 0;
  if (!parse_int64(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Also used for pen widths, which callers then cap at INT32_MAX themselves.
bool parse_colour(std::string_view text, uint32_t& out) {
  int64_t v = 0;
  if (!parse_int64(text, v) || v < 0 || v > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// The number must use up the whole text and be finite, so "1.5x", "inf" and "nan" are refused.
bool parse_real(std::string_view text, double& out) {
  if (text.empty()) return false;
  double v = 0;
  if (platform::parse_real(text, v) != text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Holds the section by reference, so it must not outlive the section it reads.
class SectionReader {
 public:
  explicit SectionReader(const SavedSection& section) : section_(section) {}
  std::string text(const std::string& key, std::size_t limit = 1999) const { return section_.get(key, "", limit); }
  // The key's value, or `fallback` when it is missing or not a number.
  int32_t number(const char* key, int32_t fallback) const {
    int32_t v = 0;
    return parse_int(text(key), v) ? v : fallback;
  }
  // A count in [0, limit]; anything else is logged and read as 0.
  int count(const std::string& key, int limit) const {
    const std::string value = text(key);
    int32_t v = 0;
    // A missing or empty key is an ordinary zero count and is not logged.
    if (value.empty()) return 0;
    if (parse_int(value, v) && v >= 0 && v <= limit) return v;
    log_line("ERROR: bad count %s=%s in a chart section ignored.", key.c_str(), value.c_str());
    return 0;
  }
  const SavedSection& section() const { return section_; }

 private:
  const SavedSection& section_;
};

// Builds keys such as "indicator3type". The 48-byte buffer truncates a longer result rather than
// overflowing.
std::string key(const char* format, int n) {
  char out[48];
  std::snprintf(out, sizeof out, format, n);
  return out;
}

void read_panes(const SectionReader& reader, ChartConfig& config) {
  // The count is capped at kMaxChartPanes. A bad value is logged and read as 0, so the check below
  // reads the raw number again to tell an explicit 0 apart.
  const int count = reader.count("panesNum", kMaxChartPanes);
  if (count == 0) {
    // A chart saved with every pane deleted has none.
    config.panes_saved = reader.number("panesNum", -1) == 0;
    return;
  }
  std::vector<double> shares;
  for (int n = 0; n < count; ++n) {
    double share = 0;
    // A height that is missing or not a number becomes -1. normalised_proportions then refuses the
    // whole set and gives equal shares.
    if (!parse_real(reader.text(key("pane%dheight", n)), share)) share = -1;
    shares.push_back(share);
  }
  std::vector<int32_t> ids;
  const std::string id_list = reader.text("paneIDs", kListLimit);
  for (std::string_view field : split_fields(id_list)) {
    int32_t id = 0;
    // The list stops at its first field that is not a number, so a damaged id shortens it and the
    // count check below rejects it.
    if (!parse_int(field, id)) break;
    ids.push_back(id);
  }
  // On a mismatch, panes_saved stays false and the proportions are not set.
  if (static_cast<int>(ids.size()) != count) {
    log_line("ERROR: the chart's pane list does not match its %d panes; default panes used.", count);
    return;
  }
  config.saved_pane_ids = std::move(ids);
  config.panes_saved = true;
  config.proportions = normalised_proportions(std::move(shares));
}

bool read_graph(const SectionReader& reader, int n, GraphSettings& g) {
  // A missing type or pane takes its default (the price graph, pane 1); one
  // that is there and no number leaves the graph out.
  int32_t kind = 1;
  const std::string type_key = key("indicator%dtype", n);
  if (reader.section().has(type_key) && !parse_int(reader.text(type_key), kind)) return false;
  // A kind with no indicator name is treated as damaged. saved_kind_unknown later separates this
  // case when logging.
  if (indicator_name(kind).empty()) return false;
  g.kind = kind;
  // Called before the pane, style and parameters are read from the section.
  set_indicator_defaults(g);
  g.pane_id = 1;
  const std::string pane_key = key("indicator%dpane", n);
  if (reader.section().has(pane_key) && !parse_int(reader.text(pane_key), g.pane_id)) return false;
  const std::string info_text = reader.text(key("indicator%dinfo", n));
  const std::vector<std::string_view> info = split_fields(info_text);
  uint32_t colour = 0, width = 0;
  int32_t style = 0;
  // The info value must hold exactly three fields: style, colour and pen width. The width is read
  // as unsigned and must fit in int32_t.
  if (info.size() != 3 || !parse_int(info[0], style) || !parse_colour(info[1], colour) ||
      !parse_colour(info[2], width) || width > INT32_MAX) {
    return false;
  }
  g.graph.style = style;
  g.graph.colour = colour;
  g.graph.penWidth = static_cast<int32_t>(width);
  read_indicator_params(g, n, reader.section());
  // The saved text has no place for the bands' colour: they take the
  // graph's, as the indicator dialog gave it to them.
  bands_follow_graph_colour(g);
  g.levels.clear();
  const int levels = reader.count(key("indicator%dlevelsNum", n), kMaxChartLevels);
  // The price list is read only when the count is positive.
  const std::string price_list = levels > 0 ? reader.text(key("indicator%dlevels", n), kListLimit) : "";
  const std::vector<std::string_view> prices = split_fields(price_list);
  // Prices beyond the count are ignored, and fewer prices give fewer lines. An unreadable price
  // drops only that one line; the graph itself is kept.
  for (int i = 0; i < levels && i < static_cast<int>(prices.size()); ++i) {
    double price = 0;
    if (parse_real(prices[static_cast<std::size_t>(i)], price)) g.levels.push_back(make_level_line(price));
  }
  return true;
}

// The graph's saved type is a number this build knows no indicator of.
bool saved_kind_unknown(const SectionReader& reader, int n, int32_t& kind) {
  const std::string type_key = key("indicator%dtype", n);
  // This is true only when the type is present and is a valid number that names no indicator.
  // Damaged text makes it false.
  return reader.section().has(type_key) && parse_int(reader.text(type_key), kind) && indicator_name(kind).empty();
}

bool read_trend(std::string_view text, VizorTrendInfo& t) {
  const std::vector<std::string_view> f = split_fields(text);
  // The thirteen fields are six reals (bar and price for three points), then type, colour, width
  // and graph ordinal, then three times. This is the same order write_chart_config uses.
  if (f.size() != 13) return false;
  double* reals[6] = {&t.bar1, &t.price1, &t.bar2, &t.price2, &t.bar3, &t.price3};
  for (int i = 0; i < 6; ++i) {
    if (!parse_real(f[static_cast<std::size_t>(i)], *reals[i])) return false;
  }
  uint32_t colour = 0, width = 0;
  if (!parse_int(f[6], t.type) || !parse_colour(f[7], colour) || !parse_colour(f[8], width) || width > INT32_MAX ||
      !parse_int(f[9], t.graphOrdinal) || t.graphOrdinal < 0) {
    return false;
  }
  t.colour = colour;
  t.penWidth = static_cast<int32_t>(width);
  FILETIME* times[3] = {&t.time1, &t.time2, &t.time3};
  for (int i = 0; i < 3; ++i) {
    int64_t v = 0;
    if (!parse_int64(f[static_cast<std::size_t>(10 + i)], v)) return false;
    // The signed 64-bit number is taken as the FILETIME's raw 64 bits. For example,
    // 0x0000000100000002 gives high 1 and low 2.
    const auto u = static_cast<uint64_t>(v);
    times[i]->dwLowDateTime = static_cast<DWORD>(u & 0xFFFFFFFFu);
    times[i]->dwHighDateTime = static_cast<DWORD>(u >> 32);
  }
  return true;
}

// The inverse of the split in read_trend, so a time written and read back keeps all its bits.
int64_t filetime_number(const FILETIME& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

}  // namespace

std::vector<double> normalised_proportions(std::vector<double> shares) {
  double sum = 0;
  // An empty list is never sound. Any share that is non-finite, zero or negative also makes the
  // set unsound.
  bool sound = !shares.empty();
  for (double s : shares) {
    if (!std::isfinite(s) || s <= 0) sound = false;
    sum += s;
  }
  if (!sound || !std::isfinite(sum)) {
    if (!shares.empty()) log_line("ERROR: bad pane proportions of a chart; equal shares used.");
    // Equal shares replace a bad set: four panes get 0.25 each. An empty list returns empty
    // without a log line.
    return std::vector<double>(shares.size(), shares.empty() ? 0.0 : 1.0 / static_cast<double>(shares.size()));
  }
  // Shares that make a whole but for the rounding of their written digits
  // stay as they are: divided by such a sum, their last digits changed at
  // every read, and a layout read and saved again was not the text it was.
  if (std::abs(sum - 1.0) <= 1e-12) return shares;
  // For example, shares 2, 1, 1 sum to 4 and become 0.5, 0.25, 0.25.
  for (double& s : shares) s /= sum;
  return shares;
}

ChartConfig read_chart_config(const SavedSection& section) {
  const SectionReader reader(section);
  ChartConfig config;
  config.caption = reader.text("caption", 255);
  config.class_code = reader.text("class", 12);
  config.security_code = reader.text("sec", 12);
  // Missing or non-numeric values take the defaults 15, 3 and 100.
  config.minutes = reader.number("minutes", 15);
  config.period_mode = reader.number("periodType", 3);
  config.last_bars = reader.number("numLastCandles", 100);
  read_panes(reader, config);
  const int graphs = reader.count("indicatorsNum", kMaxChartGraphs);
  // graphs_saved needs the key present and in range. count alone reads both a missing key and a
  // bad one as 0.
  const int32_t listed = reader.number("indicatorsNum", -1);
  config.graphs_saved = listed >= 0 && listed <= kMaxChartGraphs;
  for (int n = 0; n < graphs; ++n) {
    GraphSettings g;
    if (read_graph(reader, n, g)) {
      // read_places maps each saved index to its index in graphs, with -1 for a graph left out.
      // Saved graphs ok, bad, ok give 0, -1, 1.
      config.read_places.push_back(static_cast<int32_t>(config.graphs.size()));
      config.graphs.push_back(std::move(g));
    } else {
      config.read_places.push_back(-1);
      int32_t kind = 0;
      if (saved_kind_unknown(reader, n, kind)) {
        // A kind of a later build: the rest of the chart keeps its places.
        log_line("ERROR: indicator %d of chart %s is of type %d, which is not known, and is left out.", n,
                 config.caption.c_str(), kind);
      } else {
        log_line("ERROR: indicator %d of a chart section is damaged and left out.", n);
      }
    }
  }
  const int trends = reader.count("trendsNum", kMaxChartTrends);
  for (int n = 0; n < trends; ++n) {
    VizorTrendInfo t{};
    if (read_trend(reader.text(key("trend%dinfo", n)), t)) {
      config.trends.push_back(t);
    } else {
      log_line("ERROR: trend %d of a chart section is damaged and left out.", n);
    }
  }
  return config;
}

// Trends are renumbered through `place`. With place 0, -1, 1, a trend on graph 2 moves to 1, and
// one on graph 1 is erased. An ordinal outside `place` is kept unchanged. The return value is the
// number of trends erased.
std::size_t follow_kept_graphs(std::vector<VizorTrendInfo>& trends, const std::vector<int32_t>& place,
                               const std::string& caption) {
  const std::size_t before = trends.size();
  std::erase_if(trends, [&](VizorTrendInfo& t) {
    if (t.graphOrdinal < 0 || static_cast<std::size_t>(t.graphOrdinal) >= place.size()) return false;
    const int32_t now = place[static_cast<std::size_t>(t.graphOrdinal)];
    if (now < 0) return true;
    t.graphOrdinal = now;
    return false;
  });
  const std::size_t gone = before - trends.size();
  if (gone > 0) {
    log_line("ERROR: %zu trend(s) of chart %s are on a graph left out, and left out with it.", gone,
             caption.c_str());
  }
  return gone;
}

void write_chart_config(const ChartConfig& c, const std::vector<int32_t>& pane_ids, SectionText& out) {
  char text[512];
  out.put("class", c.class_code);
  out.put("sec", c.security_code);
  out.put_int("minutes", c.minutes);
  out.put_int("periodType", c.period_mode);
  out.put_int("numLastCandles", c.last_bars);
  // The pane count comes from pane_ids, not from the config. Zero panes writes 0, which read_panes
  // takes as a chart saved with no panes.
  out.put_int("panesNum", static_cast<long long>(pane_ids.size()));
  for (std::size_t n = 0; n < pane_ids.size(); ++n) {
    out.put(key("pane%dheight", static_cast<int>(n)),
            platform::general_text(n < c.proportions.size() ? c.proportions[n] : 0.0, 17));
  }
  std::string ids;
  // Each id is followed by a separator, including the last. split_fields ignores that trailing
  // one.
  for (int32_t id : pane_ids) ids += std::to_string(id) + kSeparator;
  out.put("paneIDs", ids);
  out.put_int("indicatorsNum", static_cast<long long>(c.graphs.size()));
  for (std::size_t i = 0; i < c.graphs.size(); ++i) {
    const GraphSettings& g = c.graphs[i];
    const int n = static_cast<int>(i);
    out.put_int(key("indicator%dtype", n), g.kind);
    out.put_int(key("indicator%dpane", n), g.pane_id);
    // The same three info fields, in the same order, that read_graph expects.
    std::snprintf(text, sizeof text, "%d%c%u%c%u", g.graph.style, kSeparator, static_cast<unsigned>(g.graph.colour),
                  kSeparator, static_cast<unsigned>(g.graph.penWidth));
    out.put(key("indicator%dinfo", n), text);
    write_indicator_params(g, n, out);
    // levelsNum is always written. The price list is written only when there are levels, each
    // price with six decimals.
    out.put_int(key("indicator%dlevelsNum", n), static_cast<long long>(g.levels.size()));
    if (!g.levels.empty()) {
      std::string prices;
      for (const VizorLevelLine& line : g.levels) {
        prices += platform::fixed_text(line.price, 6) + kSeparator;
      }
      out.put(key("indicator%dlevels", n), prices);
    }
  }
  // With no trends there is no trendsNum key, which the reader counts as 0 without logging.
  if (c.trends.empty()) return;
  // The reader takes a longer list as damaged, and would lose every trend.
  const std::size_t trends = std::min(c.trends.size(), static_cast<std::size_t>(kMaxChartTrends));
  if (trends < c.trends.size()) {
    log_line("ERROR: chart %s has %zu trends; the first %zu are saved.", c.caption.c_str(), c.trends.size(), trends);
  }
  out.put_int("trendsNum", static_cast<long long>(trends));
  for (std::size_t n = 0; n < trends; ++n) {
    const VizorTrendInfo& t = c.trends[n];
    const char s = kSeparator;
    // The field order matches read_trend. Each time is written as its raw 64 bits in signed form.
    platform::c_snprintf(text, sizeof text,
                         "%f%c%f%c%f%c%f%c%f%c%f%c%d%c%u%c%u%c%d%c%" PRId64 "%c%" PRId64 "%c%" PRId64, t.bar1, s,
                         t.price1, s, t.bar2, s, t.price2, s, t.bar3, s, t.price3, s, t.type, s,
                         static_cast<unsigned>(t.colour), s, static_cast<unsigned>(t.penWidth), s, t.graphOrdinal, s,
                         filetime_number(t.time1), s, filetime_number(t.time2), s, filetime_number(t.time3));
    out.put(key("trend%dinfo", static_cast<int>(n)), text);
  }
}

}  // namespace kelda::terminal
