// A trading day through the link, driven by a seed: the shipped client
// library over the real network stack against the server double's demo
// market and desk, with the feed running, while the link drops at random
// moments (during the start, right after its start event, right after a
// booking or a transaction, during a connect), the server opens new trading
// days, the caller's timers and menu commands call the library (also while
// a connect is under way), orders and stop orders go out and are cancelled,
// and other threads disconnect and uninitialise.
//
// Each seed also draws the day's library and server: the init flags (each
// flag of the rows a caller reads and their useful sets), the link's cipher
// (the null cipher or Sekura32_Pr) and the server's behaviours, each a
// switch (Behaviours): a server that stops reading for seconds, a desk that
// goes on while the link is down, answers to the requests for one row, rows
// pushed to a link that never asked for them, a class withdrawn for a while
// and listed again, rows of every table sent twice (and out of their order),
// and its reading of the minutes request (the whole day, from the minute
// named or after it).
//
// It checks as it goes that every library call of the caller's own thread
// returns without waiting on the server (the thread that answers the
// person: support/trading_day_caller.h, kCallBound), that every
// failed connect and every lost link comes with its text, that every refused
// transaction has a code of its own whose text says why, that a dropped
// link is reported, a link that stands starts and a started link takes
// every booking, that each transaction reply is raised once, in the form the
// init flags ask for and as the server sent it; and, in the test of the rows,
// the caller's tables as the terminal keeps them (emptied at each connect,
// at a new trading day and at a restart; filled by every row event from then
// on, whether a row comes live, with its table's booking or with its class;
// a trade or a quote is added as a row at its event; an order or a stop
// order is a row updated by its events):
//   - a row is announced only while its class is there to read, and not
//     while the server has withdrawn it;
//   - no trade and no quote is announced twice into the same tables, and an
//     order or stop order is not announced again unchanged (unless the
//     server answered a request for it or pushed it again; a copy the
//     server sends right behind the row is never announced);
//   - at the end, every trade, order and stop order of the desk's current
//     day is there, each order and stop order in the desk's state when the
//     server answers the requests for one row;
//   - at the end, the money, depository and futures limits, the futures
//     holding, the account position and the news items the caller holds
//     equal a model of the client's books (the desk moves them with its
//     trades and resting orders, the account position follows the money
//     through the day, the server changes and deletes some while the link
//     is down: the money limit among them), nothing the server deleted
//     among them; the minute bars, the all-trades rows, a one-minute data
//     line (kept from the day's first booking across links) and a tick line
//     (booked again at the close, or not) equal what the market's trades
//     make, every bar and tick at its moment past midnight too; a line of
//     LAST begun at the close holds the price of a trade at each of its
//     points, on the calendar's day after midnight, up to the day's last;
//   - the firm's rule file, asked for through the day and again at the
//     close, reads the server's whole text; an unknown firm's request, which
//     the server refuses, and the requests of earlier links read nothing.
// Between its steps it also makes every call that sends while the server
// reads nothing and the send queue is full, and while a link ends behind a
// full queue: each reached the server or was refused with its cause's own
// code and text, and a refused call left nothing behind
// (support/trading_day_sends.h).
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
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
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
#include "server_double/market_messages.h"
#include "server_double/sekura_channel.h"
#include "server_double/server_double.h"
#include "support/trading_day_accounts.h"
#include "support/trading_day_caller.h"
#include "support/trading_day_config.h"
#include "support/trading_day_feeds.h"
#include "support/trading_day_lines.h"
#include "support/trading_day_sends.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"

namespace sd = kelda::server_double;

namespace {

using namespace kelda::kelapi::test::day;

// ---- one day ----

class TradingDay {
 public:
  // How the day comes to its close: as its moves leave it, or with a stop
  // order cancelled and the trades booked while the server takes nothing
  // the caller sends, so that it takes the cancel once the close has begun.
  enum class Ending { as_moved, cancel_behind_a_stall };

