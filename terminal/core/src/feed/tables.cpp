// The terminal's tables and the value table.
#include "terminal/tables.h"

#include "terminal/text_log.h"

namespace kelda::terminal {

// Changes only ASCII a to z. Other bytes, including multibyte text, are left as they are, so
// "ab1é" becomes "AB1é".
std::string upper_latin(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ClassRecord::code() const { return std::string(field_text(record.code)); }

SecurityRecord* ClassRecord::find_security(uint32_t number) const {
  const auto it = security_by_number.find(number);
  return it == security_by_number.end() ? nullptr : it->second;
}

SecurityRecord* ClassRecord::find_security(const std::string& code) const {
  const auto it = securities.find(code);
  return it == securities.end() ? nullptr : it->second.get();
}

// The name is uppercased before lookup, so matching ignores Latin case. The name leads to a
// parameter number, and that number leads to the record.
const KelapiClassParamRecord* ClassRecord::find_param(std::string_view name) const {
  const auto it = param_by_name.find(upper_latin(name));
  if (it == param_by_name.end()) return nullptr;
  const auto p = params.find(it->second);
  return p == params.end() ? nullptr : &p->second;
}

// A parameter with the same number replaces the stored record. For a name, though, emplace keeps
// the first number, so a later parameter with that name and another number cannot be found by
// name.
void ClassRecord::add_param(const KelapiClassParamRecord& param) {
  params[param.param_number] = param;
  param_by_name.emplace(upper_latin(field_text(param.db_name)), param.param_number);
}

// The new row has one zero cell for each existing column, and its index is returned.
int32_t ValueTable::add_row() {
  cells_.emplace_back(names_.size(), 0.0);
  return static_cast<int32_t>(cells_.size()) - 1;
}

// Only the first 16 characters, uppercased, are compared. Names that differ only after that share
// one column. An unknown name gives -1.
int32_t ValueTable::find_column(std::string_view name) const {
  const auto it = index_.find(upper_latin(name.substr(0, 16)));
  return it == index_.end() ? -1 : it->second;
}

// The name is stored cut to 16 characters, keeping its case. Every existing row gains a zero cell,
// so all rows stay as wide as the column list.
int32_t ValueTable::add_column(std::string_view name) {
  const int32_t found = find_column(name);
  if (found >= 0) return found;
  const std::string stored(name.substr(0, 16));
  names_.push_back(stored);
  const int32_t column = static_cast<int32_t>(names_.size()) - 1;
  index_.emplace(upper_latin(stored), column);
  for (std::vector<double>& row : cells_) row.push_back(0.0);
  return column;
}

void ValueTable::set_value(int32_t row, std::string_view name, double value) {
  const int32_t column = find_column(name);
  // A bad row or an unknown column is ignored without notice.
  if (row < 0 || row >= rows() || column < 0) return;
  cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = value;
}

double ValueTable::get_value(int32_t row, int32_t column) const {
  // Out-of-range cells read as 0.0, which cannot be told apart from a stored zero.
  if (row < 0 || row >= rows() || column < 0 || column >= columns()) return 0.0;
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// Only the rows go. Column names and their index remain, so rows added afterwards have the old
// width.
void ValueTable::clear() { cells_.clear(); }

ClassRecord* Tables::find_class(uint32_t number) const {
  const auto it = class_by_number.find(number);
  return it == class_by_number.end() ? nullptr : it->second;
}

ClassRecord* Tables::find_class(const std::string& code) const {
  const auto it = classes.find(code);
  return it == classes.end() ? nullptr : it->second.get();
}

SecurityRecord* Tables::find_security(uint32_t class_number, uint32_t security_number) const {
  const ClassRecord* cls = find_class(class_number);
  return cls == nullptr ? nullptr : cls->find_security(security_number);
}

// Each index map is cleared before the container that owns its records, so no map entry is left
// pointing at a freed record. The value table keeps its columns.
void Tables::clear() {
  class_by_number.clear();
  classes.clear();
  account_by_number.clear();
  accounts.clear();
  trades.clear();
  order_by_number.clear();
  orders.clear();
  stop_order_by_number.clear();
  stop_orders.clear();
  money_limits.clear();
  depo_limits.clear();
  futures_limits.clear();
  futures_holdings.clear();
  news.clear();
  values.clear();
}

}  // namespace kelda::terminal
