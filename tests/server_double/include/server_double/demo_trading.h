// The demo market's trading desk: it describes the transaction kinds of the
// demo classes (new order, cancel order, new stop order, cancel stop order,
// each with its fields), takes the client's transactions in chunks, answers
// each with a reply and sends the resulting order, trade and stop-order
// rows. A limit order that crosses the demo book trades at the best price
// on the other side; one that does not rests as an active order until it is
// cancelled.
//
// The new stop order takes the fields the terminal's order window writes
// (STOPORDERTYPE, EXPIREDDATE, ACCOUNT, BUYSELL, CONDITION, STOPPRICE,
// TRANSFLAGS, SECBOARD, SECCODE, CO_SECCODE, CO_SECBOARD, PRICE, QUANTITY,
// BROKERREF, STOP_CO_PRICE, OFFSET, SPREAD, ORDERNUM), with the roles the
// client library's stop-order builder fills. A stop order stays active until
// the demo price meets its condition at a step, then places its limit order:
//   1  buy when the price is at or above the stop price, sell at or below;
//   2  the other way round, on the price of CO_SECBOARD/CO_SECCODE;
//   3  as 1, with a linked limit order at STOP_CO_PRICE placed at once; when
//      either goes the other is withdrawn;
//   6  take-profit: armed when a sell's price reaches the stop price from
//      below (a buy's from above), it then follows the best price and, once
//      the price turns back by OFFSET, places its order SPREAD beyond the
//      price (so that it trades).
//
// A link gets the rows of a table once it has asked for them (orders 0x1E,
// trades 0x1C, stop orders 0xA2, each from a sequence number on): the rows
// from that number, then each new or changed row as it comes. Before that
// the link gets none of them, so a client that holds rows of the day from an
// earlier link is never handed a later row ahead of the ones it missed
// (it asks for the rows after the last one it holds); push_every_row(true)
// makes the desk send every new or changed row to the link whether it has
// asked or not, as a server that serves every link of the firm does. The
// desk serves one
// link at a time: attach() starts the new link with nothing asked for, and
// so does the next trading day (the client asks for the day's tables again
// once it knows the day's securities).
//
// Given the demo accounts, the desk books every trade it makes into them
// (money and holding, or the futures position) in the same step as the
// trade's row, and every order that rests or stops resting (what it locks).
//
// A stop order sent without an expiry date (EXPIREDDATE -1, the field's
// default) is for the trading day: it carries the day's date and ends,
// cancelled, at the day's end (close_day(), the market clock's last second,
// or the next trading day). EXPIREDDATE 0 keeps it until cancelled; a date
// keeps it to that date.
//
// Every transaction the desk refuses (a bad kind, an unknown security or
// order, a malformed text) gets a reply with status 4 and a text that says
// why; accepted ones get status 3. Given the demo accounts, a new order the
// client's limits do not cover is refused too, with the broker's Russian
// text (DemoAccounts::refusal()). Reply texts are kept in UTF-8 and travel
// in code page 1251, as the client's windows show them.
//
// Threading: the session's serve thread runs the handlers while another
// thread calls step() or the accessors; one mutex guards the state (the
// market's own mutex is taken inside it, never the other way round).
// Never throws except std::bad_alloc.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server_double/demo_accounts.h"
#include "server_double/demo_market.h"
#include "server_double/server_double.h"

