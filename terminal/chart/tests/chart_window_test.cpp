// The chart window over the chart library: its default and restored panes
// and graphs, indicators added through the dialog in new panes, bars from its
// data line, the context menu, and the layout section written and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chart_window_fixture.h"
#include "platform/time.h"
#include "terminal/layout_files.h"
#include "terminal/tables.h"
#include "terminal/text_log.h"
#include "terminal_chart/chart_window.h"
#include "terminal_chart/data_lines.h"
#include "terminal_chart/indicator_dialogs.h"
#include "testsupport/test_dir.h"
#include "ui/menu.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

// Bars as the data line posts them.
struct Bar {
  double open, high, low, close, volume;
  uint32_t date, time;
};

class ChartWindowTest : public chart_test::ChartWindowFixture {
 protected:
  static std::vector<double> sizes(const PriceChartWnd& w) {
    std::vector<double> out(w.panes().size());
    VizorGetPaneSizes(w.chart(), static_cast<int32_t>(out.size()), out.data());
    return out;
  }
};

ChartConfig bound_config() {
  ChartConfig c;
  c.caption = "GAZP [TQBR]";
  c.class_code = "TQBR";
  c.security_code = "GAZP";
  c.class_id = 3;
  c.security_id = 5;
  return c;
}

TEST_F(ChartWindowTest, NewWindowHasPriceAndVolumeInTwoPanesAndNewPanesShareTheRest) {
  auto w = open(ChartConfig{});
  ASSERT_NE(w->chart(), nullptr);
  ASSERT_EQ(w->panes().size(), 2u);
  EXPECT_NEAR(sizes(*w)[0], 0.7, 1e-9);
  ASSERT_EQ(w->config().graphs.size(), 2u);
  EXPECT_EQ(w->config().graphs[0].kind, indicator::price);
  EXPECT_EQ(w->config().graphs[0].pane_id, w->panes()[0].id);
  EXPECT_EQ(w->config().graphs[1].kind, indicator::volume);
  EXPECT_EQ(w->config().graphs[1].pane_id, w->panes()[1].id);
  add(*w, u"MACD");
  const std::vector<double> three = sizes(*w);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_NEAR(three[0], 0.5, 1e-9);
  EXPECT_NEAR(three[2], 0.25, 1e-9);
  add(*w, u"Relative Strength Index");
  const std::vector<double> four = sizes(*w);
  ASSERT_EQ(four.size(), 4u);
  EXPECT_NEAR(four[0], 0.4, 1e-9);
  EXPECT_NEAR(four[3], 0.2, 1e-9);
  add(*w, u"Moving Average", u"Окно1");
  ASSERT_EQ(w->config().graphs.size(), 5u);
  EXPECT_EQ(w->config().graphs[4].pane_id, w->panes()[0].id);
  // Deleting the third pane takes the MACD with it.
  w->run_command(chart_cmd::delete_pane + 2);
  EXPECT_EQ(w->panes().size(), 3u);
  EXPECT_EQ(w->config().graphs.size(), 4u);
  EXPECT_TRUE(ui.script().all_used());
}

// The chart gets the price and volume graphs on the right price scales,
// which it measures room for: a new chart's axes carry their labels.
TEST_F(ChartWindowTest, PriceAndVolumeStandOnTheLabelledRightScale) {
  auto w = open(bound_config());
  ASSERT_EQ(w->config().graphs.size(), 2u);
  for (const GraphSettings& g : w->config().graphs) {
    VizorGraphParams p{};
    ASSERT_TRUE(VizorGetGraphParams(w->chart(), g.graph_id, &p, nullptr, 0)) << g.kind;
    EXPECT_EQ(p.scaleSide, 0) << g.kind;
    EXPECT_EQ(p.priceLabels, 1) << g.kind;
  }
}

