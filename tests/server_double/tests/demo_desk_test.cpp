// The demo desk's books and rows as a client meets them: a session pair on a
// socket pair, the desk, market and accounts served on one side, and the
// test writing transaction chunks and table requests on the other, with the
// market held still (no step) unless a case moves it.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <algorithm>
#include <string>
#include <vector>

#include "server_double/demo_accounts.h"
#include "server_double/demo_feeds.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "server_double/market_messages.h"
#include "server_double/server_double.h"
#include "kit/codepage.h"

namespace sd = kelda::server_double;

namespace {

constexpr int16_t kShares = 5;    // TQBR, the first class: kinds 11 to 14
constexpr int16_t kFutures = 6;   // SPBFUT, the second: kinds 21 to 24
constexpr int32_t kGazp = 1000;
constexpr int32_t kRih7 = 2000;

std::string field(const std::string& value, std::size_t width) {
  std::string out = value.substr(0, width);
  out.resize(width, ' ');
  return out;
}

double read_double(const sd::Bytes& b, std::size_t at) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | b[at + static_cast<std::size_t>(i)];
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Where the fields after `count` terminated texts from `at` begin.
std::size_t after_texts(const sd::Bytes& b, std::size_t at, int count) {
  for (int i = 0; i < count && at < b.size(); ++i) {
    while (at < b.size() && b[at] != 0) ++at;
    ++at;
  }
  return at;
}

int32_t read32(const sd::Bytes& b, std::size_t at) {
  return static_cast<int32_t>((uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
                              b[at + 3]);
}

// The desk, market and accounts of one link, the client's side of it, and
// the transactions the client sends.
class DemoDesk : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    server_ = std::make_unique<sd::Session>(fds[0]);
    client_ = std::make_unique<sd::Session>(fds[1]);
    market_.attach(*server_);
    accounts_.attach(*server_);
    desk_.attach(*server_);
    server_->serve();
    market_.open(*server_);
    desk_.describe(*server_);
  }
  void TearDown() override {
    client_.reset();
    server_->stop_serving();
  }

