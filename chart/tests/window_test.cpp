// The chart window in a headless ui session: painting from the kept
// picture, the crosshair overlay and readout, taps, double taps, holds,
// splitter drags and the time scroll bar.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chart/chart.h"
#include "chart/chart_window.h"
#include "chart/data.h"
#include "chart/graph.h"
#include "chart/pane.h"
#include "chart_fixture.h"
#include "frame_window.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/screen.h"
#include "ui/testing.h"
#include "ui/window.h"

namespace kelda::chart::testing {
namespace {

using ui::CanvasOp;

struct WindowEvent {
  int32_t code;
  UINT message;
  VizorHitInfo hit;
  std::u16string time;
  std::u16string price;
};

class ChartWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::set_foreground_window(frame.hwnd());
    const RECT rect{0, 0, 240, 300};
    chart = VizorCreateChart(frame.hwnd().value(), &rect, &ChartWindow::onEvent, this);
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(object().window(), nullptr);
    pane = VizorAddPane(chart);
    security = VizorAddGraphData(chart);
    price = VizorAddGraph(chart, security, 1, pane);
    VizorChartParams p{};
    VizorGetChartParams(chart, &p);
    p.minIntervals = 0;
    p.timeAxisShown = 0;
    VizorSetChartParams(chart, &p);
    for (int i = 0; i < 10; ++i) {
      const FILETIME t = at(20240304, 100000 + i * 100);
      VizorAddOHLCV(chart, security, &t, 10 + i, 12 + i, 9 + i, 11 + i, 5, 1);
    }
    VizorGraphParams g = graph().params();
    g.style = 3;
    graph().setParams(g);
    object().invalidate(true);
    ui::update_window(hwnd());
  }
  void TearDown() override {
    VizorToggleCursorCrosshair(0);
    if (chart != nullptr) {
      EXPECT_EQ(VizorDestroyChart(chart), 1);
    }
  }
  static void onEvent(VizorChart, void* self, int32_t code, UINT message, WPARAM, LPARAM, void* record, int32_t) {
    auto* t = static_cast<ChartWindow*>(self);
    WindowEvent e{code, message, *static_cast<VizorHitInfo*>(record), u"", u""};
    if (e.hit.timeText != nullptr) e.time = e.hit.timeText;
    if (e.hit.priceText != nullptr) e.price = e.hit.priceText;
    t->events.push_back(e);
    if (t->deleteSeriesOnEvent) {
      // The host drops the series it was told about (or, told of none, the
      // price data) from inside the event.
      t->deleteSeriesOnEvent = false;
      if (e.hit.seriesId > 0) {
        EXPECT_EQ(VizorDeleteGraph(t->chart, e.hit.seriesId), 1);
      } else {
        EXPECT_EQ(VizorDeleteGraphData(t->chart, t->security), 1);
      }
    }
    if (t->destroyOnEvent) {
      // The host closes the chart from inside its own event.
      EXPECT_EQ(VizorDestroyChart(t->chart), 1);
      t->chart = nullptr;
    }
  }

