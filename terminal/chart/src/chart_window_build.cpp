// Building the chart of a chart window: the chart parameters, panes and
// graphs, with the fallbacks that keep a window whose saved settings the
// chart library refuses, and the library's own check of a parameter block.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "chart_window_parts.h"
#include "platform/last_error.h"
#include "terminal/text_log.h"
#include "terminal_chart/chart_window.h"

namespace kelda::terminal {
namespace {

constexpr COLORREF kPriceColour = 0x8000;
constexpr COLORREF kVolumeColour = 0xFF0000;

// The chart's answer to a parameter block for a graph of the kind: a graph
// made for the question on the source and pane, and taken away again.
// Nothing when the chart could not make the graph (its reason stays the last
// error).
std::optional<bool> ask_chart(VizorChart chart, int32_t source, int32_t pane, int32_t kind,
                              std::span<const uint8_t> block) {
  const int32_t id = VizorAddGraph(chart, source, kind, pane);
  if (id == 0) return std::nullopt;
  GraphSettings probe;
  probe.kind = kind;
  set_indicator_defaults(probe);
  const VizorGraphParams graph = probe.graph_block();
  const bool taken = VizorSetGraphParams(chart, id, &graph, block.empty() ? nullptr : block.data(),
                                         static_cast<int32_t>(block.size())) != 0;
  VizorDeleteGraph(chart, id);
  return taken;
}

// How many graphs the chart holds, each line of a composite indicator one:
// trends put on the places 0, 1, ... stop at the first place that is no
// graph's. Asked only of a chart that holds no trend of its own yet.
int32_t count_chart_graphs(VizorChart chart) {
  // A chart holds at most fifty series, and a graph is one series' picture.
  constexpr int32_t kProbes = 64;
  std::vector<VizorTrendInfo> probes(kProbes);
  for (int32_t n = 0; n < kProbes; ++n) {
    probes[static_cast<std::size_t>(n)].type = 1;
    probes[static_cast<std::size_t>(n)].graphOrdinal = n;
  }
  VizorRestoreSavedTrends(chart, kProbes, probes.data());
  const int32_t count = VizorGetTrendCount(chart);
  VizorRestoreSavedTrends(chart, 0, nullptr);
  return count;
}

// A chart of its own for one question, destroyed after it.
class QuestionChart {
 public:
  explicit QuestionChart(ui::Hwnd parent) {
    const RECT rect{0, 0, 100, 100};
    chart_ = VizorCreateChart(parent.value(), &rect, nullptr, nullptr);
    if (chart_ == nullptr) return;
    source_ = VizorAddGraphData(chart_);
    pane_ = VizorAddPane(chart_);
  }
  ~QuestionChart() {
    if (chart_ != nullptr) VizorDestroyChart(chart_);
  }
  QuestionChart(const QuestionChart&) = delete;
  QuestionChart& operator=(const QuestionChart&) = delete;
  std::optional<bool> ask(int32_t kind, std::span<const uint8_t> block) const {
    if (chart_ == nullptr || source_ == 0 || pane_ == 0) return std::nullopt;
    return ask_chart(chart_, source_, pane_, kind, block);
  }
  // How many graphs the settings make on a chart (1 when that cannot be told).
  int32_t graphs_of(const GraphSettings& g) const {
    if (chart_ == nullptr || source_ == 0 || pane_ == 0) return 1;
    const int32_t before = count_chart_graphs(chart_);
    const int32_t id = VizorAddGraph(chart_, source_, g.kind, pane_);
    if (id == 0) return 1;
    // Settings refused leave the kind's defaults, as the window would.
    const VizorGraphParams graph = g.graph_block();
    VizorSetGraphParams(chart_, id, &graph, g.params_data(), g.params_size());
    const int32_t made = count_chart_graphs(chart_) - before;
    VizorDeleteGraph(chart_, id);
    return std::max(made, 1);
  }