namespace kelda::server_double {

inline constexpr int16_t kReplyAccepted = 3;
inline constexpr int16_t kReplyRefused = 4;

// Order and stop-order flags: 0x1 active, 0x2 cancelled, 0x4 sell. The
// sequence of a row runs from 0 in its table (the client names a row by its
// sequence plus one: the day's first order is the client's order 1).
struct DemoOrder {
  int32_t sequence;
  int64_t number;
  uint32_t flags;
  int32_t security;
  int32_t price;
  int32_t quantity;
  int32_t balance;
  std::string account;
  std::string client_code;
  int32_t time = 0;  // HHMMSS by the market's clock when it was placed
};

struct DemoTrade {
  int32_t sequence;
  int64_t number;
  int64_t order_number;
  bool sell;
  int32_t security;
  int32_t price;
  int32_t quantity;
  std::string account;
  int32_t time = 0;  // HHMMSS by the market's clock
};

// Stop-order options: 0x20 no expiry date (good till cancelled).
struct DemoStopOrder {
  int32_t sequence;
  int64_t number;
  uint32_t flags;
  int32_t security;
  int32_t stop_price;  // in the condition security's units
  int32_t price;
  int32_t quantity;
  int64_t placed_order = 0;
  std::string account;
  std::string client_code;
  int16_t kind = 1;
  int32_t condition_security = -1;  // -1: its own security
  int64_t linked_order = 0;
  int32_t linked_price = 0;
  int32_t offset = 0;
  int32_t spread = 0;
  int32_t expiry_date = 0;  // YYYYMMDD, 0 good till cancelled
  uint32_t options = 0x20;
  int32_t time = 0;     // HHMMSS by the market's clock when it was placed
  bool armed = false;   // take-profit: the stop price has been reached
  int32_t extreme = 0;  // take-profit: the best price since it was armed
};

// A transaction as it arrived: the text the client sent (the values at the
// widths of the kind's fields, no keys) and its values by key. A signed
// transaction carries its signature after the text's terminator: `signed_part`
// is the text with that terminator, as it was signed, and `signature` the
// bytes that follow (both empty when it was not signed).
struct DemoTransaction {
  int32_t trans_id;
  int16_t class_id;
  int16_t kind_id;
  std::string text;
  std::map<std::string, std::string> values;
  Bytes signed_part;
  Bytes signature;
};

// A link's request for the rows of a table from a sequence number on, as
// the desk took it: what a test shows when a table's rows did not arrive.
struct DemoTableRequest {
  int link;          // the desk's count of the links attached, 1 the first
  int day;           // the desk's count of the next trading days opened
  uint16_t message;  // 0x1E orders, 0x1C trades, 0xA2 stop orders
  int32_t from;      // the sequence number the rows were asked from
  int rows;          // the rows the desk sent for it
};

struct DemoReply {
  int32_t trans_id;
  int16_t status;
  std::string text;
  int64_t number;
};

class DemoTrading {
 public:
  // `books`, when given, outlives the desk and takes its trades and orders.
  explicit DemoTrading(DemoMarket& market, DemoAccounts* books = nullptr) : market_(market), books_(books) {}

  // Handles the field requests, the transaction chunks and the requests
  // for rows from a sequence number on; the link has asked for no table yet.
  void attach(Session& s);
  // Describes the kinds of every demo class (after the market's open()).
  void describe(Session& s);
  // Triggers the stop orders that the market's prices have reached (after
  // the market's step()).
  void step(Session& s);
  // A trade of the demo firm's account made elsewhere (no order of this
  // desk behind it), recorded and sent like the desk's own: the feed of a
  // busy trading day for load and soak runs.
  DemoTrade fill(Session& s, int32_t security, bool sell, int32_t price, int32_t quantity,
                 const std::string& account);
  // A limit order of the demo firm's account entered elsewhere, placed as
  // the desk places its own (it trades when it crosses the book, else it
  // rests) and sent like them.
  DemoOrder enter_order(Session& s, int32_t security, bool sell, int32_t price, int32_t quantity,
                        const std::string& account);
  // A stop order of kind 1 of the demo firm's account entered elsewhere,
  // recorded and sent like the desk's own (it waits for its stop price).
  DemoStopOrder enter_stop_order(Session& s, int32_t security, bool sell, int32_t stop_price, int32_t price,
                                 int32_t quantity, const std::string& account);

  // The trading day ends: every active stop order that expires on the
  // market's trading date or before is cancelled (with its linked order)
  // and its row sent; the rows stay until the next trading day.
  void close_day(Session& s);

