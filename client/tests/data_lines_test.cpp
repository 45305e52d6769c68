// Minute bars and data lines through the library's real handler table:
// tick lines fed by all trades, bar lines built from the minute history and
// live ticks, shared lines, windows, and what a reconnect delivers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "bars/archive.h"
#include "support/data_lines_fixture.h"

namespace kelda::kelapi::test {
namespace {

TEST_F(DataLinesTest, RegistrationsAreCheckedAndTickSeriesShareOneLine) {
  start();
  int32_t id = 0;
  EXPECT_EQ(KelapiRegisterDataLine(1, 2, -4, record_bar, 77, &id), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiRegisterDataLine(1, 2, 0, record_bar, 77, nullptr), KELAPI_E_POINTER);
  EXPECT_EQ(KelapiRegisterDataLine(1, 2, 0, nullptr, 77, &id), KELAPI_E_POINTER);
  EXPECT_EQ(KelapiRegisterDataLine(1, 3, 0, record_bar, 77, &id), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiRegisterDataLine(2, 1, 0, record_bar, 77, &id), KELAPI_E_INVALIDARG);

  const int32_t first = register_line(0);
  EXPECT_EQ(first, 1);
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(net->sent(0x75).size(), 1u) << "a tick line asks for the feed";
  const int32_t second = register_line(0);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(KelapiDataLineSetOption(first, 5, 0), KELAPI_E_INVALID_LENGTH);
  EXPECT_EQ(KelapiDataLineSetOption(99, 1, 0), KELAPI_E_INVALID_LENGTH);
  EXPECT_EQ(KelapiDataLineStart(99), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiSetDataLineArchiveSize(0), KELAPI_E_INVALID_LENGTH);
  EXPECT_EQ(KelapiSetDataLineArchiveSize(10), KELAPI_OK);

  ASSERT_EQ(KelapiDataLineStart(first), KELAPI_OK);
  trade(0, 100000, 1000);
  trade(1, 100000, 1100);  // the same second: 1 ms later
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(bars_of(first), (std::vector<std::string>{"10/10/10/10 v1 @100000", "11/11/11/11 v1 @100000"}));
  EXPECT_TRUE(bars_of(second).empty()) << "not started";

  // The second subscriber gets the history when it starts; the first gets
  // nothing twice.
  ASSERT_EQ(KelapiDataLineStart(second), KELAPI_OK);
  EXPECT_EQ(bars_of(second).size(), 2u);
  EXPECT_EQ(bars_of(first).size(), 2u);
  trade(2, 100001, 1200);
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(bars_of(first).size(), 3u);
  EXPECT_EQ(bars_of(second).size(), 3u);

  // One id goes: the line stays; the last goes: the feed is cancelled.
  ASSERT_EQ(KelapiUnregisterDataLine(first), KELAPI_OK);
  trade(3, 100002, 1300);
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(bars_of(second).size(), 4u);
  EXPECT_TRUE(net->sent(0x76).empty());
  ASSERT_EQ(KelapiUnregisterDataLine(second), KELAPI_OK);
  ASSERT_EQ(KelapiUnregisterDataLine(second), KELAPI_OK) << "an unknown id changes nothing";
  EXPECT_EQ(net->sent(0x76).size(), 1u);
}

TEST_F(DataLinesTest, WindowsApplyWithinEveryDay) {
  start();
  const int32_t id = register_line(0);
  ASSERT_EQ(KelapiDataLineSetOption(id, KELAPI_DATALINE_FROM_TIME, 100000), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineSetOption(id, KELAPI_DATALINE_TO_TIME, 120000), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  int32_t s = 0;
  for (int32_t t : {95959, 100000, 115959, 120000, 120001}) trade(s++, t, 1000);
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(bars_of(id).size(), 3u);
  EXPECT_EQ(delivered.front().bar.time, 100000u);
  EXPECT_EQ(delivered.back().bar.time, 120000u);
}

TEST_F(DataLinesTest, BarLinesAreBuiltFromTheMinuteHistoryAndLiveTicks) {
  start();
  const int32_t five = register_line(5);
  ASSERT_EQ(KelapiDataLineStart(five), KELAPI_OK);
  const int32_t fifteen = register_line(15);
  ASSERT_EQ(KelapiDataLineStart(fifteen), KELAPI_OK);
  ASSERT_EQ(net->sent(0x802D).size(), 1u) << "the security's minutes are asked for once";
  EXPECT_EQ(net->sent(0x802D).at(0).as<Msg802D_MinutesRequest>().security_id, 1001);

  net->deliver(0x802C, Msg802C_Tick{1001, 100030, 5000, 1});  // while the history is pending: ignored
  history({{100000, 1000}, {100400, 1100}, {100500, 1200}});
  EXPECT_EQ(bars_of(five), (std::vector<std::string>{"10/12/9/11 v20 @100000", "12/13/11/12 v10 @100500"}));
  EXPECT_EQ(bars_of(fifteen), (std::vector<std::string>{"10/13/9/12 v30 @100000"}));

  // A live tick in the last minute updates both lines' last bars.
  net->deliver(0x802C, Msg802C_Tick{1001, 100510, 1400, 2});
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(bars_of(five).back(), "12/14/11/14 v12 @100500");
  EXPECT_EQ(bars_of(fifteen).back(), "10/14/9/14 v32 @100000");

  // One of two lines of the security goes: the minutes stay booked.
  ASSERT_EQ(KelapiUnregisterDataLine(fifteen), KELAPI_OK);
  EXPECT_TRUE(net->sent(0x802F).empty());
  net->deliver(0x802C, Msg802C_Tick{1001, 101000, 1500, 1});
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(bars_of(five).back(), "15/15/15/15 v1 @101000");
  ASSERT_EQ(KelapiUnregisterDataLine(five), KELAPI_OK);
  EXPECT_EQ(net->sent(0x802F).size(), 1u);
}

// A server whose day began again after a lost link sends minutes earlier
// than the lost session's last: its first bar, as history or as a tick after
// an empty history, replaces the lost session's later minutes, and the bar
// line follows the new session's market.
class DayBegunAgain : public DataLinesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DayBegunAgain, TheNewSessionsMinutesReplaceTheLostSessionsLaterOnes) {
  const bool as_history = GetParam();
  start();
  const int32_t bars = register_line(5);
  ASSERT_EQ(KelapiDataLineStart(bars), KELAPI_OK);
  history({{100000, 1000}, {101500, 1100}});
  ASSERT_EQ(bars_of(bars).back(), "11/12/10/11 v10 @101500");
  reconnect();
  ASSERT_TRUE(net->wait_handled());
  if (as_history) {
    history({{100000, 1300}});
  } else {
    history({});
  }
  net->deliver(0x802C, Msg802C_Tick{1001, 100100, 1500, 1});
  ASSERT_TRUE(net->wait_handled());
  const std::string last = bars_of(bars).back();
  EXPECT_NE(last.find("/15 v"), std::string::npos) << last;
  EXPECT_NE(last.find("@100000"), std::string::npos) << last;
}

INSTANTIATE_TEST_SUITE_P(FirstBar, DayBegunAgain, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AsHistory" : "AsTick";
                         });

TEST_F(DataLinesTest, AReconnectResumesTickAndBarLinesWithoutRepeatingABar) {
  start();
  const int32_t ticks = register_line(0);
  const int32_t bars = register_line(5);
  ASSERT_EQ(KelapiDataLineStart(ticks), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(bars), KELAPI_OK);
  trade(0, 100000, 1000);
  history({{100000, 1000}});
  ASSERT_EQ(bars_of(ticks).size(), 1u);
  ASSERT_EQ(bars_of(bars).size(), 1u);

  net->clear_sent();
  reconnect();
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(net->sent(0x75).size(), 1u) << "the tick line's feed resumes";
  EXPECT_EQ(net->sent(0x75).at(0).as<Word32>().value, 1);
  ASSERT_EQ(net->sent(0x802D).size(), 1u) << "the bar line's minutes are asked for again";
  // One minute held, which the lost link may have cut short: the whole day.
  EXPECT_EQ(net->sent(0x802D).at(0).as<Msg802D_MinutesRequest>().last_time, 0);

  trade(0, 100000, 1000);  // repeated: ignored
  trade(1, 100100, 1100);
  history({{100000, 1000}, {100600, 1300}});  // the same first bar, one new
  EXPECT_EQ(bars_of(ticks).size(), 2u);
  EXPECT_EQ(bars_of(bars), (std::vector<std::string>{"10/11/9/10 v10 @100000", "13/14/12/13 v10 @100500"}));
}

// A booking of minutes whose request the link refused (for a cause other
// than a full send queue, which keeps it) is answered so and leaves nothing
// booked: booking again asks the server again.
TEST_F(DataLinesTest, AMinutesBookingTheLinkRefusedIsAnsweredAndAsksWhenBookedAgain) {
  start();
  net->fail_sends_after(0);
  EXPECT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_E_CONNECT_FAILED);
  net->fail_sends_after(-1);
  ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
  EXPECT_EQ(net->sent(0x802D).size(), 1u) << "the server was never asked";
}

