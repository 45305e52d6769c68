// The indicator dialogs against the chart library: every field of every
// extra-parameter form takes a value exactly when the library takes it (and
// the field's own rule does), a refusal names the field and the values the
// library takes there, and the chart window's list and its chart always
// agree. The library is asked on a chart of its own, apart from the window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../src/indicator_forms.h"
#include "../src/param_refusal.h"
#include "chart_window_fixture.h"
#include "platform/number_text.h"
#include "terminal/layout_files.h"
#include "ui/controls.h"

namespace kelda::terminal {
namespace {

using chart_test::ChartWindowFixture;

// Values of a field are whole numbers (field_units): the word, or hundredths of a real.
bool is_real(const ParamField& f) { return f.widget == Widget::real32 || f.widget == Widget::real64; }
bool is_number(const ParamField& f) { return f.widget == Widget::period || is_real(f); }

// A value as typed: reals with the decimal comma the users type.
std::u16string typed(const ParamField& f, int64_t units) {
  std::string s = is_real(f) ? platform::fixed_text(static_cast<double>(units) / 100, 2) : std::to_string(units);
  for (char& c : s) c = c == '.' ? ',' : c;
  return std::u16string(s.begin(), s.end());
}

// A value as a message shows it: no trailing zeros.
std::u16string shown(const ParamField& f, int64_t units) {
  std::string s = is_real(f) ? platform::fixed_text(static_cast<double>(units) / 100, 2) : std::to_string(units);
  if (is_real(f)) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return std::u16string(s.begin(), s.end());
}

// The field's own rule, before the library is asked: periods 1 to 50000,
// reals of at most 9 digits, 6 for one kept as a 4-byte real (which would
// keep 1234567.89 as 1234567.88).
bool field_rule(const ParamField& f, int64_t units) {
  if (f.widget == Widget::period) return units >= 1 && units <= 50000;
  const int64_t magnitude = units < 0 ? -units : units;
  std::string fraction = std::to_string(100 + magnitude % 100).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  const std::size_t digits = f.widget == Widget::real32 ? 6 : 9;
  return std::to_string(magnitude / 100).size() + fraction.size() <= digits;
}

class IndicatorLimitsTest : public ChartWindowFixture {
 protected:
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
  // Adds Alligators (five series each) until the chart refuses one;
  // answers how many graphs the window then holds.
  std::size_t fill_chart(PriceChartWnd& w) {
    std::size_t graphs = 0;
    while (w.config().graphs.size() != graphs && graphs < static_cast<std::size_t>(kMaxChartGraphs)) {
      graphs = w.config().graphs.size();
      add(w, u"Alligator", u"Окно1");
    }
    return graphs;
  }
  // Whether the library takes the block for a graph of the kind.
  bool library_takes(int32_t kind, const std::vector<uint8_t>& block) {
    const int32_t id = VizorAddGraph(oracle_, oracle_source_, kind, oracle_pane_);
    EXPECT_NE(id, 0) << kind;
    GraphSettings g;
    g.kind = kind;
    set_indicator_defaults(g);
    const VizorGraphParams graph = g.graph_block();
    const bool taken = VizorSetGraphParams(oracle_, id, &graph, block.data(), static_cast<int32_t>(block.size()));
    VizorDeleteGraph(oracle_, id);
    return taken;
  }
  // The lowest and highest values of the field (within its own rule) the
  // library takes around `anchor`, the other fields as in `block`.
  std::pair<int64_t, int64_t> taken_range(int32_t kind, const ParamField& f, std::vector<uint8_t> block,
                                          int64_t anchor) {
    const int64_t floor = f.widget == Widget::period ? 1 : -99999999900;
    const int64_t ceiling = f.widget == Widget::period ? 50000 : 99999999900;
    auto takes = [&](int64_t v) {
      set_field_units(block, f, v);
      return library_takes(kind, block);
    };
    int64_t a = floor, b = anchor;
    while (a < b) {
      const int64_t m = a + (b - a) / 2;
      if (takes(m)) b = m;
      else a = m + 1;
    }
    const int64_t low = a;
    a = anchor, b = ceiling;
    while (a < b) {
      const int64_t m = a + (b - a + 1) / 2;
      if (takes(m)) a = m;
      else b = m - 1;
    }
    return {low, a};
  }
  static ChartConfig config_with(int32_t kind) {
    ChartConfig c;
    c.caption = "LIMITS";
    c.saved_pane_ids = {1, 2};
    c.proportions = {0.7, 0.3};
    for (const auto& [k, pane] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{kind, 2}}) {
      GraphSettings g;
      g.kind = k;
      set_indicator_defaults(g);
      g.pane_id = pane;
      c.graphs.push_back(g);
    }
    return c;
  }
  // The series the chart holds, counted by their ids: a graph left behind
  // (or one missing) changes the count.
  static int series_count(VizorChart chart) {
    const int32_t next = VizorAddGraphData(chart);
    VizorDeleteGraphData(chart, next);
    int count = 0;
    for (int32_t id = 1; id < next; ++id) {
      int32_t lines = 0;
      if (VizorGetLineCount(chart, id, &lines)) ++count;
    }
    return count;
  }
  // The window's list and the chart agree graph by graph.
  static void expect_agreement(const PriceChartWnd& w) {
    for (const GraphSettings& g : w.config().graphs) {
      std::vector<uint8_t> held(g.params.size());
      VizorGraphParams graph{};
      ASSERT_EQ(VizorGetGraphParams(w.chart(), g.graph_id, &graph, held.empty() ? nullptr : held.data(),
                                    g.params_size()),
                1)
          << g.kind;
      EXPECT_EQ(held, g.params) << "kind " << g.kind << ": the window holds what the chart does not";
    }
  }
  // Edits the third graph of the window through its dialogs, typing (or
  // choosing) `units` into field n; answers whether the form took it, and
  // the refusal message when one was shown.
  bool edit(PriceChartWnd& w, const ParamForm& form, std::size_t n, int64_t units, std::u16string& message,
            std::u16string& title) {
    const ParamField& f = form.fields[n];
    const std::size_t boxes = ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box).size();
    std::optional<bool> closed;
    ui.script().on_dialog(kIndicatorDialogId, [](ui::DialogDriver& d) {
      d.click(indicator_id::more);
      d.click(ui::id::ok);
    });
    ui.script().on_dialog(form.dialog_id, [&](ui::DialogDriver& d) {
      const int id = field_control_id(static_cast<int>(n));
      if (form.tabbed) {
        ui::TabControlWrapper{d.item(indicator_id::tabs)}.set_cur_sel(f.page);
        ui::NotifyHeader change{d.item(indicator_id::tabs), static_cast<uintptr_t>(indicator_id::tabs),
                                ui::tcn::sel_change};
        ui::send_notify(d.dialog(), change);
      }
      if (is_number(f)) {
        d.set_text(id, typed(f, units));
      } else {
        for (const Choice& c : choices(f.widget)) {
          if (c.value == units) {
            EXPECT_TRUE(d.choose(id, c.text));
          }
        }
      }
      d.click(ui::id::ok);
      closed = !d.open();
      if (!*closed) {
        // The refused field is the one with the focus, its text selected.
        EXPECT_EQ(ui::get_focus(), d.item(id));
        d.click(ui::id::cancel);
      }
    });
    w.run_command(chart_cmd::edit_graph + 2);
    const auto asked = ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box);
    if (asked.size() > boxes) {
      message = asked.back().text;
      title = asked.back().caption;
    }
    EXPECT_EQ(asked.size() > boxes, closed.has_value() && !*closed) << "a refusal shows one message";
    return closed.value_or(false);
  }

  // Opens the window of a layout section written from `config`, with the
  // line of `key` replaced by key=value.
  std::unique_ptr<PriceChartWnd> reopen(const ChartConfig& config, const std::string& key, const std::string& value) {
    SectionText section;
    write_chart_config(config, {1, 2}, section);
    std::string text = section.text();
    const std::size_t at = text.find(key + "=");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    text.insert(0, key + "=" + value + "\n");
    const std::string path = (test::test_dir() / "refused.awf").string();
    std::ofstream(path, std::ios::trunc) << "[ActiveWnd1]\ntype=11\n" << text;
    read_ = read_chart_config(SavedSection(path, "ActiveWnd1"));
    return open(read_);
  }
  ChartConfig read_;  // the configuration reopen() read

  VizorChart oracle_ = nullptr;
  int32_t oracle_source_ = 0;
  int32_t oracle_pane_ = 0;
};