  // The market opened its next trading day: the rows of the day before are
  // gone, the next day's are in sequence from 0 again (order and trade numbers
  // go on) and the link has asked for none of them yet. `announce` (the
  // market's new_trading_day() on the link) runs in the same step, under the
  // desk's lock: no transaction is taken between the two, as none is by a
  // server whose day changes at once.
  void new_trading_day(const std::function<void()>& announce = {});
  // The trades and orders of the last day that ended, as they stood at its
  // end (none before the first new day).
  std::vector<DemoTrade> ended_trades() const;
  std::vector<DemoOrder> ended_orders() const;
  // Whether every new or changed row goes to the link, asked for or not.
  void push_every_row(bool on);
  // Runs after every transaction the desk has taken (on the serve thread,
  // outside the desk's lock): a server that keeps its day in a file.
  void on_change(std::function<void()> changed);
  // The day's rows and the next number as text and back: what a restarted
  // demo server goes on from. load() takes what save() wrote; false
  // (nothing changed) on a malformed text.
  std::string save() const;
  bool load(const std::string& text);

  std::vector<DemoOrder> orders() const;
  std::vector<DemoTrade> trades() const;
  std::vector<DemoStopOrder> stop_orders() const;
  std::vector<DemoReply> replies() const;
  std::vector<DemoTransaction> transactions() const;
  // Every request for a table's rows, oldest first.
  std::vector<DemoTableRequest> table_requests() const;

 private:
  struct Pending {
    Bytes text;
    int16_t class_id = 0;
    int16_t kind_id = 0;
  };
  struct Values;

  void on_fields_request(Session& s, const Message& m);
  void on_chunk(Session& s, const Message& m);
  void execute(Session& s, int32_t trans_id, const Pending& p);
  DemoReply new_order(Session& s, const Values& v, int32_t security);
  DemoReply kill_order(Session& s, const Values& v);
  DemoReply new_stop_order(Session& s, const Values& v, int32_t security);
  DemoReply kill_stop_order(Session& s, const Values& v);
  // Whether a stop order's condition holds now (take-profit: arms it and
  // follows the best price on the way).
  bool stop_condition_met(DemoStopOrder& o);
  // Withdraws an active order (its row goes to the client).
  void withdraw_order(Session& s, int64_t number);
  const DemoOrder* find_order(int64_t number) const;
  // Cancels an active stop order (and withdraws its linked order).
  void cancel_stop_order(Session& s, DemoStopOrder& o);
  void expire_stop_orders(Session& s, int32_t date);
  // The books of an order that rests or stops resting, and of a trade.
  void book_order(Session& s, const DemoOrder& o, bool resting);
  void book_trade(Session& s, const DemoTrade& t);
  // Places an order: trades it against the book or lets it rest.
  DemoOrder& place(Session& s, int32_t security, bool sell, int32_t price, int32_t quantity, bool market,
                   const std::string& account, const std::string& client_code);
  // A row to the link, once the link has asked for its table.
  void send_order(Session& s, const DemoOrder& o);
  void send_trade(Session& s, const DemoTrade& t);
  void send_stop_order(Session& s, const DemoStopOrder& o);
  // Sends the rows of a table from the request's sequence number on and
  // records the request.
  template <typename Row, typename Send>
  void answer_table_request(const Message& msg, const std::vector<Row>& rows, Send send);
  void reply(Session& s, int32_t trans_id, const DemoReply& r);

  DemoMarket& market_;
  DemoAccounts* books_;
  mutable std::mutex mutex_;
  std::map<int32_t, Pending> pending_;  // by transaction id
  std::vector<DemoOrder> orders_;
  std::vector<DemoTrade> trades_;
  std::vector<DemoOrder> ended_orders_;
  std::vector<DemoTrade> ended_trades_;
  std::vector<DemoStopOrder> stop_orders_;
  std::vector<DemoReply> replies_;
  std::vector<DemoTransaction> transactions_;
  std::vector<DemoTableRequest> table_requests_;
  int links_ = 0;
  int days_ = 0;
  int64_t next_number_ = 5001;
  struct Requested {
    bool orders = false;
    bool trades = false;
    bool stop_orders = false;
  } requested_;  // the tables the link has asked for
  bool push_every_row_ = false;
  std::function<void()> changed_;
};

}  // namespace kelda::server_double
