// A new trading session on the same link under a bar line that waits for
// its archive or its minutes: the server lists the classes again and the
// library asks for the server ids of their securities anew. An answer that
// names a security in between (the reply to a request made in the session
// that ended, read late by a busy server) finds no security and is lost;
// neither the line nor the minutes must wait for it for good, whether the
// line lives on into the new session or a new line of the series is
// registered after the start.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/data_lines_fixture.h"

namespace kelda::kelapi::test {
namespace {

enum class Line { kept, registered_anew };

class NewSessionTest : public DataLinesTest {
 protected:
  // Every bar a line delivered, as "date@time close".
  std::vector<std::string> moments_of(int32_t id) const {
    std::vector<std::string> out;
    for (const auto& d : delivered) {
      if (d.id == id) {
        out.push_back(std::to_string(d.bar.date) + "@" + std::to_string(d.bar.time) + " " +
                      std::to_string(static_cast<int>(d.bar.close)));
      }
    }
    return out;
  }
  int32_t start_line() {
    int32_t id = 0;
    EXPECT_EQ(KelapiRegisterDataLine(1, 2, 5, record_bar, 77, &id), KELAPI_OK);
    EXPECT_EQ(KelapiDataLineStart(id), KELAPI_OK);
    return id;
  }
  // The next trading day on the same link; `in_between` comes once the
  // class is listed again, before its securities are confirmed.
  void next_trading_day(const std::function<void()>& in_between) {
    const std::size_t started = events(KELAPI_EVENT_START).size();
    Msg0022_TradingSession session{};
    std::strcpy(session.key, "KEY2");
    session.trade_date = 20240106;
    net->deliver(0x22, session);
    ASSERT_TRUE(net->wait_handled());
    net->deliver(0x803C, class_description(5, "CLS"));
    ASSERT_TRUE(net->wait_handled());
    in_between();
    confirm_securities({1000, 1001});
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, started + 1));
  }
  void new_day_history() {
    net->deliver(0x802E, Word32{1001});
    net->deliver(0x8063, Msg8063_MinuteBar{1001, 20240106, 100000, 2000, 2100, 1900, 2000, 10});
    net->deliver(0x8030, Word32{1001});
    ASSERT_TRUE(net->wait_handled());
  }
};

class NewSessionLine : public NewSessionTest, public ::testing::WithParamInterface<Line> {};

TEST_P(NewSessionLine, AsksForItsArchiveAgainWhenTheReplyCameWhileTheSecuritiesWereUnconfirmed) {
  start();
  int32_t id = start_line();
  ASSERT_TRUE(wait_sent(0x8031));
  history({{100000, 1000}});
  EXPECT_TRUE(delivered.empty()) << "the archive has not answered yet";
  if (GetParam() == Line::registered_anew) {
    ASSERT_EQ(KelapiUnregisterDataLine(id), KELAPI_OK);
  }

  next_trading_day([&] { archive_reply(5, {{100000, 500}}); });
  if (GetParam() == Line::registered_anew) id = start_line();

  ASSERT_TRUE(wait_sent(0x802D, 2)) << "the new day's minutes are asked for";
  new_day_history();
  ASSERT_TRUE(wait_sent(0x8031, 2)) << "the archive is asked for again; the line holds " << moments_of(id).size()
                                    << " bars";
  archive_reply(5, {{100000, 500}});
  EXPECT_EQ(moments_of(id), (std::vector<std::string>{"20240104@100000 5", "20240106@100000 20"}))
      << "the archive, then the new day's minutes";
}

INSTANTIATE_TEST_SUITE_P(Lines, NewSessionLine, ::testing::Values(Line::kept, Line::registered_anew),
                         [](const ::testing::TestParamInfo<Line>& info) {
                           return info.param == Line::kept ? "KeptAcrossTheSession" : "RegisteredAfterTheStart";
                         });

// The minutes asked for in the session that ended, by a bar line that lives
// on or by the caller: their history's bounds come before the securities
// are confirmed, and the request is made again at the start.
enum class Holder { line, caller };

class NewSessionMinutes : public NewSessionTest, public ::testing::WithParamInterface<Holder> {};

TEST_P(NewSessionMinutes, AreAskedForAgainWhenTheirAnswerCameWhileTheSecuritiesWereUnconfirmed) {
  start();
  int32_t id = 0;
  if (GetParam() == Holder::line) {
    id = register_line(1);
    ASSERT_EQ(KelapiDataLineStart(id), KELAPI_OK);
  } else {
    ASSERT_EQ(KelapiBookMinutesEx(1, 2), KELAPI_OK);
  }
  ASSERT_TRUE(wait_sent(0x802D));
  next_trading_day([&] {
    net->deliver(0x802E, Word32{1001});
    net->deliver(0x8030, Word32{1001});
    ASSERT_TRUE(net->wait_handled());
  });
  ASSERT_TRUE(wait_sent(0x802D, 2)) << "the minutes are asked for again";
  EXPECT_EQ(net->sent(0x802D).back().as<Msg802D_MinutesRequest>().last_time, 0);
  new_day_history();
  net->deliver(0x802C, Msg802C_Tick{1001, 100030, 2200, 2});
  ASSERT_TRUE(net->wait_handled());
  uint32_t count = 0;
  KelapiMinuteRecord* records = nullptr;
  if (GetParam() == Holder::line) {
    std::vector<std::string> last;
    for (const std::string& m : moments_of(id)) last = {m};
    EXPECT_EQ(last, (std::vector<std::string>{"20240106@100000 22"})) << "the history, then the tick";
  } else {
    ASSERT_EQ(KelapiGetMinutesEx(1, 2, 0, &count, &records), KELAPI_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].close, 22);
    EXPECT_EQ(records[0].volume, 12);
    EXPECT_EQ(KelapiFree(records), KELAPI_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(Holders, NewSessionMinutes, ::testing::Values(Holder::line, Holder::caller),
                         [](const ::testing::TestParamInfo<Holder>& info) {
                           return info.param == Holder::line ? "ABarLine" : "TheCaller";
                         });

}  // namespace
}  // namespace kelda::kelapi::test
