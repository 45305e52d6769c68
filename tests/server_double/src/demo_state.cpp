// The demo desk's rows and the demo accounts' books as text: a line a
// record, its words parted by spaces, texts escaped so that an empty one or
// one with a space stays one word. What a restarted demo server reads back.
#include <sstream>
#include <type_traits>
#include <utility>
#include <vector>

#include "demo_state_text.h"
#include "server_double/demo_accounts.h"
#include "server_double/demo_trading.h"

namespace kelda::server_double {

// Every word starts with '=' so an empty text still yields a word. '%', space, newline, carriage
// return and tab become % followed by two uppercase hex digits, so "a b" becomes "=a%20b".
std::string state_word(const std::string& text) {
  std::string out = "=";
  for (char c : text) {
    if (c == '%' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Reverses state_word. It fails on a word without the leading '=' or on a '%' with fewer than two
// characters after it; the digit reader expects uppercase hex, as state_word writes it.
bool state_text(const std::string& word, std::string& out) {
  if (word.empty() || word[0] != '=') return false;
  out.clear();
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    if (i + 2 >= word.size()) return false;
    const auto hex = [](char c) { return c >= 'A' ? c - 'A' + 10 : c - '0'; };
    out += static_cast<char>(hex(word[i + 1]) * 16 + hex(word[i + 2]));
    i += 2;
  }
  return true;
}

namespace {

// Reads the words of one record into the fields given.
class Words {
 public:
  // Once any read fails, ok_ stays false and later reads are skipped, so a record needs checking
  // only once at its end. Strings go through state_text, and booleans are read as integers, with
  // nonzero meaning true.
  explicit Words(std::istringstream& in) : in_(in) {}
  template <typename T>
  Words& operator>>(T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
      std::string w;
      ok_ = ok_ && static_cast<bool>(in_ >> w) && state_text(w, v);
    } else if constexpr (std::is_same_v<T, bool>) {
      int b = 0;
      ok_ = ok_ && static_cast<bool>(in_ >> b);
      v = b != 0;
    } else {
      ok_ = ok_ && static_cast<bool>(in_ >> v);
    }
    return *this;
  }
  bool ok() const { return ok_; }

 private:
  std::istringstream& in_;
  bool ok_ = true;
};

}  // namespace

// One next line with the number counter and day count, then one line per order, trade and stop
// order, with fields in the order load reads them; accounts and client codes go through
// state_word.
std::string DemoTrading::save() const {
  std::lock_guard lock(mutex_);
  std::ostringstream out;
  out << "next " << next_number_ << ' ' << days_ << '\n';
  for (const DemoOrder& o : orders_) {
    out << "order " << o.sequence << ' ' << o.number << ' ' << o.flags << ' ' << o.security << ' ' << o.price << ' '
        << o.quantity << ' ' << o.balance << ' ' << state_word(o.account) << ' ' << state_word(o.client_code) << ' '
        << o.time << '\n';
  }
  for (const DemoTrade& t : trades_) {
    out << "trade " << t.sequence << ' ' << t.number << ' ' << t.order_number << ' ' << (t.sell ? 1 : 0) << ' '
        << t.security << ' ' << t.price << ' ' << t.quantity << ' ' << state_word(t.account) << ' ' << t.time << '\n';
  }
  for (const DemoStopOrder& o : stop_orders_) {
    out << "stop " << o.sequence << ' ' << o.number << ' ' << o.flags << ' ' << o.security << ' ' << o.stop_price
        << ' ' << o.price << ' ' << o.quantity << ' ' << o.placed_order << ' ' << state_word(o.account) << ' '
        << state_word(o.client_code) << ' ' << o.kind << ' ' << o.condition_security << ' ' << o.linked_order << ' '
        << o.linked_price << ' ' << o.offset << ' ' << o.spread << ' ' << o.expiry_date << ' ' << o.options << ' '
        << o.time << ' ' << (o.armed ? 1 : 0) << ' ' << o.extreme << '\n';
  }
  return out.str();
}

// Parses into locals and replaces the books only if every line parses, so a failed load leaves the
// current state as it was. Blank lines are skipped and an unknown record kind fails. The text
// needs a next line with a positive number, since next stays 0 otherwise.
bool DemoTrading::load(const std::string& text) {
  std::vector<DemoOrder> orders;
  std::vector<DemoTrade> trades;
  std::vector<DemoStopOrder> stops;
  int64_t next = 0;
  int days = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string kind;
    if (!(in >> kind)) continue;
    Words w(in);
    if (kind == "next") {
      w >> next >> days;
    } else if (kind == "order") {
      DemoOrder& o = orders.emplace_back();
      w >> o.sequence >> o.number >> o.flags >> o.security >> o.price >> o.quantity >> o.balance >> o.account >>
          o.client_code >> o.time;
    } else if (kind == "trade") {
      DemoTrade& t = trades.emplace_back();
      w >> t.sequence >> t.number >> t.order_number >> t.sell >> t.security >> t.price >> t.quantity >> t.account >>
          t.time;
    } else if (kind == "stop") {
      DemoStopOrder& o = stops.emplace_back();
      w >> o.sequence >> o.number >> o.flags >> o.security >> o.stop_price >> o.price >> o.quantity >> o.placed_order >>
          o.account >> o.client_code >> o.kind >> o.condition_security >> o.linked_order >> o.linked_price >> o.offset >>
          o.spread >> o.expiry_date >> o.options >> o.time >> o.armed >> o.extreme;
    } else {
      return false;
    }
    if (!w.ok()) return false;
  }
  if (next <= 0) return false;
  std::lock_guard lock(mutex_);
  orders_ = std::move(orders);
  trades_ = std::move(trades);
  stop_orders_ = std::move(stops);
  next_number_ = next;
  days_ = days;
  return true;
}

// Money totals and the count of published news, then depo limits and futures holdings, then the
// time and date of each published news item.
std::string DemoAccounts::save() const {
  std::lock_guard lock(mutex_);
  std::ostringstream out;
  out << "money " << opening_money_ << ' ' << balance_ << ' ' << locked_ << ' ' << futures_planned_ << ' '
      << published_ << '\n';
  for (const DemoDepoLimit& l : depo_) {
    out << "depo " << l.number << ' ' << state_word(l.security) << ' ' << l.opening << ' ' << l.current << ' '
        << l.locked << '\n';
  }
  for (const DemoFuturesHolding& h : holdings_) {
    out << "holding " << h.number << ' ' << state_word(h.security) << ' ' << h.opening << ' ' << h.current << ' '
        << h.previous << ' ' << h.last << ' ' << h.scale << ' ' << h.traded << '\n';
  }
  for (std::size_t i = 0; i < published_; ++i) out << "news " << news_[i].time << ' ' << news_[i].date << '\n';
  return out.str();
}

// Requires a money line; the number of news lines must equal the published count, and that count
// must fit the news list this object already holds.
bool DemoAccounts::load(const std::string& text) {
  int64_t opening = 0, balance = 0, locked = 0, planned = 0;
  std::size_t published = 0;
  std::vector<DemoDepoLimit> depo;
  std::vector<DemoFuturesHolding> holdings;
  std::vector<std::pair<int32_t, int32_t>> news;
  bool money = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string kind;
    if (!(in >> kind)) continue;
    Words w(in);
    if (kind == "money") {
      w >> opening >> balance >> locked >> planned >> published;
      money = true;
    } else if (kind == "depo") {
      DemoDepoLimit& l = depo.emplace_back();
      w >> l.number >> l.security >> l.opening >> l.current >> l.locked;
    } else if (kind == "holding") {
      DemoFuturesHolding& h = holdings.emplace_back();
      w >> h.number >> h.security >> h.opening >> h.current >> h.previous >> h.last >> h.scale >> h.traded;
    } else if (kind == "news") {
      auto& n = news.emplace_back();
      w >> n.first >> n.second;
    } else {
      return false;
    }
    if (!w.ok()) return false;
  }
  // Locked before the checks because they read news_.
  std::lock_guard lock(mutex_);
  if (!money || published > news_.size() || news.size() != published) return false;
  opening_money_ = opening;
  balance_ = balance;
  locked_ = locked;
  futures_planned_ = planned;
  published_ = published;
  // Only the time and date of the first published items are restored; every other field of news_
  // keeps what it holds.
  for (std::size_t i = 0; i < published; ++i) news_[i].time = news[i].first, news_[i].date = news[i].second;
  depo_ = std::move(depo);
  holdings_ = std::move(holdings);
  return true;
}

}  // namespace kelda::server_double