// The values tried in a field: 0, 1, the ends of the range the library takes
// and one past each, a short/long or step/maximum pair reversed, and every
// entry of a list.
std::vector<int64_t> values_to_try(const ParamForm& form, std::size_t n, const std::vector<uint8_t>& block,
                                   std::pair<int64_t, int64_t> range) {
  const ParamField& f = form.fields[n];
  if (!is_number(f)) {
    std::vector<int64_t> out;
    for (const Choice& c : choices(f.widget)) out.push_back(c.value);
    return out;
  }
  const int64_t one = is_real(f) ? 100 : 1;
  std::vector<int64_t> out = {0, one, range.first - 1, range.first, range.second, range.second + 1};
  if (is_real(f)) out.insert(out.end(), {-100, 15000});
  // The pair: the first two number fields of a form of two periods or two reals.
  if (n < 2 && form.fields.size() >= 2 && is_number(form.fields[0]) && is_number(form.fields[1]) &&
      form.fields[0].widget == form.fields[1].widget && form.fields[0].offset != form.fields[1].offset &&
      (form.fields[1].caption == std::u16string(u"Длинный период") || form.fields[1].widget == Widget::real64)) {
    const int64_t other = field_units(block, form.fields[1 - n]);
    out.push_back(n == 0 ? other + one : other - one);
  }
  return out;
}

