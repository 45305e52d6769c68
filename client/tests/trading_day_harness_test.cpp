// A trading day through the link, driven by a seed: the shipped client
// library over the real network stack against the server double's demo
// market and desk, with the feed running, while the link drops at random
// moments (during the start, right after its start event, right after a
// booking or a transaction, during a connect), the server opens new trading
// days, the caller's timers and menu commands call the library (also while
// a connect is under way), and other threads disconnect and uninitialise.
//
// It checks as it goes that every library call of the caller's own thread
// returns within a second (the thread that answers the person), that every
// failed connect and every lost link comes with its text, that a dropped
// link is reported, a link that stands starts and a started link takes
// every booking; and, in the test of the rows, the caller's tables as the
// terminal keeps them (emptied at each connect, at a new trading day and at
// a restart; filled by every row event from then on, whether a row comes
// live, with its table's booking or with its class; a trade or a quote is
// added as a row at its event; an order or a stop order is a row updated by
// its events):
//   - no trade and no quote is announced twice into the same tables, and an
//     order or stop order is not announced again unchanged;
//   - at the end, every trade and order of the desk's current day is there.
// Only the library's C interface is used. A failure of the rows shows the
// moves with the link's events and the calls refused among them, what the
// library holds and which rows the desk was asked for and sent.
//
// KELDA_TRADING_DAY_SEEDS=first:count and KELDA_TRADING_DAY_MOVES=n run
// more and longer days by hand; a seed that fails is kept in kSeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "keldaapi/keldaapi_transactions.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "server_double/server_double.h"
#include "support/end_to_end_settings.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"

namespace sd = kelda::server_double;

namespace {

// ---- the caller's tables, as the terminal keeps them ----

struct RowState {
  uint32_t flags = 0;
  int32_t balance = 0;
  bool operator==(const RowState&) const = default;
};

struct Caller {
  std::set<double> trades;                 // trade numbers
  std::set<uint32_t> quotes;               // quote record numbers
  std::map<double, RowState> orders;       // by order number
  std::map<double, RowState> stop_orders;  // by stop-order number
  int starts = 0;
  int links_lost = 0;
  int new_days = 0;
  std::vector<std::string> faults;      // of the link, the calls and their texts
  std::vector<std::string> row_faults;  // of the rows in the caller's tables
};

std::mutex g_mutex;
std::condition_variable g_changed;
Caller g_caller;
std::string g_moves;  // the recent moves and link events, for the fault messages

// Keeps the end of the record of moves and events.
void record(const std::string& what) {
  g_moves += what + " ";
  if (g_moves.size() > 1000) g_moves.erase(0, g_moves.size() - 1000);
}

void fault(const std::string& what) {
  if (g_caller.faults.size() < 20) g_caller.faults.push_back(what + " (after: " + g_moves + ")");
}
void row_fault(const std::string& what) {
  if (g_caller.row_faults.size() < 20) g_caller.row_faults.push_back(what + " (after: " + g_moves + ")");
}

// Empties the tables: the terminal does at each connect, new trading day
// and restart.
void clear_tables() {
  g_caller.trades.clear();
  g_caller.quotes.clear();
  g_caller.orders.clear();
  g_caller.stop_orders.clear();
}

std::string number_text(double n) { return std::to_string(static_cast<long long>(n)); }

std::string result_text(KelapiResult r) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(r));
  return text;
}

void keep_state(std::map<double, RowState>& table, double key, RowState state, const char* what) {
  auto [it, added] = table.emplace(key, state);
  if (!added && it->second == state) row_fault(std::string(what) + " " + number_text(key) + " announced again unchanged");
  it->second = state;
}

