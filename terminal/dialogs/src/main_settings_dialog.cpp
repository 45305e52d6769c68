// The main settings dialog and the settings command.
#include "terminal_dialogs/main_settings_dialog.h"

#include <mutex>
#include <vector>

#include "platform/module.h"
#include "terminal/data_feed_manager.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/profile.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "ui/controls.h"
#include "ui/services.h"

namespace kelda::terminal {
namespace {

namespace cls = ui::class_name;
// Window styles shared by the items of both layouts. Labels and group boxes are only visible, the
// controls the user can reach are tab stops, the choices are auto check boxes, and the lists are
// drop-down lists with a vertical scroll bar.
constexpr DWORD settings_visible = ui::ws::visible;
constexpr DWORD settings_tab = ui::ws::visible | ui::ws::tab_stop;
constexpr DWORD settings_check = settings_tab | ui::bs::auto_check_box;
constexpr DWORD drop_list = settings_tab | ui::ws::vscroll | ui::cbs::drop_down_list;

// A list entry pairs the shown text with the number kept as the item's data. fill_list selects an
// entry by that number and selected_data reads it back, so the shown text is never parsed.
struct ListEntry {
  const char16_t* text;
  int data;
};
// The data is the point size itself, so picking "14" stores 14.
constexpr ListEntry kFontSizes[] = {{u"8", 8},   {u"9", 9},   {u"10", 10}, {u"11", 11}, {u"12", 12}, {u"14", 14},
                                    {u"16", 16}, {u"18", 18}, {u"20", 20}, {u"22", 22}, {u"24", 24}};
// The two alignments are stored as 1 and 2. If nothing is selected, on_ok falls back to 1.
constexpr ListEntry kAlignments[] = {{u"слева", 1}, {u"справа", 2}};
// After 10 the depths jump to 25, 50 and 100, so only these depths can be chosen from the list.
constexpr ListEntry kDepths[] = {{u"1", 1}, {u"2", 2}, {u"3", 3}, {u"4", 4},   {u"5", 5},   {u"6", 6},  {u"7", 7},
                                 {u"8", 8}, {u"9", 9}, {u"10", 10}, {u"25", 25}, {u"50", 50}, {u"100", 100}};

// The general group, the same in both layouts but for its width and the
// height of its rows: the font size (its list's top at `font_y`), then the
// choices one under another from `first_choice_y`; the signing choice, the
// longest, may wrap onto a second line.
std::vector<ui::DialogItem> general_group(int width, int font_y, int first_choice_y) {
  // The choices stand 11 units apart, so row 5 (the signing choice) starts at first_choice_y + 55.
  // In portrait that is 26 + 55 = 81, and with its height of 18 it ends at 99, inside the group
  // box, which spans 2 to 100.
  constexpr int step = 11;  // between the choices
  const int cw = width - 8;  // a choice's width
  // Each choice starts at x 6, inside the group box's left edge at 2, and defaults to an 11-high
  // auto check box. Only the signing choice passes a taller height and the multiline style.
  const auto choice = [&](const char16_t* text, int id, int row, DWORD style = settings_check, int height = 11) {
    return ui::DialogItem{cls::button, text, id, style, 6, first_choice_y + row * step, cw, height};
  };
  // The group box always starts at 2,2 and is 98 high. Only the font row and the choices move with
  // font_y and first_choice_y.
  return {
      {cls::button, u"Общие", ui::id::static_text, settings_visible | ui::bs::group_box, 2, 2, width, 98},
      {cls::static_, u"Размер шрифта:", ui::id::static_text, settings_visible, 6, font_y + 2, 64, 10},
      {cls::combo_box, u"", settings_id::font_size, drop_list, 72, font_y, 58, 80},
      choice(u"Имя класса в таблице параметров", settings_id::class_names, 0),
      choice(u"Группировка разрядов", settings_id::grouping, 1),
      choice(u"Лимиты вертикально", settings_id::vertical_limits, 2),
      choice(u"Переподключаться автоматически", settings_id::autoreconnect, 3),
      choice(u"Заказывать архив графиков", settings_id::request_archive, 4),
      choice(u"Использовать ЭЦП на СКЗИ SignalCom MessagePro", settings_id::signing, 5,
             settings_check | ui::bs::multiline, 18),
  };
}

// The controls of the portrait layout over the screen's work area. The
// signing choice, longer than the portrait screen is wide, wraps onto a
// second line.
ui::DialogTemplate portrait_template() {
  // The quotes group starts at y 101, just under the general group's bottom at 100. It is 47 high
  // and ends at 148, so the buttons at y 150 sit below it, inside cy 168.
  ui::DialogTemplate tpl;
  tpl.caption = u"Основные настройки";
  tpl.full_screen = true;
  constexpr int qx = 2, qy = 101;  // quotes group origin
  constexpr int gw = 156;          // group width
  constexpr int cw = gw - 8;       // check box width
  tpl.cx = 160;
  tpl.cy = 168;
  // The font list's top is at 12 and the first choice at 26.
  tpl.items = general_group(gw, 12, 26);
  tpl.items.insert(tpl.items.end(), {
      {cls::button, u"Окно котировок", ui::id::static_text, settings_visible | ui::bs::group_box, qx, qy, gw, 47},
      {cls::static_, u"Выравнивание:", ui::id::static_text, settings_visible, qx + 4, qy + 12, 64, 10},
      {cls::combo_box, u"", settings_id::alignment, drop_list, qx + 70, qy + 10, 58, 60},
      {cls::static_, u"Глубина стакана:", ui::id::static_text, settings_visible, qx + 4, qy + 25, 64, 10},
      {cls::combo_box, u"", settings_id::depth, drop_list, qx + 70, qy + 23, 58, 80},
      {cls::button, u"Показывать покупку сверху", settings_id::buy_on_top, settings_check | ui::bs::multiline, qx + 4,
       qy + 35, cw, 11},
      {cls::button, u"Да", ui::id::ok, settings_tab | ui::bs::def_push_button, 22, 150, 50, 13},
      {cls::button, u"Отмена", ui::id::cancel, settings_tab, 88, 150, 50, 13},
  });
  return tpl;
}

// The landscape layout: the landscape screen (320 x 240 and the command bar
// below) is as wide as the general group's longest choice and a narrow
// column more, and no higher than that group, so the quotes group takes the
// narrow column beside it, each label above its list, with the buttons
// below it.
ui::DialogTemplate landscape_template() {
  // The width is 144 + 67 + 2 = 213. The general group keeps the left 140 units and the quotes
  // column the rest.
  ui::DialogTemplate tpl;
  tpl.caption = u"Основные настройки";
  tpl.full_screen = true;
  constexpr int gw = 140;     // general group width
  constexpr int qx = gw + 4;  // the quotes column
  constexpr int qw = 67;
  tpl.cx = qx + qw + 2;
  tpl.cy = 110;
  // The font list's top is at 11 and the choices start at 24, so the signing choice spans 79 to
  // 97, still inside the 98-high group.
  tpl.items = general_group(gw, 11, 24);
  // The two buttons split the column: each is 67 / 2 - 1 = 32 wide. Cancel starts at qx + 34 = 178
  // and ends at 210, within the column's right edge at 211. The buy-on-top choice is 24 high so
  // that its text can wrap in the narrow column.
  tpl.items.insert(tpl.items.end(), {
      {cls::button, u"Окно котировок", ui::id::static_text, settings_visible | ui::bs::group_box, qx, 2, qw, 84},
      {cls::static_, u"Выравнивание:", ui::id::static_text, settings_visible, qx + 2, 12, qw - 4, 10},
      {cls::combo_box, u"", settings_id::alignment, drop_list, qx + 2, 22, qw - 4, 60},
      {cls::static_, u"Глубина стакана:", ui::id::static_text, settings_visible, qx + 2, 36, qw - 4, 10},
      {cls::combo_box, u"", settings_id::depth, drop_list, qx + 2, 46, qw - 4, 80},
      {cls::button, u"Показывать покупку сверху", settings_id::buy_on_top, settings_check | ui::bs::multiline, qx + 2,
       60, qw - 4, 24},
      {cls::button, u"Да", ui::id::ok, settings_tab | ui::bs::def_push_button, qx, 89, qw / 2 - 1, 13},
      {cls::button, u"Отмена", ui::id::cancel, settings_tab, qx + qw / 2 + 1, 89, qw / 2 - 1, 13},
  });
  return tpl;
}

// Clears the list, then adds every entry and stores its data at the index add returns. The entry
// whose data equals current is selected. If no entry matches (for example a font size of 13 read
// from the file), nothing is selected and on_ok later falls back to its default.
void fill_list(ui::Hwnd combo_hwnd, std::span<const ListEntry> entries, int current) {
  const ui::ComboBoxControl combo{combo_hwnd};
  combo.reset();
  for (const ListEntry& e : entries) {
    const int at = combo.add(e.text);
    combo.set_item_data(at, e.data);
    if (e.data == current) combo.set_cur_sel(at);
  }
}

// Returns the selected item's data. When no item is selected (cur_sel is negative), it returns
// fallback instead.
int selected_data(ui::Hwnd combo_hwnd, int fallback) {
  const ui::ComboBoxControl combo{combo_hwnd};
  const int at = combo.cur_sel();
  return at < 0 ? fallback : static_cast<int>(combo.item_data(at));
}

// Stores a changed setting, tells the windows and writes its key.
class SettingsWriter {
 public:
  // Collects changes to the settings file in one ProfileEdit, which run_main_settings commits once
  // after all the keys are set.
  explicit SettingsWriter(DataFeedManager& m) : m_(m) {}
  // A bool field is compared as 0 or 1, so any nonzero check state counts as true. An unchanged
  // value returns before broadcasting or writing anything. For example, quotes_depth 5 and a
  // dialog depth of 10 set the field to 10, broadcast UM_DEPTH with wparam 10, and write
  // quotes_depth=10. A message of 0 skips the broadcast but still writes the key.
  template <typename T>
  void apply(T& field, int value, const char* key, UINT message, bool with_value) {
    const int normalised = std::is_same_v<T, bool> ? (value != 0 ? 1 : 0) : value;
    if (static_cast<int>(field) == normalised) return;
    field = static_cast<T>(normalised);
    if (message != 0) broadcast(message, with_value ? static_cast<WPARAM>(normalised) : 0, 0);
    write(key, normalised);
  }
  // Does nothing while the manager has no view.
  void broadcast(UINT message, WPARAM wparam, LPARAM lparam) {
    if (MainView* view = m_.view()) view->send_to_all_windows(message, wparam, lparam);
  }
  // Every key goes into the "settings" section.
  void write(const char* key, int value) { file_.set_int("settings", key, value); }
  // The keys are changed in memory and the settings file written once.
  ProfileEdit& file() { return file_; }

