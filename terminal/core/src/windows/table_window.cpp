// The table-window base: layout, columns, the column section, the messages
// every table answers and the tap-and-hold menu.
#include "terminal/table_window.h"

#include <climits>
#include <cstdio>
#include <memory>

#include "terminal/column_setup_dialog.h"
#include "terminal/data_feed_manager.h"
#include "terminal/instrument_pickers.h"
#include "terminal/layout_files.h"
#include "terminal/text_log.h"
#include "ui/screen.h"

namespace kelda::terminal {
namespace {

// Formats one numbered key such as par3width.
std::string numbered(const char* format, int n) {
  char key[32];
  std::snprintf(key, sizeof key, format, n);
  return key;
}

}  // namespace

ColumnDesc column(int32_t code, bool numeric, std::string_view utf8_title) {
  ColumnDesc d;
  d.code = code;
  // numeric becomes 1 or 0; the title is converted to code page 1251 and copied into the fixed
  // name field.
  d.numeric = numeric ? 1 : 0;
  copy_text(d.name, cp1251(utf8_title));
  return d;
}

TableWnd::TableWnd(int kind, std::vector<ColumnDesc> descriptors)
    : ListWindow(kind), descs_(std::move(descriptors)) {
  // Descriptors beyond kMaxTableColumns are dropped so layout arrays indexed by them stay in
  // range.
  if (descs_.size() > static_cast<std::size_t>(kMaxTableColumns)) descs_.resize(kMaxTableColumns);
}

std::string_view TableWnd::section() const { return kind_section_name(kind()); }

// Default widths of the row-number column and of data columns: 30 and 60 scaled by the screen's
// horizontal factor.
int TableWnd::leading_width() const { return static_cast<int>(30 * ui::scale_x()); }
int TableWnd::data_width() const { return static_cast<int>(60 * ui::scale_x()); }

// Reads into a fresh block and only then replaces layout_; a count of 0 means apply_layout shows
// every column.
void TableWnd::read_column_layout() {
  const SavedSection saved(window_table_path(), section());
  TableLayout block;
  int count = saved.get_int("numpars", 0);
  if (count < 0) {
    log_line("ERROR: Bad numpars %d in section [%s]; every column shown.", count, saved.name().c_str());
    count = 0;
  } else if (count > kMaxTableColumns) {
    log_line("ERROR: numpars %d in section [%s] is above %d; the first %d columns kept.", count,
             saved.name().c_str(), kMaxTableColumns, kMaxTableColumns);
    count = kMaxTableColumns;
  }
  block.shown_count = count;
  for (int k = 1; k <= count; ++k) {
    // A missing code only logs; the loop below still runs and gives a missing parKcode the value
    // k, the column's position.
    if (saved.has(numbered("par%dcode", k))) continue;
    log_line("ERROR: Section [%s] of %s is cut: it shows %d columns and has no par%dcode; the columns' order taken.",
             saved.name().c_str(), window_table_path().c_str(), count, k);
    break;
  }
  // A width below 1 is kept: the rebuild gives such a column the default
  // width of the screen's scale. One too wide to lay out is refused.
  block.width[0] = saved.get_int_in("par0width", 30, INT_MIN, kMaxColumnWidth);
  for (int k = 1; k <= count; ++k) {
    const int width = saved.get_int_in(numbered("par%dwidth", k), 60, INT_MIN, kMaxColumnWidth);
    // A width of 0 reads as 60.
    block.width[static_cast<std::size_t>(k)] = width == 0 ? 60 : width;
    block.code[static_cast<std::size_t>(k - 1)] = saved.get_int(numbered("par%dcode", k), k);
  }
  layout_ = block;
}

void TableWnd::apply_layout(const TableLayout* block) {
  if (block == nullptr) return;
  if (block != &layout_) layout_ = *block;
  const int descs = static_cast<int>(descs_.size());
  // With no saved layout every descriptor is shown, in descriptor order, at the default widths.
  if (layout_.shown_count <= 0) {
    for (int k = 0; k < descs; ++k) {
      layout_.code[static_cast<std::size_t>(k)] = descs_[static_cast<std::size_t>(k)].code;
      layout_.desc_index[static_cast<std::size_t>(k)] = k;
      layout_.width[static_cast<std::size_t>(k + 1)] = data_width();
    }
    layout_.width[0] = leading_width();
    layout_.shown_count = descs;
    return;
  }
  if (layout_.shown_count > kMaxTableColumns) layout_.shown_count = kMaxTableColumns;
  // Each saved code is looked up among the descriptors; an unknown code keeps the previous index
  // if still in range and falls back to descriptor 0 otherwise.
  for (int k = 0; k < layout_.shown_count; ++k) {
    int& index = layout_.desc_index[static_cast<std::size_t>(k)];
    const int code = layout_.code[static_cast<std::size_t>(k)];
    bool found = false;
    for (int d = 0; d < descs && !found; ++d) {
      if (descs_[static_cast<std::size_t>(d)].code == code) {
        index = d;
        found = true;
      }
    }
    if (!found && (index < 0 || index >= descs)) index = 0;
  }
}

// A null block rebuilds from the current layout and keeps the widths the columns have now; a given
// block brings its own widths. Rows are cleared first and refill fills them against the new
// columns.
void TableWnd::rebuild_columns(const TableLayout* block) {
  apply_layout(block);
  list().delete_all_items();
  remove_columns(block == nullptr);
  insert_layout_columns();
  refill();
}

void TableWnd::remove_columns(bool keep_widths) {
  const ui::ListViewControl lv = list();
  const int existing = lv.column_count();
  for (int i = 0; i < existing; ++i) {
    // Column 0 is deleted each time, so column_width(0) is always the width of original column i,
    // stored at width[i].
    if (keep_widths && i <= kMaxTableColumns) layout_.width[static_cast<std::size_t>(i)] = lv.column_width(0);
    lv.delete_column(0);
  }
}

void TableWnd::insert_layout_columns() {
  const ui::ListViewControl lv = list();
  // The row-number column has no title; widths below 1 get the scaled default.
  lv.insert_column(0, u"", layout_.width[0] < 1 ? leading_width() : layout_.width[0], ui::lvcfmt::left);
  for (int k = 0; k < layout_.shown_count; ++k) {
    const ColumnDesc& d = descs_[static_cast<std::size_t>(layout_.desc_index[static_cast<std::size_t>(k)])];
    const int width = layout_.width[static_cast<std::size_t>(k + 1)];
    lv.insert_column(k + 1, to_wide(field_text(d.name)), width < 1 ? data_width() : width,
                     d.numeric != 0 ? ui::lvcfmt::right : ui::lvcfmt::left);
  }
}

// Writes numpars, par0width to parNwidth and par1code to parNcode; with use_defaults the scaled
// defaults replace the live widths.
void TableWnd::write_column_layout(bool use_defaults) {
  const ui::ListViewControl lv = list();
  SectionText body;
  body.put_int("numpars", layout_.shown_count);
  for (int i = 0; i <= layout_.shown_count; ++i) {
    const int width = use_defaults ? (i == 0 ? leading_width() : data_width()) : lv.column_width(i);
    body.put_int(numbered("par%dwidth", i), width);
  }
  for (int k = 1; k <= layout_.shown_count; ++k) {
    body.put_int(numbered("par%dcode", k), layout_.code[static_cast<std::size_t>(k - 1)]);
  }
  write_kind_section(section(), body);
}

void TableWnd::keep_widths_for_setup() {
  const ui::ListViewControl lv = list();
  // Copies the live widths so the setup dialog starts from what the user sees.
  for (int k = 1; k <= layout_.shown_count; ++k) layout_.width[static_cast<std::size_t>(k)] = lv.column_width(k);
}

void TableWnd::run_column_setup() {
  keep_widths_for_setup();
  // Only a confirmed setup on a window still open rebuilds the columns.
  if (run_table_column_setup(*this) && hwnd()) rebuild_columns(nullptr);
}

void TableWnd::clear_rows() { list().delete_all_items(); }

void TableWnd::set_row_cells(int row, LPARAM record) {
  const ui::ListViewControl lv = list();
  lv.set_item_data(row, record);
  for (int k = 0; k < layout_.shown_count; ++k) {
    // Column 0 holds the row number; data column k+1 gets the text for the code shown in position
    // k.
    lv.set_item_text(row, k + 1, to_wide(cell_text(record, layout_.code[static_cast<std::size_t>(k)])));
  }
}

int TableWnd::append_row(LPARAM record) {
  const ui::ListViewControl lv = list();
  const int count = lv.item_count();
  // New rows go at the end, numbered from 1, with the record as their item data.
  const int row = lv.insert_item(count, to_wide(std::to_string(count + 1)), record);
  if (row >= 0) set_row_cells(row, record);
  return row;
}

void TableWnd::renumber_from(int first) {
  const ui::ListViewControl lv = list();
  const int count = lv.item_count();
  // A negative start is taken as 0.
  for (int i = first < 0 ? 0 : first; i < count; ++i) lv.set_item_text(i, 0, to_wide(std::to_string(i + 1)));
}

LPARAM TableWnd::selected_record() const {
  const ui::ListViewControl lv = list();
  const int row = lv.next_item(-1, ui::lvni::selected);
  // 0 stands for no selected row.
  return row >= 0 ? lv.item_data(row) : 0;
}

bool TableWnd::create_list() {
  ui::CreateParams p;
  p.class_name = ui::class_name::list_view;
  p.style = ui::ws::child | ui::ws::visible | ui::ws::tab_stop | ui::lvs::report;
  p.parent = hwnd();
  p.id = kTableListId;
  const RECT client = client_rect();
  p.rect = client;
  const ui::Hwnd created = ui::create_window(p);
  if (!created) return false;
  adopt_list(created, kTableListId);
  if (const DataFeedManager* m = manager(); m != nullptr && m->table_font() != nullptr) {
    // The table font is set with redraw requested.
    ui::send_message(created, ui::wm::set_font, m->table_font()->handle(), 1);
  }
  list().set_extended_style(ui::lvs_ex::full_row_select, ui::lvs_ex::full_row_select);
  return true;
}

void TableWnd::on_list_hold(POINT screen) {
  const ui::Hmenu menu = ui::create_popup_menu();
  if (!menu) return;
  add_menu_entries(menu);
  // The subclass's entries come first and the table settings entry last.
  ui::append_menu(menu, ui::mf::string, kTableSettingsCommand, u"Настройки таблицы");
  // At the row held, or the row the Menu key asked for.
  const UINT chosen = ui::track_popup_menu(menu, ui::tpm::return_cmd, screen.x, screen.y, hwnd());
  ui::destroy_menu(menu);
  // The menu's loop may have closed the window (an exit signal).
  if (!hwnd()) return;
  // The command is returned rather than posted, so it is handled here after the menu is destroyed;
  // 0 means the menu was dismissed.
  if (chosen == kTableSettingsCommand) {
    run_column_setup();
  } else if (chosen != 0) {
    on_menu_command(chosen);
  }
}

bool TableWnd::on_create() {
  if (!create_list()) return false;
  read_column_layout();
  // Passing layout_ itself keeps the widths just read and skips the copy.
  rebuild_columns(&layout_);
  return true;
}

LRESULT TableWnd::prepaint_row(ui::ListViewCustomDraw& draw) {
  draw.text_color = row_color(draw.nmcd.item_lparam);
  return ui::cdrf::do_default;
}

bool TableWnd::on_clear() {
  clear_rows();
  return true;
}

bool TableWnd::on_grouping() {
  rebuild_columns(nullptr);
  return true;
}

bool TableWnd::save_columns() {
  write_column_layout(default_widths_on_save());
  return true;
}

LRESULT TableWnd::on_message(UINT msg, WPARAM wparam, LPARAM lparam) {
  // A class-name change rebuilds columns and cells only in tables that show class names; others
  // pass the message on.
  if (msg == UM_CLASSNAME && shows_class_names()) {
    rebuild_columns(nullptr);
    return 1;
  }
  return ListWindow::on_message(msg, wparam, lparam);
}

}  // namespace kelda::terminal