  // Sends a transaction of `kind` (1 new order, 3 new stop order, ...) of
  // a class in one chunk and returns the desk's reply.
  sd::DemoReply send(int16_t class_id, int16_t kind, const std::string& text) {
    const int32_t id = ++trans_id_;
    sd::Bytes b;
    sd::put32(b, static_cast<uint32_t>(id));
    sd::put32(b, 0);
    sd::put16(b, static_cast<uint16_t>(class_id));
    sd::put16(b, static_cast<uint16_t>(10 * (class_id - kShares + 1) + kind));
    sd::put16(b, 0);
    sd::put16(b, 1);  // part
    sd::put16(b, 4);  // the last part
    sd::put16(b, static_cast<uint16_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    client_->send_message(0xFA, b);
    // The desk's reply (0xF2) comes after the rows and limits it moved.
    for (std::optional<sd::Message> m; (m = client_->read_message(5000));) {
      if (m->id != 0xF2 || read32(m->body, 0) != id) continue;
      // The text as it travelled: after the id, a word and the status.
      reply_text_ = reinterpret_cast<const char*>(m->body.data()) + 10;
      for (const sd::DemoReply& r : desk_.replies()) {
        if (r.trans_id == id) return r;
      }
    }
    ADD_FAILURE() << "no reply to transaction " << id;
    return {};
  }
  sd::DemoReply order(int16_t class_id, const std::string& security, bool sell, int32_t price, int32_t quantity,
                      const std::string& account = sd::DemoAccounts::kShareAccount) {
    return send(class_id, 1,
                field(class_id == kShares ? "TQBR" : "SPBFUT", 12) + field(security, 12) + field(account, 12) +
                    (sell ? "S" : "B") + "L" + field(std::to_string(price), 12) +
                    field(std::to_string(quantity), 10) + field(sd::DemoAccounts::kClient, 12));
  }
  sd::DemoReply stop_order(int32_t expiry, bool sell, int32_t stop_price, int32_t price) {
    return send(kShares, 3,
                field("1", 1) + field(std::to_string(expiry), 8) + field(sd::DemoAccounts::kShareAccount, 12) +
                    (sell ? "S" : "B") + field("4", 1) + field(std::to_string(stop_price), 12) + field("5", 4) +
                    field("TQBR", 12) + field("GAZP", 12) + field("", 12) + field("", 12) +
                    field(std::to_string(price), 12) + field("1", 10) + field(sd::DemoAccounts::kClient, 20) +
                    field("", 12) + field("", 12) + field("", 12) + field("0", 12));
  }
  sd::DemoReply cancel(int64_t number) { return send(kShares, 2, field(std::to_string(number), 12)); }

  // The last record of a message the server sent for a request the client
  // makes now (a limit of the demo client, say), its body.
  std::vector<sd::Bytes> ask(uint16_t request, uint16_t answer, std::size_t count) {
    sd::Bytes zero;
    sd::put32(zero, 0);
    client_->send_message(request, zero);
    std::vector<sd::Bytes> out;
    while (out.size() < count) {
      std::optional<sd::Message> m = client_->read_message(5000);
      if (!m) break;
      if (m->id == answer) out.push_back(m->body);
    }
    return out;
  }

  sd::DemoMarket market_{7};
  sd::DemoAccounts accounts_;
  sd::DemoTrading desk_{market_, &accounts_};
  std::unique_ptr<sd::Session> server_;
  std::unique_ptr<sd::Session> client_;
  int32_t trans_id_ = 0;
  std::string reply_text_;  // of the last reply, as it travelled
};

// The day's trades worked out from the trade rows, apart from the desk: the
// money in hundredths and the holding of each security.
struct Books {
  int64_t money = sd::DemoAccounts::kOpeningMoney;
  std::map<int32_t, int64_t> held = {{kGazp, 1000}};
  void trade(const sd::DemoTrade& t) {
    const int64_t q = t.sell ? -t.quantity : t.quantity;
    held[t.security] += q;
    money -= q * t.price;  // GAZP has two decimals: its price is in hundredths
  }
};

TEST_F(DemoDesk, OwnTradesAndRestingOrdersMoveTheBooksTheClientSees) {
  // The best offer and bid of GAZP: a buy above the offer and a sell below
  // the bid trade at once.
  int32_t offer = 1 << 30, bid = 0;
  for (const sd::DemoLevel& l : market_.levels(kGazp)) {
    if (l.volume > 0) offer = std::min(offer, l.price);
    if (l.volume < 0) bid = std::max(bid, l.price);
  }
  ASSERT_EQ(order(kShares, "GAZP", false, offer + 10, 1).status, sd::kReplyAccepted);
  ASSERT_EQ(order(kShares, "GAZP", false, offer + 10, 3).status, sd::kReplyAccepted);
  ASSERT_EQ(order(kShares, "GAZP", true, bid - 10, 2).status, sd::kReplyAccepted);
  ASSERT_EQ(order(kShares, "GAZP", true, bid - 10, 5).status, sd::kReplyAccepted);
  // Two that rest: a buy below the bid and a sell above the offer.
  const sd::DemoReply resting_buy = order(kShares, "GAZP", false, bid - 100, 4);
  const sd::DemoReply resting_sell = order(kShares, "GAZP", true, offer + 100, 6);

  Books books;
  ASSERT_EQ(desk_.trades().size(), 4u);
  for (const sd::DemoTrade& t : desk_.trades()) books.trade(t);
  EXPECT_EQ(books.held[kGazp], 997);
  EXPECT_DOUBLE_EQ(accounts_.money_balance(), static_cast<double>(books.money) / 100);
  EXPECT_EQ(accounts_.money_locked(), (bid - 100) * 4 / 100.0);

  // The client's money limit: opening balance and limit, current balance
  // and limit, locked, in hundredths.
  const std::vector<sd::Bytes> money = ask(0x5E, 0xF0, 1);
  ASSERT_EQ(money.size(), 1u);
  const std::size_t amounts = after_texts(money[0], 4, 4);  // currency, group, firm, client
  const double expected_money[] = {1e8, 1e8, static_cast<double>(books.money), 1e8, (bid - 100) * 4.0, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(read_double(money[0], amounts + 8 * static_cast<std::size_t>(i)), expected_money[i]) << "amount " << i + 1;
  }
  // Its depository limit of GAZP: opening balance (the day's opening),
  // opening limit, current balance, current limit, locked for sale, locked
  // for purchase.
  const std::vector<sd::Bytes> depo = ask(0x62, 0x8072, 2);
  ASSERT_EQ(depo.size(), 2u);
  const std::size_t quantities = after_texts(depo[0], 4, 4);  // account, security, firm, client
  const double expected_depo[] = {1000, 0, 997, 0, 6, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(read_double(depo[0], quantities + 8 * static_cast<std::size_t>(i)), expected_depo[i])
        << "quantity " << i + 1;
  }

  // Cancelled, the resting orders lock nothing.
  EXPECT_EQ(cancel(resting_buy.number).status, sd::kReplyAccepted);
  EXPECT_EQ(cancel(resting_sell.number).status, sd::kReplyAccepted);
  EXPECT_EQ(accounts_.money_locked(), 0);
  EXPECT_EQ(accounts_.depo_limit("GAZP").locked, 0);
  EXPECT_EQ(accounts_.depo_limit("GAZP").opening, 1000);

  // A futures trade moves the net position and the guarantee of the
  // futures account, not the money.
  int32_t futures_offer = 1 << 30;
  for (const sd::DemoLevel& l : market_.levels(kRih7)) {
    if (l.volume > 0) futures_offer = std::min(futures_offer, l.price);
  }
  const double money_before = accounts_.money_balance();
  ASSERT_EQ(order(kFutures, "RIH7", false, futures_offer + 10, 2, sd::DemoAccounts::kFuturesAccount).status,
            sd::kReplyAccepted);
  EXPECT_EQ(accounts_.futures_holding("RIH7").opening, 3);
  EXPECT_EQ(accounts_.futures_holding("RIH7").current, 5);
  EXPECT_EQ(accounts_.money_balance(), money_before);
  const std::vector<sd::Bytes> holding = ask(0x96, 0x8069, 1);
  ASSERT_EQ(holding.size(), 1u);
  const std::size_t words = after_texts(holding[0], 4, 3) + 2;  // firm, account, security; the kind
  EXPECT_EQ(read32(holding[0], words + 2 * 4), 3) << "opening net position";
  EXPECT_EQ(read32(holding[0], words + 5 * 4), 5) << "current net position";
  const std::vector<sd::Bytes> limit = ask(0x93, 0x8068, 1);
  ASSERT_EQ(limit.size(), 1u);
  EXPECT_EQ(read_double(limit[0], after_texts(limit[0], 4, 2) + 2 + 3 * 8), 5.0 * sd::DemoAccounts::kFuturesGuarantee)
      << "current net positions";
}

TEST_F(DemoDesk, TheFirstRowOfEachTableIsTheClientsFirst) {
  int32_t offer = 1 << 30;
  for (const sd::DemoLevel& l : market_.levels(kGazp)) {
    if (l.volume > 0) offer = std::min(offer, l.price);
  }
  ASSERT_EQ(order(kShares, "GAZP", false, offer, 1).status, sd::kReplyAccepted);
  ASSERT_EQ(stop_order(-1, false, offer + 500, offer + 500).status, sd::kReplyAccepted);
  // The client names a row by its sequence plus one.
  ASSERT_EQ(desk_.orders().size(), 1u);
  EXPECT_EQ(desk_.orders()[0].sequence, 0);
  ASSERT_EQ(desk_.trades().size(), 1u);
  EXPECT_EQ(desk_.trades()[0].sequence, 0);
  ASSERT_EQ(desk_.stop_orders().size(), 1u);
  EXPECT_EQ(desk_.stop_orders()[0].sequence, 0);
}

TEST_F(DemoDesk, AStopOrderWithoutExpiryDateIsForTheTradingDayAndEndsWithIt) {
  const int32_t today = market_.trading_date();
  const struct {
    int32_t sent;       // EXPIREDDATE
    int32_t kept;       // the row's expiry date
    uint32_t options;   // 0x20 good till cancelled
    bool active_after;  // after the day's end
  } cases[] = {
      {-1, today, 0, false},               // the field's default: the trading day
      {0, 0, 0x20, true},                  // good till cancelled
      {today, today, 0, false},            // today, named
      {today + 1, today + 1, 0, true},     // a later day
  };
  for (const auto& c : cases) ASSERT_EQ(stop_order(c.sent, false, 90000, 90000).status, sd::kReplyAccepted);
  std::vector<sd::DemoStopOrder> rows = desk_.stop_orders();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].expiry_date, cases[i].kept) << "EXPIREDDATE " << cases[i].sent;
    EXPECT_EQ(rows[i].options & 0x20, cases[i].options) << "EXPIREDDATE " << cases[i].sent;
    EXPECT_EQ(rows[i].flags & 0x1, 0x1u);
  }
  desk_.close_day(*server_);
  rows = desk_.stop_orders();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ((rows[i].flags & 0x1) != 0, cases[i].active_after) << "EXPIREDDATE " << cases[i].sent;
    if (!cases[i].active_after) {
      EXPECT_EQ(rows[i].flags & 0x2, 0x2u) << "ended as cancelled";
    }
  }
}