TEST_F(ChartWindowTest, BarsOfItsOwnLineArriveAndBadDatesAreDropped) {
  auto w = open(bound_config());
  ClassRecord cls;
  std::strcpy(cls.record.code, "TQBR");
  cls.record.class_number = 3;
  auto sec = std::make_unique<SecurityRecord>();
  sec->record.security_number = 5;
  cls.securities["GAZP"] = std::move(sec);
  for (auto& [code, s] : cls.securities) cls.security_by_number[s->record.security_number] = s.get();
  ASSERT_EQ(ui::send_message(w->hwnd(), UM_MATCHROW, reinterpret_cast<WPARAM>(&cls)), 1);
  ASSERT_EQ(lines.registered.size(), 1u);
  EXPECT_EQ(lines.registered[0][2], 15);
  const int32_t line = w->line_id();
  Bar bars[] = {{10, 11, 9, 10.5, 100, 20260105, 100000},
                {10, 11, 9, 10.5, 100, 20260231, 101500},  // no such day
                {10, 11, 9, 10.5, 100, 20260105, 250000},  // no such hour
                {11, 12, 10, 11.5, 200, 20260105, 101500},
                {11, 10, 9, 11.5, 200, 20260105, 102000}};  // a high below the close: refused by the chart
  for (Bar& b : bars) ui::send_message(w->hwnd(), UM_DATALINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(&b));
  Bar other{1, 1, 1, 1, 1, 20260105, 103000};
  ui::send_message(w->hwnd(), UM_DATALINE, static_cast<WPARAM>(line + 1), reinterpret_cast<LPARAM>(&other));
  double open = 0, high = 0, low = 0, close = 0, volume = 0;
  int32_t count = 0;
  for (uint32_t t : {100000u, 101500u, 103000u}) {
    const FILETIME ft = [&] {
      SYSTEMTIME st{2026, 1, 0, 5, static_cast<uint16_t>(t / 10000), static_cast<uint16_t>(t / 100 % 100), 0, 0};
      FILETIME out{};
      platform::system_time_to_file_time(st, out);
      return out;
    }();
    if (VizorGetCandle(w->chart(), w->price_series(), ft.dwLowDateTime, ft.dwHighDateTime, &open, &high, &low, &close,
                       &volume)) {
      ++count;
    }
  }
  EXPECT_EQ(count, 2);
  std::ifstream log(test::test_dir() / "infolog.txt");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("20260231"), std::string::npos);
  EXPECT_NE(text.find("refused the bar of 20260105 102000: open 11, high 10, low 9, close 11.5, volume 200"),
            std::string::npos)
      << text;
  // Cleared tables unbind the window and give its line back; the next class
  // binds it to a new one.
  ui::send_message(w->hwnd(), UM_CLEAR);
  EXPECT_EQ(w->line_id(), -1);
  EXPECT_EQ(lines.unregistered, std::vector<int32_t>{line});
  ASSERT_EQ(ui::send_message(w->hwnd(), UM_MATCHROW, reinterpret_cast<WPARAM>(&cls)), 1);
  EXPECT_EQ(lines.registered.size(), 2u);
  EXPECT_NE(w->line_id(), line);
  EXPECT_EQ(lines.unregistered.size(), 1u) << "nothing more to give back";
}

TEST_F(ChartWindowTest, MenuRangesStayApartWithManyGraphs) {
  auto w = open(ChartConfig{});
  for (int i = 0; i < 24; ++i) add(*w, u"Momentum", u"Окно2");
  ASSERT_EQ(w->config().graphs.size(), 26u);
  const ui::Hmenu menu = w->build_menu();
  EXPECT_EQ(ui::get_menu_state(menu, chart_cmd::delete_all_trends, ui::mf::by_command) & ui::mf::grayed,
            static_cast<int>(ui::mf::grayed));
  EXPECT_TRUE(ui::menu_has_command(menu, chart_cmd::edit_graph + 25));
  EXPECT_TRUE(ui::menu_has_command(menu, chart_cmd::delete_graph + 25));
  ui::destroy_menu(menu);
  // The 22nd graph is deleted, not the 1st edited.
  const int32_t id21 = w->config().graphs[21].graph_id;
  w->run_command(chart_cmd::delete_graph + 21);
  ASSERT_EQ(w->config().graphs.size(), 25u);
  EXPECT_NE(w->config().graphs[21].graph_id, id21);
}