int on_event(uint32_t code, uintptr_t wparam, uintptr_t lparam) {
  const auto row = static_cast<uint32_t>(lparam);
  std::lock_guard lock(g_mutex);
  switch (code) {
    case KELAPI_EVENT_START:
      ++g_caller.starts;
      record("(start)");
      break;
    case KELAPI_EVENT_NEWSTATUS:
      if (wparam == 1) {
        ++g_caller.links_lost;
        record("(lost)");
        if (lparam == 0 || *reinterpret_cast<const char*>(lparam) == '\0') fault("a lost link without its reason");
      } else if (wparam == 2) {
        ++g_caller.new_days;
        record("(new-day)");
        clear_tables();
      }
      break;
    case KELAPI_EVENT_NEWTRADE: {
      KelapiTradeRecord r{};
      if (KelapiGetTradeEx7(row, &r, sizeof r) != KELAPI_OK) {
        row_fault("trade row " + std::to_string(row) + " announced but not readable");
      } else if (!g_caller.trades.insert(r.trade_number).second) {
        row_fault("trade " + number_text(r.trade_number) + " (row " + std::to_string(row) + ") announced twice");
      }
      break;
    }
    case KELAPI_EVENT_NEWQUOTE:
      if (!g_caller.quotes.insert(row).second) row_fault("quote " + std::to_string(row) + " announced twice");
      break;
    case KELAPI_EVENT_NEWORDER: {
      KelapiOrderRecord r{};
      if (KelapiGetOrderEx6(row, &r, sizeof r) == KELAPI_OK) {
        keep_state(g_caller.orders, r.order_number, {r.flags, r.balance}, "order");
      }
      break;
    }
    case KELAPI_EVENT_NEWSTOPORDER: {
      KelapiStopOrderRecord r{};
      if (KelapiGetStopOrderEx4(row, &r, sizeof r) == KELAPI_OK) {
        keep_state(g_caller.stop_orders, r.stop_order_number, {r.flags, r.balance}, "stop order");
      }
      break;
    }
    default: break;
  }
  g_changed.notify_all();
  return 0;
}

template <typename Predicate>
bool wait_caller(Predicate done, std::chrono::milliseconds plain = std::chrono::seconds(10)) {
  std::unique_lock lock(g_mutex);
  return g_changed.wait_for(lock, kelda::test::patience(plain), [&] { return done(g_caller); });
}

constexpr const char* kSecurities[] = {"GAZP", "SBER", "LKOH"};
constexpr int32_t kServerIds[] = {1000, 1001, 1002};

// ---- one day ----

class TradingDay {
 public:
  // `check_rows`: the caller's tables are held to the server's rows too.
  TradingDay(uint32_t seed, int moves, bool check_rows)
      : random_(seed), market_(seed), desk_(market_), moves_(moves), check_rows_(check_rows) {
    work_ = kelda::test::test_dir() / ("day-" + std::to_string(seed));
    std::filesystem::create_directories(work_);
    settings_ = settings_file();
    kelda::kelapi::test::write_end_to_end_settings(settings_, server_.port());
  }
  ~TradingDay() {
    if (session_) session_->stop_serving();
  }

