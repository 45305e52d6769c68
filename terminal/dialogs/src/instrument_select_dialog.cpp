// The global instrument filter dialogs.
#include "terminal_dialogs/instrument_select_dialog.h"

#include <algorithm>
#include <mutex>

#include "terminal/instrument_pickers.h"
#include "terminal/main_frame.h"
#include "terminal/profile.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "ui/controls.h"
#include "ui/screen.h"

namespace kelda::terminal {
namespace {

namespace cls = ui::class_name;
constexpr DWORD select_visible = ui::ws::visible;
constexpr DWORD select_tab = ui::ws::visible | ui::ws::tab_stop;
// Both list views use this style: report view with one column and no header, so each row is just a
// name.
constexpr DWORD untitled_list =
    select_tab | ui::ws::border | ui::lvs::report | ui::lvs::no_column_header | ui::lvs::show_sel_always;

// Over the screen's work area; the last choice, longer than the portrait
// screen is wide, wraps onto a second line.
ui::DialogTemplate select_template(bool landscape) {
  ui::DialogTemplate tpl;
  tpl.caption = u"Выбор инструментов";
  tpl.full_screen = true;
  // Landscape puts the filter block to the right of the class list; portrait puts it below.
  tpl.cx = landscape ? 280 : 160;
  // Portrait: the buttons end above the command bar of the 240 x 320 screen.
  tpl.cy = landscape ? 150 : 160;
  // Portrait: lh = 52 puts the row buttons at y = 72 (20 + lh), the block at y = 92, and OK/Cancel
  // at cy - 16 = 144. Landscape: lh = 110 puts the row buttons at y = 130, the block at x = 150, y
  // = 16, and OK/Cancel at 134.
  const int lh = landscape ? 110 : 52;   // list height
  const int lw = landscape ? 142 : 152;  // list width
  const int rx = landscape ? 150 : 4;    // right-hand block
  const int ry = landscape ? 16 : 92;
  const int more = 104;  // "..." from the block's left, beside its check box
  tpl.items = {
      {cls::static_, u"Получаемые классы", ui::id::static_text, select_visible, 4, 4, 140, 10},
      {cls::list_view, u"", filter_id::classes, untitled_list | ui::lvs::single_sel, 4, 16, lw, lh},
      {cls::button, u"Добавить", filter_id::class_add, select_tab, 4, 20 + lh, 44, 14},
      {cls::button, u"Убрать", filter_id::class_remove, select_tab, 50, 20 + lh, 44, 14},
      {cls::button, u"Очистить", filter_id::clear, select_tab, 96, 20 + lh, 50, 14},
      {cls::button, u"Фильтр инструментов", filter_id::security_filter, select_tab | ui::bs::check_box, rx, ry + 2, 100,
       12},
      {cls::button, u"...", filter_id::security_more, select_tab, rx + more, ry, 20, 14},
      {cls::button, u"Фильтр параметров", filter_id::param_filter, select_tab | ui::bs::check_box, rx, ry + 18, 100,
       12},
      {cls::button, u"...", filter_id::param_more, select_tab, rx + more, ry + 16, 20, 14},
      {cls::button, u"Получать данные по установленным фильтрам", filter_id::use_filter,
       select_tab | ui::bs::auto_check_box | ui::bs::multiline, rx, ry + 32, landscape ? 126 : 150, 20},
      {cls::button, u"Да", ui::id::ok, select_tab | ui::bs::def_push_button, landscape ? 150 : 22, tpl.cy - 16, 50, 14},
      {cls::button, u"Отмена", ui::id::cancel, select_tab, landscape ? 210 : 88, tpl.cy - 16, 50, 14},
  };
  return tpl;
}

ui::DialogTemplate filter_template() {
  ui::DialogTemplate tpl;
  tpl.caption = u"Фильтр";
  tpl.cx = 150;
  tpl.cy = 160;
  tpl.items = {
      {cls::static_, u"Выбранные элементы", ui::id::static_text, select_visible, 4, 4, 140, 10},
      {cls::list_view, u"", filter_id::items, untitled_list, 4, 16, 142, 100},
      {cls::button, u"Добавить", filter_id::item_add, select_tab, 4, 120, 44, 14},
      {cls::button, u"Убрать", filter_id::item_remove, select_tab, 50, 120, 44, 14},
      {cls::button, u"Очистить", filter_id::clear, select_tab, 96, 120, 50, 14},
      {cls::button, u"Да", ui::id::ok, select_tab | ui::bs::def_push_button, 14, 140, 50, 14},
      {cls::button, u"Отмена", ui::id::cancel, select_tab, 84, 140, 50, 14},
  };
  return tpl;
}

ui::DialogTemplate add_item_template() {
  ui::DialogTemplate tpl;
  tpl.caption = u"Добавление";
  tpl.cx = 150;
  tpl.cy = 160;
  // A list box with multiple selection lets several items be picked at once. Each entry's item
  // data carries its number.
  tpl.items = {
      {cls::static_, u"Выберите элемент", ui::id::static_text, select_visible, 4, 4, 140, 10},
      {cls::list_box, u"", filter_id::items,
       select_tab | ui::ws::border | ui::ws::vscroll | ui::lbs::multiple_sel | ui::lbs::no_integral_height, 4, 16, 142,
       118},
      {cls::button, u"Да", ui::id::ok, select_tab | ui::bs::def_push_button, 14, 140, 50, 14},
      {cls::button, u"Отмена", ui::id::cancel, select_tab, 84, 140, 50, 14},
  };
  return tpl;
}

void register_templates() {
  // Each dialog's constructor calls this, so the templates exist before any of the dialogs runs
  // do_modal. call_once keeps the registration to a single time.
  static std::once_flag once;
  std::call_once(once, [] {
    ui::register_dialog_template("", kInstrumentSelectDialogId, select_template(false));
    ui::register_dialog_template("", kInstrumentSelectLandscapeId, select_template(true));
    ui::register_dialog_template("", kFilterDialogId, filter_template());
    ui::register_dialog_template("", kAddItemDialogId, add_item_template());
  });
}

ClassRecord* find_class(int32_t number) {
  DataFeedManager* m = manager();
  // A negative number, which the dialogs use for "no class", returns null without a lookup. A
  // missing manager also returns null.
  return m == nullptr || number < 0 ? nullptr : m->tables().find_class(static_cast<uint32_t>(number));
}

// The display name of a security (mode 1) or parameter (mode 2) of a class,
// or of a class (mode 3); empty when unknown.
std::u16string item_name(int mode, int32_t class_number, uint32_t number) {
  // In classes mode, number is itself the class number and class_number is not used.
  if (mode == filter_mode::classes) {
    const ClassRecord* c = find_class(static_cast<int32_t>(number));
    return c == nullptr ? u"" : to_wide(field_text(c->record.name));
  }
  const ClassRecord* c = find_class(class_number);
  if (c == nullptr) return {};
  if (mode == filter_mode::securities) {
    const SecurityRecord* s = c->find_security(number);
    return s == nullptr ? u"" : to_wide(field_text(s->record.name));
  }
  // Parameters are keyed by 16-bit numbers, so only the low 16 bits of number are looked up. A
  // parameter with no long name falls back to its db_name.
  const auto it = c->params.find(static_cast<uint16_t>(number));
  if (it == c->params.end()) return {};
  const std::string_view name = field_text(it->second.long_name);
  return to_wide(name.empty() ? field_text(it->second.db_name) : name);
}

// One untitled column as wide as the list, the table font, full-row selection.
void prepare_list(ui::Hwnd list_hwnd) {
  const ui::ListViewControl list{list_hwnd};
  if (DataFeedManager* m = manager(); m != nullptr && m->table_font() != nullptr) {
    ui::send_message(list_hwnd, ui::wm::set_font, reinterpret_cast<WPARAM>(m->table_font()), 1);
  }
  list.set_extended_style(ui::lvs_ex::full_row_select, ui::lvs_ex::full_row_select);
  const RECT r = ui::get_client_rect(list_hwnd);
  // The single column takes the full client width, so names fill the list without a horizontal
  // scroll bar.
  list.insert_column(0, u"", r.right - r.left);
}

void add_missing(std::vector<uint32_t>& to, uint32_t number) {
  // The linear search keeps the order of insertion, and a number already present is not added
  // again.
  if (std::find(to.begin(), to.end(), number) == to.end()) to.push_back(number);
}

template <typename T>
std::vector<uint32_t> widen(const std::vector<T>& in) {
  std::vector<uint32_t> out;
  // Going through the unsigned type of the same width keeps the bit pattern. An int16_t of -1
  // becomes 65535, not the 4294967295 a direct cast would give. For uint32_t the inner cast
  // changes nothing.
  for (const T v : in) out.push_back(static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(v)));
  return out;
}

}  // namespace