TEST_F(ChartWindowTest, TheSavedSectionRestoresTheChart) {
  auto w = open(bound_config());
  add(*w, u"MACD");
  add(*w, u"Stochastic Oscillator");
  add(*w, u"Moving Average", u"Окно1");
  // Uneven pane shares that "%f" would not keep.
  const double shares[4] = {0.1111114, 0.2222224, 0.5666662, 0.1};
  ASSERT_EQ(VizorSetPaneSizes(w->chart(), 4, shares), 1);
  const std::string path = (test::test_dir() / "layout.txt").string();
  std::string text;
  ASSERT_EQ(ui::send_message(w->hwnd(), UM_SAVESTATE, 2, reinterpret_cast<LPARAM>(&text)), 1);
  std::ofstream(path) << text;
  const ChartConfig read = read_chart_config(SavedSection(path, "ActiveWnd2"));
  EXPECT_EQ(read.caption, "GAZP [TQBR]");
  ASSERT_EQ(read.proportions.size(), 4u);
  double sum = 0;
  for (double p : read.proportions) sum += p;
  EXPECT_NEAR(sum, 1.0, 1e-12);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(read.proportions[i], shares[i], 1e-15);
  auto again = open(read);
  ASSERT_EQ(again->config().graphs.size(), w->config().graphs.size());
  for (std::size_t i = 0; i < read.graphs.size(); ++i) {
    const GraphSettings& a = w->config().graphs[i];
    const GraphSettings& b = again->config().graphs[i];
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.params, b.params);
    EXPECT_EQ(a.levels.size(), b.levels.size());
    EXPECT_EQ(std::u16string(a.graph.legend), std::u16string(b.graph.legend));
  }
  const std::vector<double> restored = sizes(*again);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(restored[i], sizes(*w)[i], 1e-12);
}

// A trend names its graph by the graph's place on the chart, so the window's
// list of graphs keeps the chart's order: an edit that changes a graph's kind
// makes a new graph, last on the chart, and the settings move last as well.
// A trend drawn on the Momentum graph stays on it through the edit and
// through the saved section.
TEST_F(ChartWindowTest, TrendsKeepTheirGraphThroughAKindChangeAndTheSavedSection) {
  auto w = open(bound_config());
  add(*w, u"Momentum", u"Окно2");
  ASSERT_EQ(w->config().graphs.size(), 3u);
  VizorTrendInfo trend{};
  trend.price1 = trend.price2 = trend.price3 = 1.5;
  trend.type = 1;
  trend.penWidth = 1;
  trend.graphOrdinal = 2;  // the Momentum graph
  ASSERT_EQ(VizorRestoreSavedTrends(w->chart(), 1, &trend), 1);
  const auto trend_kind = [](const PriceChartWnd& window) {
    VizorTrendInfo info{};
    EXPECT_EQ(VizorGetTrendCount(window.chart()), 1);
    EXPECT_EQ(VizorGetTrendsInfo(window.chart(), 1, &info), 1);
    const auto& graphs = window.config().graphs;
    return info.graphOrdinal >= 0 && static_cast<std::size_t>(info.graphOrdinal) < graphs.size()
               ? graphs[static_cast<std::size_t>(info.graphOrdinal)].kind
               : -1;
  };
  ASSERT_EQ(trend_kind(*w), 12);
  // The volume graph becomes a Rate Of Change.
  ui.script().on_dialog(kIndicatorDialogId, [](ui::DialogDriver& d) {
    EXPECT_TRUE(d.choose(indicator_id::type, u"Rate Of Change"));
    d.click(ui::id::ok);
  });
  w->run_command(chart_cmd::edit_graph + 1);
  ASSERT_EQ(w->config().graphs.size(), 3u);
  EXPECT_EQ(trend_kind(*w), 12) << "the trend's graph is still the Momentum";
  const std::string path = (test::test_dir() / "trend.txt").string();
  std::string text;
  ASSERT_EQ(ui::send_message(w->hwnd(), UM_SAVESTATE, 1, reinterpret_cast<LPARAM>(&text)), 1);
  std::ofstream(path) << text;
  auto again = open(read_chart_config(SavedSection(path, "ActiveWnd1")));
  ASSERT_EQ(again->config().graphs.size(), 3u);
  EXPECT_EQ(trend_kind(*again), 12) << "restored on the Momentum graph";
  // The edited graph is in its pane with its new kind.
  const auto roc = std::find_if(again->config().graphs.begin(), again->config().graphs.end(),
                                [](const GraphSettings& g) { return g.kind == 13; });
  ASSERT_NE(roc, again->config().graphs.end());
  EXPECT_EQ(roc->pane_id, again->panes()[1].id);
}

