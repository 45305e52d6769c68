// The demo desk's stop orders: taking a new one from its transaction,
// cancelling one, the conditions checked at every step of the demo market,
// and the stop-order rows sent to the client.
#include <algorithm>

#include "demo_trading_text.h"
#include "server_double/demo_trading.h"
#include "server_double/market_messages.h"

namespace kelda::server_double {
namespace m = market;

namespace {

// Bits of a stop order's flags, the same active (0x1), cancelled (0x2) and sell (0x4) values that
// demo_trading.cpp sets on plain orders; a cancelled stop order keeps only its sell bit besides
// kCancelled.
constexpr uint32_t kActive = 0x1;
constexpr uint32_t kCancelled = 0x2;
constexpr uint32_t kSell = 0x4;
// A bit of the stop order's options, not its flags; new_stop_order clears it when the order gets
// an expiry date.
constexpr uint32_t kNoExpiry = 0x20;

// The server id of a security named by its class and security codes; -1
// when the market has no such security.
int32_t security_by_codes(const DemoMarket& market, const std::string& class_code, const std::string& code) {
  // Classes are searched in the market's order, so a class code that appears twice is searched in
  // both, and the first security with a matching code wins.
  for (const DemoClass& c : market.classes()) {
    if (c.code != class_code) continue;
    for (const DemoSecurity& sec : c.securities) {
      if (sec.code == code) return sec.server_id;
    }
  }
  return -1;
}

}  // namespace

// Checks the transaction's fields in a fixed order and refuses at the first bad one, so a refused
// stop order takes no number and leaves stop_orders_ as it was; `security` is the id execute found
// from the transaction's class and SECCODE, -1 when none.
DemoReply DemoTrading::new_stop_order(Session& s, const Values& v, int32_t security) {
  if (security < 0) return {0, kReplyRefused, "Unknown security " + v.get("SECCODE"), 0};
  int32_t kind = 0;
  // Only kinds 1, 2, 3 and 6 are taken; stop_condition_met treats 2 and 6 apart and every other
  // kind by the plain stop rule, and kind 3 also needs a linked price below.
  if (!v.number32("STOPORDERTYPE", kind) || (kind != 1 && kind != 2 && kind != 3 && kind != 6)) {
    return {0, kReplyRefused, "Wrong stop-order type " + v.get("STOPORDERTYPE"), 0};
  }
  DemoStopOrder o{};
  // The sequence is the row's index in stop_orders_, which answer_table_request compares with the
  // client's starting sequence.
  o.sequence = static_cast<int32_t>(stop_orders_.size());
  o.time = market_.time_of_day();
  o.flags = kActive;
  o.security = security;
  o.account = v.get("ACCOUNT");
  o.client_code = v.get("BROKERREF");
  o.kind = static_cast<int16_t>(kind);
  if (!v.number32("STOPPRICE", o.stop_price) || !v.number32("PRICE", o.price) ||
      !v.number32("QUANTITY", o.quantity) || o.quantity <= 0 || o.stop_price < 0 || o.price < 0) {
    return {0, kReplyRefused, "Wrong stop price, price or quantity", 0};
  }
  const std::string side = v.get("BUYSELL");
  if (side != "B" && side != "S") return {0, kReplyRefused, "Wrong operation " + side, 0};
  if (side == "S") o.flags |= kSell;
  // No date (-1) is the trading day; 0 is good till cancelled.
  int32_t expiry = 0;
  // -1 and 0 are the only values below 1 allowed.
  if (!v.number32("EXPIREDDATE", expiry) || expiry < -1) return {0, kReplyRefused, "Wrong expiry date", 0};
  if (expiry != 0) {
    // -1 becomes today's trading date, so the order goes when expire_stop_orders runs for that
    // date; 0 leaves expiry_date untouched, and expire_stop_orders skips an expiry date of 0.
    o.expiry_date = expiry > 0 ? expiry : market_.trading_date();
    o.options &= ~kNoExpiry;
  }
  // Kind 2 watches another security named by CO_SECBOARD and CO_SECCODE; other kinds keep
  // condition_security as built, and stop_condition_met uses the order's own security whenever it
  // is negative.
  if (kind == 2) {
    o.condition_security = security_by_codes(market_, v.get("CO_SECBOARD"), v.get("CO_SECCODE"));
    if (o.condition_security < 0) {
      return {0, kReplyRefused, "Unknown condition security " + v.get("CO_SECBOARD") + " " + v.get("CO_SECCODE"), 0};
    }
  }
  // The linked order's price must parse and be above 0.
  if (kind == 3 && (!v.number32("STOP_CO_PRICE", o.linked_price) || o.linked_price <= 0)) {
    return {0, kReplyRefused, "Wrong linked order price", 0};
  }
  if (kind == 6 && (!v.number32("OFFSET", o.offset) || !v.number32("SPREAD", o.spread) || o.offset < 0 ||
                    o.spread < 0)) {
    return {0, kReplyRefused, "Wrong offset or spread", 0};
  }
  // The number is drawn only after every check passed; for kind 3 place then draws the linked
  // order's number, one above the stop order's, and one more for a trade if it crosses.
  o.number = next_number_++;
  if (kind == 3) {
    // The linked order rests (or trades) at once; a stop order whose linked
    // order is done has nothing left to protect.
    const DemoOrder& linked = place(s, security, side == "S", o.linked_price, o.quantity, false, o.account,
                                    o.client_code);
    o.linked_order = linked.number;
    // A linked order that traded at once is no longer active, so the stop order is stored and
    // reported as cancelled, yet the transaction is still accepted with its number.
    if ((linked.flags & kActive) == 0) o.flags = (o.flags & kSell) | kCancelled;
  }
  stop_orders_.push_back(o);
  send_stop_order(s, o);
  return {0, kReplyAccepted, "Stop order " + std::to_string(o.number) + " registered", o.number};
}

// Only the first stop order with the STOP_ORDER_KEY number counts; one that has fired or been
// cancelled is refused.
DemoReply DemoTrading::kill_stop_order(Session& s, const Values& v) {
  int64_t number = 0;
  if (!v.number("STOP_ORDER_KEY", number)) return {0, kReplyRefused, "Wrong stop-order number", 0};
  for (DemoStopOrder& o : stop_orders_) {
    if (o.number != number) continue;
    if ((o.flags & kActive) == 0) {
      return {0, kReplyRefused, "Stop order " + std::to_string(number) + " is not active", 0};
    }
    cancel_stop_order(s, o);
    return {0, kReplyAccepted, "Stop order " + std::to_string(number) + " cancelled", number};
  }
  return {0, kReplyRefused, "Stop order " + std::to_string(number) + " not found", 0};
}

const DemoOrder* DemoTrading::find_order(int64_t number) const {
  for (const DemoOrder& o : orders_) {
    if (o.number == number) return &o;
  }
  return nullptr;
}

// Cancels each active plain order with this number, sends its row and tells the books it no longer
// rests; an unknown or inactive number does nothing.
void DemoTrading::withdraw_order(Session& s, int64_t number) {
  for (DemoOrder& o : orders_) {
    if (o.number != number || (o.flags & kActive) == 0) continue;
    o.flags = (o.flags & kSell) | kCancelled;
    send_order(s, o);
    book_order(s, o, false);
  }
}

// The stop order's row goes out after withdraw_order, so the client sees the linked order
// cancelled before the stop order.
void DemoTrading::cancel_stop_order(Session& s, DemoStopOrder& o) {
  o.flags = (o.flags & kSell) | kCancelled;
  const DemoStopOrder done = o;
  if (done.linked_order != 0) withdraw_order(s, done.linked_order);
  send_stop_order(s, done);
}

// Cancels each active stop order whose expiry date is set and not after `date`; one expiring on
// `date` itself goes too.
void DemoTrading::expire_stop_orders(Session& s, int32_t date) {
  for (std::size_t i = 0; i < stop_orders_.size(); ++i) {
    DemoStopOrder& o = stop_orders_[i];
    if ((o.flags & kActive) != 0 && o.expiry_date != 0 && o.expiry_date <= date) cancel_stop_order(s, o);
  }
}

// Takes the lock that expire_stop_orders expects its callers, here and step, to hold.
void DemoTrading::close_day(Session& s) {
  std::lock_guard lock(mutex_);
  expire_stop_orders(s, market_.trading_date());
}

// A security that market_.security does not find never fires. Kind 6 updates the order as it
// checks, so step passes the stored order, not a copy.
bool DemoTrading::stop_condition_met(DemoStopOrder& o) {
  const bool sell = (o.flags & kSell) != 0;
  const DemoSecurity* sec = market_.security(o.condition_security >= 0 ? o.condition_security : o.security);
  if (sec == nullptr) return false;
  const int32_t price = sec->price;
  switch (o.kind) {
    case 2:
      // Kind 2 fires the other way from the plain rule: a sell at or above the stop price, a buy
      // at or below it.
      return sell ? price >= o.stop_price : price <= o.stop_price;
    case 6:
      // Kind 6 trails: a sell arms once the price reaches the stop price, then follows the highest
      // price since and fires when the price is `offset` below it; a buy mirrors this with the
      // lowest. Example, sell with stop 100 and offset 5: 98 does nothing, 102 arms with extreme
      // 102, 108 raises it, 103 gives 108 - 103 = 5 and fires.
      if (!o.armed) {
        if (sell ? price < o.stop_price : price > o.stop_price) return false;
        o.armed = true;
        o.extreme = price;
      }
      o.extreme = sell ? std::max(o.extreme, price) : std::min(o.extreme, price);
      return sell ? o.extreme - price >= o.offset : price - o.extreme >= o.offset;
    default:
      // Kinds 1 and 3, and whatever kind enter_stop_order leaves as built: a sell fires at or
      // below the stop price, a buy at or above it.
      return sell ? price <= o.stop_price : price >= o.stop_price;
  }
}

// Each active stop order is checked in order of entry; at the day's last second nothing fires and
// only expiry runs.
void DemoTrading::step(Session& s) {
  std::lock_guard lock(mutex_);
  // The market clock's last second ends the day's stop orders.
  if (market_.day_over()) {
    expire_stop_orders(s, market_.trading_date());
    return;
  }
  for (std::size_t i = 0; i < stop_orders_.size(); ++i) {
    if ((stop_orders_[i].flags & kActive) == 0) continue;
    const bool sell = (stop_orders_[i].flags & kSell) != 0;
    // A stop order whose linked order is gone or no longer active is cancelled without placing
    // anything.
    if (stop_orders_[i].linked_order != 0) {
      const DemoOrder* linked = find_order(stop_orders_[i].linked_order);
      if (linked == nullptr || (linked->flags & kActive) == 0) {
        stop_orders_[i].flags = (stop_orders_[i].flags & kSell) | kCancelled;
        send_stop_order(s, stop_orders_[i]);
        continue;
      }
    }
    if (!stop_condition_met(stop_orders_[i])) continue;
    // The copy holds the values used to place the order; the stored order is reached again by
    // index to record the result.
    const DemoStopOrder copy = stop_orders_[i];
    int32_t price = copy.price;
    // A trailing order's price is its own security's current price less the spread for a sell or
    // plus it for a buy, at least 1, with the stop price used when the security is not found.
    // Example: sell, price 103, spread 2 gives 101.
    if (copy.kind == 6) {
      const DemoSecurity* sec = market_.security(copy.security);
      const int32_t now = sec != nullptr ? sec->price : copy.stop_price;
      price = std::max(1, sell ? now - copy.spread : now + copy.spread);
    }
    // Withdrawing first puts the linked order's cancellation row and its removal from the books
    // ahead of the new order's rows.
    if (copy.linked_order != 0) withdraw_order(s, copy.linked_order);
    const int64_t placed = place(s, copy.security, sell, price, copy.quantity, false, copy.account,
                                 copy.client_code).number;
    // A fired stop order loses only its active bit, so it is neither active nor cancelled, and
    // keeps the number of the order it placed.
    DemoStopOrder& done = stop_orders_[i];
    done.flags &= ~kActive;
    done.placed_order = placed;
    send_stop_order(s, done);
  }
}

// Enters a stop order with the lock taken here and no checks; kind, expiry and condition fields
// stay as built.
DemoStopOrder DemoTrading::enter_stop_order(Session& s, int32_t security, bool sell, int32_t stop_price,
                                            int32_t price, int32_t quantity, const std::string& account) {
  std::lock_guard lock(mutex_);
  DemoStopOrder o{};
  o.sequence = static_cast<int32_t>(stop_orders_.size());
  o.number = next_number_++;
  o.time = market_.time_of_day();
  o.flags = kActive | (sell ? kSell : 0);
  o.security = security;
  o.stop_price = stop_price;
  o.price = price;
  o.quantity = quantity;
  o.account = account;
  stop_orders_.push_back(o);
  send_stop_order(s, o);
  return o;
}

void DemoTrading::send_stop_order(Session& s, const DemoStopOrder& o) {
  // Rows go out only after the client asked for the stop-order table on this link, or with
  // push_every_row on; the stored order changes either way.
  if (!requested_.stop_orders && !push_every_row_) return;
  // A negative condition security is reported as the order's own security.
  s.send_message(m::kStopOrderRow,
                 m::stop_order_row({.sequence = o.sequence,
                                    .number = o.number,
                                    .time = o.time,
                                    .flags = o.flags,
                                    .client_code = o.client_code,  // the comment: the client code it was given
                                    .account = o.account,
                                    .security = o.security,
                                    .condition_security = o.condition_security >= 0 ? o.condition_security : o.security,
                                    .stop_price = o.stop_price,
                                    .price = o.price,
                                    .quantity = o.quantity,
                                    .placed_order = o.placed_order,
                                    .expiry_date = o.expiry_date,
                                    .linked_order = o.linked_order,
                                    .linked_price = o.linked_price,
                                    .kind = o.kind,
                                    .options = o.options,
                                    .offset = o.offset,
                                    .spread = o.spread}));
}

}  // namespace kelda::server_double
