// A trading day that opens at 23:58 and passes midnight: the server stamps
// everything after 00:00:00 with the trading date (20240105) all the same.
// The minute store, the bar, tick and parameter lines and the reads of the
// minutes order a moment after midnight after 23:59 of the same trading day,
// live, after a lost link and after a restart; lines of days still file it
// under the trading day.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/data_lines_fixture.h"

namespace kelda::kelapi::test {
namespace {

class PastMidnightTest : public DataLinesTest {
 protected:
  // Every bar a line delivered, as "date time close".
  std::vector<std::string> moments_of(int32_t id) const {
    std::vector<std::string> out;
    for (const auto& d : delivered) {
      if (d.id == id) out.push_back(std::to_string(d.bar.date) + " " + std::to_string(d.bar.time) + " " +
                                    std::to_string(static_cast<int>(d.bar.close)));
    }
    return out;
  }
  // The last bar a line delivered at each moment, in the order delivered.
  std::vector<std::string> last_of_each(int32_t id) const {
    std::vector<std::string> out;
    for (const std::string& m : moments_of(id)) {
      const std::string when = m.substr(0, m.rfind(' '));
      if (!out.empty() && out.back().substr(0, out.back().rfind(' ')) == when) {
        out.back() = m;
      } else {
        out.push_back(m);
      }
    }
    return out;
  }
  // KelapiGetMinutesEx from a time: "time close" of each bar.
  std::vector<std::string> minutes_from(int32_t from) {
    uint32_t count = 0;
    KelapiMinuteRecord* records = nullptr;
    EXPECT_EQ(KelapiGetMinutesEx(1, 2, from, &count, &records), KELAPI_OK);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) {
      out.push_back(std::to_string(records[i].time) + " " + std::to_string(static_cast<int>(records[i].close)));
    }
    if (records != nullptr) {
      EXPECT_EQ(KelapiFree(records), KELAPI_OK);
    }
    return out;
  }
  void tick(int32_t time, int32_t price) { net->deliver(0x802C, Msg802C_Tick{1001, time, price, 1}); }
  // The link lost and the next link's server in a new trading session
  // (another key, trading day `date`).
  void next_trading_session(int32_t date) {
    EXPECT_EQ(net->raise(kNetEventClosed), 0);
    const std::size_t started = events(KELAPI_EVENT_START).size();
    ASSERT_EQ(connect(), KELAPI_OK);
    Msg803D_SessionInfo info{};
    info.head.session_id = 1;
    std::strcpy(info.text, "session text");
    net->deliver(0x803D, info);
    Msg0022_TradingSession session{};
    std::strcpy(session.key, "the next trading day");
    session.trade_date = date;
    net->deliver(0x22, session);
    ASSERT_TRUE(net->wait_handled());
    net->clear_sent();
    net->deliver(0x803C, class_description(5, "CLS"));
    ASSERT_TRUE(net->wait_handled());
    confirm_securities({1000, 1001});
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, started + 1));
  }
  // A history of minutes the server stamps with `date`.
  void dated_history(int32_t date, const std::vector<std::pair<int32_t, int32_t>>& bars) {
    net->deliver(0x802E, Word32{1001});
    for (const auto& [time, price] : bars) {
      net->deliver(0x8063, Msg8063_MinuteBar{1001, date, time, price, price + 100, price - 100, price, 10});
    }
    net->deliver(0x8030, Word32{1001});
    ASSERT_TRUE(net->wait_handled());
  }
};

TEST_F(PastMidnightTest, MinutesTicksAndBarsAfterMidnightFollowTheDaysLastMinute) {
  start();
  ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
  const int32_t ticks = register_line(0);
  const int32_t minutes = register_line(1);
  const int32_t days = register_line(-1);
  for (int32_t id : {ticks, minutes, days}) ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  history({{235800, 1000}, {235900, 1100}});
  trade(0, 235830, 1000);
  trade(1, 235910, 1100);
  trade(2, 10, 1200);
  trade(3, 110, 1300);
  tick(10, 1200);
  tick(110, 1300);
  ASSERT_TRUE(net->wait_handled());

  EXPECT_EQ(moments_of(ticks), (std::vector<std::string>{"20240105 235830 10", "20240105 235910 11",
                                                         "20240106 10 12", "20240106 110 13"}));
  EXPECT_EQ(last_of_each(minutes), (std::vector<std::string>{"20240105 235800 10", "20240105 235900 11",
                                                              "20240106 0 12", "20240106 100 13"}));
  EXPECT_EQ(last_of_each(days), (std::vector<std::string>{"20240105 0 13"})) << "one bar of the trading day";
  const std::vector<std::string> day{"235800 10", "235900 11", "0 12", "100 13"};
  EXPECT_EQ(minutes_from(0), day);
  EXPECT_EQ(minutes_from(235900), (std::vector<std::string>(day.begin() + 1, day.end())));
  EXPECT_EQ(minutes_from(100), (std::vector<std::string>{"100 13"})) << "00:01 is after midnight";

  // The journal gives the day back in its order after a restart.
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  ASSERT_EQ(init(0, 0), KELAPI_OK);
  EXPECT_EQ(minutes_from(0), day);
}