TEST_F(ChartWindowTest, DamagedSectionsAreCheckedBeforeUse) {
  const std::string path = (test::test_dir() / "bad.txt").string();
  std::ofstream(path) << "[W]\ncaption=X\npanesNum=3\npane0height=0.5\npane1height=-1\npane2height=0.25\n"
                         "paneIDs=4\x04" "5\x04" "6\x04\nindicatorsNum=4\n"
                         "indicator0type=3\nindicator0pane=5\nindicator0info=1\x04" "255\x04" "1\n"
                         "indicator0levelsNum=2\nindicator0levels=10.5\x04\n"
                         "indicator1type=14\nindicator1pane=5\nindicator1info=1\x04" "0\x04" "1\n"
                         "indicator2type=3\nindicator2pane=9\nindicator2info=1\x04" "0\x04" "1\n"
                         "trendsNum=-3\n"
                         "[X]\npanesNum=100000\nindicatorsNum=abc\n"
                         "[Y]\npanesNum=2\npane0height=0.6\npane1height=0.6\npaneIDs=1\x04\n";
  const ChartConfig w = read_chart_config(SavedSection(path, "W"));
  ASSERT_EQ(w.proportions.size(), 3u);
  EXPECT_DOUBLE_EQ(w.proportions[1], 1.0 / 3.0);  // a bad share: equal shares
  ASSERT_EQ(w.graphs.size(), 2u);                  // the unnamed kind and the missing entry are left out
  EXPECT_EQ(w.graphs[0].levels.size(), 1u);
  EXPECT_TRUE(w.trends.empty());
  const ChartConfig x = read_chart_config(SavedSection(path, "X"));
  EXPECT_TRUE(x.saved_pane_ids.empty());
  EXPECT_TRUE(x.graphs.empty());
  const ChartConfig y = read_chart_config(SavedSection(path, "Y"));
  EXPECT_TRUE(y.saved_pane_ids.empty());  // two panes, one id
  EXPECT_EQ(normalised_proportions({0.6, 0.6}), (std::vector<double>{0.5, 0.5}));
  // Shares as a chart saves them (whole but for their last digits) come
  // back as they were, or a layout read and saved again differs.
  for (const std::vector<double>& whole : {std::vector<double>{0.49735449735449733, 0.23809523809523808, 0.26455026455026454},
                                           std::vector<double>{0.7, 0.3}, std::vector<double>{1.0 / 3, 1.0 / 3, 1.0 / 3}}) {
    EXPECT_EQ(normalised_proportions(whole), whole) << whole[0];
  }
  // A graph in a pane the layout does not have is left out, not the window.
  auto window = open(w);
  EXPECT_EQ(window->config().graphs.size(), 1u);
}