// ---- AddItemDlg ----

AddItemDlg::AddItemDlg(int mode, int32_t class_number)
    : ui::Dialog("", kAddItemDialogId), mode_(mode), class_number_(class_number) {
  register_templates();
}

bool AddItemDlg::on_init_dialog() {
  const ui::ListBoxControl list{item(filter_id::items)};
  DataFeedManager* m = manager();
  auto add = [&](const std::u16string& name, uint32_t number) {
    // The number is stored as the item data at the index add returns, so on_ok reads back numbers,
    // not names.
    list.set_item_data(list.add(name), static_cast<LPARAM>(number));
  };
  // Classes mode lists every class in the tables. Securities mode lists the given class's
  // securities, and any other mode lists its parameters. The box stays empty when the class or the
  // manager is missing.
  if (mode_ == filter_mode::classes && m != nullptr) {
    for (const auto& [code, c] : m->tables().classes) add(to_wide(field_text(c->record.name)), c->record.class_number);
  } else if (const ClassRecord* c = find_class(class_number_)) {
    if (mode_ == filter_mode::securities) {
      for (const auto& [code, s] : c->securities) add(to_wide(field_text(s->record.name)), s->record.security_number);
    } else {
      for (const auto& [number, p] : c->params) add(item_name(mode_, class_number_, number), number);
    }
  }
  ui::show_input_panel(false);
  return true;
}