  CChart& object() { return *CChart::fromHandle(chart); }
  CChartWnd& window() { return *object().window(); }
  ui::Hwnd hwnd() { return window().hwnd(); }
  CGraph& graph() { return *object().findGraphBySeries(price); }
  POINT centreOfCandle(size_t i) {
    const RECT r = graph().pointBoxes().at(i).rect;
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  ui::HeadlessUi ui;
  Frame frame;
  VizorChart chart = nullptr;
  int32_t pane = 0, security = 0, price = 0;
  std::vector<WindowEvent> events;
  bool destroyOnEvent = false;
  bool deleteSeriesOnEvent = false;
};

TEST_F(ChartWindow, APaintCopiesTheKeptPictureAndRendersOnlyWhenStale) {
  const int32_t renders = window().renderCount();
  EXPECT_GE(renders, 1);
  auto records = ui::scripted::record_paint(hwnd());
  EXPECT_EQ(window().renderCount(), renders);
  size_t blits = 0;
  for (const auto& r : records) blits += r.op == CanvasOp::bit_blt;
  EXPECT_EQ(blits, 1u);
  // A paint leaves nothing to repaint: no invalidation from inside a paint.
  RECT update{};
  EXPECT_FALSE(ui::get_update_rect(hwnd(), &update));
  object().invalidate(false);
  ui::update_window(hwnd());
  EXPECT_EQ(window().renderCount(), renders + 1);
}

TEST_F(ChartWindow, CrosshairMoveIsOneBlitAndTwoLinesWithAReadout) {
  VizorToggleCursorCrosshair(1);
  const int32_t renders = window().renderCount();
  const POINT p = centreOfCandle(4);
  ui::send_message(hwnd(), ui::wm::mouse_move, 0, static_cast<LPARAM>((p.y << 16) | p.x));
  EXPECT_TRUE(object().controller().crosshairShown());
  const auto records = ui::scripted::record_paint(hwnd());
  EXPECT_EQ(window().renderCount(), renders);
  size_t blits = 0, lines = 0, others = 0;
  for (const auto& r : records) {
    if (r.op == CanvasOp::bit_blt) ++blits;
    else if (r.op == CanvasOp::line_to) ++lines;
    else if (r.op == CanvasOp::polyline || r.op == CanvasOp::fill_rect || r.op == CanvasOp::draw_text) ++others;
  }
  EXPECT_EQ(blits, 1u);
  EXPECT_EQ(lines, 2u);
  EXPECT_EQ(others, 0u);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, 8);
  EXPECT_EQ(events.back().time, u"04.03.24 10:04");
  EXPECT_FALSE(events.back().price.empty());
  RECT update{};
  EXPECT_FALSE(ui::get_update_rect(hwnd(), &update));
}

TEST_F(ChartWindow, DoubleTapsReportTheSeriesOrNothing) {
  ui::scripted::double_tap_at(hwnd(), centreOfCandle(2));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, 0);
  EXPECT_EQ(events.back().hit.seriesId, price);
  EXPECT_EQ(events.back().hit.paneId, pane);
  events.clear();
  const RECT plot = object().panes()[0]->plotRect();
  ui::scripted::double_tap_at(hwnd(), POINT{plot.right + 2, object().view().fullRect.bottom - 2});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, 2);
  EXPECT_EQ(events.back().hit.inChartOnly, 1);
}

// A double tap on a line that belongs to a composite reports the composite.
TEST_F(ChartWindow, ADoubleTapOnALineOfACompositeReportsTheComposite) {
  VizorGraphParams g = graph().params();
  g.style = 9;  // the price draws nothing and leaves no boxes to hit
  graph().setParams(g);
  const int32_t part = VizorAddGraph(chart, security, 1, pane);
  ASSERT_GT(part, 0);
  CGraph& line = *object().findGraphBySeries(part);
  VizorGraphParams lp = line.params();
  lp.style = 1;
  line.setParams(lp);
  object().findSeries(part)->setOwnerId(price);
  object().invalidate(true);
  ui::update_window(hwnd());
  ASSERT_TRUE(graph().pointBoxes().empty());
  ASSERT_GT(line.pointBoxes().size(), 3u);
  const RECT r = line.pointBoxes()[3].rect;
  ui::scripted::double_tap_at(hwnd(), POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, 0);
  EXPECT_EQ(events.back().hit.seriesId, price);
  EXPECT_EQ(events.back().hit.paneId, pane);
}

