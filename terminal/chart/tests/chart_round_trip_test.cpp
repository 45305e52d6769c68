// The chart window's saved section, round trip: charts built at random
// through the window's own commands and forms (panes added and deleted down
// to none, every indicator kind of the catalogue with a colour picked from
// the grid, a value other than its default in every field of its form that
// the library takes there, level lines typed in the levels dialog, trends on
// every graph the chart has, each line of a composite included), saved, and
// reopened in a new window, which must equal the saved one pane by pane and
// graph by graph, form field by form field, level by level. A graph of a
// kind this build does not know is put into the saved section: the reopened
// window leaves it out and says so in the log by its place and kind, keeps
// every other graph and trend, and every line the window writes to the log
// names the graph or trend it is about. A fixed set of seeds runs here (a
// seed that once failed is kept in the list), and every kind the dialog
// offers in turn; more seeds by hand with KELDA_ROUND_TRIP_SEEDS=FIRST-LAST.
// Two fields of the forms have no place in the saved text and come back as
// their defaults: the signal method of the MACD and of its histogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <random>
#include <set>
#include <utility>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../src/indicator_forms.h"
#include "../src/param_refusal.h"
#include "chart_window_fixture.h"
#include "colour_picking.h"
#include "platform/number_text.h"
#include "terminal/layout_files.h"
#include "ui/controls.h"
#include "terminal_chart/chart_config.h"
#include "terminal_chart/chart_window.h"
#include "terminal_chart/indicator_catalogue.h"
#include "testsupport/test_dir.h"