void AddItemDlg::on_ok() {
  const ui::ListBoxControl list{item(filter_id::items)};
  chosen_.clear();
  // Numbers come in the list box's order of selected items, not in the order they were clicked.
  for (const int at : list.selected_items()) chosen_.push_back(static_cast<uint32_t>(list.item_data(at)));
  end_dialog(ui::id::ok);
}

// ---- FilterDlg ----

FilterDlg::FilterDlg(int mode, int32_t class_number, std::vector<uint32_t> numbers)
    : ui::Dialog("", kFilterDialogId), mode_(mode), class_number_(class_number), numbers_(std::move(numbers)) {
  register_templates();
}

void FilterDlg::add_row(uint32_t number) {
  const ui::ListViewControl list{item(filter_id::items)};
  // Each row's item data is its number, which on_ok and the duplicate check in on_command read
  // back.
  list.insert_item(list.item_count(), item_name(mode_, class_number_, number), static_cast<LPARAM>(number));
}

bool FilterDlg::on_init_dialog() {
  prepare_list(item(filter_id::items));
  ui::set_window_text(hwnd(), mode_ == filter_mode::securities ? u"Фильтр инструментов" : u"Фильтр параметров");
  // If the class is no longer in the tables, no rows are shown. Since on_ok rebuilds numbers_ from
  // the rows, OK then returns an empty list.
  if (find_class(class_number_) != nullptr) {
    for (const uint32_t n : numbers_) add_row(n);
  }
  ui::enable_window(item(filter_id::item_remove), false);
  if (DataFeedManager* m = manager()) m->input_panel_button = false;
  defer_sip_button_update(hwnd());
  return true;
}

bool FilterDlg::on_notify(ui::NotifyHeader& header, LRESULT& result) {
  if (header.id_from == static_cast<uintptr_t>(filter_id::items) && header.code == ui::lvn::item_changed) {
    const int selected = ui::ListViewControl{item(filter_id::items)}.next_item(-1, ui::lvni::selected);
    // Remove is enabled while any row is selected, whatever change raised the notice.
    ui::enable_window(item(filter_id::item_remove), selected >= 0);
    result = 0;
    return true;
  }
  return ui::Dialog::on_notify(header, result);
}