// After a link lost past midnight the server answers the minutes request
// (which names 23:59, the minute before the last held) with the whole day
// again, with the minutes after the one named, or with nothing and goes on
// with ticks: none of these erases
// the day before midnight, and the store and the bar line end with every
// minute in its place.
enum class Answer { whole_day, after_the_named, ticks_only };
class LinkLostPastMidnight : public PastMidnightTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(LinkLostPastMidnight, TheDayBeforeMidnightStays) {
  const Answer answer = GetParam();
  {
    start();
    ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
    const int32_t minutes = register_line(1);
    ASSERT_EQ(KelapiDataLineStart(minutes), KELAPI_OK);
    history({{235800, 1000}, {235900, 1100}, {0, 1200}});
    reconnect();
    ASSERT_TRUE(net->wait_sent(0x802D));
    EXPECT_EQ(net->sent(0x802D).back().as<Msg802D_MinutesRequest>().last_time, 235900);
    ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
    switch (answer) {
      case Answer::whole_day: history({{235800, 1000}, {235900, 1100}, {0, 1200}, {100, 1300}}); break;
      case Answer::after_the_named: history({{0, 1200}, {100, 1300}}); break;
      case Answer::ticks_only:
        history({});
        tick(110, 1300);
        break;
    }
    tick(210, 1400);
    ASSERT_TRUE(net->wait_handled());
    EXPECT_EQ(minutes_from(0),
              (std::vector<std::string>{"235800 10", "235900 11", "0 12", "100 13", "200 14"}));
    const std::vector<std::string> line = last_of_each(minutes);
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line.back(), "20240106 200 14");
    EXPECT_EQ(line.at(line.size() - 2), "20240106 100 13");
  }
}

// The minutes are the trading day's: the next trading session's store holds
// that day's minutes alone (the day before's 00:00, on the calendar's next
// day, is no minute of it before its 23:58), asked for from none, while a
// bar line keeps the days it showed and goes on with the new one.
TEST_F(PastMidnightTest, ANewTradingSessionsMinutesAreThatDaysAlone) {
  start();
  ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
  const int32_t minutes = register_line(1);
  ASSERT_EQ(KelapiDataLineStart(minutes), KELAPI_OK);
  history({{235800, 1000}, {235900, 1100}, {0, 1200}});
  next_trading_session(20240106);
  ASSERT_TRUE(net->wait_sent(0x802D));
  EXPECT_EQ(net->sent(0x802D).back().as<Msg802D_MinutesRequest>().last_time, 0);
  dated_history(20240106, {{235800, 2000}});
  EXPECT_EQ(minutes_from(0), (std::vector<std::string>{"235800 20"}));
  const std::vector<std::string> line = last_of_each(minutes);
  EXPECT_EQ(line, (std::vector<std::string>{"20240105 235800 10", "20240105 235900 11", "20240106 0 12",
                                            "20240106 235800 20"}));
}

// A minute cut by a lost link comes whole from a server that answers the
// minutes request with the minutes after the one it names, or from it on, or
// with the whole day: the request names the last minute held whole (the one
// before the last), and the store and the bar line end as the server's day.
class CutMinute : public PastMidnightTest, public ::testing::WithParamInterface<int> {};

TEST_P(CutMinute, ComesWholeWhateverTheServerReadsInTheRequest) {
  const int reading = GetParam();  // 0 the whole day, 1 from the named minute, 2 after it
  start();
  ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
  const int32_t minutes = register_line(1);
  ASSERT_EQ(KelapiDataLineStart(minutes), KELAPI_OK);
  // The server's day: 23:59, 00:00 and 00:01; the link is lost while the
  // client holds 00:01 as it stood then (close 12, which ends at 13).
  const std::vector<std::pair<int32_t, int32_t>> day{{235900, 1000}, {0, 1100}, {100, 1300}};
  history({{235900, 1000}, {0, 1100}, {100, 1200}});
  reconnect();
  ASSERT_TRUE(net->wait_sent(0x802D));
  const int32_t named = net->sent(0x802D).back().as<Msg802D_MinutesRequest>().last_time;
  std::vector<std::pair<int32_t, int32_t>> answer = day;
  if (reading != 0) {
    const auto it = std::find_if(day.begin(), day.end(), [&](const auto& m) { return m.first == named; });
    if (named != 0 && it != day.end()) answer.assign(reading == 1 ? it : it + 1, day.end());
  }
  dated_history(20240105, answer);
  EXPECT_EQ(minutes_from(0), (std::vector<std::string>{"235900 10", "0 11", "100 13"})) << "named " << named;
  const std::vector<std::string> line = last_of_each(minutes);
  EXPECT_EQ(line, (std::vector<std::string>{"20240105 235900 10", "20240106 0 11", "20240106 100 13"}));
}

INSTANTIATE_TEST_SUITE_P(Readings, CutMinute, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<int>& info) {
  return info.param == 0 ? std::string("WholeDay") : info.param == 1 ? "FromTheNamed" : "AfterTheNamed";
});

