// A new trading session on the same link under a bar line that waits for
// its archive: the server lists the classes again and the library asks for
// the server ids of their securities anew. An answer that names a security
// in between (the archive's reply to a request made in the session that
// ended, read late by a busy server) finds no security and is lost; the
// line must not wait for it for good, whether it lives on into the new
// session or a new line of the series is registered after the start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/data_lines_fixture.h"

namespace kelda::kelapi::test {
namespace {

enum class Line { kept, registered_anew };

class NewSessionLine : public DataLinesTest, public ::testing::WithParamInterface<Line> {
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
};

TEST_P(NewSessionLine, AsksForItsArchiveAgainWhenTheReplyCameWhileTheSecuritiesWereUnconfirmed) {
  start();
  int32_t id = start_line();
  ASSERT_TRUE(wait_sent(0x8031));
  history({{100000, 1000}});
  EXPECT_TRUE(delivered.empty()) << "the archive has not answered yet";
  if (GetParam() == Line::registered_anew) {
    ASSERT_EQ(KelapiUnregisterDataLine(id), KELAPI_OK);
  }

  // The next trading day on the same link; the archive's reply comes once
  // the class is listed again, before its securities are confirmed.
  const std::size_t started = events(KELAPI_EVENT_START).size();
  Msg0022_TradingSession session{};
  std::strcpy(session.key, "KEY2");
  session.trade_date = 20240106;
  net->deliver(0x22, session);
  ASSERT_TRUE(net->wait_handled());
  net->deliver(0x803C, class_description(5, "CLS"));
  ASSERT_TRUE(net->wait_handled());
  archive_reply(5, {{100000, 500}});
  confirm_securities({1000, 1001});
  end_class_lists();
  ASSERT_TRUE(wait_events(KELAPI_EVENT_START, started + 1));
  if (GetParam() == Line::registered_anew) id = start_line();

  ASSERT_TRUE(wait_sent(0x802D, 2)) << "the new day's minutes are asked for";
  net->deliver(0x802E, Word32{1001});
  net->deliver(0x8063, Msg8063_MinuteBar{1001, 20240106, 100000, 2000, 2100, 1900, 2000, 10});
  net->deliver(0x8030, Word32{1001});
  ASSERT_TRUE(net->wait_handled());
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

}  // namespace
}  // namespace kelda::kelapi::test