// The walk below visits every field of every kind's form through the
// dialog, thousands of edits: it is cut into quarters by kind (each kind in
// one quarter), so that ctest runs them side by side.
constexpr int kQuarters = 4;
class EveryFieldQuarter : public IndicatorLimitsTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryFieldQuarter, EveryFieldTakesAValueExactlyWhenTheChartLibraryDoes) {
  int refused_by_library = 0;
  int kinds_walked = 0;
  for (const ParamForm& form : param_forms()) {
    for (const int32_t kind : form.kinds) {
      if (kind % kQuarters != GetParam()) continue;
      ++kinds_walked;
      SCOPED_TRACE(::testing::Message() << "kind " << kind);
      auto w = open(config_with(kind));
      ASSERT_NE(w->chart(), nullptr);
      ASSERT_EQ(w->config().graphs.size(), 3u);
      for (std::size_t n = 0; n < form.fields.size(); ++n) {
        const ParamField& f = form.fields[n];
        if (f.widget == Widget::colour || f.widget == Widget::percent || field_disabled(kind, f)) continue;
        const std::vector<uint8_t> start = w->config().graphs[2].params;
        if (f.offset + field_width(f) > start.size()) continue;
        const std::pair<int64_t, int64_t> range =
            is_number(f) ? taken_range(kind, f, start, field_units(start, f)) : std::pair<int64_t, int64_t>{0, 0};
        for (const int64_t units : values_to_try(form, n, start, range)) {
          SCOPED_TRACE(::testing::Message() << "field " << n << " value " << units);
          const std::vector<uint8_t> before = w->config().graphs[2].params;
          std::vector<uint8_t> block = before;
          set_field_units(block, f, units);
          const bool rule = !is_number(f) || field_rule(f, units);
          const bool expected = rule && library_takes(kind, block);
          const int series = series_count(w->chart());
          std::u16string message, title;
          const bool accepted = edit(*w, form, n, units, message, title);
          EXPECT_EQ(accepted, expected) << to_narrow(message);
          ASSERT_EQ(w->config().graphs.size(), 3u);
          EXPECT_EQ(series_count(w->chart()), series) << "a graph left on the chart or lost";
          expect_agreement(*w);
          EXPECT_EQ(w->config().graphs[2].params, accepted ? block : before);
          if (accepted || !rule) continue;
          // Refused by the library: the message names the field and what it takes.
          ++refused_by_library;
          EXPECT_EQ(title, std::u16string(f.title != nullptr ? f.title : f.caption));
          if (is_number(f)) {
            const auto [low, high] = taken_range(kind, f, before, field_units(before, f));
            EXPECT_EQ(message, u"Введите число от " + shown(f, low) + u" до " + shown(f, high))
                << "low " << low << " high " << high;
          } else {
            EXPECT_EQ(message.rfind(u"Допустимые значения: ", 0), 0u) << to_narrow(message);
          }
        }
      }
    }
  }
  EXPECT_GT(kinds_walked, 0);
  EXPECT_GT(refused_by_library, 0);
  EXPECT_TRUE(ui.script().all_used());
}

INSTANTIATE_TEST_SUITE_P(Quarters, EveryFieldQuarter, ::testing::Range(0, kQuarters));

std::string log_text() {
  std::ifstream log(test::test_dir() / "infolog.txt");
  return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
}