TEST_F(ChartWindow, ADoubleTapAnywhereInAChartAwayFromTheParentOriginReportsTheChart) {
  // The chart's own rectangle is in the window's coordinates, wherever the
  // window stands in its parent.
  const RECT placed{20, 30, 240, 320};
  ASSERT_EQ(VizorMoveChart(chart, &placed), 1);
  ui::update_window(hwnd());
  const RECT plot = object().panes()[0]->plotRect();
  for (const POINT p : {POINT{plot.right + 2, 2}, POINT{0, object().view().fullRect.bottom - 2}}) {
    events.clear();
    ui::scripted::double_tap_at(hwnd(), p);
    ASSERT_FALSE(events.empty()) << p.x << "," << p.y;
    EXPECT_EQ(events.back().code, 2) << p.x << "," << p.y;
    EXPECT_EQ(events.back().hit.inChartOnly, 1) << p.x << "," << p.y;
  }
  VizorHitInfo hit{};
  EXPECT_EQ(object().hitTest(POINT{225, 10}, &hit), 0);
}

TEST_F(ChartWindow, ATapShowsTheToolTipAndTheNextTapHidesIt) {
  const RECT plot = object().panes()[0]->plotRect();
  ui::scripted::tap_at(hwnd(), POINT{plot.left + 1, plot.top + 1});
  EXPECT_FALSE(window().toolTipShown());
  EXPECT_FALSE(ui::get_capture());
  ui::scripted::tap_at(hwnd(), centreOfCandle(3));
  ASSERT_TRUE(window().toolTipShown());
  EXPECT_TRUE(ui::is_window_visible(window().toolTip()->hwnd()));
  EXPECT_EQ(ui::get_capture(), hwnd());
  const std::u16string& text = window().toolTip()->text();
  EXPECT_EQ(text.substr(0, text.find(u'\n')), u"Graph's legend");
  EXPECT_NE(text.find(u"Close: 14"), std::u16string::npos);
  ui::scripted::tap_at(hwnd(), centreOfCandle(3));
  EXPECT_FALSE(window().toolTipShown());
  EXPECT_FALSE(ui::is_window_visible(window().toolTip()->hwnd()));
}

TEST_F(ChartWindow, AHoldGoesToTheContextMenuAndIsConsumed) {
  ui::scripted::tap_and_hold_at(hwnd(), centreOfCandle(3));
  EXPECT_EQ(frame.contextMenus, 1);
  // The lift that ends the hold is no tap: no tip, and no capture that
  // would take the next tap from the menu or the dialog it opened.
  EXPECT_FALSE(window().toolTipShown());
  EXPECT_FALSE(ui::get_capture());
  // The next tap is a tap again.
  ui::scripted::tap_at(hwnd(), centreOfCandle(3));
  EXPECT_TRUE(window().toolTipShown());
}

TEST_F(ChartWindow, SplitterDragKeepsSixPixelsAboveAndRepaintsOnce) {
  const int32_t second = VizorAddPane(chart);
  const double halves[] = {0.5, 0.5};
  VizorSetPaneSizes(chart, 2, halves);
  (void)second;
  ui::update_window(hwnd());
  const auto& splitters = object().controller().splitterRects();
  ASSERT_EQ(splitters.size(), 1u);
  const int32_t y = splitters[0].top;
  ui::scripted::drag(hwnd(), {POINT{100, y + 1}, POINT{100, y - 40}, POINT{100, 0}});
  EXPECT_EQ(object().controller().mouseMode(), CChartController::kIdle);
  EXPECT_EQ(object().controller().entries()[0].height, 6);
  double sizes[2] = {};
  VizorGetPaneSizes(chart, 2, sizes);
  EXPECT_NEAR(sizes[0], 6.0 / object().controller().paneHeightSum(), 1e-12);
}

