// Trend tools in the chart window through the ui layer's scripted stylus:
// every kind placed by a stroke, hit, moved, copied, resized, cancelled by a
// hold, given its menu, saved and restored; strokes from the right, Shift
// and tool 0, figures outside the visible bars, a line drawn beyond the last
// bar as bars arrive, and a change of interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "trend_tools_fixture.h"

namespace kelda::chart::testing {
namespace {

struct ToolCase {
  int32_t code;
  int32_t type;
  bool third;
  bool resizable;
};

class EveryTool : public TrendTools, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(EveryTool, PlaceHitMoveCopyResizeCancelMenuAndRestore) {
  const ToolCase c = GetParam();
  const POINT a = screen(2, 13), b = screen(6, 17), third = screen(4, 20);
  place(c.code, a, b, c.third ? &third : nullptr);
  ASSERT_EQ(VizorGetTrendCount(chart), 1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, 6);
  EXPECT_EQ(events.back().message, ui::wm::lbutton_up);
  CTrend& tool = *graph().trends().at(0);
  EXPECT_EQ(info()[0].type, c.type);
  EXPECT_TRUE(sameFileTime(info()[0].time2, barTime(6)));
  if (c.type != 2) {
    EXPECT_TRUE(sameFileTime(info()[0].time1, barTime(2)));
  }
  EXPECT_FALSE(tool.thirdPointPending());
  ASSERT_FALSE(tool.segments().empty());

  // Moved by its body, one bar to the right: its times follow the bars.
  POINT body{};
  ASSERT_TRUE(bodyPoint(tool, &body));
  ui::scripted::drag(hwnd(), {body, right(body, 1)});
  repaint();
  EXPECT_EQ(object().controller().trendMode(), CChartController::kTrendIdle);
  ASSERT_EQ(VizorGetTrendCount(chart), 1);
  EXPECT_TRUE(sameFileTime(info()[0].time2, barTime(7)));

  // Moved with Ctrl: a copy with a new id stays at the old place.
  ASSERT_TRUE(bodyPoint(tool, &body));
  const int32_t id = tool.id();
  ui::scripted::drag(hwnd(), {body, right(body, 1)}, ui::mk::control);
  repaint();
  ASSERT_EQ(VizorGetTrendCount(chart), 2);
  EXPECT_TRUE(sameFileTime(info()[0].time2, barTime(8)));
  EXPECT_TRUE(sameFileTime(info()[1].time2, barTime(7)));
  EXPECT_GT(graph().trends()[1]->id(), id);
  const VizorTrendChange remove{graph().trends()[1]->id(), price, 0, 1};
  ASSERT_EQ(VizorChangeTrendline(chart, 1, &remove), 1);
  repaint();

  // Resized by its second point.
  POINT handle{};
  if (c.resizable) {
    ASSERT_TRUE(handlePoint(tool, kPartP2, &handle));
    ui::scripted::drag(hwnd(), {handle, right(handle, 1)});
    repaint();
    EXPECT_TRUE(sameFileTime(info()[0].time2, barTime(9)));
    EXPECT_TRUE(sameFileTime(info()[0].time1, barTime(4)));
  } else {
    EXPECT_FALSE(handlePoint(tool, kPartP2, &handle));
  }

  // A hold on the figure asks for its menu: the other series of the pane.
  ASSERT_TRUE(bodyPoint(tool, &body));
  events.clear();
  ui::scripted::tap_and_hold_at(hwnd(), body);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, 5);
  EXPECT_EQ(events[0].targets, std::vector<int32_t>{volume});
  EXPECT_EQ(events[0].change.trendId, tool.id());
  EXPECT_EQ(frame.contextMenus, 0);
  EXPECT_EQ(object().controller().trendMode(), CChartController::kTrendIdle);

  // A hold while placing cancels the stroke.
  events.clear();
  VizorSetTrendType(chart, c.code);
  ui::scripted::tap_and_hold_at(hwnd(), screen(1, 20));
  VizorSetTrendType(chart, 0);
  EXPECT_EQ(VizorGetTrendCount(chart), 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, 6);
  EXPECT_EQ(events[0].message, ui::wm::context_menu);

