// The connection-list dialogs.
#include "terminal_dialogs/connection_list_dialog.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "kit/codepage.h"
#include "terminal/data_feed_manager.h"
#include "terminal/main_frame.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "ui/controls.h"
#include "ui/services.h"

namespace kelda::terminal {
namespace {

namespace cls = ui::class_name;
constexpr DWORD visible = ui::ws::visible;

// Field lengths, terminators excluded.
constexpr int kDescriptionMax = 63;
// Each limit is applied twice: as the edit control's text limit in on_init_dialog and again in
// check_connection, so a value set in code is held to it too.
constexpr int kAddressMax = 29;
constexpr int kPortMax = 19;
constexpr int kKeyMax = 19;

// Accepts only text that strtol reads to its very end in base 10. "80" gives 80 and true; "80a"
// stops at 'a' and gives false. An empty text is refused before strtol, which would otherwise end
// on the terminator with nothing read. Text too large for long saturates value rather than
// failing, so callers check the range themselves.
bool parse_whole_int(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0';
}

// The transport reads the address with inet_pton, which takes four decimal
// parts of 0 to 255 without leading zeros: the dialog takes what it takes.
bool valid_address(const std::string& address) {
  // A narrowed text with an embedded NUL would reach inet_pton cut short at it, so such text is
  // refused before the call. Only a return of 1 counts as a valid address.
  in_addr parsed{};
  return address.find('\0') == std::string::npos && ::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

// The terminal's table font on a control (none before the font is made).
void use_table_font(ui::Hwnd control) {
  // The font is sent with a redraw flag of 1, so the control repaints in it at once. With no
  // manager, or no font yet, the control keeps its default font.
  const DataFeedManager* m = manager();
  if (m == nullptr || m->table_font() == nullptr) return;
  ui::send_message(control, ui::wm::set_font, m->table_font()->handle(), 1);
}

std::u16string field_message(std::u16string_view field) {
  return u"Неверное значение в поле \"" + std::u16string(field) + u"\"";
}

// The server list file writes a connection as "description [address:port:key]"
// and reads it back by its brackets: a bracket in the description or the key
// would move the fields.
bool has_bracket(const std::u16string& text) { return text.find_first_of(u"[]") != std::u16string::npos; }

// A text the server list gives back as typed: one line, and only characters
// of the file's code page (any other would come back as "?").
bool fits_the_file(const std::u16string& text) {
  // A line break would split the record across lines of the file, so any CR or LF refuses the
  // text. The empty text passes.
  if (text.find_first_of(u"\r\n") != std::u16string::npos) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char16_t c) { return kit::utf16_to_byte(kit::CodePage::cp1251, c) >= 0; });
}

// The reader trims the blanks around each part of a line: a part is taken
// without them, so that the list shows what the file will give back.
std::u16string without_outer_blanks(std::u16string text) {
  // Only the space character counts as a blank here; tabs are kept. Example: "  Main 1  " gives
  // first = 2 and last = 7, and substr(2, 6) returns "Main 1". A text of spaces only becomes
  // empty.
  const std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

std::u16string bracket_message(std::u16string_view field) {
  return u"Поле \"" + std::u16string(field) + u"\" не может содержать квадратные скобки \"[\" и \"]\"";
}

ui::DialogTemplate list_template() {
  ui::DialogTemplate tpl;
  // As wide as the handheld's screen allows: the list shows a connection's
  // description, address and port (five digits) without scrolling.
  tpl.cx = 150;
  // The three row buttons are 44 wide at x 4, 53 and 102, so they end at 146, the right edge of
  // the list (4 + 142). OK and Cancel sit around the centre below them.
  tpl.cy = 150;
  tpl.caption = u"Редактировать соединения";
  tpl.items = {
      {cls::static_, u"Доступные соединения:", ui::id::static_text, visible, 4, 4, 142, 10},
      {cls::list_view, u"", connection_id::list,
       visible | ui::ws::border | ui::ws::tab_stop | ui::lvs::report | ui::lvs::single_sel | ui::lvs::show_sel_always,
       4, 16, 142, 90},
      {cls::button, u"Добавить", connection_id::add, visible | ui::ws::tab_stop, 4, 110, 44, 14},
      {cls::button, u"Изменить", connection_id::edit, visible | ui::ws::tab_stop, 53, 110, 44, 14},
      {cls::button, u"Удалить", connection_id::remove, visible | ui::ws::tab_stop, 102, 110, 44, 14},
      {cls::button, u"ОК", ui::id::ok, visible | ui::ws::tab_stop | ui::bs::def_push_button, 28, 130, 44, 14},
      {cls::button, u"Отмена", ui::id::cancel, visible | ui::ws::tab_stop, 78, 130, 44, 14},
  };
  return tpl;
}

ui::DialogTemplate edit_template() {
  ui::DialogTemplate tpl;
  tpl.cx = 138;
  tpl.cy = 110;
  tpl.caption = u"Добавить соединение";
  // This style is shared by the four entry fields. Their text limits are not in the template;
  // on_init_dialog sets them from the k...Max constants.
  const DWORD edit = visible | ui::ws::tab_stop | ui::ws::border | ui::es::auto_hscroll;
  tpl.items = {
      {cls::static_, u"Описание", ui::id::static_text, visible, 4, 6, 50, 10},
      {cls::edit, u"", connection_id::description, edit, 56, 4, 78, 13},
      {cls::static_, u"IP-адрес", ui::id::static_text, visible, 4, 24, 50, 10},
      {cls::edit, u"", connection_id::address, edit, 56, 22, 78, 13},
      {cls::static_, u"Порт", ui::id::static_text, visible, 4, 42, 50, 10},
      {cls::edit, u"", connection_id::port, edit, 56, 40, 78, 13},
      {cls::static_, u"Ключ сервера", ui::id::static_text, visible, 4, 60, 50, 10},
      {cls::edit, u"", connection_id::key, edit, 56, 58, 78, 13},
      {cls::button, u"OK", ui::id::ok, visible | ui::ws::tab_stop | ui::bs::def_push_button, 14, 86, 50, 14},
      {cls::button, u"Отмена", ui::id::cancel, visible | ui::ws::tab_stop, 74, 86, 50, 14},
  };
  return tpl;
}

}  // namespace

// Checks the fields in screen order and returns the message for the first one that fails, or an
// empty string when all pass, so a caller treats an empty result as valid. Lengths are counted in
// UTF-16 units, the same units as the edit controls' limits.
std::u16string check_connection(const std::u16string& description, const std::u16string& address,
                                const std::u16string& port, const std::u16string& key, bool is_new,
                                const std::vector<ConnectionRecord>& existing) {
  if (description.size() > kDescriptionMax || !fits_the_file(description)) return field_message(u"Описание");
  if (has_bracket(description)) return bracket_message(u"Описание");
  const std::string narrow_address = to_narrow(address);
  if (address.size() > kAddressMax || !valid_address(narrow_address)) return field_message(u"IP-адрес");
  long port_value = 0;
  const std::string narrow_port = to_narrow(port);
  // The digit check comes first because strtol alone would accept "+80" or " 80". With it, "080"
  // passes and reads 80, while "0" and "70000" fail the 1 to 65535 range.
  if (port.size() > kPortMax || narrow_port.find_first_not_of("0123456789") != std::string::npos ||
      !parse_whole_int(narrow_port, port_value) || port_value < 1 || port_value > 65535) {
    return field_message(u"Порт");
  }
  if (key.size() > kKeyMax || !fits_the_file(key)) return field_message(u"Ключ сервера");
  if (has_bracket(key)) return bracket_message(u"Ключ сервера");
  // Only a new connection is checked for duplicates. The texts are compared, not the values:
  // address, port and key must match character for character, so "080" and "80" count as different
  // ports, and the description plays no part.
  if (is_new) {
    const std::string narrow_key = to_narrow(key);
    for (const ConnectionRecord& r : existing) {
      if (field_text(r.address) == narrow_address && field_text(r.port) == narrow_port &&
          field_text(r.key) == narrow_key) {
        return u"Соеднинение с такими параметрами уже существует.";
      }
    }
  }
  return {};
}

// existing is taken by value, so the duplicate check runs against the records as they stood when
// the dialog was made, not against later changes.
ConnectionEditDlg::ConnectionEditDlg(bool is_new, std::vector<ConnectionRecord> existing)
    : ui::Dialog("", kConnectionEditDialogId), is_new_(is_new), existing_(std::move(existing)) {}

bool ConnectionEditDlg::on_init_dialog() {
  // The template's caption is replaced according to is_new_.
  ui::set_window_text(hwnd(), is_new_ ? u"Новое соединение" : u"Изменить соединение");
  use_table_font(hwnd());
  for (const int id : {connection_id::description, connection_id::address, connection_id::port, connection_id::key}) {
    use_table_font(item(id));
  }
  // These limits match the ones check_connection enforces, so typing cannot go past a length the
  // check would refuse.
  const std::pair<int, int> limits[] = {{connection_id::description, kDescriptionMax},
                                        {connection_id::address, kAddressMax},
                                        {connection_id::port, kPortMax},
                                        {connection_id::key, kKeyMax}};
  for (const auto& [id, limit] : limits) ui::send_message(item(id), ui::em::limit_text, static_cast<WPARAM>(limit));
  // The caller fills the public fields description, address, port and key before do_modal, and
  // they are shown here. On OK the same fields carry the result back.
  ui::set_window_text(item(connection_id::description), description);
  ui::set_window_text(item(connection_id::address), address);
  ui::set_window_text(item(connection_id::port), port);
  ui::set_window_text(item(connection_id::key), key);
  // The edit dialog turns input_panel_button on and the list dialog turns it off;
  // defer_sip_button_update follows each change.
  if (DataFeedManager* m = manager()) m->input_panel_button = true;
  defer_sip_button_update(hwnd());
  return true;
}

void ConnectionEditDlg::on_ok() {
  // The fields are trimmed and stored before validation, so they hold the trimmed text even when
  // the check fails. In that case the dialog stays open with the message shown, and the user can
  // correct the input.
  description = without_outer_blanks(ui::get_window_text(item(connection_id::description)));
  address = without_outer_blanks(ui::get_window_text(item(connection_id::address)));
  port = without_outer_blanks(ui::get_window_text(item(connection_id::port)));
  key = without_outer_blanks(ui::get_window_text(item(connection_id::key)));
  const std::u16string problem = check_connection(description, address, port, key, is_new_, existing_);
  if (!problem.empty()) {
    ui::message_box(hwnd(), problem, u"KeldaMobile", ui::mb::ok | ui::mb::icon_error);
    return;
  }
  end_dialog(ui::id::ok);
}

ConnectionListDlg::ConnectionListDlg() : ui::Dialog("", kConnectionListDialogId) {}

int ConnectionListDlg::selected() const {
  // With single selection this is the one selected row, or -1 when none is selected. The rows are
  // in the same order as records_, so the row is also the record index.
  return ui::ListViewControl{item(connection_id::list)}.next_item(-1, ui::lvni::selected);
}

void ConnectionListDlg::add_row(const ConnectionRecord& r, int at) {
  const ui::ListViewControl list{item(connection_id::list)};
  // insert_item gives back the row it actually used, and the other three columns are set on that
  // row.
  const int row = list.insert_item(at, to_wide(field_text(r.description)));
  list.set_item_text(row, 1, to_wide(field_text(r.address)));
  list.set_item_text(row, 2, to_wide(field_text(r.port)));
  list.set_item_text(row, 3, to_wide(field_text(r.key)));
}

bool ConnectionListDlg::on_init_dialog() {
  const ui::ListViewControl list{item(connection_id::list)};
  use_table_font(list.hwnd);
  list.set_extended_style(ui::lvs_ex::full_row_select, ui::lvs_ex::full_row_select);
  list.insert_column(0, u"Описание", 80);
  list.insert_column(1, u"IP-Адрес", 80);
  list.insert_column(2, u"Порт", 60);
  list.insert_column(3, u"Ключ сервера", 80);
  // Rows are added in records_ order, which starts the rule that row i shows records_[i]. on_add,
  // on_edit and on_remove each change both sides together to keep it.
  load_server_list(records_);
  for (std::size_t i = 0; i < records_.size(); ++i) add_row(records_[i], static_cast<int>(i));
  // Edit and remove stay disabled until on_notify sees a row become selected.
  ui::enable_window(item(connection_id::edit), false);
  ui::enable_window(item(connection_id::remove), false);
  if (DataFeedManager* m = manager()) m->input_panel_button = false;
  defer_sip_button_update(hwnd());
  return true;
}

bool ConnectionListDlg::on_notify(ui::NotifyHeader& header, LRESULT& result) {
  if (header.id_from == static_cast<uintptr_t>(connection_id::list) && header.code == ui::lvn::item_changed) {
    const auto& change = reinterpret_cast<const ui::ListViewNotify&>(header);
    // Only gaining the selected state enables the buttons, and nothing here disables them again.
    // on_edit and on_remove therefore check the row themselves.
    if ((change.new_state & ui::lvis::selected) != 0) {
      ui::enable_window(item(connection_id::edit), true);
      ui::enable_window(item(connection_id::remove), true);
    }
    result = 0;
    return true;
  }
  return ui::Dialog::on_notify(header, result);
}

bool ConnectionListDlg::on_command(UINT id, UINT code, ui::Hwnd control) {
  switch (id) {
    case connection_id::add: on_add(); return true;
    case connection_id::edit: on_edit(); return true;
    case connection_id::remove: on_remove(); return true;
    default: return ui::Dialog::on_command(id, code, control);
  }
}

void ConnectionListDlg::on_add() {
  // The dialog gets the current records for its duplicate check. When a row is selected, its
  // values are pre-filled as a starting point, so at least one of address, port or key must then
  // change for the check to pass.
  ConnectionEditDlg edit(true, records_);
  const int row = selected();
  if (row >= 0 && row < static_cast<int>(records_.size())) {
    const ConnectionRecord& r = records_[static_cast<std::size_t>(row)];
    edit.description = to_wide(field_text(r.description));
    edit.address = to_wide(field_text(r.address));
    edit.port = to_wide(field_text(r.port));
    edit.key = to_wide(field_text(r.key));
  }
  if (edit.do_modal(hwnd()) != ui::id::ok) return;
  ConnectionRecord added;
  // copy_text writes into the record's fields. The new row is then built from the record, not from
  // the dialog's text.
  copy_text(added.description, to_narrow(edit.description));
  copy_text(added.address, to_narrow(edit.address));
  copy_text(added.port, to_narrow(edit.port));
  copy_text(added.key, to_narrow(edit.key));
  records_.push_back(added);
  // Appending to records_ and to the list at the same last index keeps row i matching records_[i].
  add_row(added, static_cast<int>(records_.size()) - 1);
}

void ConnectionListDlg::on_edit() {
  const int row = selected();
  if (row < 0 || row >= static_cast<int>(records_.size())) return;
  // is_new is false, so an edit skips the duplicate check and may keep its own address, port and
  // key.
  ConnectionEditDlg edit(false, records_);
  {
    const ConnectionRecord& shown = records_[static_cast<std::size_t>(row)];
    edit.description = to_wide(field_text(shown.description));
    edit.address = to_wide(field_text(shown.address));
    edit.port = to_wide(field_text(shown.port));
    edit.key = to_wide(field_text(shown.key));
  }
  // The record is found again by its row: the edit dialog's loop may have
  // changed the list meanwhile.
  if (edit.do_modal(hwnd()) != ui::id::ok || row >= static_cast<int>(records_.size())) return;
  ConnectionRecord& r = records_[static_cast<std::size_t>(row)];
  copy_text(r.description, to_narrow(edit.description));
  copy_text(r.address, to_narrow(edit.address));
  copy_text(r.port, to_narrow(edit.port));
  copy_text(r.key, to_narrow(edit.key));
  const ui::ListViewControl list{item(connection_id::list)};
  // The row's texts are set straight from the dialog's text.
  list.set_item_text(row, 0, edit.description);
  list.set_item_text(row, 1, edit.address);
  list.set_item_text(row, 2, edit.port);
  list.set_item_text(row, 3, edit.key);
}

void ConnectionListDlg::on_remove() {
  const int row = selected();
  if (row < 0 || row >= static_cast<int>(records_.size())) return;
  // Erasing the same index from records_ and from the list keeps the rows aligned. The buttons
  // stay enabled afterwards; a later click with nothing selected returns early.
  records_.erase(records_.begin() + row);
  ui::ListViewControl{item(connection_id::list)}.delete_item(row);
}

void ConnectionListDlg::on_ok() {
  // This is where the edited records_ are written back through save_server_list.
  save_server_list(records_);
  end_dialog(ui::id::ok);
}

void register_connection_dialogs() {
  static std::once_flag once;
  // call_once registers the two templates only once, even if this function runs again. The command
  // handler below is registered on every call.
  std::call_once(once, [] {
    ui::register_dialog_template("", kConnectionListDialogId, list_template());
    ui::register_dialog_template("", kConnectionEditDialogId, edit_template());
  });
  register_command_handler(cmd::connections, [](ui::Hwnd owner) {
    // Each command builds a fresh list dialog, which reloads the list through load_server_list in
    // on_init_dialog.
    ConnectionListDlg dialog;
    dialog.do_modal(owner);
  });
}

}  // namespace kelda::terminal