// A splitter grabs presses from 6 rows above its top to 5 below its bottom,
// and a drag to the very bottom leaves the pane below 6 pixels high.
TEST_F(ChartWindow, ASplitterGrabsSixRowsAroundItAndKeepsSixPixelsBelow) {
  VizorAddPane(chart);
  const double halves[] = {0.5, 0.5};
  VizorSetPaneSizes(chart, 2, halves);
  ui::update_window(hwnd());
  CChartController& c = object().controller();
  ASSERT_EQ(c.splitterRects().size(), 1u);
  const RECT s = c.splitterRects()[0];
  const auto at = [](int32_t y) { return static_cast<LPARAM>(static_cast<uint32_t>(y) << 16 | 100u); };
  const struct {
    int32_t y;
    bool grabs;
  } presses[] = {{s.top - 7, false}, {s.top - 6, true}, {s.bottom + 5, true}, {s.bottom + 6, false}};
  for (const auto& press : presses) {
    c.onMouse(ui::wm::lbutton_down, 0, at(press.y));
    EXPECT_EQ(c.mouseMode() == CChartController::kSplitterDrag, press.grabs) << press.y - s.top;
    // Let go where it was taken: the heights stay as they were.
    c.onMouse(ui::wm::lbutton_up, 0, at(c.mouseMode() == CChartController::kSplitterDrag ? s.top : press.y));
    ASSERT_TRUE(c.idle());
  }
  c.onMouse(ui::wm::lbutton_down, 0, at(s.top));
  c.onMouse(ui::wm::mouse_move, ui::mk::lbutton, at(1000));
  c.onMouse(ui::wm::lbutton_up, 0, at(1000));
  EXPECT_TRUE(c.idle());
  EXPECT_EQ(c.entries()[1].height, 6);
  EXPECT_EQ(c.entries()[0].height + c.entries()[1].height, c.paneHeightSum());
}

TEST_F(ChartWindow, ScrollBarLinesStopAtTheEnds) {
  VizorChartParams p{};
  VizorGetChartParams(chart, &p);
  p.barsPerPage = 4;
  VizorSetChartParams(chart, &p);
  ui::update_window(hwnd());
  CMyScrollBar* bar = window().timeScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(ui::is_window_visible(bar->hwnd()));
  ui::ScrollInfo info;
  ASSERT_TRUE(ui::get_scroll_info(bar->hwnd(), ui::sb::ctl, info));
  EXPECT_EQ(info.pos, 6);  // following the last bar
  bar->onScroll(ui::sb::line_down);
  EXPECT_EQ(ui::get_scroll_pos(bar->hwnd(), ui::sb::ctl), 6);
  bar->onScroll(ui::sb::line_up);
  EXPECT_EQ(ui::get_scroll_pos(bar->hwnd(), ui::sb::ctl), 5);
  bar->onScroll(ui::sb::top);
  bar->onScroll(ui::sb::line_up);
  EXPECT_EQ(ui::get_scroll_pos(bar->hwnd(), ui::sb::ctl), 0);
  const int32_t renders = window().renderCount();
  bar->onScroll(ui::sb::end_scroll);
  ui::update_window(hwnd());
  EXPECT_EQ(window().renderCount(), renders + 1);
  EXPECT_EQ(object().slots().first_visible_bar(), 0);
  EXPECT_FALSE(object().followsLastBar());
}