bool FilterDlg::on_command(UINT id, UINT code, ui::Hwnd control) {
  const ui::ListViewControl list{item(filter_id::items)};
  switch (id) {
    case filter_id::item_remove:
      // Rows are deleted from last to first so that a deletion does not shift the rows still to
      // visit. Example: rows 0 to 3 with 1 and 2 selected. i = 3 is kept, i = 2 and then i = 1 are
      // deleted, and i = 0 is kept. Going forward, deleting row 1 would move row 2 down to index
      // 1, behind the loop.
      for (int i = list.item_count() - 1; i >= 0; --i) {
        if (list.item_state(i, ui::lvis::selected) != 0) list.delete_item(i);
      }
      ui::enable_window(item(filter_id::item_remove), false);
      return true;
    case filter_id::clear:
      list.delete_all_items();
      ui::enable_window(item(filter_id::item_remove), false);
      return true;
    case filter_id::item_add: {
      AddItemDlg add(mode_, class_number_);
      if (add.do_modal(hwnd()) != ui::id::ok) return true;
      for (const uint32_t n : add.chosen()) {
        bool present = false;
        // A chosen number already in the list is found by its item data and skipped, so repeated
        // adds never duplicate a row.
        for (int i = 0; i < list.item_count() && !present; ++i) present = static_cast<uint32_t>(list.item_data(i)) == n;
        if (!present) add_row(n);
      }
      return true;
    }
    default:
      return ui::Dialog::on_command(id, code, control);
  }
}

void FilterDlg::on_ok() {
  const ui::ListViewControl list{item(filter_id::items)};
  numbers_.clear();
  // The result follows the rows' order on screen: the starting numbers first, then the added ones.
  for (int i = 0; i < list.item_count(); ++i) numbers_.push_back(static_cast<uint32_t>(list.item_data(i)));
  end_dialog(ui::id::ok);
}

// ---- InstrumentSelectDlg ----

InstrumentSelectDlg::InstrumentSelectDlg() : ui::Dialog("", kInstrumentSelectDialogId) {
  register_templates();
  // The dialog is built from the portrait or landscape template registered under these two ids.
  set_orientation_templates(kInstrumentSelectDialogId, kInstrumentSelectLandscapeId);
}

void InstrumentSelectDlg::add_row(int32_t class_number) {
  const ClassRecord* c = find_class(class_number);
  // A class missing from the tables gets no row, but its entry stays in entries_ and is stored
  // with the rest.
  if (c == nullptr) return;
  const ui::ListViewControl list{item(filter_id::classes)};
  list.insert_item(list.item_count(), to_wide(field_text(c->record.name)), class_number);
}

bool InstrumentSelectDlg::on_init_dialog() {
  DataFeedManager* m = manager();
  prepare_list(item(filter_id::classes));
  if (m != nullptr) {
    // The use-filter box mirrors settings().global_filter. With the filter on, the stored entries
    // are edited. With it off, a starting set is proposed from what the classes' windows and
    // margin lists request.
    ui::check_dlg_button(hwnd(), filter_id::use_filter, m->settings().global_filter != 0 ? 1 : 0);
    if (m->settings().global_filter != 0) {
      entries_ = m->filter_entries();
    } else {
      // The classes the windows and the margin library ask for.
      for (const auto& [code, c] : m->tables().classes) {
        if (c->window_params.empty() && c->margin_params.empty() && c->window_secs.empty() &&
            c->margin_secs.empty()) {
          continue;
        }
        FilterEntry e;
        e.class_number = static_cast<int32_t>(c->record.class_number);
        e.params = c->window_params;
        // Margin parameters and securities are merged after the window ones, skipping numbers
        // already present, so each number appears once.
        for (const int16_t p : c->margin_params) {
          if (std::find(e.params.begin(), e.params.end(), p) == e.params.end()) e.params.push_back(p);
        }
        e.secs = c->window_secs;
        for (const uint32_t s : c->margin_secs) add_missing(e.secs, s);
        // A kind of filter is marked on only when its list has entries. An unchecked filter means
        // the class gets everything of that kind.
        e.param_filter = !e.params.empty();
        e.security_filter = !e.secs.empty();
        entries_.push_back(std::move(e));
      }
    }
  }
  for (const FilterEntry& e : entries_) add_row(e.class_number);
  // No row is selected at the start, so the per-class controls begin unchecked and disabled.
  show_entry(nullptr);
  return true;
}

