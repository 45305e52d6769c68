// Binding a portfolio row to its rules, and the row's figures.
#include "row_figures.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "library.h"

namespace kelda::margin {
namespace {

// Every byte from freeMoney to the end of the struct is a figure: calc_row zeroes the figures from
// this offset and copies them back from it.
constexpr std::size_t kFiguresOffset = offsetof(MargoMarginalRow, freeMoney);
// The firmId size is used to read both the firm code and the client code fields of a row.
constexpr std::size_t kCodeFieldSize = sizeof(MargoMarginalRow::firmId);

// Only these four row sizes are accepted; init_row refuses any other size with MARGO_ERROR_SIZE.
bool known_row_size(int32_t size) { return size == 248 || size == 264 || size == 272 || size == 280; }

// Start of a limit walk: the caller's position, or the find callback's.
template <class Find>
int32_t walk_start(const int32_t* position, Find&& find) {
  // A given position is used as it stands, even a negative one, on which walk_limits stops at once
  // and returns it.
  if (position) return *position;
  // If the find callback leaves the value untouched, the -1 makes the walk stop before its first
  // record.
  int32_t found = -1;
  find(&found);
  return found;
}

// Value of a quantity at a price: no quantity is worth 0, also at an
// infinite price (where the product alone would be NaN).
double value_at(double quantity, double price, double unit) { return quantity == 0 ? 0.0 : quantity * price * unit; }

}  // namespace

MargoMarginalRow copy_of_row(const MargoMarginalRow& row) {
  MargoMarginalRow copy;
  std::memset(&copy, 0, sizeof copy);
  // A negative size copies nothing and a size above the struct copies only the struct. A 248-byte
  // row leaves the last 32 bytes of the copy zero.
  const auto size = static_cast<std::size_t>(std::clamp<int32_t>(row.size, 0, sizeof copy));
  std::memcpy(&copy, &row, size);
  return copy;
}

Outcome Library::init_row(MargoMarginalRow* row) {
  if (!initialised_) return failed(MARGO_ERROR_STATE);
  if (!row) return failed(MARGO_ERROR_MISSING);
  if (!known_row_size(row->size)) return failed(MARGO_ERROR_SIZE);
  // Unbound from here on: a binding that fails (unknown firm, no memory for
  // a handle) leaves no earlier binding behind.
  row->binding = 0;
  // lag2 is cleared together with binding, so a failed binding never keeps an earlier lag.
  row->lag2 = 0;
  const std::string_view firm_id = field_text(row->firmId, kCodeFieldSize);
  const std::string_view client = field_text(row->clientCode, kCodeFieldSize);
  FirmRules* firm = find_firm(firm_id);
  if (!firm) return failed(MARGO_ERROR_UNKNOWN_FIRM);
  RuleSet& set = rules_for_client(*firm, client);
  const uint32_t handle = set.handle_in(handles_);
  row->binding = handle;
  // lag2 becomes 1 only when a handle was given and the client's lag is 2.
  row->lag2 = handle != 0 && lag_of(*firm, client) == 2 ? 1 : 0;
  // A handle of 0 means none was left: the row stays unbound and the call reports
  // MARGO_ERROR_SIZE.
  return handle != 0 ? succeeded() : failed(MARGO_ERROR_SIZE);
}

Outcome Library::calc_row(MargoMarginalRow* row, int32_t* money_position, int32_t* depo_position) {
  RuleSet* set = nullptr;
  // When a check refuses the row, the row is returned untouched.
  if (auto refused = check_bound_row(row, &set)) return *refused;
  const int32_t size = row->size;

  // Work on a full-size copy; only the row's own bytes go back.
  MargoMarginalRow w = copy_of_row(*row);
  w.leverageFromLimit = 0;
  // The figures are zeroed before any step can fail, so a failure still writes back a row of zero
  // figures.
  std::memset(reinterpret_cast<char*>(&w) + kFiguresOffset, 0, sizeof w - kFiguresOffset);
  auto write_back = [&] {
    row->leverageFromLimit = w.leverageFromLimit;
    // Only the row's own size goes back, so a short row never gets bytes past its end.
    // leverageFromLimit goes back on its own, apart from the figure bytes.
    std::memcpy(reinterpret_cast<char*>(row) + kFiguresOffset, reinterpret_cast<const char*>(&w) + kFiguresOffset,
                static_cast<std::size_t>(size) - kFiguresOffset);
  };
  if (!ensure_price_params()) {
    write_back();
    return failed(MARGO_ERROR_NO_PRICE_PARAM);
  }

  const std::string_view firm_id = field_text(w.firmId, kCodeFieldSize);
  const std::string_view client = field_text(w.clientCode, kCodeFieldSize);
  const MoneySums money = money_sums(*set->firm, firm_id, client, money_position);
  DepoSums start;
  // Money amounts are in hundredths, and money A and C seed the opening and current values. For
  // example, A 140000 gives 1400.
  start.opening_value = money.a * 0.01;
  start.current_value = money.c * 0.01;
  // The depo walk must follow the money walk, because it adds to the sums that the money walk
  // started.
  const DepoSums depo = depo_sums(*set, firm_id, client, w.lag2 != 0, start, depo_position);
  compute_row_figures(money, depo, *set->firm, w);
  write_back();
  return succeeded();
}

MoneySums Library::money_sums(const FirmRules& firm, std::string_view firm_id, std::string_view client,
                              int32_t* position) const {
  MoneySums m;
  const CText firm_text(firm_id), client_text(client);
  const int32_t start = walk_start(position, [&](int32_t* p) {
    limits_.findMoneyLimit(firm_text.c_str(), client_text.c_str(), "", "", p);
  });
  const int64_t stop = walk_money_limits(start, firm_id, client, [&](const MargoMoneyLimit& limit) {
    const int32_t kind = board_tag_kind(firm, field_text(limit.boardTag, sizeof limit.boardTag));
    // Limits whose board tag has kind 0 add nothing, yet the walk goes on past them.
    if (kind == 0) return true;
    m.a += limit.amountA;
    m.b += limit.amountB;
    m.c += limit.amountC;
    m.d += limit.amountD;
    m.e += limit.amountE;
    m.f += limit.amountF;
    // Kinds 1 and 3 count as the client's own money. Kind 2 enters only the all-limit sums.
    if (kind == 1 || kind == 3) {
      m.a13 += limit.amountA;
      m.c13 += limit.amountC;
    }
    // Only on type 2 is the leverage taken from a limit: the first kind-1 limit with a
    // non-negative percent sets it, and later limits are ignored. A percent of 50 gives 0.5.
    if (!m.leverage_from_limit && kind == 1 && type_ == 2 && limit.leveragePercent >= 0) {
      m.leverage = limit.leveragePercent * 0.01;
      m.leverage_from_limit = true;
    }
    return true;
  });
  // The caller's position ends where the walk stopped, clamped to 32 bits.
  if (position) *position = clamp_to_int32(stop);
  return m;
}

DepoSums Library::depo_sums(const RuleSet& set, std::string_view firm_id, std::string_view client, bool lag2,
                            DepoSums s, int32_t* position) const {
  const FirmRules& firm = *set.firm;
  const CText firm_text(firm_id), client_text(client);
  const int32_t start = walk_start(position, [&](int32_t* p) {
    limits_.findDepoLimit(firm_text.c_str(), client_text.c_str(), "", "", p);
  });
  const int64_t stop = walk_depo_limits(start, firm_id, client, [&](const MargoDepoLimit& d) {
    const RuleSet::Resolved& resolved = resolve_code(set, field_text(d.securityCode, sizeof d.securityCode));
    // Codes that value no security, and securities without prices, are skipped while the walk goes
    // on.
    if (resolved.security < 0) return true;
    const bool asset = resolved.asset;
    const bool margin = resolved.margin;
    const auto prices = prices_of(resolved.security, firm);
    if (!prices) return true;
    // Without listed trade accounts, every limit counts as own (kind 1).
    const int32_t kind = firm.trade_accounts.empty()
                             ? 1
                             : trade_account_kind(firm, field_text(d.tradeAccount, sizeof d.tradeAccount));
    const bool own = kind == 1 || kind == 3;
    const Weight weight{resolved.long_factor, resolved.short_factor};
    const double unit = prices->unit;
    // For lag 1 the working quantity is current + quantity2 - quantity1, summed in 64 bits. For
    // lag 2 it is the current quantity alone.
    const double wq = lag2 ? static_cast<double>(d.currentQuantity)
                           : static_cast<double>(int64_t{d.currentQuantity} + d.quantity2 - d.quantity1);

    const double oq = d.openingQuantity;
    // The opening quantity is valued at the previous price. Shorts always enter p13 and all with
    // the short factor; longs enter them only for assets. The unweighted value always enters
    // opening_value.
    if (oq < 0) {
      const double ov = oq * prices->previous * unit;
      const double t = ov * weight.short_factor;
      if (own) s.p13 += t;
      s.all += t;
      s.opening_value += ov;
    } else if (oq > 0) {
      const double ov = oq * prices->previous * unit;
      const double t = ov * weight.long_factor;
      if (asset) {
        if (own) s.p13 += t;
        s.all += t;
      }
      s.opening_value += ov;
    }
    // Current shorts are valued at the offer and longs at the bid. A short counts in the shorts
    // sums whether or not the security is an asset.
    if (wq < 0) {
      const double cv = wq * prices->offer * unit;
      const double t = cv * weight.short_factor;
      if (own) s.short_value += t;
      s.shorts += t;
      s.current_value += cv;
    } else if (wq > 0) {
      const double cv = wq * prices->bid * unit;
      const double t = cv * weight.long_factor;
      if (asset) {
        if (own) {
          (margin ? s.long_margin_value : s.long_other_asset_value) += t;
          s.long_asset_value += t;
        }
        s.longs += t;
      }
      s.current_value += cv;
    }
    if (asset) {
      // Collateral is amountG in hundredths plus the offer value of any short working quantity,
      // and only a positive result counts. For example, amountG 50000 with a long position gives
      // 500.
      const double g = d.amountG * 0.01 + value_at(std::min(wq, 0.0), prices->offer, unit);
      if (g > 0) {
        (margin ? s.margin_collateral : s.other_collateral) += g;
        s.collateral += g;
      }
    }
    // The quantity3 above the long working quantity is held for sale at the offer. Quantity3 8
    // against a working quantity of 5 leaves 3, and 3 × 1007.5 = 3022.5.
    s.held_for_sale_value += value_at(std::max(d.quantity3 - std::max(wq, 0.0), 0.0), prices->offer, unit);
    return true;
  });
  if (position) *position = clamp_to_int32(stop);
  return s;
}

const RuleSet::Resolved& Library::resolve_code(const RuleSet& set, std::string_view code) const {
  static const RuleSet::Resolved nothing;
  // The cache of a set is emptied whenever generation_ has moved since it was filled, so codes
  // resolve again after tables or rules change.
  if (set.resolved_for != generation_) {
    set.resolved.clear();
    set.resolved_for = generation_;
  }
  const auto key = Code::from(code);
  // A code that Code::from refuses resolves to the shared empty entry (security -1) and is not
  // cached.
  if (!key) return nothing;
  const auto it = set.resolved.find(*key);
  if (it != set.resolved.end()) return it->second;
  RuleSet::Resolved r;
  // The asset list is tried first, then the margin list, then a secondary-valuation class. An
  // asset hit also asks whether the security is a margin security.
  r.security = asset_security_by_code(set, code);
  if (r.security >= 0) {
    r.asset = true;
    r.margin = is_margin_security(set, r.security, tables_.security(r.security).classIndex);
  } else {
    r.security = margin_security_by_code(set, code);
    if (r.security >= 0) {
      r.margin = true;
    } else {
      r.security = secondary_security(*set.firm, tables_, code);
    }
  }
  // The weight depends on the code alone, whichever path found the security.
  const Weight weight = weight_of(*set.firm, code);
  r.long_factor = weight.long_factor;
  r.short_factor = weight.short_factor;
  return set.resolved.emplace(*key, r).first->second;
}

void compute_row_figures(const MoneySums& m, const DepoSums& s, const FirmRules& firm, MargoMarginalRow& w) {
  w.leverageFromLimit = m.leverage_from_limit ? 1 : 0;
  w.openingValue = s.opening_value;
  w.currentValue = s.current_value;
  w.ownCurrentAmount = m.c13 * 0.01;
  w.amountESum = m.e * 0.01;
  w.shortValue = s.short_value;
  w.longAssetValue = s.long_asset_value;
  w.longMarginValue = s.long_margin_value;
  w.longOtherAssetValue = s.long_other_asset_value;
  w.collateral = s.collateral;
  w.marginCollateral = s.margin_collateral;
  w.otherCollateral = s.other_collateral;
  w.heldForSaleValue = s.held_for_sale_value;

  w.openingOwnValue = m.a13 * 0.01 + s.all;
  // x is money A plus own opening positions. For example, 1400 + 3488.5 = 4888.5 against B 2444.25
  // gives leverage 0.5. An x below 1e-8 gives leverage 0.
  const double x = m.a * 0.01 + s.p13;
  if (m.leverage_from_limit) {
    w.leverage = m.leverage;
  } else {
    w.leverage = x < 1e-8 ? 0.0 : m.b * 0.01 / x;
  }
  w.leverageNumerator = m.b * 0.01;
  const double w13 = m.c13 * 0.01;
  const double held = m.f * 0.01;
  w.freeMoney = w13 - held;
  w.portfolioValue = w.shortValue + w.longAssetValue + w.freeMoney;
  double r = m.c * 0.01 - held + s.longs + s.shorts;
  // u is taken before r is clamped, so freeAfterPortfolio keeps a negative r.
  const double u = r - w.portfolioValue;
  if (w.portfolioValue >= 0 && r < 0) r = 0;
  // For example, 0.5 × (1200 - 200 + 6256.25 - 120.5) = 3567.875.
  w.buyingPower = w.leverage * r;
  const double v = w.shortValue + w.freeMoney - w.collateral;
  // Only a negative v lowers the limit. For example, 3567.875 - 120.5 - 3022.5 - 20.5 = 404.375.
  w.availableLimit = w.buyingPower + w.shortValue - w.heldForSaleValue + std::min(v, 0.0);
  w.availableLimitCopy = w.availableLimit;
  const double level_base = w.longAssetValue + std::max(w13, 0.0);
  const double level_top = w.shortValue + w.longAssetValue + w13;
  if (level_base > 0) {
    w.marginLevel = level_top / level_base * 100;
  } else {
    // With no positive base, the level is -99 when the top is negative and 100 otherwise.
    w.marginLevel = level_top < 0 ? -99 : 100;
  }
  w.fundsHeld = held;
  if (w.lag2) {
    w.purchaseLimit = w.availableLimit + std::max(v, 0.0);
    w.heldValue = w.heldForSaleValue - w.shortValue + w.marginCollateral + w.longMarginValue;
    const double y = w.buyingPower - w.heldValue;
    w.collateralPurchaseLimit = w.portfolioValue + std::min(y, 0.0) - w.longOtherAssetValue - w.otherCollateral;
    w.nonMarginPurchaseLimit = lag2_purchase_limit(w, u);
  } else {
    const double e1 = m.e * 0.01;
    // For lag 1, money (C + D) - E gives the purchase limit; for example, 1200 + 100 - 50 = 1250.
    w.purchaseLimit = (m.c + m.d) * 0.01 - e1;
    // The short value joins the non-margin limit only when the firm's volume setting is on.
    w.nonMarginPurchaseLimit = m.c * 0.01 - e1 + (firm.volume ? w.shortValue : 0.0);
  }
  // A margin level of 0 or below gives a risk ratio of -1, avoiding a division by zero.
  w.riskRatio = w.marginLevel <= 0 ? -1.0 : 100 / w.marginLevel - 1;
  w.freeAfterPortfolio = u;
}

double lag2_purchase_limit(const MargoMarginalRow& row, double u) {
  const double l = std::max(row.leverage, 0.0);
  const double pv = row.portfolioValue;
  const double n = row.shortValue - row.heldForSaleValue;
  const double f = row.freeMoney + row.shortValue - row.collateral;
  // A portfolio value of 0 or below allows no purchase at all.
  if (pv <= 0) return 0;

  double c1 = 0, c2 = 0, s = 0;
  if (l <= 0) {
    // With no leverage, both candidates are f, and only when f and n are both non-negative.
    c1 = c2 = (f >= 0 && n >= 0) ? f : 0;
  } else {
    if (f >= 0) {
      if (u <= 0) c1 = (f < pv + u || n < 0) ? 0 : std::min(f, pv);
      c2 = std::min(f, n / l + pv + u);
      if (c2 < 0) c2 = 0;
    }
    if (pv > f) {
      // With l 1.5, pv 12200.5, u -2505, f 1990.5 and n -6319.5: s = (9695.5 × 1.5 + 1990.5 -
      // 6319.5) / 2.5 = 4085.7. This exceeds f, so it stays, capped at pv + u.
      s = ((pv + u) * l + f + n) / (l + 1);
      if (s > f) {
        s = std::max(std::min(s, pv + u), 0.0);
      } else {
        s = 0;
      }
    }
  }
  const double y1 = std::max(std::max(std::max(c1, c2), s), 0.0);

  // h is the portfolio value less other assets and other collateral.
  const double h = pv - row.longOtherAssetValue - row.otherCollateral;
  double y2 = 0;
  if (l <= 0) {
    y2 = h - row.heldValue;
  } else {
    double z = pv + u;
    const double b = z - row.heldValue / l;
    const double t = (z * l + h - row.heldValue) / (l + 1);
    // z becomes t only when t lies above b, and it is capped at pv + u. Otherwise z is 0.
    if (!(t > b)) {
      z = 0;
    } else if (t < z) {
      z = t;
    }
    const double free_part = h - row.heldValue >= pv + u ? h - row.heldValue : 0.0;
    y2 = std::max(std::max(free_part, std::min(h, b)), z);
  }
  // In the lag-2 case above, y1 = max(0, 1990.5, 4085.7) = 4085.7 and y2 = t = 4085.7, so the
  // limit is 4085.7.
  return std::min(y1, y2);
}

}  // namespace kelda::margin
