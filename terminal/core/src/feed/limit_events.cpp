// The event handlers of the limit, futures and news tables.
#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

#include "terminal/data_feed_manager.h"
#include "terminal/text_log.h"
#include "terminal/window_protocol.h"
#include "ui/window.h"

namespace kelda::terminal {
namespace {

using Keys = std::tuple<std::string_view, std::string_view, std::string_view, std::string_view>;

// Money limits are ordered and found by firm, client, currency and tag, in that order.
// std::tuple's lexicographic < compares them as text.
Keys money_keys(const KelapiMoneyLimitRecordEx& r) {
  return {field_text(r.firm), field_text(r.client), field_text(r.currency), field_text(r.tag)};
}

// Depo limits are ordered by firm, client, security code and account.
Keys depo_keys(const KelapiDepoLimitRecordEx& r) {
  return {field_text(r.firm), field_text(r.client), field_text(r.security), field_text(r.account)};
}

// Binary search over rows, which must already be sorted by key_of. It returns the first index
// whose key is not less than keys, which is also where a new row belongs, and sets *found when
// that row has exactly these keys. For example, with rows (F,A,USD,T) and (F,C,USD,T), searching
// (F,B,USD,T) gives 1 with found false.
template <typename Row, typename KeyOf>
int lower_bound_of(const std::vector<std::unique_ptr<Row>>& rows, const Keys& keys, KeyOf key_of, bool* found) {
  const auto it = std::lower_bound(rows.begin(), rows.end(), keys,
                                   [&](const std::unique_ptr<Row>& row, const Keys& k) { return key_of(*row) < k; });
  const int at = static_cast<int>(it - rows.begin());
  if (found != nullptr) *found = it != rows.end() && key_of(**it) == keys;
  return at;
}

// Futures limits order by firm, account, then type. Holdings order by firm, account, security,
// then kind. News orders by date, time and number.
auto futures_limit_order(const KelapiFuturesLimitRecordEx& r) {
  return std::make_tuple(field_text(r.firm), field_text(r.account), r.type);
}

auto futures_holding_order(const KelapiFuturesHoldingRecordEx& r) {
  return std::make_tuple(field_text(r.firm), field_text(r.account), field_text(r.security), r.kind);
}

auto news_order(const KelapiNewsRecord& r) { return std::make_tuple(r.date, r.time, r.number); }

// Keeps `read` in a table of records with an identifying number: replaced in
// place when held, else inserted in the table's order. Answers the index and
// whether it is new.
template <typename Record, typename Order>
std::pair<int, bool> keep_by_number(std::vector<std::unique_ptr<Record>>& rows, const Record& read, Order order) {
  // The search by number comes before ordering. A held record is therefore overwritten at its old
  // index even if its order fields changed.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i]->number == read.number) {
      *rows[i] = read;
      return {static_cast<int>(i), false};
    }
  }
  // A new record goes before the first row whose order is not less than its own, so it lands ahead
  // of rows with equal order keys, or at the end when every row is less.
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const std::unique_ptr<Record>& row) {
    return !(order(*row) < order(read));
  });
  const auto placed = rows.insert(it, std::make_unique<Record>(read));
  return {static_cast<int>(placed - rows.begin()), true};
}

}  // namespace

int DataFeedManager::money_limit_position(std::string_view firm, std::string_view client, std::string_view currency,
                                          std::string_view tag, bool* found) const {
  return lower_bound_of(tables_.money_limits, Keys{firm, client, currency, tag},
                        [](const KelapiMoneyLimitRecordEx& r) { return money_keys(r); }, found);
}

int DataFeedManager::depo_limit_position(std::string_view firm, std::string_view client, std::string_view security,
                                         std::string_view account, bool* found) const {
  return lower_bound_of(tables_.depo_limits, Keys{firm, client, security, account},
                        [](const DepoLimitRow& r) { return depo_keys(r.record); }, found);
}

// Money limit number is read from the library and kept in sorted place in tables_.money_limits.
// The stored row goes to the windows with its index and whether it is new. A failed read is logged
// and changes nothing.
void DataFeedManager::on_money_limit(uint32_t number) {
  KelapiMoneyLimitRecordEx read{};
  const KelapiResult r = client_.get_money_limit(number, &read);
  if (r != KELAPI_OK) {
    log_line("ERROR: KelapiGetMoneyLimit failed %d.", static_cast<int>(r));
    return;
  }
  const auto [firm, client, currency, tag] = money_keys(read);
  bool found = false;
  const int at = money_limit_position(firm, client, currency, tag, &found);
  auto& rows = tables_.money_limits;
  if (found) {
    *rows[static_cast<std::size_t>(at)] = read;
  } else {
    rows.insert(rows.begin() + at, std::make_unique<KelapiMoneyLimitRecordEx>(read));
    // Only a newly inserted limit adds a reference for its firm and client. This matches the
    // single release on_money_limit_deleted makes when it erases a held one.
    margin_.register_client(std::string(firm), std::string(client), true);
  }
  if (windows_ != nullptr) windows_->fan_out_money_limit(*rows[static_cast<std::size_t>(at)], at, !found);
}

