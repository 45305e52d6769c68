// The demo market's accounts: one demo client of one firm with a money
// limit, depository limits and futures holdings that follow its trades, the
// firm with its
// trading accounts (one for shares, one for futures: what the terminal's
// order window offers for the firm's classes), its text and depository
// accounts, a futures limit and holding, an account
// position, a handful of news items with Russian bodies, and the firm's
// margin rule text (credit against two shares of TQBR, the demo client at
// credit lag 2), served when the client asks for them.
//
// The books: a money limit opens the day at 1,000,000.00 (its limit as
// much, both fixed for the day), its current balance moves with every trade
// of the share class and its locked amount is what the resting buy orders
// would spend. A depository limit opens the day with the holding (fixed for
// the day), its current balance moves with the trades and its locked
// quantity is what the resting sell orders would deliver; the limits of
// securities are 0. A futures holding opens with its net position, its
// current net position moves with the trades of the futures class; the
// futures limit's current net positions are the holdings' guarantee
// (kFuturesGuarantee a contract), its planned ones add the resting orders'.
//
// Use: construct, attach() to a session before it serve()s; book_trade()
// and book_order() (called by the trading desk for every trade and resting
// order it makes) move the books and tell the client, as does trade() for a
// test that moves them itself; publish_news() sends the
// next news headline, stamped with the trading day and the market's time. Texts are kept in code page 1251 and
// sent in 866 where the server does (text fields and the rule text; news
// bodies go as they are).
//
// Threading: the session's serve thread runs the handlers while another
// thread calls book_trade(), book_order(), trade() or publish_news(); one
// mutex guards the state (taken inside the desk's, never the other way).
// Never throws except std::bad_alloc.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server_double/demo_market.h"
#include "server_double/server_double.h"

namespace kelda::server_double {

struct DemoDepoLimit {
  int32_t number;
  std::string security;
  int64_t opening = 0;  // held at the day's opening
  int64_t current = 0;  // held now
  int64_t locked = 0;   // promised to resting sell orders
};

struct DemoFuturesHolding {
  int32_t number;
  std::string security;
  int32_t opening = 0;  // net position at the day's opening
  int32_t current = 0;  // net position now
  // The variation margin's terms: the previous day's closing price and the
  // last price (in units of ten to the minus `scale`; 0 while unknown), and
  // the day's trades' signed value (hundredths, a buy positive).
  int32_t previous = 0;
  int32_t last = 0;
  int16_t scale = 0;
  int64_t traded = 0;
  // The variation margin in hundredths: the position now at the last price,
  // less the opening position at the previous closing price and what the
  // day's trades paid (a point of a price unit is a money unit).
  int64_t variation_margin() const;
};

struct DemoNews {
  int32_t number;
  int32_t id;
  std::string headline;  // 1251
  std::string body;      // 1251
  int32_t time = 0;      // HHMMSS when it was published
  int32_t date = 0;      // YYYYMMDD when it was published
};

class DemoAccounts {
 public:
  static constexpr const char* kFirm = "MC0001";
  static constexpr const char* kClient = "DEMO1";
  static constexpr const char* kDepoAccount = "L01-DEMO";
  // The firm's trading accounts, answered to the account-list request.
  static constexpr const char* kShareAccount = "L01-00000F00";
  static constexpr const char* kFuturesAccount = "SPBFUT00D01";
  static constexpr int32_t kTradeDate = 20240105;
  static constexpr const char* kFuturesClass = "SPBFUT";
  // Money at the first day's opening and the money limit, in hundredths.
  static constexpr int64_t kOpeningMoney = 100000000;
  static constexpr int64_t kMoneyLimit = 100000000;
  // The guarantee a futures contract needs, in hundredths.
  static constexpr int64_t kFuturesGuarantee = 40000;
  // The futures open limit, in hundredths.
  static constexpr int64_t kFuturesLimit = 5000000;

