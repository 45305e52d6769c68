// The caller's side of the trading-day tests over the server double: the
// tables as the terminal keeps them, filled by the library's events, and the
// faults seen on the way; the settings of a day's library.
//
// Threading: the event callback runs on the library's threads and takes
// g_mutex (under the library's lock); the test's thread reads and waits
// under g_mutex too, never calling the library while holding it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "testsupport/deadline.h"

namespace kelda::kelapi::test::day {

// The longest a call of the caller's thread may hold it. The library never
// waits on the server under its lock (a send into a full queue is refused at
// once, not held for room), so a call stays far below this on a machine
// with every core busy under the slowest sanitizer (a second did not, nor
// four under the address sanitizer).
inline constexpr std::chrono::milliseconds kCallBound = kelda::test::patience(std::chrono::milliseconds(5000));

struct RowState {
  uint32_t flags = 0;
  int32_t balance = 0;
  bool operator==(const RowState&) const = default;
};

// A transaction reply as the caller got it.
struct ReplySeen {
  int16_t status = 0;
  std::string text;
  int times = 0;
};

struct Caller {
  std::set<double> trades;                 // trade numbers
  std::set<uint32_t> quotes;               // quote record numbers
  std::set<uint32_t> all_trades;           // all-trades record numbers announced
  std::map<double, RowState> orders;       // by order number
  std::map<double, RowState> stop_orders;  // by stop-order number
  // Rows the server sent again on this link (its answers to the requests
  // for one row): announced again unchanged, as the server sent them.
  std::set<double> orders_resent;
  std::set<double> stop_orders_resent;
  std::map<uint32_t, ReplySeen> replies;   // by transaction id
  // The data of every server message and named block the server sent
  // whole, and how many the caller got.
  std::set<std::string> whole_blocks;
  int blocks_seen = 0;
  // The codes of the classes the server withdrew on this link, once the
  // library has taken the listing that left them out: no row of theirs is
  // announced until a listing holds them again.
  std::set<std::string> withdrawn_classes;
  // The server's time (HHMMSS) and date (YYYYMMDD, 0 where the row has
  // none) of each row as the caller last read it.
  struct RowTime {
    int32_t time = 0;
    int32_t date = 0;
    bool operator==(const RowTime&) const = default;
  };
  std::map<double, RowTime> trade_times;
  std::map<double, RowTime> order_times;
  std::map<double, RowTime> stop_order_times;
  // The account tables: the numbers of the rows announced (new or changed)
  // and not deleted since the tables were last emptied: money, depository
  // and futures limits, futures holdings, account positions and news items.
  struct Accounts {
    std::set<uint32_t> money_limits;
    std::set<uint32_t> depo_limits;
    std::set<uint32_t> futures_limits;
    std::set<uint32_t> futures_holdings;
    std::set<uint32_t> positions;
    std::set<uint32_t> news;
  } accounts;
  uint32_t init_flags = 0;                 // of the library's current initialisation
  int starts = 0;
  int links_lost = 0;
  int new_days = 0;
  std::vector<std::string> faults;      // of the link, the calls and their texts
  std::vector<std::string> row_faults;  // of the rows in the caller's tables
};

extern std::mutex g_mutex;
extern std::condition_variable g_changed;
extern Caller g_caller;     // under g_mutex
extern std::string g_moves;  // the recent moves and link events, under g_mutex

// Under g_mutex: keeps the end of the record of moves and events; notes a
// fault of the link or the calls, or of the rows.
void record(const std::string& what);
void fault(const std::string& what);
void row_fault(const std::string& what);
// Under g_mutex: empties the tables, as the terminal does at each connect,
// new trading day and restart. A caller whose rows leave the library once
// read (init flags 0x80, 0x100, 0x200) keeps those tables across its
// connects: the library holds them no more and the next link goes on after
// them.
void clear_tables(bool connect = false);

std::string number_text(double n);
std::string result_text(KelapiResult r);

// The library's event callback: keeps the tables and checks each row event
// and reply.
int on_event(uint32_t code, uintptr_t wparam, uintptr_t lparam);

// Waits until `done(g_caller)` holds (false after the patience).
template <typename Predicate>
bool wait_caller(Predicate done, std::chrono::milliseconds plain = std::chrono::seconds(10)) {
  std::unique_lock lock(g_mutex);
  return g_changed.wait_for(lock, kelda::test::patience(plain), [&] { return done(g_caller); });
}

// The demo desk's securities of class TQBR and their server ids.
inline constexpr const char* kSecurities[] = {"GAZP", "SBER", "LKOH"};
inline constexpr int32_t kServerIds[] = {1000, 1001, 1002};

// The settings of a day's library: the server's port and the day's cipher
// (Sekura32_Pr, with the test key rings, or the null cipher), and the link's
// check time-out in seconds where one is given (0: none; else the network
// stack's default). The file is read again at each connect, but its list of
// providers only by the network stack's start: every day lists both.
void write_day_settings(const std::string& path, uint16_t port, bool sekura,
                        std::optional<uint16_t> check_seconds = std::nullopt);

}  // namespace kelda::kelapi::test::day
