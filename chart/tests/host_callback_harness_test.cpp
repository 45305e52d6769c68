// The chart library against a host that acts inside its callbacks: at each
// kind of callback the library makes (time labels, and the events of double
// taps, the crosshair, trend strokes and trend menus) the host destroys the
// chart, deletes the series, deletes the pane, adds a bar with a redraw,
// clears the chart, or changes the chart's or the graph's parameters. Under
// AddressSanitizer nothing may be reported; after VizorDestroyChart returned
// no callback may come; every other change is on the next picture. The kinds
// reached are listed and must be every kind the library makes.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "chart/chart.h"
#include "chart/chart_window.h"
#include "chart/graph.h"
#include "chart/pane.h"
#include "chart/trend.h"
#include "chart_fixture.h"
#include "frame_window.h"
#include "ui/loop.h"
#include "ui/screen.h"
#include "ui/testing.h"

namespace kelda::chart::testing {
namespace {

// The kinds of callback the library makes to its host.
const std::set<std::string> kCallbackKinds = {"label",       "event 0",          "event 2", "event 5",
                                              "event 6 lift", "event 6 cancelled", "event 8"};

// HostCallbacks builds a fresh chart for each case: one pane, ten one-minute bars, a price graph
// and a label callback. Every callback goes through called, which records its kind and runs the
// armed action once, on the first callback of the armed kind. Each Trigger drives the window with
// scripted input until its kind fires, and the test crosses every trigger with every action. After
// a destroy it checks that the window is gone and no callback followed; otherwise it checks that
// no paint is owed and a newer render exists. The label callback finds the fixture through the
// static self pointer, not its arguments.
std::string kind_of_event(int32_t code, UINT message) {
  // Event 6 is split by its message: with the context-menu message it counts as cancelled, with
  // any other message as a lift.
  if (code == 6) return message == ui::wm::context_menu ? "event 6 cancelled" : "event 6 lift";
  return "event " + std::to_string(code);
}

enum class Action { destroy, delete_series, delete_pane, add_bar, clear, chart_params, graph_params };

struct ActionCase {
  const char* name;
  Action action;
};

// Seven actions, each run inside the callback of every trigger.
constexpr ActionCase kActions[] = {
    {"destroy the chart", Action::destroy},   {"delete the series", Action::delete_series},
    {"delete the pane", Action::delete_pane}, {"add a bar with a redraw", Action::add_bar},
    {"clear", Action::clear},                 {"change the chart's parameters", Action::chart_params},
    {"change the graph's parameters", Action::graph_params},
};

class HostCallbacks : public ::testing::Test {
 public:  // the triggers below drive the chart through these
  void SetUp() override { open(); }
  void TearDown() override { close(); }
  // The chart gets this as user data, and self is set before the label callback is installed and
  // the first repaint. The state resets come after that repaint, and until then acted is still
  // true from the previous case, or armed is empty on the first open, so setup callbacks run no
  // action.
  void open() {
    ui::set_foreground_window(frame.hwnd());
    const RECT rect{0, 0, 240, 300};
    chart = VizorCreateChart(frame.hwnd().value(), &rect, &HostCallbacks::onEvent, this);
    ASSERT_NE(chart, nullptr);
    self() = this;
    pane = VizorAddPane(chart);
    security = VizorAddGraphData(chart);
    price = VizorAddGraph(chart, security, 1, pane);
    VizorChartParams p{};
    VizorGetChartParams(chart, &p);
    // The interval of 1 matches the one-minute step addBar uses.
    p.interval = 1;
    p.minIntervals = 0;
    p.timeAxisShown = 1;
    VizorSetChartParams(chart, &p);
    for (int i = 0; i < 10; ++i) addBar(i);
    VizorSetCallbackAxisX(chart, &HostCallbacks::onLabel);
    repaint();
    destroyed = false;
    afterDestroy = 0;
    armed.clear();
    acted = false;
  }
  void close() {
    // The crosshair switch takes no chart, so it is turned off here to keep the event-8 trigger
    // from leaving it on for later cases.
    VizorToggleCursorCrosshair(0);
    // chart is null after the host destroyed it, so it is never destroyed twice.
    if (chart != nullptr) {
      EXPECT_EQ(VizorDestroyChart(chart), 1);
    }
    chart = nullptr;
    self() = nullptr;
  }
  // A function-local static shared by every instance. It points at the fixture while a chart is
  // open and is null between charts.
  static HostCallbacks*& self() {
    static HostCallbacks* current = nullptr;
    return current;
  }
  static void onEvent(VizorChart, void* user, int32_t code, UINT message, WPARAM, LPARAM, void*, int32_t) {
    static_cast<HostCallbacks*>(user)->called(kind_of_event(code, message));
  }
  // Writes the one-character label and its terminator; the kind is recorded only while a fixture
  // is open.
  static void onLabel(VizorChart, void*, const VizorCandleRecord*, const void*, double*, char16_t* text) {
    text[0] = u'L';
    text[1] = u'\0';
    if (self() != nullptr) self()->called("label");
  }
  // After the host's destroy, callbacks are only counted. acted keeps later callbacks, including
  // any the action itself sets off, from acting again.
  void called(const std::string& kind) {
    if (destroyed) {
      ++afterDestroy;
      return;
    }
    reached.insert(kind);
    if (acted || kind != armed) return;
    acted = true;
    act();
  }
  void act() {
    // The render count is taken before acting, so the test can require a picture made after the
    // change.
    rendersAtAction = object().window()->renderCount();
    switch (action) {
      case Action::destroy:
        EXPECT_EQ(VizorDestroyChart(chart), 1);
        // destroyed is set only after the call returns, so callbacks made during VizorDestroyChart
        // still count as normal ones.
        destroyed = true;
        return;
      case Action::delete_series: EXPECT_EQ(VizorDeleteGraph(chart, price), 1); return;
      case Action::delete_pane: EXPECT_EQ(VizorDeletePane(chart, pane), 1); return;
      case Action::add_bar: addBar(10); return;
      case Action::clear: EXPECT_EQ(VizorClear(chart, 0, 1), 1); return;
      case Action::chart_params: {
        VizorChartParams p{};
        VizorGetChartParams(chart, &p);
        // XOR with a nonzero mask always yields a value different from the old one.
        p.background ^= 0x00FFFF;
        EXPECT_EQ(VizorSetChartParams(chart, &p), 1);
        return;
      }
      case Action::graph_params: {
        VizorGraphParams g{};
        EXPECT_EQ(VizorGetGraphParams(chart, price, &g, nullptr, 0), 1);
        g.colour ^= 0xFF00FF;
        EXPECT_EQ(VizorSetGraphParams(chart, price, &g, nullptr, 0), 1);
        return;
      }
    }
  }