INSTANTIATE_TEST_SUITE_P(Answers, LinkLostPastMidnight,
                         ::testing::Values(Answer::whole_day, Answer::after_the_named, Answer::ticks_only),
                         [](const ::testing::TestParamInfo<Answer>& info) {
                           switch (info.param) {
                             case Answer::whole_day: return "WholeDay";
                             case Answer::after_the_named: return "AfterTheNamed";
                             default: return "TicksOnly";
                           }
                         });

// The values of "last" after midnight go after the day's 23:58 and 23:59.
TEST_F(PastMidnightTest, ParameterValuesAfterMidnightFollowTheDaysLast) {
  start();
  values_of_bbb();
  int32_t id = 0;
  ASSERT_EQ(KelapiRegisterDataLineParam(1, 2, 0, "last", record_bar, 77, &id), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  value(0, 235820, 1000);
  value(1, 235920, 1100);
  value(2, 15, 1200);
  EXPECT_EQ(moments_of(id), (std::vector<std::string>{"20240105 235820 10", "20240105 235920 11",
                                                       "20240106 15 12"}));
}

// A line of "last" started after midnight holds no value from before it:
// what the library holds of the day (its all trades, a minute store) tells
// that the day opened at 23:58, and the line's values go on the calendar's
// next day. A day that opens at 10:00 keeps every value on its trading
// date, one before the first trade too.
struct LateLineCase {
  const char* name;
  bool minutes;  // the day known from a minute store, else from the all trades
  std::vector<std::pair<int32_t, int32_t>> day;     // the day's trades (or minutes) before the line
  std::vector<std::pair<int32_t, int32_t>> values;  // the line's values after its start
  std::vector<std::string> expected;
};
void PrintTo(const LateLineCase& c, std::ostream* out) { *out << c.name; }

class ParameterLineStartedLate : public PastMidnightTest, public ::testing::WithParamInterface<LateLineCase> {};

TEST_P(ParameterLineStartedLate, FilesItsValuesOnTheDayTheLibraryHolds) {
  const LateLineCase& c = GetParam();
  start();
  values_of_bbb();
  if (c.minutes) {
    ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
    net->deliver(0x802E, Word32{1001});
    for (const auto& [time, price] : c.day) minute(0x8063, time, price, 10);
    net->deliver(0x8030, Word32{1001});
  } else {
    ASSERT_EQ(KelapiBookAllTrades(0), KELAPI_OK);
    int32_t sequence = 0;
    for (const auto& [time, price] : c.day) trade(sequence++, time, price);
  }
  ASSERT_TRUE(net->wait_handled());
  int32_t id = 0;
  ASSERT_EQ(KelapiRegisterDataLineParam(1, 2, 0, "last", record_bar, 77, &id), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  int32_t entry = 0;
  for (const auto& [time, price] : c.values) value(entry++, time, price);
  EXPECT_EQ(moments_of(id), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Days, ParameterLineStartedLate,
    ::testing::Values(
        LateLineCase{"PastMidnightByTheAllTrades",
                     false,
                     {{235830, 1000}, {235910, 1100}, {5, 1200}},
                     {{7, 1200}, {20, 1300}},
                     {"20240106 7 12", "20240106 20 13"}},
        LateLineCase{"PastMidnightByTheMinutes",
                     true,
                     {{235800, 1000}, {235900, 1100}, {0, 1200}},
                     {{7, 1200}, {20, 1300}},
                     {"20240106 7 12", "20240106 20 13"}},
        // The value of a moment past midnight may come before the trade rows
        // of that moment: the day's first trade, late in the evening, places it.
        LateLineCase{"AheadOfTheMidnightTradesByTheAllTrades",
                     false,
                     {{235830, 1000}, {235910, 1100}},
                     {{0, 1200}, {20, 1300}},
                     {"20240106 0 12", "20240106 20 13"}},
        LateLineCase{"AheadOfTheMidnightMinutesByTheMinutes",
                     true,
                     {{235800, 1000}, {235900, 1100}},
                     {{7, 1200}, {20, 1300}},
                     {"20240106 7 12", "20240106 20 13"}},
        // An evening session's value before its first trade stays on the
        // trading date; one past midnight goes to the next.
        LateLineCase{"EveningSessionByTheAllTrades",
                     false,
                     {{190005, 1000}, {200000, 1100}},
                     {{185950, 1000}, {13000, 1200}},
                     {"20240105 185950 10", "20240106 13000 12"}},
        LateLineCase{"TenOClockByTheAllTrades",
                     false,
                     {{100005, 1000}, {120000, 1100}},
                     {{95950, 1000}, {140000, 1300}},
                     {"20240105 95950 10", "20240105 140000 13"}},
        LateLineCase{"TenOClockByTheMinutes",
                     true,
                     {{100000, 1000}, {120000, 1100}},
                     {{95950, 1000}, {140000, 1300}},
                     {"20240105 95950 10", "20240105 140000 13"}}),
    [](const ::testing::TestParamInfo<LateLineCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelda::kelapi::test