// The previous day's archive bar of a period is dated as the client's bar
// lines date their bars of that period, so that the day's trades fall in
// the same bar where the period holds both days.
TEST(DemoFeedsArchive, ALongPeriodsBarIsDatedAtItsPeriodsStart) {
  const sd::DemoFeeds feeds(sd::DemoMarket::kTradingDate);
  const struct {
    int32_t period;
    int32_t date;
  } cases[] = {
      {-3, 20240101},  // a month: its first day
      {-2, 20231231},  // a week: the Sunday it begins with (the 4th of January 2024 is a Thursday)
      {-1, 20240104},  // a day: the day
      {0, 20240104},
      {5, 20240104},
  };
  for (const auto& c : cases) {
    const std::vector<sd::DemoFeeds::HistoryBar> bars = feeds.history(kGazp, c.period);
    ASSERT_FALSE(bars.empty());
    for (const auto& b : bars) EXPECT_EQ(b.date, c.date) << "period " << c.period;
  }
}

// The desk refuses an order the demo client's limits do not cover, as the
// broker does, with a Russian text the trader reads in the order's reply
// (in code page 1251 on the wire); the books stay as they were. Resting
// buys count against the money left.
TEST_F(DemoDesk, AnOrderTheLimitsDoNotCoverIsRefusedWithTheBrokersText) {
  const struct {
    int16_t class_id;
    const char* security;
    bool sell;
    int32_t price;
    int32_t quantity;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {kShares, "GAZP", false, 16000, 100000,
       "Заявка отвергнута: недостаточно средств. Нужно 16 000 000,00 руб., доступно 2 000 000,00 руб."},
      {kShares, "SBER", true, 27000, 5000, "Заявка отвергнута: недостаточно бумаг SBER. В заявке 5000 шт., доступно 500 шт."},
      {kShares, "LKOH", true, 65000, 1, "Заявка отвергнута: недостаточно бумаг LKOH. В заявке 1 шт., доступно 0 шт."},
      {kFutures, "RIH7", false, 110000, 200,
       "Заявка отвергнута: недостаточно средств под гарантийное обеспечение. Нужно 81 200,00 руб., лимит 50 000,00 "
       "руб."},
      {kFutures, "RIH7", false, 1, 122, ""},     // 125 contracts: the open limit exactly
      {kShares, "GAZP", false, 100, 1999999, ""},  // 1,999,999.00 rests, locked
      {kShares, "GAZP", false, 100, 2,
       "Заявка отвергнута: недостаточно средств. Нужно 2,00 руб., доступно 1,00 руб."},
      {kShares, "SBER", true, 99999, 500, ""},  // rests, promised
      {kShares, "SBER", true, 99999, 1, "Заявка отвергнута: недостаточно бумаг SBER. В заявке 1 шт., доступно 0 шт."},
  };
  std::size_t orders = 0;
  for (const auto& c : cases) {
    const double money = accounts_.money_balance();
    const sd::DemoReply r = order(c.class_id, c.security, c.sell, c.price, c.quantity,
                                  c.class_id == kShares ? sd::DemoAccounts::kShareAccount : sd::DemoAccounts::kFuturesAccount);
    if (*c.refusal == 0) {
      EXPECT_EQ(r.status, sd::kReplyAccepted) << c.security << " " << c.quantity << ": " << r.text;
      ++orders;
      continue;
    }
    EXPECT_EQ(r.status, sd::kReplyRefused) << c.security << " " << c.quantity;
    EXPECT_EQ(r.text, c.refusal);
    EXPECT_EQ(reply_text_, kelda::kit::cp1251_from_utf8(c.refusal)) << "the reply travels in code page 1251";
    EXPECT_EQ(accounts_.money_balance(), money);
    EXPECT_EQ(desk_.orders().size(), orders) << "a refused order is no order";
  }
  EXPECT_EQ(accounts_.depo_limit("SBER").current, 500);
  EXPECT_EQ(accounts_.futures_holding("RIH7").current, 3);
}