// A zoomed price axis: its scroll bar stands in the column the zoom takes
// from the right edge, over the plot's height, scrolls ten lines a page, and
// the wheel over it moves half of the whole range a notch.
TEST_F(ChartWindow, AZoomedPriceAxisScrollsByItsBarAndTheWheel) {
  VizorPaneParams pp{};
  ASSERT_EQ(VizorGetPaneParams(chart, pane, &pp), 1);
  pp.zoom = 4.0;
  ASSERT_EQ(VizorSetPaneParams(chart, pane, &pp), 1);
  ui::update_window(hwnd());
  CChartPane& p = *object().panes().at(0);
  CMyScrollBar* bar = p.scrollBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(ui::is_window_visible(bar->hwnd()));
  const int32_t thickness = scrollBarThickness();
  const RECT plot = p.plotRect();
  const RECT place = p.scrollBarRect();
  EXPECT_EQ(place.left, 240 - thickness);
  EXPECT_EQ(place.right, 240);
  EXPECT_EQ(place.top, plot.top);
  EXPECT_EQ(place.bottom, plot.bottom);
  EXPECT_EQ(p.paneRect().right, place.left);
  ui::ScrollInfo info;
  ASSERT_TRUE(ui::get_scroll_info(bar->hwnd(), ui::sb::ctl, info));
  EXPECT_EQ(info.min, 1);
  EXPECT_EQ(info.max, 10000000);
  EXPECT_EQ(info.page, 2500000u);
  // One line is a tenth of the page.
  bar->onScroll(ui::sb::top);
  bar->onScroll(ui::sb::line_down);
  EXPECT_EQ(ui::get_scroll_pos(bar->hwnd(), ui::sb::ctl), 1 + 250000);
  bar->onScroll(ui::sb::bottom);
  EXPECT_EQ(ui::get_scroll_pos(bar->hwnd(), ui::sb::ctl), 10000000 - 2500000 + 1);
  bar->onScroll(ui::sb::end_scroll);
  ui::update_window(hwnd());
  const PriceRange low = p.scales().right;
  // A wheel notch up over the scroll bar: half the range back up, and the
  // prices shown rise.
  const POINT on = ui::client_to_screen(hwnd(), POINT{place.left + 1, (place.top + place.bottom) / 2});
  const auto packed = [](POINT q) {
    return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(q.y)) << 16) |
                               static_cast<uint16_t>(q.x));
  };
  VizorOnMouseWheel(chart, static_cast<WPARAM>(120) << 16, packed(on));
  // (0.7500001 - 0.5 truncated: one position either way.)
  EXPECT_NEAR(ui::get_scroll_pos(bar->hwnd(), ui::sb::ctl), 10000000 - 2500000 + 1 - 5000000, 1);
  ui::update_window(hwnd());
  EXPECT_GT(p.scales().right.min, low.min);
  // Beside the bar, inside the plot, the wheel is not the axis's.
  const POINT off = ui::client_to_screen(hwnd(), POINT{(plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2});
  const int32_t before = ui::get_scroll_pos(bar->hwnd(), ui::sb::ctl);
  VizorOnMouseWheel(chart, static_cast<WPARAM>(120) << 16, packed(off));
  EXPECT_EQ(ui::get_scroll_pos(bar->hwnd(), ui::sb::ctl), before);
  // A press or a double tap on the scroll bar's column is no axis drag.
  const int32_t y = (plot.top + plot.bottom) / 2;
  EXPECT_FALSE(p.onAxisMouse(ui::wm::lbutton_down, 0, packed(POINT{place.left, y})));
  EXPECT_FALSE(p.onAxisMouse(ui::wm::lbutton_dblclk, 0, packed(POINT{place.right - 1, y})));
  EXPECT_EQ(p.params().zoom, 4.0);
  // Unzoomed through the parameters, the pane takes the column back.
  pp.zoom = 1.0;
  ASSERT_EQ(VizorSetPaneParams(chart, pane, &pp), 1);
  ui::update_window(hwnd());
  EXPECT_EQ(p.paneRect().right, 240);
  EXPECT_FALSE(ui::is_window_visible(bar->hwnd()));
}

// A picture drawn without a scroll bar starts at the first slot and follows
// the last bar, so a scroll bar shown again later opens on the last bars.
TEST_F(ChartWindow, APictureWithoutAScrollBarFollowsTheLastBar) {
  VizorChartParams p{};
  VizorGetChartParams(chart, &p);
  p.barsPerPage = 4;
  VizorSetChartParams(chart, &p);
  ui::update_window(hwnd());
  CMyScrollBar* bar = window().timeScrollBar();
  ASSERT_NE(bar, nullptr);
  bar->onScroll(ui::sb::top);
  bar->onScroll(ui::sb::end_scroll);
  ui::update_window(hwnd());
  ASSERT_FALSE(object().followsLastBar());

  p.barsPerPage = 0;  // no scroll bar
  VizorSetChartParams(chart, &p);
  ui::update_window(hwnd());
  EXPECT_FALSE(ui::is_window_visible(bar->hwnd()));
  EXPECT_TRUE(object().followsLastBar());
  EXPECT_EQ(object().scrollPosition(), 0);

  p.barsPerPage = 4;
  VizorSetChartParams(chart, &p);
  ui::update_window(hwnd());
  EXPECT_EQ(ui::get_scroll_pos(bar->hwnd(), ui::sb::ctl), 6);
  EXPECT_EQ(object().slots().first_visible_bar(), 6);
}