 private:
  VizorChart chart_ = nullptr;
  int32_t source_ = 0;
  int32_t pane_ = 0;
};

}  // namespace

bool PriceChartWnd::apply_chart_params() {
  VizorChartParams& p = params_;
  p.interval = config_.minutes;
  p.barsPerPage = 50;
  p.timeAxisShown = 1;
  p.timeGridShown = 0;
  p.background = 0xFFFFFF;
  p.gridColour = 0x7F7F7F;
  p.axisColour = 0;
  p.font = VizorLogFont{};
  p.font.height = -chart_font_size_for(height_);
  p.font.weight = 400;
  p.font.charSet = 204;
  p.font.outPrecision = 1;
  p.font.clipPrecision = 2;
  p.font.quality = 1;
  p.font.pitchAndFamily = 0x22;
  const std::u16string face = u"MS Sans Serif";
  std::copy(face.begin(), face.end(), p.font.faceName);
  p.textColour = 0;
  p.mode = config_.period_mode;
  p.barCount = config_.last_bars;
  p.leftAxisWidth = 1;
  p.rightAxisWidth = 50;
  p.trendColour = 0xFF0000;
  p.levelLineColour = 0xFF0000;
  p.trendPenWidth = 1;
  p.levelLinePenWidth = 1;
  return VizorSetChartParams(chart_, &p) != 0;
}

bool PriceChartWnd::apply_default_chart_keys() {
  // Saved keys the library refuses (no bar count, no mode) cost the window
  // only those keys: the bar count, then the mode, then both, then the bar
  // length fall back to their defaults until the library takes them.
  const ChartConfig saved = config_;
  const ChartConfig defaults;
  const auto keys = [&](bool count, bool mode, bool minutes) {
    config_.last_bars = count ? defaults.last_bars : saved.last_bars;
    config_.period_mode = mode ? defaults.period_mode : saved.period_mode;
    config_.minutes = minutes ? defaults.minutes : saved.minutes;
  };
  for (const auto& [count, mode, minutes] : {std::tuple{true, false, false}, std::tuple{false, true, false},
                                             std::tuple{true, true, false}, std::tuple{true, true, true}}) {
    keys(count, mode, minutes);
    if (apply_chart_params()) {
      log_line("ERROR: chart %s shows with minutes=%d, periodType=%d, numLastCandles=%d.", config_.caption.c_str(),
               config_.minutes, config_.period_mode, config_.last_bars);
      return true;
    }
  }
  keys(false, false, false);
  return false;
}

bool PriceChartWnd::add_pane(int32_t saved_id) {
  ChartPane pane;
  pane.saved_id = saved_id;
  pane.id = VizorAddPane(chart_);
  if (pane.id == 0) {
    log_line("ERROR: VizorAddPane failed.");
    return false;
  }
  if (!VizorGetPaneParams(chart_, pane.id, &pane.params)) {
    log_line("ERROR: VizorGetPaneParams failed.");
    return false;
  }
  pane.params.legendPosition = 1;
  pane.params.gridBits = 0;
  pane.params.leftAuto = pane.params.rightAuto = 1;
  pane.params.leftMin = pane.params.leftMax = pane.params.rightMin = pane.params.rightMax = 0;
  if (!VizorSetPaneParams(chart_, pane.id, &pane.params)) {
    log_line("ERROR: VizorSetPaneParams failed.");
    return false;
  }
  panes_.push_back(pane);
  return true;
}

bool PriceChartWnd::add_graph(GraphSettings& g) {
  g.graph_id = VizorAddGraph(chart_, price_, g.kind, g.pane_id);
  if (g.graph_id == 0) {
    // The library's reason stays the last error for the caller.
    const uint32_t reason = platform::get_last_error();
    log_line("ERROR: VizorAddGraph failed.");
    g.graph_id = -1;
    platform::set_last_error(reason);
    return false;
  }
  const VizorGraphParams graph = g.graph_block();
  if (!VizorSetGraphParams(chart_, g.graph_id, &graph, g.params_data(), g.params_size())) {
    log_line("ERROR: VizorSetGraphParams failed.");
    // A graph whose settings were refused is not left on the chart, where
    // the window could neither edit, delete nor save it.
    VizorDeleteGraph(chart_, g.graph_id);
    g.graph_id = -1;
    return false;
  }
  return true;
}

bool PriceChartWnd::add_saved_graph(GraphSettings& g) {
  if (add_graph(g)) return true;
  // Settings the library refuses (an older layout, or one edited by hand)
  // cost the graph its settings, never the window: it takes its kind's
  // defaults in its pane, or is left out.
  GraphSettings defaults;
  defaults.kind = g.kind;
  set_indicator_defaults(defaults);
  defaults.pane_id = g.pane_id;
  if (!indicator_name(g.kind).empty() && add_graph(defaults)) {
    log_line("ERROR: an indicator of type %d of chart %s takes its default settings.", g.kind,
             config_.caption.c_str());
    g = std::move(defaults);
    return true;
  }
  log_line("ERROR: an indicator of type %d of chart %s is left out.", g.kind, config_.caption.c_str());
  return false;
}

bool PriceChartWnd::library_takes(VizorChart chart, int32_t kind, std::span<const uint8_t> block) {
  // Looked up on every call: the dialog's loop may have closed the window.
  const PriceChartWnd* w = find_chart_by_handle(chart);
  if (w == nullptr || w->price_ == 0) return false;
  // A chart without panes cannot make the graph: a chart of its own is asked.
  if (w->panes_.empty()) return QuestionChart(w->hwnd()).ask(kind, block).value_or(true);
  // The library's own check: a graph of the kind made for the question and
  // taken away again.
  if (const std::optional<bool> taken = ask_chart(chart, w->price_, w->panes_.front().id, kind, block)) return *taken;
  if (platform::get_last_error() != VIZOR_ERROR_TOO_MANY) return false;
  // A chart that holds all the series it can has no room for the question:
  // a chart of its own is asked. When none can be made the block is taken
  // here, and the change itself tells the user why it fails.
  return QuestionChart(w->hwnd()).ask(kind, block).value_or(true);
}

ParamsCheck PriceChartWnd::params_check() const {
  const VizorChart chart = chart_;
  return [chart](int32_t kind, std::span<const uint8_t> block) { return library_takes(chart, kind, block); };
}

void PriceChartWnd::add_saved_graphs() {
  // Trends name their graphs by their places on the saved chart, each line
  // of a composite indicator a place of its own: with trends to restore, the
  // window learns how many places each graph takes, on this chart or, for a
  // graph left out, on a chart of its own.
  const bool places_needed = !config_.trends.empty();
  const std::size_t count = config_.graphs.size();
  std::vector<int32_t> first_place(count, -1);  // on this chart; -1: left out
  std::vector<int32_t> places(count, 1);
  std::vector<GraphSettings> kept;
  int32_t on_chart = places_needed ? count_chart_graphs(chart_) : 0;
  for (std::size_t i = 0; i < count; ++i) {
    GraphSettings& g = config_.graphs[i];
    const auto pane = std::find_if(panes_.begin(), panes_.end(),
                                   [&](const ChartPane& p) { return p.saved_id == g.pane_id; });
    bool placed = true;
    if (pane != panes_.end()) {
      g.pane_id = pane->id;
    } else if (std::none_of(panes_.begin(), panes_.end(), [&](const ChartPane& p) { return p.id == g.pane_id; })) {
      // A pane id the layout does not list is kept as saved; a graph whose
      // pane the chart does not have either cannot be placed, and is left
      // out rather than the whole window.
      log_line("ERROR: an indicator of chart %s names pane %d, which the layout does not have.",
               config_.caption.c_str(), g.pane_id);
      placed = false;
    }
    if (placed && add_saved_graph(g)) {
      if (places_needed) {
        const int32_t now = count_chart_graphs(chart_);
        first_place[i] = on_chart;
        places[i] = std::max(now - on_chart, 1);
        on_chart = now;
      }
      kept.push_back(std::move(g));
    } else if (places_needed) {
      places[i] = QuestionChart(hwnd()).graphs_of(g);
    }
  }
  config_.graphs = std::move(kept);
  if (!places_needed) return;
  // Each place of the saved chart: where its graph stands now, or -1. A
  // graph left out when the section was read (a kind this build does not
  // know) is taken for one place.
  std::vector<int32_t> place;
  const auto follow = [&](int32_t read) {
    if (read < 0 || static_cast<std::size_t>(read) >= count) {
      place.push_back(-1);
      return;
    }
    const auto at = static_cast<std::size_t>(read);
    for (int32_t line = 0; line < places[at]; ++line) {
      place.push_back(first_place[at] < 0 ? -1 : first_place[at] + line);
    }
  };
  if (config_.read_places.empty()) {
    for (std::size_t i = 0; i < count; ++i) follow(static_cast<int32_t>(i));
  } else {
    for (int32_t read : config_.read_places) follow(read);
  }
  follow_kept_graphs(config_.trends, place, config_.caption);
}

bool PriceChartWnd::create_chart() {
  const RECT rect{0, 0, 100, 100};
  chart_ = VizorCreateChart(hwnd().value(), &rect, &PriceChartWnd::on_chart_notify, this);
  if (chart_ == nullptr) {
    log_line("ERROR: VizorCreateChart failed.");
    return false;
  }
  if (!VizorGetChartParams(chart_, &params_)) {
    log_line("ERROR: VizorGetChartParams failed.");
    return false;
  }
  if (!apply_chart_params()) {
    log_line("ERROR: VizorSetChartParams failed.");
    if (!apply_default_chart_keys()) return false;
  }
  price_ = VizorAddGraphData(chart_);
  if (price_ == 0) {
    log_line("ERROR: VizorAddGraphData failed.");
    return false;
  }
  if (config_.saved_pane_ids.empty() && !config_.panes_saved) {
    for (int i = 0; i < 2; ++i) {
      if (!add_pane(-1)) return false;
    }
    config_.proportions = {0.7, 0.3};
  } else {
    for (int32_t saved : config_.saved_pane_ids) {
      if (!add_pane(saved)) return false;
    }
    config_.proportions = normalised_proportions(config_.proportions);
  }
  if (!panes_.empty()) VizorSetPaneSizes(chart_, static_cast<int32_t>(panes_.size()), config_.proportions.data());
  if (config_.graphs.empty() && !config_.graphs_saved) {
    for (const auto& [kind, pane, colour, width] :
         {std::tuple{indicator::price, 0, kPriceColour, 1}, std::tuple{indicator::volume, 1, kVolumeColour, 3}}) {
      // A section that lists fewer panes than the defaults use keeps only
      // the graphs that have their pane.
      if (static_cast<std::size_t>(pane) >= panes_.size()) break;
      GraphSettings g;
      g.kind = kind;
      set_indicator_defaults(g);
      g.pane_id = panes_[static_cast<std::size_t>(pane)].id;
      g.graph.colour = colour;
      g.graph.penWidth = width;
      if (!add_graph(g)) return false;
      config_.graphs.push_back(std::move(g));
    }
  } else {
    add_saved_graphs();
  }
  config_.read_places.clear();
  if (!config_.trends.empty()) {
    // The library stops at the first trend whose graph place is no graph's:
    // in the order of their places, only such trends stay out (the chart
    // writes them in this order; a hand-edited section may not).
    std::stable_sort(config_.trends.begin(), config_.trends.end(),
                     [](const VizorTrendInfo& a, const VizorTrendInfo& b) { return a.graphOrdinal < b.graphOrdinal; });
    const auto count = static_cast<int32_t>(config_.trends.size());
    VizorRestoreSavedTrends(chart_, count, config_.trends.data());
    if (const int32_t left_out = count - VizorGetTrendCount(chart_); left_out > 0) {
      log_line("ERROR: %d trend(s) of chart %s name no graph and are left out.", left_out, config_.caption.c_str());
    }
  }
  VizorRedraw(chart_, price_);
  return true;
}

}  // namespace kelda::terminal
