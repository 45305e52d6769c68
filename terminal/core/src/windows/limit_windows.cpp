// The limits and positions windows, in normal and transposed orientation.
#include "terminal/limit_windows.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "terminal/data_feed_manager.h"
#include "terminal/table_cells.h"
#include "terminal/tables.h"
#include "terminal/text_log.h"

namespace kelda::terminal {
namespace {

// The column codes of the four kinds. They are the codes the window-table
// file keeps, so their values never change.
// Money limits; codes 5 to 12 are the balance columns.
namespace money_column {
// Codes 1 to 4; the balance columns continue from 5.
enum : int32_t { firm = 1, currency, group, client };
}  // namespace money_column

// Securities limits; codes 5 to 12 are the balance columns.
namespace depo_column {
enum : int32_t { firm = 1, security, account, client };
}  // namespace depo_column

// The last eight columns the money and securities limits share.
namespace balance_column {
// Codes 5 to 12, in the order with_balance_columns appends them.
enum : int32_t { opening_balance = 5, opening_limit, current_balance, current_limit, locked, total, available,
    balance };
}  // namespace balance_column

// Futures limits.
namespace futures_limit_column {
enum : int32_t { firm = 1, account, type, previous_limit, open_limit, current_net, planned_net, variation_margin };
}  // namespace futures_limit_column

// Futures holdings.
namespace holding_column {
enum : int32_t { firm = 1, account, security, opening_net, current_net, variation_margin };
}  // namespace holding_column

// Row numbers and column titles as wide text.
std::u16string number_text(int n) { return to_wide(std::to_string(n)); }

// Money and securities limits share their last eight columns: the opening
// balance and limit, the current balance and limit, the locked part and
// three sums.
std::string balance_cell(int code, double opening_balance, double opening_limit, double current_balance,
                         double current_limit, double locked, int decimals) {
  // The last three columns are sums. For example, a current balance of 100, a current limit of 50,
  // 30 locked and an opening limit of 20 give a total of 150, 120 available and a balance of 130.
  // Any code outside 5 to 12 gives an empty cell.
  switch (code) {
    case balance_column::opening_balance: return cell_real(opening_balance, decimals);
    case balance_column::opening_limit: return cell_real(opening_limit, decimals);
    case balance_column::current_balance: return cell_real(current_balance, decimals);
    case balance_column::current_limit: return cell_real(current_limit, decimals);
    case balance_column::locked: return cell_real(locked, decimals);
    case balance_column::total: return cell_real(current_balance + current_limit, decimals);
    case balance_column::available: return cell_real(current_balance + current_limit - locked, decimals);
    case balance_column::balance: return cell_real(current_balance + current_limit - opening_limit, decimals);
    default: return {};
  }
}

// A limits kind's four leading columns followed by the eight balance columns.
std::vector<ColumnDesc> with_balance_columns(std::initializer_list<ColumnDesc> leading) {
  // Copies the four leading columns and appends the eight balance columns in code order, each
  // flagged true like the numeric futures columns.
  std::vector<ColumnDesc> all(leading);
  for (const ColumnDesc& d : {column(balance_column::opening_balance, true, "Вход. остаток"),
                              column(balance_column::opening_limit, true, "Вход. лимит"),
                              column(balance_column::current_balance, true, "Тек. остаток"),
                              column(balance_column::current_limit, true, "Тек. лимит"),
                              column(balance_column::locked, true, "Заблокировано"),
                              column(balance_column::total, true, "Всего"),
                              column(balance_column::available, true, "Доступно"),
                              column(balance_column::balance, true, "Баланс")}) {
    all.push_back(d);
  }
  return all;
}

// Gives each row's raw record pointer as an LPARAM. List items carry these pointers, and each
// kind's cell_text casts them back to its record type.
template <typename Rows>
std::vector<LPARAM> records_of(const Rows& rows) {
  std::vector<LPARAM> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(reinterpret_cast<LPARAM>(r.get()));
  return out;
}

// Names for futures limit types 0 to 5; any other type gives an empty name.
const char* futures_limit_type(int type) {
  switch (type) {
    case 0: return "Рубли";
    case 1: return "Залоговые рубли";
    case 2: return "Всего";
    case 3: return "Клиринговые рубли";
    case 4: return "Клиринговые залоговые рубли";
    case 5: return "Лимит открытых позиций по спотам базового актива";
    default: return "";
  }
}

}  // namespace

// can_transpose_ says whether the vertical-limits setting applies at all. The money and securities
// kinds pass true, the futures kinds false.
LimitRowsWnd::LimitRowsWnd(int kind, bool can_transpose, std::vector<ColumnDesc> descriptors)
    : TableWnd(kind, std::move(descriptors)), can_transpose_(can_transpose) {}

// The window is transposed only when the kind allows it, a manager exists and vertical_limits is
// set.
bool LimitRowsWnd::wants_transposed() const {
  DataFeedManager* m = manager();
  return can_transpose_ && m != nullptr && m->settings().vertical_limits;
}

// Saves the widths of the list as it stands, before it is rebuilt. Without a switch, the list's
// orientation matches the setting: transposed widths go to transposed_widths_ and normal widths to
// the layout. After a switch to transposed, the old normal widths still go to the layout. After a
// switch to normal, the transposed widths are dropped, as on_message already cleared them.
void LimitRowsWnd::keep_widths_before_rebuild() {
  const ui::ListViewControl lv = list();
  const int columns = lv.column_count();
  const bool now_transposed = wants_transposed();
  if (just_switched_ && !now_transposed) return;
  if (!just_switched_ && now_transposed) {
    transposed_widths_.clear();
    for (int i = 0; i < columns; ++i) transposed_widths_.push_back(lv.column_width(i));
    return;
  }
  // The layout keeps widths for list columns 0 to kMaxTableColumns; any further columns are not
  // kept.
  for (int i = 0; i < columns && i <= kMaxTableColumns; ++i) {
    layout().width[static_cast<std::size_t>(i)] = lv.column_width(i);
  }
}

// The order matters. The layout is applied, and widths are captured only when no layout block is
// given. Then items and columns are cleared, the orientation is chosen and the list is rebuilt.
// Clearing just_switched_ last makes the next rebuild treat the list as matching the setting.
void LimitRowsWnd::rebuild_columns(const TableLayout* block) {
  apply_layout(block);
  if (block == nullptr) keep_widths_before_rebuild();
  list().delete_all_items();
  remove_columns(false);
  transposed_ = wants_transposed();
  if (transposed_) {
    build_transposed();
  } else {
    insert_layout_columns();
    refill();
  }
  just_switched_ = false;
}

// In transposed form each shown column descriptor becomes a list row, and each record becomes a
// list column from index 1. Column 0 holds the names.
void LimitRowsWnd::build_transposed() {
  const ui::ListViewControl lv = list();
  // A saved width below 1 counts as no width.
  const bool saved_width = !transposed_widths_.empty() && transposed_widths_[0] >= 1;
  lv.insert_column(0, u"", saved_width ? transposed_widths_[0] : data_width(), ui::lvcfmt::left);
  for (int k = 0; k < layout().shown_count; ++k) {
    const ColumnDesc& d = descriptors()[static_cast<std::size_t>(layout().desc_index[static_cast<std::size_t>(k)])];
    lv.insert_item(k, to_wide(field_text(d.name)));
  }
  // The names' column is as wide as its longest name unless the user gave
  // it a width: cut to the data width, "Вход. остаток" and "Вход. лимит"
  // would read alike.
  if (!saved_width) {
    // A width of -1 asks the list view to size the column to its contents.
    lv.set_column_width(0, -1);
    if (lv.column_width(0) < data_width()) lv.set_column_width(0, data_width());
  }
  refill();
}

// Adds every current record as new, in the order the table holds them.
void LimitRowsWnd::refill() {
  const std::vector<LPARAM> records = table_records();
  for (std::size_t i = 0; i < records.size(); ++i) set_limit_row(records[i], static_cast<int>(i), true);
}

// Record columns are titled with their list index, which is their 1-based record number. Starting
// no lower than 1 keeps the names column untitled.
void LimitRowsWnd::retitle_from(int first_column) {
  const int columns = list().column_count();
  for (int c = first_column < 1 ? 1 : first_column; c < columns; ++c) {
    set_list_column_title(list_hwnd(), c, number_text(c));
  }
}

// Shows one record at an index: as column index+1 when transposed, as row index otherwise. A new
// record may go at the end, so the index may equal the count, but an update must hit an existing
// slot. For example, with 3 list columns (names plus 2 records), a new record at index 2 gives
// column 3 and is accepted, while an update at index 2 is logged and ignored.
void LimitRowsWnd::set_limit_row(LPARAM record, int index, bool is_new) {
  const ui::ListViewControl lv = list();
  if (transposed_) {
    const int columns = lv.column_count();
    const int c = index + 1;
    if (index < 0 || c > (is_new ? columns : columns - 1)) {
      log_line("ERROR: Limit column %d is outside the table (%d columns); ignored.", c, columns);
      return;
    }
    const std::size_t at = static_cast<std::size_t>(c);
    const bool saved_width = at < transposed_widths_.size() && transposed_widths_[at] >= 1;
    if (is_new) {
      lv.insert_column(c, number_text(c), saved_width ? transposed_widths_[at] : data_width(), ui::lvcfmt::right);
      // Inserting shifts the later record columns right by one, so their titles are rewritten to
      // their new numbers.
      retitle_from(c + 1);
    }
    for (int k = 0; k < layout().shown_count; ++k) {
      lv.set_item_text(k, c, to_wide(cell_text(record, layout().code[static_cast<std::size_t>(k)])));
    }
    // A new record's column without a width of its own is as wide as its
    // widest figure (a money amount of seven digits and two decimals does
    // not fit the usual data width), never narrower than that width.
    if (is_new && !saved_width) {
      lv.set_column_width(c, -1);
      if (lv.column_width(c) < data_width()) lv.set_column_width(c, data_width());
    }
    return;
  }
  // Normal orientation: the record is a list row.
  const int rows = lv.item_count();
  if (index < 0 || index > (is_new ? rows : rows - 1)) {
    log_line("ERROR: Limit row %d is outside the table (%d rows); ignored.", index, rows);
    return;
  }
  if (is_new) {
    // The item's data is the record pointer. Later rows are renumbered because the insert moved
    // them down.
    lv.insert_item(index, number_text(index + 1), record);
    renumber_from(index + 1);
  }
  set_row_cells(index, record);
}

// Removes a record. When transposed, it removes column index+1 and never the names column;
// otherwise it removes row index. Numbers after it are rewritten, and an index out of range does
// nothing.
void LimitRowsWnd::remove_limit_row(int index) {
  const ui::ListViewControl lv = list();
  if (transposed_) {
    if (index < 0 || index + 1 >= lv.column_count()) return;
    lv.delete_column(index + 1);
    retitle_from(index + 1);
    return;
  }
  if (index < 0 || index >= lv.item_count()) return;
  lv.delete_item(index);
  renumber_from(index);
}

// When transposed, the records are columns. They are deleted from the right down to column 1,
// which keeps the names column and its rows.
void LimitRowsWnd::clear_rows() {
  if (!transposed_) return TableWnd::clear_rows();
  const ui::ListViewControl lv = list();
  for (int c = lv.column_count() - 1; c >= 1; --c) lv.delete_column(c);
}

// When transposed, the widths are kept in list order, the names column's width first, which is how
// build_transposed and set_limit_row index them.
void LimitRowsWnd::keep_widths_for_setup() {
  if (!transposed_) return TableWnd::keep_widths_for_setup();
  const ui::ListViewControl lv = list();
  transposed_widths_.clear();
  for (int i = 0; i < lv.column_count(); ++i) transposed_widths_.push_back(lv.column_width(i));
}

LRESULT LimitRowsWnd::on_message(UINT msg, WPARAM wparam, LPARAM lparam) {
  // A switch of the vertical-limits setting drops the saved transposed widths and marks
  // just_switched_, so the rebuild knows the list is in the opposite orientation. Kinds that
  // cannot transpose pass the message to the base handler.
  if (msg == UM_VERTLIMITS && can_transpose_) {
    transposed_widths_.clear();
    just_switched_ = true;
    rebuild_columns(nullptr);
    return 1;
  }
  return TableWnd::on_message(msg, wparam, lparam);
}

// ---- the four kinds ----

MoneyLimitsWnd::MoneyLimitsWnd()
    : LimitRowsWnd(kind::money_limits, true,
                   with_balance_columns({column(money_column::firm, false, "Фирма"),
                                         column(money_column::currency, false, "Валюта"),
                                         column(money_column::group, false, "Группа"),
                                         column(money_column::client, false, "Код клиента")})) {}

// The record is a KelapiMoneyLimitRecordEx. Codes 5 to 12 go to balance_cell with two decimals.
std::string MoneyLimitsWnd::cell_text(LPARAM record, int code) const {
  const auto& r = *reinterpret_cast<const KelapiMoneyLimitRecordEx*>(record);
  switch (code) {
    case money_column::firm: return std::string(field_text(r.firm));
    case money_column::currency: return std::string(field_text(r.currency));
    case money_column::group: return std::string(field_text(r.tag));
    case money_column::client: return std::string(field_text(r.client));
    default:
      return balance_cell(code, r.opening_balance, r.opening_limit, r.current_balance, r.current_limit, r.locked, 2);
  }
}

// Gives no records while there is no manager.
std::vector<LPARAM> MoneyLimitsWnd::table_records() const {
  DataFeedManager* m = manager();
  return m != nullptr ? records_of(m->tables().money_limits) : std::vector<LPARAM>{};
}

DepoLimitsWnd::DepoLimitsWnd()
    : LimitRowsWnd(kind::depo_limits, true,
                   with_balance_columns({column(depo_column::firm, false, "Фирма"),
                                         column(depo_column::security, false, "Бумага"),
                                         column(depo_column::account, false, "Счет"),
                                         column(depo_column::client, false, "Код клиента")})) {}

std::string DepoLimitsWnd::cell_text(LPARAM record, int code) const {
  // The record is a DepoLimitRow: the raw limit plus a security name, shown cut to 255 characters.
  // The quantities are shown without decimals.
  const auto& row = *reinterpret_cast<const DepoLimitRow*>(record);
  const KelapiDepoLimitRecordEx& r = row.record;
  switch (code) {
    case depo_column::firm: return std::string(field_text(r.firm));
    case depo_column::security: return row.name.substr(0, 255);
    case depo_column::account: return std::string(field_text(r.account));
    case depo_column::client: return std::string(field_text(r.client));
    // The record's quantities in order: current balance, current limit,
    // locked, ..., opening balance, opening limit.
    default: return balance_cell(code, r.quantity1, r.quantity2, r.quantity3, r.quantity4, r.quantity5, 0);
  }
}

std::vector<LPARAM> DepoLimitsWnd::table_records() const {
  DataFeedManager* m = manager();
  return m != nullptr ? records_of(m->tables().depo_limits) : std::vector<LPARAM>{};
}

FuturesLimitsWnd::FuturesLimitsWnd()
    : LimitRowsWnd(kind::futures_limits, false,
                   {column(futures_limit_column::firm, false, "Фирма"),
                    column(futures_limit_column::account, false, "Торговый счет"),
                    column(futures_limit_column::type, false, "Тип лимита"),
                    column(futures_limit_column::previous_limit, true, "Пред. откр. лимит"),
                    column(futures_limit_column::open_limit, true, "Открыт. лимит"),
                    column(futures_limit_column::current_net, true, "Тек.чист.поз."),
                    column(futures_limit_column::planned_net, true, "План.чист.поз."),
                    column(futures_limit_column::variation_margin, true, "Вариац. маржа")}) {}

// The record is a KelapiFuturesLimitRecordEx. Amounts have two decimals, and any unknown code
// gives an empty cell.
std::string FuturesLimitsWnd::cell_text(LPARAM record, int code) const {
  const auto& r = *reinterpret_cast<const KelapiFuturesLimitRecordEx*>(record);
  switch (code) {
    case futures_limit_column::firm: return std::string(field_text(r.firm));
    case futures_limit_column::account: return std::string(field_text(r.account));
    case futures_limit_column::type: {
      // The six type names are converted to cp1251 once, on first use. A type outside 0 to 5 gives
      // an empty cell.
      static const std::string types[6] = {cp1251(futures_limit_type(0)), cp1251(futures_limit_type(1)),
                                           cp1251(futures_limit_type(2)), cp1251(futures_limit_type(3)),
                                           cp1251(futures_limit_type(4)), cp1251(futures_limit_type(5))};
      return r.type >= 0 && r.type < 6 ? types[r.type] : std::string();
    }
    // The record's doubles: the 2nd is the open-positions limit, the 3rd the
    // planned and the 4th the current net positions, the 5th the previous
    // limit, the 7th the variation margin.
    case futures_limit_column::previous_limit: return cell_real(r.l1, 2);
    case futures_limit_column::open_limit: return cell_real(r.l2, 2);
    case futures_limit_column::current_net: return cell_real(r.l3, 2);
    case futures_limit_column::planned_net: return cell_real(r.l4, 2);
    case futures_limit_column::variation_margin: return cell_real(r.l5, 2);
    default: return {};
  }
}

std::vector<LPARAM> FuturesLimitsWnd::table_records() const {
  DataFeedManager* m = manager();
  return m != nullptr ? records_of(m->tables().futures_limits) : std::vector<LPARAM>{};
}

FuturesHoldingsWnd::FuturesHoldingsWnd()
    : LimitRowsWnd(
          kind::futures_holdings, false,
          {column(holding_column::firm, false, "Фирма"), column(holding_column::account, false, "Торговый счет"),
           column(holding_column::security, false, "Бумага"),
           column(holding_column::opening_net, true, "Вход.чист.поз."),
           column(holding_column::current_net, true, "Тек.чист.поз."),
           column(holding_column::variation_margin, true, "Вариац. маржа")}) {}

// The record is a KelapiFuturesHoldingRecordEx. Net positions are shown as integers and the margin
// with two decimals.
std::string FuturesHoldingsWnd::cell_text(LPARAM record, int code) const {
  const auto& r = *reinterpret_cast<const KelapiFuturesHoldingRecordEx*>(record);
  switch (code) {
    case holding_column::firm: return std::string(field_text(r.firm));
    case holding_column::account: return std::string(field_text(r.account));
    case holding_column::security: return std::string(field_text(r.security));
    // The opening net position is the record's fifth word, the current one
    // its eighth; the variation margin its fourth double.
    case holding_column::opening_net: return cell_integer(r.h2);
    case holding_column::current_net: return cell_integer(r.h5);
    case holding_column::variation_margin: return cell_real(r.e2, 2);
    default: return {};
  }
}

// Gives no records while there is no manager.
std::vector<LPARAM> FuturesHoldingsWnd::table_records() const {
  DataFeedManager* m = manager();
  return m != nullptr ? records_of(m->tables().futures_holdings) : std::vector<LPARAM>{};
}

}  // namespace kelda::terminal