// The variation margin of the futures holding follows the futures price:
// the position at the last price, less the opening position at the
// previous closing price and what the day's trades paid; the futures
// limit's is the holdings' sum, on the wire as in the books.
TEST_F(DemoDesk, TheVariationMarginFollowsTheFuturesPrice) {
  const auto margin_now = [&] {
    const sd::DemoSecurity rih7 = *market_.security(kRih7);
    const sd::DemoTrade t = desk_.trades().back();
    return 100 * (int64_t{5} * rih7.price - int64_t{3} * rih7.previous - int64_t{2} * t.price);
  };
  ASSERT_EQ(order(kFutures, "RIH7", false, 200000, 2, sd::DemoAccounts::kFuturesAccount).status, sd::kReplyAccepted);
  ASSERT_EQ(accounts_.futures_holding("RIH7").current, 5);
  std::set<int64_t> seen;
  for (int i = 0; i < 12; ++i) {
    market_.step(*server_);
    accounts_.follow_prices(server_.get(), market_.classes());
    EXPECT_EQ(accounts_.futures_holding("RIH7").variation_margin(), margin_now()) << "move " << i;
    seen.insert(margin_now());
  }
  EXPECT_GT(seen.size(), 1u) << "the price moved, and the margin with it";
  // What the client reads: the holding's E2 and the limit's L5.
  const std::vector<sd::Bytes> holding = ask(0x96, 0x8069, 1);
  const std::vector<sd::Bytes> limit = ask(0x93, 0x8068, 1);
  ASSERT_EQ(holding.size(), 1u);
  ASSERT_EQ(limit.size(), 1u);
  EXPECT_EQ(read_double(holding[0], after_texts(holding[0], 4, 3) + 2 + 8 * 4 + 16), static_cast<double>(margin_now()));
  EXPECT_EQ(read_double(limit[0], after_texts(limit[0], 4, 2) + 2 + 5 * 8), static_cast<double>(margin_now()));
}