// A saved section whose settings the chart library refuses, written by an
// older build or edited by hand, still opens its window: a refused indicator
// takes its kind's defaults, a refused chart key its default, each with a
// line in the log.
TEST_F(IndicatorLimitsTest, ASavedSectionTheLibraryRefusesStillOpensItsWindow) {
  int refused = 0;
  for (int32_t kind = 1; kind <= 38; ++kind) {
    if (indicator_name(kind).empty()) continue;
    SCOPED_TRACE(::testing::Message() << "kind " << kind);
    GraphSettings defaults;
    defaults.kind = kind;
    set_indicator_defaults(defaults);
    // Every word and real of the block -1, as the layout file says it.
    std::vector<uint8_t> bad = defaults.params;
    for (std::size_t at = 0; at + 4 <= bad.size(); at += 4) {
      const int32_t minus_one = -1;
      std::memcpy(bad.data() + at, &minus_one, 4);
    }
    if (kind == indicator::bollinger || kind == indicator::envelopes) {  // a float first
      const float minus_one = -1;
      std::memcpy(bad.data(), &minus_one, 4);
    }
    if (kind == 10) {  // the parabolic SAR: two doubles
      const double minus_one[2] = {-1, -1};
      std::memcpy(bad.data(), minus_one, sizeof minus_one);
    }
    ChartConfig config = config_with(kind);
    config.graphs[2].params = bad;
    reset_log();
    // The price graph's style 0 with the kind's refused block: both open.
    auto w = reopen(config, "indicator0info", "0\x04" "32768\x04" "1");
    ASSERT_NE(w->chart(), nullptr) << "the window is kept";
    ASSERT_EQ(w->config().graphs.size(), 3u);
    EXPECT_NE(w->config().graphs[0].graph.style, 0);
    expect_agreement(*w);
    // Some blocks are not saved (they come back as the defaults).
    ASSERT_EQ(read_.graphs.size(), 3u);
    if (!bad.empty() && !library_takes(kind, read_.graphs[2].params)) {
      ++refused;
      EXPECT_EQ(w->config().graphs[2].params, defaults.params);
      const std::string log = log_text();
      const std::size_t line = log.find("an indicator of type " + std::to_string(kind) + " of chart");
      ASSERT_NE(line, std::string::npos) << log;
      EXPECT_NE(log.substr(line, log.find('\n', line) - line).find("takes its default settings"), std::string::npos);
    }
  }
  EXPECT_GT(refused, 20);

  const struct {
    const char* key;
    const char* value;
    int32_t ChartConfig::*field;
    int32_t taken;
  } keys[] = {
      {"numLastCandles", "0", &ChartConfig::last_bars, 100},
      {"numLastCandles", "-5", &ChartConfig::last_bars, 100},
      {"periodType", "0", &ChartConfig::period_mode, 3},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(::testing::Message() << k.key << "=" << k.value);
    reset_log();
    auto w = reopen(config_with(9), k.key, k.value);
    ASSERT_NE(w->chart(), nullptr) << "the window is kept";
    EXPECT_EQ(w->config().*k.field, k.taken);
    EXPECT_EQ(w->config().graphs.size(), 3u);
    EXPECT_NE(log_text().find("ERROR: VizorSetChartParams failed."), std::string::npos);
  }
}

// An indicator the chart refuses (here: a chart that holds all the series
// it can, before the window's own count of indicators is reached) leaves
// nothing behind: no graph, and no pane made for it; the user is told.
TEST_F(IndicatorLimitsTest, ARefusedAddLeavesNothingOnTheChart) {
  auto w = open(config_with(9));
  const std::size_t graphs = fill_chart(*w);
  ASSERT_LT(graphs, static_cast<std::size_t>(kMaxChartGraphs)) << "the chart refused no indicator";
  const std::size_t panes = w->panes().size();
  const int series = series_count(w->chart());
  const std::size_t told = ui.script().message_texts().size();
  EXPECT_GE(told, 1u) << "the refused Alligator was not told";
  add(*w, u"Relative Strength Index");
  const std::vector<std::u16string> texts = ui.script().message_texts();
  ASSERT_EQ(texts.size(), told + 1);
  EXPECT_EQ(texts.back(), u"Невозможно добавить больше индикаторов.");
  // The parameters of such an indicator: the chart has no room to be asked
  // about them, so a chart of its own is; the form takes the kind's
  // defaults and the add says why it fails.
  bool params_closed = false;
  ui.script().on_dialog(kIndicatorDialogId, [&](ui::DialogDriver& d) {
    EXPECT_TRUE(d.choose(indicator_id::type, u"Relative Strength Index"));
    EXPECT_TRUE(d.choose(indicator_id::window, u"Окно1"));
    d.click(indicator_id::more);
    d.click(ui::id::ok);
  });
  ui.script().on_dialog(indicator_params_dialog_id(9), [&](ui::DialogDriver& d) {
    d.click(ui::id::ok);
    params_closed = !d.open();
  });
  w->run_command(chart_cmd::add_indicator);
  EXPECT_TRUE(params_closed) << "the parameter form refused its own defaults";
  EXPECT_EQ(ui.script().message_texts().back(), u"Невозможно добавить больше индикаторов.");
  EXPECT_EQ(ui.script().message_texts().size(), told + 2);
  EXPECT_EQ(w->config().graphs.size(), graphs);
  EXPECT_EQ(w->panes().size(), panes) << "the pane made for the refused indicator stays";
  EXPECT_EQ(series_count(w->chart()), series);
  std::vector<double> sizes(panes);
  ASSERT_EQ(VizorGetPaneSizes(w->chart(), static_cast<int32_t>(panes), sizes.data()), 1);
  EXPECT_NEAR(sizes[0], 0.7, 1e-9);
}