FilterEntry* InstrumentSelectDlg::selected_entry() {
  for (FilterEntry& e : entries_) {
    // selected_class_ is -1 when nothing is selected, and the guard keeps -1 from matching an
    // entry. The returned pointer points into entries_ and stays valid only until entries_
    // changes.
    if (e.class_number == selected_class_ && selected_class_ >= 0) return &e;
  }
  return nullptr;
}

void InstrumentSelectDlg::show_entry(const FilterEntry* entry) {
  // Both boxes show the entry's flags. The remove button and the per-class controls are enabled
  // only when there is an entry.
  ui::check_dlg_button(hwnd(), filter_id::security_filter, entry != nullptr && entry->security_filter ? 1 : 0);
  ui::check_dlg_button(hwnd(), filter_id::param_filter, entry != nullptr && entry->param_filter ? 1 : 0);
  for (const int id : {filter_id::class_remove, filter_id::security_filter, filter_id::security_more,
                       filter_id::param_filter, filter_id::param_more}) {
    ui::enable_window(item(id), entry != nullptr);
  }
}

bool InstrumentSelectDlg::on_notify(ui::NotifyHeader& header, LRESULT& result) {
  if (header.id_from == static_cast<uintptr_t>(filter_id::classes) && header.code == ui::lvn::item_changed) {
    const auto& change = reinterpret_cast<const ui::ListViewNotify&>(header);
    // Only a flip of the selected bit matters; changes to other states are ignored.
    if (((change.new_state ^ change.old_state) & ui::lvis::selected) != 0) {
      // The list's selection decides, whatever order the row changes come in.
      const ui::ListViewControl list{item(filter_id::classes)};
      const int row = list.next_item(-1, ui::lvni::selected);
      selected_class_ = row < 0 ? -1 : static_cast<int32_t>(list.item_data(row));
      show_entry(row < 0 ? nullptr : selected_entry());
    }
    result = 0;
    return true;
  }
  return ui::Dialog::on_notify(header, result);
}

void InstrumentSelectDlg::on_add_classes() {
  AddItemDlg add(filter_mode::classes, -1);
  if (add.do_modal(hwnd()) != ui::id::ok) return;
  // Chosen classes already in entries_ are skipped. Each new one gets a row and an entry with only
  // its class number set.
  for (const uint32_t n : add.chosen()) {
    const bool present =
        std::any_of(entries_.begin(), entries_.end(), [n](const FilterEntry& e) { return e.class_number == static_cast<int32_t>(n); });
    if (present) continue;
    FilterEntry e;
    e.class_number = static_cast<int32_t>(n);
    entries_.push_back(std::move(e));
    add_row(static_cast<int32_t>(n));
  }
  // Adding classes, removing one, or changing a class's list ticks this box. Clearing does not.
  ui::check_dlg_button(hwnd(), filter_id::use_filter, 1);
}

void InstrumentSelectDlg::on_remove_class() {
  const ui::ListViewControl list{item(filter_id::classes)};
  const int row = list.next_item(-1, ui::lvni::selected);
  if (row < 0) return;
  const int32_t number = static_cast<int32_t>(list.item_data(row));
  // Every entry with that class number is removed, then its row.
  std::erase_if(entries_, [number](const FilterEntry& e) { return e.class_number == number; });
  list.delete_item(row);
  // The row went without a change of selection being told: no class is
  // selected now.
  selected_class_ = -1;
  show_entry(nullptr);
  ui::check_dlg_button(hwnd(), filter_id::use_filter, 1);
}

void InstrumentSelectDlg::on_clear() {
  entries_.clear();
  ui::ListViewControl{item(filter_id::classes)}.delete_all_items();
  selected_class_ = -1;
  show_entry(nullptr);
}

