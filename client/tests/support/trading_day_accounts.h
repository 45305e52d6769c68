// The trading-day harness's check of the demo client's accounts at the
// close: the money limit, the depository limits, the futures limit and
// holdings, the account position and the news items the caller holds (the
// rows its events announced and did not delete, each read through the
// library), held to a small model of the client's books written here from
// the desk's own rows and the market's prices (not the server double's
// books): the money moves by the value of every trade of the day and locks
// what the resting buys would spend, a depository limit moves by the trades'
// quantities and locks what the resting sells would deliver, the futures
// holding's variation margin follows its price against the day before's
// close; each trading day opens with what the day before left.
//
// The caller's thread, the library started; reads through the library's C
// interface only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server_double/demo_accounts.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "trading_day_caller.h"

namespace kelda::kelapi::test::day {

// The desk's day as the model reads it: its trades and orders, and the
// market's classes (the securities' codes, scales and prices).
struct DeskDay {
  std::vector<server_double::DemoTrade> trades;
  std::vector<server_double::DemoOrder> orders;
  std::vector<server_double::DemoClass> classes;
};

// The client's books at each trading day's opening.
class BooksModel {
 public:
  BooksModel();
  // The trading day of `day` ends: what it leaves opens the next.
  void close_day(const DeskDay& day);
  // The server's own changes (DemoAccounts::set_depo_limit() and the
  // rest): a depository limit of a security the desk never trades holds
  // `quantity`, or is deleted; the futures limit is there or deleted.
  void set_depo(const std::string& security, int64_t quantity) { set_depo_[security] = quantity; }
  void delete_depo(const std::string& security) { set_depo_.erase(security); }
  void set_futures_limit(bool open) { futures_limit_ = open; }
  void set_money_limit(bool open) { money_limit_ = open; }
  bool money_limit() const { return money_limit_; }
  bool has_depo(const std::string& security) const { return set_depo_.contains(security); }
  bool futures_limit() const { return futures_limit_; }

  // The books as `day` leaves them so far, in hundredths and pieces.
  struct Books {
    int64_t money_opening = 0;
    int64_t money_current = 0;
    int64_t money_locked = 0;
    struct Depo {
      int64_t opening = 0;
      int64_t current = 0;
      int64_t locked = 0;
    };
    std::map<std::string, Depo> depo;  // by security code
    // The futures holding: its net position, and its variation margin in
    // hundredths (the price now against the day's previous close).
    int32_t holding = 0;
    int64_t variation_margin = 0;
    bool futures_limit = true;  // not deleted
    bool money_limit = true;    // not deleted
  };
  Books books(const DeskDay& day) const;

 private:
  int64_t money_opening_;
  std::map<std::string, int64_t> depo_opening_;
  std::map<std::string, int64_t> set_depo_;  // the server's own depository limits
  bool futures_limit_ = true;
  bool money_limit_ = true;
  int32_t futures_previous_ = 0;  // the futures price at the last day's close; 0 on the first day
};

// Reads every account row the caller holds and says how the rows differ
// from the model's books (the account position follows the money:
// DemoAccounts::follow_money_in_position()), the futures limit's and the
// account position's fixed terms, and the news items published (`news`: the server's list,
// those with a date were published). Empty when every row matches, each
// row the model has is held once, and the caller holds no other.
std::string account_faults(const BooksModel::Books& books, const std::vector<server_double::DemoNews>& news,
                           const Caller::Accounts& held);

}  // namespace kelda::kelapi::test::day
