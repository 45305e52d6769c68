// The data lines' fixture: a library over the fake link with one class
// (CLS, server id 5) of two securities (AAA 1000, BBB 1001, scale 2), the
// bars each line delivered, and the feeds' messages of BBB (all trades,
// minute bars and their history, archive replies, values of "last").
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "library_fixture.h"
#include "messages/records_feeds.h"
#include "messages/records_values.h"
#include "session/net_port.h"

namespace kelda::kelapi::test {
namespace {

struct Delivered {
  int32_t id;
  KelapiDataLineBar bar;
};

std::vector<Delivered>* g_delivered = nullptr;

int record_bar(int32_t id, const KelapiDataLineBar* bar, uintptr_t context, const void* registration) {
  EXPECT_EQ(context, 77u);
  EXPECT_NE(registration, nullptr);
  g_delivered->push_back({id, *bar});
  return 0;
}

class DataLinesTest : public LibraryTest {
 protected:
  DataLinesTest() { g_delivered = &delivered; }
  ~DataLinesTest() override { g_delivered = nullptr; }

  // Class CLS (server id 5) with AAA (1000) and BBB (1001), scale 2.
  void start(uint32_t flags = 0) {
    ASSERT_EQ(init(flags, 1), KELAPI_OK);
    session(true);
  }
  void session(bool first) {
    const std::size_t started = events(KELAPI_EVENT_START).size();
    ASSERT_EQ(connect(), KELAPI_OK);
    open_session();
    if (first) {
      describe_market(5, "CLS", {"AAA", "BBB"}, {"last"});
    } else {
      net->clear_sent();
      net->deliver(0x803C, class_description(5, "CLS"));
      ASSERT_TRUE(net->wait_handled());
      confirm_securities({1000, 1001});
    }
    end_class_lists();
    ASSERT_TRUE(wait_events(KELAPI_EVENT_START, started + 1));
  }
  void reconnect() {
    EXPECT_EQ(net->raise(kNetEventClosed), 0);
    session(false);
  }

  // Reads for the line id from the delivered bars: "close@HHMMSS".
  std::vector<std::string> bars_of(int32_t id) const {
    std::vector<std::string> out;
    for (const auto& d : delivered) {
      if (d.id != id) continue;
      // As printf's %g writes them in the C locale, whatever locale the process has.
      const auto number = [](double v) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6).ptr;
        return std::string(text, end);
      };
      out.push_back(number(d.bar.open) + "/" + number(d.bar.high) + "/" + number(d.bar.low) + "/" +
                    number(d.bar.close) + " v" + number(d.bar.volume) + " @" + std::to_string(d.bar.time));
    }
    return out;
  }

  void trade(int32_t sequence, int32_t time, int32_t price, int32_t quantity = 1) {
    Msg8025_AllTrade t{};
    t.sequence = sequence;
    t.date = 20240105;
    t.time = time;
    t.security = 1001;
    t.price = price;
    t.quantity = quantity;
    net->deliver(0x8025, t);
  }
  void minute(uint16_t id, int32_t time, int32_t price, int32_t volume) {
    Msg8063_MinuteBar m{1001, 20240105, time, price, price + 100, price - 100, price, volume};
    net->deliver(id, m);
  }
  void history(std::initializer_list<std::pair<int32_t, int32_t>> bars) {
    net->deliver(0x802E, Word32{1001});
    for (const auto& [time, price] : bars) minute(0x8063, time, price, 10);
    net->deliver(0x8030, Word32{1001});
    ASSERT_TRUE(net->wait_handled());
  }

  // A line without the archive (bar lines are then built from minute bars).
  int32_t register_line(int32_t period, uint32_t security_number = 2) {
    int32_t id = 0;
    EXPECT_EQ(KelapiRegisterDataLineEx(1, security_number, period, record_bar, 77, &id, 0), KELAPI_OK);
    return id;
  }

  // A history reply of the archive (server message 31) in one part.
  void archive_reply(int32_t period, std::vector<std::pair<uint32_t, double>> bars, uint32_t count = 0,
                     uint32_t parameter = 0xFFFFFFFF) {
    std::vector<uint8_t> data;
    auto put = [&](const void* p, std::size_t n) {
      data.insert(data.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const uint32_t head[4] = {1001, parameter, static_cast<uint32_t>(period),
                              count != 0 ? count : static_cast<uint32_t>(bars.size())};
    put(head, sizeof head);
    for (const auto& [time, price] : bars) {
      const double v[5] = {7, price, price + 100, price - 100, price};  // volume, then prices
      const uint32_t when[2] = {20240104, time};
      put(v, sizeof v);
      put(when, sizeof when);
    }
    Msg00EE_ServerMessagePart m{};
    m.code = 31;
    m.flags = 1 | 4;
    m.data_count = static_cast<uint16_t>(data.size());
    std::memcpy(m.data, data.data(), data.size());
    net->deliver(0xEE, m);
    ASSERT_TRUE(net->wait_handled());
  }

  // A value of "last" (an integer of scale 2) of BBB.
  void value(int32_t entry, int32_t time, int32_t last, uint16_t id = 0x8061) {
    Msg805F_Values m{};
    m.security_id = 1001;
    m.time = time;
    m.entry = entry;
    m.mask = {1, 0};
    m.int_count = 1;
    m.ints[0] = last;
    net->deliver(id, m);
    ASSERT_TRUE(net->wait_handled());
  }
  void values_of_bbb() {
    const int16_t params[] = {1};
    const uint32_t securities[] = {2};
    ASSERT_EQ(KelapiSetClassFilterEx(1, 1, params, 1, securities), KELAPI_OK);
  }

  std::vector<Delivered> delivered;
};

}  // namespace
}  // namespace kelda::kelapi::test