  void run() {
    {
      std::lock_guard lock(g_mutex);
      g_caller = Caller{};
      g_moves.clear();
    }
    ASSERT_EQ(KelapiSetEventCallback(&on_event), KELAPI_OK);
    initialise();
    for (int move = 0; move < moves_ && !has_faults(); ++move) step_of_the_day();
    // The close: connected, started, every table booked, a few moves, and
    // then the caller's tables hold the desk's day.
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
      if (!connected_) connect(ConnectWay::plain);
      if (connected_ && !started_) start_or_end();
    }
    ASSERT_TRUE(started_) << "no start at the close";
    book_all();
    for (int i = 0; i < 3; ++i) market_step();
    const auto trades = desk_.trades();
    const auto orders = desk_.orders();
    const auto lacking = [&](const Caller& c) {
      std::string missing;
      for (const auto& t : trades) {
        if (!c.trades.contains(static_cast<double>(t.number))) missing += " trade " + std::to_string(t.number);
      }
      for (const auto& o : orders) {
        if (!c.orders.contains(static_cast<double>(o.number))) missing += " order " + std::to_string(o.number);
      }
      return missing;
    };
    const bool whole = !check_rows_ || wait_caller([&](const Caller& c) { return lacking(c).empty(); });
    // What the library holds, read outside the test's lock (the callback
    // takes it under the library's), and what the desk was asked for.
    std::string held;
    for (uint32_t row = 1; !whole && row <= 64; ++row) {
      KelapiTradeRecord r{};
      const KelapiResult read = KelapiGetTradeEx7(row, &r, sizeof r);
      if (read == KELAPI_OK) held += " " + number_text(r.trade_number);
      if (read != KELAPI_OK && read != KELAPI_E_INVALIDARG) {
        held += " (row " + std::to_string(row) + " refused: " + result_text(read) + ")";
        break;
      }
    }
    const std::string asked = whole ? std::string() : table_requests();
    std::lock_guard lock(g_mutex);
    for (const std::string& f : g_caller.faults) ADD_FAILURE() << f;
    if (!check_rows_) return;
    for (const std::string& f : g_caller.row_faults) ADD_FAILURE() << f;
    EXPECT_TRUE(whole) << "the caller's tables lack rows of the day:" << lacking(g_caller)
                       << "; the library holds the trades" << held << "; " << g_caller.starts << " starts, "
                       << g_caller.links_lost << " links lost, " << g_caller.new_days << " new days; the desk's "
                       << asked << " (after: " << g_moves << ")";
  }

  void finish() {
    KelapiUninitialize();
    KelapiSetEventCallback(nullptr);
  }

 private:
  enum class ConnectWay { plain, drop_in_handshake, disconnect_during, uninitialise_during };

  // The network stack is initialised once in the process, with the settings
  // file of the first connect, and goes on choosing the cipher provider from
  // that file: one file serves every day of the program (a file in a test's
  // own folder, gone with the test, left the next test's connects without
  // their provider).
  static std::string settings_file() {
    const std::filesystem::path folder = kelda::test::program_dir() / "trading-day";
    std::filesystem::create_directories(folder);
    return (folder / "KeldaMobile.txt").string();
  }

  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  bool has_faults() const {
    std::lock_guard lock(g_mutex);
    return !g_caller.faults.empty() || (check_rows_ && !g_caller.row_faults.empty());
  }

  void note(const std::string& move) {
    std::lock_guard lock(g_mutex);
    record(move);
  }

  // A refused call in the record of the moves.
  void note_refusal(KelapiResult r) {
    if (r != KELAPI_OK) note("(" + result_text(r) + ")");
  }

  // A library call of the caller's own thread: it must answer within a second.
  template <typename Call>
  KelapiResult timed(const char* what, Call call) {
    const auto begun = std::chrono::steady_clock::now();
    const KelapiResult r = call();
    const auto took = std::chrono::steady_clock::now() - begun;
    if (took > std::chrono::seconds(1)) {
      std::lock_guard lock(g_mutex);
      fault(std::string(what) + " held the caller's thread for " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms");
    }
    return r;
  }

  void initialise() {
    ASSERT_EQ(timed("KelapiInitializeEx3",
                    [&] { return KelapiInitializeEx3(0, work_.c_str(), settings_.c_str(), 0x10); }),
              KELAPI_OK);
    std::lock_guard lock(g_mutex);
    clear_tables();
  }

  void end_link() {
    if (session_) session_->stop_serving();
    session_.reset();
    connected_ = false;
    started_ = false;
    booked_ = {};
  }

  // The timer's and the menu's calls: the class filter, a booking.
  void timer_call() {
    const int16_t wanted[] = {1, 2, 3};
    const uint32_t chosen[] = {1 + pick(3)};
    timed("KelapiSetClassFilterEx", [&] { return KelapiSetClassFilterEx(1, 3, wanted, 1, chosen); });
  }

  // A table not booked on this link is booked; on a started link the
  // library takes every such booking.
  void book(int table) {
    if (booked_.at(static_cast<std::size_t>(table))) return;
    booked_.at(static_cast<std::size_t>(table)) = true;
    struct Booking {
      const char* name;
      KelapiResult (*call)();
    };
    static constexpr Booking kBookings[] = {
        {"KelapiBookTrades", &KelapiBookTrades},   {"KelapiBookOrders", &KelapiBookOrders},
        {"KelapiBookStopOrders", &KelapiBookStopOrders}, {"KelapiBookQuotes", &KelapiBookQuotes},
        {"KelapiBookClasses", &KelapiBookClasses}, {"KelapiBookTransactions", &KelapiBookTransactions},
    };
    const Booking& b = kBookings[static_cast<std::size_t>(table)];
    const KelapiResult r = timed(b.name, b.call);
    if (r != KELAPI_OK) {
      std::lock_guard lock(g_mutex);
      fault(std::string(b.name) + " answered " + result_text(r) + " on a started link");
    }
  }
  void book_all() {
    for (int t = 0; t < 6; ++t) book(t);
  }

  void connect(ConnectWay way) {
    note("connect" + std::to_string(static_cast<int>(way)));
    auto client = std::async(std::launch::async, [] {
      char error[256] = "";
      const KelapiResult r = KelapiConnect("trader", "secret", error);
      return std::make_pair(r, std::string(error));
    });
    // Another thread may end the connect once the server has the link,
    // while the negotiation goes on.
    std::thread ender;
    KelapiResult ended = KELAPI_E_NOT_CONNECTED;  // the other thread's disconnect
    auto server = std::async(std::launch::async, [this, way, &ender, &ended]() -> std::unique_ptr<sd::Session> {
      std::unique_ptr<sd::Session> s = server_.accept();
      if (!s) return nullptr;
      if (way == ConnectWay::drop_in_handshake) {
        s->drop();
        return nullptr;
      }
      if (way == ConnectWay::disconnect_during) ender = std::thread([&ended] { ended = KelapiDisconnect(); });
      if (way == ConnectWay::uninitialise_during) ender = std::thread([] { KelapiUninitialize(); });
      sd::HandshakeScript script;
      script.permissions = 0xC006;  // orders and trades
      if (!s->handshake(script)) return nullptr;
      return s;
    });
    // Timers fall due on the caller's thread while the connect goes on.
    for (uint32_t i = pick(3); i > 0; --i) timer_call();
    std::unique_ptr<sd::Session> s = server.get();
    const auto [result, error] = client.get();
    if (ender.joinable()) ender.join();
    if (way == ConnectWay::uninitialise_during) {
      initialise();
      return;
    }
    if (result != KELAPI_OK) {
      if (error.empty()) {
        std::lock_guard lock(g_mutex);
        fault("KelapiConnect failed (" + std::to_string(result) + ") without its reason");
      }
      return;
    }
    if (ended == KELAPI_OK) {
      // The other thread's disconnect came after the connect had returned:
      // the caller ended the link itself, which no status event reports.
      return;
    }
    if (!s) {
      // Connected by the library's count, but the server gave up: the link
      // ends at the drop below.
      KelapiDisconnect();
      return;
    }
    {
      std::lock_guard lock(g_mutex);
      clear_tables();
      links_seen_ = g_caller.links_lost;
      // A start the caller never waited for (of a link that dropped right
      // after its start event) is not this link's.
      starts_seen_ = g_caller.starts;
    }
    session_ = std::move(s);
    connected_ = true;
    market_.attach(*session_);
    desk_.attach(*session_);
    session_->serve();
    market_.open(*session_);
    desk_.describe(*session_);
  }

  // Waits for the start of the link (or of the new trading day); a link
  // that did not start is ended.
  void wait_start() {
    wait_caller([&](const Caller& c) { return c.starts > starts_seen_ || c.links_lost > links_seen_; });
    std::lock_guard lock(g_mutex);
    started_ = g_caller.starts > starts_seen_;
    starts_seen_ = g_caller.starts;
  }

  // A link that neither started nor was lost is a fault; either way one
  // that did not start is ended.
  void start_or_end() {
    wait_start();
    if (started_) return;
    {
      std::lock_guard lock(g_mutex);
      if (g_caller.links_lost == links_seen_) fault("a link that neither started nor was lost");
    }
    end_link();
  }

  void drop_link() {
    note("drop");
    int lost = 0;
    {
      std::lock_guard lock(g_mutex);
      lost = g_caller.links_lost;
    }
    session_->drop();
    if (!wait_caller([&](const Caller& c) { return c.links_lost > lost; })) {
      std::lock_guard lock(g_mutex);
      fault("a dropped link was never reported");
    }
    end_link();
  }

  void market_step() {
    market_.step(*session_);
    desk_.step(*session_);
  }

  // One move of the day, chosen by the seed.
  void step_of_the_day() {
    if (!connected_) {
      const uint32_t r = pick(10);
      connect(r < 6 ? ConnectWay::plain
                    : r < 7 ? ConnectWay::drop_in_handshake
                            : r < 9 ? ConnectWay::disconnect_during : ConnectWay::uninitialise_during);
      // The link drops during its start, or right after its start event
      // while the caller has not yet gone on (its thread slow to run).
      if (connected_) {
        const uint32_t drop = pick(8);
        if (drop == 4) {
          wait_caller([&](const Caller& c) { return c.starts > starts_seen_ || c.links_lost > links_seen_; });
        }
        if (drop % 4 == 0) drop_link();
      }
      return;
    }
    if (!started_) {
      start_or_end();
      return;
    }
    const uint32_t r = pick(100);
    if (r < 30) {
      note("step");
      for (uint32_t i = 1 + pick(4); i > 0; --i) market_step();
    } else if (r < 40) {
      note("fill");
      const uint32_t at = pick(3);
      desk_.fill(*session_, kServerIds[at], pick(2) == 1, market_.security(kServerIds[at])->price, 1 + static_cast<int32_t>(pick(5)),
                 "ACC1");
    } else if (r < 52) {
      note("order");
      const uint32_t at = pick(3);
      const bool crosses = pick(2) == 0;
      note_refusal(timed("KelapiDoTransactionNewOrder", [&] {
        return KelapiDoTransactionNewOrder(++trans_id_, "TQBR", kSecurities[at], "ACC1", crosses ? "9000" : "1", "1",
                                           "C1", 271);
      }));
    } else if (r < 58) {
      note("cancel");
      for (const auto& o : desk_.orders()) {
        if ((o.flags & 0x1) == 0) continue;
        const std::string number = std::to_string(o.number);
        note_refusal(timed("KelapiDoTransactionKillOrder",
                           [&] { return KelapiDoTransactionKillOrder(++trans_id_, "TQBR", number.c_str()); }));
        break;
      }
    } else if (r < 66) {
      note("timer");
      timer_call();
    } else if (r < 80) {
      const int table = static_cast<int>(pick(6));
      note("book" + std::to_string(table));
      book(table);
    } else if (r < 86) {
      drop_link();
      return;
    } else if (r < 90) {
      note("new-day");
      desk_.new_trading_day([&] { market_.new_trading_day(*session_); });
      started_ = false;
      booked_ = {};
    } else if (r < 94) {
      note("disconnect");
      std::thread([] { KelapiDisconnect(); }).join();
      end_link();
      return;
    } else if (r < 96) {
      note("restart");
      std::thread([] { KelapiUninitialize(); }).join();
      end_link();
      initialise();
      return;
    } else {
      note("book-all");
      book_all();
    }
    // Now and then the link drops right behind the move.
    if (pick(12) == 0) drop_link();
  }

  // The desk's last requests for rows, as "link L day D table from F: R
  // rows".
  std::string table_requests() const {
    const auto requests = desk_.table_requests();
    std::string text = "requests for rows:";
    const std::size_t first = requests.size() > 12 ? requests.size() - 12 : 0;
    for (std::size_t i = first; i < requests.size(); ++i) {
      const sd::DemoTableRequest& q = requests[i];
      const char* table = q.message == 0x1C ? "trades" : q.message == 0x1E ? "orders" : "stop orders";
      text += " [link " + std::to_string(q.link) + " day " + std::to_string(q.day) + " " + table + " from " +
              std::to_string(q.from) + ": " + std::to_string(q.rows) + " rows]";
    }
    return text;
  }

  std::mt19937 random_;
  sd::ServerDouble server_;
  sd::DemoMarket market_;
  sd::DemoTrading desk_;
  int moves_;
  bool check_rows_;
  std::filesystem::path work_;
  std::string settings_;
  std::unique_ptr<sd::Session> session_;
  bool connected_ = false;
  bool started_ = false;
  int starts_seen_ = 0;
  int links_seen_ = 0;  // links lost by the caller's count when this one began
  std::array<bool, 6> booked_{};
  uint32_t trans_id_ = 0;
};

