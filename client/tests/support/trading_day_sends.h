// The trading-day harness's calls that send, made between the day's steps
// while the link's send queue is full (the server reads nothing) and while a
// link ends (the server drops it behind a full queue): every table booking,
// a security's order book, price list and minutes, a chart's data line with
// its archive, the class filter, a money and a depository limit, a trader
// message and an order. Each answer is held to one rule: the call reached
// the server (the double recorded its requests once it read again), or it
// was refused at the call with the cause's own code and text (the full
// queue, the link ending, no link); a refused call leaves nothing behind (the
// same call made again with room answers Ok and reaches the server).
//
// The caller's thread; the library started on the link of `session`.
// Faults are returned as texts; nothing throws but std::bad_alloc.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "server_double/server_double.h"
#include "trading_day_feeds.h"

namespace kelda::kelapi::test::day {

// The harness's table bookings, by its table numbers (0 trades, 1 orders,
// 2 stop orders, 3 quotes, 4 classes, 5 transactions, 6 limits, 7 futures,
// 8 account positions, 9 news): each call's name and export, and the
// requests the server must receive once it went out.
struct TableBooking {
  const char* name;
  KelapiResult (*call)();
  std::vector<uint16_t> requests;
};
const std::vector<TableBooking>& table_bookings();

// How many calls met each answer on the day (for the record of the moves).
struct SendCounts {
  int ok = 0;
  int full = 0;
  int ending = 0;
  int no_link = 0;
  std::string text() const;
};

class SendsUnderPressure {
 public:
  // `tables`: the harness's tables not booked on this link, booked now
  // (the harness counts them booked); `held`: the securities the library
  // lists; `next_trans_id` numbers the orders; `lost()` says whether the
  // caller has been told the link's end since the calls began.
  struct Link {
    server_double::Session* session = nullptr;
    std::vector<int> tables;
    std::map<std::string, HeldSecurity> held;
    std::function<uint32_t()> next_trans_id;
    std::function<bool()> lost;
  };

  // The server stops reading, a filler fills the send queue, every call is
  // made; the server reads again, and what was answered Ok must arrive,
  // what was refused must go Ok when made again. A link lost meanwhile
  // ends the checks (the harness ends the link).
  std::vector<std::string> on_a_full_queue(const Link& link, SendCounts& counts);
  // The queue filled the same way, the server drops the link, and every
  // call is made again and again until `lost()` (the caller was told the
  // link's end), and once more after it. The harness ends the link after.
  std::vector<std::string> while_the_link_ends(const Link& link, SendCounts& counts);

 private:
  struct Call;
  std::vector<Call> calls(const Link& link);
  void set_up(std::vector<Call>& all, std::vector<std::string>& faults);
  // The trader messages sent until the queue refuses one; false when it
  // never filled.
  bool fill(std::vector<std::string>& faults, int& sent);

  int32_t line_period_ = 1;  // each data line a period of its own, so that it asks for its archive
  uint32_t limit_request_ = 9000;
};

}  // namespace kelda::kelapi::test::day