  // `check_rows`: the caller's tables are held to the server's rows too.
  TradingDay(uint32_t seed, int moves, bool check_rows, Ending ending = Ending::as_moved)
      : random_(seed),
        books_random_(seed * 2654435761u + 7),
        sends_random_(seed * 40503u + 11),
        config_(draw_config(seed)),
        market_(seed),
        desk_(market_, &accounts_),
        moves_(moves),
        check_rows_(check_rows),
        ending_(ending) {
    if (ending_ == Ending::cancel_behind_a_stall) {
      config_.server.answers_row_requests = true;
      config_.server.sends_rows_out_of_order = false;
    }
    // The account position moves with the money through the day.
    accounts_.follow_money_in_position(true);
    work_ = kelda::test::test_dir() / ("day-" + std::to_string(seed));
    std::filesystem::create_directories(work_);
    settings_ = settings_file();
    write_settings();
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
    set_server_clock();
    market_.feeds().set_minutes_answer(config_.server.minutes_answer);
    ASSERT_EQ(KelapiSetEventCallback(&on_event), KELAPI_OK);
    initialise();
    for (int move = 0; move < moves_ && !has_faults(); ++move) step_of_the_day();
    end_withdrawals();
    // The close: connected, started, every table booked, a few moves, and
    // then the caller's tables hold the desk's day.
    connect_and_start();
    ASSERT_TRUE(started_) << "no start at the close";
    if (check_rows_ && config_.server.moves_while_down && ending_ == Ending::as_moved) {
      deletions_while_down();
      ASSERT_TRUE(started_) << "no start at the close";
    }
    check_trade_date();
    if (ending_ == Ending::cancel_behind_a_stall) cancel_behind_a_stall();
    if (::testing::Test::HasFatalFailure()) return;
    book_all();
    if (check_rows_) book_feeds();
    for (int i = 0; i < 3; ++i) {
      market_step();
      if (i == 0 && tick_again_ == TickAgain::after_a_step) book_ticks_again();
    }
    push_unasked_rows();
    // The last rows leave, and from now on as they come.
    if (session_) session_->shuffle_rows(false);
    // Every row of the desk's day is in the caller's tables, and each order
    // and stop order in the state the desk holds it in: of the rows that
    // changed while the link was down too, when the server answers the
    // requests for them.
    // Orders that leave the library once read are not asked for again: one
    // that changed while the link was down keeps its state at the caller.
    const bool states = config_.server.answers_row_requests;
    const bool order_states = states && (config_.init_flags & 0x300u) == 0;
    const auto state_text = [](const RowState& r) {
      return "flags " + std::to_string(r.flags) + " balance " + std::to_string(r.balance);
    };
    struct DeskRows {
      std::vector<sd::DemoTrade> trades;
      std::vector<sd::DemoOrder> orders;
      std::vector<sd::DemoStopOrder> stops;
    };
    const auto lacking = [&](const Caller& c, const DeskRows& desk) {
      const auto& [trades, orders, stops] = desk;
      std::string missing;
      for (const auto& t : trades) {
        if (!c.trades.contains(static_cast<double>(t.number))) missing += " trade " + std::to_string(t.number);
      }
      for (const auto& o : orders) {
        const auto it = c.orders.find(static_cast<double>(o.number));
        if (it == c.orders.end()) {
          missing += " order " + std::to_string(o.number);
        } else if (order_states && !(it->second == RowState{o.flags, o.balance})) {
          missing += " order " + std::to_string(o.number) + " (" + state_text(it->second) + ", the server's " +
                     state_text({o.flags, o.balance}) + ")";
        }
      }
      for (const auto& o : stops) {
        const auto it = c.stop_orders.find(static_cast<double>(o.number));
        if (it == c.stop_orders.end()) {
          missing += " stop order " + std::to_string(o.number);
        } else if (states && !(it->second == stop_state(o))) {
          missing += " stop order " + std::to_string(o.number) + " (" + state_text(it->second) + ", the server's " +
                     state_text(stop_state(o)) + ")";
        }
      }
      return missing;
    };
    // The caller's tables are held to the desk's rows as they stand at each
    // look, taken outside the test's lock: a server that stopped reading
    // takes what the caller sent before the close (a cancel, a booking) only
    // now, and the rows it changes then come after.
    DeskRows desk{desk_.trades(), desk_.orders(), desk_.stop_orders()};
    // The server of that ending takes the caller's cancel and booking now.
    if (ending_ == Ending::cancel_behind_a_stall && session_) session_->hold_answers(false);
    bool whole = !check_rows_;
    const auto give_up = kelda::test::deadline(std::chrono::seconds(10));
    while (!whole) {
      whole = wait_caller([&](const Caller& c) { return lacking(c, desk).empty(); }, std::chrono::milliseconds(100));
      if (whole || std::chrono::steady_clock::now() > give_up) break;
      desk = {desk_.trades(), desk_.orders(), desk_.stop_orders()};
    }
    // The market's feeds and the client's accounts as the caller reads them,
    // outside the test's lock.
    const std::string feeds = check_rows_ ? feed_faults() : std::string();
    const std::string accounts = check_rows_ ? account_faults_at_close() : std::string();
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
    // Each reply the caller got is the desk's for that transaction.
    std::map<int32_t, sd::DemoReply> sent;
    for (const sd::DemoReply& r : desk_.replies()) sent.emplace(r.trans_id, r);
    for (const auto& [id, seen] : g_caller.replies) {
      const auto it = sent.find(static_cast<int32_t>(id));
      // The library's own answer to a transaction that a lost link dropped
      // from the send queue: the server must never have answered it.
      if (seen.status == 0 && seen.text == KELAPI_TEXT_NOT_SENT) {
        EXPECT_TRUE(it == sent.end()) << "transaction " << id << " was answered by the server and told not sent";
        continue;
      }
      if (it == sent.end()) {
        ADD_FAILURE() << "a reply to transaction " << id << " the server never answered: " << seen.text;
        continue;
      }
      const int16_t status = it->second.status >= 1 && it->second.status <= 12 ? it->second.status : 0;
      EXPECT_EQ(seen.status, status) << "reply " << id;
      EXPECT_EQ(seen.text, it->second.text.substr(0, 256)) << "reply " << id;
    }
    for (const std::string& f : g_caller.faults) ADD_FAILURE() << f;
    if (!check_rows_) return;
    for (const std::string& f : g_caller.row_faults) ADD_FAILURE() << f;
    EXPECT_TRUE(feeds.empty()) << feeds << " (after: " << g_moves << ")";
    EXPECT_TRUE(accounts.empty()) << "the caller's accounts differ from the books:" << accounts << " (after: "
                                  << g_moves << ")";
    EXPECT_TRUE(whole) << "the caller's tables lack rows of the day:" << lacking(g_caller, desk)
                       << "; the library holds the trades" << held << "; " << g_caller.starts << " starts, "
                       << g_caller.links_lost << " links lost, " << g_caller.new_days << " new days; the desk's "
                       << asked << " (after: " << g_moves << ")";
    check_server_clock(desk.trades, desk.orders, desk.stops);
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

  void write_settings() { write_day_settings(settings_, server_.port(), config_.sekura); }

  // Rows as the desk keeps them, in the server's row forms.
  sd::market::OrderRow order_row(const sd::DemoOrder& o) const {
    return {.sequence = o.sequence, .number = o.number, .time = o.time, .flags = o.flags,
            .client_code = o.client_code, .account = o.account, .security = o.security, .price = o.price,
            .quantity = o.quantity, .balance = o.balance, .trade_date = market_.trading_date()};
  }
  static sd::market::StopOrderRow stop_order_row(const sd::DemoStopOrder& o) {
    return {.sequence = o.sequence, .number = o.number, .time = o.time, .flags = o.flags,
            .client_code = o.client_code, .account = o.account, .security = o.security,
            .condition_security = o.condition_security >= 0 ? o.condition_security : o.security,
            .stop_price = o.stop_price, .price = o.price, .quantity = o.quantity, .placed_order = o.placed_order,
            .expiry_date = o.expiry_date, .linked_order = o.linked_order, .linked_price = o.linked_price,
            .kind = o.kind, .options = o.options, .offset = o.offset, .spread = o.spread};
  }
  static RowState stop_state(const sd::DemoStopOrder& o) {
    return {o.flags, (o.flags & 0x1u) != 0 ? o.quantity : 0};
  }

  // The server answers a request for one order (0x1F) or one stop order
  // (0xA3) with the row as it stands. The desk changes rows on other
  // threads: the row goes again until what was sent is what the desk holds,
  // so that an answer never ends up older than the desk's own last send.
  void answer_row_requests(sd::Session& link) {
    link.on(0x1F, [this](sd::Session& l, const sd::Message& m) {
      const int32_t sequence = sd::market::get32(m.body, 0);
      std::optional<RowState> sent;
      for (int round = 0; round < 8; ++round) {
        std::optional<sd::DemoOrder> row;
        for (const sd::DemoOrder& o : desk_.orders()) {
          if (o.sequence == sequence) row = o;
        }
        if (!row || (sent && *sent == RowState{row->flags, row->balance})) return;
        {
          std::lock_guard lock(g_mutex);
          g_caller.orders_resent.insert(static_cast<double>(row->number));
        }
        l.send_message(sd::market::kOrderRow, sd::market::order_row(order_row(*row)));
        sent = RowState{row->flags, row->balance};
      }
    });
    link.on(0xA3, [this](sd::Session& l, const sd::Message& m) {
      const int32_t sequence = sd::market::get32(m.body, 0);
      std::optional<RowState> sent;
      for (int round = 0; round < 8; ++round) {
        std::optional<sd::DemoStopOrder> row;
        for (const sd::DemoStopOrder& o : desk_.stop_orders()) {
          if (o.sequence == sequence) row = o;
        }
        if (!row || (sent && *sent == stop_state(*row))) return;
        {
          std::lock_guard lock(g_mutex);
          g_caller.stop_orders_resent.insert(static_cast<double>(row->number));
        }
        l.send_message(sd::market::kStopOrderRow, sd::market::stop_order_row(stop_order_row(*row)));
        sent = stop_state(*row);
      }
    });
  }

  // Every row of the firm new or changed on this link since the last push
  // goes to the link, whether it asked for its table or not.
  void push_unasked_rows() {
    if (!config_.server.pushes_unasked_rows || !session_) return;
    for (const sd::DemoOrder& o : desk_.orders()) {
      const RowState state{o.flags, o.balance};
      auto [it, added] = pushed_.orders.emplace(o.number, state);
      if (!added && it->second == state) continue;
      it->second = state;
      {
        std::lock_guard lock(g_mutex);
        g_caller.orders_resent.insert(static_cast<double>(o.number));
      }
      session_->send_message(sd::market::kOrderRow, sd::market::order_row(order_row(o)));
    }
    for (const sd::DemoStopOrder& o : desk_.stop_orders()) {
      auto [it, added] = pushed_.stop_orders.emplace(o.number, stop_state(o));
      if (!added && it->second == stop_state(o)) continue;
      it->second = stop_state(o);
      {
        std::lock_guard lock(g_mutex);
        g_caller.stop_orders_resent.insert(static_cast<double>(o.number));
      }
      session_->send_message(sd::market::kStopOrderRow, sd::market::stop_order_row(stop_order_row(o)));
    }
    for (const sd::DemoTrade& t : desk_.trades()) {
      if (!pushed_.trades.insert(t.number).second) continue;
      session_->send_message(sd::market::kTradeRow,
                             sd::market::trade_row({.sequence = t.sequence, .number = t.number,
                                                    .order_number = t.order_number, .time = t.time, .sell = t.sell,
                                                    .account = t.account, .security = t.security, .price = t.price,
                                                    .quantity = t.quantity}));
    }
  }

  // ---- the market's feeds at the close ----
  // The close books the minute bars of GAZP and the all-trades feed; once
  // the last trades came, the caller's minutes and all-trades rows equal
  // what the market's trades make (support/trading_day_feeds.h).
  static constexpr const char* kMinutesSecurity = "GAZP";
  static constexpr const char* kUnknownFirm = "NOFIRM";
  void book_feeds() {
    held_ = held_securities();
    const auto s = held_.find(kMinutesSecurity);
    // The rule files: an unknown firm's, which the server refuses, and then
    // the firm's, asked for again on this link when the day asked already.
    const KelapiResult unknown_rules = timed("KelapiBookDliFile", [&] { return rules_.book(kUnknownFirm); });
    const KelapiResult rules = timed("KelapiBookDliFile", [&] { return rules_.book(sd::DemoAccounts::kFirm); });
    // The tick line asks for the all trades itself, before the booking.
    KelapiResult ticks = KELAPI_E_INVALIDARG;
    if (s != held_.end()) ticks = timed("KelapiDataLineStart", [&] { return ticks_.start(s->second); });
    // The line of LAST, which a library that pushes the values (and keeps
    // none) refuses. A server that takes nothing the caller sends until the
    // close has looked sends no value the close's steps could hold it to.
    const bool values = ending_ == Ending::as_moved;
    const KelapiResult last_expected =
        !values ? KELAPI_E_INVALIDARG
                : (config_.init_flags & KELAPI_INIT_PUSH_VALUES) != 0 ? KELAPI_E_VALUES_PUSHED : KELAPI_OK;
    KelapiResult last = KELAPI_E_INVALIDARG;
    if (s != held_.end() && values) {
      last = timed("KelapiDataLineStart", [&] { return last_.start(s->second, "LAST"); });
    }
    // The close's steps send the values once the server applied the filter
    // and the mask (a message the server has read may still wait its turn).
    int32_t gazp = -1;
    for (const sd::DemoClass& c : market_.classes()) {
      for (const sd::DemoSecurity& sec : c.securities) gazp = sec.code == kMinutesSecurity ? sec.server_id : gazp;
    }
    if (values && last == last_expected &&
        !kelda::test::eventually([&] { return market_.sends_values_of(gazp, 0x1); })) {
      last = KELAPI_E_CONNECT_FAILED;
    }
    // The tick line booked again (released and registered anew, built again
    // from the all-trades rows the library holds): right after its start,
    // before the caller books the all trades (its release cancels the feed,
    // the new line asks for it again), or after the close's first market
    // step (the caller's booking holds the feed); or never.
    tick_again_ = static_cast<TickAgain>(pick(3));
    if (tick_again_ == TickAgain::before_booking) book_ticks_again();
    if (unknown_rules != KELAPI_OK || (rules != KELAPI_OK && rules != KELAPI_E_ALREADY_BOOKED) ||
        ticks != KELAPI_OK || last != last_expected) {
      std::lock_guard lock(g_mutex);
      fault("the close's rule files and lines: KelapiBookDliFile " + result_text(unknown_rules) + " and " +
            result_text(rules) + ", the tick line " + result_text(ticks) + ", the line of LAST " +
            result_text(last));
    }
    KelapiResult minutes = KELAPI_E_INVALIDARG;
    if (s != held_.end()) {
      minutes = timed("KelapiBookMinutesEx",
                      [&] { return KelapiBookMinutesEx(s->second.class_number, s->second.security_number); });
    }
    const KelapiResult all = timed("KelapiBookAllTrades", [] { return KelapiBookAllTrades(0); });
    KelapiResult line = line_ ? KELAPI_OK : KELAPI_E_INVALIDARG;
    if (s != held_.end() && !line_) line = start_minute_line(s->second);
    if (minutes == KELAPI_OK && all == KELAPI_OK && line == KELAPI_OK) return;
    std::lock_guard lock(g_mutex);
    fault("the close's feeds: KelapiBookMinutesEx " + result_text(minutes) + ", KelapiBookAllTrades " +
          result_text(all) + ", the minute line " + result_text(line));
  }
  void book_ticks_again() {
    const auto s = held_.find(kMinutesSecurity);
    if (s == held_.end()) return;
    note("tick-line-again");
    ticks_.release();
    const KelapiResult r = timed("KelapiDataLineStart", [&] { return ticks_again_.start(s->second); });
    if (r != KELAPI_OK) {
      std::lock_guard lock(g_mutex);
      fault("the tick line booked again: " + result_text(r));
    }
  }
  std::string feed_faults() {
    const std::vector<sd::DemoMarketTrade> trades = market_.feeds().trade_list();
    std::map<int32_t, std::string> codes;
    int32_t minutes_id = -1;
    for (const sd::DemoClass& c : market_.classes()) {
      for (const sd::DemoSecurity& s : c.securities) {
        codes[s.server_id] = s.code;
        if (s.code == kMinutesSecurity) minutes_id = s.server_id;
      }
    }
    std::string out;
    const auto s = held_.find(kMinutesSecurity);
    if (s != held_.end()) {
      const std::vector<std::string> model = model_minutes(trades, minutes_id);
      std::vector<std::string> read;
      std::string refusal;
      const bool same = kelda::test::eventually([&] {
        refusal.clear();
        read = read_minutes(s->second, refusal);
        return read == model;
      });
      const auto join = [](const std::vector<std::string>& bars) {
        std::string text;
        for (const std::string& b : bars) text += " [" + b + "]";
        return text;
      };
      if (!same) out += "the minutes of GAZP:" + join(read) + refusal + "; its trades make:" + join(model) + ". ";
      // The minute line's bars of the trading day, at their moments.
      const std::vector<std::string> line_model = model_line(trades, minutes_id, market_.trading_date());
      const auto today = static_cast<uint32_t>(market_.trading_date());
      std::vector<std::string> line;
      if (!kelda::test::eventually([&] { return (line = line_->bars(today)) == line_model; })) {
        out += "the minute line of GAZP:" + join(line) + "; its trades make:" + join(line_model) + ". ";
      }
      // The line of LAST: a point at the moment of a trade, with its price,
      // up to the day's last.
      std::string last;
      if (last_.started() && !kelda::test::eventually([&] {
            return (last = last_line_faults(last_.points(), trades, minutes_id, market_.trading_date())).empty();
          })) {
        out += "the line of LAST of GAZP:" + last + " ";
      }
      // The tick line: every trade once, at its moment, in the day's order;
      // booked again, the first line held the day's first trades at its
      // release.
      const std::vector<std::string> tick_model = model_ticks(trades, minutes_id, market_.trading_date());
      const TickLine& tick_line = tick_again_ == TickAgain::never ? ticks_ : ticks_again_;
      std::vector<std::string> ticks;
      if (!kelda::test::eventually([&] { return (ticks = tick_line.ticks()) == tick_model; })) {
        out += std::string(tick_again_ == TickAgain::never ? "the tick line" : "the tick line booked again") +
               " of GAZP:" + join(ticks) + "; its trades make:" + join(tick_model) + ". ";
      }
      if (tick_again_ != TickAgain::never) {
        const std::vector<std::string> first = ticks_.ticks();
        if (first.size() > tick_model.size() || !std::equal(first.begin(), first.end(), tick_model.begin())) {
          out += "the tick line of GAZP at its release:" + join(first) + "; the day's trades make:" +
                 join(tick_model) + ". ";
        }
      }
    }
    out += rules_.faults(sd::DemoAccounts::kFirm, "margin.dli", accounts_.rule_text());
    if (trades.empty()) return out;
    const auto last = static_cast<uint32_t>(trades.back().sequence) + 1;
    if (!wait_caller([&](const Caller& c) { return c.all_trades.contains(last); })) {
      return out + "the all-trades row " + std::to_string(last) + " never came. ";
    }
    const std::string rows = all_trades_faults(trades, codes, held_, market_.trading_date());
    if (!rows.empty()) out += "the all-trades rows:" + rows;
    return out;
  }

  // ---- the client's accounts at the close ----
  // Once the last rows came, the caller's limits, futures holdings, account
  // position and news equal the books of the test's model and the news the
  // server published (support/trading_day_accounts.h). The server answers
  // a booking after the call returned: rows it holds back to send out of
  // their order leave at each look.
  std::string account_faults_at_close() {
    std::string out;
    kelda::test::eventually([&] {
      // The rows a server that sends them out of order holds back leave as
      // the wait goes: the answers to bookings made just before come after
      // any release made then.
      if (session_) session_->release_shuffled();
      Caller::Accounts held;
      {
        std::lock_guard lock(g_mutex);
        held = g_caller.accounts;
      }
      out = account_faults(books_model_.books(desk_day()), accounts_.news(), held);
      return out.empty();
    });
    return out;
  }

  void connect_and_start() {
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
      if (!connected_) connect(ConnectWay::plain);
      if (connected_ && !started_) start_or_end();
    }
  }