// The seeds of CI; a seed that once failed stays here.
constexpr uint32_t kSeeds[] = {1, 2, 3};

// A text that is a whole decimal number and nothing else.
bool whole_number(std::string_view t, uint32_t& value) {
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  return error == std::errc{} && end == t.data() + t.size();
}

// KELDA_TRADING_DAY_MOVES=N; a text that is not a number of moves is said and
// the usual day runs.
int moves_of_a_day() {
  constexpr uint32_t kUsual = 80;
  const char* text = std::getenv("KELDA_TRADING_DAY_MOVES");
  if (text == nullptr) return kUsual;
  uint32_t moves = 0;
  if (!whole_number(text, moves) || moves == 0 || moves > 1000000) {
    std::fprintf(stderr, "KELDA_TRADING_DAY_MOVES=%s is not a number of moves; %u run\n", text, kUsual);
    return kUsual;
  }
  return static_cast<int>(moves);
}

// KELDA_TRADING_DAY_SEEDS=FIRST or FIRST:COUNT; a text that is neither is
// said and the fixed seeds run.
std::vector<uint32_t> seeds() {
  const char* text = std::getenv("KELDA_TRADING_DAY_SEEDS");
  if (text == nullptr) return {std::begin(kSeeds), std::end(kSeeds)};
  const std::string_view range = text;
  const std::size_t colon = range.find(':');
  const std::string_view first_text = range.substr(0, colon);
  const std::string_view count_text = colon == std::string_view::npos ? "1" : range.substr(colon + 1);
  uint32_t first = 0;
  uint32_t count = 0;
  if (!whole_number(first_text, first) || !whole_number(count_text, count) || count == 0) {
    std::fprintf(stderr, "KELDA_TRADING_DAY_SEEDS=%s is not FIRST or FIRST:COUNT; the fixed seeds run\n", text);
    return {std::begin(kSeeds), std::end(kSeeds)};
  }
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

// A server that stops reading: the client's send queue fills while orders
// go on. Each order is answered at once (taken, or refused with the full
// queue's own code and text), and meanwhile another thread's calls of the
// library answer within a second; once the server reads again, orders are
// taken again.
TEST(AServerThatStopsReading, HoldsNoCallOfAnyThreadAndOrdersAreRefusedWithTheCause) {
  sd::ServerDouble server;
  sd::DemoMarket market(5);
  sd::DemoTrading desk(market);
  const std::filesystem::path work = kelda::test::test_dir() / "stopped-server";
  std::filesystem::create_directories(work);
  const std::string settings = (kelda::test::program_dir() / "trading-day" / "KeldaMobile.txt").string();
  std::filesystem::create_directories(kelda::test::program_dir() / "trading-day");
  kelda::kelapi::test::write_end_to_end_settings(settings, server.port());
  {
    std::lock_guard lock(g_mutex);
    g_caller = Caller{};
  }
  ASSERT_EQ(KelapiSetEventCallback(&on_event), KELAPI_OK);
  ASSERT_EQ(KelapiInitializeEx3(1, work.c_str(), settings.c_str(), 0x10), KELAPI_OK);
  auto client = std::async(std::launch::async, [] {
    char error[256] = "";
    return KelapiConnect("trader", "secret", error);
  });
  std::unique_ptr<sd::Session> s = server.accept();
  ASSERT_TRUE(s);
  sd::HandshakeScript script;
  script.permissions = 0xC006;
  ASSERT_TRUE(s->handshake(script));
  ASSERT_EQ(client.get(), KELAPI_OK);
  market.attach(*s);
  desk.attach(*s);
  s->serve();
  market.open(*s);
  desk.describe(*s);
  ASSERT_TRUE(wait_caller([](const Caller& c) { return c.starts == 1; }));

  s->stop_reading(true);
  std::atomic<bool> done{false};
  std::atomic<int64_t> longest_ms{0};
  std::thread other([&] {
    while (!done.load()) {
      const auto begun = std::chrono::steady_clock::now();
      uint32_t date = 0;
      KelapiGetTradeDate(&date);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
      longest_ms.store(std::max<int64_t>(longest_ms.load(), took.count()));
      // A caller's timer, not a second sender: the orders keep the lock busy.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  KelapiResult refused = KELAPI_OK;
  int64_t slowest_order_ms = 0;
  int taken = 0;
  // The queue holds megabytes: it is full well before this many orders.
  for (int i = 0; i < 400000 && refused == KELAPI_OK; ++i) {
    const auto begun = std::chrono::steady_clock::now();
    refused = KelapiDoTransactionNewOrder(static_cast<uint32_t>(i + 1), "TQBR", "GAZP", "ACC1", "1", "1", "C1", 271);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    slowest_order_ms = std::max<int64_t>(slowest_order_ms, took.count());
    if (refused == KELAPI_OK) ++taken;
  }
  done.store(true);
  other.join();
  EXPECT_GT(taken, 0);
  EXPECT_EQ(refused, KELAPI_E_SEND_QUEUE_FULL) << result_text(refused);
  EXPECT_LT(slowest_order_ms, 1000) << "an order waited for room under the library lock";
  EXPECT_LT(longest_ms.load(), 1000) << "another thread's call waited for an order";
  char text[256] = "";
  ASSERT_EQ(KelapiGetErrorDesc(text, refused), KELAPI_OK);
  EXPECT_STREQ(text, "Send queue is full: the server does not take the data sent.");
  KelapiLastTransDescEx last{};
  ASSERT_EQ(KelapiGetLastTransDescEx(&last, sizeof last), KELAPI_OK);
  EXPECT_EQ(last.result, refused);
  EXPECT_STREQ(last.result_text, text);

  // The server reads again: the queue empties and orders are taken again.
  s->stop_reading(false);
  KelapiResult again = refused;
  EXPECT_TRUE(kelda::test::eventually([&] {
    again = KelapiDoTransactionNewOrder(1, "TQBR", "GAZP", "ACC1", "1", "1", "C1", 271);
    return again == KELAPI_OK;
  })) << result_text(again);
  s->stop_serving();
  KelapiUninitialize();
  KelapiSetEventCallback(nullptr);
}

// The link through the day: every call of the caller's thread answered
// within a second, every failure explained, every lost link reported, no
// hang and no sanitizer report.
TEST(TradingDayHarness, EveryCallAnsweredEveryFailureExplained) {
  for (const uint32_t seed : seeds()) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TradingDay day(seed, moves_of_a_day(), false);
    day.run();
    day.finish();
    if (HasFailure()) break;
  }
}

// The caller's tables through the day: every row the server sent there
// once.
TEST(TradingDayHarness, EveryRowOnceInTheCallersTables) {
  for (const uint32_t seed : seeds()) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TradingDay day(seed, moves_of_a_day(), true);
    day.run();
    day.finish();
    if (HasFailure()) break;
  }
}

}  // namespace
