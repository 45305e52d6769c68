// The series base and the bar-aligned series: ids, links, deletion, the
// recalculation cycle, the parameter protocol, percent of base, the
// trading-hours filter and the value lookups.
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "chart/data_price.h"
#include "chart/data_volume.h"
#include "chart/graph.h"
#include "chart/wide_text.h"
#include "chart_fixture.h"
#include "render_fixture.h"

namespace kelda::chart::testing {
namespace {

using platform::get_last_error;
using platform::set_last_error;

// A series that combines two sources and records the ranges it computed.
class TwoSourceProbe final : public CDataCommon {
 public:
  // The two addSource calls make the probe a dependent of both series, so each of their
  // notifyDependents calls reaches calculate below.
  TwoSourceProbe(CChart& chart, CData& a, CData& b) : CDataCommon(chart, 0, 2) {
    addSource(&a);
    addSource(&b);
  }
  // takeSourceNotice lets the body run only once every source has sent a notice, and it hands on
  // the range of the last one. For example, notices (0,3) from a and then (2,3) from b give a
  // single run with first = 2.
  void calculate(int first, int last) override {
    if (!takeSourceNotice(first, last)) return;
    ++runs;
    lastFirst = first;
    // The range is passed on unchanged, so anything built on the probe recalculates over the same
    // bars.
    updateHasData(first, last);
    notifyDependents(first, last);
  }
  // runs counts the calculations that got past takeSourceNotice.
  int runs = 0;
  // lastFirst starts at -2, which no call in these tests passes, so a run that never happened
  // cannot be mistaken for one. A full recalculation passes -1.
  int lastFirst = -2;
};

// The fixture's security series already holds id 1, so the first graph gets 2; once 2 is deleted,
// the next graph gets 3 rather than taking 2 again.
TEST_F(ChartFixture, SeriesIdsStartAtOneAndAreNeverReused) {
  EXPECT_EQ(security, 1);
  const int32_t price = VizorAddGraph(chart, security, 1, pane);
  EXPECT_EQ(price, 2);
  ASSERT_EQ(VizorDeleteGraph(chart, price), 1);
  EXPECT_EQ(VizorAddGraph(chart, security, 2, pane), 3);
}

// Ten bars exist before the series is added, so the new series starts with ten points; each is
// empty but carries its bar's time.
TEST_F(ChartFixture, NewSeriesGetsOneEmptyPointPerBar) {
  for (int i = 0; i < 10; ++i) bar(at(20090304, 100000 + i * 100), i);
  const int32_t other = VizorAddGraphData(chart);
  ASSERT_EQ(series(other).points().size(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(series(other).isPointEmpty(i), 1);
  EXPECT_TRUE(sameFileTime(series(other).points()[9].time, barTime(9)));
}

TEST_F(ChartFixture, AddGraphRefusesUnknownTypesAndPanes) {
  set_last_error(0);
  // Each of these type codes is refused with a 0 id and the same error code, and nothing is added.
  for (int32_t type : {0, -1, 14, 15, 32, 39, 43, 45}) {
    EXPECT_EQ(VizorAddGraph(chart, security, type, pane), 0) << type;
    EXPECT_EQ(get_last_error(), 87u);
  }
  // An unknown pane (pane + 5) and an unknown source id (77) are refused in the same way, so the
  // list still holds only the security series.
  EXPECT_EQ(VizorAddGraph(chart, security, 1, pane + 5), 0);
  EXPECT_EQ(VizorAddGraph(chart, 77, 1, pane), 0);
  EXPECT_EQ(object().seriesList().size(), 1u);
  // The Elder-ray query names no Elder-ray series here: 0 without a code.
  set_last_error(0);
  EXPECT_EQ(VizorAddGraph(chart, 0, 25, security), 0);
  EXPECT_EQ(get_last_error(), 0u);
}

// The bar at 10:05 arrives first and the one at 10:00 second; the derived series still end up
// ordered by time, with the later-added bar at index 0.
TEST_F(ChartFixture, DerivedSeriesFollowItsSourceThroughArrivals) {
  const int32_t price = VizorAddGraph(chart, security, 1, pane);
  const int32_t volume = VizorAddGraph(chart, security, 2, pane);
  bar(at(20090304, 100500), 10);
  bar(at(20090304, 100000), 20);  // inserted before
  const PointVector& p = series(price).points();
  ASSERT_EQ(p.size(), 2);
  EXPECT_EQ(p[0].open, 20.0);
  EXPECT_EQ(p[1].open, 10.0);
  EXPECT_EQ(p[1].close, 11.0);
  EXPECT_TRUE(sameFileTime(p[0].time, at(20090304, 100000)));
  EXPECT_EQ(series(volume).points()[0].close, 10.0);
  EXPECT_EQ(series(volume).isNotVolume(), 0);
  EXPECT_EQ(series(price).isSingleValue(), 0);
  EXPECT_EQ(series(price).hasData(), 1);
  double mn = 0, mx = 0;
  EXPECT_EQ(series(price).getMinMax(0, &mn, &mx, nullptr), 1);
  EXPECT_EQ(mn, 10.0);
  EXPECT_EQ(mx, 21.0);
  EXPECT_EQ(series(price).getMinMax(1, &mn, &mx, nullptr), 1);
  EXPECT_EQ(mn, 11.0);
  EXPECT_EQ(series(price).lastVisibleValue(), 11.0);
}

TEST_F(ChartFixture, ClearedSourceTakesItsDependentsWithIt) {
  const int32_t price = VizorAddGraph(chart, security, 1, pane);
  // The volume series takes the price series as its source, so clearing the security has to empty
  // two levels of dependents.
  const int32_t volume = VizorAddGraph(chart, price, 2, pane);  // a chain: security -> price -> volume
  bar(at(20090304, 100000), 10);
  bar(at(20090304, 100100), 11);
  ASSERT_EQ(VizorClear(chart, security, 0), 1);  // without recalculation
  EXPECT_EQ(barCount(), 0);
  EXPECT_EQ(series(price).points().size(), 0);
  EXPECT_EQ(series(volume).points().size(), 0);
  // Reloaded bars stand alone: no old point lingers between them.
  bar(at(20090304, 100030), 12);
  ASSERT_EQ(series(price).points().size(), 1);
  EXPECT_EQ(series(price).points()[0].open, 12.0);
}

TEST_F(ChartFixture, DeletingASeriesDeletesItsDependentsAndTheirs) {
  const int32_t price = VizorAddGraph(chart, security, 1, pane);
  VizorAddGraph(chart, price, 2, pane);
  VizorAddGraph(chart, price, 1, pane);
  const int32_t volume = VizorAddGraph(chart, security, 2, pane);
  ASSERT_EQ(object().seriesList().size(), 5u);
  // Deleting price also removes the two series built on it, so 5 series become 2: the security and
  // the volume series, which hangs off the security directly.
  ASSERT_EQ(VizorDeleteGraphData(chart, price), 1);
  ASSERT_EQ(object().seriesList().size(), 2u);
  EXPECT_NE(object().findSeries(volume), nullptr);
  // The price id is already gone, so a second delete fails and sets the error code.
  EXPECT_EQ(VizorDeleteGraphData(chart, price), 0);
  EXPECT_EQ(get_last_error(), 87u);
  // Deleting the security takes everything computed from it.
  ASSERT_EQ(VizorDeleteGraph(chart, security), 1);
  EXPECT_TRUE(object().seriesList().empty());
}

TEST_F(ChartFixture, CompanionsAreDeletedAsOneGroup) {
  // A composite's drawn line lists the composite, which lists its parts.
  CData& composite = *object().findSeries(VizorAddGraph(chart, security, 1, pane));
  CData& line = *object().findSeries(VizorAddGraph(chart, security, 2, pane));
  CData& hidden = *object().findSeries(VizorAddGraph(chart, security, 2, pane));
  // The companion links are set up in both directions, and the line names the composite as its
  // owner, the way a drawn line of a composite is linked.
  composite.addCompanion(&line);
  composite.addCompanion(&hidden);
  line.addCompanion(&composite);
  line.setOwnerId(composite.id());
  // Deleting the line pulls in the composite through the companion and owner links, and the
  // composite's other companion, hidden, goes with it; only the security remains.
  ASSERT_EQ(VizorDeleteGraph(chart, line.id()), 1);
  ASSERT_EQ(object().seriesList().size(), 1u);
  EXPECT_EQ(object().seriesList()[0]->id(), security);
}

TEST_F(ChartFixture, TwoSourceSeriesWaitsForTheSecondNotice) {
  const int32_t a = VizorAddGraph(chart, security, 1, pane);
  const int32_t b = VizorAddGraph(chart, security, 2, pane);
  for (int i = 0; i < 4; ++i) bar(at(20090304, 100000 + i * 100), i);
  auto* probe = std::make_unique<TwoSourceProbe>(object(), *object().findSeries(a), *object().findSeries(b)).release();
  // A notice from source a alone is held back: the probe has not yet heard from b.
  series(a).calculate(0, 3);
  EXPECT_EQ(probe->runs, 0);
  series(b).calculate(2, 3);
  EXPECT_EQ(probe->runs, 1);
  EXPECT_EQ(probe->lastFirst, 2);  // the range of the second notice
  // A full cycle from the security notifies the probe through both a and b, yet the probe runs
  // once, moving runs from 1 to 2.
  series(security).calculate(-1, -1);  // one cycle reaches it through both sources
  EXPECT_EQ(probe->runs, 2);
  EXPECT_EQ(probe->lastFirst, -1);
}

TEST_F(ChartFixture, ParameterProtocolOfThePlainSeries) {
  const int32_t price = VizorAddGraph(chart, security, 1, pane);
  VizorGraphParams g{};
  ASSERT_EQ(VizorGetGraphParams(chart, price, &g, nullptr, 0), 1);
  EXPECT_EQ(g.colour, 0x7F007Fu);
  EXPECT_EQ(std::u16string(g.legend), u"Graph's legend");
  EXPECT_EQ(g.scaleSide, 1);
  // A security series has no graph: nothing written, success.
  VizorGraphParams untouched{};
  untouched.penWidth = 77;
  // penWidth is preset to 77 to show that the block is left untouched when there is no graph to
  // read.
  ASSERT_EQ(VizorGetGraphParams(chart, security, &untouched, nullptr, 0), 1);
  EXPECT_EQ(untouched.penWidth, 77);
  // Style 6 is refused and style 11 is accepted, so the set has to check the style before storing
  // anything.
  g.style = 6;
  EXPECT_EQ(VizorSetGraphParams(chart, price, &g, nullptr, 0), 0);
  EXPECT_EQ(get_last_error(), 87u);
  g.style = 11;
  g.colour = 0x123456;
  EXPECT_EQ(VizorSetGraphParams(chart, price, &g, nullptr, 0), 1);
  VizorGraphParams back{};
  VizorGetGraphParams(chart, price, &back, nullptr, 0);
  EXPECT_EQ(back.colour, 0x123456u);
  // Check-only changes nothing, not even the graph block.
  g.colour = 0x654321;
  EXPECT_EQ(series(price).setParams(&g, nullptr, 0, 1, 1), 1);
  VizorGetGraphParams(chart, price, &back, nullptr, 0);
  EXPECT_EQ(back.colour, 0x123456u);
  // Bad arguments at the entry.
  char block[4];
  // The calls that follow cover a null graph block, a size of 4 given with a null extra block, a
  // negative size, and the unknown id 99; each returns 0.
  EXPECT_EQ(VizorGetGraphParams(chart, price, nullptr, nullptr, 0), 0);
  EXPECT_EQ(VizorGetGraphParams(chart, price, &g, nullptr, 4), 0);
  EXPECT_EQ(VizorSetGraphParams(chart, price, &g, block, -1), 0);
  EXPECT_EQ(VizorSetGraphParams(chart, 99, &g, nullptr, 0), 0);
  EXPECT_EQ(get_last_error(), 87u);
}

TEST_F(ChartFixture, PercentOfBaseAppliesToPriceAndVolume) {
  const int32_t price = VizorAddGraph(chart, security, 1, pane);
  const int32_t volume = VizorAddGraph(chart, security, 2, pane);
  const FILETIME t = at(20090304, 100000);
  // The bar is open 100, high 110, low 95, close 105 with volume 200, so at a base of 100 the
  // close maps to (105 - 100) / 100 * 100 = 5 and the low to -5.
  VizorAddOHLCV(chart, security, &t, 100, 110, 95, 105, 200, 1);
  VizorGraphParams g = defaultGraphParams();
  g.percentMode = 1;
  g.percentBase = 100.0;
  ASSERT_EQ(VizorSetGraphParams(chart, price, &g, nullptr, 0), 1);
  const DataPoint& p = series(price).points()[0];
  EXPECT_DOUBLE_EQ(p.close, 5.0);
  EXPECT_DOUBLE_EQ(p.low, -5.0);
  EXPECT_DOUBLE_EQ(p.volume, 100.0);  // (200 - 100) / 100 * 100
  ASSERT_EQ(VizorSetGraphParams(chart, volume, &g, nullptr, 0), 1);
  // For the volume series the close holds the volume: (200 - 100) / 100 * 100 = 100.
  EXPECT_DOUBLE_EQ(series(volume).points()[0].close, 100.0);
  EXPECT_DOUBLE_EQ(series(volume).points()[0].volume, 1.0);
  g.percentBase = 1e-8;  // |base| below 1e-7: every value 0, volume 1
  ASSERT_EQ(VizorSetGraphParams(chart, price, &g, nullptr, 0), 1);
  // p still refers to the same point, which now holds the recomputed values.
  EXPECT_EQ(p.close, 0.0);
  EXPECT_EQ(p.volume, 1.0);
}

TEST_F(ChartFixture, TradingHoursFilter) {
  CDataCommon& s = series(security);
  // The point is stamped 19:00; only its valid flag and its volume are changed before each check.
  DataPoint p = makeEmptyPoint(at(20090304, 190000), 0);
  p.valid = 1;
  p.volume = 0.0;
  EXPECT_EQ(s.pointPasses(&p), 0);  // without volume never
  p.volume = 1.0;
  EXPECT_EQ(s.pointPasses(&p), 1);
  VizorChartParams c = params();
  // A day range from 09:30 to 18:45 leaves out the 19:00 point.
  c.mode = VIZOR_MODE_DAY_RANGE, c.interval = 5, c.from = at(20090101, 93000), c.to = at(20090101, 184500);
  ASSERT_EQ(VizorSetChartParams(chart, &c), 1);
  EXPECT_EQ(s.pointPasses(&p), 0);
  // With the end moved to midnight, the 19:00 point passes again.
  c.to = at(20090601, 0);
  ASSERT_EQ(VizorSetChartParams(chart, &c), 1);
  EXPECT_EQ(s.pointPasses(&p), 1);
  // Once the point is marked invalid, it fails even inside the hours.
  p.valid = 0;
  EXPECT_EQ(s.pointPasses(&p), 0);
}

TEST_F(ChartFixture, SetPointValuesReportsChangesAndReplacesExtraData) {
  bar(at(20090304, 100000), 10);
  CDataCommon& s = series(security);
  const char extra[3] = {1, 2, 3};
  // The values equal the bar's own, so the call reports no change (0), yet the extra block is
  // still stored.
  EXPECT_EQ(s.setPointValues(0, 10, 11, 10, 11, 10, extra, 3), 0);  // same values
  ASSERT_EQ(s.points()[0].extraSize, 3);
  EXPECT_EQ(static_cast<const char*>(s.points()[0].extra)[2], 3);
  // The changed second value makes the call return 1. A null extra block with size 0 leaves the
  // stored block in place.
  EXPECT_EQ(s.setPointValues(0, 10, 12, 10, 11, 10, nullptr, 0), 1);
  EXPECT_EQ(s.points()[0].extraSize, 3);  // no new block: the old one stays
  // Index 5 lies past the only point, so nothing is set and the call returns 0.
  EXPECT_EQ(s.setPointValues(5, 1, 1, 1, 1, 1, nullptr, 0), 0);
}

// With a 5-minute interval, 10:12:37 falls after the 10:10 bar within its interval, so that bar is
// found and 10:10:00 is reported; at 12:00 no bar covers the moment.
TEST_F(ChartFixture, ValuesAtTimeFindsTheBarOfTheInterval) {
  const int32_t price = VizorAddGraph(chart, security, 1, pane);
  setInterval(5);
  bar(at(20090304, 100500), 10);
  bar(at(20090304, 101000), 20);
  VizorPointValues values[2];
  VizorCandleQuery query{0, 0, values};
  ASSERT_EQ(VizorGetCandleEx(chart, price, 20090304, 101237, &query), 1);
  EXPECT_EQ(query.lineCount, 1);
  EXPECT_EQ(query.timeOfDay, 101000);
  EXPECT_EQ(values[0].open, 20.0);
  EXPECT_EQ(std::u16string(values[0].legend), u"Graph's legend");
  set_last_error(0);
  EXPECT_EQ(VizorGetCandleEx(chart, price, 20090304, 120000, &query), 0);
  EXPECT_EQ(get_last_error(), 1168u);
  // A graph shift of 1 reports the valid bar before.
  VizorGraphParams g = defaultGraphParams();
  // With a shift of 1, the query at 10:12:37 reports the 10:05 bar. The 10:05 bar is index 0 and
  // has nothing before it, so asking at 10:05 fails.
  g.shiftFlag = 1, g.shift = 1;
  VizorSetGraphParams(chart, price, &g, nullptr, 0);
  ASSERT_EQ(VizorGetCandleEx(chart, price, 20090304, 101237, &query), 1);
  EXPECT_EQ(values[0].open, 10.0);
  EXPECT_EQ(VizorGetCandleEx(chart, price, 20090304, 100500, &query), 0);  // leads off the series
  VizorCandleQuery noArray{0, 0, nullptr};
  // A query with no value array is refused with an error, even at a time that finds a bar.
  EXPECT_EQ(VizorGetCandleEx(chart, price, 20090304, 101237, &noArray), 0);
  EXPECT_EQ(get_last_error(), 87u);
}

// A bar keeps the time it is added with; the bar that holds a moment is the
// latest at or before it within its interval, so each bar added inside an
// interval is read back by VizorGetCandleEx at its own time (and by
// VizorGetCandle at its exact time).
TEST_F(ChartFixture, BarsAddedInsideAnIntervalAreReadBackAtTheirTimes) {
  // Each case holds two bar times and three query times: one that reaches each bar, and one before
  // the first bar that reaches none.
  const struct {
    int32_t interval;
    int32_t first, second;  // the two bars' times of day
    int32_t askFirst, askSecond, askNone;  // times that find each, and one that finds none
    int32_t secondTime;  // the time of day VizorGetCandleEx reports for the second
  } cases[] = {
      {1, 101237, 101252, 101240, 101259, 101236, 101252},
      {5, 101237, 101400, 101300, 101459, 101000, 101400},
      {-1, 184500, 190000, -2, 0, -2, 0},  // day bars: the date finds the day's latest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval);
    // Tearing down and setting up again gives each case a fresh chart, so bars from the previous
    // interval do not remain.
    ChartFixture::TearDown();
    ChartFixture::SetUp();
    const int32_t price = VizorAddGraph(chart, security, 1, pane);
    setInterval(c.interval);
    ASSERT_EQ(bar(at(20090304, c.first), 10), 1);
    ASSERT_EQ(bar(at(20090304, c.second), 20), 1);
    EXPECT_EQ(barCount(), 2);
    VizorPointValues values[1];
    VizorCandleQuery query{0, 0, values};
    // -2 skips the first-bar checks for day bars, where a date finds only that day's latest bar.
    if (c.askFirst != -2) {
      ASSERT_EQ(VizorGetCandleEx(chart, price, 20090304, c.askFirst, &query), 1);
      EXPECT_EQ(values[0].open, 10.0);
      EXPECT_EQ(query.timeOfDay, c.first);
      set_last_error(0);
      EXPECT_EQ(VizorGetCandleEx(chart, price, 20090304, c.askNone, &query), 0);
      EXPECT_EQ(get_last_error(), 1168u);
    }
    ASSERT_EQ(VizorGetCandleEx(chart, price, 20090304, c.askSecond, &query), 1);
    EXPECT_EQ(values[0].open, 20.0);
    EXPECT_EQ(query.timeOfDay, c.secondTime);
    // VizorGetCandle is asked on the security series at each bar's exact time, with the FILETIME
    // split into its low and high halves.
    for (const auto& [time, open] : {std::pair{c.first, 10.0}, std::pair{c.second, 20.0}}) {
      const FILETIME t = at(20090304, time);
      double o = 0, h = 0, l = 0, cl = 0, v = 0;
      ASSERT_EQ(VizorGetCandle(chart, security, t.dwLowDateTime, t.dwHighDateTime, &o, &h, &l, &cl, &v), 1);
      EXPECT_EQ(o, open);
    }
  }
}

TEST_F(ChartFixture, WeekBarsAreFoundFromAnyDayOfTheirWeek) {
  const int32_t price = VizorAddGraph(chart, security, 1, pane);
  setInterval(-2);
  // The week bar is stamped on Sunday 2009-03-01, and a query on Saturday 2009-03-07 at noon still
  // finds it, reporting time of day 0.
  bar(at(20090301), 10);  // the week's bar, stamped on its Sunday
  ASSERT_EQ(barCount(), 1);
  VizorPointValues values[1];
  VizorCandleQuery query{0, 0, values};
  EXPECT_EQ(VizorGetCandleEx(chart, price, 20090307, 120000, &query), 1);  // the Saturday of that week
  EXPECT_EQ(query.timeOfDay, 0);
}

// Day and week bars are found from the date alone: a time of day that names
// no time (hour 24, minute 60, negative) does not hide the bar.
TEST_F(ChartFixture, DayAndWeekBarsTakeMidnightWhateverTheTime) {
  const struct {
    int32_t interval;
    int32_t date;
  } charts[] = {{-1, 20090304}, {-2, 20090305}};
  for (const auto& c : charts) {
    SCOPED_TRACE(c.interval);
    ChartFixture::TearDown();
    ChartFixture::SetUp();
    const int32_t price = VizorAddGraph(chart, security, 1, pane);
    setInterval(c.interval);
    // The week chart stamps its bar on Sunday 2009-03-01 but is queried from Thursday 2009-03-05.
    bar(at(c.interval == -1 ? 20090304 : 20090301), 10);
    for (const int32_t time : {0, 120000, 240000, 236000, 999999, -1}) {
      VizorPointValues values[1];
      VizorCandleQuery query{0, 7, values};
      EXPECT_EQ(VizorGetCandleEx(chart, price, c.date, time, &query), 1) << time;
      EXPECT_EQ(query.timeOfDay, 0) << time;
      EXPECT_EQ(values[0].open, 10.0) << time;
    }
    VizorPointValues values[1];
    VizorCandleQuery query{0, 0, values};
    // A month of 13 names no date, so nothing is found.
    EXPECT_EQ(VizorGetCandleEx(chart, price, 20091304, 0, &query), 0) << "month 13";
  }
}

TEST_F(ChartFixture, LineCountAndPreviousPrice) {
  int32_t count = 0;
  // The security series reports one line. A null output or the unknown id 9 returns 0.
  ASSERT_EQ(VizorGetLineCount(chart, security, &count), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(VizorGetLineCount(chart, security, nullptr), 0);
  EXPECT_EQ(VizorGetLineCount(chart, 9, &count), 0);
  // Before any call to VizorSetPrevPrice, the previous price reads -1.0.
  EXPECT_EQ(object().findSeries(security)->previousPrice(), -1.0);
  EXPECT_EQ(VizorSetPrevPrice(chart, security, 12.5), 1);
  EXPECT_EQ(object().findSeries(security)->previousPrice(), 12.5);
  EXPECT_EQ(VizorSetPrevPrice(chart, 9, 1.0), 0);
  EXPECT_EQ(get_last_error(), 87u);
}

TEST_F(ChartFixture, RedrawRecalculatesOneOrEverySeries) {
  const int32_t price = VizorAddGraph(chart, security, 1, pane);
  // Added with a third argument of 0, the bar leaves the price point empty until something
  // recalculates it.
  bar(at(20090304, 100000), 10, 0);
  EXPECT_EQ(series(price).isPointEmpty(0), 1);
  // Redrawing the unknown id 999 still returns 1 but recalculates nothing. Id 0 recalculates every
  // series and fills the point.
  EXPECT_EQ(VizorRedraw(chart, 999), 1);
  EXPECT_EQ(series(price).isPointEmpty(0), 1);
  EXPECT_EQ(VizorRedraw(chart, 0), 1);
  EXPECT_EQ(series(price).isPointEmpty(0), 0);
}

TEST_F(ChartFixture, FiftySecuritySeriesAtMost) {
  // The loop starts at 1 because the fixture's security series already counts toward the limit.
  for (int i = 1; i < VIZOR_MAX_SECURITY_SERIES; ++i) ASSERT_NE(VizorAddGraphData(chart), 0);
  set_last_error(0);
  EXPECT_EQ(VizorAddGraphData(chart), 0);
  EXPECT_EQ(get_last_error(), 1381u);
  // Derived series have their own, wider bound.
  EXPECT_NE(VizorAddGraph(chart, security, 1, pane), 0);
}

}  // namespace
}  // namespace kelda::chart::testing

namespace kelda::chart::testing {
namespace {

// outermostOwner follows the owner links line -> middle -> outer. A series with no owner, and the
// unknown id 99, come back as themselves.
TEST_F(ChartFixture, DoubleTapReportsTheOutermostOwner) {
  CData& outer = *object().findSeries(VizorAddGraph(chart, security, 1, pane));
  CData& middle = *object().findSeries(VizorAddGraph(chart, security, 2, pane));
  CData& line = *object().findSeries(VizorAddGraph(chart, security, 2, pane));
  line.setOwnerId(middle.id());
  middle.setOwnerId(outer.id());
  EXPECT_EQ(object().outermostOwner(line.id()), outer.id());
  EXPECT_EQ(object().outermostOwner(outer.id()), outer.id());
  EXPECT_EQ(object().outermostOwner(99), 99);
}

TEST(WideText, CopiesAtMostNMinusOneAndTerminates) {
  // The buffer is filled with 'x' first, so an unterminated copy would show.
  char16_t out[4] = {u'x', u'x', u'x', u'x'};
  // With n = 4, only "abc" fits before the terminator. A null source or destination returns null.
  EXPECT_EQ(copyWideText(out, u"abcdef", 4), out);
  EXPECT_EQ(std::u16string(out), u"abc");
  EXPECT_EQ(copyWideText(out, nullptr, 4), nullptr);
  EXPECT_EQ(copyWideText(nullptr, u"a", 4), nullptr);
  const char16_t field[2] = {u'p', u'q'};  // no NUL in the field
  // The field holds no terminator; two characters are copied and the result is still terminated.
  copyWideField(out, 4, field, 2);
  EXPECT_EQ(std::u16string(out), u"pq");
}

}  // namespace
}  // namespace kelda::chart::testing

namespace kelda::chart::testing {
namespace {

// A graph shift anywhere in the integer range: the value range, the lookups
// and a paint of the series find nothing beyond the bars and never overflow.
TEST_F(RenderFixture, GraphShiftAtTheIntegerLimits) {
  // Twelve bars at indices 0 to 11 open at 10 to 21.
  for (int i = 0; i < 12; ++i) bar(at(20090304, 100000 + i * 100), 10 + i);
  // Any of these shifts moves index 5 outside 0..11. For example, 5 - 11 = -6 and 5 + 11 = 16, and
  // the extremes would overflow if added naively.
  for (int32_t shift : {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 11, -11}) {
    SCOPED_TRACE(shift);
    VizorGraphParams g = graph(price).params();
    g.shiftFlag = 1;
    g.shift = shift;
    ASSERT_EQ(VizorSetGraphParams(chart, price, &g, nullptr, 0), 1);
    double mn = 0.0, mx = 0.0;
    series(price).getMinMax(0, &mn, &mx, &g);
    // Because every shift leaves the range, no valid point is found and the result is -1.
    EXPECT_EQ(series(price).findValidPoint(5, &graph(price), series(price).points()), -1);
    VizorPointValues values[1];
    VizorCandleQuery query{0, 0, values};
    // 10:05 is bar 5, so the lookup fails in the same way.
    EXPECT_EQ(VizorGetCandleEx(chart, price, 20090304, 100500, &query), 0);
    // Style 6, which a set refuses, is left out; each remaining style is painted once per shift.
    for (int32_t style : {1, 2, 3, 4, 5, 7}) {
      setStyle(price, style);
      render();
    }
  }
}

}  // namespace
}  // namespace kelda::chart::testing