  // Before the close, on a day whose server moves while the link is down:
  // the caller holds the server's own depository limit, the futures limit
  // and the money limit, the link drops, the server deletes all three, and
  // the close's link must take them from the caller's tables.
  void deletions_while_down() {
    note("books-up");
    accounts_.set_depo_limit(*session_, kServerDepo, 42);
    books_model_.set_depo(kServerDepo, 42);
    accounts_.set_futures_limit(*session_, true);
    books_model_.set_futures_limit(true);
    accounts_.set_money_limit(*session_, true);
    books_model_.set_money_limit(true);
    book_all();
    if (const std::string held = account_faults_at_close(); !held.empty()) {
      std::lock_guard lock(g_mutex);
      row_fault("before the server's deletions the caller's accounts differ from the books:" + held);
      return;
    }
    drop_link();
    note("down-depo-gone");
    accounts_.delete_depo_limit(*dead_, kServerDepo);
    books_model_.delete_depo(kServerDepo);
    note("down-futures-gone");
    accounts_.set_futures_limit(*dead_, false);
    books_model_.set_futures_limit(false);
    note("down-money-gone");
    accounts_.set_money_limit(*dead_, false);
    books_model_.set_money_limit(false);
    connect_and_start();
  }

  // ---- the server's clock ----
  // The market's clock opens hours away from the machine's time of day
  // (kept an hour clear of midnight, which a day of moves never reaches),
  // or seconds before midnight, so that its trading day passes 00:00:00
  // early on; otherwise at 10:00:00.
  void set_server_clock() {
    if (config_.server.passes_midnight) {
      market_.set_opening(86400 - 12);
    } else if (config_.server.clock_hours != 0) {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      int32_t second = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + config_.server.clock_hours * 3600 +
                        2 * 86400) % 86400;
      if (second > 86400 - 3600) second -= 2 * 3600;
      market_.set_opening(second);
    }
    note("clock " + std::to_string(market_.time_of_day()));
  }
  // The library's trade date is the server's trading day: not the machine's
  // date, nor the calendar day the server's clock has reached past midnight.
  void check_trade_date() {
    uint32_t date = 0;
    const KelapiResult r = timed("KelapiGetTradeDate", [&] { return KelapiGetTradeDate(&date); });
    const int32_t server = market_.trading_date();
    if (r == KELAPI_OK && date == static_cast<uint32_t>(server)) return;
    std::lock_guard lock(g_mutex);
    fault("the trade date is " + std::to_string(date) + " (" + result_text(r) + "), the server's trading day " +
          std::to_string(server) + ", its calendar day " + std::to_string(market_.calendar_date()));
  }
  // Under g_mutex, at the close: the caller's rows carry the server's
  // times, and its orders the server's trading day.
  void check_server_clock(const std::vector<sd::DemoTrade>& trades, const std::vector<sd::DemoOrder>& orders,
                          const std::vector<sd::DemoStopOrder>& stops) {
    const auto text = [](const Caller::RowTime& t) {
      return std::to_string(t.time) + (t.date != 0 ? " on " + std::to_string(t.date) : std::string());
    };
    const auto check = [&](const std::map<double, Caller::RowTime>& seen, const char* what, int64_t number,
                           Caller::RowTime server) {
      const auto it = seen.find(static_cast<double>(number));
      if (it == seen.end() || it->second == server) return;
      ADD_FAILURE() << what << " " << number << " read at " << text(it->second) << ", the server's "
                    << text(server) << " (after: " << g_moves << ")";
    };
    for (const sd::DemoTrade& t : trades) check(g_caller.trade_times, "trade", t.number, {t.time, 0});
    for (const sd::DemoOrder& o : orders) {
      check(g_caller.order_times, "order", o.number, {o.time, market_.trading_date()});
    }
    for (const sd::DemoStopOrder& o : stops) check(g_caller.stop_order_times, "stop order", o.number, {o.time, 0});
  }

