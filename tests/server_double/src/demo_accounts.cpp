/*
 * Keeps the demo client's books (a money limit in hundredths, depo limits in pieces, futures
 * holdings, a news tape and the firm's margin rule text) and answers the client's requests for
 * them on a session. attach registers request handlers that take mutex_ and mark which kind of
 * data the link has asked for. The public setters, trade and book methods change the books under
 * that same mutex and push fresh rows only once the link has asked for that kind. refusal checks
 * an order against the same books and returns an empty text to accept it or a Russian refusal.
 * open_day rolls current figures into opening ones and clears locks and planned contracts.
 */
#include "server_double/demo_accounts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "kit/codepage.h"
#include "server_double/market_messages.h"

namespace kelda::server_double {
namespace m = market;

namespace {

// A text field of fixed width on the wire: its characters and a zero (the
// server's texts in these fields are in code page 866).
void put_code(Bytes& b, const std::string& s) { m::put_text(b, s); }

// The length goes first as a 16-bit word, and the bytes follow with no terminating zero.
void put_counted(Bytes& b, const std::string& s) {
  put16(b, static_cast<uint16_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// Converts a copy in place, so the caller's cp1251 text stays as it was.
std::string cp866_of(const std::string& cp1251) {
  std::string out = cp1251;
  kit::mem_cp1251_to_cp866(out.data(), out.data(), out.size());
  return out;
}

// News bodies are sent in parts of at most 500 bytes each.
constexpr std::size_t kNewsPart = 500;
constexpr std::size_t kRulePart = 200;  // the rule text goes in several parts

}  // namespace

// Depo limits start numbered 0 and 1, and the single futures holding RIH7 starts with 3 contracts
// both opening and current. News items get numbers 100 to 102 and ids 1 to 3, with time and date
// left at 0 until publish_news stamps them.
DemoAccounts::DemoAccounts() {
  depo_ = {{0, "GAZP", 1000, 1000, 0}, {1, "SBER", 500, 500, 0}};
  holdings_ = {{0, "RIH7", 3, 3}};
  const char* headlines[] = {"Биржа открылась", "Газпром объявил дивиденды", "Курс рубля вырос"};
  const char* bodies[] = {
      "Торги на бирже начались в обычном режиме.",
      "Совет директоров рекомендовал выплатить дивиденды. ",
      "Рубль укрепился к доллару на утренних торгах."};
  // Each body is kept in cp1251, since send_news_item and the 0x78 handler send it as it stands.
  for (int i = 0; i < 3; ++i) {
    std::string body = kit::cp1251_from_utf8(bodies[i]);
    // The second body is repeated whole until it holds at least 1200 bytes, so a 0x78 request for
    // it is answered in three or more parts.
    if (i == 1) {
      // A body longer than one part.
      const std::string once = body;
      while (body.size() < 1200) body += once;
    }
    news_.push_back({100 + i, 1 + i, kit::cp1251_from_utf8(headlines[i]), body, 0, 0});
  }
  // The firm's margin rules: credit against GAZP and SBER, every share of
  // TQBR counted as an asset (LKOH at a weight), the money limits of board
  // tag EQTV, quantities in pieces, and the demo client at credit lag 2.
  rule_text_ = kit::cp1251_from_utf8(
      "; Демо брокер: правила маржинального кредитования\r\n"
      "; Бумаги под кредит и бумаги в обеспечение\r\n"
      "[GENERAL]\r\n"
      "CREDITLAG=1\r\n"
      "LIMITSINLOTS=0\r\n"
      "MAINMARGINCLASSES=TQBR\r\n"
      "[LIMITALLOWEDSECURITY]\r\n"
      "TQBR=GAZP,SBER\r\n"
      "[ASSETSECURITIES]\r\n"
      "TQBR=<ALL>\r\n"
      "[SECURITYWEIGHT]\r\n"
      "LKOH=0.8,1.2\r\n"
      "[BOARDTAG]\r\n"
      "EQTV=1\r\n"
      "[CLIENTLAG]\r\n"
      "DEMO1=2\r\n");
}

// Each new link starts with no kind asked for, so setters called before the client's first request
// change the books without sending anything.
void DemoAccounts::attach(Session& s) {
  {
    // A new link has asked for no limits yet.
    std::lock_guard lock(mutex_);
    limits_asked_ = false;
    futures_asked_ = false;
    positions_asked_ = false;
  }
  // Wraps a handler so that it runs under mutex_, the same lock the public setters take. The 0x5A
  // echo at the end is left unwrapped because it touches no state.
  auto locked = [this](auto f) {
    return [this, f](Session& session, const Message& msg) {
      std::lock_guard lock(mutex_);
      f(session, msg);
    };
  };
  // Asking for money limits also makes later limit changes push depo rows, because both handlers
  // set the same limits_asked_.
  s.on(0x5E, locked([this](Session& session, const Message&) {
    limits_asked_ = true;
    send_money(session);
  }));
  s.on(0x62, locked([this](Session& session, const Message&) {
    limits_asked_ = true;
    for (const auto& l : depo_) send_depo(session, l);
  }));
  s.on(0x8003, locked([this](Session& session, const Message& msg) {
    // request id, currency, tag, client, firm, then three doubles: take the
    // second value as the new current limit and answer.
    Bytes reply;
    // The request id in the first four bytes of the body is echoed back, followed by two zero
    // words and the text.
    put32(reply, static_cast<uint32_t>(m::get32(msg.body, 0)));
    put32(reply, 0);
    put32(reply, 0);
    put_counted(reply, "Limit accepted");
    session.send_message(0x8009, reply);
    // The money row is sent again after the answer. It goes out only while the money limit is
    // open.
    send_money(session);
  }));
  s.on(0x42, locked([](Session& session, const Message&) {
    // The firm's trading accounts: the firm code is their second code, the
    // key by which a client finds the accounts of a class's firm.
    const std::pair<const char*, const char*> accounts[] = {{kShareAccount, "Main account|Shares"},
                                                            {kFuturesAccount, "Futures"}};
    // The accounts are numbered from 0 in the order they are listed.
    int32_t number = 0;
    for (const auto& [code, description] : accounts) {
      Bytes a;
      put32(a, static_cast<uint32_t>(number++));
      put_code(a, kFirm);
      put_code(a, code);
      put_counted(a, description);
      session.send_message(0xC8, a);
    }
  }));
  s.on(0x9A, locked([](Session& session, const Message& msg) {
    // Only firm number 0 is answered. A request for any higher number gets no reply.
    if (m::get32(msg.body, 0) > 0) return;  // one firm, number 0
    Bytes f;
    put32(f, 0);
    put_code(f, kFirm);
    // The firm name goes from UTF-8 to cp1251 and then to cp866, the code page of these fields.
    put_code(f, cp866_of(kit::cp1251_from_utf8("Демо брокер")));
    put16(f, 1);
    put_code(f, "DB");
    put32(f, 7);
    session.send_message(0x8089, f);
    Bytes t;
    put32(t, 0);
    put16(t, 4);
    put_counted(t, "EQTV|SPBFUT|EQTV");
    session.send_message(0x8067, t);
  }));
  s.on(0x54, locked([](Session& session, const Message&) {
    Bytes a;
    put32(a, 0);
    put_code(a, kDepoAccount);
    put_code(a, kFirm);
    // Six fixed placeholder amounts, 1 to 6.
    for (double d : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) m::put_double(a, d);
    session.send_message(0x8077, a);
  }));
  s.on(0x50, locked([](Session& session, const Message&) {
    Bytes a;
    put32(a, 0);
    for (const char* c : {kDepoAccount, "GAZP", kFirm, kClient}) put_code(a, c);
    // Eight fixed placeholder amounts, 10 to 80.
    for (int i = 1; i <= 8; ++i) m::put_double(a, i * 10.0);
    session.send_message(0x8076, a);
  }));
  s.on(0x93, locked([this](Session& session, const Message&) {
    futures_asked_ = true;
    send_futures_limit(session);
  }));
  s.on(0x96, locked([this](Session& session, const Message&) {
    futures_asked_ = true;
    for (const auto& h : holdings_) send_futures_holding(session, h);
  }));
  // After this request, money_moved also pushes a fresh position row whenever the money changes
  // while the position follows the money.
  s.on(0x43, locked([this](Session& session, const Message&) {
    positions_asked_ = true;
    Bytes p;
    put32(p, 0);
    put_code(p, kClient);
    put_code(p, "SUR");
    put_code(p, "EQTV");
    put_code(p, "Demo client account");
    session.send_message(0x802A, p);
    session.send_message(0x808B, position_values());
  }));
  s.on(0x59, locked([this](Session& session, const Message&) {
    // Only published items are listed, oldest first. Unpublished ones stay hidden until
    // publish_news sends them.
    for (std::size_t i = 0; i < published_; ++i) send_news_item(session, news_[i]);
  }));
  s.on(0x78, locked([this](Session& session, const Message& msg) {
    const int32_t number = m::get32(msg.body, 0);
    // An unknown number gets no answer at all.
    const auto n = std::find_if(news_.begin(), news_.end(), [&](const DemoNews& d) { return d.number == number; });
    if (n == news_.end()) return;
    // For example, a 1224-byte body goes out as parts starting at 0, 500 and 1000. Only the last
    // part, with 224 bytes, carries the flag 1. An empty body sends nothing.
    for (std::size_t at = 0; at < n->body.size(); at += kNewsPart) {
      Bytes part;
      put32(part, static_cast<uint32_t>(number));
      put32(part, at + kNewsPart >= n->body.size() ? 1 : 0);
      put_counted(part, n->body.substr(at, kNewsPart));
      session.send_message(0x58, part);
    }
  }));
  s.on(0x5A, [](Session& session, const Message& msg) { session.send_message(0x5A, msg.body); });
  s.on(0xBA, locked([this](Session& session, const Message& msg) {
    const int32_t request = m::get32(msg.body, 0);
    // The firm code follows the request id. It is read up to its zero or up to the end of the
    // body.
    const std::string firm(reinterpret_cast<const char*>(msg.body.data()) + 4,
                           strnlen(reinterpret_cast<const char*>(msg.body.data()) + 4, msg.body.size() - 4));
    // An unknown firm gets a not-found text in place of the rules, and its last part carries 8
    // where the firm's own rules carry 4.
    const std::string text = cp866_of(firm == kFirm ? rule_text_ : kit::cp1251_from_utf8("Файл не найден"));
    const int16_t last = firm == kFirm ? 4 : 8;
    // The at == 0 condition forces at least one part even for an empty text, and the break below
    // stops the loop after that part. Only the last part carries the end flag and the file name
    // margin.dli. Earlier parts carry 0 and an empty name.
    for (std::size_t at = 0; at < text.size() || at == 0; at += kRulePart) {
      Bytes part;
      put32(part, static_cast<uint32_t>(request));
      put16(part, static_cast<uint16_t>(at + kRulePart >= text.size() ? last : 0));
      put_code(part, firm);
      put_counted(part, at + kRulePart >= text.size() ? std::string("margin.dli") : std::string());
      put_counted(part, text.substr(at, kRulePart));
      session.send_message(0xBB, part);
      if (text.empty()) break;
    }
  }));
}

// The caller must hold mutex_. Nothing is sent while the money limit is closed. The amounts are
// hundredths put as doubles, not divided by 100.
void DemoAccounts::send_money(Session& s) {
  if (!money_limit_open_) return;
  Bytes b;
  put32(b, 0);
  put_code(b, "SUR");
  put_code(b, "EQTV");
  put_code(b, kFirm);
  put_code(b, kClient);
  // Opening balance and limit, current balance and limit, locked, and a
  // sixth amount, all in hundredths.
  for (int64_t d : {opening_money_, kMoneyLimit, balance_, kMoneyLimit, locked_, int64_t{0}}) {
    m::put_double(b, static_cast<double>(d));
  }
  put32(b, static_cast<uint32_t>(-1));
  s.send_message(0xF0, b);
}

// The caller must hold mutex_. Both limits and the purchase lock are always sent as 0.
void DemoAccounts::send_depo(Session& s, const DemoDepoLimit& l) {
  Bytes b;
  put32(b, static_cast<uint32_t>(l.number));
  put_code(b, kDepoAccount);
  put_code(b, l.security);
  put_code(b, kFirm);
  put_code(b, kClient);
  // Quantities: opening balance, opening limit, current balance, current
  // limit, locked for sale, locked for purchase; then two amounts and a
  // ninth value.
  for (int64_t q : {l.opening, int64_t{0}, l.current, int64_t{0}, l.locked, int64_t{0}}) {
    m::put_double(b, static_cast<double>(q));
  }
  for (int i = 0; i < 3; ++i) m::put_double(b, 0);
  s.send_message(0x8072, b);
}

// The guarantee counts contracts without sign. For example, RIH7 at -3 with 2 planned gives a
// current amount of 3 times kFuturesGuarantee and a planned amount of 5 times it. Both limit slots
// carry kFuturesLimit.
void DemoAccounts::send_futures_limit(Session& s) {
  if (!futures_limit_open_) return;
  int64_t contracts = 0;
  for (const auto& h : holdings_) contracts += h.current < 0 ? -h.current : h.current;
  const auto current = static_cast<double>(contracts * kFuturesGuarantee);
  const auto planned = static_cast<double>((contracts + futures_planned_) * kFuturesGuarantee);
  Bytes l;
  put32(l, 0);
  put_code(l, kFirm);
  put_code(l, kFuturesAccount);
  put16(l, 0);
  // L0, the previous and the current open limit, the current and the
  // planned net positions, the variation margin, L6 (hundredths).
  const auto limit = static_cast<double>(kFuturesLimit);
  // The variation margin is the sum over all holdings, as variation_margin() computes it.
  for (double d : {0.0, limit, limit, current, planned, static_cast<double>(variation_margin()), 0.0}) {
    m::put_double(l, d);
  }
  put32(l, 0);
  put32(l, 0);
  for (int i = 0; i < 4; ++i) m::put_double(l, 0);
  put32(l, 150);
  s.send_message(0x8068, l);
}

void DemoAccounts::send_futures_holding(Session& s, const DemoFuturesHolding& h) {
  Bytes b;
  put32(b, static_cast<uint32_t>(h.number));
  put_code(b, kFirm);
  put_code(b, kFuturesAccount);
  put_code(b, h.security);
  put16(b, 0);
  // H2 the opening net position, H5 the current one.
  for (int32_t w : {0, 0, h.opening, 0, 0, h.current, 0, 0}) put32(b, static_cast<uint32_t>(w));
  // The third double is this holding's own variation margin in hundredths.
  for (double d : {0.0, 0.0, static_cast<double>(h.variation_margin())}) m::put_double(b, d);
  put32(b, 110000);
  m::put_double(b, 0);
  s.send_message(0x8069, b);
}

void DemoAccounts::send_news_item(Session& s, const DemoNews& n) {
  Bytes b;
  put32(b, static_cast<uint32_t>(n.number));
  put32(b, static_cast<uint32_t>(n.id));
  put_code(b, "DEMO");
  put_code(b, cp866_of(kit::cp1251_from_utf8("Демо-лента")));
  put32(b, static_cast<uint32_t>(n.time));
  put32(b, static_cast<uint32_t>(n.date));
  put32(b, 1);
  // The body's length is sent with the headline, and the body itself follows only on a 0x78
  // request.
  put32(b, static_cast<uint32_t>(n.body.size()));
  put_code(b, cp866_of(n.headline));
  s.send_message(0x57, b);
}

// The caller must hold mutex_. A missing security gets a new limit whose other fields keep their
// defaults. Its number is above every current number and at least next_depo_. For example, limits
// 0 and 1 with 1 deleted leave next_depo_ at 2, so a new security takes 2 and next_depo_ becomes
// 3.
DemoDepoLimit& DemoAccounts::depo_of(const std::string& security) {
  auto it = std::find_if(depo_.begin(), depo_.end(), [&](const DemoDepoLimit& l) { return l.security == security; });
  if (it != depo_.end()) return *it;
  // A number no limit had: one deleted keeps its number.
  int32_t number = next_depo_;
  for (const DemoDepoLimit& l : depo_) number = std::max(number, l.number + 1);
  next_depo_ = number + 1;
  return depo_.emplace_back(DemoDepoLimit{number, security});
}

// Creates the limit if it is missing. Setting it resets both opening and current to the quantity
// and leaves the locked pieces as they were.
void DemoAccounts::set_depo_limit(Session& s, const std::string& security, int64_t quantity) {
  std::lock_guard lock(mutex_);
  DemoDepoLimit& l = depo_of(security);
  l.opening = quantity;
  l.current = quantity;
  if (limits_asked_) send_depo(s, l);
}

void DemoAccounts::delete_depo_limit(Session& s, const std::string& security) {
  std::lock_guard lock(mutex_);
  const auto it =
      std::find_if(depo_.begin(), depo_.end(), [&](const DemoDepoLimit& l) { return l.security == security; });
  if (it == depo_.end()) return;
  // Raising next_depo_ keeps the deleted number from being given to a later limit.
  next_depo_ = std::max(next_depo_, it->number + 1);
  depo_.erase(it);
  if (!limits_asked_) return;
  Bytes b;
  for (const char* c : {kDepoAccount, security.c_str(), kFirm, kClient}) put_code(b, c);
  s.send_message(0x88, b);
}

// Does nothing when the state is unchanged. Once the link has asked for futures, opening sends the
// full limit row and closing sends the 0x98 deletion for the futures account.
void DemoAccounts::set_futures_limit(Session& s, bool open) {
  std::lock_guard lock(mutex_);
  if (futures_limit_open_ == open) return;
  futures_limit_open_ = open;
  if (!futures_asked_) return;
  if (open) {
    send_futures_limit(s);
    return;
  }
  Bytes b;
  put32(b, 0);
  put_code(b, kFuturesAccount);
  put16(b, 0);
  s.send_message(0x98, b);
}

// A new holding is numbered by the count before it is added. For example, the second holding gets
// 1.
DemoFuturesHolding& DemoAccounts::holding_of(const std::string& security) {
  auto it = std::find_if(holdings_.begin(), holdings_.end(),
                         [&](const DemoFuturesHolding& h) { return h.security == security; });
  if (it != holdings_.end()) return *it;
  return holdings_.emplace_back(DemoFuturesHolding{static_cast<int32_t>(holdings_.size()), security});
}

// The caller must hold mutex_. Signs carry the direction. A buy of 10 worth 123460 lowers balance_
// by 123460 and raises the pieces by 10, and a sell passes both negative. money_moved runs first,
// even when the limits were never asked for.
void DemoAccounts::book(Session& s, const std::string& security, int64_t quantity, int64_t hundredths) {
  balance_ -= hundredths;
  DemoDepoLimit& l = depo_of(security);
  l.current += quantity;
  money_moved(s);
  if (!limits_asked_) return;
  send_money(s);
  send_depo(s, l);
}

void DemoAccounts::trade(Session& s, const std::string& security, int32_t quantity, double price) {
  std::lock_guard lock(mutex_);
  // Turns a price in roubles into hundredths before multiplying. For example, 10 at 123.456 rounds
  // to 12346 and gives 123460.
  book(s, security, quantity, quantity * std::llround(price * 100));
}

namespace {

// The value of `quantity` at `price` (in units of ten to the minus `scale`)
// in hundredths, rounded half away from zero below a hundredth.
int64_t value_in_hundredths(int32_t price, int64_t quantity, int16_t scale) {
  // When scale is below 2 the value is multiplied up. For example, price 250 at scale 0 for 2
  // pieces gives 50000. When scale is above 2 it is divided with rounding. For example, 123456 at
  // scale 3 for 1 piece gives (123456+5)/10 = 12346.
  int64_t v = int64_t{price} * quantity;
  for (int i = scale; i < 2; ++i) v *= 10;
  int64_t divisor = 1;
  for (int i = 2; i < scale; ++i) divisor *= 10;
  return divisor == 1 ? v : (v + (v < 0 ? -divisor : divisor) / 2) / divisor;
}

}  // namespace

void DemoAccounts::book_trade(Session& s, const std::string& class_code, const DemoSecurity& sec, bool sell,
                              int32_t quantity, int32_t price) {
  std::lock_guard lock(mutex_);
  // A sell books negative quantities and so adds money. A buy takes money.
  const int64_t signed_quantity = sell ? -int64_t{quantity} : quantity;
  if (class_code != kFuturesClass) {
    book(s, sec.code, signed_quantity, value_in_hundredths(price, signed_quantity, sec.scale));
    return;
  }
  DemoFuturesHolding& h = holding_of(sec.code);
  h.current += static_cast<int32_t>(signed_quantity);
  h.scale = sec.scale;
  // Previous and last prices are filled in only when they are unknown, so a trade does not
  // overwrite prices that follow_prices keeps.
  if (h.previous == 0) h.previous = sec.previous;
  if (h.last == 0) h.last = sec.price;
  // The traded value is recorded so that variation_margin counts only the price moves after each
  // trade, not the trade's own cost.
  h.traded += value_in_hundredths(price, signed_quantity, sec.scale);
  if (!futures_asked_) return;
  send_futures_holding(s, h);
  send_futures_limit(s);
}

void DemoAccounts::book_order(Session& s, const std::string& class_code, const DemoSecurity& sec, bool sell,
                              int32_t quantity, int32_t price, bool resting) {
  std::lock_guard lock(mutex_);
  // A resting order adds to the locks, and one that leaves the book (filled or cancelled) takes
  // off the same amount again.
  const int64_t sign = resting ? 1 : -1;
  if (class_code == kFuturesClass) {
    // A futures order locks planned contracts, not money or pieces.
    futures_planned_ += sign * quantity;
    if (futures_asked_) send_futures_limit(s);
    return;
  }
  if (sell) {
    DemoDepoLimit& l = depo_of(sec.code);
    l.locked += sign * quantity;
    if (limits_asked_) send_depo(s, l);
  } else {
    // A buy locks its value in hundredths, worked out from the order's own price.
    locked_ += sign * value_in_hundredths(price, quantity, sec.scale);
    money_moved(s);
    if (limits_asked_) send_money(s);
  }
}

// Sends nothing. The client sees the new opening figures only with the next rows it is sent.
void DemoAccounts::open_day() {
  std::lock_guard lock(mutex_);
  opening_money_ = balance_;
  locked_ = 0;
  for (auto& l : depo_) l.opening = l.current, l.locked = 0;
  for (auto& h : holdings_) {
    h.opening = h.current;
    // Yesterday's last price becomes the base for today's variation margin, and traded restarts so
    // that today's trades count from zero.
    h.previous = h.last;
    h.traded = 0;
  }
  futures_planned_ = 0;
}

// With s null the holdings are updated silently. Otherwise only holdings whose variation margin
// changed are sent, followed by one limit row if any changed.
void DemoAccounts::follow_prices(Session* s, const std::vector<DemoClass>& classes) {
  std::lock_guard lock(mutex_);
  bool moved = false;
  for (const DemoClass& c : classes) {
    if (c.code != kFuturesClass) continue;
    for (const DemoSecurity& sec : c.securities) {
      for (DemoFuturesHolding& h : holdings_) {
        if (h.security != sec.code) continue;
        const int64_t before = h.variation_margin();
        h.scale = sec.scale;
        if (h.previous == 0) h.previous = sec.previous;
        h.last = sec.price;
        if (h.variation_margin() == before) continue;
        moved = true;
        if (s != nullptr && futures_asked_) send_futures_holding(*s, h);
      }
    }
  }
  if (moved && s != nullptr && futures_asked_) send_futures_limit(*s);
}

namespace {

// An amount of hundredths as a Russian trader reads it: digit groups
// parted by spaces, a decimal comma ("1 998 880,35").
std::string money_text(int64_t hundredths) {
  // Negating through uint64_t keeps the most negative int64_t representable.
  const bool negative = hundredths < 0;
  const uint64_t v = negative ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
  std::string whole = std::to_string(v / 100);
  // Spaces are inserted from the right every three digits. For example, 1998880 becomes 1 998 880.
  for (std::size_t at = whole.size(); at > 3; at -= 3) whole.insert(at - 3, " ");
  const std::string cents = std::to_string(v % 100);
  // A single-digit cent value gets a leading zero. For example, 5 hundredths becomes 0,05.
  return (negative ? "-" : "") + whole + "," + (cents.size() < 2 ? "0" : "") + cents;
}

}  // namespace

// Returns an empty string when the order fits the books, and a Russian refusal text otherwise. It
// reads under mutex_ and changes nothing.
std::string DemoAccounts::refusal(const std::string& class_code, const DemoSecurity& sec, bool sell,
                                  int32_t quantity, int32_t price) const {
  std::lock_guard lock(mutex_);
  if (class_code == kFuturesClass) {
    int64_t held = 0;
    for (const auto& h : holdings_) {
      if (h.security == sec.code) held = h.current;
    }
    const int64_t after = held + (sell ? -int64_t{quantity} : quantity);
    // This security counts the larger of its sizes before and after the order. For example,
    // holding 3 and buying 2 counts 5, and holding 3 and selling 2 counts 3. Planned contracts and
    // the other holdings' sizes are added to that.
    int64_t contracts = futures_planned_ + std::max(std::llabs(held), std::llabs(after));
    for (const auto& h : holdings_) {
      if (h.security != sec.code) contracts += std::llabs(h.current);
    }
    const int64_t need = contracts * kFuturesGuarantee;
    if (need <= kFuturesLimit) return {};
    return "Заявка отвергнута: недостаточно средств под гарантийное обеспечение. Нужно " + money_text(need) +
           " руб., лимит " + money_text(kFuturesLimit) + " руб.";
  }
  if (sell) {
    int64_t free = 0;
    for (const auto& l : depo_) {
      // Free pieces are the current pieces minus those locked by resting sell orders. A security
      // with no limit has 0 free.
      if (l.security == sec.code) free = l.current - l.locked;
    }
    if (quantity <= free) return {};
    return "Заявка отвергнута: недостаточно бумаг " + sec.code + ". В заявке " + std::to_string(quantity) +
           " шт., доступно " + std::to_string(std::max<int64_t>(free, 0)) + " шт.";
  }
  const int64_t need = value_in_hundredths(price, quantity, sec.scale);
  // Money a buy may use is the balance plus kMoneyLimit minus the money already locked by resting
  // buys.
  const int64_t free = balance_ + kMoneyLimit - locked_;
  if (need <= free) return {};
  return "Заявка отвергнута: недостаточно средств. Нужно " + money_text(need) + " руб., доступно " +
         money_text(std::max<int64_t>(free, 0)) + " руб.";
}

// Zero while either price is unknown. For example, 3 contracts held all day at scale 0 from 100000
// to 101000 give 30300000 - 30000000 = 300000 hundredths.
int64_t DemoFuturesHolding::variation_margin() const {
  if (previous == 0 || last == 0) return 0;
  return value_in_hundredths(last, current, scale) - value_in_hundredths(previous, opening, scale) - traded;
}

int64_t DemoAccounts::variation_margin() const {
  int64_t sum = 0;
  for (const auto& h : holdings_) sum += h.variation_margin();
  return sum;
}

// Sends the next unpublished item, stamped with the given time and date. After the last one it
// does nothing.
void DemoAccounts::publish_news(Session& s, int32_t time, int32_t date) {
  std::lock_guard lock(mutex_);
  if (published_ >= news_.size()) return;
  news_[published_].time = time;
  news_[published_].date = date;
  send_news_item(s, news_[published_++]);
}

double DemoAccounts::money_balance() const {
  std::lock_guard lock(mutex_);
  return static_cast<double>(balance_) / 100;
}

double DemoAccounts::money_locked() const {
  std::lock_guard lock(mutex_);
  return static_cast<double>(locked_) / 100;
}

double DemoAccounts::depo_quantity(const std::string& security) const {
  // Takes no lock itself because depo_limit takes it. An unknown security gives the current
  // quantity of a fresh default limit.
  return static_cast<double>(depo_limit(security).current);
}

DemoDepoLimit DemoAccounts::depo_limit(const std::string& security) const {
  std::lock_guard lock(mutex_);
  for (const auto& l : depo_) {
    if (l.security == security) return l;
  }
  // The number -1 marks a security that has no limit.
  return {-1, security};
}

DemoFuturesHolding DemoAccounts::futures_holding(const std::string& security) const {
  std::lock_guard lock(mutex_);
  for (const auto& h : holdings_) {
    if (h.security == security) return h;
  }
  return {-1, security};
}

std::vector<DemoNews> DemoAccounts::news() const {
  std::lock_guard lock(mutex_);
  return news_;
}

std::string DemoAccounts::rule_text() const {
  std::lock_guard lock(mutex_);
  return rule_text_;
}

}  // namespace kelda::server_double