  // Saved and restored: the same figure at the same times.
  std::vector<VizorTrendInfo> saved = info();
  ASSERT_EQ(VizorRestoreSavedTrends(chart, 1, saved.data()), 1);
  repaint();
  const std::vector<VizorTrendInfo> restored = info();
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].type, c.type);
  EXPECT_TRUE(sameFileTime(restored[0].time1, saved[0].time1));
  EXPECT_TRUE(sameFileTime(restored[0].time2, saved[0].time2));
  EXPECT_FALSE(graph().trends()[0]->segments().empty());
  EXPECT_EQ(object().verticalLines().size(), c.type == 2 ? 1u : 0u);
  ASSERT_EQ(VizorDeleteAllTrends(chart, pane), 1);
  EXPECT_TRUE(object().verticalLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryTool,
                         ::testing::Values(ToolCase{1, 1, false, true}, ToolCase{2, 2, false, false},
                                           ToolCase{3, 3, false, false}, ToolCase{4, 4, false, true},
                                           ToolCase{5, 1, false, true}, ToolCase{6, 6, false, true},
                                           ToolCase{7, 7, false, false}, ToolCase{9, 9, true, false},
                                           ToolCase{10, 10, false, true}, ToolCase{11, 11, true, true}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

TEST_F(TrendTools, TheHostMayDeleteTheTrendOrTheChartFromInsideItsEvents) {
  struct Case {
    const char* what;
    int32_t event;
    bool destroyChart;
    bool byRelease;  // the event comes from a finished stroke, not a hold
  };
  const Case cases[] = {
      {"menu deletes the trend", 5, false, false},
      {"menu destroys the chart", 5, true, false},
      {"stroke end destroys the chart", 6, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (chart == nullptr) SetUp();
    VizorDeleteAllTrends(chart, pane);
    place(1, screen(2, 11), screen(7, 17));
    ASSERT_EQ(VizorGetTrendCount(chart), 1);
    CTrend& tool = *graph().trends()[0];
    POINT body{};
    ASSERT_TRUE(bodyPoint(tool, &body));
    const ui::Hwnd window = hwnd();
    bool called = false;
    host = [&](int32_t code, const VizorTrendChange& change) {
      if (code != c.event || called) return;
      called = true;
      if (c.destroyChart) {
        EXPECT_EQ(VizorDestroyChart(chart), 1);
        chart = nullptr;
      } else {
        EXPECT_EQ(VizorChangeTrendline(chart, 1, &change), 1);
      }
    };
    if (c.byRelease) {
      VizorSetTrendType(chart, 1);
      ui::scripted::drag(window, {screen(1, 12), screen(4, 14), screen(8, 16)});
    } else {
      ui::scripted::tap_and_hold_at(window, body);
    }
    host = nullptr;
    EXPECT_TRUE(called);
    if (c.destroyChart) {
      EXPECT_EQ(chart, nullptr);
      EXPECT_FALSE(ui::is_window(window));
    } else {
      EXPECT_EQ(VizorGetTrendCount(chart), 0);
      repaint();
    }
  }
}

TEST_F(TrendTools, TheHostMayDeleteTheTrendFromInsideTheReadoutOfADrag) {
  // The readout (event 8) follows the stylus while a figure is moved or
  // resized; a host that deletes the figures from it leaves the drag with
  // nothing to draw.
  for (const bool resize : {false, true}) {
    SCOPED_TRACE(resize ? "resize" : "move");
    VizorDeleteAllTrends(chart, pane);
    place(1, screen(2, 11), screen(7, 17));
    ASSERT_EQ(VizorGetTrendCount(chart), 1);
    CTrend& tool = *graph().trends()[0];
    POINT from = screen(2, 11);
    if (!resize) {
      ASSERT_TRUE(bodyPoint(tool, &from));
    }
    bool called = false;
    host = [&](int32_t code, const VizorTrendChange&) {
      if (code != 8 || called) return;
      called = true;
      EXPECT_EQ(VizorDeleteAllTrends(chart, pane), 1);
    };
    ui::scripted::drag(hwnd(), {from, POINT{from.x + 9, from.y + 7}, POINT{from.x + 15, from.y + 12}});
    host = nullptr;
    EXPECT_TRUE(called);
    EXPECT_EQ(VizorGetTrendCount(chart), 0);
    repaint();
  }
}

// A channel waiting for its third point, or a figure being moved, whose
// graph goes between two stylus events (the host deletes the series or its
// pane): the next events find nothing to finish and the chart
// paints and takes new figures.
TEST_F(TrendTools, AFigureInTheMakingOutlivesItsGraph) {
  enum Removal { kDeleteGraph, kDeleteSecurity, kDeletePane };
  struct Case {
    const char* what;
    bool moving;  // a placed line being dragged, else a channel waiting for its third point
    Removal removal;
  };
  const Case cases[] = {
      {"price graph deleted", false, kDeleteGraph},      {"security deleted", false, kDeleteSecurity},
      {"pane deleted", false, kDeletePane},              {"moved line's graph deleted", true, kDeleteGraph},
      {"moved line's pane deleted", true, kDeletePane},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (chart != nullptr) TearDown();
    chart = nullptr;
    SetUp();
    const POINT a = screen(2, 11), b = screen(6, 16), third = screen(8, 13);
    if (c.moving) {
      place(1, a, b);
      ASSERT_EQ(VizorGetTrendCount(chart), 1);
      POINT body{};
      ASSERT_TRUE(bodyPoint(*graph().trends()[0], &body));
      ui::send_message(hwnd(), ui::wm::lbutton_down, 0, ui::make_lparam(body.x, body.y));
      ui::send_message(hwnd(), ui::wm::mouse_move, ui::mk::lbutton, ui::make_lparam(body.x + 5, body.y + 4));
    } else {
      VizorSetTrendType(chart, 9);
      ui::scripted::drag(hwnd(), {a, b});
      ASSERT_EQ(VizorGetTrendCount(chart), 1);
      ASSERT_TRUE(graph().trends()[0]->thirdPointPending());
    }
    switch (c.removal) {
      case kDeleteGraph: EXPECT_EQ(VizorDeleteGraph(chart, price), 1); break;
      case kDeleteSecurity: EXPECT_EQ(VizorDeleteGraphData(chart, security), 1); break;
      case kDeletePane: EXPECT_EQ(VizorDeletePane(chart, pane), 1); break;
    }
    EXPECT_EQ(VizorGetTrendCount(chart), 0);
    ui::send_message(hwnd(), ui::wm::mouse_move, ui::mk::lbutton, ui::make_lparam(third.x, third.y));
    ui::send_message(hwnd(), ui::wm::lbutton_up, 0, ui::make_lparam(third.x, third.y));
    ui::scripted::tap_at(hwnd(), third);
    repaint();
    EXPECT_EQ(VizorGetTrendCount(chart), 0);
    EXPECT_EQ(object().controller().currentTool(), nullptr);
  }
}

TEST_F(TrendTools, StrokesFromTheRightToolZeroAndShift) {
  // Drawn from right to left: the earlier point comes first.
  place(1, screen(6, 17), screen(2, 13));
  ASSERT_EQ(VizorGetTrendCount(chart), 1);
  EXPECT_TRUE(sameFileTime(info()[0].time1, barTime(2)));
  EXPECT_NEAR(info()[0].price1, 13.0, 0.5);
  // Tool 0 makes nothing; Shift makes a trend line whatever the tool.
  place(0, screen(3, 20), screen(5, 20));
  EXPECT_EQ(VizorGetTrendCount(chart), 1);
  place(0, screen(3, 20), screen(5, 20), nullptr, ui::mk::shift);
  ASSERT_EQ(VizorGetTrendCount(chart), 2);
  EXPECT_EQ(info()[1].type, 1);
  // A stroke that ends where it began leaves nothing but still ends.
  events.clear();
  place(4, screen(7, 14), screen(7, 14));
  EXPECT_EQ(VizorGetTrendCount(chart), 2);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, 6);
}

TEST_F(TrendTools, HoverShowsTheCursorOfThePart) {
  place(1, screen(2, 13), screen(6, 17));
  const CTrend& tool = *graph().trends().at(0);
  POINT body{}, handle{};
  ASSERT_TRUE(bodyPoint(tool, &body));
  ASSERT_TRUE(handlePoint(tool, kPartP1, &handle));
  const auto hover = [&](POINT p, WPARAM keys) {
    ui::send_message(hwnd(), ui::wm::mouse_move, keys, static_cast<LPARAM>((p.y << 16) | p.x));
    return ui::cursor_resource(ui::current_cursor());
  };
  struct Case {
    POINT p;
    WPARAM keys;
    int cursor;  // 0: the arrow
  };
  const Case cases[] = {{body, 0, 202}, {body, ui::mk::control, 201}, {handle, 0, 203},
                        {handle, ui::mk::control, 204}};
  for (const Case& c : cases) {
    const auto resource = hover(c.p, c.keys);
    ASSERT_TRUE(resource.has_value()) << c.cursor;
    EXPECT_EQ(*resource, (ui::CursorResource{"KeldaChart", c.cursor}));
  }
  EXPECT_EQ(object().controller().hoverPart(), kPartP1);
  // Off the tool the hover part is cleared.
  const RECT plot = object().panes()[0]->plotRect();
  hover(POINT{plot.right - 2, plot.top + 2}, 0);
  EXPECT_EQ(object().controller().hoverPart(), kPartNone);
  // Focus loss clears the hover part too.
  hover(body, 0);
  VizorSendMessage(chart, ui::wm::kill_focus, 0, 0);
  EXPECT_EQ(object().controller().hoverPart(), kPartNone);
}

TEST_F(TrendTools, AVerticalLineCrossesEveryPane) {
  const int32_t lower = VizorAddPane(chart);
  VizorAddGraph(chart, security, 2, lower);
  const double halves[] = {0.5, 0.5};
  VizorSetPaneSizes(chart, 2, halves);
  repaint();
  place(2, screen(4, 15), screen(4, 15));
  ASSERT_EQ(object().verticalLines().size(), 1u);
  EXPECT_EQ(object().verticalLines()[0]->segments().size(), 2u);
  const RECT lowerPlot = object().panes()[1]->plotRect();
  const int32_t x = object().verticalLines()[0]->segments()[1].x0;
  int32_t part = 0;
  EXPECT_EQ(object().controller().findTool(POINT{x + 2, (lowerPlot.top + lowerPlot.bottom) / 2}, nullptr, &part),
            object().verticalLines()[0]);
  EXPECT_EQ(part, kPartBody);
}

TEST_F(TrendTools, FiguresOutsideTheVisibleBars) {
  VizorTrendInfo r{};
  r.type = 1;
  r.colour = 0xFF;
  r.penWidth = 1;
  r.time1 = barTime(1), r.time2 = barTime(3), r.price1 = 12, r.price2 = 14;
  VizorTrendInfo across = r;
  across.time2 = barTime(8), across.price2 = 19;
  VizorTrendInfo records[] = {r, across};
  ASSERT_EQ(VizorRestoreSavedTrends(chart, 2, records), 1);
  VizorChartParams p{};
  VizorGetChartParams(chart, &p);
  p.barsPerPage = 4;  // bars 6 to 9 in view
  VizorSetChartParams(chart, &p);
  repaint();
  const auto& trends = graph().trends();
  EXPECT_TRUE(trends[0]->segments().empty());
  ASSERT_EQ(trends[1]->segments().size(), 1u);
  EXPECT_FALSE(trends[1]->segments()[0].startHandle);
  EXPECT_TRUE(trends[1]->segments()[0].endHandle);
  int32_t part = 0;
  const RECT plot = object().panes()[0]->plotRect();
  EXPECT_EQ(object().controller().findTool(POINT{plot.left + 1, plot.bottom - 1}, nullptr, &part), nullptr);
}

TEST_F(TrendTools, AnotherIntervalKeepsTheFiguresAtTheirTimes) {
  place(1, screen(2, 13), screen(6, 17));
  const VizorTrendInfo before = info()[0];
  // The host changes the interval and feeds the bars again.
  VizorChartParams p{};
  VizorGetChartParams(chart, &p);
  p.interval = 2;
  VizorSetChartParams(chart, &p);
  VizorClear(chart, 0, 0);
  for (int i = 0; i < 5; ++i) addBar(i, 2);
  repaint();
  ASSERT_EQ(VizorGetTrendCount(chart), 1);
  const VizorTrendInfo after = info()[0];
  EXPECT_TRUE(sameFileTime(after.time1, before.time1));
  EXPECT_TRUE(sameFileTime(after.time2, before.time2));
  // 10:02 and 10:06 are bars 1 and 3 of the two-minute bars.
  const CTrend& tool = *graph().trends()[0];
  EXPECT_EQ(tool.point(0).bar, 1.0);
  EXPECT_EQ(tool.point(1).bar, 3.0);
  EXPECT_FALSE(tool.segments().empty());
}

TEST_F(TrendTools, ALineDrawnBeyondTheBarsFollowsTheBarsThatArrive) {
  // Ten empty slots after the ten one-minute bars (10:00 to 10:09).
  VizorChartParams p{};
  VizorGetChartParams(chart, &p);
  p.extraIntervals = 10;
  VizorSetChartParams(chart, &p);
  repaint();
  place(1, screen(2.5, 13), screen(19.5, 17));
  ASSERT_EQ(VizorGetTrendCount(chart), 1);
  const CTrend& tool = *graph().trends()[0];
  const auto minute = [](int m) { return at(20240304, 100000 + m * 100); };
  ASSERT_TRUE(tool.beyondBars());
  ASSERT_TRUE(sameFileTime(tool.savedTime(1), minute(18)));  // nine intervals after the last bar
  const auto add = [&](int m) {
    const FILETIME t = minute(m);
    VizorAddOHLCV(chart, security, &t, 20, 21, 19, 20, 5, 1);
  };
  struct Step {
    int minute;     // the bar that arrives
    int anchor;     // P2's anchor afterwards
    double bar;     // P2's bar position afterwards
    bool beyond;
  };
  const Step steps[] = {
      {10, 18, 19, true},  // no break: still eight intervals ahead of 10:10 (n = 11)
      {13, 15, 14, true},  // a break of three intervals: back by three minutes, two ahead of 10:13
      {14, 15, 14, true},  // the shift holds while the session goes on
      {15, 15, 13, true},  // the bars reach the anchor: P2 stands on the 10:15 bar
      {18, 18, 14, false},  // the bars reach the saved time: P2 on its own bar
  };
  for (const Step& step : steps) {
    add(step.minute);
    EXPECT_TRUE(sameFileTime(tool.anchorTime(1), minute(step.anchor))) << step.minute;
    EXPECT_DOUBLE_EQ(tool.point(1).bar, step.bar) << step.minute;
    EXPECT_EQ(tool.beyondBars(), step.beyond) << step.minute;
    EXPECT_TRUE(sameFileTime(tool.anchorTime(0), barTime(2))) << step.minute;
  }
  repaint();
  EXPECT_DOUBLE_EQ(tool.point(1).bar, 14.0);
  EXPECT_TRUE(sameFileTime(info()[0].time2, minute(18)));
  EXPECT_FALSE(tool.segments().empty());
}

TEST_F(TrendTools, AnIntervalChangeKeepsTheFiguresOnTheirBarTimes) {
  place(1, screen(2, 13), screen(6, 17));
  // A second line that ends after the last bar (10:09), at 10:15.
  VizorTrendInfo ahead{};
  ahead.type = 1, ahead.penWidth = 1, ahead.price1 = 12, ahead.price2 = 15;
  ahead.time1 = barTime(1), ahead.time2 = at(20240304, 101500);
  std::vector<VizorTrendInfo> records = info();
  records.push_back(ahead);
  ASSERT_EQ(VizorRestoreSavedTrends(chart, 2, records.data()), 1);
  ASSERT_TRUE(graph().trends()[1]->beyondBars());
  // The host's protocol: announce, change the interval, feed the bars again.
  ASSERT_EQ(VizorStartIntervalChanging(chart), 1);
  VizorChartParams p{};
  VizorGetChartParams(chart, &p);
  p.interval = 2;
  VizorSetChartParams(chart, &p);
  VizorClear(chart, 0, 0);
  for (int i = 0; i < 10; ++i) addBar(i, 2);  // 10:00 to 10:18
  EXPECT_FALSE(object().intervalChangeUnderWay());
  repaint();
  const std::vector<VizorTrendInfo> after = info();
  ASSERT_EQ(after.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_TRUE(sameFileTime(after[k].time1, records[k].time1)) << k;
    EXPECT_TRUE(sameFileTime(after[k].time2, records[k].time2)) << k;
  }
  // 10:02 and 10:06 are bars 1 and 3; 10:01 falls in bar 0 and 10:15 in bar 7.
  const auto& trends = graph().trends();
  EXPECT_EQ(trends[0]->point(0).bar, 1.0);
  EXPECT_EQ(trends[0]->point(1).bar, 3.0);
  EXPECT_EQ(trends[1]->point(0).bar, 0.0);
  EXPECT_EQ(trends[1]->point(1).bar, 7.0);
  EXPECT_FALSE(trends[1]->beyondBars());
}

TEST_F(TrendTools, AFigureMovedToAnotherGraphBelongsToItAfterTheOldOneIsGone) {
  // A horizontal line on the volume graph, moved to the price graph.
  VizorTrendInfo r{};
  r.graphOrdinal = 1, r.type = 3, r.penWidth = 1;
  r.time1 = barTime(2), r.time2 = barTime(6), r.time3 = barTime(6);
  r.bar1 = 2, r.bar2 = 6, r.price1 = r.price2 = 15;
  ASSERT_EQ(VizorRestoreSavedTrends(chart, 1, &r), 1);
  CTrend& tool = *object().findGraphBySeries(volume)->trends().at(0);
  const VizorTrendChange change{tool.id(), price, 0x00FF00, 2};
  ASSERT_EQ(VizorChangeTrendline(chart, 0, &change), 1);
  ASSERT_EQ(graph().trends().size(), 1u);
  EXPECT_EQ(graph().trends()[0].get(), &tool);
  EXPECT_EQ(tool.graph(), &graph());
  EXPECT_EQ(tool.seriesId(), price);

  // The old graph goes; the line is painted, dragged and copied on its new one.
  ASSERT_EQ(VizorDeleteGraph(chart, volume), 1);
  repaint();
  ASSERT_FALSE(tool.segments().empty());
  POINT body{};
  ASSERT_TRUE(bodyPoint(tool, &body));
  ui::scripted::drag(hwnd(), {body, POINT{body.x, body.y + 20}}, ui::mk::control);
  repaint();
  ASSERT_EQ(graph().trends().size(), 2u);
  EXPECT_EQ(graph().trends()[1]->graph(), &graph());
  EXPECT_EQ(VizorGetTrendCount(chart), 2);
}

TEST_F(TrendTools, RecordsFromTheCallerAreChecked) {
  VizorTrendInfo good{};
  good.type = 1, good.penWidth = 1, good.time1 = barTime(1), good.time2 = barTime(3);
  good.price1 = 12, good.price2 = 14;
  ASSERT_EQ(VizorRestoreSavedTrends(chart, 1, &good), 1);
  struct Case {
    const char* what;
    void (*spoil)(VizorTrendInfo&);
  };
  const Case cases[] = {
      {"price not a number", [](VizorTrendInfo& r) { r.price2 = std::numeric_limits<double>::quiet_NaN(); }},
      {"infinite third price", [](VizorTrendInfo& r) { r.price3 = std::numeric_limits<double>::infinity(); }},
      {"negative pen width", [](VizorTrendInfo& r) { r.penWidth = -3; }},
  };
  for (const Case& c : cases) {
    VizorTrendInfo records[] = {good, good};
    c.spoil(records[1]);
    platform::set_last_error(0);
    EXPECT_EQ(VizorRestoreSavedTrends(chart, 2, records), 0) << c.what;
    EXPECT_EQ(platform::get_last_error(), 87u) << c.what;
    EXPECT_EQ(VizorGetTrendCount(chart), 1) << c.what;  // nothing replaced
  }
  // Times far outside the bars and unknown kinds draw without harm.
  VizorTrendInfo far = good;
  far.graphOrdinal = 0;  // the restore above wrote the series id here
  far.type = 77;         // a channel
  far.time1 = FILETIME{0xFFFFFFFF, 0x7FFFFFFF};
  far.time3 = FILETIME{1, 0};
  ASSERT_EQ(VizorRestoreSavedTrends(chart, 1, &far), 1);
  repaint();
  EXPECT_EQ(info()[0].type, 9);
}

}  // namespace
}  // namespace kelda::chart::testing
