// The current-parameters window: binding rows and columns to the data
// manager's classes, the cells, the subscriptions and the tap-and-hold menu.
#include "terminal/data_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "terminal/data_feed_manager.h"
#include "terminal/instrument_pickers.h"
#include "terminal/layout_files.h"
#include "terminal/table_window.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/market_windows.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "ui/controls.h"
#include "ui/menu.h"
#include "ui/screen.h"
#include "ui/services.h"

namespace kelda::terminal {
namespace {

// Control id of the report list. The command ids below are the values the tap-and-hold menu
// returns, and on_list_hold dispatches them.
constexpr UINT kListId = 101;
constexpr UINT kCmdDeleteRow = 115;
constexpr UINT kCmdRowList = 116;
constexpr UINT kCmdAddRow = 117;
constexpr UINT kCmdAddParam = 118;
constexpr UINT kCmdParamList = 119;

// Compares database names without regard to Latin letter case, so "LAST" and "last" name the same
// parameter. on_values uses it to match incoming values to columns, and add_params uses it to
// refuse a duplicate column.
bool same_name(std::string_view a, std::string_view b) { return upper_latin(a) == upper_latin(b); }

// Builds one column from a database name, a short title and a pixel width. Both names go into the
// column's fixed-size char fields.
TableSetColumn make_column(std::string_view db_name, std::string_view short_name, int width) {
  TableSetColumn c;
  c.width = width;
  copy_text(c.db_name, db_name);
  copy_text(c.short_name, short_name);
  return c;
}

int scaled_width(int width) { return static_cast<int>(width * ui::scale_x()); }

// The limit message with its "%d" replaced by the limit.
void show_limit_message(ui::Hwnd owner, std::u16string text, int limit) {
  // Only the first "%d" is replaced. The text is taken by value so it can be edited in place.
  const std::size_t at = text.find(u"%d");
  if (at != std::u16string::npos) text.replace(at, 2, to_wide(std::to_string(limit)));
  ui::message_box(owner, text, u"Error", ui::mb::ok | ui::mb::icon_error);
}

}  // namespace

// Declared ahead of its definition at the end of the file because restore_state needs it.
ParamTableSet read_data_columns(const std::string& tcf);

// The caption reads "name [class]" when class names are wanted, else the name alone. snprintf cuts
// either form to the caption field and keeps it terminated.
void format_row_caption(TableSetRow& row, std::string_view security_name, std::string_view class_name, bool with_class) {
  const std::string name(security_name);
  if (with_class) {
    std::snprintf(row.caption, sizeof row.caption, "%s [%s]", name.c_str(), std::string(class_name).c_str());
  } else {
    std::snprintf(row.caption, sizeof row.caption, "%s", name.c_str());
  }
}

std::string format_param_value(const KelapiClassParamRecord& param, const KelapiSecurityRecord& sec, double value) {
  char text[64] = "";
  // A list index, a time or a date is the value made whole: one that no
  // integer holds (a damaged or hostile value) shows nothing.
  if ((param.flags & (0x1 | 0x2 | 0x40)) != 0 && !(std::fabs(value) < 1e15)) return {};
  // A list parameter: enum_desc holds names separated by '|', and the value is an index into them.
  // For example, "a|b|c" with 1.0 skips one bar and returns "b", while 3.0 runs out of bars on the
  // third step and returns empty. The last name has no bar after it, so find gives npos and substr
  // reads to the end.
  if ((param.flags & 0x2) != 0) {
    const std::string_view list = field_text(param.enum_desc);
    const long wanted = static_cast<long>(value);
    if (wanted < 0) return {};
    std::size_t start = 0;
    for (long i = 0; i < wanted; ++i) {
      const std::size_t bar = list.find('|', start);
      if (bar == std::string_view::npos) return {};
      start = bar + 1;
    }
    return std::string(list.substr(start, list.find('|', start) - start));
  }
  // Times and dates pack three fields into one decimal number. For example, 93015 splits into 9,
  // 30 and 15 and prints "09:30:15". The date form prints the leading part with four digits.
  const long whole = static_cast<long>(value);
  if ((param.flags & 0x1) != 0) {
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", whole / 10000, whole / 100 % 100, whole % 100);
  } else if ((param.flags & 0x40) != 0) {
    std::snprintf(text, sizeof text, "%04ld %02ld %02ld", whole / 10000, whole / 100 % 100, whole % 100);
  } else {
    // Any other value is a real. Flag 0x4 takes the precision from the security's scale instead of
    // the parameter's own, and the separators and grouping come from the user's settings.
    const Settings& s = manager()->settings();
    const int precision = (param.flags & 0x4) != 0 ? sec.scale : param.scale;
    format_real(text, sizeof text, value, precision, s.decimal_separator, s.group_separator, s.digit_grouping);
  }
  return text;
}

// The stored counts are set to what rows() and columns() report for the copied set.
DataWnd::DataWnd(const ParamTableSet& set) : ListWindow(kind::current_params), set_(set) {
  set_.row_count = set_.rows();
  set_.column_count = set_.columns();
}

DataWnd::~DataWnd() {
  if (hwnd()) destroy();
}

// List column 0 holds the row captions, and parameter k lives in list column k+1. That is why
// every cell and title access below adds one to the column index.
bool DataWnd::on_create() {
  adopt_list(create_report_list(hwnd(), kListId, ui::lvs::no_sort_header), kListId);
  const ui::ListViewControl lv{list()};
  lv.insert_column(0, u"", scaled_width(60));
  // A set without columns, such as a new window with nothing saved, gets four default parameters:
  // bid, offer, last and lastchange, each 70 wide.
  if (set_.columns() == 0) {
    const int w = 70;
    set_.column[0] = make_column("bid", cp1251("Спрос"), w);
    set_.column[1] = make_column("offer", cp1251("Предл."), w);
    set_.column[2] = make_column("last", cp1251("Цена послед."), w);
    set_.column[3] = make_column("lastchange", cp1251("% измен.закр."), w);
    set_.column_count = 4;
  }
  // The saved caption width replaces the scaled 60 used at insertion.
  lv.set_column_width(0, set_.caption_width);
  insert_param_columns();
  rebuild_items();
  // Every class in the manager's tables is bound with filling and filter application on, so rows
  // already known get their ids, captions and current values.
  bind_all(true, true);
  return true;
}

// Inserts one right-aligned list column per parameter after the caption column, titled with its
// short name and sized to its stored width.
void DataWnd::insert_param_columns() {
  const ui::ListViewControl lv{list()};
  for (int k = 0; k < set_.columns(); ++k) {
    const TableSetColumn& c = set_.column[k];
    lv.insert_column(k + 1, to_wide(field_text(c.short_name)), c.width, ui::lvcfmt::right);
  }
}

// Each item's data is its row index in set_. delete_selected_row renumbers the data to keep this
// true.
void DataWnd::rebuild_items() {
  const ui::ListViewControl lv{list()};
  lv.delete_all_items();
  for (int i = 0; i < set_.rows(); ++i) {
    lv.insert_item(i, to_wide(field_text(set_.row[i].caption)), i);
  }
}

void DataWnd::set_cell(int row, int column, const std::string& text) {
  ui::ListViewControl{list()}.set_item_text(row, column + 1, to_wide(text));
}

// Fills a row from the values the security already holds. A column whose parameter the class
// lacks, or whose value has not arrived, keeps its old text.
void DataWnd::fill_row(int index, const ClassRecord& cls, const SecurityRecord& sec) {
  for (int k = 0; k < set_.columns(); ++k) {
    const KelapiClassParamRecord* p = cls.find_param(field_text(set_.column[k].db_name));
    if (p == nullptr) continue;
    const auto value = sec.values.find(p->param_number);
    if (value != sec.values.end()) set_cell(index, k, format_param_value(*p, sec.record, value->second));
  }
}

// Binds every row of one class. It writes the class and security numbers into the row, rewrites
// the caption, optionally fills the cells, and finally gives the manager the lists of wanted
// parameters and securities. A row whose security the class does not know keeps its old ids.
void DataWnd::bind_class(ClassRecord& cls, bool fill, bool apply) {
  DataFeedManager& m = *manager();
  const std::string code = cls.code();
  std::vector<uint32_t> secs;
  for (int i = 0; i < set_.rows(); ++i) {
    TableSetRow& row = set_.row[i];
    // Rows are matched to the class by code text, not by number. The numbers are only known after
    // this match.
    if (field_text(row.class_code) != code) continue;
    const SecurityRecord* sec = cls.find_security(std::string(field_text(row.security_code)));
    if (sec == nullptr) continue;
    row.class_id = static_cast<int32_t>(cls.record.class_number);
    row.security_id = static_cast<int32_t>(sec->record.security_number);
    format_row_caption(row, field_text(sec->record.name), field_text(cls.record.name), m.settings().class_names);
    ui::ListViewControl{list()}.set_item_text(i, 0, to_wide(field_text(row.caption)));
    if (fill) fill_row(i, cls, *sec);
    secs.push_back(sec->record.security_number);
  }
  std::vector<int16_t> params;
  // Parameters are collected only when some row belongs to this class. A class with no rows here
  // therefore gets two empty lists.
  if (!secs.empty()) {
    for (int k = 0; k < set_.columns(); ++k) {
      TableSetColumn& c = set_.column[k];
      const KelapiClassParamRecord* p = cls.find_param(field_text(c.db_name));
      if (p == nullptr) continue;
      // Column titles are refreshed from the class's own short names on each bind.
      copy_text(c.short_name, field_text(p->short_name));
      set_list_column_title(list(), k + 1, to_wide(field_text(c.short_name)));
      params.push_back(static_cast<int16_t>(p->param_number));
    }
  }
  m.set_window_filter_lists(cls, std::move(params), std::move(secs));
  // The class filter is applied from here only when global_filter is zero.
  if (apply && m.settings().global_filter == 0) m.apply_class_filter(cls);
}

void DataWnd::bind_all(bool fill, bool apply) {
  for (auto& [code, cls] : manager()->tables().classes) bind_class(*cls, fill, apply);
}

// Handles a batch of new values. It finds the row by the numeric ids bind_class stored, then finds
// each value's column by case-insensitive database name. A value that matches no column, or whose
// parameter the class lacks, is skipped.
void DataWnd::on_values(const ClassRecord& cls, const SecurityRecord& sec, std::span<const KelapiValueRecord> values) {
  const TableSetRow* rows_end = set_.row + set_.rows();
  const TableSetRow* rows_begin = set_.row;
  const auto row = std::find_if(rows_begin, rows_end, [&](const TableSetRow& r) {
    return r.class_id == static_cast<int32_t>(cls.record.class_number) &&
           r.security_id == static_cast<int32_t>(sec.record.security_number);
  });
  if (row == rows_end) return;
  // The pointer difference is the row index, which is also the list item index because items
  // follow row order.
  const int index = static_cast<int>(row - set_.row);
  const TableSetColumn* columns_end = set_.column + set_.columns();
  const TableSetColumn* columns_begin = set_.column;
  for (const KelapiValueRecord& v : values) {
    const std::string_view name = field_text(v.db_name);
    const auto column = std::find_if(columns_begin, columns_end,
                                     [&](const TableSetColumn& c) { return same_name(field_text(c.db_name), name); });
    if (column == columns_end) continue;
    const KelapiClassParamRecord* p = cls.find_param(name);
    if (p == nullptr) continue;
    set_cell(index, static_cast<int>(column - set_.column), format_param_value(*p, sec.record, v.value));
  }
}

// Rewrites the caption of every row whose ids still resolve, for instance after the class-name
// setting changes. A row with a negative id, or with a class or security no longer in the tables,
// keeps its caption.
void DataWnd::rewrite_captions() {
  const Tables& t = manager()->tables();
  for (int i = 0; i < set_.rows(); ++i) {
    TableSetRow& row = set_.row[i];
    const ClassRecord* cls = row.class_id >= 0 ? t.find_class(static_cast<uint32_t>(row.class_id)) : nullptr;
    const SecurityRecord* sec =
        cls != nullptr && row.security_id >= 0 ? cls->find_security(static_cast<uint32_t>(row.security_id))
                                                   : nullptr;
    if (sec == nullptr) continue;
    format_row_caption(row, field_text(sec->record.name), field_text(cls->record.name),
                       manager()->settings().class_names);
    ui::ListViewControl{list()}.set_item_text(i, 0, to_wide(field_text(row.caption)));
  }
}

// Removes the selected item and moves the later rows in set_ down one place. It then renumbers
// item data so each item still names its row, and rebinds without filling so the manager gets the
// shorter lists.
void DataWnd::delete_selected_row() {
  const ui::ListViewControl lv{list()};
  const int item = lv.next_item(-1, ui::lvni::selected);
  if (item < 0 || item >= set_.rows()) return;
  lv.delete_item(item);
  // Copying leftward over overlapping ranges is allowed for std::copy because the destination
  // starts before the source.
  std::copy(set_.row + item + 1, set_.row + set_.rows(), set_.row + item);
  --set_.row_count;
  for (int i = item; i < lv.item_count(); ++i) lv.set_item_data(i, i);
  bind_all(false, true);
}

// Appends the securities chosen in the dialog as new rows. Codes the class does not know and rows
// already present (same class and security code) are skipped. It stops with a message once
// kTableSetMax rows exist.
void DataWnd::add_securities() {
  AddTableItemDlg dlg(true);
  // The dialog's loop may have closed the window (an exit signal).
  if (dlg.do_modal(hwnd()) != ui::id::ok || !hwnd()) return;
  // Looked up after the dialog: the tables may have been cleared while it was open.
  const ClassRecord* cls = dlg.find_chosen_class();
  if (cls == nullptr) return;
  const ui::ListViewControl lv{list()};
  for (const std::string& key : dlg.codes()) {
    const SecurityRecord* sec = cls->find_security(key);
    if (sec == nullptr) continue;
    if (set_.rows() >= kTableSetMax) {
      show_limit_message(hwnd(), u"Можно выбрать одновременно не более %d бумаг.\nОставшиеся бумаги добавлены не будут.",
                         kTableSetMax);
      break;
    }
    const std::string code = cls->code();
    const std::string_view sec_code = field_text(sec->record.code);
    if (std::any_of(set_.row, set_.row + set_.rows(), [&](const TableSetRow& r) {
          return field_text(r.class_code) == code && field_text(r.security_code) == sec_code;
        })) {
      continue;
    }
    TableSetRow row;
    copy_text(row.class_code, code);
    copy_text(row.security_code, sec_code);
    format_row_caption(row, field_text(sec->record.name), field_text(cls->record.name),
                       manager()->settings().class_names);
    // The new item's data is the new row's index, matching rebuild_items. Its ids stay unset until
    // bind_all below resolves them.
    set_.row[set_.row_count++] = row;
    lv.insert_item(lv.item_count(), to_wide(field_text(row.caption)), set_.row_count - 1);
  }
  bind_all(false, true);
}

// Works like add_securities, but each new parameter becomes a list column at the end, 60 wide
// after scaling, and duplicates are found by case-insensitive database name.
void DataWnd::add_params() {
  AddTableItemDlg dlg(false);
  if (dlg.do_modal(hwnd()) != ui::id::ok || !hwnd()) return;
  const ClassRecord* cls = dlg.find_chosen_class();
  if (cls == nullptr) return;
  const ui::ListViewControl lv{list()};
  for (const std::string& key : dlg.codes()) {
    const KelapiClassParamRecord* param = cls->find_param(key);
    if (param == nullptr) continue;
    if (set_.columns() >= kTableSetMax) {
      show_limit_message(hwnd(),
                         u"Можно выбрать одновременно не более %d параметров.\nОставшиеся параметры добавлены не будут.",
                         kTableSetMax);
      break;
    }
    const std::string_view db = field_text(param->db_name);
    if (std::any_of(set_.column, set_.column + set_.columns(),
                    [&](const TableSetColumn& c) { return same_name(field_text(c.db_name), db); })) {
      continue;
    }
    const TableSetColumn& added = set_.column[set_.column_count++] =
        make_column(db, field_text(param->short_name), scaled_width(60));
    // column_count was already incremented, so it equals the new column's list index (caption
    // column plus parameter count).
    lv.insert_column(set_.column_count, to_wide(field_text(added.short_name)), added.width, ui::lvcfmt::right);
  }
  bind_all(false, true);
}

// The dialog edits its own copy of the set. On OK, all rows are replaced and the items rebuilt,
// and the rows are rebound and refilled only while connected.
void DataWnd::edit_securities() {
  ItemListDlg dlg(true, set_);
  if (dlg.do_modal(hwnd()) != ui::id::ok || !hwnd()) return;
  const ParamTableSet& edited = dlg.table_set();
  set_.row_count = edited.rows();
  std::copy(edited.row, edited.row + edited.rows(), set_.row);
  rebuild_items();
  if (manager()->connected()) bind_all(true, true);
}

void DataWnd::edit_params() {
  const ui::ListViewControl lv{list()};
  // The on-screen widths are stored into set_ first, so the dialog starts from them and they
  // survive the column rebuild.
  for (int k = 0; k < set_.columns(); ++k) set_.column[k].width = lv.column_width(k + 1);
  ItemListDlg dlg(false, set_);
  if (dlg.do_modal(hwnd()) != ui::id::ok || !hwnd()) return;
  const ParamTableSet& edited = dlg.table_set();
  while (lv.column_count() > 1) lv.delete_column(1);
  set_.column_count = edited.columns();
  std::copy(edited.column, edited.column + edited.columns(), set_.column);
  insert_param_columns();
  if (manager()->connected()) bind_all(true, true);
}

// The popup is built fresh each time. Delete is enabled only when an item is selected, and the two
// add commands only when the manager is connected and started. The two list editors are always
// enabled.
void DataWnd::on_list_hold(POINT screen) {
  const ui::Hmenu menu = ui::create_popup_menu();
  const DataFeedManager& m = *manager();
  const UINT online = m.connected() && m.started() ? ui::mf::enabled : ui::mf::grayed;
  const bool selected = ui::ListViewControl{list()}.next_item(-1, ui::lvni::selected) >= 0;
  ui::append_menu(menu, ui::mf::string | (selected ? ui::mf::enabled : ui::mf::grayed), kCmdDeleteRow,
                  u"Удалить инструмент");
  ui::append_menu(menu, ui::mf::string | online, kCmdAddRow, u"Добавить инструмент");
  ui::append_menu(menu, ui::mf::string, kCmdRowList, u"Список инструментов");
  ui::append_menu(menu, ui::mf::separator, 0);
  ui::append_menu(menu, ui::mf::string | online, kCmdAddParam, u"Добавить параметр");
  ui::append_menu(menu, ui::mf::string, kCmdParamList, u"Список параметров");
  const UINT chosen = ui::track_popup_menu(menu, ui::tpm::return_cmd, screen.x, screen.y, hwnd());
  ui::destroy_menu(menu);
  // Tracking runs its own message loop. If the window was destroyed during it, the chosen command
  // is dropped.
  if (!hwnd()) return;
  switch (chosen) {
    case kCmdDeleteRow: delete_selected_row(); break;
    case kCmdAddRow: add_securities(); break;
    case kCmdRowList: edit_securities(); break;
    case kCmdAddParam: add_params(); break;
    case kCmdParamList: edit_params(); break;
    default: break;
  }
}

// Saves the rows as numbered class, security and caption keys after their count. The columns are
// saved separately by save_columns.
void DataWnd::write_state(SectionText& keys) const {
  keys.put_int("numsecs", set_.rows());
  for (int i = 0; i < set_.rows(); ++i) {
    const TableSetRow& r = set_.row[i];
    const std::string n = std::to_string(i);
    keys.put("class" + n, field_text(r.class_code));
    keys.put("sec" + n, field_text(r.security_code));
    keys.put("caption" + n, field_text(r.caption));
  }
}

// Reloads the columns from the window-table file but keeps the current window caption, then reads
// back the saved rows. Their ids are left for the next bind to resolve.
void DataWnd::restore_state(const SavedSection& section) {
  const std::string caption(field_text(set_.caption));
  set_ = read_data_columns(window_table_path());
  copy_text(set_.caption, caption);
  // The row count is read with a default of 0 and bounds 0 and kTableSetMax, which keeps the loop
  // inside the row array.
  set_.row_count = section.get_int_in("numsecs", 0, 0, kTableSetMax);
  for (int i = 0; i < set_.row_count; ++i) {
    TableSetRow& r = set_.row[i];
    const std::string n = std::to_string(i);
    copy_text(r.class_code, section.get("class" + n, "", 12));
    copy_text(r.security_code, section.get("sec" + n, "", 12));
    copy_text(r.caption, section.get("caption" + n, "", 65));
  }
}

// Writes the caption width and, for each column, its on-screen width, short name and database name
// into the "DataWnd" section. These are the same keys read_data_columns reads.
bool DataWnd::save_columns() {
  if (!list()) return false;
  const ui::ListViewControl lv{list()};
  SectionText body;
  body.put_int("capwidth", lv.column_width(0));
  body.put_int("numpars", set_.columns());
  for (int k = 0; k < set_.columns(); ++k) {
    const std::string n = std::to_string(k);
    body.put_int("parwidth" + n, lv.column_width(k + 1));
    body.put("parname" + n, field_text(set_.column[k].short_name));
    body.put("pardb" + n, field_text(set_.column[k].db_name));
  }
  write_kind_section("DataWnd", body);
  return false;
}

void DataWnd::on_destroy() {
  DataFeedManager& m = *manager();
  // On close, when connected, started and not globally filtered, every class gets empty window
  // lists and its filter reapplied, so no filter keeps this window's securities or parameters.
  if (m.connected() && m.started() && m.settings().global_filter == 0) {
    for (auto& [code, cls] : m.tables().classes) {
      m.set_window_filter_lists(*cls, {}, {});
      m.apply_class_filter(*cls);
    }
  }
}

LRESULT DataWnd::on_message(UINT msg, WPARAM wparam, LPARAM lparam) {
  // UM_MATCHROW carries a ClassRecord pointer in wparam. That class is rebound and filled, but its
  // filter is not reapplied. Both messages still go on to the base handler.
  if (msg == UM_MATCHROW && wparam != 0) bind_class(*reinterpret_cast<ClassRecord*>(wparam), true, false);
  if (msg == UM_CLASSNAME) rewrite_captions();
  return ListWindow::on_message(msg, wparam, lparam);
}

// The current-parameters window's columns and caption width as the
// window-table file keeps them.
ParamTableSet read_data_columns(const std::string& tcf) {
  // Defaults: a caption width of 60, no columns, and 60 for any column width. Widths are bounded
  // by kMaxColumnWidth and the column count by kTableSetMax.
  const SavedSection section(tcf, "DataWnd");
  ParamTableSet set;
  set.caption_width = section.get_int_in("capwidth", 60, 0, kMaxColumnWidth);
  set.column_count = section.get_int_in("numpars", 0, 0, kTableSetMax);
  for (int k = 0; k < set.column_count; ++k) {
    const std::string n = std::to_string(k);
    set.column[k] = make_column(section.get("pardb" + n, "", 16), section.get("parname" + n, "", 18),
                                section.get_int_in("parwidth" + n, 60, 0, kMaxColumnWidth));
  }
  return set;
}

// Registers the window kind with a step that runs before the window exists. It asks for
// securities, builds the set from the saved columns plus the chosen rows with class names always
// shown, and copies in the caption. Rows past kTableSetMax are skipped without a message, and a
// cancelled dialog or missing class gives false.
void register_data_window() {
  const auto ask = [](std::string& caption, ParamTableSet& set) {
    const MainView* view = manager()->view();
    AddTableItemDlg dlg(true);
    if (dlg.do_modal(view != nullptr ? view->hwnd() : ui::Hwnd{}) != ui::id::ok) return false;
    // Looked up after the dialog: the tables may have been cleared while it was open.
    const ClassRecord* cls = dlg.find_chosen_class();
    if (cls == nullptr) return false;
    set = read_data_columns(window_table_path());
    for (const std::string& key : dlg.codes()) {
      const SecurityRecord* sec = cls->find_security(key);
      if (sec == nullptr || set.row_count >= kTableSetMax) continue;
      TableSetRow& row = set.row[set.row_count++];
      copy_text(row.class_code, cls->code());
      copy_text(row.security_code, field_text(sec->record.code));
      format_row_caption(row, field_text(sec->record.name), field_text(cls->record.name), true);
    }
    copy_text(set.caption, caption);
    return true;
  };
  register_prepared_window_kind<DataWnd, ParamTableSet>(
      {.kind = kind::current_params, .command = cmd::current_params, .caption = cp1251("Текущие параметры")}, ask);
}

}  // namespace kelda::terminal