  void addBar(int i) {
    // Bar i lies i minutes after 10:00 in HHMMSS form, and its prices rise by 1 per bar; bar i
    // closes at 11 + i.
    const FILETIME t = at(20240304, 100000 + i * 100);
    EXPECT_EQ(VizorAddOHLCV(chart, security, &t, 10 + i, 12 + i, 9 + i, 11 + i, 5, 1), 1);
  }
  CChart& object() { return *CChart::fromHandle(chart); }
  ui::Hwnd hwnd() { return object().window()->hwnd(); }
  CGraph& graph() { return *object().findGraphBySeries(price); }
  void repaint() {
    object().invalidate(true);
    ui::update_window(hwnd());
  }
  POINT candle(size_t i) {
    // The centre of the i-th drawn candle box; at throws if fewer boxes were drawn.
    const RECT r = graph().pointBoxes().at(i).rect;
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  POINT screen(double bar, double value) {
    // Maps a bar position and a price to window pixels through the first pane's trend view, chosen
    // by the graph's scale side.
    return object().panes()[0]->trendView(graph().params().scaleSide != 0).toScreen(TrendPoint{bar, value});
  }
  // A trend line placed with the stylus across bars 2 to 7.
  void placeTrend() {
    VizorSetTrendType(chart, 1);
    const POINT a = screen(2, 13), b = screen(7, 18);
    // A three-point drag through the midpoint, from the close of bar 2 (13) to the close of bar 7
    // (18).
    ui::scripted::drag(hwnd(), {a, POINT{(a.x + b.x) / 2, (a.y + b.y) / 2}, b});
    if (destroyed) return;  // by the host, inside the stroke
    VizorSetTrendType(chart, 0);
    repaint();
  }
  // A point on the trend's line.
  POINT onTrend() {
    const auto& trends = graph().trends();
    EXPECT_EQ(trends.size(), 1u);
    // The midpoint of the first drawn segment lies on the line, so a tap and hold there reaches
    // this trend.
    const TrendSegment& s = trends.front()->segments().front();
    return POINT{(s.x0 + s.x1) / 2, (s.y0 + s.y1) / 2};
  }

  ui::HeadlessUi ui;
  Frame frame;
  VizorChart chart = nullptr;
  int32_t pane = 0, security = 0, price = 0;
  std::string armed;  // the kind whose first callback acts
  Action action = Action::destroy;
  bool acted = false;
  bool destroyed = false;
  int afterDestroy = 0;
  int32_t rendersAtAction = 0;
  std::set<std::string> reached;
};

// prepare may be null; act must make a callback of this kind happen.
struct Trigger {
  const char* kind;  // the callback kind the host acts in
  std::function<void(HostCallbacks&)> prepare;  // before the host is armed
  std::function<void(HostCallbacks&)> act;
};

TEST_F(HostCallbacks, EveryActionInsideEveryKindOfCallback) {
  const std::vector<Trigger> triggers = {
      {"label", nullptr, [](HostCallbacks& t) {
         // A full invalidate followed by processing pending messages repaints the chart, and the
         // repaint asks for time labels.
         t.object().invalidate(true);
         ui::process_pending();
       }},
      {"event 0", nullptr, [](HostCallbacks& t) { ui::scripted::double_tap_at(t.hwnd(), t.candle(4)); }},
      {"event 2", nullptr,
       [](HostCallbacks& t) {
         const RECT plot = t.object().panes()[0]->plotRect();
         ui::scripted::double_tap_at(t.hwnd(), POINT{plot.right + 2, t.object().view().fullRect.bottom - 2});
       }},
      {"event 8", nullptr,
       [](HostCallbacks& t) {
         VizorToggleCursorCrosshair(1);
         const POINT p = t.candle(4);
         // The LPARAM packs y into the high word and x into the low word.
         ui::send_message(t.hwnd(), ui::wm::mouse_move, 0, static_cast<LPARAM>((p.y << 16) | p.x));
       }},
      {"event 6 lift", nullptr, [](HostCallbacks& t) { t.placeTrend(); }},
      {"event 6 cancelled", nullptr,
       [](HostCallbacks& t) {
         VizorSetTrendType(t.chart, 1);
         ui::scripted::tap_and_hold_at(t.hwnd(), t.screen(3, 15));
         // The host may have destroyed the chart during the hold, so the trend type is reset only
         // while it still exists.
         if (t.chart != nullptr && !t.destroyed) VizorSetTrendType(t.chart, 0);
       }},
      {"event 5", [](HostCallbacks& t) { t.placeTrend(); },
       [](HostCallbacks& t) { ui::scripted::tap_and_hold_at(t.hwnd(), t.onTrend()); }},
  };
  // prepare runs before armed is set, so the trend that event 5 places makes its lift callback
  // without acting. Only the tap and hold on that trend acts.
  for (const Trigger& trigger : triggers) {
    for (const ActionCase& a : kActions) {
      SCOPED_TRACE(std::string(trigger.kind) + ": " + a.name);
      // Every pair starts on a new chart, so no action's effects carry over to the next case.
      close();
      open();
      if (trigger.prepare) trigger.prepare(*this);
      // The handle is kept before acting, so is_window can still be asked after the chart is gone.
      const ui::Hwnd window = hwnd();
      const size_t barsBefore = static_cast<size_t>(object().bars().size());
      const size_t boxesBefore = graph().pointBoxes().size();
      action = a.action;
      armed = trigger.kind;
      trigger.act(*this);
      ASSERT_TRUE(acted) << "the callback came";
      if (destroyed) {
        // Nulling chart keeps close from destroying it a second time.
        chart = nullptr;
        EXPECT_FALSE(ui::is_window(window));
        EXPECT_EQ(afterDestroy, 0) << "a callback after VizorDestroyChart returned";
        continue;
      }
      // Pending messages are run so that any paint the action scheduled is done before the checks.
      ui::process_pending();
      RECT update{};
      EXPECT_FALSE(ui::get_update_rect(hwnd(), &update)) << "a paint is still owed";
      EXPECT_GT(object().window()->renderCount(), rendersAtAction) << "the change is on a picture after it";
      if (a.action == Action::add_bar) {
        EXPECT_EQ(static_cast<size_t>(object().bars().size()), barsBefore + 1);
        EXPECT_GT(graph().pointBoxes().size(), boxesBefore) << "the added bar is drawn";
      }
    }
  }
  // reached gathers kinds over every case and setup, so each listed kind must appear at least once
  // and no other kind may appear.
  EXPECT_EQ(reached, kCallbackKinds);
}

}  // namespace
}  // namespace kelda::chart::testing