// A saved trend names its graph by its place on the chart; one whose place
// is no graph's (a hand-edited or damaged section) is left out alone, and
// the trends after it still come back.
TEST_F(ChartWindowTest, ATrendOfNoGraphIsLeftOutAloneAndTheOthersComeBack) {
  const std::string path = (test::test_dir() / "trends.txt").string();
  const auto trend = [](int ordinal, const char* price) {
    std::string t = std::string("1.000000\x04") + price + "\x04" + "2.000000\x04" + price +
                    "\x04" "0.000000\x04" "0.000000\x04" "1\x04" "255\x04" "1\x04" + std::to_string(ordinal) +
                    "\x04" "0\x04" "0\x04" "0";
    return t;
  };
  std::ofstream(path) << "[T]\ncaption=X\ntrendsNum=4\n"
                      << "trend0info=" << trend(9, "10.5") << "\n"
                      << "trend1info=" << trend(1, "11.5") << "\n"
                      << "trend2info=" << trend(-1, "12.5") << "\n"
                      << "trend3info=" << trend(0, "13.5") << "\n";
  reset_log();
  const ChartConfig read = read_chart_config(SavedSection(path, "T"));
  auto w = open(read);
  ASSERT_NE(w->chart(), nullptr);
  ASSERT_EQ(VizorGetTrendCount(w->chart()), 2);
  VizorTrendInfo back[2]{};
  ASSERT_EQ(VizorGetTrendsInfo(w->chart(), 2, back), 1);
  EXPECT_EQ(back[0].graphOrdinal, 0);
  EXPECT_EQ(back[0].price1, 13.5);
  EXPECT_EQ(back[1].graphOrdinal, 1);
  EXPECT_EQ(back[1].price1, 11.5);
  std::ifstream log(test::test_dir() / "infolog.txt");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("trend 2 of a chart section is damaged"), std::string::npos) << text;
  EXPECT_NE(text.find("1 trend(s) of chart X name no graph"), std::string::npos) << text;
}