void DataFeedManager::on_depo_limit(uint32_t number) {
  auto row = std::make_unique<DepoLimitRow>();
  const KelapiResult r = client_.get_depo_limit(number, &row->record);
  if (r != KELAPI_OK) {
    log_line("ERROR: KelapiGetDepoLimitEx failed %d.", static_cast<int>(r));
    return;
  }
  // The display name starts as the security code. It takes the short name from the first class, in
  // the tables' class order, that lists that code.
  const std::string security(field_text(row->record.security));
  row->name = security;
  for (const auto& [code, cls] : tables_.classes) {
    if (const SecurityRecord* sec = cls->find_security(security)) {
      row->name = std::string(field_text(sec->record.short_name));
      break;
    }
  }
  const auto [firm, client, sec_code, account] = depo_keys(row->record);
  bool found = false;
  const int at = depo_limit_position(firm, client, sec_code, account, &found);
  auto& rows = tables_.depo_limits;
  const std::string firm_text(firm), client_text(client);
  if (found) {
    *rows[static_cast<std::size_t>(at)] = std::move(*row);
  } else {
    rows.insert(rows.begin() + at, std::move(row));
    // Only an inserted depo limit sets the frame's kFilterTimer. An update to a held one leaves
    // the timer alone.
    ui::set_timer(frame(), kFilterTimer, 5000);
    margin_.register_client(firm_text, client_text, true);
  }
  if (windows_ != nullptr) windows_->fan_out_depo_limit(*rows[static_cast<std::size_t>(at)], at, !found);
}

// record is owned from here and released with delete[] on every path, including the early returns.
// A null pointer does nothing.
void DataFeedManager::on_money_limit_deleted(unsigned char* record) {
  const std::unique_ptr<unsigned char[]> owned(record);
  if (!owned) return;
  KelapiMoneyLimitRecord deleted{};
  // Only sizeof(KelapiMoneyLimitRecord) bytes are copied out of the block, which covers the four
  // key fields used to find the row.
  std::memcpy(&deleted, owned.get(), sizeof deleted);
  bool found = false;
  const int at = money_limit_position(field_text(deleted.firm), field_text(deleted.client),
                                      field_text(deleted.currency), field_text(deleted.tag), &found);
  // Only a held limit counts against its margin row.
  if (!found) return;
  // The windows are told before the erase, while the index still names the row being removed.
  if (windows_ != nullptr) windows_->fan_out_remove_row(kind::money_limits, at);
  tables_.money_limits.erase(tables_.money_limits.begin() + at);
  margin_.register_client(std::string(field_text(deleted.firm)), std::string(field_text(deleted.client)), false);
}

void DataFeedManager::on_depo_limit_deleted(unsigned char* record) {
  const std::unique_ptr<unsigned char[]> owned(record);
  if (!owned) return;
  KelapiDepoLimitRecord deleted{};
  std::memcpy(&deleted, owned.get(), sizeof deleted);
  bool found = false;
  const int at = depo_limit_position(field_text(deleted.firm), field_text(deleted.client),
                                     field_text(deleted.security), field_text(deleted.account), &found);
  if (!found) return;
  if (windows_ != nullptr) windows_->fan_out_remove_row(kind::depo_limits, at);
  tables_.depo_limits.erase(tables_.depo_limits.begin() + at);
  margin_.register_client(std::string(field_text(deleted.firm)), std::string(field_text(deleted.client)), false);
}

void DataFeedManager::on_futures_limit(uint32_t number) {
  KelapiFuturesLimitRecordEx read{};
  const KelapiResult r = client_.get_futures_limit(number, &read);
  if (r != KELAPI_OK) {
    log_line("ERROR: KelapiGetFuturesLimitEx failed %d.", static_cast<int>(r));
    return;
  }
  const auto [at, is_new] = keep_by_number(tables_.futures_limits, read, futures_limit_order);
  if (windows_ != nullptr) {
    windows_->fan_out_futures_limit(*tables_.futures_limits[static_cast<std::size_t>(at)], at, is_new);
  }
}

// The first futures limit whose number equals id is removed, with the windows told first. An
// unknown id does nothing.
void DataFeedManager::on_futures_limit_removed(int32_t id) {
  auto& rows = tables_.futures_limits;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i]->number != id) continue;
    if (windows_ != nullptr) windows_->fan_out_remove_row(kind::futures_limits, static_cast<int>(i));
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void DataFeedManager::on_futures_holding(uint32_t number) {
  KelapiFuturesHoldingRecordEx read{};
  const KelapiResult r = client_.get_futures_holding(number, &read);
  if (r != KELAPI_OK) {
    log_line("ERROR: KelapiGetFuturesHoldingEx failed %d.", static_cast<int>(r));
    return;
  }
  const auto [at, is_new] = keep_by_number(tables_.futures_holdings, read, futures_holding_order);
  if (windows_ != nullptr) {
    windows_->fan_out_futures_holding(*tables_.futures_holdings[static_cast<std::size_t>(at)], at, is_new);
  }
}

// Only change 0 is handled; any other value returns before any read. A record with the same date,
// time and number as a held one is stored over it rather than added.
void DataFeedManager::on_news(uint32_t change, uint32_t number) {
  if (change != 0) return;
  KelapiNewsRecord read{};
  const KelapiResult r = client_.get_news(number, &read);
  if (r != KELAPI_OK) {
    log_line("ERROR: KelapiGetNews failed %d.", static_cast<int>(r));
    return;
  }
  auto& rows = tables_.news;
  const auto it = std::lower_bound(rows.begin(), rows.end(), news_order(read),
                                   [](const std::unique_ptr<KelapiNewsRecord>& row, const auto& key) {
                                     return news_order(*row) < key;
                                   });
  const int at = static_cast<int>(it - rows.begin());
  const bool held = it != rows.end() && news_order(**it) == news_order(read);
  // A changed item is stored over the held one, and the windows get the
  // record the table holds.
  if (held) **it = read;
  else rows.insert(it, std::make_unique<KelapiNewsRecord>(read));
  // The index found before the insert stays valid, since inserting at it places the new row at
  // that same index.
  if (windows_ != nullptr) windows_->fan_out_news(*rows[static_cast<std::size_t>(at)], at, !held);
}

}  // namespace kelda::terminal
