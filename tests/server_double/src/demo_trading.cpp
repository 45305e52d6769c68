/*
 * Plays the demo server's transaction desk: describe and on_fields_request tell the client which
 * transaction kinds each class has and the fixed-width fields of each, on_chunk gathers a
 * transaction's text in pending_ by transaction id, and execute cuts the text into fields and runs
 * a new order, an order cancellation, a new stop order or a stop-order cancellation before reply
 * answers. place decides whether an order rests or trades at once against the market's best
 * opposite level, and rows reach the client only after it asked for that table or with
 * push_every_row on. mutex_ guards all state: handlers and public methods lock it, and the helpers
 * they call run with it held. new_trading_day moves the day's orders and trades aside and starts
 * the next day empty.
 */
#include "server_double/demo_trading.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "demo_trading_text.h"
#include "kit/codepage.h"
#include "server_double/market_messages.h"

namespace kelda::server_double {
namespace m = market;

namespace {

// Ids of the kind description, the field description, the end of a kind's field list and the
// transaction reply.
constexpr uint16_t kMsgKind = 0x8095;
constexpr uint16_t kMsgField = 0x8096;
constexpr uint16_t kMsgKindEnd = 0x49;
constexpr uint16_t kMsgReply = 0xF2;

// One field of a transaction kind; `width` is its fixed number of characters in the transaction
// text, which execute uses to cut the text, and the rest is sent to the client as it stands.
struct FieldDef {
  const char* key;
  const char* description;
  uint32_t roles;
  int16_t width;
  int16_t type;
  const char* values;
  const char* default_value = "";
  int32_t code = 0;  // 6: a stop price, scaled by the condition security
};

// Roles of the fields (what the client library's typed builders put in).
constexpr uint32_t kSecurity = 0x1;
constexpr uint32_t kFixed = 0x2;
constexpr uint32_t kStopType = 0x4;
constexpr uint32_t kOnTradeDate = 0x8;
constexpr uint32_t kClass = 0x800;
constexpr uint32_t kAccount = 0x1000;
constexpr uint32_t kOptional = 0x2000;
constexpr uint32_t kPrice = 0x10000;
constexpr uint32_t kQuantity = 0x20000;
constexpr uint32_t kSide = 0x40000;
constexpr uint32_t kClientCode = 0x400000;
constexpr uint32_t kStopPrice = 0x2000000;

enum class Action { new_order, kill_order, new_stop_order, kill_stop_order };

struct KindDef {
  int16_t offset;  // kind id = 10 * (class position + 1) + offset
  const char* name;
  uint32_t code;
  Action action;
  std::vector<FieldDef> fields;
};

// The classes have table flag 0x800: their new order is the 0x20 form.
const std::vector<KindDef>& kinds() {
  // Fields are listed in the order of the transaction text, so moving one or changing a width
  // changes how every transaction of that kind is cut; a cancellation, for one, is exactly the 12
  // characters of ORDER_KEY.
  static const std::vector<KindDef> k = {
      {1, "New order", 36, Action::new_order,
       {{"CLASSCODE", "Class", 0x800, 12, 0, ""},
        {"SECCODE", "Security", 0x1, 12, 0, ""},
        {"ACCOUNT", "Account", 0x1000, 12, 0, ""},
        {"OPERATION", "Operation", 0x40000, 1, 4, "B=Buy|S=Sell"},
        {"TYPE", "Type", 0x800000, 1, 0, ""},
        {"PRICE", "Price", 0x10000, 12, 3, ""},
        {"QUANTITY", "Quantity", 0x20000, 10, 1, ""},
        {"CLIENT_CODE", "Client", 0x400000 | 0x2000, 12, 0, ""}}},
      {2, "Cancel order", 1, Action::kill_order, {{"ORDER_KEY", "Order", 0x4000, 12, 1, ""}}},
      // The fields of the order window's stop-order text. The fixed ones
      // take their defaults from the library's builder: a stop order of
      // kind 1 for the trading day, on its own security.
      {3, "New stop order", 8192, Action::new_stop_order,
       {{"STOPORDERTYPE", "Stop order type", kFixed | kStopType, 1, 1, "", "1"},
        {"EXPIREDDATE", "Expiry date", kFixed | kOnTradeDate, 8, 1, "", "-1"},
        {"ACCOUNT", "Account", kAccount, 12, 0, ""},
        {"BUYSELL", "Operation", kSide, 1, 4, "B=Buy|S=Sell"},
        {"CONDITION", "Condition", kFixed, 1, 1, "", "4"},
        {"STOPPRICE", "Stop price", kStopPrice, 12, 3, "", "", 6},
        {"TRANSFLAGS", "Flags", kFixed, 4, 1, "", "5"},
        {"SECBOARD", "Class", kClass, 12, 0, ""},
        {"SECCODE", "Security", kSecurity, 12, 0, ""},
        {"CO_SECCODE", "Condition security", kFixed | kSecurity | kOptional, 12, 0, ""},
        {"CO_SECBOARD", "Condition class", kFixed | kClass | kOptional, 12, 0, ""},
        {"PRICE", "Price", kPrice, 12, 3, ""},
        {"QUANTITY", "Quantity", kQuantity, 10, 1, ""},
        {"BROKERREF", "Client", kClientCode | kOptional, 20, 0, ""},
        {"STOP_CO_PRICE", "Linked order price", kFixed | kOptional, 12, 3, ""},
        {"OFFSET", "Offset", kFixed | kOptional, 12, 3, ""},
        {"SPREAD", "Spread", kFixed | kOptional, 12, 3, ""},
        {"ORDERNUM", "Order", kFixed | kOptional, 12, 1, "", "0"}}},
      {4, "Cancel stop order", 16384, Action::kill_stop_order, {{"STOP_ORDER_KEY", "Stop order", 0x4000, 12, 1, ""}}},
  };
  return k;
}

// Big-endian read; a body too short for both bytes reads 0.
int16_t get16(const Bytes& b, std::size_t at) {
  if (b.size() < at + 2) return 0;
  return static_cast<int16_t>((uint16_t{b[at]} << 8) | b[at + 1]);
}

// Only the kind's name, class, field count and code; the fields are sent when the client asks for
// them.
Bytes kind_body(int16_t id, const KindDef& k, int16_t class_id) {
  Bytes b;
  put16(b, static_cast<uint16_t>(id));
  m::put_text(b, k.name);
  put16(b, static_cast<uint16_t>(class_id));
  put16(b, static_cast<uint16_t>(k.fields.size()));
  put32(b, k.code);
  put32(b, 1);  // revision
  put32(b, 0);
  put32(b, 0);
  return b;
}

Bytes field_body(int16_t id, int16_t class_id, const FieldDef& f) {
  Bytes b;
  put16(b, static_cast<uint16_t>(class_id));
  put16(b, static_cast<uint16_t>(id));
  m::put_text(b, f.key);
  m::put_text(b, f.description);
  m::put_text(b, f.default_value);
  put32(b, f.roles);
  put16(b, static_cast<uint16_t>(f.width));
  put16(b, static_cast<uint16_t>(f.type));
  put16(b, 0);
  m::put_text(b, f.values);
  put32(b, static_cast<uint32_t>(f.code));
  put32(b, 0);
  return b;
}

}  // namespace

// With it on, send_order, send_trade and send_stop_order send rows even for tables the client has
// not asked for.
void DemoTrading::push_every_row(bool on) {
  std::lock_guard lock(mutex_);
  push_every_row_ = on;
}

void DemoTrading::attach(Session& s) {
  {
    std::lock_guard lock(mutex_);
    // Each new link starts with no table wanted, and links_ counts links so table_requests_ tells
    // which one asked.
    requested_ = {};
    ++links_;
  }
  s.on(0x3A, [this](Session& session, const Message& msg) { on_fields_request(session, msg); });
  s.on(0xFA, [this](Session& session, const Message& msg) { on_chunk(session, msg); });
  // Each table request marks its table as wanted, so later changes are pushed, then sends the rows
  // already stored.
  s.on(0x1E, [this](Session& session, const Message& msg) {
    std::lock_guard lock(mutex_);
    requested_.orders = true;
    answer_table_request(msg, orders_, [&](const DemoOrder& o) { send_order(session, o); });
  });
  s.on(0x1C, [this](Session& session, const Message& msg) {
    std::lock_guard lock(mutex_);
    requested_.trades = true;
    answer_table_request(msg, trades_, [&](const DemoTrade& t) { send_trade(session, t); });
  });
  s.on(0xA2, [this](Session& session, const Message& msg) {
    std::lock_guard lock(mutex_);
    requested_.stop_orders = true;
    answer_table_request(msg, stop_orders_, [&](const DemoStopOrder& o) { send_stop_order(session, o); });
  });
}

template <typename Row, typename Send>
void DemoTrading::answer_table_request(const Message& msg, const std::vector<Row>& rows, Send send) {
  // The body's first word is the first sequence wanted; sequences are row indexes that restart at
  // 0 each day, so 3 sends the fourth row onward and 0 sends all.
  const int32_t from = m::get32(msg.body, 0);
  int sent = 0;
  for (const Row& r : rows) {
    if (r.sequence < from) continue;
    send(r);
    ++sent;
  }
  // Each request is recorded with the link and day counts of that moment, the message id, the
  // starting sequence and how many rows went out.
  table_requests_.push_back({links_, days_, msg.id, from, sent});
}

void DemoTrading::describe(Session& s) {
  const auto classes = market_.classes();
  for (std::size_t c = 0; c < classes.size(); ++c) {
    for (const KindDef& k : kinds()) {
      // Ids follow the class's position in the market, not its server id: the first class gets 11
      // to 14, the second 21 to 24.
      const auto id = static_cast<int16_t>(10 * (c + 1) + static_cast<std::size_t>(k.offset));
      s.send_message(kMsgKind, kind_body(id, k, static_cast<int16_t>(classes[c].server_id)));
    }
  }
}

void DemoTrading::on_fields_request(Session& s, const Message& msg) {
  // The class id is echoed into every field row as the request gave it, and the kind is matched by
  // the id's last digit only, so any id ending in 3 gets the stop-order fields; an id matching no
  // kind gets no fields and no end message.
  const int16_t class_id = get16(msg.body, 0);
  const int16_t id = get16(msg.body, 2);
  for (const KindDef& k : kinds()) {
    if (id % 10 != k.offset) continue;
    for (const FieldDef& f : k.fields) s.send_message(kMsgField, field_body(id, class_id, f));
    Bytes end;
    put16(end, static_cast<uint16_t>(id));
    s.send_message(kMsgKindEnd, end);
  }
}

void DemoTrading::on_chunk(Session& s, const Message& msg) {
  const Bytes& b = msg.body;
  // A chunk holds the transaction id at 0, class at 8, kind at 10, part at 14, flags at 16, byte
  // count at 18 and text from 20.
  const int32_t trans_id = m::get32(b, 0);
  const int16_t part = get16(b, 14);
  const int16_t flags = get16(b, 16);
  const auto count = static_cast<uint16_t>(get16(b, 18));
  std::function<void()> changed;
  {
    std::lock_guard lock(mutex_);
    // Chunks of one transaction share its pending entry; each chunk overwrites class and kind with
    // its own.
    Pending& p = pending_[trans_id];
    p.class_id = get16(b, 8);
    p.kind_id = get16(b, 10);
    // Only part 1 chunks add text, and a chunk shorter than its stated count adds none.
    if (part == 1 && b.size() >= 20u + count) p.text.insert(p.text.end(), b.begin() + 20, b.begin() + 20 + count);
    // Without flag bit 4 the transaction waits for more chunks; with it the gathered text runs
    // even if this chunk added nothing.
    if ((flags & 4) == 0) return;
    // Copied first, since erasing destroys the entry `p` refers to.
    const Pending done = p;
    pending_.erase(trans_id);
    execute(s, trans_id, done);
    // The callback is copied under the lock and called after it is released, so it may call the
    // accessors, which take the same lock.
    changed = changed_;
  }
  if (changed) changed();
}

void DemoTrading::on_change(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  changed_ = std::move(changed);
}

void DemoTrading::execute(Session& s, int32_t trans_id, const Pending& p) {
  const KindDef* kind = nullptr;
  for (const KindDef& k : kinds()) {
    // An id below 10 matches no kind, and the class position in the tens is not checked against
    // p.class_id.
    if (p.kind_id % 10 == k.offset && p.kind_id / 10 >= 1) kind = &k;
  }
  // The text ends at its terminator; what follows it is a signature.
  const auto end = std::find(p.text.begin(), p.text.end(), uint8_t{0});
  std::string text(p.text.begin(), end);
  Bytes signed_part, signature;
  // A signature exists only when at least one byte follows the terminator; otherwise both parts
  // stay empty.
  if (end != p.text.end() && end + 1 != p.text.end()) {
    signed_part.assign(p.text.begin(), end + 1);
    signature.assign(end + 1, p.text.end());
  }
  Values v;
  std::size_t at = 0;
  bool whole = kind != nullptr;
  // Fields are cut in table order at their fixed widths and trimmed; a text too short for the next
  // field stops the cut.
  for (std::size_t i = 0; whole && i < kind->fields.size(); ++i) {
    const FieldDef& f = kind->fields[i];
    if (at + static_cast<std::size_t>(f.width) > text.size()) whole = false;
    else v.text[f.key] = trimmed(text.substr(at, static_cast<std::size_t>(f.width)));
    at += static_cast<std::size_t>(f.width);
  }
  // Every transaction is kept, refused ones too, with no values when the text did not cover all
  // fields.
  transactions_.push_back(
      {trans_id, p.class_id, p.kind_id, text, whole ? v.text : decltype(v.text){}, signed_part, signature});
  DemoReply r{trans_id, kReplyRefused, "", 0};
  // The text must hold exactly the sum of the widths, so short text and leftover characters are
  // both refused; for a new order that is 12+12+12+1+1+12+10+12 = 72 characters.
  if (!whole || at != text.size()) {
    r.text = "The transaction text does not match its kind";
  } else {
    // The security comes from this transaction's class id and SECCODE; the last match wins, and -1
    // tells the action it is unknown.
    int32_t security = -1;
    for (const auto& c : market_.classes()) {
      if (c.server_id != p.class_id) continue;
      for (const auto& sec : c.securities) {
        if (sec.code == v.get("SECCODE")) security = sec.server_id;
      }
    }
    switch (kind->action) {
      case Action::new_order: r = new_order(s, v, security); break;
      case Action::kill_order: r = kill_order(s, v); break;
      case Action::new_stop_order: r = new_stop_order(s, v, security); break;
      case Action::kill_stop_order: r = kill_stop_order(s, v); break;
    }
  }
  reply(s, trans_id, r);
}

DemoReply DemoTrading::new_order(Session& s, const Values& v, int32_t security) {
  int64_t price = 0;
  int64_t quantity = 0;
  // Checks the security, then the numbers, then the side; any refusal returns before anything is
  // placed.
  if (security < 0) return {0, kReplyRefused, "Unknown security " + v.get("SECCODE"), 0};
  if (!v.number("PRICE", price) || !v.number("QUANTITY", quantity) || quantity <= 0 || price < 0) {
    return {0, kReplyRefused, "Wrong price or quantity", 0};
  }
  const std::string side = v.get("OPERATION");
  if (side != "B" && side != "S") return {0, kReplyRefused, "Wrong operation " + side, 0};
  // TYPE M makes a market order; any other value, blank included, makes a limit order.
  const bool market = v.get("TYPE") == "M";
  if (books_ != nullptr) {
    // The client's limits cover the order or the broker refuses it; a
    // market order is valued at the best price on the other side.
    const std::vector<DemoLevel> levels = market_.levels(security);
    int32_t at = static_cast<int32_t>(price);
    if (market) {
      // Positive volume marks offers and negative volume bids: a market buy is valued at the
      // lowest offer, a sell at the highest bid, and with no such level a buy at INT32_MAX and a
      // sell at 0.
      at = side == "S" ? 0 : INT32_MAX;
      for (const DemoLevel& l : levels) {
        if (side == "B" && l.volume > 0) at = std::min(at, l.price);
        if (side == "S" && l.volume < 0) at = std::max(at, l.price);
      }
    }
    for (const DemoClass& c : market_.classes()) {
      for (const DemoSecurity& sec : c.securities) {
        if (sec.server_id != security) continue;
        // books_ decides; a non-empty text is the refusal sent back.
        std::string why = books_->refusal(c.code, sec, side == "S", static_cast<int32_t>(quantity), at);
        if (!why.empty()) return {0, kReplyRefused, std::move(why), 0};
      }
    }
  }
  const DemoOrder& o = place(s, security, side == "S", static_cast<int32_t>(price), static_cast<int32_t>(quantity),
                             market, v.get("ACCOUNT"), v.get("CLIENT_CODE"));
  return {0, kReplyAccepted, "Order " + std::to_string(o.number) + " registered", o.number};
}

DemoOrder& DemoTrading::place(Session& s, int32_t security, bool sell, int32_t price, int32_t quantity, bool market,
                              const std::string& account, const std::string& client_code) {
  // Example: offers at 101 and 103 and a limit buy at 102 give at = 101, and 102 >= 101 crosses,
  // so the whole quantity trades at 101 whatever volume the level holds.
  const std::vector<DemoLevel> levels = market_.levels(security);
  // The best price on the other side: the lowest offer for a buy, the
  // highest bid for a sell.
  bool crosses = false;
  int32_t at = 0;
  for (const DemoLevel& l : levels) {
    if (!sell && l.volume > 0 && (!crosses || l.price < at)) at = l.price, crosses = true;
    if (sell && l.volume < 0 && (!crosses || l.price > at)) at = l.price, crosses = true;
  }
  // A market order crosses whenever an opposite level exists; a limit order only when its price
  // reaches the best one.
  if (crosses && !market) crosses = sell ? price <= at : price >= at;
  // A crossing order is stored with balance 0 and without the active bit 0x1; 0x4 marks a sell,
  // and a market order carries the price it traded at.
  DemoOrder o{static_cast<int32_t>(orders_.size()), next_number_++, sell ? 0x4u : 0u, security, market ? at : price,
              quantity, crosses ? 0 : quantity, account, client_code, market_.time_of_day()};
  if (!crosses) o.flags |= 0x1;
  orders_.push_back(o);
  send_order(s, o);
  if (crosses) {
    // The trade takes the number after the order's, so a crossing order uses two numbers.
    const DemoTrade t{static_cast<int32_t>(trades_.size()), next_number_++, o.number, sell, security, at, quantity,
                      account, o.time};
    trades_.push_back(t);
    send_trade(s, t);
    book_trade(s, t);
  } else {
    book_order(s, o, true);
  }
  // A reference into orders_; the callers read its number and flags at once, before orders_ grows
  // again.
  return orders_.back();
}

// Records a trade with no order behind it, order number 0, at the given price, without looking at
// the market's levels.
DemoTrade DemoTrading::fill(Session& s, int32_t security, bool sell, int32_t price, int32_t quantity,
                            const std::string& account) {
  std::lock_guard lock(mutex_);
  const DemoTrade t{static_cast<int32_t>(trades_.size()), next_number_++, 0, sell, security, price, quantity,
                    account, market_.time_of_day()};
  trades_.push_back(t);
  send_trade(s, t);
  book_trade(s, t);
  return t;
}

void DemoTrading::book_trade(Session& s, const DemoTrade& t) {
  if (books_ == nullptr) return;
  for (const DemoClass& c : market_.classes()) {
    for (const DemoSecurity& sec : c.securities) {
      // Books the trade under every class that lists the security, matched by server id.
      if (sec.server_id == t.security) books_->book_trade(s, c.code, sec, t.sell, t.quantity, t.price);
    }
  }
}

void DemoTrading::book_order(Session& s, const DemoOrder& o, bool resting) {
  if (books_ == nullptr) return;
  for (const DemoClass& c : market_.classes()) {
    for (const DemoSecurity& sec : c.securities) {
      if (sec.server_id == o.security) books_->book_order(s, c.code, sec, (o.flags & 0x4) != 0, o.balance, o.price, resting);
    }
  }
}

// Places a limit order under the lock, with no client code and no refusal check by books_.
DemoOrder DemoTrading::enter_order(Session& s, int32_t security, bool sell, int32_t price, int32_t quantity,
                                   const std::string& account) {
  std::lock_guard lock(mutex_);
  return place(s, security, sell, price, quantity, false, account, "");
}

DemoReply DemoTrading::kill_order(Session& s, const Values& v) {
  int64_t number = 0;
  if (!v.number("ORDER_KEY", number)) return {0, kReplyRefused, "Wrong order number", 0};
  for (DemoOrder& o : orders_) {
    if (o.number != number) continue;
    // Only an order with the active bit can be cancelled; it keeps its sell bit and gets 0x2
    // instead.
    if ((o.flags & 0x1) == 0) return {0, kReplyRefused, "Order " + std::to_string(number) + " is not active", 0};
    o.flags = (o.flags & 0x4) | 0x2;
    send_order(s, o);
    book_order(s, o, false);
    return {0, kReplyAccepted, "Order " + std::to_string(number) + " cancelled", number};
  }
  return {0, kReplyRefused, "Order " + std::to_string(number) + " not found", 0};
}

void DemoTrading::reply(Session& s, int32_t trans_id, const DemoReply& r) {
  DemoReply kept = r;
  // The action methods return 0 as transaction id, so the stored reply takes the real one here.
  kept.trans_id = trans_id;
  replies_.push_back(kept);
  Bytes b;
  put32(b, static_cast<uint32_t>(trans_id));
  put32(b, 0);
  put16(b, static_cast<uint16_t>(r.status));
  // The text as the client's windows read it: code page 1251.
  m::put_text(b, kit::cp1251_from_utf8(r.text));
  m::put64(b, static_cast<uint64_t>(r.number));
  s.send_message(kMsgReply, b);
}

void DemoTrading::send_order(Session& s, const DemoOrder& o) {
  // The trade date is the trading date when the row is sent, not when the order was placed.
  if (!requested_.orders && !push_every_row_) return;
  s.send_message(m::kOrderRow, m::order_row({.sequence = o.sequence,
                                             .number = o.number,
                                             .time = o.time,
                                             .flags = o.flags,
                                             .client_code = o.client_code,
                                             .account = o.account,
                                             .security = o.security,
                                             .price = o.price,
                                             .quantity = o.quantity,
                                             .balance = o.balance,
                                             .trade_date = market_.trading_date()}));
}

void DemoTrading::send_trade(Session& s, const DemoTrade& t) {
  if (!requested_.trades && !push_every_row_) return;
  s.send_message(m::kTradeRow, m::trade_row({.sequence = t.sequence,
                                             .number = t.number,
                                             .order_number = t.order_number,
                                             .time = t.time,
                                             .sell = t.sell,
                                             .account = t.account,
                                             .security = t.security,
                                             .price = t.price,
                                             .quantity = t.quantity}));
}

void DemoTrading::new_trading_day(const std::function<void()>& announce) {
  std::lock_guard lock(mutex_);
  // days_ lets table_requests_ tell which day a request came in.
  ++days_;
  // The day's resting orders end with it: the books open the next day with
  // what they hold now and nothing locked.
  if (books_ != nullptr) books_->open_day();
  // The client has to ask for its tables again, and transactions left half sent are dropped.
  requested_ = {};
  pending_.clear();
  // The previous ended day is replaced; the moved-from vectors are cleared because a move leaves
  // them valid but unspecified. Sequences then restart at 0 while next_number_ keeps counting, and
  // stop orders are dropped with no row to the client.
  ended_orders_ = std::move(orders_);
  ended_trades_ = std::move(trades_);
  orders_.clear();
  trades_.clear();
  stop_orders_.clear();
  // announce runs with the lock still held.
  if (announce) announce();
}

std::vector<DemoTrade> DemoTrading::ended_trades() const {
  std::lock_guard lock(mutex_);
  return ended_trades_;
}

std::vector<DemoOrder> DemoTrading::ended_orders() const {
  std::lock_guard lock(mutex_);
  return ended_orders_;
}

// Each accessor returns a copy taken under the lock.
std::vector<DemoOrder> DemoTrading::orders() const {
  std::lock_guard lock(mutex_);
  return orders_;
}
std::vector<DemoTrade> DemoTrading::trades() const {
  std::lock_guard lock(mutex_);
  return trades_;
}
std::vector<DemoStopOrder> DemoTrading::stop_orders() const {
  std::lock_guard lock(mutex_);
  return stop_orders_;
}
std::vector<DemoReply> DemoTrading::replies() const {
  std::lock_guard lock(mutex_);
  return replies_;
}
std::vector<DemoTransaction> DemoTrading::transactions() const {
  std::lock_guard lock(mutex_);
  return transactions_;
}

std::vector<DemoTableRequest> DemoTrading::table_requests() const {
  std::lock_guard lock(mutex_);
  return table_requests_;
}

}  // namespace kelda::server_double