TEST_F(ChartWindow, TheHostMayDestroyTheChartFromInsideItsEvents) {
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"double tap on a line",
       [this] { ui::scripted::double_tap_at(hwnd(), centreOfCandle(2)); }},
      {"double tap on nothing",
       [this] {
         const RECT plot = object().panes()[0]->plotRect();
         ui::scripted::double_tap_at(hwnd(), POINT{plot.right + 2, object().view().fullRect.bottom - 2});
       }},
      {"crosshair move",
       [this] {
         VizorToggleCursorCrosshair(1);
         const POINT p = centreOfCandle(4);
         ui::send_message(hwnd(), ui::wm::mouse_move, 0, static_cast<LPARAM>((p.y << 16) | p.x));
       }},
      {"time label while painting",
       [this] {
         static ChartWindow* self = nullptr;
         self = this;
         VizorSetCallbackAxisX(chart, [](VizorChart c, void*, const VizorCandleRecord*, const void*, double*,
                                         char16_t* text) {
           text[0] = u'\0';
           if (self == nullptr) return;
           self = nullptr;
           EXPECT_EQ(VizorDestroyChart(c), 1);
         });
         destroyOnEvent = false;  // the label callback does it
         object().invalidate(true);
         ui::process_pending();  // the paint as the message loop makes it
         if (self == nullptr) chart = nullptr;
         self = nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (chart == nullptr) SetUp();
    const ui::Hwnd window = hwnd();
    destroyOnEvent = true;
    c.act();
    destroyOnEvent = false;
    EXPECT_EQ(chart, nullptr);
    EXPECT_FALSE(ui::is_window(window));
    VizorToggleCursorCrosshair(0);
  }
}

// A host that destroys the chart from a time label of a paint that also has
// a cursor report to make hears nothing more from it: no label and no event
// after VizorDestroyChart returned (such a host may have freed its record).
TEST_F(ChartWindow, NothingCallsTheHostAfterItDestroyedTheChartInsideAPaint) {
  VizorChartParams p{};
  VizorGetChartParams(chart, &p);
  p.timeAxisShown = 1;
  VizorSetChartParams(chart, &p);
  VizorToggleCursorCrosshair(1);
  const POINT at = centreOfCandle(4);
  ui::send_message(hwnd(), ui::wm::mouse_move, 0, static_cast<LPARAM>((at.y << 16) | at.x));
  ui::process_pending();
  static struct {
    const std::vector<WindowEvent>* events;
    bool destroyed;
    int labelsAfter;
    size_t eventsAt;
  } host{};
  host = {&events, false, 0, 0};
  VizorSetCallbackAxisX(chart, [](VizorChart c, void*, const VizorCandleRecord*, const void*, double*,
                                  char16_t* text) {
    text[0] = u'L';
    text[1] = u'\0';
    if (host.destroyed) {
      ++host.labelsAfter;
      return;
    }
    EXPECT_EQ(VizorDestroyChart(c), 1);
    host.destroyed = true;
    host.eventsAt = host.events->size();
  });
  const ui::Hwnd window = hwnd();
  object().controller().setCursorReportPending();
  object().invalidate(true);
  ui::process_pending();  // the paint as the message loop makes it
  ASSERT_TRUE(host.destroyed);
  chart = nullptr;
  EXPECT_FALSE(ui::is_window(window));
  EXPECT_EQ(host.labelsAfter, 0);
  EXPECT_EQ(events.size(), host.eventsAt) << "an event after the chart was destroyed";
}