// An edit that changes a graph's kind makes a new graph before the old one
// goes: on a chart that holds all the series it can, the new one is refused.
// The user is told, as an add is, and the graph keeps its kind and settings.
TEST_F(IndicatorLimitsTest, AKindChangeTheChartHasNoRoomForIsTold) {
  auto w = open(config_with(9));
  const std::size_t graphs = fill_chart(*w);
  ASSERT_LT(graphs, static_cast<std::size_t>(kMaxChartGraphs)) << "the chart refused no indicator";
  const std::size_t told = ui.script().message_texts().size();
  const std::vector<uint8_t> before = w->config().graphs[2].params;
  const int series = series_count(w->chart());
  ui.script().on_dialog(kIndicatorDialogId, [](ui::DialogDriver& d) {
    EXPECT_TRUE(d.choose(indicator_id::type, u"Alligator"));
    d.click(ui::id::ok);
  });
  w->run_command(chart_cmd::edit_graph + 2);
  const std::vector<std::u16string> texts = ui.script().message_texts();
  ASSERT_EQ(texts.size(), told + 1) << "the refused kind change was not told";
  EXPECT_EQ(texts.back(), u"Невозможно добавить больше индикаторов.");
  ASSERT_EQ(w->config().graphs.size(), graphs);
  EXPECT_EQ(w->config().graphs[2].kind, 9);
  EXPECT_EQ(w->config().graphs[2].params, before);
  EXPECT_EQ(series_count(w->chart()), series);
  expect_agreement(*w);
  EXPECT_TRUE(ui.script().all_used());
}

// On a chart that holds all the series it can, the library is still asked
// about a typed parameter block: a value it refuses keeps the form open with
// its message, as on any chart, instead of closing the form and leaving the
// graph as it was without a word.
TEST_F(IndicatorLimitsTest, AFullChartStillRefusesAValueTheLibraryDoesNotTake) {
  const ParamForm* form = param_form(9);
  ASSERT_NE(form, nullptr);
  auto w = open(config_with(9));
  const std::vector<uint8_t> start = w->config().graphs[2].params;
  // A value of a field that its own rule takes and the library refuses.
  std::size_t field = form->fields.size();
  int64_t refused = 0;
  for (std::size_t n = 0; n < form->fields.size() && field == form->fields.size(); ++n) {
    const ParamField& f = form->fields[n];
    if (!is_number(f) || f.offset + field_width(f) > start.size()) continue;
    const auto range = taken_range(9, f, start, field_units(start, f));
    for (const int64_t units : values_to_try(*form, n, start, range)) {
      std::vector<uint8_t> block = start;
      set_field_units(block, f, units);
      if (field_rule(f, units) && !library_takes(9, block)) {
        field = n;
        refused = units;
        break;
      }
    }
  }
  ASSERT_LT(field, form->fields.size()) << "the library takes every value of the form";
  const std::size_t graphs = fill_chart(*w);
  ASSERT_LT(graphs, static_cast<std::size_t>(kMaxChartGraphs)) << "the chart refused no indicator";
  const int series = series_count(w->chart());
  std::u16string message, title;
  EXPECT_FALSE(edit(*w, *form, field, refused, message, title)) << "the form closed on a refused value";
  EXPECT_EQ(message.rfind(u"Введите число от ", 0), 0u) << to_narrow(message);
  EXPECT_EQ(w->config().graphs[2].params, start);
  EXPECT_EQ(series_count(w->chart()), series);
  expect_agreement(*w);
  EXPECT_TRUE(ui.script().all_used());
}

}  // namespace
}  // namespace kelda::terminal
