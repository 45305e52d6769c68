// The chart window's saved section, round trip: charts built at random
// through the window's own commands and forms (panes added and deleted down
// to none, every indicator kind of the catalogue, trends on every graph the
// chart has, each line of a composite included), saved, and reopened in a
// new window, which must equal the saved one pane by pane and graph by
// graph. A fixed set of seeds runs here; a seed that once failed is kept in
// the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "chart_window_fixture.h"
#include "terminal/layout_files.h"
#include "terminal_chart/chart_config.h"
#include "terminal_chart/chart_window.h"
#include "terminal_chart/indicator_catalogue.h"
#include "testsupport/test_dir.h"

namespace kelda::terminal {
namespace {

class ChartRoundTrip : public chart_test::ChartWindowFixture {
 public:
  // An indicator of the kind through the context menu's dialog, in a new
  // pane or the pane listed as `pane`; a kind the dialog does not offer
  // (the catalogue names more) cancels it.
  void add_kind(PriceChartWnd& w, int32_t kind, const std::u16string& pane) {
    ui.script().on_dialog(kIndicatorDialogId, [=](ui::DialogDriver& d) {
      if (!d.choose(indicator_id::type, indicator_name(kind))) {
        d.click(ui::id::cancel);
        return;
      }
      EXPECT_TRUE(d.choose(indicator_id::window, pane));
      d.click(ui::id::ok);
    });
    w.run_command(chart_cmd::add_indicator);
  }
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

// Builds a chart at random through the context menu and its dialogs.
void build_at_random(ChartRoundTrip& t, PriceChartWnd& w, uint32_t seed) {
  std::mt19937 random(seed);
  const std::vector<int32_t> kinds = catalogue_kinds();
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const int steps = 4 + static_cast<int>(pick(6));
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
      t.add_kind(w, kind, pane);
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

TEST_F(ChartRoundTrip, ARandomChartComesBackAsSaved) {
  for (const uint32_t seed : {1u, 2u, 3u, 5u, 8u, 11u, 13u, 21u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto w = open(ChartConfig{});
    ASSERT_NE(w->chart(), nullptr);
    build_at_random(*this, *w, seed);
    const std::string path = (test::test_dir() / "round_trip.txt").string();
    std::string text;
    ASSERT_EQ(ui::send_message(w->hwnd(), UM_SAVESTATE, 1, reinterpret_cast<LPARAM>(&text)), 1);
    std::ofstream(path, std::ios::trunc) << text;
    auto again = open(read_chart_config(SavedSection(path, "ActiveWnd1")));
    ASSERT_NE(again->chart(), nullptr);
    ASSERT_EQ(again->panes().size(), w->panes().size());
    const std::vector<GraphSettings>& saved = w->config().graphs;
    const std::vector<GraphSettings>& back = again->config().graphs;
    ASSERT_EQ(back.size(), saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
      SCOPED_TRACE("graph " + std::to_string(i));
      EXPECT_EQ(back[i].kind, saved[i].kind);
      EXPECT_EQ(back[i].params, saved[i].params);
      EXPECT_EQ(back[i].graph.colour, saved[i].graph.colour);
      EXPECT_EQ(back[i].graph.style, saved[i].graph.style);
      EXPECT_EQ(back[i].graph.penWidth, saved[i].graph.penWidth);
      EXPECT_EQ(back[i].levels.size(), saved[i].levels.size());
      // The same pane, by its place.
      const auto place = [](const PriceChartWnd& window, int32_t pane) {
        for (std::size_t p = 0; p < window.panes().size(); ++p) {
          if (window.panes()[p].id == pane) return static_cast<int>(p);
        }
        return -1;
      };
      EXPECT_EQ(place(*again, back[i].pane_id), place(*w, saved[i].pane_id));
    }
    const std::vector<VizorTrendInfo> before = trends_of(*w), after = trends_of(*again);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t n = 0; n < before.size(); ++n) {
      EXPECT_EQ(after[n].graphOrdinal, before[n].graphOrdinal);
      EXPECT_EQ(after[n].price1, before[n].price1);
      EXPECT_EQ(after[n].colour, before[n].colour);
      EXPECT_EQ(after[n].type, before[n].type);
      EXPECT_EQ(after[n].penWidth, before[n].penWidth);
    }
  }
}

}  // namespace
}  // namespace kelda::terminal
