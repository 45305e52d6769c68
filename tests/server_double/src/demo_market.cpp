/*
 * Simulates a small exchange for a test server: two classes of securities whose prices take a
 * seeded random walk, one step per simulated second. attach registers a link's request handlers,
 * which record what the link subscribed to (filtered values, parameter masks, price lists, order
 * books, quotes) and answer with snapshots. step then moves every price, feeds a trade to feeds_
 * and pushes updates only for those subscriptions, while next_day and new_trading_day roll the
 * date and resend the session and class lists. All state sits behind mutex_: public methods lock
 * it, and the helpers they or the handlers call expect it already held.
 */
#include "server_double/demo_market.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "kit/codepage.h"
#include "server_double/demo_accounts.h"
#include "server_double/market_messages.h"

namespace kelda::server_double {
namespace m = market;

namespace {

// A text as every character field travels: code page 866.
std::string wire_text(const char* utf8) {
  // Goes through code page 1251 first and then converts those bytes in place to 866, so the result
  // keeps the 1251 text's length.
  std::string text = kit::cp1251_from_utf8(utf8);
  kit::mem_cp1251_to_cp866(text.data(), text.data(), text.size());
  return text;
}

// Five price steps either side of the price; step also keeps every price above this, so the lowest
// bid (price minus five) stays at one or more.
constexpr int kLevelsPerSide = 5;

// Levels around a price: bids below, offers above, volumes from the walk.
std::vector<DemoLevel> levels_around(int32_t price, uint32_t noise) {
  // Builds ten levels in rising price order with the price itself left out. Bids at
  // price-5..price-1 carry negative volumes and offers at price+1..price+5 positive ones. Each
  // volume is 10 per step away plus 0..6 taken from different bits of noise, so with noise 0 the
  // bids run -50..-10 and the offers 10..50.
  std::vector<DemoLevel> out;
  for (int i = kLevelsPerSide; i >= 1; --i) {
    out.push_back({price - i, -static_cast<int32_t>(10 * i + (noise >> i) % 7)});
  }
  for (int i = 1; i <= kLevelsPerSide; ++i) out.push_back({price + i, static_cast<int32_t>(10 * i + (noise >> (i + 8)) % 7)});
  return out;
}

// The trading day's length on the clock: from the opening to its last
// second (10:00:00 to 23:59:59 for a day opened at 10:00).
constexpr int32_t kDaySeconds = 86399 - 36000;

// Seconds from the opening day's midnight to the step's moment: one second
// a step, standing still at the day's last second.
int32_t clock_second(int32_t opening, int32_t steps) { return opening + std::min(steps, kDaySeconds); }

// HHMMSS of the step's moment, on whatever calendar day it falls.
int32_t clock_time(int32_t opening, int32_t steps) {
  // Wraps past midnight: opening 80000 plus 10000 steps gives second 90000, which reads as 3600,
  // that is 010000 on the next day.
  const int32_t second = clock_second(opening, steps) % 86400;
  return second / 3600 * 10000 + second / 60 % 60 * 100 + second % 60;
}

// The YYYYMMDD date `days` after `date` (the civil calendar).
int32_t date_after(int32_t date, int32_t days) {
  // Steps one day at a time, so zero or negative days return the date unchanged; the month must be
  // 1 to 12 because it indexes the length table. For example, 20240228 plus 2 passes 29 February
  // (2024 is a leap year) and gives 20240301.
  int32_t y = date / 10000, m = date / 100 % 100, d = date % 100;
  for (int32_t i = 0; i < days; ++i) {
    constexpr int32_t kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int32_t length = m == 2 && leap ? 29 : kLengths[m - 1];
    if (++d > length) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  return y * 10000 + m * 100 + d;
}

// A price list carries a bid's volume on the positive side and an offer's
// on the negative side: the positive side is what the terminal shows as the
// bid volume.
int32_t price_list_volume(const DemoLevel& l) { return -l.volume; }

}  // namespace

// A zero seed becomes 1 because xorshift never leaves zero. Each security starts with its previous
// close equal to its price and a book built with zero noise, and the feeds learn the same close.
DemoMarket::DemoMarket(uint32_t seed, int32_t first_date)
    : state_(seed == 0 ? 1 : seed), first_date_(first_date), feeds_(first_date) {
  classes_ = {
      {5, "TQBR", "Shares", DemoAccounts::kFirm, 0,
       {{1000, "GAZP", "Gazprom", 2, 16000}, {1001, "SBER", "Sberbank", 2, 27000}, {1002, "LKOH", "Lukoil", 1, 65000}}},
      {6, "SPBFUT", "Futures", DemoAccounts::kFirm, 0x40,
       {{2000, "RIH7", "RTS index", 0, 110000}, {2001, "SIH7", "USD/RUB", 0, 65000}}},
  };
  for (auto& c : classes_) {
    for (auto& s : c.securities) {
      s.previous = s.price;
      levels_[s.server_id] = levels_around(s.price, 0);
      feeds_.set_previous_close(s.server_id, s.previous);
    }
  }
}

// step draws one value per security in class order, so a seed fixes the whole price path.
uint32_t DemoMarket::next_random() {
  // xorshift32: the same walk for the same seed on every machine.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

DemoClass* DemoMarket::class_of(int32_t server_id) {
  for (auto& c : classes_) {
    if (c.server_id == server_id) return &c;
  }
  return nullptr;
}

// Searches every class; the pointer points into classes_ and is null when no security has the id.
DemoSecurity* DemoMarket::find(int32_t server_id) {
  for (auto& c : classes_) {
    for (auto& s : c.securities) {
      if (s.server_id == server_id) return &s;
    }
  }
  return nullptr;
}

// Subscription state belongs to the link, so attaching clears it; the quote log and next_quote_
// are kept, which lets a new link replay earlier quotes through 0xC0.
void DemoMarket::attach(Session& s) {
  {
    // A new link has asked for no values, price list, order book or quote
    // yet.
    std::lock_guard lock(mutex_);
    quotes_asked_ = false;
    masks_.clear();
    filtered_.clear();
    fresh_.clear();
    price_lists_.clear();
    books_.clear();
  }
  // Wraps a member handler so that it runs with mutex_ held; the wrapped helpers rely on that and
  // do not lock themselves.
  auto locked = [this](void (DemoMarket::*f)(Session&, const Message&)) {
    return [this, f](Session& session, const Message& msg) {
      std::lock_guard lock(mutex_);
      (this->*f)(session, msg);
    };
  };
  s.on(0x8034, locked(&DemoMarket::send_securities));
  s.on(0x8039, locked(&DemoMarket::send_server_ids));
  s.on(0x8032, locked(&DemoMarket::send_params));
  s.on(0x8045, [this](Session&, const Message& msg) {
    std::lock_guard lock(mutex_);
    const int32_t id = m::get32(msg.body, 0);
    // A security newly added to the filter is also marked fresh, so its next update in step goes
    // out as a full snapshot; asking again for one already filtered changes nothing.
    if (filtered_.insert(id).second) fresh_.insert(id);
  });
  s.on(0x8046, [this](Session&, const Message& msg) {
    std::lock_guard lock(mutex_);
    filtered_.erase(m::get32(msg.body, 0));
  });
  s.on(0x8051, [this](Session&, const Message& msg) {
    std::lock_guard lock(mutex_);
    // The mask is keyed by the class id at offset 8 and built from two 32-bit words, offset 4 high
    // and offset 0 low; send_values applies it to every security of that class.
    masks_[m::get32(msg.body, 8)] = (uint64_t{static_cast<uint32_t>(m::get32(msg.body, 4))} << 32) |
                                     static_cast<uint32_t>(m::get32(msg.body, 0));
  });
  s.on(0x8049, [this](Session& session, const Message& msg) {
    std::lock_guard lock(mutex_);
    const int32_t id = m::get32(msg.body, 0);
    const DemoSecurity* sec = find(id);
    // Unknown securities and repeat requests get no answer. The first request sends the whole list
    // at once, three words per level: price, volume with bids positive, and price/10 times the
    // volume; a bid at 16000 with volume -10 gives 16000, 10, 16000.
    if (sec == nullptr || !price_lists_.insert(id).second) return;
    std::vector<int32_t> words;
    for (const DemoLevel& l : levels_[id]) {
      words.insert(words.end(), {l.price, price_list_volume(l), l.price / 10 * std::abs(l.volume)});
    }
    session.send_message(0x808E, m::packed_levels(id, 2, 4, words));
  });
  s.on(0x804A, [this](Session&, const Message& msg) {
    std::lock_guard lock(mutex_);
    price_lists_.erase(m::get32(msg.body, 0));
  });
  s.on(0x804B, [this](Session& session, const Message& msg) {
    std::lock_guard lock(mutex_);
    const int32_t id = m::get32(msg.body, 0);
    const DemoSecurity* sec = find(id);
    // The book is sent once on subscribing; step resends it whole after each move.
    if (sec != nullptr && books_.insert(id).second) send_book(session, *sec);
  });
  s.on(0x804C, [this](Session&, const Message& msg) {
    std::lock_guard lock(mutex_);
    books_.erase(m::get32(msg.body, 0));
  });
  s.on(0xC0, [this](Session& session, const Message& msg) {
    std::lock_guard lock(mutex_);
    quotes_asked_ = true;
    // Replays every logged quote from the number asked up to the newest, with a negative number
    // counting as 0, and flags the link so step sends each new quote as it is logged.
    for (int32_t n = std::max(0, m::get32(msg.body, 0)); n < next_quote_; ++n) send_quote(session, n);
  });
  s.on(kLogout, [](Session& session, const Message&) { session.drop(); });
  feeds_.attach(s);
}

void DemoMarket::open(Session& s) {
  std::lock_guard lock(mutex_);
  // Session info first, then the trading session with the current key and date, then the class
  // lists.
  s.send_message(0x803D, m::session_info(1, "Demo server", "Demo session"));
  s.send_message(0x22, m::trading_session(key_locked(), static_cast<uint32_t>(date_after(first_date_, day_))));
  send_class_lists(s);
}

void DemoMarket::send_class_lists(Session& s) {
  for (const auto& c : classes_) {
    // Withdrawn classes are left out; 0x4A follows the last class even when every class is
    // withdrawn.
    if (withdrawn_.count(c.server_id) != 0) continue;
    s.send_message(0x803C, m::class_description(c.server_id, c.code, c.name, c.firm, c.flags));
  }
  s.send_message(0x4A, {});
}

void DemoMarket::withdraw_class(int32_t server_id, bool withdrawn) {
  std::lock_guard lock(mutex_);
  // Takes effect only when class lists are next sent, by open, confirm_classes or a new day.
  if (withdrawn) {
    withdrawn_.insert(server_id);
  } else {
    withdrawn_.erase(server_id);
  }
}

void DemoMarket::confirm_classes(Session& s) {
  std::lock_guard lock(mutex_);
  s.send_message(0x22, m::trading_session(key_locked(), static_cast<uint32_t>(date_after(first_date_, day_))));
  send_class_lists(s);
}

// Unlike next_day, keeps each security's close and day volume and needs a session.
void DemoMarket::new_trading_day(Session& s) {
  std::lock_guard lock(mutex_);
  ++day_;
  steps_ = 0;  // the new day's clock opens at the opening again
  feeds_.new_day(date_after(first_date_, day_));
  s.send_message(0x22, m::trading_session(key_locked(), static_cast<uint32_t>(date_after(first_date_, day_))));
  send_class_lists(s);
}

std::string DemoMarket::trading_key() const {
  std::lock_guard lock(mutex_);
  return key_locked();
}

std::string DemoMarket::key_locked() const {
  // Expects mutex_ held. With first_date_ 20240101, day_ 1 and an empty suffix, the key is
  // DEMO-20240102.
  return "DEMO-" + std::to_string(date_after(first_date_, day_)) + key_suffix_;
}

void DemoMarket::set_key_suffix(const std::string& suffix) {
  std::lock_guard lock(mutex_);
  key_suffix_ = suffix;
}

int32_t DemoMarket::trading_date() const {
  std::lock_guard lock(mutex_);
  return date_after(first_date_, day_);
}

void DemoMarket::send_securities(Session& s, const Message& msg) {
  const int32_t request = m::get32(msg.body, 0);
  const DemoClass* c = class_of(m::get32(msg.body, 4));
  // An unknown class gets no answer at all, not even the completion message.
  if (c == nullptr) return;
  for (const auto& sec : c->securities) {
    s.send_message(0x8081, m::security(request, sec.server_id, sec.code, sec.name, sec.scale));
  }
  s.send_message(0x2, m::request_complete(request));
}

void DemoMarket::send_server_ids(Session& s, const Message& msg) {
  const DemoClass* c = class_of(m::get32(msg.body, 4));
  if (c == nullptr) return;
  std::vector<int32_t> ids;
  for (const auto& sec : c->securities) ids.push_back(sec.server_id);
  // All ids go in one message, echoing the request number from offset 0.
  s.send_message(0x8038, m::server_ids(m::get32(msg.body, 0), 0, ids));
}

void DemoMarket::send_params(Session& s, const Message& msg) {
  const int32_t request = m::get32(msg.body, 0);
  // Every value travels as a whole number: the prices in the security's
  // scale (flag 0x10), the volume as it is, the change in hundredths of a
  // per cent.
  // Their captions are Russian, as a real server's are: the short one heads
  // a table column, the long one names the parameter in the pickers.
  struct Description {
    uint16_t flags;
    int16_t scale;
    const char* short_caption;  // UTF-8 here, at most 16 letters
    const char* long_caption;
  };
  constexpr Description kDescriptions[] = {
      {0x10, 0, "Посл.", "Цена последней сделки"},
      {0x10, 0, "Спрос", "Лучшая цена спроса"},
      {0x10, 0, "Предл.", "Лучшая цена предложения"},
      {0, 0, "Объём", "Объём торгов за день"},
      {0x10, 0, "Закр.", "Цена закрытия прошлого дня"},
      {0, 2, "% изм.", "% изменения к закрытию"},
  };
  // Ties the table to kDemoParams so each parameter id gets its own captions, in order.
  static_assert(std::size(kDescriptions) == std::size(kDemoParams));
  for (std::size_t i = 0; i < std::size(kDemoParams); ++i) {
    const Description& d = kDescriptions[i];
    s.send_message(0x24, m::parameter(request, kDemoParams[i], d.flags, d.scale, wire_text(d.short_caption),
                                      wire_text(d.long_caption)));
  }
  s.send_message(0x2, m::request_complete(request));
}

void DemoMarket::send_values(Session& s, const DemoClass& c, DemoSecurity& sec, bool snapshot) {
  // A class that never sent a mask gets kDemoParamMask.
  const uint64_t mask = masks_.count(c.server_id) ? masks_[c.server_id] : kDemoParamMask;
  std::vector<int32_t> ints;
  // Values are pushed in bit order, so the receiver matches them to the set bits of the mask; bid
  // and offer sit one step either side of the last price.
  if (mask & 0x1) ints.push_back(sec.price);
  if (mask & 0x2) ints.push_back(sec.price - 1);
  if (mask & 0x4) ints.push_back(sec.price + 1);
  if (mask & 0x8) ints.push_back(sec.volume);
  if (mask & 0x10) ints.push_back(sec.previous);
  // Rounded half away from zero: price 16100 over close 16000 gives 62.5, sent as 63. A zero close
  // sends 0 instead of dividing.
  if (mask & 0x20) ints.push_back(sec.previous == 0 ? 0 : static_cast<int32_t>(std::lround((sec.price - sec.previous) * 10000.0 / sec.previous)));
  // Each values message takes the next entry number, and the mask sent is narrowed to
  // kDemoParamMask.
  s.send_message(snapshot ? 0x8060 : 0x8061, m::values(sec.server_id, clock_time(opening_, steps_), next_entry_++, mask & kDemoParamMask, ints, {}));
}

void DemoMarket::send_price_list(Session& s, const DemoSecurity& sec, const std::vector<DemoLevel>& old) {
  const std::vector<DemoLevel>& now = levels_[sec.server_id];
  // A price that was in the old list but not the new one is sent first with zero volume and
  // amount; then every current level is sent, changed or not.
  for (const DemoLevel& l : old) {
    const bool kept = std::any_of(now.begin(), now.end(), [&](const DemoLevel& n) { return n.price == l.price; });
    if (!kept) s.send_message(0x8052, m::price_level(sec.server_id, l.price, 0, 0));
  }
  for (const DemoLevel& l : now) {
    s.send_message(0x8052,
                   m::price_level(sec.server_id, l.price, price_list_volume(l), l.price / 10 * std::abs(l.volume)));
  }
}

void DemoMarket::send_book(Session& s, const DemoSecurity& sec) {
  s.send_message(0x804D, m::word32(sec.server_id));
  for (const DemoLevel& l : levels_[sec.server_id]) {
    // Framed by 0x804D and 0x804E for the security; volumes go out unsigned, and bids are told
    // apart by flag 4.
    s.send_message(0x8050, m::book_level(sec.server_id, l.price, std::abs(l.volume), l.volume < 0 ? 4 : 0));
  }
  s.send_message(0x804E, m::word32(sec.server_id));
}

void DemoMarket::send_quote(Session& s, int32_t number) {
  // number must be below the log's size; the quote text is Q followed by the number, for example
  // Q7.
  const auto& [security, price] = quote_log_[static_cast<std::size_t>(number)];
  s.send_message(0x804F, m::quote(number, security, price, "Q" + std::to_string(number)));
}

void DemoMarket::step(Session* s) {
  std::lock_guard lock(mutex_);
  ++steps_;
  for (auto& c : classes_) {
    for (auto& sec : c.securities) {
      const uint32_t r = next_random();
      // The price moves by -2..+2 from r%5 and never drops below kLevelsPerSide+1; hold_prices
      // keeps it fixed while volume and levels still change.
      if (!hold_prices_) sec.price = std::max<int32_t>(kLevelsPerSide + 1, sec.price + static_cast<int32_t>(r % 5) - 2);
      // Day volume grows by 1 to 100 each step.
      sec.volume += static_cast<int32_t>((r >> 8) % 100) + 1;
      // Copied before the levels are rebuilt so that send_price_list can find prices that dropped
      // out.
      const std::vector<DemoLevel> old = levels_[sec.server_id];
      levels_[sec.server_id] = levels_around(sec.price, r);
      // fresh_.erase returns 1 only on the first step after the security joined the filter, which
      // makes that message a snapshot.
      if (s != nullptr && filtered_.count(sec.server_id)) send_values(*s, c, sec, fresh_.erase(sec.server_id) == 1);
      if (s != nullptr && price_lists_.count(sec.server_id)) send_price_list(*s, sec, old);
      if (s != nullptr && books_.count(sec.server_id)) send_book(*s, sec);
      // The feeds get a trade every step, with or without a session, of quantity 1 to 10 at the
      // new price.
      feeds_.trade(s, sec.server_id, sec.price, static_cast<int32_t>((r >> 16) % 10) + 1, clock_time(opening_, steps_));
    }
  }
  // Quotes cycle through the first class's securities by step count; with three securities, step 4
  // quotes the second.
  const DemoSecurity& quoted = classes_[0].securities[static_cast<std::size_t>(steps_) % classes_[0].securities.size()];
  quote_log_.emplace_back(quoted.server_id, quoted.price);
  // Logged even with no session or before any quote request, so a later 0xC0 can replay it.
  if (s != nullptr && quotes_asked_) send_quote(*s, next_quote_);
  ++next_quote_;
}

// Rolls the day with or without a session: each close becomes the last price, day volume restarts
// at zero and the clock returns to the opening. A given session then hears the new key, date and
// class lists.
void DemoMarket::next_day(Session* s) {
  std::lock_guard lock(mutex_);
  ++day_;
  steps_ = 0;
  for (auto& c : classes_) {
    for (auto& sec : c.securities) {
      sec.previous = sec.price;
      sec.volume = 0;
    }
  }
  feeds_.new_day(date_after(first_date_, day_));
  if (s == nullptr) return;
  s->send_message(0x22, m::trading_session(key_locked(), static_cast<uint32_t>(date_after(first_date_, day_))));
  send_class_lists(*s);
}

int32_t DemoMarket::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

int32_t DemoMarket::days() const {
  std::lock_guard lock(mutex_);
  return day_;
}

void DemoMarket::hold_prices(bool on) {
  std::lock_guard lock(mutex_);
  hold_prices_ = on;
}

void DemoMarket::set_last_entry(int32_t entry) {
  std::lock_guard lock(mutex_);
  // Only raises the counter; an entry at or below those already sent leaves it as it is.
  next_entry_ = std::max(next_entry_, entry + 1);
}

std::vector<DemoClass> DemoMarket::classes() const {
  std::lock_guard lock(mutex_);
  return classes_;
}

const DemoSecurity* DemoMarket::security(int32_t server_id) const {
  std::lock_guard lock(mutex_);
  return const_cast<DemoMarket*>(this)->find(server_id);
}

std::vector<DemoLevel> DemoMarket::levels(int32_t server_id) const {
  std::lock_guard lock(mutex_);
  auto it = levels_.find(server_id);
  return it == levels_.end() ? std::vector<DemoLevel>{} : it->second;
}

int32_t DemoMarket::time_of_day() const {
  std::lock_guard lock(mutex_);
  return clock_time(opening_, steps_);
}

void DemoMarket::set_opening(int32_t second) {
  std::lock_guard lock(mutex_);
  // Clamped to a second within one day, 0 to 86399.
  opening_ = std::clamp(second, 0, 86399);
}

int32_t DemoMarket::calendar_date() const {
  std::lock_guard lock(mutex_);
  // Trading date plus the days the clock has run past midnight: opening 82800 with 7200 steps
  // reaches second 90000, one day on.
  return date_after(date_after(first_date_, day_), clock_second(opening_, steps_) / 86400);
}

bool DemoMarket::day_over() const {
  std::lock_guard lock(mutex_);
  // True once the clock stands at the day's last second; further steps keep that time.
  return steps_ >= kDaySeconds;
}

int32_t DemoMarket::last_entry() const {
  std::lock_guard lock(mutex_);
  return next_entry_ - 1;
}

bool DemoMarket::sends_values_of(int32_t server_id, uint64_t params) const {
  std::lock_guard lock(mutex_);
  if (filtered_.count(server_id) == 0) return false;
  for (const DemoClass& c : classes_) {
    for (const DemoSecurity& sec : c.securities) {
      if (sec.server_id != server_id) continue;
      const auto mask = masks_.find(c.server_id);
      // True only when the security is filtered and its class mask, or the default, holds every
      // bit asked for.
      return ((mask != masks_.end() ? mask->second : kDemoParamMask) & params) == params;
    }
  }
  return false;
}

int32_t DemoMarket::quotes() const {
  std::lock_guard lock(mutex_);
  return next_quote_;
}

}  // namespace kelda::server_double
