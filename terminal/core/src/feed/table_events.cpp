// The event handlers that keep the terminal's tables, and their clearing.
#include <memory>
#include <unordered_map>
#include <vector>

#include "terminal/data_feed_manager.h"
#include "terminal/text_log.h"

namespace kelda::terminal {
namespace {

// The record held under the read one's row number, overwritten with it, or a
// copy of it appended: orders and stop orders change in place.
template <typename Record>
Record& keep_by_row(std::vector<std::unique_ptr<Record>>& rows, std::unordered_map<uint32_t, Record*>& by_row,
                    const Record& read) {
  // Records are matched by their row number, not by the event's number. A match has its whole
  // record overwritten in place, so references handed out earlier see the new contents.
  if (const auto it = by_row.find(read.row_number); it != by_row.end()) {
    *it->second = read;
    return *it->second;
  }
  // Each record lives on the heap and is owned by `rows`. The map's raw pointer and the returned
  // reference therefore stay valid when `rows` reallocates.
  auto record = std::make_unique<Record>(read);
  Record& held = *record;
  by_row.emplace(read.row_number, &held);
  rows.push_back(std::move(record));
  return held;
}

}  // namespace

// The windows are cleared first, while the records they were fed still exist. Then the tables and
// the margin data are cleared.
void DataFeedManager::clear_tables() {
  if (windows_ != nullptr) windows_->clear_all_windows();
  tables_.clear();
  margin_.clear();
}

// Each account is fetched once per number: a repeated event does not refresh it. A failed read
// stores nothing, so a later event for that number tries again.
void DataFeedManager::on_account(uint32_t number) {
  if (tables_.account_by_number.contains(number)) return;
  auto record = std::make_unique<KelapiTrdAccountRecord>();
  const KelapiResult r = client_.get_trd_account(number, record.get());
  if (r != KELAPI_OK) {
    log_line("ERROR: KelapiGetTrdAccount failed %d.", static_cast<int>(r));
    return;
  }
  // Taken before the move: the pointer inside the unique_ptr moves, but the record it points to
  // stays where it is.
  KelapiTrdAccountRecord& held = *record;
  tables_.account_by_number.emplace(number, record.get());
  tables_.accounts.push_back(std::move(record));
  if (windows_ != nullptr) windows_->broadcast_accounts(held);
}

// Trades are only appended, never matched, so two events for one number leave two records.
void DataFeedManager::on_trade(uint32_t number) {
  auto record = std::make_unique<KelapiTradeRecord>();
  const KelapiResult r = client_.get_trade(number, record.get());
  if (r != KELAPI_OK) {
    log_line("ERROR: KelapiGetTradeEx6 failed %d.", static_cast<int>(r));
    return;
  }
  KelapiTradeRecord& held = *record;
  tables_.trades.push_back(std::move(record));
  if (windows_ != nullptr) windows_->fan_out_trade(held);
}

// The record is read into a local first. keep_by_row then overwrites the held copy or adds a new
// one, and the windows get the held record.
void DataFeedManager::on_order(uint32_t number) {
  KelapiOrderRecord read{};
  const KelapiResult r = client_.get_order(number, &read);
  if (r != KELAPI_OK) {
    log_line("ERROR: KelapiGetOrderEx5 failed %d.", static_cast<int>(r));
    return;
  }
  KelapiOrderRecord& held = keep_by_row(tables_.orders, tables_.order_by_number, read);
  if (windows_ != nullptr) windows_->fan_out_order(held);
}

void DataFeedManager::on_stop_order(uint32_t number) {
  KelapiStopOrderRecord read{};
  const KelapiResult r = client_.get_stop_order(number, &read);
  if (r != KELAPI_OK) {
    log_line("ERROR: KelapiGetStopOrderEx3 failed %d.", static_cast<int>(r));
    return;
  }
  KelapiStopOrderRecord& held = keep_by_row(tables_.stop_orders, tables_.stop_order_by_number, read);
  if (windows_ != nullptr) windows_->fan_out_stop_order(held);
}

// The class is registered under its code and its number before its securities and parameters are
// read. If either read fails, the class stays in the tables half filled, with no margin setup, no
// broadcast and no filter. A code already held is logged and the new class dropped.
void DataFeedManager::on_new_class(uint32_t number) {
  log_line("[KelapiEventNewClass] nClassId = %d.", static_cast<int>(number));
  KelapiClassRecord record{};
  KelapiResult r = client_.get_class(number, &record);
  if (r != KELAPI_OK) {
    log_line("ERROR: KelapiGetClassEx3 failed %d.", static_cast<int>(r));
    return;
  }
  const std::string code(field_text(record.code));
  if (tables_.classes.contains(code)) {
    log_line("ERROR: This class already exists.");
    return;
  }
  auto owned = std::make_unique<ClassRecord>();
  ClassRecord& cls = *owned;
  cls.record = record;
  tables_.classes.emplace(code, std::move(owned));
  tables_.class_by_number[record.class_number] = &cls;

  // The buffer is sized from the security count that the class record reports.
  std::vector<KelapiSecurityRecord> securities(record.security_count);
  r = client_.get_class_securities(record.class_number, securities.data());
  if (r != KELAPI_OK) {
    log_line("ERROR: KelapiGetClassSecurities3 failed %d.", static_cast<int>(r));
    return;
  }
  for (const KelapiSecurityRecord& s : securities) {
    const std::string sec_code(field_text(s.code));
    // The first security of a code is kept: the numbers' index may only
    // point at records the class holds.
    if (cls.securities.contains(sec_code)) {
      log_line("ERROR: Security %s (%u) repeats the code of another security of class %s; skipped.",
               sec_code.c_str(), s.security_number, code.c_str());
      continue;
    }
    auto sec = std::make_unique<SecurityRecord>();
    sec->record = s;
    // Each security gets its own zeroed row in the shared value table, and the row's index is kept
    // for value updates.
    sec->value_row = tables_.values.add_row();
    cls.security_by_number[s.security_number] = sec.get();
    cls.securities.emplace(sec_code, std::move(sec));
  }
  // A negative count is taken as zero. Converted directly, -1 would become an enormous size.
  const std::size_t param_count = record.param_count > 0 ? static_cast<std::size_t>(record.param_count) : 0;
  std::vector<KelapiClassParamRecord> params(param_count);
  r = client_.get_class_params(record.class_number, params.data());
  if (r != KELAPI_OK) {
    log_line("ERROR: KelapiGetClassParamsEx failed %d.", static_cast<int>(r));
    return;
  }
  for (const KelapiClassParamRecord& p : params) {
    cls.add_param(p);
    // add_column returns the existing column for a name already known. Classes whose parameters
    // share a name therefore share one column.
    tables_.values.add_column(field_text(p.db_name));
  }
  margin_.book_rule_file(cls);
  margin_.add_class(cls);
  if (windows_ != nullptr) windows_->broadcast_new_class(cls);
  // With the global filter on, only the first entry matching this class's number is applied. The
  // class filter is then sent either way.
  if (settings_.global_filter != 0) {
    for (const FilterEntry& e : filter_entries_) {
      if (e.class_number == static_cast<int32_t>(cls.record.class_number)) {
        apply_filter_entry(cls, e);
        break;
      }
    }
  }
  apply_class_filter(cls);
  log_line("Received %d securities.", static_cast<int>(cls.securities.size()));
}

// Unknown securities and failed reads are ignored, and nothing changes. The windows receive the
// new quotes together with the previous ones still in `sec->prices`. Only after that are the old
// quotes replaced and the library's buffer freed.
void DataFeedManager::on_price(uint32_t class_number, uint32_t security_number) {
  SecurityRecord* sec = tables_.find_security(class_number, security_number);
  if (sec == nullptr) return;
  uint16_t count = 0;
  KelapiPriceRecord* records = nullptr;
  if (client_.get_price(class_number, security_number, &count, &records) != KELAPI_OK) return;
  // A null buffer is treated as no quotes, whatever count was returned.
  const std::span<const KelapiPriceRecord> now(records, records != nullptr ? count : 0);
  if (windows_ != nullptr) {
    windows_->fan_out_quotes(static_cast<int32_t>(class_number), static_cast<int32_t>(security_number), now,
                          sec->prices);
  }
  sec->prices.assign(now.begin(), now.end());
  client_.free(records);
}

// Values whose name is not one of the class's parameters are skipped in both stores. The windows
// still receive the whole array.
void DataFeedManager::on_values(const KelapiDataEvent& header) {
  ClassRecord* cls = tables_.find_class(header.class_number);
  SecurityRecord* sec = cls != nullptr ? cls->find_security(header.security_number) : nullptr;
  if (sec == nullptr || header.values == nullptr) return;
  const std::span<const KelapiValueRecord> values(header.values, header.count);
  for (const KelapiValueRecord& v : values) {
    const KelapiClassParamRecord* param = cls->find_param(field_text(v.db_name));
    if (param == nullptr) continue;
    sec->values[param->param_number] = v.value;
    tables_.values.set_value(sec->value_row, field_text(param->db_name), v.value);
  }
  if (windows_ != nullptr) windows_->fan_out_values(*cls, *sec, values);
}

}  // namespace kelda::terminal