namespace kelda::terminal {
namespace {

bool is_real(const ParamField& f) { return f.widget == Widget::real32 || f.widget == Widget::real64; }
bool is_number(const ParamField& f) { return f.widget == Widget::period || is_real(f); }

// A value as typed: reals in hundredths, with the decimal comma the users type.
std::u16string typed(const ParamField& f, int64_t units) {
  std::string s = is_real(f) ? platform::fixed_text(static_cast<double>(units) / 100, 2) : std::to_string(units);
  for (char& c : s) c = c == '.' ? ',' : c;
  return std::u16string(s.begin(), s.end());
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// What the harness does in an indicator's forms: the block of values it
// types and chooses (colours excepted: those are picked from the grid), the
// grid cells of the graph's colour and of each colour field, and the levels.
struct FormPlan {
  std::vector<uint8_t> block;
  int colour_cell = 0;
  std::vector<int> field_cells;
  std::vector<std::u16string> levels;
};

class ChartRoundTrip : public chart_test::ChartWindowFixture {
 public:
  using ChartWindowFixture::open;
  void SetUp() override {
    ChartWindowFixture::SetUp();
    const RECT rect{0, 0, 100, 100};
    oracle_ = VizorCreateChart(host.hwnd().value(), &rect, nullptr, nullptr);
    ASSERT_NE(oracle_, nullptr);
    oracle_source_ = VizorAddGraphData(oracle_);
    oracle_pane_ = VizorAddPane(oracle_);
  }
  void TearDown() override {
    VizorDestroyChart(oracle_);
    ChartWindowFixture::TearDown();
  }
  // Whether the library takes the block for a graph of the kind, asked on a
  // chart of the harness's own.
  bool library_takes(int32_t kind, const std::vector<uint8_t>& block) {
    const int32_t id = VizorAddGraph(oracle_, oracle_source_, kind, oracle_pane_);
    if (id == 0) return false;
    GraphSettings g;
    g.kind = kind;
    set_indicator_defaults(g);
    const VizorGraphParams graph = g.graph_block();
    const bool taken = VizorSetGraphParams(oracle_, id, &graph, block.data(), static_cast<int32_t>(block.size()));
    VizorDeleteGraph(oracle_, id);
    return taken;
  }
  // A value other than the default in every field of the kind's form, each
  // kept where the library takes it with the others.
  FormPlan plan_forms(int32_t kind, std::mt19937& random) {
    FormPlan plan;
    GraphSettings g;
    g.kind = kind;
    set_indicator_defaults(g);
    plan.block = g.params;
    plan.colour_cell = static_cast<int>(random() % kColorTableSize);
    const ParamForm* form = param_form(kind);
    if (form != nullptr) {
      for (const ParamField& f : form->fields) {
        plan.field_cells.push_back(static_cast<int>(random() % kColorTableSize));
        if (field_disabled(kind, f) || f.widget == Widget::colour) continue;
        if (f.offset + field_width(f) > plan.block.size()) continue;
        const int64_t now = field_units(plan.block, f);
        int64_t next = now;
        if (f.widget == Widget::period) {
          next = now + 1 + static_cast<int64_t>(random() % 7);
          if (next > 50000) next = now - 1;
        } else if (is_real(f)) {
          const int64_t step = 1 + static_cast<int64_t>(random() % 40);
          next = random() % 2 == 0 ? now + step : now - step;
        } else if (f.widget == Widget::percent) {
          next = now == 1 ? 0 : 1;
        } else {
          const std::span<const Choice> list = choices(f.widget);
          std::vector<int64_t> others;
          for (const Choice& c : list) {
            if (c.value != now) others.push_back(c.value);
          }
          if (!others.empty()) next = others[random() % others.size()];
        }
        set_field_units(plan.block, f, next);
        if (!library_takes(kind, plan.block)) set_field_units(plan.block, f, now);
      }
    }
    const int levels = static_cast<int>(random() % 4);
    std::vector<int64_t> taken;
    for (int n = 0; n < levels; ++n) {
      const int64_t micro = static_cast<int64_t>(random() % 200000001) - 100000000;
      if (std::find(taken.begin(), taken.end(), micro) != taken.end()) continue;
      taken.push_back(micro);
      plan.levels.push_back(wide(platform::fixed_text(static_cast<double>(micro) / 1e6, 6)));
    }
    return plan;
  }
  // An indicator of the kind through the context menu's dialog and its
  // forms, in a new pane or the pane listed as `pane`; a kind the dialog
  // does not offer (the catalogue names more) cancels it.
  void add_kind(PriceChartWnd& w, int32_t kind, const std::u16string& pane, const FormPlan& plan) {
    const ParamForm* form = param_form(kind);
    ui.script().on_dialog(kIndicatorDialogId, [=, this](ui::DialogDriver& d) {
      if (!d.choose(indicator_id::type, indicator_name(kind))) {
        d.click(ui::id::cancel);
        return;
      }
      EXPECT_TRUE(d.choose(indicator_id::window, pane));
      if (d.enabled(indicator_id::colour)) colour_test::pick_colour(d.item(indicator_id::colour), plan.colour_cell);
      if (form != nullptr && d.enabled(indicator_id::more)) {
        ui.script().on_dialog(form->dialog_id, [=](ui::DialogDriver& f) { fill_form(f, kind, *form, plan); });
        d.click(indicator_id::more);
      }
      if (!plan.levels.empty() && d.enabled(indicator_id::levels)) {
        ui.script().on_dialog(kLevelsDialogId, [=](ui::DialogDriver& l) {
          for (const std::u16string& level : plan.levels) {
            l.set_text(indicator_id::level_value, level);
            l.click(indicator_id::level_add);
          }
          l.click(ui::id::ok);
        });
        d.click(indicator_id::levels);
      }
      d.click(ui::id::ok);
    });
    w.run_command(chart_cmd::add_indicator);
  }
  static void fill_form(ui::DialogDriver& d, int32_t kind, const ParamForm& form, const FormPlan& plan) {
    for (std::size_t n = 0; n < form.fields.size(); ++n) {
      const ParamField& f = form.fields[n];
      const int id = field_control_id(static_cast<int>(n));
      if (form.tabbed) {
        ui::TabControlWrapper{d.item(indicator_id::tabs)}.set_cur_sel(f.page);
        ui::NotifyHeader change{d.item(indicator_id::tabs), static_cast<uintptr_t>(indicator_id::tabs),
                                ui::tcn::sel_change};
        ui::send_notify(d.dialog(), change);
      }
      if (field_disabled(kind, f) || f.offset + field_width(f) > plan.block.size()) continue;
      const int64_t units = field_units(plan.block, f);
      if (f.widget == Widget::colour) {
        colour_test::pick_colour(d.item(id), plan.field_cells[n]);
      } else if (f.widget == Widget::percent) {
        d.click(units == 1 ? id : id + 1);
      } else if (is_number(f)) {
        d.set_text(id, typed(f, units));
      } else {
        for (const Choice& c : choices(f.widget)) {
          if (c.value == units) {
            EXPECT_TRUE(d.choose(id, c.text));
          }
        }
      }
    }
    d.click(ui::id::ok);
    if (d.open()) {
      ADD_FAILURE() << "the form of kind " << kind << " refused values the library takes";
      d.click(ui::id::cancel);
    }
  }

 private:
  VizorChart oracle_ = nullptr;
  int32_t oracle_source_ = 0;
  int32_t oracle_pane_ = 0;
};

// Every kind the catalogue names.
std::vector<int32_t> catalogue_kinds() {
  std::vector<int32_t> kinds;
  for (int32_t kind = 1; kind < 100; ++kind) {
    if (!indicator_name(kind).empty()) kinds.push_back(kind);
  }
  return kinds;
}

std::vector<VizorTrendInfo> trends_of(const PriceChartWnd& w) {
  std::vector<VizorTrendInfo> out(static_cast<std::size_t>(std::max(0, VizorGetTrendCount(w.chart()))));
  if (!out.empty()) VizorGetTrendsInfo(w.chart(), static_cast<int32_t>(out.size()), out.data());
  return out;
}

// Builds a chart at random through the context menu and its dialogs; given
// `in_turn`, those kinds one after the other instead, each in the first pane
// or a new one.
void build_at_random(ChartRoundTrip& t, PriceChartWnd& w, uint32_t seed, const std::vector<int32_t>& in_turn) {
  std::mt19937 random(seed);
  const std::vector<int32_t> kinds = catalogue_kinds();
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (const int32_t kind : in_turn) {
    const bool new_pane = pick(2) == 0 && w.panes().size() < static_cast<std::size_t>(kMaxIndicatorPanes);
    t.add_kind(w, kind, new_pane ? u"Новое окно" : u"Окно1", t.plan_forms(kind, random));
  }
  const int steps = in_turn.empty() ? 4 + static_cast<int>(pick(6)) : 0;
  for (int step = 0; step < steps; ++step) {
    const std::size_t choice = pick(10);
    if (choice < 6) {
      // An indicator of any kind, in a new pane or one the chart has.
      const int32_t kind = kinds[pick(kinds.size())];
      const std::size_t panes = w.panes().size();
      const std::size_t where = pick(panes + 1);
      std::u16string pane = u"Новое окно";
      if (where < panes) {
        pane = u"Окно";
        for (const char c : std::to_string(where + 1)) pane.push_back(static_cast<char16_t>(c));
      }
      t.add_kind(w, kind, pane, t.plan_forms(kind, random));
    } else if (choice < 8 && !w.panes().empty()) {
      w.run_command(chart_cmd::delete_pane + static_cast<UINT>(pick(w.panes().size())));
    } else if (!w.config().graphs.empty()) {
      w.run_command(chart_cmd::delete_graph + static_cast<UINT>(pick(w.config().graphs.size())));
    }
  }
  // A trend on every place the chart has, each with its own price.
  std::vector<VizorTrendInfo> trends(64);
  for (std::size_t n = 0; n < trends.size(); ++n) {
    trends[n].type = 1 + static_cast<int32_t>(pick(3));
    trends[n].penWidth = 1 + static_cast<int32_t>(pick(3));
    trends[n].colour = static_cast<COLORREF>(random() & 0xFFFFFF);
    trends[n].graphOrdinal = static_cast<int32_t>(n);
    trends[n].price1 = trends[n].price2 = static_cast<double>(n + 1);
  }
  VizorRestoreSavedTrends(w.chart(), static_cast<int32_t>(trends.size()), trends.data());
}

// A kind no build knows.
constexpr int32_t kUnknownKind = 98;

// The section with one more graph, of a kind this build does not know, after
// the saved ones in the first pane, and (given a place) a trend on it.
std::string with_unknown_graph(std::string text, int32_t first_pane, int32_t place) {
  const auto bump = [&](const std::string& key) {
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return -1;
    const std::size_t from = at + key.size() + 2;
    const std::size_t end = text.find('\n', from);
    const int n = std::stoi(text.substr(from, end - from));
    text.replace(from, end - from, std::to_string(n + 1));
    return n;
  };
  const int n = bump("indicatorsNum");
  if (n < 0) return text;
  const std::string sep(1, '\x04');
  std::string extra = "indicator" + std::to_string(n) + "type=" + std::to_string(kUnknownKind) + "\n" + "indicator" +
                      std::to_string(n) + "pane=" + std::to_string(first_pane) + "\n" + "indicator" +
                      std::to_string(n) + "info=0" + sep + "255" + sep + "1\n";
  if (place >= 0) {
    const int t = bump("trendsNum");
    if (t >= 0) {
      extra += "trend" + std::to_string(t) + "info=";
      for (int k = 0; k < 6; ++k) extra += "1.000000" + sep;
      extra += "1" + sep + "255" + sep + "1" + sep + std::to_string(place) + sep + "0" + sep + "0" + sep + "0\n";
    }
  }
  return text + extra;
}

// The log starts anew with its next line; until then there is none.
void fresh_log() {
  reset_log();
  std::filesystem::remove(test::test_dir() / "infolog.txt");
}

std::vector<std::string> log_lines() {
  std::ifstream log(test::test_dir() / "infolog.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<double> chart_levels(const PriceChartWnd& w, int32_t graph_id) {
  std::vector<VizorLevelLine> lines(static_cast<std::size_t>(std::max(0, VizorGetLevelLineCount(w.chart(), graph_id))));
  if (!lines.empty()) VizorGetLevelLines(w.chart(), graph_id, static_cast<int32_t>(lines.size()), lines.data());
  std::vector<double> prices;
  for (const VizorLevelLine& l : lines) prices.push_back(l.price);
  return prices;
}

// The window's list and its chart agree graph by graph: parameters and levels.
void expect_agreement(const PriceChartWnd& w) {
  for (const GraphSettings& g : w.config().graphs) {
    SCOPED_TRACE("kind " + std::to_string(g.kind));
    std::vector<uint8_t> held(g.params.size());
    // A graph drawn in colours of its own parameters (the AC) leaves the
    // graph block as it is: the mark stays.
    constexpr COLORREF kUnwritten = 0xFEFEFEFE;
    VizorGraphParams graph{};
    graph.colour = kUnwritten;
    ASSERT_EQ(VizorGetGraphParams(w.chart(), g.graph_id, &graph, held.empty() ? nullptr : held.data(),
                                  g.params_size()),
              1);
    EXPECT_EQ(held, g.params);
    if (graph.colour != kUnwritten) {
      EXPECT_EQ(graph.colour, g.graph.colour);
    }
    std::vector<double> prices;
    for (const VizorLevelLine& l : g.levels) prices.push_back(l.price);
    EXPECT_EQ(chart_levels(w, g.graph_id), prices);
  }
}

// A caption for a message (the forms' captions are all of the first plane).
std::string utf8(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The fields a form offers that the saved text has no place for: the
// signal method of the MACD and of its histogram. Each comes back as its
// kind's default.
struct NotSaved {
  int32_t kind;
  uint16_t offset;
};
constexpr NotSaved kNotSaved[] = {{5, 32}, {28, 32}};

// The graph as the saved text carries it.
GraphSettings as_saved(const GraphSettings& g) {
  GraphSettings out = g;
  GraphSettings defaults;
  defaults.kind = g.kind;
  set_indicator_defaults(defaults);
  for (const NotSaved& n : kNotSaved) {
    if (n.kind != g.kind || n.offset + 4u > out.params.size() || n.offset + 4u > defaults.params.size()) continue;
    std::copy_n(defaults.params.begin() + n.offset, 4, out.params.begin() + n.offset);
  }
  return out;
}

// The form fields (by caption) whose values differ, or the byte offsets
// where no field of the form lies.
std::string differing_fields(const GraphSettings& saved, const GraphSettings& back) {
  if (saved.params.size() != back.params.size()) return "the blocks differ in size";
  std::string out;
  const ParamForm* form = param_form(saved.kind);
  std::vector<bool> covered(saved.params.size());
  if (form != nullptr) {
    for (const ParamField& f : form->fields) {
      if (f.offset + field_width(f) > saved.params.size()) continue;
      for (std::size_t b = 0; b < field_width(f); ++b) covered[f.offset + b] = true;
      if (field_units(saved.params, f) == field_units(back.params, f)) continue;
      out += " field at " + std::to_string(f.offset) + " (" + utf8(f.caption) + "): " +
             std::to_string(field_units(saved.params, f)) + " saved, " + std::to_string(field_units(back.params, f)) +
             " back;";
    }
  }
  for (std::size_t b = 0; b < saved.params.size(); ++b) {
    if (!covered[b] && saved.params[b] != back.params[b]) out += " byte " + std::to_string(b) + " of no field;";
  }
  return out;
}

// What the seeds reached: form fields given a value other than their
// default (by kind and field), graphs with level lines, graphs saved.
struct Reach {
  std::set<std::pair<int32_t, std::size_t>> fields;
  std::set<int32_t> kinds;
  int levelled = 0;
  int graphs = 0;
};

void note_reach(const GraphSettings& g, Reach& reach) {
  ++reach.graphs;
  reach.kinds.insert(g.kind);
  GraphSettings defaults;
  defaults.kind = g.kind;
  set_indicator_defaults(defaults);
  if (g.levels.size() != defaults.levels.size()) ++reach.levelled;
  const ParamForm* form = param_form(g.kind);
  if (form == nullptr || g.params.size() != defaults.params.size()) return;
  for (std::size_t n = 0; n < form->fields.size(); ++n) {
    const ParamField& f = form->fields[n];
    if (f.offset + field_width(f) > g.params.size()) continue;
    if (field_units(g.params, f) != field_units(defaults.params, f)) reach.fields.insert({g.kind, n});
  }
}

void round_trip(ChartRoundTrip& t, uint32_t seed, Reach& reach, const std::vector<int32_t>& in_turn = {}) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  ChartConfig config;
  config.caption = "RT" + std::to_string(seed);
  auto w = t.open(config);
  ASSERT_NE(w->chart(), nullptr);
  fresh_log();
  build_at_random(t, *w, seed, in_turn);
  expect_agreement(*w);
  // Nothing the forms were given was refused or dropped on the way.
  for (const std::string& line : log_lines()) ADD_FAILURE() << "a log line while the chart was built: " << line;
  std::string text;
  ASSERT_EQ(ui::send_message(w->hwnd(), UM_SAVESTATE, 1, reinterpret_cast<LPARAM>(&text)), 1);
  for (const GraphSettings& g : w->config().graphs) note_reach(g, reach);
  const std::vector<VizorTrendInfo> before = trends_of(*w);
  // The places the saved chart has: every one holds a trend, up to 64.
  const int32_t places = before.size() < 64 ? static_cast<int32_t>(before.size()) : -1;
  const int32_t first_pane = w->panes().empty() ? 1 : w->panes().front().id;
  const std::size_t unknown = w->config().graphs.size();
  const std::string path = (test::test_dir() / "round_trip.txt").string();
  std::ofstream(path, std::ios::trunc) << with_unknown_graph(text, first_pane, places);
  fresh_log();
  auto again = t.open(read_chart_config(SavedSection(path, "ActiveWnd1")));
  ASSERT_NE(again->chart(), nullptr);
  ASSERT_EQ(again->panes().size(), w->panes().size());
  const std::vector<GraphSettings>& saved = w->config().graphs;
  const std::vector<GraphSettings>& back = again->config().graphs;
  ASSERT_EQ(back.size(), saved.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE("graph " + std::to_string(i) + ", kind " + std::to_string(saved[i].kind));
    EXPECT_EQ(back[i].kind, saved[i].kind);
    EXPECT_EQ(back[i].params, as_saved(saved[i]).params) << differing_fields(as_saved(saved[i]), back[i]);
    EXPECT_EQ(back[i].graph.colour, saved[i].graph.colour);
    EXPECT_EQ(back[i].graph.style, saved[i].graph.style);
    EXPECT_EQ(back[i].graph.penWidth, saved[i].graph.penWidth);
    ASSERT_EQ(back[i].levels.size(), saved[i].levels.size());
    for (std::size_t l = 0; l < saved[i].levels.size(); ++l) {
      EXPECT_EQ(back[i].levels[l].price, saved[i].levels[l].price);
      EXPECT_EQ(back[i].levels[l].colour, saved[i].levels[l].colour);
    }
    // The same pane, by its place.
    const auto place = [](const PriceChartWnd& window, int32_t pane) {
      for (std::size_t p = 0; p < window.panes().size(); ++p) {
        if (window.panes()[p].id == pane) return static_cast<int>(p);
      }
      return -1;
    };
    EXPECT_EQ(place(*again, back[i].pane_id), place(*w, saved[i].pane_id));
  }
  expect_agreement(*again);
  const std::vector<VizorTrendInfo> after = trends_of(*again);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t n = 0; n < before.size(); ++n) {
    EXPECT_EQ(after[n].graphOrdinal, before[n].graphOrdinal);
    EXPECT_EQ(after[n].price1, before[n].price1);
    EXPECT_EQ(after[n].colour, before[n].colour);
    EXPECT_EQ(after[n].type, before[n].type);
    EXPECT_EQ(after[n].penWidth, before[n].penWidth);
  }
  // The log: the graph of the unknown kind is named by its place and kind,
  // the trend on it as one left out with it; nothing else is written.
  const std::string graph_name = "indicator " + std::to_string(unknown) + " ";
  const std::string kind_name = "type " + std::to_string(kUnknownKind);
  bool graph_told = false;
  for (const std::string& line : log_lines()) {
    if (line.find(graph_name) != std::string::npos && line.find(kind_name) != std::string::npos &&
        line.find("not known") != std::string::npos) {
      graph_told = true;
    } else if (places >= 0 && line.find("1 trend(s) of chart " + config.caption + " are on a graph left out") !=
                                  std::string::npos) {
      continue;
    } else {
      ADD_FAILURE() << "a log line that names no graph of the chart: " << line;
    }
  }
  EXPECT_TRUE(graph_told) << "the graph of an unknown kind left out without a word naming it";
}

TEST_F(ChartRoundTrip, ARandomChartComesBackAsSaved) {
  Reach reach;
  for (const uint32_t seed : {1u, 2u, 3u, 5u, 8u, 11u, 13u, 21u, 27u, 34u}) round_trip(*this, seed, reach);
  // The forms were filled in, not passed by: fields took other values than
  // their defaults, and level lines were typed.
  EXPECT_GT(reach.fields.size(), 20u);
  EXPECT_GT(reach.levelled, 3);
  std::printf("%d graphs saved, %zu form fields of their kinds given other values than their defaults, %d graphs "
              "with level lines typed\n",
              reach.graphs, reach.fields.size(), reach.levelled);
}

// Every kind the dialog offers, its form filled in: the kinds in groups of
// five on a chart each, so that every field of every form is given a value
// other than its default wherever the library takes one.
TEST_F(ChartRoundTrip, EveryKindsFormComesBackAsFilledIn) {
  Reach reach;
  const std::vector<int32_t> kinds = catalogue_kinds();
  for (std::size_t from = 0; from < kinds.size(); from += 5) {
    const std::vector<int32_t> group(kinds.begin() + static_cast<std::ptrdiff_t>(from),
                                     kinds.begin() + static_cast<std::ptrdiff_t>(std::min(from + 5, kinds.size())));
    round_trip(*this, 1000 + static_cast<uint32_t>(from), reach, group);
  }
  // Every field of every form the dialog offers, greyed ones aside.
  std::string left;
  for (const ParamForm& form : param_forms()) {
    for (const int32_t kind : form.kinds) {
      if (reach.kinds.count(kind) == 0) continue;  // not offered (the Ichimoku)
      for (std::size_t n = 0; n < form.fields.size(); ++n) {
        if (!field_disabled(kind, form.fields[n]) && reach.fields.count({kind, n}) == 0) {
          left += " kind " + std::to_string(kind) + " " + utf8(form.fields[n].caption) + ";";
        }
      }
    }
  }
  EXPECT_TRUE(left.empty()) << "fields left at their defaults:" << left;
}

// More seeds, by hand: KELDA_ROUND_TRIP_SEEDS=FIRST-LAST.
TEST_F(ChartRoundTrip, SeedsGivenByHand) {
  const char* range = std::getenv("KELDA_ROUND_TRIP_SEEDS");
  if (range == nullptr) GTEST_SKIP() << "KELDA_ROUND_TRIP_SEEDS=FIRST-LAST not set";
  const std::string text = range;
  const std::size_t dash = text.find('-');
  const uint32_t first = static_cast<uint32_t>(std::stoul(text.substr(0, dash)));
  const uint32_t last = dash == std::string::npos ? first : static_cast<uint32_t>(std::stoul(text.substr(dash + 1)));
  Reach reach;
  for (uint32_t seed = first; seed <= last; ++seed) round_trip(*this, seed, reach);
}

}  // namespace
}  // namespace kelda::terminal