// Every period's bars of the history are the same minutes put together: a
// day's bar spans what its 15-minute (or any) bars span and holds their
// volume; a week's or a month's bar what its days' bars do; the days the
// market traded are in the history as their minute bars were.
TEST(DemoFeedsArchive, EveryPeriodsBarsPutTogetherTheSameMinutes) {
  sd::DemoMarket market(7);
  for (int i = 0; i < 899; ++i) market.step(nullptr);  // 10:00:01 to 10:14:59
  const std::vector<sd::DemoMinute> traded = market.feeds().minutes(kGazp);
  ASSERT_EQ(traded.size(), 15u);
  market.next_day(nullptr);
  market.step(nullptr);
  const sd::DemoFeeds& feeds = market.feeds();
  struct Span {
    double open = 0, high = -1e300, low = 1e300, close = 0, volume = 0;
    bool any = false;
    void add(double o, double h, double l, double c, double v) {
      if (!any) open = o;
      any = true;
      high = std::max(high, h), low = std::min(low, l), close = c, volume += v;
    }
  };
  // The two days of the history as their day bars have them.
  const std::vector<sd::DemoFeeds::HistoryBar> days = feeds.history(kGazp, -1);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].date, 20240104);
  EXPECT_EQ(days[1].date, 20240105);
  for (int32_t period : {1, 5, 6, 10, 15, 20, 30, 60}) {
    std::map<int32_t, Span> by_day;
    for (const auto& b : feeds.history(kGazp, period)) by_day[b.date].add(b.open, b.high, b.low, b.close, b.volume);
    ASSERT_EQ(by_day.size(), 2u) << period;
    for (const auto& d : days) {
      const Span& s = by_day[d.date];
      EXPECT_EQ(s.open, d.open) << period << " " << d.date;
      EXPECT_EQ(s.high, d.high) << period << " " << d.date;
      EXPECT_EQ(s.low, d.low) << period << " " << d.date;
      EXPECT_EQ(s.close, d.close) << period << " " << d.date;
      EXPECT_EQ(s.volume, d.volume) << period << " " << d.date;
    }
  }
  // The traded day's minutes, as the market made them.
  std::vector<sd::DemoMinute> kept;
  for (const auto& b : feeds.history(kGazp, 1)) {
    if (b.date != 20240105) continue;
    kept.push_back({b.time, static_cast<int32_t>(b.open), static_cast<int32_t>(b.high), static_cast<int32_t>(b.low),
                    static_cast<int32_t>(b.close), static_cast<int32_t>(b.volume)});
  }
  EXPECT_EQ(kept, traded);
  // A week's and a month's bar: the two days at once.
  Span both;
  for (const auto& d : days) both.add(d.open, d.high, d.low, d.close, d.volume);
  for (int32_t period : {-2, -3}) {
    const std::vector<sd::DemoFeeds::HistoryBar> bars = feeds.history(kGazp, period);
    ASSERT_EQ(bars.size(), 1u) << period;
    EXPECT_EQ(bars[0].open, both.open) << period;
    EXPECT_EQ(bars[0].high, both.high) << period;
    EXPECT_EQ(bars[0].low, both.low) << period;
    EXPECT_EQ(bars[0].close, both.close) << period;
    EXPECT_EQ(bars[0].volume, both.volume) << period;
  }
}

}  // namespace
