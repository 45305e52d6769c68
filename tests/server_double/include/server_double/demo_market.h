// The server double's demo market: two classes of securities whose current
// values, price lists, quotes and order books move as a seeded random walk,
// served to one client session so that a person can watch them in the
// terminal and tests can predict every number.
//
// Use: construct with a seed, attach() to a session before it serve()s (the
// market answers the client's class, security, parameter, filter and
// subscription requests), open() to start the trading day, then step() for
// each move; new_trading_day() ends the day and opens the next one. The
// accessors give the state after the last step.
//
// Threading: the session's serve thread runs the handlers while another
// thread calls step(); one mutex guards the state. Never throws except
// std::bad_alloc.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "server_double/demo_feeds.h"
#include "server_double/server_double.h"

namespace kelda::server_double {

struct DemoSecurity {
  int32_t server_id;
  std::string code;
  std::string name;
  int16_t scale;
  int32_t price;  // in units of ten to the minus scale
  int32_t volume = 0;
  int32_t previous = 0;  // the previous session's closing price: the opening price
};

struct DemoClass {
  int32_t server_id;
  std::string code;
  std::string name;
  std::string firm;  // the firm whose margin rules govern the class
  // The class flags word. 0x40 (the client's flag 0x1) marks a class that
  // no margin rules cover: the terminal asks no rule file for it.
  uint32_t flags;
  std::vector<DemoSecurity> securities;
};

// One level of a price list or an order book: a negative volume is a bid.
struct DemoLevel {
  int32_t price;
  int32_t volume;
  bool operator==(const DemoLevel&) const = default;
};

// The parameters of every class, in the order of their bits. BID, OFFER,
// PREVPRICE and LAST are the prices the margin rules value securities at.
// LASTCHANGE is the change of LAST from PREVPRICE in per cent.
inline constexpr const char* kDemoParams[] = {"LAST", "BID", "OFFER", "VOLTODAY", "PREVPRICE", "LASTCHANGE"};
inline constexpr uint64_t kDemoParamMask = 0x3F;  // all of them

class DemoMarket {
 public:
  // `first_date` (YYYYMMDD) is the first trading day.
  explicit DemoMarket(uint32_t seed, int32_t first_date = kTradingDate);

