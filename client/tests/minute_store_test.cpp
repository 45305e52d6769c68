// The minute store shared by the caller's booking and the bar lines: who
// asks the server, who cancels, when the caller is told, and how a minute
// update stamped inside a minute joins that minute's bar.
#include <gtest/gtest.h>

#include "support/data_lines_fixture.h"

namespace kelda::kelapi::test {
namespace {

uint32_t minute_count() {
  uint32_t count = 0;
  KelapiMinuteRecord* records = nullptr;
  EXPECT_EQ(KelapiGetMinutesEx(1, 2, 0, &count, &records), KELAPI_OK);
  if (records != nullptr) {
    EXPECT_EQ(KelapiFree(records), KELAPI_OK);
  }
  return count;
}

// The caller and a bar line hold one store: one request, a cancel only when
// the last of the two lets go, and the caller told at once of the bars the
// line already had.
TEST_F(DataLinesTest, TheCallerAndABarLineShareOneStoreAndOneRequest) {
  start();
  const int32_t line = register_line(5);
  ASSERT_EQ(KelapiDataLineStart(line), KELAPI_OK);
  history({{100000, 1000}, {100100, 1100}});
  ASSERT_EQ(net->sent(0x802D).size(), 1u);
  EXPECT_TRUE(events(KELAPI_EVENT_NEWMINUTES).empty()) << "the caller booked nothing yet";

  ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
  EXPECT_EQ(net->sent(0x802D).size(), 1u) << "a store the lines hold is not asked for again";
  ASSERT_EQ(events(KELAPI_EVENT_NEWMINUTES).size(), 1u) << "the caller is told of the bars the store holds";
  EXPECT_EQ(events(KELAPI_EVENT_NEWMINUTES).back().wparam, 1u);
  EXPECT_EQ(events(KELAPI_EVENT_NEWMINUTES).back().lparam, 2u);
  EXPECT_EQ(minute_count(), 2u);

  ASSERT_EQ(KelapiUnbookMinutesEx(1, 2), KELAPI_OK);
  EXPECT_TRUE(net->sent(0x802F).empty()) << "the line still holds the minutes";
  net->deliver(0x802C, Msg802C_Tick{1001, 100130, 1200, 1});
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(bars_of(line).back(), "10/12/9/12 v21 @100000") << "the line goes on";
  EXPECT_EQ(events(KELAPI_EVENT_NEWMINUTES).size(), 1u) << "the caller let go";

  // Booked again by the caller, the line's release keeps the store asked for.
  ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
  ASSERT_EQ(KelapiUnregisterDataLine(line), KELAPI_OK);
  EXPECT_TRUE(net->sent(0x802F).empty()) << "the caller still holds the minutes";
  ASSERT_EQ(KelapiUnbookMinutesEx(1, 2), KELAPI_OK);
  EXPECT_EQ(net->sent(0x802F).size(), 1u) << "the last holder's release cancels";
}

// A minute update carries seconds; it belongs to the bar of its minute, so a
// store never holds two bars of one minute, and an update earlier than the
// last bar's minute changes nothing.
TEST_F(DataLinesTest, AMinuteUpdateJoinsTheBarOfItsMinute) {
  start();
  ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
  history({{100000, 1000}, {100100, 1000}});
  net->deliver(0x8092, Msg802B_MinuteBar{1001, 100130, 1000, 1300, 800, 1250, 4});   // 10:01:30
  net->deliver(0x8092, Msg802B_MinuteBar{1001, 100045, 1, 1, 1, 1, 1});              // before the last minute
  net->deliver(0x8092, Msg802B_MinuteBar{1001, 100215, 1250, 1260, 1240, 1255, 2});  // the next minute
  ASSERT_TRUE(net->wait_handled());
  uint32_t count = 0;
  KelapiMinuteRecord* r = nullptr;
  ASSERT_EQ(KelapiGetMinutesEx(1, 2, 0, &count, &r), KELAPI_OK);
  ASSERT_EQ(count, 3u) << "one bar a minute";
  EXPECT_EQ(r[0].low, 9.0) << "the first minute is untouched";
  EXPECT_EQ(r[1].time, 100100);
  EXPECT_EQ(r[1].open, 10.0);
  EXPECT_EQ(r[1].high, 13.0);
  EXPECT_EQ(r[1].low, 8.0);
  EXPECT_EQ(r[1].close, 12.5);
  EXPECT_EQ(r[1].volume, 14);
  EXPECT_EQ(r[2].time, 100200);
  EXPECT_EQ(r[2].open, 12.5);
  EXPECT_EQ(r[2].volume, 2);
  ASSERT_EQ(KelapiFree(r), KELAPI_OK);
}

}  // namespace
}  // namespace kelda::kelapi::test