// A bar line registered while the link's send queue is full (the server
// reads nothing): its minutes and archive requests are kept and reach the
// server, in their order, once the queue has room, without the line being
// registered again.
TEST_F(DataLinesTest, ABarLineRegisteredWhileTheSendQueueIsFullAsksOnceTheQueueHasRoom) {
  start();
  ASSERT_EQ(KelapiSetDataLineArchiveSize(2), KELAPI_OK);
  int32_t id = 0;
  net->fail_sends_after(0, std::string(kSendQueueFullReason));
  ASSERT_EQ(KelapiRegisterDataLineEx(1, 2, 5, record_bar, 77, &id, 1), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  ASSERT_TRUE(net->wait_refused(1));
  EXPECT_TRUE(net->sent(0x802D).empty());
  net->fail_sends_after(-1);
  ASSERT_TRUE(wait_sent(0x802D)) << "the minutes were never asked for";
  ASSERT_TRUE(wait_sent(0x8031)) << "the archive was never asked for";
  std::vector<uint16_t> order;
  for (const auto& m : net->sent()) {
    if (m.id == 0x802D || m.id == 0x8031) order.push_back(m.id);
  }
  EXPECT_EQ(order, (std::vector<uint16_t>{0x802D, 0x8031}));
}

// A bar line whose minutes request the link refused holds the store all
// the same; the next booking of the store asks the server again.
TEST_F(DataLinesTest, MinutesWhoseRequestForALineTheLinkRefusedAreAskedForAtTheNextBooking) {
  start();
  int32_t id = 0;
  net->fail_sends_after(0);
  ASSERT_EQ(KelapiRegisterDataLine(1, 2, 5, record_bar, 77, &id), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  ASSERT_TRUE(net->wait_refused(1));
  net->fail_sends_after(-1);
  ASSERT_TRUE(net->sent(0x802D).empty());
  ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
  EXPECT_EQ(net->sent(0x802D).size(), 1u) << "the server was never asked";
  ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
  EXPECT_EQ(net->sent(0x802D).size(), 1u) << "booking twice asks once";
}

TEST_F(DataLinesTest, MinuteBarsAreBookedMergedAndReadFromATime) {
  start();
  ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
  ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
  EXPECT_EQ(net->sent(0x802D).size(), 1u) << "booking twice asks once";
  EXPECT_EQ(KelapiBookMinutesEx(1, 3), KELAPI_E_INVALIDARG);
  history({{100000, 1000}, {100400, 1000}});
  net->deliver(0x802C, Msg802C_Tick{1001, 100515, 10000, 2});
  net->deliver(0x802C, Msg802C_Tick{1001, 100540, 9800, 1});
  net->deliver(0x802C, Msg802C_Tick{1001, 100300, 1, 1});  // older than the last bar
  net->deliver(0x8092, Msg802B_MinuteBar{1001, 100600, 9000, 9100, 8900, 9050, 7});
  ASSERT_TRUE(net->wait_handled());
  EXPECT_FALSE(events(KELAPI_EVENT_NEWMINUTES).empty());
  EXPECT_EQ(events(KELAPI_EVENT_NEWMINUTES).back().wparam, 1u);
  EXPECT_EQ(events(KELAPI_EVENT_NEWMINUTES).back().lparam, 2u);

  uint32_t count = 0;
  KelapiMinuteRecord* records = nullptr;
  EXPECT_EQ(KelapiGetMinutesEx(1, 2, 0, nullptr, &records), KELAPI_E_POINTER);
  ASSERT_EQ(KelapiGetMinutesEx(1, 2, 100500, &count, &records), KELAPI_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(records[0].time, 100500);
  EXPECT_EQ(records[0].open, 100.0);
  EXPECT_EQ(records[0].high, 100.0);
  EXPECT_EQ(records[0].low, 98.0);
  EXPECT_EQ(records[0].close, 98.0);
  EXPECT_EQ(records[0].volume, 3);
  EXPECT_EQ(records[1].time, 100600);
  EXPECT_EQ(records[1].close, 90.5);
  ASSERT_EQ(KelapiFree(records), KELAPI_OK);
  ASSERT_EQ(KelapiGetMinutesEx(1, 2, 0, &count, &records), KELAPI_OK);
  EXPECT_EQ(count, 4u);
  ASSERT_EQ(KelapiFree(records), KELAPI_OK);
  EXPECT_EQ(KelapiUnbookMinutesEx(1, 1), KELAPI_OK) << "releasing what was never booked makes no store";
  EXPECT_TRUE(net->sent(0x802F).empty());
  EXPECT_EQ(KelapiGetMinutesEx(1, 1, 0, &count, &records), KELAPI_E_NOT_BOOKED);
  EXPECT_EQ(records, nullptr);

  // The journal gives the bars back after a restart.
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  ASSERT_EQ(init(0, 0), KELAPI_OK);
  ASSERT_EQ(KelapiGetMinutesEx(1, 2, 0, &count, &records), KELAPI_OK);
  EXPECT_EQ(count, 4u);
  ASSERT_EQ(KelapiFree(records), KELAPI_OK);
  ASSERT_EQ(KelapiUnbookMinutesEx(1, 2), KELAPI_E_NOT_CONNECTED);
}

TEST(ArchiveFileName, CodesMapToSafeStableNames) {
  EXPECT_EQ(archive_file_name("CLS", "SEC1", 5), "CLS_SEC1_5.dat");
  EXPECT_EQ(archive_file_name("CLS", "SEC1", -1), "CLS_SEC1_day.dat");
  EXPECT_EQ(archive_file_name("CLS", "SEC1", -2), "CLS_SEC1_week.dat");
  EXPECT_EQ(archive_file_name("CLS", "SEC1", -3), "CLS_SEC1_month.dat");
  EXPECT_EQ(archive_file_name("CLS", "SEC1", -1, "PRM"), "CLS_SEC1_PRM_day.dat");
  EXPECT_EQ(archive_file_name("CLS", "SEC1", 5, "A_B"), "CLS_SEC1_A%5FB_5.dat");
  EXPECT_EQ(archive_file_name("../..", "A_B", 60), "%2E%2E%2F%2E%2E_A%5FB_60.dat");
  EXPECT_NE(archive_file_name("A_B", "C", 5), archive_file_name("A", "B_C", 5)) << "no two series share a file";
}

// An archive request the link refused (for a cause other than a full send
// queue, which keeps it) gets no answer: the line is built without it rather
// than waiting for good.
TEST_F(DataLinesTest, ABarLineWhoseArchiveRequestTheLinkRefusedIsBuiltWithoutIt) {
  start();
  ASSERT_EQ(KelapiSetDataLineArchiveSize(2), KELAPI_OK);
  int32_t id = 0;
  net->fail_sends_after(1);  // the minutes go out, the archive request does not
  ASSERT_EQ(KelapiRegisterDataLine(1, 2, 5, record_bar, 77, &id), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  ASSERT_TRUE(net->wait_refused(1));
  net->fail_sends_after(-1);
  ASSERT_EQ(net->sent(0x802D).size(), 1u);
  EXPECT_TRUE(net->sent(0x8031).empty());
  history({{100000, 1000}});
  EXPECT_EQ(bars_of(id), (std::vector<std::string>{"10/11/9/10 v10 @100000"})) << "the line waits for good";
}

TEST_F(DataLinesTest, TheArchiveCompletesBarLinesAndOutlivesARestart) {
  start();
  ASSERT_EQ(KelapiSetDataLineArchiveSize(2), KELAPI_OK);
  int32_t id = 0;
  ASSERT_EQ(KelapiRegisterDataLine(1, 2, 5, record_bar, 77, &id), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  ASSERT_EQ(net->sent(0x8031).size(), 1u);
  const auto request = net->sent(0x8031).at(0).as<Msg8031_HistoryRequest>();
  EXPECT_EQ(request.security_id, 1001);
  EXPECT_EQ(request.parameter_code, -1);
  EXPECT_EQ(request.period, 5);
  EXPECT_EQ(request.date, 0) << "no file: from the start";
  history({{100000, 1000}});
  EXPECT_TRUE(bars_of(id).empty()) << "the archive has not answered yet";

  archive_reply(5, {{100000, 500}}, 3);  // says three, holds one: ignored
  EXPECT_TRUE(bars_of(id).empty());
  archive_reply(5, {{100000, 500}, {100500, 600}, {101000, 700}, {101000, 800}});
  EXPECT_EQ(bars_of(id), (std::vector<std::string>{"6/7/5/6 v7 @100500", "7/8/6/7 v7 @101000",
                                                   "10/11/9/10 v10 @100000"}))
      << "the newest two of the archive (a repeated time ignored on a minute series), then today's minutes";
  const std::string file = "archive/CLS_BBB_5.dat";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 41u + 2 * 48u);

  // A restart in the same session uses the file without asking.
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  delivered.clear();
  net->clear_sent();
  ASSERT_EQ(init(0, 0), KELAPI_OK);
  session(false);
  ASSERT_EQ(KelapiRegisterDataLine(1, 2, 5, record_bar, 77, &id), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  EXPECT_TRUE(net->sent(0x8031).empty());
  history({{100000, 1000}});
  EXPECT_EQ(bars_of(id).size(), 3u);

  // A file of another version is deleted and the series asked for anew.
  ASSERT_EQ(KelapiUnregisterDataLine(id), KELAPI_OK);
  ASSERT_EQ(KelapiClearArchive(), KELAPI_OK);
  EXPECT_FALSE(std::filesystem::exists(file));
  std::ofstream(file, std::ios::binary).write("\x02\0\0\0", 4);
  std::filesystem::create_directory("archive/sub");
  ASSERT_EQ(KelapiRegisterDataLine(1, 2, 5, record_bar, 77, &id), KELAPI_OK);
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_EQ(net->sent(0x8031).size(), 1u);
  EXPECT_EQ(net->sent(0x8031).at(0).as<Msg8031_HistoryRequest>().date, 0);
  ASSERT_EQ(KelapiClearArchive(), KELAPI_OK);
  EXPECT_TRUE(std::filesystem::exists("archive/sub")) << "folders are left alone";
  EXPECT_EQ(KelapiClearDataLineArchive(1, 3, 5), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiClearDataLineArchive(1, 2, 5), KELAPI_OK);
}

// With the flag to free archive bars once saved, an archive answer that
// comes before the line can be built lives only in its file: the line is
// built from today's minutes alone. Without it the line starts with the
// archive.
struct ArchiveBarsCase {
  uint32_t flags;
  bool freed;
};
class ArchiveBarsAfterSave : public DataLinesTest, public ::testing::WithParamInterface<ArchiveBarsCase> {};

TEST_P(ArchiveBarsAfterSave, ArchiveBarsAreFreedOnceSavedOnlyUnderTheirFlag) {
  start(GetParam().flags);
  int32_t id = 0;
  ASSERT_EQ(KelapiRegisterDataLine(1, 2, 5, record_bar, 77, &id), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  archive_reply(5, {{100000, 500}, {100500, 600}});
  EXPECT_EQ(std::filesystem::file_size("archive/CLS_BBB_5.dat"), 41u + 2 * 48u) << "saved either way";
  history({{100000, 1000}, {101500, 1100}});
  std::vector<std::string> closes;
  for (const Delivered& d : delivered) closes.push_back(std::to_string(d.bar.date) + "@" + std::to_string(d.bar.time));
  if (GetParam().freed) {
    EXPECT_EQ(closes, (std::vector<std::string>{"20240105@100000", "20240105@101500"}));
  } else {
    EXPECT_EQ(closes, (std::vector<std::string>{"20240104@100000", "20240104@100500", "20240105@100000",
                                                "20240105@101500"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ArchiveBarsAfterSave,
    ::testing::Values(ArchiveBarsCase{0, false}, ArchiveBarsCase{KELAPI_INIT_FREE_DATA_LINE_BARS, true},
                      ArchiveBarsCase{KELAPI_INIT_READ_ONCE_ALL, true},
                      // The other tables' flags leave the bars alone.
                      ArchiveBarsCase{KELAPI_INIT_READ_ONCE | KELAPI_INIT_READ_ONCE_TRADES |
                                          KELAPI_INIT_READ_ONCE_NEWS_BODY,
                                      false}));

// After a restart the journal's minutes of the session before stand in the
// line until the server's day, begun again, sends an earlier minute: the
// line is then built again, and the archive it was built on (taken from its
// entry when the line became ready) must stay in it.
TEST_F(DataLinesTest, ABarLineKeepsItsArchiveWhenTheDayBeginsAgainUnderIt) {
  start();
  int32_t id = 0;
  ASSERT_EQ(KelapiRegisterDataLine(1, 2, 5, record_bar, 77, &id), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  archive_reply(5, {{100000, 500}, {100500, 600}});
  history({{100000, 1000}, {101500, 1100}});
  ASSERT_EQ(bars_of(id).size(), 4u);

  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  delivered.clear();
  ASSERT_EQ(init(0, 0), KELAPI_OK);
  session(false);
  ASSERT_EQ(KelapiRegisterDataLine(1, 2, 5, record_bar, 77, &id), KELAPI_OK);
  history({});  // the new day has no minutes yet
  net->deliver(0x802C, Msg802C_Tick{1001, 100005, 1500, 1});
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  std::vector<std::string> when;
  for (const Delivered& d : delivered) when.push_back(std::to_string(d.bar.date) + "@" + std::to_string(d.bar.time));
  EXPECT_EQ(when, (std::vector<std::string>{"20240104@100000", "20240104@100500", "20240105@100000"}));
  EXPECT_EQ(bars_of(id).back(), "15/15/15/15 v1 @100000") << "the new day's first bar";
}

// An archive file as the library writes it: version, session stamp, bars.
void write_archive_file(const std::string& path, const char* stamp,
                        std::initializer_list<std::pair<uint32_t, double>> bars) {
  std::ofstream out(path, std::ios::binary);
  const uint32_t version = 1;
  char key[37] = {};
  std::strncpy(key, stamp, sizeof key - 1);
  out.write(reinterpret_cast<const char*>(&version), 4).write(key, sizeof key);
  for (const auto& [date, close] : bars) {
    const double v[5] = {close, close, close, close, 1};
    const uint32_t when[2] = {date, 0};
    out.write(reinterpret_cast<const char*>(v), sizeof v).write(reinterpret_cast<const char*>(when), sizeof when);
  }
}

// The closes of the bars of an archive file, "close@date".
std::vector<std::string> archive_closes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(41);
  std::vector<std::string> out;
  double v[5];
  uint32_t when[2];
  while (in.read(reinterpret_cast<char*>(v), sizeof v) && in.read(reinterpret_cast<char*>(when), sizeof when)) {
    out.push_back(std::to_string(static_cast<int>(v[3])) + "@" + std::to_string(when[0]));
  }
  return out;
}

TEST_F(DataLinesTest, AnArchiveFileOfAnEarlierSessionIsCompletedFromItsLastBar) {
  start();
  std::filesystem::create_directory("archive");
  write_archive_file("archive/CLS_BBB_month.dat", "OLDKEY", {{20231201, 40}, {20240101, 41}});
  int32_t id = 0;
  ASSERT_EQ(KelapiRegisterDataLine(1, 2, -3, record_bar, 77, &id), KELAPI_OK);
  ASSERT_EQ(net->sent(0x8031).size(), 1u);
  const auto request = net->sent(0x8031).at(0).as<Msg8031_HistoryRequest>();
  EXPECT_EQ(request.period, -3);
  EXPECT_EQ(request.date, 20240101) << "from the file's last bar";
  EXPECT_EQ(request.time, 0);

  // A reply bar at the time of the last one replaces it on a monthly series
  // and is ignored on a daily one; the file is written anew with this
  // session's stamp.
  archive_reply(-3, {{0, 5000}, {0, 6000}});
  EXPECT_EQ(archive_closes("archive/CLS_BBB_month.dat"),
            (std::vector<std::string>{"40@20231201", "41@20240101", "60@20240104"}));
  ASSERT_EQ(KelapiRegisterDataLine(1, 2, -1, record_bar, 77, &id), KELAPI_OK);
  archive_reply(-1, {{0, 5000}, {0, 6000}});
  EXPECT_EQ(archive_closes("archive/CLS_BBB_day.dat"), (std::vector<std::string>{"50@20240104"}));
  std::ifstream in("archive/CLS_BBB_day.dat", std::ios::binary);
  char stamp[41] = {};
  in.read(stamp, sizeof stamp);
  EXPECT_STREQ(stamp + 4, "KEY1");
}

TEST_F(DataLinesTest, ParameterLinesFollowTheValuesOfOneParameter) {
  start();
  values_of_bbb();
  int32_t id = 0;
  const struct {
    const char* name;
    int32_t period;
    KelapiDataLineCallback callback;
    KelapiResult result;
  } refusals[] = {
      {nullptr, 0, record_bar, KELAPI_E_INVALIDARG}, {"", 0, record_bar, KELAPI_E_INVALIDARG},
      {"zzz", 0, record_bar, KELAPI_E_INVALIDARG},   {"LAST", -4, record_bar, KELAPI_E_INVALIDARG},
      {"last", 0, nullptr, KELAPI_E_POINTER},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(KelapiRegisterDataLineParam(1, 2, r.period, r.name, r.callback, 77, &id), r.result) << r.name;
  }
  EXPECT_EQ(KelapiRegisterDataLineParam(1, 2, 0, "last", record_bar, 77, nullptr), KELAPI_E_POINTER);

  // Period 0: one bar per value, those of one second 1 ms apart.
  value(1, 100010, 10000);
  ASSERT_EQ(KelapiRegisterDataLineParam(1, 2, 0, "LAST", record_bar, 77, &id), KELAPI_OK) << "any case";
  int32_t other = 0;
  ASSERT_EQ(KelapiRegisterDataLineParam(1, 1, 0, "last", record_bar, 77, &other), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(other), KELAPI_OK);
  value(2, 100010, 10500);
  value(3, 100020, 0);  // zero is no value of "last"
  EXPECT_EQ(bars_of(id), (std::vector<std::string>{"100/100/100/100 v1 @100010", "105/105/105/105 v1 @100010"}));
  EXPECT_TRUE(bars_of(other).empty()) << "values of another security";
  EXPECT_TRUE(net->sent(0x8031).empty()) << "period 0 has no archive";
}

TEST_F(DataLinesTest, ParameterSeriesLiveInTheArchiveAndARefillCountsNothingTwice) {
  start();
  values_of_bbb();
  value(1, 100010, 10000);
  int32_t id = 0;
  ASSERT_EQ(KelapiRegisterDataLineParam(1, 2, 5, "last", record_bar, 77, &id), KELAPI_OK);
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  ASSERT_EQ(net->sent(0x8031).size(), 1u);
  const auto request = net->sent(0x8031).at(0).as<Msg8031_HistoryRequest>();
  EXPECT_EQ(request.security_id, 1001);
  EXPECT_EQ(request.parameter_code, 0) << "the parameter's number in its class";
  value(2, 100200, 10200);
  EXPECT_TRUE(bars_of(id).empty()) << "the archive has not answered yet";

  archive_reply(5, {{100500, 600}}, 0, 7);  // no parameter numbered 7: ignored
  EXPECT_TRUE(bars_of(id).empty());
  archive_reply(5, {{100000, 500}, {100500, 600}}, 0, 0);
  EXPECT_EQ(bars_of(id), (std::vector<std::string>{"5/6/4/5 v7 @100000", "6/7/5/6 v7 @100500",
                                                   "100/102/100/102 v2 @100000"}))
      << "yesterday's archive, then today's values merged into their bucket";
  const std::string file = "archive/CLS_BBB_last_5.dat";
  ASSERT_TRUE(std::filesystem::exists(file));

  // A value of a later bucket, then the confirmation that ends a refresh of
  // the class's values: the line is built anew and nothing has changed.
  delivered.clear();
  value(3, 100500, 9900);
  EXPECT_EQ(bars_of(id), (std::vector<std::string>{"99/99/99/99 v1 @100500"}));
  delivered.clear();
  net->deliver(0x8048, Msg8048_EntryConfirmed{5, 0});
  ASSERT_TRUE(net->wait_handled());
  EXPECT_TRUE(bars_of(id).empty()) << "a refill delivers only what changed";
  value(4, 100510, 10100);
  EXPECT_EQ(bars_of(id), (std::vector<std::string>{"99/101/99/101 v2 @100500"})) << "volume counted once";

  EXPECT_EQ(KelapiClearDataLineArchiveParam(1, 2, 5, "zzz"), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiClearDataLineArchiveParam(1, 2, 5, nullptr), KELAPI_E_INVALIDARG);
  EXPECT_EQ(KelapiClearDataLineArchiveParam(1, 2, 5, "LAST"), KELAPI_OK);
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_EQ(KelapiUnregisterDataLine(id), KELAPI_OK);
}

}  // namespace
}  // namespace kelda::kelapi::test

namespace kelda::kelapi::test {
namespace {

// A data-line callback that ends the library from inside the delivery.
int g_uninitialise_after = 0;  // bars to take before uninitialising
std::vector<KelapiResult>* g_uninitialised = nullptr;
int uninitialise_in_bar(int32_t, const KelapiDataLineBar*, uintptr_t, const void*) {
  if (g_uninitialised != nullptr && --g_uninitialise_after == 0) g_uninitialised->push_back(KelapiUninitialize());
  return 0;
}

TEST_F(DataLinesTest, ALineCallbackMayUninitialiseTheLibrary) {
  std::vector<KelapiResult> results;
  g_uninitialised = &results;
  // Each road a bar takes to a callback: a trade to tick lines, a live tick
  // to bar lines (and then to the minute store's own event), the end of the
  // minute history, and a subscriber that starts on a built line. A tick
  // line with two subscribers and four bar lines, so that more bars and
  // lines follow the bar that ends the library.
  struct Road {
    const char* name;
    std::function<void()> run;
  };
  const Road roads[] = {
      {"trade",
       [this] {
         g_uninitialise_after = 1;
         trade(0, 100000, 1000);
       }},
      {"minute tick",
       [this] {
         history({{100000, 1000}});
         g_uninitialise_after = 1;
         net->deliver(0x802C, Msg802C_Tick{1001, 100010, 1400, 2});
       }},
      {"history end",
       [this] {
         g_uninitialise_after = 1;
         history({{100000, 1000}, {100100, 1100}});
       }},
      {"late start",
       [this] {
         trade(0, 100000, 1000);
         trade(1, 100001, 1100);
         ASSERT_TRUE(net->wait_handled());
         int32_t id = 0;
         ASSERT_EQ(KelapiRegisterDataLineEx(1, 2, 0, uninitialise_in_bar, 0, &id, 0), KELAPI_OK);
         g_uninitialise_after = 1;
         EXPECT_EQ(KelapiDataLineStart(id), KELAPI_OK);
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    results.clear();
    start();
    ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
    for (const int32_t period : {0, 0, 1, 1, 5, 5}) {
      int32_t id = 0;
      ASSERT_EQ(KelapiRegisterDataLineEx(1, 2, period, uninitialise_in_bar, 0, &id, 0), KELAPI_OK);
      ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
    }
    g_uninitialise_after = 0;
    road.run();
    ASSERT_TRUE(net->wait_handled());
    EXPECT_EQ(results, std::vector<KelapiResult>{KELAPI_OK});
    EXPECT_EQ(KelapiUninitialize(), KELAPI_E_NOT_INITIALIZED);
  }
  g_uninitialised = nullptr;
}

}  // namespace
}  // namespace kelda::kelapi::test

namespace kelda::kelapi::test {
namespace {

// A data-line callback that starts its own line again on every bar.
int g_restarts = 0;
int start_again(int32_t id, const KelapiDataLineBar*, uintptr_t, const void*) {
  ++g_restarts;
  EXPECT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  return 0;
}

TEST_F(DataLinesTest, ACallbackThatStartsItsOwnLineAgainGetsTheHistoryOnce) {
  start();
  trade(0, 100000, 1000);
  trade(1, 100001, 1100);
  ASSERT_TRUE(net->wait_handled());
  int32_t id = 0;
  ASSERT_EQ(KelapiRegisterDataLineEx(1, 2, 0, start_again, 0, &id, 0), KELAPI_OK);
  g_restarts = 0;
  ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  EXPECT_EQ(g_restarts, 2) << "each bar of the history once";
  trade(2, 100002, 1200);
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(g_restarts, 3);
}

}  // namespace
}  // namespace kelda::kelapi::test