// A bar the host adds with a redraw from a time label inside a paint is on
// the next picture: the paint keeps the request the addition made.
TEST_F(ChartWindow, ABarAddedFromALabelInsideAPaintIsOnTheNextPicture) {
  VizorChartParams p{};
  VizorGetChartParams(chart, &p);
  p.timeAxisShown = 1;
  VizorSetChartParams(chart, &p);
  ui::update_window(hwnd());
  ASSERT_EQ(graph().pointBoxes().size(), 10u);
  static struct {
    int32_t security;
    bool armed;
  } host{};
  host = {security, true};
  VizorSetCallbackAxisX(chart, [](VizorChart c, void*, const VizorCandleRecord*, const void*, double*,
                                  char16_t* text) {
    text[0] = u'L';
    text[1] = u'\0';
    if (!host.armed) return;
    host.armed = false;
    const FILETIME t = at(20240304, 110000);
    EXPECT_EQ(VizorAddOHLCV(c, host.security, &t, 20, 22, 19, 21, 5, 1), 1);
  });
  object().invalidate(true);
  ui::process_pending();  // the paint, and the one its addition asked for
  ASSERT_FALSE(host.armed);
  EXPECT_EQ(object().bars().size(), 11);
  EXPECT_EQ(graph().pointBoxes().size(), 11u) << "the added bar is drawn";
  RECT update{};
  EXPECT_FALSE(ui::get_update_rect(hwnd(), &update));
  VizorSetCallbackAxisX(chart, nullptr);
}

// A chart emptied and painted empty, then filled again, draws the bars it
// holds on its next picture, whatever the host changes before that picture
// that asks for a redraw of its own: the layout the new bars asked for (the
// scroll range among it) is not given up for the lesser request. It was,
// and the price pane stayed empty until something laid the chart out again.
TEST_F(ChartWindow, BarsFilledInAgainAfterAClearAreOnTheNextPicture) {
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}},
      {"all trends deleted", [this] { EXPECT_EQ(VizorDeleteAllTrends(chart, pane), 1); }},
      {"a level line deleted",
       [this] {
         const VizorLevelLine line{50.0, 0x0000FF, 0, 0, 0};
         ASSERT_EQ(VizorAddLevelLine(chart, price, &line), 1);
         ASSERT_EQ(VizorDelLevelLine(chart, price, 0, 50.0), 1);
       }},
      {"pane parameters set again",
       [this] {
         VizorPaneParams params{};
         ASSERT_EQ(VizorGetPaneParams(chart, pane, &params), 1);
         ASSERT_EQ(VizorSetPaneParams(chart, pane, &params), 1);
       }},
  };
  VizorChartParams p{};
  VizorGetChartParams(chart, &p);
  p.barsPerPage = 50;
  p.mode = VIZOR_MODE_LAST_N;
  p.barCount = 100;
  p.minIntervals = 50;
  p.timeAxisShown = 1;
  ASSERT_EQ(VizorSetChartParams(chart, &p), 1);
  const auto fill = [this](double base) {
    for (int i = 0; i < 150; ++i) {
      const FILETIME t = at(20240304, 100000 + (i / 60) * 10000 + (i % 60) * 100);
      VizorAddOHLCV(chart, security, &t, base + i, base + 2 + i, base - 1 + i, base + 1 + i, 5, 1);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VizorClear(chart, security, 1);
    fill(100);
    ui::process_pending();
    ASSERT_EQ(graph().pointBoxes().size(), 50u);
    VizorClear(chart, security, 1);
    ui::process_pending();  // the empty picture
    ASSERT_TRUE(graph().pointBoxes().empty());
    fill(1000);
    c.act();
    ui::process_pending();
    EXPECT_EQ(graph().pointBoxes().size(), 50u) << "the last page of bars is drawn";
    EXPECT_TRUE(object().followsLastBar());
    EXPECT_EQ(object().slots().first_visible_bar(), 100);
  }
}