  DemoAccounts();
  void attach(Session& s);
  // The demo client bought (positive) or sold `quantity` of a security at
  // `price`: its money balance moves by the amount, its depository limit by
  // the quantity; both are sent when the limits were asked for.
  void trade(Session& s, const std::string& security, int32_t quantity, double price);
  // A trade of the demo client in `sec` of class `class_code` at `price`
  // (in units of the security's scale): a share moves the money balance by
  // its value and the holding by its quantity; a futures contract moves the
  // net position. The changed limits go to the client once it asked.
  void book_trade(Session& s, const std::string& class_code, const DemoSecurity& sec, bool sell, int32_t quantity,
                  int32_t price);
  // An order of the demo client that rests (`resting`) or stops resting
  // (cancelled, withdrawn): it locks, or gives back, the money of a buy or
  // the securities of a sell of shares; for futures, the guarantee planned.
  void book_order(Session& s, const std::string& class_code, const DemoSecurity& sec, bool sell, int32_t quantity,
                  int32_t price, bool resting);
  // The server changes the client's books on its own (while the client's
  // link is down too): a depository limit of `security` (one no trade of
  // the day touched) opens, or holds `quantity` from now on, at the opening
  // too; the depository limit of `security` is deleted (a later trade opens
  // it anew under a new number); the futures limit is deleted, or opened
  // again. Each goes to `s` once its link asked for the table.
  void set_depo_limit(Session& s, const std::string& security, int64_t quantity);
  void delete_depo_limit(Session& s, const std::string& security);
  void set_futures_limit(Session& s, bool open);
  // The money limit is deleted, or opened again with the books as they
  // stand (demo_account_changes.cpp); while deleted, no answer holds it.
  void set_money_limit(Session& s, bool open);
  // The account position follows the money from now on: P0 the day's
  // opening balance, P1 the current one, P2 what the resting buys lock (in
  // money units), P3 to P10 100 times their index; each move of the money
  // goes to the client once it asked for the positions. Off (the usual
  // demo): every P is 100 times its index, all day.
  void follow_money_in_position(bool on);
  // The next trading day opens: what is held now is the opening holding,
  // no order rests any longer, the last futures prices are the previous
  // ones. Nothing is sent (the client asks again).
  void open_day();
  // The futures prices moved (the market's classes after a step): every
  // holding's variation margin follows its security's price, and the
  // holdings and the futures limit whose margin changed go to the client
  // once it asked (`s` null: nothing is sent).
  void follow_prices(Session* s, const std::vector<DemoClass>& classes);
  // Why the demo client's limits do not cover an order of `quantity` at
  // `price` (units of the security's scale), as the broker's refusal reads
  // (UTF-8); empty when they do. A buy of shares needs its value within the
  // money left (current balance and limit, less what resting buys lock); a
  // sell of shares the pieces held and not promised to resting sells; a
  // futures order the guarantee of the position it may open within the
  // open limit.
  std::string refusal(const std::string& class_code, const DemoSecurity& sec, bool sell, int32_t quantity,
                      int32_t price) const;
  // The books as text and back: what a restarted demo server goes on from.
  // load() takes what save() wrote; false (nothing changed) on a malformed
  // text.
  std::string save() const;
  bool load(const std::string& text);
  // Sends the next headline of the news list, once each, dated `date`
  // (YYYYMMDD: the trading day) at `time` (HHMMSS: the market's clock,
  // DemoMarket::time_of_day()).
  void publish_news(Session& s, int32_t time = 100000, int32_t date = kTradeDate);

  // ---- the state ----
  double money_balance() const;  // money units
  double money_locked() const;   // money units
  double depo_quantity(const std::string& security) const;  // held now
  DemoDepoLimit depo_limit(const std::string& security) const;
  DemoFuturesHolding futures_holding(const std::string& security) const;
  std::vector<DemoNews> news() const;
  std::string rule_text() const;  // 1251

 private:
  void send_money(Session& s);
  void send_depo(Session& s, const DemoDepoLimit& l);
  void send_futures_limit(Session& s);
  int64_t variation_margin() const;  // every holding's, hundredths
  void send_futures_holding(Session& s, const DemoFuturesHolding& h);
  DemoDepoLimit& depo_of(const std::string& security);
  DemoFuturesHolding& holding_of(const std::string& security);
  // Moves the money balance and the holding, in hundredths and securities.
  void book(Session& s, const std::string& security, int64_t quantity, int64_t hundredths);
  void send_news_item(Session& s, const DemoNews& n);
  // The account position's values as they stand, and their message to the
  // client once it asked (the money moved).
  Bytes position_values() const;
  void money_moved(Session& s);

  mutable std::mutex mutex_;
  int64_t opening_money_ = kOpeningMoney;  // hundredths
  int64_t balance_ = kOpeningMoney;        // hundredths
  int64_t locked_ = 0;               // hundredths
  std::vector<DemoDepoLimit> depo_;
  std::vector<DemoFuturesHolding> holdings_;
  int64_t futures_planned_ = 0;  // contracts of the resting futures orders
  bool futures_limit_open_ = true;  // the futures limit is there (not deleted)
  bool money_limit_open_ = true;    // the money limit is there (not deleted)
  bool position_follows_money_ = false;
  bool positions_asked_ = false;
  int32_t next_depo_ = 0;           // at least the next depository limit's number
  bool futures_asked_ = false;
  std::vector<DemoNews> news_;
  std::size_t published_ = 0;
  bool limits_asked_ = false;
  std::string rule_text_;
};

}  // namespace kelda::server_double