// A trend names its graph by its place among the saved graphs. A graph left
// out when the section is read (a kind this build does not know) or when the
// chart is built (a pane the layout does not have) takes its trends with it,
// and the trends of the graphs after it stay on their own graphs, though
// these now stand one place further up.
TEST_F(ChartWindowTest, TrendsFollowTheirGraphsPastAGraphLeftOut) {
  const struct {
    const char* name;
    const char* left_out;  // the keys of indicator 1
  } cases[] = {
      {"a kind unknown to this build", "indicator1type=99\nindicator1pane=1\n"},
      {"a pane the layout does not have", "indicator1type=3\nindicator1pane=9\n"},
  };
  const auto trend = [](int ordinal, const char* price) {
    return std::string("1.000000\x04") + price + "\x04" + "2.000000\x04" + price +
           "\x04" "0.000000\x04" "0.000000\x04" "1\x04" "255\x04" "1\x04" + std::to_string(ordinal) +
           "\x04" "0\x04" "0\x04" "0";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (test::test_dir() / "left_out.txt").string();
    std::ofstream(path, std::ios::trunc)
        << "[S]\ncaption=X\npanesNum=2\npane0height=0.5\npane1height=0.5\npaneIDs=1\x04" "2\x04\n"
        << "indicatorsNum=3\n"
        << "indicator0type=1\nindicator0pane=1\nindicator0info=1\x04" "0\x04" "1\n"
        << c.left_out << "indicator1info=1\x04" "0\x04" "1\n"
        << "indicator2type=12\nindicator2pane=2\nindicator2info=1\x04" "0\x04" "1\n"
        << "trendsNum=3\n"
        << "trend0info=" << trend(2, "10.5") << "\n"
        << "trend1info=" << trend(1, "11.5") << "\n"
        << "trend2info=" << trend(0, "12.5") << "\n";
    reset_log();
    auto w = open(read_chart_config(SavedSection(path, "S")));
    ASSERT_NE(w->chart(), nullptr);
    const std::vector<GraphSettings>& graphs = w->config().graphs;
    ASSERT_EQ(graphs.size(), 2u);
    ASSERT_EQ(VizorGetTrendCount(w->chart()), 2) << "the left-out graph's trend goes with it";
    VizorTrendInfo back[2]{};
    ASSERT_EQ(VizorGetTrendsInfo(w->chart(), 2, back), 1);
    std::vector<std::pair<double, int32_t>> on;  // price, kind of its graph
    for (const VizorTrendInfo& t : back) {
      ASSERT_GE(t.graphOrdinal, 0);
      ASSERT_LT(static_cast<std::size_t>(t.graphOrdinal), graphs.size());
      on.emplace_back(t.price1, graphs[static_cast<std::size_t>(t.graphOrdinal)].kind);
    }
    std::sort(on.begin(), on.end());
    EXPECT_EQ(on, (std::vector<std::pair<double, int32_t>>{{10.5, 12}, {12.5, indicator::price}}));
    std::ifstream log(test::test_dir() / "infolog.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("1 trend(s) of chart X are on a graph left out"), std::string::npos) << text;
  }
}

// The section keeps as many trends as its reader takes: more are cut to the
// first ones, never written as a list the reader would drop whole.
TEST_F(ChartWindowTest, ASectionKeepsNoMoreTrendsThanItsReaderTakes) {
  ChartConfig config = bound_config();
  VizorTrendInfo t{};
  t.type = 1;
  t.penWidth = 1;
  for (int i = 0; i <= kMaxChartTrends; ++i) {
    t.price1 = i;
    config.trends.push_back(t);
  }
  SectionText section;
  write_chart_config(config, {1, 2}, section);
  const std::string path = (test::test_dir() / "many.awf").string();
  std::ofstream(path) << "[ActiveWnd1]\ntype=11\n" << section.text();
  const ChartConfig back = read_chart_config(SavedSection(path, "ActiveWnd1"));
  ASSERT_EQ(back.trends.size(), static_cast<std::size_t>(kMaxChartTrends));
  EXPECT_EQ(back.trends.back().price1, kMaxChartTrends - 1);
}

// A graph keeps a pane id that the saved panes do not list when the new chart
// has a pane of that id; a missing type or pane key takes its default.
TEST_F(ChartWindowTest, SavedGraphsKeepUnlistedPaneIdsAndTakeDefaultKeys) {
  const std::string path = (test::test_dir() / "panes.txt").string();
  std::ofstream(path) << "[Z]\ncaption=X\npanesNum=2\npane0height=0.5\npane1height=0.5\n"
                         "paneIDs=4\x04" "5\x04\nindicatorsNum=4\n"
                         "indicator0type=3\nindicator0pane=5\nindicator0info=1\x04" "0\x04" "1\n"
                         "indicator1type=12\nindicator1pane=2\nindicator1info=1\x04" "0\x04" "1\n"
                         "indicator2type=3\nindicator2info=1\x04" "0\x04" "1\n"
                         "indicator3pane=4\nindicator3info=1\x04" "0\x04" "1\n";
  const ChartConfig read = read_chart_config(SavedSection(path, "Z"));
  ASSERT_EQ(read.graphs.size(), 4u);
  EXPECT_EQ(read.graphs[2].pane_id, 1) << "no pane key: pane 1";
  EXPECT_EQ(read.graphs[3].kind, 1) << "no type key: the price graph";
  auto window = open(read);
  ASSERT_EQ(window->panes().size(), 2u);
  const int32_t first = window->panes()[0].id, second = window->panes()[1].id;
  ASSERT_EQ(std::vector<int32_t>({first, second}), std::vector<int32_t>({1, 2})) << "the chart numbers its panes";
  const std::vector<GraphSettings>& graphs = window->config().graphs;
  ASSERT_EQ(graphs.size(), 4u);
  EXPECT_EQ(graphs[0].pane_id, second) << "saved pane 5 is the second pane";
  EXPECT_EQ(graphs[1].pane_id, 2) << "pane 2 is not listed, but the chart has it";
  EXPECT_EQ(graphs[2].pane_id, 1);
  EXPECT_EQ(graphs[3].pane_id, first) << "saved pane 4 is the first pane";
}

// A saved chart read back and saved again, nothing changed, is the same
// text, whichever panes the user deleted before the first save (the chart
// library numbers the panes of a new chart afresh).
TEST_F(ChartWindowTest, AChartSavedReadAndSavedAgainIsTheSameText) {
  const struct {
    const char* name;
    std::vector<UINT> commands;
  } cases[] = {
      {"as made", {}},
      {"the volume pane", {chart_cmd::delete_pane + 1}},
      {"the price pane", {chart_cmd::delete_pane + 0}},
      {"the price pane, then the volume graph", {chart_cmd::delete_pane + 0, chart_cmd::delete_graph + 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = open(bound_config());
    for (const UINT command : c.commands) w->run_command(command);
    std::string first;
    ASSERT_EQ(ui::send_message(w->hwnd(), UM_SAVESTATE, 1, reinterpret_cast<LPARAM>(&first)), 1);
    const std::string path = (test::test_dir() / "again.txt").string();
    std::ofstream(path, std::ios::trunc) << first;
    auto again = open(read_chart_config(SavedSection(path, "ActiveWnd1")));
    std::string second;
    ASSERT_EQ(ui::send_message(again->hwnd(), UM_SAVESTATE, 1, reinterpret_cast<LPARAM>(&second)), 1);
    EXPECT_EQ(second, first);
  }
}

// A chart saved after the user deleted panes or graphs through the menu comes
// back as it was saved, down to no pane and no graph.
TEST_F(ChartWindowTest, AChartSavedWithFewerPanesOrNoGraphComesBackAsSaved) {
  const struct {
    const char* name;
    std::vector<UINT> commands;
    std::size_t panes, graphs;
  } cases[] = {
      {"the volume pane, then the price graph", {chart_cmd::delete_pane + 1, chart_cmd::delete_graph + 0}, 1, 0},
      {"both graphs", {chart_cmd::delete_graph + 1, chart_cmd::delete_graph + 0}, 2, 0},
      {"every pane", {chart_cmd::delete_pane + 1, chart_cmd::delete_pane + 0}, 0, 0},
      {"the volume pane", {chart_cmd::delete_pane + 1}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = open(bound_config());
    for (const UINT command : c.commands) w->run_command(command);
    ASSERT_EQ(w->panes().size(), c.panes);
    ASSERT_EQ(w->config().graphs.size(), c.graphs);
    const std::string path = (test::test_dir() / "fewer.txt").string();
    std::string text;
    ASSERT_EQ(ui::send_message(w->hwnd(), UM_SAVESTATE, 1, reinterpret_cast<LPARAM>(&text)), 1);
    std::ofstream(path, std::ios::trunc) << text;
    auto again = open(read_chart_config(SavedSection(path, "ActiveWnd1")));
    ASSERT_NE(again->chart(), nullptr);
    EXPECT_EQ(again->panes().size(), c.panes);
    ASSERT_EQ(again->config().graphs.size(), c.graphs);
    for (std::size_t i = 0; i < c.graphs; ++i) EXPECT_EQ(again->config().graphs[i].kind, w->config().graphs[i].kind);
  }
}

// On a chart without panes the parameter form still takes its defaults: the
// check asks a chart of its own, and the indicator comes in a new pane.
TEST_F(ChartWindowTest, AChartWithoutPanesTakesAnIndicatorWithItsDefaultParameters) {
  auto w = open(bound_config());
  w->run_command(chart_cmd::delete_pane + 1);
  w->run_command(chart_cmd::delete_pane + 0);
  ASSERT_TRUE(w->panes().empty());
  ui.script().on_dialog(kIndicatorDialogId, [](ui::DialogDriver& d) {
    EXPECT_TRUE(d.choose(indicator_id::type, u"Moving Average"));
    d.click(indicator_id::more);
    d.click(ui::id::ok);
  });
  ui.script().on_dialog(179, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  w->run_command(chart_cmd::add_indicator);
  EXPECT_TRUE(ui.script().message_texts().empty());
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_EQ(w->panes().size(), 1u);
  ASSERT_EQ(w->config().graphs.size(), 1u);
  EXPECT_EQ(w->config().graphs[0].kind, indicator::moving_average);
}

// Trends name their graphs by place on the chart, each line of a composite
// indicator a place. With Bollinger Bands (several lines) before them, the
// trends on every later graph stay on their graphs when a graph before them
// is left out on restore, and only the left-out graph's trend goes.
TEST_F(ChartWindowTest, TrendsStayOnTheirGraphsPastACompositeAndAGraphLeftOut) {
  auto w = open(bound_config());
  add(*w, u"Bollinger Bands", u"Окно1");
  add(*w, u"Relative Strength Index");
  add(*w, u"Momentum");
  ASSERT_EQ(w->config().graphs.size(), 5u);
  // A trend on every place the chart has, its price naming the place.
  std::vector<VizorTrendInfo> trends(64);
  for (std::size_t n = 0; n < trends.size(); ++n) {
    trends[n].type = 1;
    trends[n].penWidth = 1;
    trends[n].graphOrdinal = static_cast<int32_t>(n);
    trends[n].price1 = trends[n].price2 = static_cast<double>(n + 1);
  }
  ASSERT_EQ(VizorRestoreSavedTrends(w->chart(), static_cast<int32_t>(trends.size()), trends.data()), 1);
  const int32_t places = VizorGetTrendCount(w->chart());
  ASSERT_GT(places, 5) << "the composite's lines are places of their own";
  const std::string path = (test::test_dir() / "composite.txt").string();
  std::string text;
  ASSERT_EQ(ui::send_message(w->hwnd(), UM_SAVESTATE, 1, reinterpret_cast<LPARAM>(&text)), 1);
  // The volume graph is of a kind this build does not know.
  const std::size_t volume = text.find("indicator1type=2\n");
  ASSERT_NE(volume, std::string::npos);
  text.replace(volume, 17, "indicator1type=99\n");
  std::ofstream(path) << text;
  auto again = open(read_chart_config(SavedSection(path, "ActiveWnd1")));
  ASSERT_EQ(again->config().graphs.size(), 4u);
  // Which graph each trend is on: the trends that go with the graph deleted.
  const auto kinds_of_trends = [](PriceChartWnd& window) {
    std::map<double, int32_t> kind_of;
    const std::vector<GraphSettings> graphs = window.config().graphs;
    for (const GraphSettings& g : graphs) {
      const auto prices = [&] {
        std::vector<VizorTrendInfo> info(static_cast<std::size_t>(VizorGetTrendCount(window.chart())));
        VizorGetTrendsInfo(window.chart(), static_cast<int32_t>(info.size()), info.data());
        std::set<double> out;
        for (const VizorTrendInfo& t : info) out.insert(t.price1);
        return out;
      };
      const std::set<double> before = prices();
      EXPECT_EQ(VizorDeleteGraph(window.chart(), g.graph_id), 1);
      const std::set<double> after = prices();
      for (double p : before) {
        if (after.count(p) == 0) kind_of[p] = g.kind;
      }
    }
    return kind_of;
  };
  std::map<double, int32_t> expected = kinds_of_trends(*w);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(places));
  std::erase_if(expected, [](const auto& entry) { return entry.second == indicator::volume; });
  EXPECT_EQ(kinds_of_trends(*again), expected);
}

}  // namespace
}  // namespace kelda::terminal
