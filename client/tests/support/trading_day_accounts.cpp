/*
 * Builds a model of the client's books from the desk's trades and orders, then compares every
 * account row the caller holds against it and collects the mismatches as text. BooksModel keeps
 * only what carries from one day to the next: opening money, opening depository quantities, the
 * server's own limit changes and the last futures close. books() derives a day's Books from that
 * state and a DeskDay, close_day() turns a day's result into the next opening, and
 * account_faults() runs one check per table against a Books. Each check appends "what: read R, the
 * model's M;" fragments to one string, so an empty result means everything matched.
 */
#include "trading_day_accounts.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "keldaapi/keldaapi.h"

namespace kelda::kelapi::test::day {

namespace sd = kelda::server_double;

namespace {

using Accounts = sd::DemoAccounts;

// The value of `quantity` at `price` (units of ten to the minus `scale`) in
// hundredths, rounded half away from zero below a hundredth.
int64_t hundredths_of(int32_t price, int64_t quantity, int scale) {
  int64_t v = int64_t{price} * quantity;
  // Scales below 2 are widened to hundredths, for example price 150 at scale 0 with quantity 2
  // gives 30000; scales above 2 are divided down below.
  for (int i = scale; i < 2; ++i) v *= 10;
  int64_t divisor = 1;
  for (int i = 2; i < scale; ++i) divisor *= 10;
  // Price 12345 at scale 3 with quantity 2 gives (24690+5)/10 = 2469, and quantity -2 gives
  // (-24690-5)/10 = -2469, so rounding is mirrored for sells.
  return divisor == 1 ? v : (v + (v < 0 ? -divisor : divisor) / 2) / divisor;
}

// A security found in the day's classes, and whether its class is the futures class; a null
// pointer means no class lists the server id.
struct Security {
  const sd::DemoSecurity* security = nullptr;
  bool futures = false;
};

// Searches every class in order, so the first security with the server id wins; an unknown id
// gives the empty Security, and callers skip such rows.
Security security_of(const DeskDay& day, int32_t server_id) {
  for (const sd::DemoClass& c : day.classes) {
    for (const sd::DemoSecurity& s : c.securities) {
      if (s.server_id == server_id) return {&s, c.code == Accounts::kFuturesClass};
    }
  }
  return {};
}

// The futures holding's security in the market's classes.
const sd::DemoSecurity* futures_security(const DeskDay& day) {
  // Looks the security up by the fixed code that check_futures also expects in the holding row; it
  // is null when no class lists it, and books() and close_day() then skip futures.
  for (const sd::DemoClass& c : day.classes) {
    for (const sd::DemoSecurity& s : c.securities) {
      if (s.code == "RIH7") return &s;
    }
  }
  return nullptr;
}

// Money read as a double is rounded to whole hundredths so it compares exactly with the model's
// integers; 12.34 gives 1234.
int64_t cents(double money) { return std::llround(money * 100); }

template <std::size_t N>
std::string_view code(const char (&field)[N]) {
  // Fixed char fields need not end in a NUL; strnlen stops at N, so a full field is read whole
  // without running past it.
  return {field, strnlen(field, N)};
}

// "what: read R, the model's M" when they differ.
void compare(std::string& out, const std::string& what, int64_t read, int64_t model) {
  if (read == model) return;
  out += " " + what + ": read " + std::to_string(read) + ", the model's " + std::to_string(model) + ";";
}

void compare_code(std::string& out, const std::string& what, std::string_view read, std::string_view model) {
  if (read == model) return;
  out += " " + what + ": read \"" + std::string(read) + "\", the server's \"" + std::string(model) + "\";";
}

// Prints {1,3} for the set 1 and 3, and {} for an empty set.
std::string numbers_text(const std::set<uint32_t>& numbers) {
  std::string text;
  for (const uint32_t n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
  return "{" + text + "}";
}

std::string read_refused(const std::string& what, uint32_t number, KelapiResult r) {
  return " " + what + " " + std::to_string(number) + " announced but refused " + result_text(r) + ";";
}

void check_money(std::string& out, const BooksModel::Books& b, const std::set<uint32_t>& held) {
  // The server's one money limit is row 1 while the model keeps it, and no row once it is deleted;
  // any other held set is reported.
  const std::set<uint32_t> limits = b.money_limit ? std::set<uint32_t>{1} : std::set<uint32_t>{};
  if (held != limits) {
    out += " money limits held " + numbers_text(held) + ", the server's " + numbers_text(limits) + ";";
  }
  // The record is read only when row 1 is held, so a missing row is reported once, by the set
  // comparison above.
  if (!held.contains(1)) return;
  KelapiMoneyLimitRecordEx r{};
  if (const KelapiResult read = KelapiGetMoneyLimitEx(1, &r, sizeof r); read != KELAPI_OK) {
    out += read_refused("money limit", 1, read);
    return;
  }
  compare_code(out, "money limit's client", code(r.client), Accounts::kClient);
  compare_code(out, "money limit's firm", code(r.firm), Accounts::kFirm);
  compare_code(out, "money limit's currency", code(r.currency), "SUR");
  compare_code(out, "money limit's tag", code(r.tag), "EQTV");
  compare(out, "money opening balance", cents(r.opening_balance), b.money_opening);
  // Both limits stay at the account's fixed limit; only the balances and the locked amount move
  // with trading.
  compare(out, "money opening limit", cents(r.opening_limit), Accounts::kMoneyLimit);
  compare(out, "money current balance", cents(r.current_balance), b.money_current);
  compare(out, "money current limit", cents(r.current_limit), Accounts::kMoneyLimit);
  compare(out, "money locked", cents(r.locked), b.money_locked);
}

void check_depo(std::string& out, const BooksModel::Books& b, const std::set<uint32_t>& held) {
  // Security codes met so far, used to catch two held rows of one security and, after the loop,
  // model securities that no held row covered.
  std::set<std::string> seen;
  for (const uint32_t n : held) {
    KelapiDepoLimitRecordEx r{};
    if (const KelapiResult read = KelapiGetDepoLimitEx2(static_cast<int>(n), &r, sizeof r); read != KELAPI_OK) {
      out += read_refused("depository limit", n, read);
      // A refused row never enters seen, so its security is also reported as not held below.
      continue;
    }
    const std::string security(code(r.security));
    const std::string what = "depository limit " + std::to_string(n) + " (" + security + ")";
    const auto model = b.depo.find(security);
    // books() makes an entry for every security that was traded or sold, so a held row without an
    // entry is one the model never produced.
    if (model == b.depo.end()) {
      out += " " + what + " the server never had;";
      continue;
    }
    if (!seen.insert(security).second) out += " " + what + " held twice;";
    compare_code(out, what + "'s account", code(r.account), Accounts::kDepoAccount);
    compare_code(out, what + "'s firm", code(r.firm), Accounts::kFirm);
    compare_code(out, what + "'s client", code(r.client), Accounts::kClient);
    // quantity1, quantity3 and quantity5 are compared as the opening, current and locked-for-sale
    // quantities, rounded to whole pieces.
    compare(out, what + "'s opening quantity", std::llround(r.quantity1), model->second.opening);
    compare(out, what + "'s current quantity", std::llround(r.quantity3), model->second.current);
    compare(out, what + "'s locked for sale", std::llround(r.quantity5), model->second.locked);
  }
  for (const auto& [security, depo] : b.depo) {
    if (!seen.contains(security)) out += " the depository limit of " + security + " is not held;";
  }
}

void check_futures(std::string& out, const BooksModel::Books& b, const Caller::Accounts& held) {
  const std::set<uint32_t> limits = b.futures_limit ? std::set<uint32_t>{1} : std::set<uint32_t>{};
  if (held.futures_limits != limits) {
    out += " futures limits held " + numbers_text(held.futures_limits) + ", the server's " + numbers_text(limits) +
           ";";
  }
  // The guarantee is charged per contract on either side, so a holding of 3 or -3 both expect 3
  // times the guarantee.
  const int64_t contracts = std::llabs(b.holding);
  if (held.futures_limits.contains(1)) {
    KelapiFuturesLimitRecordEx r{};
    if (const KelapiResult read = KelapiGetFuturesLimitEx(1, &r, sizeof r); read != KELAPI_OK) {
      out += read_refused("futures limit", 1, read);
    } else {
      compare_code(out, "futures limit's firm", code(r.firm), Accounts::kFirm);
      compare_code(out, "futures limit's account", code(r.account), Accounts::kFuturesAccount);
      compare(out, "futures previous open limit", cents(r.l1), Accounts::kFuturesLimit);
      compare(out, "futures open limit", cents(r.l2), Accounts::kFuturesLimit);
      compare(out, "futures current net positions", cents(r.l3), contracts * Accounts::kFuturesGuarantee);
      compare(out, "futures planned net positions", cents(r.l4), contracts * Accounts::kFuturesGuarantee);
      compare(out, "futures limit's variation margin", cents(r.l5), b.variation_margin);
    }
  }
  // Holding row 1 is expected on every day; the caller has no delete event for holdings, so no
  // empty case is allowed.
  if (held.futures_holdings != std::set<uint32_t>{1}) {
    out += " futures holdings held " + numbers_text(held.futures_holdings) + ", the server's {1};";
  }
  if (held.futures_holdings.contains(1)) {
    KelapiFuturesHoldingRecordEx r{};
    if (const KelapiResult read = KelapiGetFuturesHoldingEx(1, &r, sizeof r); read != KELAPI_OK) {
      out += read_refused("futures holding", 1, read);
    } else {
      compare_code(out, "futures holding's security", code(r.security), "RIH7");
      compare_code(out, "futures holding's account", code(r.account), Accounts::kFuturesAccount);
      // The opening net position is fixed at 3, the same as books() always sets.
      compare(out, "futures opening net position", r.h2, 3);
      compare(out, "futures current net position", r.h5, b.holding);
      compare(out, "futures holding's variation margin", cents(r.e2), b.variation_margin);
    }
  }
}

void check_position(std::string& out, const BooksModel::Books& b, const std::set<uint32_t>& held) {
  if (held != std::set<uint32_t>{1}) out += " account positions held " + numbers_text(held) + ", the server's {1};";
  if (!held.contains(1)) return;
  KelapiAccountPositionRecordEx2 r{};
  if (const KelapiResult read = KelapiGetAccountPositionEx2(1, &r, sizeof r); read != KELAPI_OK) {
    out += read_refused("account position", 1, read);
    return;
  }
  compare_code(out, "position's client", code(r.code1), Accounts::kClient);
  compare_code(out, "position's currency", code(r.code2), "SUR");
  compare_code(out, "position's tag", code(r.code3), "EQTV");
  compare_code(out, "position's name", code(r.code4), "Demo client account");
  // P0 to P2 are the money's opening balance, current balance and locked
  // amount, the others 100 times their index (in hundredths here); the
  // record holds P1, P3, P4, P0, P2, then P5 to P10.
  constexpr int kOrder[11] = {1, 3, 4, 0, 2, 5, 6, 7, 8, 9, 10};
  for (int i = 0; i < 11; ++i) {
    const int p = kOrder[i];
    // Worked example: slot 0 holds P1 and is compared with money_current, slot 3 holds P0 and is
    // compared with money_opening, and slot 5 holds P5, expected as 10000*5 = 50000 hundredths.
    const int64_t model = p == 0 ? b.money_opening : p == 1 ? b.money_current : p == 2 ? b.money_locked : 10000 * p;
    compare(out, "position's P" + std::to_string(p), cents(r.values[i]), model);
  }
}

void check_news(std::string& out, const std::vector<sd::DemoNews>& news, const std::set<uint32_t>& held) {
  // News ids already matched, used to flag one id held under two rows.
  std::set<int32_t> seen;
  for (const uint32_t n : held) {
    KelapiNewsRecord r{};
    if (const KelapiResult read = KelapiGetNews(static_cast<int>(n), &r); read != KELAPI_OK) {
      out += read_refused("news item", n, read);
      continue;
    }
    const std::string what = "news item " + std::to_string(n) + " (id " + std::to_string(r.id) + ")";
    const sd::DemoNews* item = nullptr;
    for (const sd::DemoNews& d : news) {
      // Only published items, those with a non-zero date, match; if one id has several entries,
      // the loop keeps the last.
      if (d.id == r.id && d.date != 0) item = &d;
    }
    if (item == nullptr) {
      out += " " + what + " the server never published;";
      continue;
    }
    if (!seen.insert(r.id).second) out += " " + what + " held twice;";
    compare(out, what + "'s date", r.date, item->date);
    compare(out, what + "'s time", r.time, item->time);
    // The headline in code page 1251, as the server keeps it (it travels
    // in 866).
    compare_code(out, what + "'s headline", code(r.headline), item->headline);
  }
  // Every published item must be held; items without a date are never expected.
  for (const sd::DemoNews& d : news) {
    if (d.date != 0 && !seen.contains(d.id)) out += " the news item of id " + std::to_string(d.id) + " is not held;";
  }
}

}  // namespace

// Day one opens with the accounts' opening money and fixed depository quantities for two
// securities.
BooksModel::BooksModel() : money_opening_(Accounts::kOpeningMoney), depo_opening_{{"GAZP", 1000}, {"SBER", 500}} {}

BooksModel::Books BooksModel::books(const DeskDay& day) const {
  Books b;
  b.money_opening = money_opening_;
  b.money_current = money_opening_;
  // Opening quantities come first; the server's own limits then replace them, with opening and
  // current equal to the set quantity and nothing locked.
  for (const auto& [security, opening] : depo_opening_) b.depo[security] = {opening, opening, 0};
  for (const auto& [security, quantity] : set_depo_) b.depo[security] = {quantity, quantity, 0};
  // The futures holding is fixed at 3 contracts; futures trades are skipped below, so nothing
  // moves it.
  b.holding = 3;
  b.futures_limit = futures_limit_;
  b.money_limit = money_limit_;
  for (const sd::DemoTrade& t : day.trades) {
    const Security s = security_of(day, t.security);
    // Futures trades, and trades in securities no class lists, leave money and depository limits
    // alone.
    if (s.security == nullptr || s.futures) continue;
    const int64_t quantity = t.sell ? -int64_t{t.quantity} : t.quantity;
    // A buy of 10 at 250 with scale 2 takes 2500 hundredths from current money; a sell, with
    // negative quantity, adds its value back.
    b.money_current -= hundredths_of(t.price, quantity, s.security->scale);
    // try_emplace gives a zeroed entry to a security first traded today, so its current quantity
    // starts from zero.
    Books::Depo& d = b.depo.try_emplace(s.security->code).first->second;
    d.current += quantity;
  }
  for (const sd::DemoOrder& o : day.orders) {
    const Security s = security_of(day, o.security);
    if (s.security == nullptr || s.futures) continue;
    const bool sell = (o.flags & 0x4u) != 0;
    // A sell opened the security's depository limit when it rested.
    if (sell) b.depo.try_emplace(s.security->code);
    // Only orders with bit 0x1 set lock anything, and what they lock is their remaining balance.
    if ((o.flags & 0x1u) == 0) continue;
    if (sell) {
      b.depo[s.security->code].locked += o.balance;
    } else {
      b.money_locked += hundredths_of(o.price, o.balance, s.security->scale);
    }
  }
  // The holding's variation margin: no futures trade, the price now against
  // the previous day's close (the first day: the market's previous close).
  if (const sd::DemoSecurity* s = futures_security(day); s != nullptr && s->price != 0) {
    // Example: holding 3 at scale 0, price 100 against a previous close of 90, gives 30000 - 27000
    // = 3000 hundredths; a zero price or no previous close leaves the margin at 0.
    const int32_t previous = futures_previous_ != 0 ? futures_previous_ : s->previous;
    if (previous != 0) {
      b.variation_margin = hundredths_of(s->price, b.holding, s->scale) - hundredths_of(previous, b.holding, s->scale);
    }
  }
  return b;
}

void BooksModel::close_day(const DeskDay& day) {
  // The day is replayed through books(), so the next opening comes from the same derivation the
  // day's checks use.
  const Books b = books(day);
  money_opening_ = b.money_current;
  for (const auto& [security, d] : b.depo) {
    // Securities under a server-set limit keep their set quantity instead of carrying an opening;
    // locked amounts are not carried at all.
    if (!set_depo_.contains(security)) depo_opening_[security] = d.current;
  }
  // The price is stored even when it is zero, in which case books() falls back to the market's
  // previous close.
  if (const sd::DemoSecurity* s = futures_security(day); s != nullptr) futures_previous_ = s->price;
}

std::string account_faults(const BooksModel::Books& books, const std::vector<sd::DemoNews>& news,
                           const Caller::Accounts& held) {
  // The checks run in a fixed order, so fragments appear as money, depository, futures, position,
  // then news.
  std::string out;
  check_money(out, books, held.money_limits);
  check_depo(out, books, held.depo_limits);
  check_futures(out, books, held);
  check_position(out, books, held.positions);
  check_news(out, news, held.news);
  return out;
}

}  // namespace kelda::kelapi::test::day