void InstrumentSelectDlg::on_filter_click(bool securities, bool more) {
  FilterEntry* e = selected_entry();
  if (e == nullptr) return;
  // on refers to the entry's flag for the kind clicked, so writing to it updates the entry inside
  // entries_.
  bool& on = securities ? e->security_filter : e->param_filter;
  const int box = securities ? filter_id::security_filter : filter_id::param_filter;
  // A click on a ticked box unticks it. A click on an unticked box, or on "...", opens the list
  // editor. Example: ticking a box and confirming an empty list leaves the flag off, so the box
  // shows unticked.
  if (on && !more) {
    // Unchecking drops the list: the class gets everything of that kind.
    on = false;
    if (securities) e->secs.clear();
    else e->params.clear();
    ui::check_dlg_button(hwnd(), filter_id::use_filter, 1);
  } else {
    const int32_t number = e->class_number;
    // Parameters are stored as int16_t. They are widened for the dialog, then narrowed back to
    // int16_t below.
    FilterDlg dlg(securities ? filter_mode::securities : filter_mode::params, number,
                  securities ? e->secs : widen(e->params));
    if (dlg.do_modal(hwnd()) == ui::id::ok) {
      e = selected_entry();  // the working array is unchanged by the filter dialog
      if (e == nullptr) return;
      if (securities) {
        e->secs = dlg.numbers();
      } else {
        e->params.clear();
        for (const uint32_t n : dlg.numbers()) e->params.push_back(static_cast<int16_t>(n));
      }
      (securities ? e->security_filter : e->param_filter) = !dlg.numbers().empty();
      ui::check_dlg_button(hwnd(), filter_id::use_filter, 1);
    }
  }
  // The boxes are plain check boxes, which do not toggle themselves. Their mark is therefore set
  // from the flag on every path, cancel included.
  ui::check_dlg_button(hwnd(), box, (securities ? e->security_filter : e->param_filter) ? 1 : 0);
}

bool InstrumentSelectDlg::on_command(UINT id, UINT code, ui::Hwnd control) {
  switch (id) {
    case filter_id::class_add: on_add_classes(); return true;
    case filter_id::class_remove: on_remove_class(); return true;
    case filter_id::clear: on_clear(); return true;
    case filter_id::security_filter: on_filter_click(true, false); return true;
    case filter_id::security_more: on_filter_click(true, true); return true;
    case filter_id::param_filter: on_filter_click(false, false); return true;
    case filter_id::param_more: on_filter_click(false, true); return true;
    default: return ui::Dialog::on_command(id, code, control);
  }
}

void InstrumentSelectDlg::apply_to_manager() {
  DataFeedManager* m = manager();
  if (m == nullptr) return;
  Settings& s = m->settings();
  // The profile value is written at once, whether or not the manager is connected.
  s.global_filter = ui::is_dlg_button_checked(hwnd(), filter_id::use_filter) == ui::bst::checked ? 1 : 0;
  profile_set_int("settings", "global_filter", s.global_filter, m->settings_path());
  auto& classes = m->tables().classes;
  // With the filter on, the entries are stored and saved first. The live feed is touched only when
  // the manager is both connected and started.
  if (s.global_filter != 0) {
    m->set_filter_entries(entries_);
    m->save_global_filter();
    if (!m->connected() || !m->started()) return;
    // Every class's global lists are emptied and its filter applied before any entry is added
    // back. A class dropped from the filter therefore does not keep its old lists.
    for (auto& [code, c] : classes) {
      c->global_params.clear();
      c->global_secs.clear();
      m->apply_class_filter(*c);
    }
    log_line("Reset class filters done.");
    // The entries are then applied one class at a time, and entries whose class is gone are
    // skipped.
    for (const FilterEntry& e : m->filter_entries()) {
      ClassRecord* c = find_class(e.class_number);
      if (c == nullptr) continue;
      m->apply_filter_entry(*c, e);
      m->apply_class_filter(*c);
      log_line("%s added to filter", c->code().c_str());
    }
  } else {
    m->set_filter_entries({});
    m->save_global_filter();
    if (!m->connected() || !m->started()) return;
    // With the filter off, the stored entries are emptied and each class's filter is applied
    // again.
    for (auto& [code, c] : classes) m->apply_class_filter(*c);
  }
}

void InstrumentSelectDlg::on_ok() {
  // entries_ is a working copy, and this OK path is where it and the use-filter box are written to
  // the manager.
  apply_to_manager();
  end_dialog(ui::id::ok);
}

void register_instrument_select() {
  register_templates();
  register_command_handler(cmd::lists, [](ui::Hwnd owner) {
    // Each command opens a fresh dialog, which rebuilds entries_ from the manager in
    // on_init_dialog.
    InstrumentSelectDlg dlg;
    dlg.do_modal(owner);
  });
}

}  // namespace kelda::terminal