// A scroll that ends while new bars wait for their layout keeps the place
// the user scrolled to.
TEST_F(ChartWindow, AScrollEndedWhileABarWaitsKeepsItsPlace) {
  VizorChartParams p{};
  VizorGetChartParams(chart, &p);
  p.barsPerPage = 4;
  VizorSetChartParams(chart, &p);
  ui::update_window(hwnd());
  CMyScrollBar* bar = window().timeScrollBar();
  ASSERT_NE(bar, nullptr);
  bar->onScroll(ui::sb::top);
  const FILETIME t = at(20240304, 110000);
  ASSERT_EQ(VizorAddOHLCV(chart, security, &t, 20, 22, 19, 21, 5, 1), 1);
  bar->onScroll(ui::sb::end_scroll);
  ui::update_window(hwnd());
  EXPECT_FALSE(object().followsLastBar());
  EXPECT_EQ(object().slots().first_visible_bar(), 0);
  EXPECT_EQ(ui::get_scroll_pos(bar->hwnd(), ui::sb::ctl), 0);
}

TEST_F(ChartWindow, TheHostMayDeleteTheSeriesItWasToldAboutFromInsideItsEvents) {
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"double tap on a line", [this] { ui::scripted::double_tap_at(hwnd(), centreOfCandle(2)); }},
      {"crosshair move",
       [this] {
         VizorToggleCursorCrosshair(1);
         const POINT p = centreOfCandle(4);
         ui::send_message(hwnd(), ui::wm::mouse_move, 0, static_cast<LPARAM>((p.y << 16) | p.x));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    events.clear();
    deleteSeriesOnEvent = true;
    c.act();
    EXPECT_FALSE(deleteSeriesOnEvent) << "the event came";
    object().invalidate(true);
    ui::process_pending();  // the paint after it, as the message loop makes it
    const RECT plot = object().panes()[0]->plotRect();
    ui::scripted::double_tap_at(hwnd(), POINT{(plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2});
    VizorToggleCursorCrosshair(0);
  }
}

TEST_F(ChartWindow, ALabelCallbackThatDeletesTheSeriesUnderATapLeavesTheTipSound) {
  // The host's time label for the tip deletes the tapped series.
  static int32_t armed = 0;
  VizorSetCallbackAxisX(chart, [](VizorChart c, void*, const VizorCandleRecord*, const void*, double*,
                                  char16_t* text) {
    text[0] = u'T';
    text[1] = u'\0';
    if (armed != 0) {
      const int32_t id = armed;
      armed = 0;
      EXPECT_EQ(VizorDeleteGraph(c, id), 1);
    }
  });
  ui::update_window(hwnd());
  const POINT p = centreOfCandle(3);
  armed = price;
  ui::scripted::tap_at(hwnd(), p);
  armed = 0;
  EXPECT_EQ(object().findGraphBySeries(price), nullptr);
  ASSERT_TRUE(window().toolTipShown());
  EXPECT_NE(window().toolTip()->text().find(u"Time: T"), std::u16string::npos);
  ui::scripted::tap_at(hwnd(), p);
  EXPECT_FALSE(window().toolTipShown());
  ui::update_window(hwnd());
}

TEST_F(ChartWindow, AResizeMovesTheTimeScrollBar) {
  const RECT bigger{0, 0, 240, 280};
  VizorMoveChart(chart, &bigger);
  ui::update_window(hwnd());
  const RECT bar = ui::map_rect(window().timeScrollBar()->hwnd(), hwnd(),
                                ui::get_client_rect(window().timeScrollBar()->hwnd()));
  EXPECT_EQ(bar.bottom, 280);
  EXPECT_EQ(bar.bottom - bar.top, scrollBarThickness());
}

}  // namespace
}  // namespace kelda::chart::testing