 private:
  // m_ is declared before file_, so it is already bound when file_'s initializer calls
  // settings_path.
  DataFeedManager& m_;
  ProfileEdit file_{m_.settings_path()};
};

// Writes the enabled flag as "1" or "0", together with the provider's ini path and module path and
// the name of the signing provider. The ini path is read back from the manager, so the caller must
// set it first.
void write_provider_keys(DataFeedManager& m, ProfileEdit& ini, bool enabled) {
  ini.set_string("CryptoProviders", "SignalComMessagePro", enabled ? "1" : "0");
  ini.set_string("SignalComMessagePro", "IniFile", m.provider_ini_path());
  ini.set_string("SignalComMessagePro", "Module", signing_provider_module_path());
  ini.set_string("CryptoProvidersSettings", "SignCryptoProvider", "SignalComMessagePro");
}

}  // namespace

// Builds the program folder, then '/', then the module name. If the result is longer than
// kMaxModulePath characters, the bare module name is returned instead.
std::string signing_provider_module_path() {
  constexpr std::size_t kMaxModulePath = 259;
  std::string path = platform::program_folder().string();
  path += '/';
  path += kSigningProviderModule;
  return path.size() <= kMaxModulePath ? path : std::string(kSigningProviderModule);
}

// Both template ids are given, so the layout follows the screen's orientation. The ini path in the
// program folder is only a default; on_init_dialog replaces it with the manager's path when a
// manager exists.
MainSettingsDlg::MainSettingsDlg() : ui::Dialog("", kMainSettingsDialogId) {
  set_orientation_templates(kMainSettingsDialogId, kMainSettingsLandscapeId);
  provider_ini_path = program_file("signalcom.ini");
}

bool MainSettingsDlg::on_init_dialog() {
  // Nothing here takes typing: the keyboard button goes while it is open.
  if (DataFeedManager* m = manager()) m->input_panel_button = false;
  // Registers the SIP button update so it runs after the dialog is set up.
  defer_sip_button_update(hwnd());
  // The members must hold the current settings before the lists are filled and update_data(false)
  // pushes the check boxes. The signing choice cannot be changed while connected.
  if (DataFeedManager* m = manager()) {
    const Settings& s = m->settings();
    font_size = s.font_size;
    alignment = s.alignment;
    depth = s.quotes_depth;
    class_names = s.class_names;
    grouping = s.digit_grouping;
    vertical_limits = s.vertical_limits;
    autoreconnect = s.autoreconnect;
    request_archive = s.request_archive;
    buy_on_top = s.buy_on_top;
    signing = s.signing;
    provider_ini_path = m->provider_ini_path();
    ui::enable_window(item(settings_id::signing), !m->connected());
  }
  fill_list(item(settings_id::font_size), kFontSizes, font_size);
  fill_list(item(settings_id::alignment), kAlignments, alignment);
  fill_list(item(settings_id::depth), kDepths, depth);
  update_data(false);
  return true;
}

// Only the check boxes are exchanged here. The three lists are filled in on_init_dialog and read
// in on_ok through their item data.
void MainSettingsDlg::do_data_exchange(ui::DataExchange& dx) {
  ui::ddx_check(dx, settings_id::class_names, class_names);
  ui::ddx_check(dx, settings_id::grouping, grouping);
  ui::ddx_check(dx, settings_id::vertical_limits, vertical_limits);
  ui::ddx_check(dx, settings_id::autoreconnect, autoreconnect);
  ui::ddx_check(dx, settings_id::request_archive, request_archive);
  ui::ddx_check(dx, settings_id::buy_on_top, buy_on_top);
  ui::ddx_check(dx, settings_id::signing, signing);
}

// If a list has no selection, its fallback applies: font 12, alignment 1, depth 1. Any depth
// outside 1 to 101 becomes 5.
void MainSettingsDlg::on_ok() {
  font_size = selected_data(item(settings_id::font_size), 12);
  alignment = selected_data(item(settings_id::alignment), 1);
  depth = selected_data(item(settings_id::depth), 1);
  if (depth < 1 || depth > 101) depth = 5;
  ui::Dialog::on_ok();
}

// Returns false when there is no manager or the dialog is not closed with OK. Otherwise it applies
// every setting and returns true.
bool run_main_settings(ui::Hwnd owner) {
  DataFeedManager* m = manager();
  if (m == nullptr) return false;
  MainSettingsDlg dlg;
  if (dlg.do_modal(owner) != ui::id::ok) return false;
  Settings& s = m->settings();
  SettingsWriter w(*m);

  // Unlike the other settings, the font is always rebuilt, broadcast and written, even if it is
  // unchanged. create_table_font must run first so that the broadcast carries the new font handle.
  s.font_size = dlg.font_size;
  m->create_table_font();
  w.broadcast(UM_SETFONT, reinterpret_cast<WPARAM>(m->table_font()), 0);
  w.write("fontsize", s.font_size);

  w.apply(s.alignment, dlg.alignment, "alignment", UM_ALIGNMENT, true);
  w.apply(s.quotes_depth, dlg.depth, "quotes_depth", UM_DEPTH, true);
  w.apply(s.buy_on_top, dlg.buy_on_top, "buy_on_top", UM_BUYONTOP, false);
  w.apply(s.class_names, dlg.class_names, "classname", UM_CLASSNAME, true);
  w.apply(s.digit_grouping, dlg.grouping, "digit_grouping", UM_GROUPING, false);
  w.apply(s.vertical_limits, dlg.vertical_limits, "vert_display_limits", UM_VERTLIMITS, true);
  w.apply(s.autoreconnect, dlg.autoreconnect, "autoreconnect", 0, false);
  w.apply(s.request_archive, dlg.request_archive, "reqarchive", UM_ARCHIVE, false);

  // A changed provider ini path counts as a change of signing, even when the check box itself is
  // unchanged.
  const bool enable = dlg.signing != 0;
  const bool signing_changed = enable != s.signing || dlg.provider_ini_path != m->provider_ini_path();
  if (signing_changed) {
    // Turning signing off takes effect at once. Turning it on leaves s.signing unchanged until the
    // program starts again.
    if (!enable) s.signing = false;
    m->set_provider_ini_path(dlg.provider_ini_path);
    write_provider_keys(*m, w.file(), enable);
  }
  // Written before the box below, whose loop may let others write the file.
  w.file().commit();
  // Only switching signing on needs the restart notice.
  if (signing_changed && enable) {
    // Signing starts with the next start of the program.
    ui::message_box(owner, u"Изменения вступят в силу после перезапуска приложения.", u"KeldaMobile",
                    ui::mb::ok | ui::mb::icon_information);
  }
  // Repaints the whole view at once so that font and layout changes show.
  if (MainView* view = m->view()) {
    ui::invalidate_rect(view->hwnd(), nullptr, true);
    ui::update_window(view->hwnd());
  }
  return true;
}

// call_once registers the templates only once. The command handler is registered on every call.
void register_main_settings() {
  static std::once_flag once;
  std::call_once(once, [] {
    ui::register_dialog_template("", kMainSettingsDialogId, portrait_template());
    ui::register_dialog_template("", kMainSettingsLandscapeId, landscape_template());
  });
  register_command_handler(cmd::settings_main, [](ui::Hwnd owner) { run_main_settings(owner); });
}

}  // namespace kelda::terminal