  // ---- the server withdrawing a class ----
  // The server withdraws the desk's class (TQBR) now and then: a link's
  // listing leaves it out, at the link's start or when the server confirms
  // its classes again within the session; a later listing (of this link or
  // the next) holds it again. Once the library has taken a listing without
  // it, no row of the class may be announced until a listing holds it
  // again. Rows the desk sends meanwhile name securities the library no
  // longer knows and are dropped: a link that left the class out is ended
  // before the close, whose link asks for them again.
  static constexpr int32_t kDeskClass = 5;
  static constexpr const char* kDeskClassCode = "TQBR";

  void set_withdrawn(bool withdrawn) {
    withdrawn_ = withdrawn;
    market_.withdraw_class(kDeskClass, withdrawn);
    if (withdrawn) withdrawn_on_link_ = true;
  }
  // The caller is held to the class's withdrawal from now on (or no more).
  void watch_withdrawal(bool watched) {
    std::lock_guard lock(g_mutex);
    if (watched) {
      record("(withdrawn)");
      g_caller.withdrawn_classes.insert(kDeskClassCode);
    } else {
      g_caller.withdrawn_classes.clear();
    }
  }
  // At each connect: whether this link's listing leaves the class out.
  void draw_withdrawal() {
    if (!config_.server.withdraws_classes) return;
    watch_withdrawal(false);
    withdrawn_on_link_ = false;
    set_withdrawn(!closing_ && pick(6) == 0);
  }
  // The link started: its listing, taken, left the class out.
  void withdrawal_at_start() {
    if (!withdrawn_) return;
    watch_withdrawal(true);
    book_while_withdrawn();
  }
  // A table of the desk's rows booked while the class is withdrawn: the
  // rows held are not announced.
  void book_while_withdrawn() {
    const int table = static_cast<int>(pick(3));
    note("book" + std::to_string(table));
    book(table);
  }
  // On a started link: the server withdraws the class by confirming its
  // classes again without it, or brings it back by confirming them with it.
  // The library asks for the other class's securities again once it took
  // the listing.
  // Each confirmation waits until the library took it whole: both
  // listings end with the futures class, whose securities the library asks
  // for again (0x8039) once it took every class listed before it. A
  // withdrawal that waited for any such request could take the one a
  // bring-back just before it still had on its way, and hold the caller to
  // the withdrawal while the library still listed the class.
  void withdrawal_move() {
    if (!config_.server.withdraws_classes || pick(withdrawn_ ? 4 : 24) != 0) return;
    if (withdrawn_) {
      note("bring-back");
      watch_withdrawal(false);
      set_withdrawn(false);
      confirm_classes();
      return;
    }
    note("withdraw");
    set_withdrawn(true);
    if (!confirm_classes()) return;
    watch_withdrawal(true);
    book_while_withdrawn();
  }
  // The server confirms its classes; whether the library took the listing.
  bool confirm_classes() {
    static constexpr int32_t kLastListedClass = 6;  // the futures class
    std::size_t asked = 0;
    for (const sd::Message& m : session_->recorded()) asked += m.id == 0x8039 ? 1 : 0;
    market_.confirm_classes(*session_);
    const auto give_up = kelda::test::deadline();
    while (std::chrono::steady_clock::now() < give_up) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      const std::optional<sd::Message> m = session_->wait_for(0x8039, static_cast<int>(left.count()) + 1, asked++);
      if (!m) return false;
      if (sd::market::get32(m->body, 4) == kLastListedClass) return true;
    }
    return false;
  }
  // Before the close: every class listed again, on a link of its own.
  void end_withdrawals() {
    closing_ = true;
    if (!config_.server.withdraws_classes) return;
    watch_withdrawal(false);
    set_withdrawn(false);
    if (withdrawn_on_link_ && connected_) drop_link();
    withdrawn_on_link_ = false;
  }

  // A server message (code 77) or a named block of three parts; cut before
  // its last part by a drop when the server does that, to go again whole on
  // the next started link.
  struct Block {
    bool named = false;
    int32_t id = 0;
    sd::Bytes data;
  };
  void send_block(const Block& b, bool cut) {
    const std::vector<sd::Bytes> parts = sd::market::parts_of(b.data);
    const std::size_t count = cut ? parts.size() - 1 : parts.size();
    for (std::size_t i = 0; i < count; ++i) {
      const int16_t flags = sd::market::part_flags(i, parts.size());
      if (!b.named) {
        session_->send_message(sd::market::kServerMessagePart, sd::market::server_message_part(77, flags, parts[i]));
      } else if (i == 0) {
        session_->send_message(sd::market::kNamedBlockFirst,
                               sd::market::named_block_first(b.id, 1, flags, parts[i], "day"));
      } else {
        session_->send_message(sd::market::kNamedBlockNext, sd::market::named_block_next(b.id, flags, parts[i]));
      }
    }
  }
  void block_move() {
    Block b{pick(2) == 0, ++blocks_, {}};
    const std::string text = "block " + std::to_string(b.id) + (b.named ? " named " : " message ");
    while (b.data.size() < 1500) b.data.insert(b.data.end(), text.begin(), text.end());
    {
      std::lock_guard lock(g_mutex);
      g_caller.whole_blocks.insert(std::string(b.data.begin(), b.data.end()));
    }
    const bool cut = config_.server.cuts_blocks_by_drops && pick(2) == 0;
    note(cut ? "cut-block" : "block");
    send_block(b, cut);
    if (cut) {
      cut_blocks_.push_back(b);
      drop_link();
    }
  }
  void send_cut_blocks_again() {
    for (const Block& b : cut_blocks_) send_block(b, false);
    cut_blocks_.clear();
  }

  // While the link is down the server changes the client's books on its
  // own: a depository limit of a security the desk never trades opens,
  // changes or is deleted, the futures limit or the money limit is deleted
  // or opened again.
  // The next link's booking must bring the caller the server's books.
  static constexpr const char* kServerDepo = "VTBR";
  void books_while_down() {
    if (!config_.server.moves_while_down || !dead_) return;
    switch (books_random_() % 4) {
      case 0: {
        const auto quantity = static_cast<int64_t>(1 + books_random_() % 100);
        note("down-depo");
        accounts_.set_depo_limit(*dead_, kServerDepo, quantity);
        books_model_.set_depo(kServerDepo, quantity);
        break;
      }
      case 1:
        if (!books_model_.has_depo(kServerDepo)) break;
        note("down-depo-gone");
        accounts_.delete_depo_limit(*dead_, kServerDepo);
        books_model_.delete_depo(kServerDepo);
        break;
      case 2: {
        const bool open = !books_model_.futures_limit();
        note(open ? "down-futures-back" : "down-futures-gone");
        accounts_.set_futures_limit(*dead_, open);
        books_model_.set_futures_limit(open);
        break;
      }
      default: {
        // Every other time: the money limit is deleted or opened again.
        if (books_random_() % 2 != 0) break;
        const bool open = !books_model_.money_limit();
        note(open ? "down-money-back" : "down-money-gone");
        accounts_.set_money_limit(*dead_, open);
        books_model_.set_money_limit(open);
        break;
      }
    }
  }

  // The desk and the market go on while the link is down; what changes
  // reaches the client only through its next link.
  void move_while_down() {
    books_while_down();
    if (!config_.server.moves_while_down || !dead_ || pick(2) != 0) return;
    const uint32_t at = pick(3);
    const sd::DemoSecurity* security = market_.security(kServerIds[at]);
    const int32_t price = security != nullptr ? security->price : 100;
    switch (pick(4)) {
      case 0:
        note("down-fill");
        desk_.fill(*dead_, kServerIds[at], pick(2) == 1, price, 1 + static_cast<int32_t>(pick(5)), "ACC1");
        break;
      case 1:
        note("down-order");
        desk_.enter_order(*dead_, kServerIds[at], pick(2) == 1, pick(2) == 0 ? price : price / 2, 1, "ACC1");
        break;
      case 2:
        note("down-stop");
        desk_.enter_stop_order(*dead_, kServerIds[at], false, price + price / 200, price * 2, 1, "ACC1");
        break;
      default:
        note("down-step");
        market_step(*dead_);
        break;
    }
  }

  // The price of a security as its text, `permille` thousandths away from now.
  std::string price_text(uint32_t at, int permille) const {
    const sd::DemoSecurity* security = market_.security(kServerIds[at]);
    if (security == nullptr) return "1";
    const int64_t units = security->price + int64_t{security->price} * permille / 1000;
    int64_t divisor = 1;
    for (int i = 0; i < security->scale; ++i) divisor *= 10;
    std::string text = std::to_string(units / divisor);
    if (security->scale > 0) {
      std::string fraction = std::to_string(units % divisor);
      text += "." + std::string(static_cast<std::size_t>(security->scale) - fraction.size(), '0') + fraction;
    }
    return text;
  }

  // A transaction the caller sent on a started link: taken, or refused with
  // a code of its own whose text says why.
  void check_transaction(const char* what, KelapiResult r) {
    note_refusal(r);
    // The link is down or not started yet, its kinds or (after a restart)
    // its classes have not arrived yet.
    if (r == KELAPI_OK || r == KELAPI_E_NOT_CONNECTED || r == KELAPI_E_START_EVENT_NOT_FIRED ||
        r == KELAPI_E_TRANS_NOT_AVAILABLE || r == KELAPI_E_INVALIDARG) {
      return;
    }
    char text[256] = "";
    KelapiGetErrorDesc(text, r);
    KelapiLastTransDescEx last{};
    KelapiGetLastTransDescEx(&last, sizeof last);
    std::lock_guard lock(g_mutex);
    if (r == KELAPI_E_SEND_QUEUE_FULL && config_.server.stops_reading) {
      if (last.result != r || std::string_view(last.result_text) != text) {
        fault(std::string(what) + " refused for the full queue, but its description says " + last.result_text);
      }
      return;
    }
    fault(std::string(what) + " refused with " + result_text(r) + " \"" + text + "\" (description: \"" +
          last.result_text + "\")");
  }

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

  // A library call of the caller's own thread: it must answer without
  // waiting on the server (kCallBound).
  template <typename Call>
  KelapiResult timed(const char* what, Call call) {
    const auto begun = std::chrono::steady_clock::now();
    const KelapiResult r = call();
    const auto took = std::chrono::steady_clock::now() - begun;
    if (took > kCallBound) {
      std::lock_guard lock(g_mutex);
      fault(std::string(what) + " held the caller's thread for " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms");
    }
    return r;
  }

  void initialise() {
    // The minute line's registration ended with the last library: let go
    // of it before the next library numbers its lines.
    line_.reset();
    ASSERT_EQ(timed("KelapiInitializeEx3",
                    [&] { return KelapiInitializeEx3(0, work_.c_str(), settings_.c_str(), config_.init_flags); }),
              KELAPI_OK);
    std::lock_guard lock(g_mutex);
    g_caller.init_flags = config_.init_flags;
    clear_tables();
    rules_.new_link();
  }

  void end_link() {
    if (session_) session_->stop_serving();
    // The desk goes on with the link's session, whose writes now fail.
    if (session_) dead_ = std::move(session_);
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
        {"KelapiBookLimits", &KelapiBookLimits},   {"KelapiBookFutures", &KelapiBookFutures},
        {"KelapiBookAccountPositions", &KelapiBookAccountPositions}, {"KelapiBookNews", &KelapiBookNews},
    };
    const Booking& b = kBookings[static_cast<std::size_t>(table)];
    const KelapiResult r = timed(b.name, b.call);
    if (r != KELAPI_OK) {
      std::lock_guard lock(g_mutex);
      fault(std::string(b.name) + " answered " + result_text(r) + " on a started link");
    }
  }
  // Every table: the market's and the desk's, then the accounts and the news.
  void book_all() {
    for (int t = 0; t < 10; ++t) book(t);
    if (check_rows_ && !closing_) book_day_feeds();
  }
  // Through the day: the firm's rule file, and the minute line of GAZP,
  // which from then on asks again for its minutes at each link's start,
  // naming the last one it holds.
  void book_day_feeds() {
    const KelapiResult rules = timed("KelapiBookDliFile", [&] { return rules_.book(sd::DemoAccounts::kFirm); });
    if (rules != KELAPI_OK && rules != KELAPI_E_ALREADY_BOOKED) {
      std::lock_guard lock(g_mutex);
      fault("KelapiBookDliFile answered " + result_text(rules) + " on a started link");
    }
    if (line_) return;
    const auto held = held_securities();
    if (const auto s = held.find(kMinutesSecurity); s != held.end()) start_minute_line(s->second);
  }
  KelapiResult start_minute_line(const HeldSecurity& s) {
    note("minute-line");
    line_ = std::make_unique<MinuteLine>();
    const KelapiResult r = timed("KelapiDataLineStart", [&] { return line_->start(s); });
    if (r != KELAPI_OK) line_.reset();
    return r;
  }

  void connect(ConnectWay way) {
    note("connect" + std::to_string(static_cast<int>(way)));
    draw_withdrawal();
    auto client = std::async(std::launch::async, [] {
      char error[256] = "";
      const KelapiResult r = KelapiConnect("demo", "demo", error);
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
      std::unique_ptr<sd::SekuraChannel> channel;
      if (config_.sekura) {
        channel = sd::SekuraChannel::open("KeldaServer", "server");
        if (!channel) return nullptr;
        script.key_exchange = [&channel](sd::Session& link) { return channel->exchange(link); };
      }
      if (!s->handshake(script)) return nullptr;
      // The channel's cipher serves the session to its end.
      if (channel) channels_.push_back(std::move(channel));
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
      clear_tables(/*connect=*/true);
      links_seen_ = g_caller.links_lost;
      // A start the caller never waited for (of a link that dropped right
      // after its start event) is not this link's.
      starts_seen_ = g_caller.starts;
    }
    session_ = std::move(s);
    connected_ = true;
    market_.attach(*session_);
    desk_.attach(*session_);
    accounts_.attach(*session_);
    // The server pushes the rows new or changed from now on: the rows of
    // the day before this link are sent only when the link asks.
    pushed_ = {};
    for (const sd::DemoOrder& o : desk_.orders()) pushed_.orders.emplace(o.number, RowState{o.flags, o.balance});
    for (const sd::DemoStopOrder& o : desk_.stop_orders()) pushed_.stop_orders.emplace(o.number, stop_state(o));
    for (const sd::DemoTrade& t : desk_.trades()) pushed_.trades.insert(t.number);
    if (config_.server.answers_row_requests) answer_row_requests(*session_);
    rules_.new_link();
    if (config_.server.sends_rows_out_of_order) {
      std::vector<uint16_t> shuffled{sd::market::kOrderRow, sd::market::kTradeRow, sd::market::kStopOrderRow};
      // Money (0xF0) and depository (0x8072) limits, the futures limit
      // (0x8068) and holdings (0x8069), news (0x57) and quotes (0x804F).
      if (config_.server.repeats_rows) shuffled.insert(shuffled.end(), {0xF0, 0x8072, 0x8068, 0x8069, 0x57, 0x804F});
      session_->shuffle_rows(true, std::move(shuffled), random_());
    }
    // Trades, all trades (0x8025), orders and stop orders twice too, and the
    // account position (0x802A) and its values (0x808B): each copy is the
    // same bytes right behind the first, so a row that changed later is
    // never taken back to an earlier state. A copy of an order or a stop
    // order is not announced again; the caller's record of the rows the
    // server sent again on purpose is the test's own.
    if (config_.server.repeats_rows) {
      session_->send_twice({sd::market::kTradeRow, 0x8025, sd::market::kOrderRow, sd::market::kStopOrderRow, 0xF0,
                            0x8072, 0x8068, 0x8069, 0x802A, 0x808B, 0x57, 0x804F},
                           trans_id_ * 2654435761u + 77);
    }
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
    if (started_) {
      withdrawal_at_start();
      check_trade_date();
      return;
    }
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

  // A step of the market and the desk: the futures holding's margin follows
  // the prices, and the next news item is published (to a link that is down
  // too: the client gets it by booking the news).
  void market_step(sd::Session& s) {
    market_.step(s);
    desk_.step(s);
    accounts_.follow_prices(&s, market_.classes());
    accounts_.publish_news(s, market_.time_of_day(), market_.trading_date());
  }
  void market_step() { market_step(*session_); }
  DeskDay desk_day() const { return {desk_.trades(), desk_.orders(), market_.classes()}; }

  // One move of the day, chosen by the seed.
  void step_of_the_day() {
    if (!connected_) {
      move_while_down();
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
    send_cut_blocks_again();
    withdrawal_move();
    if (sends_move()) return;
    const uint32_t r = pick(124);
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
      check_transaction("KelapiDoTransactionNewOrder", timed("KelapiDoTransactionNewOrder", [&] {
        return KelapiDoTransactionNewOrder(++trans_id_, "TQBR", kSecurities[at], "ACC1", crosses ? "9000" : "1", "1",
                                           "C1", 271);
      }));
    } else if (r < 58) {
      note("cancel");
      for (const auto& o : desk_.orders()) {
        if ((o.flags & 0x1) == 0) continue;
        const std::string number = std::to_string(o.number);
        check_transaction("KelapiDoTransactionKillOrder",
                          timed("KelapiDoTransactionKillOrder",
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
      // The day's rows as they stood at its end (a transaction may have
      // come since the last look).
      books_model_.close_day({desk_.ended_trades(), desk_.ended_orders(), market_.classes()});
      // The minute line begins again with the day (its archive then holds
      // the day that ended).
      line_.reset();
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
    } else if (r < 100) {
      note("book-all");
      book_all();
    } else if (r < 108) {
      // A stop order a little away from the price: the market's next steps
      // trigger it or leave it waiting.
      note("stop");
      const uint32_t at = pick(3);
      const bool buy = pick(2) == 0;
      const int away = static_cast<int>(pick(6)) - 2;
      const std::string stop = price_text(at, buy ? away : -away);
      const std::string price = price_text(at, buy ? 20 : -20);
      check_transaction("KelapiDoTransactionNewStopOrder", timed("KelapiDoTransactionNewStopOrder", [&] {
        return KelapiDoTransactionNewStopOrder(++trans_id_, "TQBR", kSecurities[at], "ACC1", stop.c_str(),
                                               price.c_str(), "1", "C1", buy ? 271 : 270);
      }));
    } else if (r < 112) {
      note("cancel-stop");
      for (const auto& o : desk_.stop_orders()) {
        if ((o.flags & 0x1) == 0) continue;
        const std::string number = std::to_string(o.number);
        check_transaction("KelapiDoTransactionKillStopOrder", timed("KelapiDoTransactionKillStopOrder", [&] {
          return KelapiDoTransactionKillStopOrder(++trans_id_, "TQBR", number.c_str());
        }));
        break;
      }
    } else if (r < 116) {
      block_move();
      if (!connected_) return;
    } else if (config_.server.stops_reading) {
      // The server stops reading for a second or two while the caller
      // goes on ordering.
      note("stall");
      session_->stop_reading_for(1000 + static_cast<int>(pick(1500)));
      for (uint32_t i = 1 + pick(3); i > 0; --i) {
        const uint32_t at = pick(3);
        check_transaction("KelapiDoTransactionNewOrder", timed("KelapiDoTransactionNewOrder", [&] {
          return KelapiDoTransactionNewOrder(++trans_id_, "TQBR", kSecurities[at], "ACC1", "1", "1", "C1", 271);
        }));
        timer_call();
      }
    } else {
      note("step");
      market_step();
    }
    push_unasked_rows();
    // The rows of the move leave, out of their order when the server does that.
    if (session_) session_->release_shuffled();
    // Now and then the link drops right behind the move.
    if (pick(12) == 0) drop_link();
  }

  // On a started link: a stop order far from the price rests, a foreign
  // fill makes a trade the caller has not booked yet; then the server stops
  // taking what the caller sends while the caller cancels the stop order
  // (the close books the trades behind it).
  void cancel_behind_a_stall() {
    for (int t = 1; t < 6; ++t) book(t);
    note("stop");
    const std::string stop = price_text(0, 500);
    const std::string price = price_text(0, 520);
    // The transaction kinds may still be on their way after the start.
    ASSERT_TRUE(kelda::test::eventually([&] {
      return timed("KelapiDoTransactionNewStopOrder", [&] {
               return KelapiDoTransactionNewStopOrder(++trans_id_, "TQBR", kSecurities[0], "ACC1", stop.c_str(),
                                                      price.c_str(), "1", "C1", 271);
             }) == KELAPI_OK;
    })) << "the stop order was never taken";
    ASSERT_TRUE(wait_caller([](const Caller& c) { return !c.stop_orders.empty(); })) << "the stop order never came";
    const auto stops = desk_.stop_orders();
    ASSERT_FALSE(stops.empty());
    note("fill");
    desk_.fill(*session_, kServerIds[1], false, market_.security(kServerIds[1])->price, 1, "ACC1");
    // The server reads on but takes nothing the caller sends until the
    // close has looked at its rows.
    note("stall");
    session_->hold_answers(true);
    note("cancel-stop");
    const std::string number = std::to_string(stops.back().number);
    check_transaction("KelapiDoTransactionKillStopOrder", timed("KelapiDoTransactionKillStopOrder", [&] {
      return KelapiDoTransactionKillStopOrder(++trans_id_, "TQBR", number.c_str());
    }));
  }

  // Now and then between the steps, on a started link: every call that
  // sends is made while the server reads nothing and the send queue is
  // full, or while the link ends behind a full queue; each reaches the
  // server or is refused with its cause's code and text
  // (support/trading_day_sends.h). The tables not booked on this link are
  // booked there.
  bool sends_move() {
    if (withdrawn_ || sends_random_() % 24 != 0) return false;
    int lost = 0;
    {
      std::lock_guard lock(g_mutex);
      lost = g_caller.links_lost;
    }
    SendsUnderPressure::Link link{session_.get(), {}, held_securities(), [this] { return ++trans_id_; }, [lost] {
                                    std::lock_guard lock(g_mutex);
                                    return g_caller.links_lost > lost;
                                  }};
    for (std::size_t t = 0; t < booked_.size(); ++t) {
      if (booked_.at(t)) continue;
      booked_.at(t) = true;
      link.tables.push_back(static_cast<int>(t));
    }
    SendCounts counts;
    std::vector<std::string> faults;
    if (sends_random_() % 3 != 0) {
      note("full-queue");
      faults = sends_.on_a_full_queue(link, counts);
      // A link lost meanwhile is ended here (its calls are not held to it).
      if (link.lost()) end_link();
    } else {
      note("link-ending");
      faults = sends_.while_the_link_ends(link, counts);
      end_link();
    }
    std::lock_guard lock(g_mutex);
    record("(" + counts.text() + ")");
    for (const std::string& f : faults) fault(f);
    return true;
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
  std::mt19937 books_random_;  // the server's own changes of the books, apart from the day's moves
  std::mt19937 sends_random_;  // the calls that send on a full queue and while a link ends, apart from the moves
  SendsUnderPressure sends_;
  DayConfig config_;
  sd::ServerDouble server_;
  sd::DemoMarket market_;
  sd::DemoAccounts accounts_;  // the demo client's books, which the desk moves
  sd::DemoTrading desk_;
  BooksModel books_model_;     // the books at the day's opening, by the test's model
  int moves_;
  bool check_rows_;
  Ending ending_;
  std::filesystem::path work_;
  std::string settings_;
  // Declared before the sessions, which use their ciphers to the end.
  std::vector<std::unique_ptr<sd::SekuraChannel>> channels_;
  std::unique_ptr<sd::Session> session_;
  std::unique_ptr<sd::Session> dead_;  // the last link's, after its end
  // What this link was pushed unasked: each row's number and state.
  struct Pushed {
    std::map<int64_t, RowState> orders;
    std::map<int64_t, RowState> stop_orders;
    std::set<int64_t> trades;
  } pushed_;
  bool connected_ = false;
  bool started_ = false;
  int starts_seen_ = 0;
  int links_seen_ = 0;  // links lost by the caller's count when this one began
  std::array<bool, 10> booked_{};
  uint32_t trans_id_ = 0;
  int32_t blocks_ = 0;
  std::vector<Block> cut_blocks_;  // to go again whole on the next started link
  // The server withdrawing the desk's class (see draw_withdrawal()).
  bool withdrawn_ = false;          // the listings leave the class out
  bool withdrawn_on_link_ = false;  // some listing of this link left it out
  bool closing_ = false;            // the close's links list every class
  std::map<std::string, HeldSecurity> held_;  // the securities the library lists at the close
  std::unique_ptr<MinuteLine> line_;          // the minute line of GAZP, from the day's first book-all
  TickLine ticks_;                            // the close's tick line of GAZP
  ParamLine last_;                            // the close's line of LAST of GAZP
  // When the close books the tick line again (book_feeds()), and the line
  // it books then.
  enum class TickAgain { never, before_booking, after_a_step };
  TickAgain tick_again_ = TickAgain::never;
  TickLine ticks_again_;
  RuleFileRequests rules_;                    // the rule files asked for on each link
};

// The seeds of CI; a seed that once failed stays here. The days of the rows
// draw every init-flag set of kFlagSets and each cipher.
constexpr uint32_t kSeeds[] = {1, 2, 3};
constexpr uint32_t kRowSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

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
std::vector<uint32_t> seeds(bool rows) {
  const std::vector<uint32_t> fixed = rows ? std::vector<uint32_t>(std::begin(kRowSeeds), std::end(kRowSeeds))
                                           : std::vector<uint32_t>(std::begin(kSeeds), std::end(kSeeds));
  const char* text = std::getenv("KELDA_TRADING_DAY_SEEDS");
  if (text == nullptr) return fixed;
  const std::string_view range = text;
  const std::size_t colon = range.find(':');
  const std::string_view first_text = range.substr(0, colon);
  const std::string_view count_text = colon == std::string_view::npos ? "1" : range.substr(colon + 1);
  uint32_t first = 0;
  uint32_t count = 0;
  if (!whole_number(first_text, first) || !whole_number(count_text, count) || count == 0) {
    std::fprintf(stderr, "KELDA_TRADING_DAY_SEEDS=%s is not FIRST or FIRST:COUNT; the fixed seeds run\n", text);
    return fixed;
  }
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

// A day of each seed: its number and whether the caller's tables are held
// to the server's rows too.
struct DayCase {
  uint32_t seed;
  bool check_rows;
};

void PrintTo(const DayCase& c, std::ostream* out) { *out << "seed " << c.seed; }

class TradingDayHarness : public ::testing::TestWithParam<DayCase> {};

TEST_P(TradingDayHarness, RunsItsDay) {
  const DayCase c = GetParam();
  SCOPED_TRACE("seed " + std::to_string(c.seed) + ": " + config_text(draw_config(c.seed)));
  TradingDay day(c.seed, moves_of_a_day(), c.check_rows);
  day.run();
  day.finish();
}

// The close holds the caller's tables to the desk's rows as they stand when
// the server has taken all the caller sent: a stop order cancelled while
// the server had stopped reading ends cancelled on both sides.
TEST(TradingDayClose, ACancelTheServerTakesAfterTheCloseBeganEndsTheSameOnBothSides) {
  TradingDay day(1, 0, true, TradingDay::Ending::cancel_behind_a_stall);
  day.run();
  day.finish();
}

std::vector<DayCase> days(bool check_rows) {
  std::vector<DayCase> out;
  for (const uint32_t seed : seeds(check_rows)) out.push_back({seed, check_rows});
  return out;
}

std::string day_name(const ::testing::TestParamInfo<DayCase>& info) { return "seed" + std::to_string(info.param.seed); }

// The link through the day: every call of the caller's thread answered
// without waiting on the server, every failure explained, every lost link
// reported, no hang and no sanitizer report.
INSTANTIATE_TEST_SUITE_P(EveryCallAnsweredEveryFailureExplained, TradingDayHarness, ::testing::ValuesIn(days(false)),
                         day_name);

// The caller's tables through the day: every row the server sent there
// once, in the server's state; each seed also draws its init flags, its
// cipher and the server's behaviours.
INSTANTIATE_TEST_SUITE_P(EveryRowOnceInTheCallersTables, TradingDayHarness, ::testing::ValuesIn(days(true)),
                         day_name);

}  // namespace