  void attach(Session& s);
  // The session, the trading day and the class descriptions.
  void open(Session& s);
  // The next trading day on the same link: a new trading session (its key
  // and date one day on) and the class descriptions again, as a server
  // sends them when its day changes while the client stays connected. The
  // clock opens again at the opening, and the feeds begin the day anew.
  void new_trading_day(Session& s);
  // A class the server withdraws: the listings from now on (open(),
  // new_trading_day(), confirm_classes()) leave it out until it is brought
  // back (`withdrawn` false), when the next listing holds it again.
  void withdraw_class(int32_t server_id, bool withdrawn);
  // The server confirms its classes again within the session: the trading
  // session as it stands (same key and date), the descriptions of the
  // classes it lists and the end of the lists. A class withdrawn since
  // falls out of the client's confirmed classes.
  void confirm_classes(Session& s);
  // One move of every price; values of the filtered securities, the price
  // lists and order books subscribed to and, once the quotes were asked
  // for, one new quote go to the client.
  void step(Session& s) { step(&s); }
  // Without a session the move is made and nothing sent: a market that
  // replays its day, every price and trade as they were.
  void step(Session* s);
  // The next trading day, as the market's own day ends: the clock opens
  // again, the closing prices are the previous ones, the day's trades and
  // minutes go to the history; the link, when there is one, gets the new
  // trading session and the class descriptions.
  void next_day(Session* s);
  // The steps of the current day, and the trading days opened after the
  // first: from them (and the seed) a market of the same seed replays to
  // this one.
  int32_t steps() const;
  int32_t days() const;
  // The value records numbered so far go on after `entry`.
  void set_last_entry(int32_t entry);
  // Every price stays where it stands while volumes, books, quotes and
  // trades go on moving at each step: a market as busy as ever whose
  // offers a buy priced from its book still meets however many steps
  // pass before the buy comes. Set before the first step.
  void hold_prices(bool on);
  // ---- the state after the last step ----
  std::vector<DemoClass> classes() const;
  const DemoSecurity* security(int32_t server_id) const;  // valid until the next step
  std::vector<DemoLevel> levels(int32_t server_id) const;   // price list and order book, ascending
  int32_t last_entry() const;                               // -1 before the first value record
  // The link's class filter names the security and its class's mask each
  // parameter of `params` (0x1 LAST): each step sends those values of it.
  bool sends_values_of(int32_t server_id, uint64_t params) const;
  int32_t quotes() const;                                   // quotes published so far
  std::string trading_key() const;  // "DEMO-20240105" on the first day of kTradingDate
  // The key goes on with `suffix` ("DEMO-20240105-5F1A"): a server that
  // began a new trading session of the same date. Set before open().
  void set_key_suffix(const std::string& suffix);
  // The market's clock: the trading day, and its time of day as HHMMSS,
  // from the opening at 10:00:00 one second a step (at most 23:59:59).
  // Orders, trades, news and values are stamped with it. kTradingDate is
  // the first day; trading_date() the current one.
  static constexpr int32_t kTradingDate = 20240105;
  int32_t trading_date() const;
  int32_t time_of_day() const;
  // The clock opens at this second of the day instead (0 to 86399): a
  // server whose clock is hours away from the client's. A day opened late
  // passes 23:59:59 and goes on from 00:00:00 of the next calendar day,
  // within the same trading day (trading_date() does not change). Set
  // before the first step.
  void set_opening(int32_t second);
  // The calendar date of the clock's moment: the trading date, or a later
  // day once the clock has passed midnight.
  int32_t calendar_date() const;
  // The clock has reached the trading day's last second (14 hours after
  // the opening): the day's stop orders end.
  bool day_over() const;
  // All trades and minute bars: every security trades once a step.
  const DemoFeeds& feeds() const { return feeds_; }
  DemoFeeds& feeds() { return feeds_; }  // its own lock guards it

 private:
  uint32_t next_random();
  DemoClass* class_of(int32_t server_id);
  DemoSecurity* find(int32_t server_id);
  void send_class_lists(Session& s);  // under mutex_
  std::string key_locked() const;     // under mutex_
  void send_securities(Session& s, const Message& m);
  void send_server_ids(Session& s, const Message& m);
  void send_params(Session& s, const Message& m);
  void send_values(Session& s, const DemoClass& c, DemoSecurity& sec, bool snapshot);
  void send_price_list(Session& s, const DemoSecurity& sec, const std::vector<DemoLevel>& old);
  void send_book(Session& s, const DemoSecurity& sec);
  void send_quote(Session& s, int32_t number);

  mutable std::mutex mutex_;
  uint32_t state_;
  std::vector<DemoClass> classes_;
  std::map<int32_t, uint64_t> masks_;  // parameter mask by class server id
  std::set<int32_t> filtered_;
  std::set<int32_t> fresh_;            // joined the filter: their next record is a snapshot
  std::set<int32_t> price_lists_;
  std::set<int32_t> books_;
  std::map<int32_t, std::vector<DemoLevel>> levels_;
  bool quotes_asked_ = false;
  bool hold_prices_ = false;
  int32_t next_entry_ = 0;
  int32_t next_quote_ = 0;
  std::vector<std::pair<int32_t, int32_t>> quote_log_;  // security and price of each quote
  int32_t steps_ = 0;
  int32_t opening_ = 36000;  // the clock's second of the day at step 0
  int32_t first_date_;
  std::string key_suffix_;
  int32_t day_ = 0;  // trading days opened after the first
  std::set<int32_t> withdrawn_;  // server ids of the classes left out of the listings
  DemoFeeds feeds_;
};

}  // namespace kelda::server_double
