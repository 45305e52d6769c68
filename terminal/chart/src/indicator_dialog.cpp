// The indicator dialog and the level-lines dialog.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "indicator_forms.h"
#include "platform/number_text.h"
#include "terminal/color_select.h"
#include "terminal/text_log.h"
#include "terminal_chart/chart_config.h"
#include "terminal_chart/field_checks.h"
#include "terminal_chart/indicator_dialogs.h"
#include "ui/controls.h"
#include "ui/services.h"

namespace kelda::terminal {
namespace {

namespace cls = ui::class_name;
constexpr DWORD indicator_visible = ui::ws::visible;
// Duplicate levels are compared after scaling by this: 1.5 becomes 1500000, so values that differ
// only beyond the sixth decimal count as the same line.
constexpr double kLevelUnits = 1e6;  // per unit of the level field's last decimal

// The kinds the type list offers, in its order.
constexpr int32_t kOffered[] = {1,  2,  21, 37, 30, 29, 36, 7,  34, 35, 22, 27, 33, 24, 18, 5, 28,
                                12, 16, 3,  20, 10, 4,  13, 9,  11, 6,  8,  31, 26, 19, 17, 23};

// Widens byte by byte, each char becoming one char16_t code unit; this suits the ASCII digits,
// signs and points its callers format, not other text.
std::u16string wide_number(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// Pane names count from one with no space: pane index 0 gives "Окно1", index 2 gives "Окно3".
// on_init_dialog builds the same text again to find a pane's entry, so both uses must go through
// this function.
std::u16string pane_text(std::size_t n) {
  char out[24];
  std::snprintf(out, sizeof out, "%zu", n + 1);
  return u"Окно" + wide_number(out);
}

ui::DialogTemplate indicator_template() {
  ui::DialogTemplate tpl;
  tpl.cx = 140;
  tpl.cy = 134;
  tpl.caption = u"Индикатор";
  const DWORD combo = indicator_visible | ui::ws::tab_stop | ui::ws::vscroll | ui::cbs::drop_down_list;
  // The window list is sorted, so its entries do not keep the order they were added in; each
  // carries its pane id as item data, and a pane is found by its exact text, never by position.
  tpl.items = {
      // The type list takes the whole width under its label: the longest
      // kind names need it.
      {cls::static_, u"Тип", ui::id::static_text, indicator_visible, 4, 3, 30, 10},
      {cls::combo_box, u"", indicator_id::type, combo, 4, 13, 132, 100},
      {cls::static_, u"Окно", ui::id::static_text, indicator_visible, 4, 32, 30, 10},
      {cls::combo_box, u"", indicator_id::window, combo | ui::cbs::sort, 36, 30, 100, 80},
      {cls::static_, u"Цвет", ui::id::static_text, indicator_visible, 4, 48, 30, 10},
      {kColorSelectClass, u"", indicator_id::colour, indicator_visible | ui::ws::tab_stop, 36, 46, 60, 13},
      {cls::button, u"Дополнительно", indicator_id::more, indicator_visible | ui::ws::tab_stop, 36, 64, 100, 14},
      {cls::button, u"Линии уровня", ui::id::static_text, indicator_visible | ui::bs::group_box, 4, 82, 132, 28},
      {cls::button, u"Редактировать", indicator_id::levels, indicator_visible | ui::ws::tab_stop, 36, 92, 70, 14},
      {cls::button, u"OK", ui::id::ok, indicator_visible | ui::ws::tab_stop | ui::bs::def_push_button, 16, 116, 50, 14},
      {cls::button, u"Отмена", ui::id::cancel, indicator_visible | ui::ws::tab_stop, 74, 116, 50, 14},
  };
  return tpl;
}

ui::DialogTemplate levels_template() {
  ui::DialogTemplate tpl;
  tpl.cx = 140;
  tpl.cy = 130;
  tpl.caption = u"Уровни";
  tpl.items = {
      {cls::list_box, u"", indicator_id::level_list,
       indicator_visible | ui::ws::tab_stop | ui::ws::border | ui::ws::vscroll, 4, 4, 132, 66},
      {cls::static_, u"Значение уровня", ui::id::static_text, indicator_visible, 4, 76, 60, 10},
      {cls::edit, u"", indicator_id::level_value, indicator_visible | ui::ws::tab_stop | ui::ws::border, 66, 74, 70,
       13},
      {cls::button, u"Добавить", indicator_id::level_add, indicator_visible | ui::ws::tab_stop, 4, 92, 64, 14},
      {cls::button, u"Удалить", indicator_id::level_remove, indicator_visible | ui::ws::tab_stop, 72, 92, 64, 14},
      {cls::button, u"OK", ui::id::ok, indicator_visible | ui::ws::tab_stop | ui::bs::def_push_button, 16, 112, 50, 14},
      {cls::button, u"Отмена", ui::id::cancel, indicator_visible | ui::ws::tab_stop, 74, 112, 50, 14},
  };
  return tpl;
}

}  // namespace

// Adding a new indicator: settings_ starts default-built, and on_init_dialog fills in the kind and
// its defaults through kind_chosen.
IndicatorDlg::IndicatorDlg(std::vector<int32_t> pane_ids, ParamsCheck check)
    : ChartDialog("", kIndicatorDialogId), pane_ids_(std::move(pane_ids)), edit_(false), check_(std::move(check)) {}

// Editing an existing graph: edit_ set to true makes on_init_dialog show these settings instead of
// a kind's defaults.
IndicatorDlg::IndicatorDlg(const GraphSettings& graph, std::vector<int32_t> pane_ids, ParamsCheck check)
    : ChartDialog("", kIndicatorDialogId),
      settings_(graph),
      pane_ids_(std::move(pane_ids)),
      edit_(true),
      check_(std::move(check)) {}

bool IndicatorDlg::on_init_dialog() {
  const ui::ComboBoxControl windows{item(indicator_id::window)};
  // Every pane gets its id as item data; "Новое окно" carries -1, the value on_ok stores to ask
  // for a new pane.
  for (std::size_t n = 0; n < pane_ids_.size(); ++n) windows.set_item_data(windows.add(pane_text(n)), pane_ids_[n]);
  windows.set_item_data(windows.add(u"Новое окно"), -1);
  const ui::ComboBoxControl types{item(indicator_id::type)};
  for (int32_t kind : kOffered) types.set_item_data(types.add(indicator_name(kind)), kind);
  // An edited graph keeps its pane, so the pane list is greyed and only shows the graph's pane; if
  // no pane id matches, nothing is selected and on_ok stores -1.
  if (edit_) {
    ui::enable_window(item(indicator_id::window), false);
    for (std::size_t n = 0; n < pane_ids_.size(); ++n) {
      if (pane_ids_[n] == settings_.pane_id) windows.set_cur_sel(windows.find_exact(pane_text(n)));
    }
    for (int i = 0; i < types.count(); ++i) {
      if (types.item_data(i) == settings_.kind) types.set_cur_sel(i);
    }
    // show_colour only refreshes the controls; kind_chosen would also run set_indicator_defaults
    // over the edited graph's settings.
    show_colour();
  } else {
    windows.set_cur_sel(windows.find_exact(u"Новое окно"));
    // A new indicator starts on the first offered kind, code 1, with its defaults applied.
    types.set_cur_sel(0);
    kind_chosen();
  }
  announce_to_input_panel();
  return true;
}

// Refreshes the controls that depend on the kind: the colour text from the settings, the
// "Дополнительно" button enabled only for kinds that have a parameter form, and the colour control
// greyed for three kinds, which on_ok then leaves alone.
void IndicatorDlg::show_colour() {
  ui::set_window_text(item(indicator_id::colour), colour_to_text(settings_.graph.colour));
  const int32_t k = settings_.kind;
  ui::enable_window(item(indicator_id::more), indicator_params_dialog_id(k) != 0);
  ui::enable_window(item(indicator_id::colour), k != indicator::alligator && k != indicator::awesome &&
                                                    k != indicator::accelerator);
}

void IndicatorDlg::kind_chosen() {
  const ui::ComboBoxControl types{item(indicator_id::type)};
  // With nothing selected, the settings keep their current kind.
  if (types.cur_sel() < 0) return;
  settings_.kind = static_cast<int32_t>(types.item_data(types.cur_sel()));
  // The new kind is stored first, so set_indicator_defaults sees it in the settings it is given.
  set_indicator_defaults(settings_);
  show_colour();
}

void IndicatorDlg::edit_params() {
  if (indicator_params_dialog_id(settings_.kind) == 0) return;
  // The form takes the parameters by value, so it edits a copy; Cancel returns before anything is
  // written back.
  IndicatorParamsDlg dialog(settings_.kind, settings_.params, check_);
  if (dialog.do_modal(hwnd()) != ui::id::ok) return;
  // A block of another length is dropped, so settings_.params keeps the size it came in with.
  if (dialog.block().size() == settings_.params.size()) settings_.params = dialog.block();
}

void IndicatorDlg::edit_levels() {
  // LevelsDlg also takes its list by value; only OK copies the edited list back.
  LevelsDlg dialog(settings_.levels);
  if (dialog.do_modal(hwnd()) == ui::id::ok) settings_.levels = dialog.levels();
}

bool IndicatorDlg::on_command(UINT id, UINT code, ui::Hwnd control) {
  // The type list acts only on a selection change; its other notifications fall through to the
  // base dialog.
  if (id == indicator_id::type && code == ui::cbn::sel_change) {
    kind_chosen();
    return true;
  }
  if (id == indicator_id::more) {
    edit_params();
    return true;
  }
  if (id == indicator_id::levels) {
    edit_levels();
    return true;
  }
  return ui::Dialog::on_command(id, code, control);
}

void IndicatorDlg::on_ok() {
  // A greyed control shows its placeholder grey, not a colour the user chose:
  // the kinds with colours of their own keep the graph's colour.
  const ui::Hwnd control = item(indicator_id::colour);
  if (ui::is_window_enabled(control)) {
    const COLORREF colour = colour_from_text(ui::get_window_text(control));
    settings_.graph.colour = colour;
    bands_follow_graph_colour(settings_);
  }
  const ui::ComboBoxControl windows{item(indicator_id::window)};
  const int at = windows.cur_sel();
  // No selection counts as -1, the new-pane choice.
  settings_.pane_id = at < 0 ? -1 : static_cast<int32_t>(windows.item_data(at));
  // A new pane is refused once the existing panes reach kMaxIndicatorPanes. The dialog then stays
  // open so the user can pick an existing pane, which passes this check at any count.
  if (settings_.pane_id == -1 && pane_ids_.size() >= static_cast<std::size_t>(kMaxIndicatorPanes)) {
    ui::message_box(hwnd(),
                    u"Невозможно создать больше окон с индикаторами. Вы можете построить индикатор в одном из "
                    u"существующих окон.",
                    u"Ошибка", ui::mb::ok | ui::mb::icon_error);
    return;
  }
  end_dialog(ui::id::ok);
}

LevelsDlg::LevelsDlg(std::vector<VizorLevelLine> levels)
    : ChartDialog("", kLevelsDialogId), levels_(std::move(levels)) {}

namespace {

// Levels are listed with two decimals, though add compares and keeps up to six.
std::u16string level_text(double price) {
  char out[64];
  platform::format_fixed(out, sizeof out, price, 2);
  return wide_number(out);
}

}  // namespace

bool LevelsDlg::on_init_dialog() {
  const ui::ListBoxControl list{item(indicator_id::level_list)};
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    // Each entry's item data is the index of its record in levels_, not its list position; add and
    // remove keep the two in step.
    list.set_item_data(list.add(level_text(levels_[i].price)), static_cast<LPARAM>(i));
  }
  announce_to_input_panel();
  return true;
}

bool LevelsDlg::on_command(UINT id, UINT code, ui::Hwnd control) {
  if (id == indicator_id::level_add) {
    add();
    return true;
  }
  if (id == indicator_id::level_remove) {
    remove();
    return true;
  }
  return ui::Dialog::on_command(id, code, control);
}

void LevelsDlg::add() {
  std::u16string text;
  double price = 0;
  // The text must pass check_number_field (the 6 being the field's six decimals that kLevelUnits
  // matches) and then parse; if either fails, nothing is added.
  if (!check_number_field(item(indicator_id::level_value), text, u"Уровень", 6, 9) || !parse_number_w(text, price)) {
    return;
  }
  // The chart's saved section keeps no more level lines than this per graph.
  if (levels_.size() >= static_cast<std::size_t>(kMaxChartLevels)) {
    ui::message_box(hwnd(), u"Невозможно добавить больше линий уровня.", u"Ошибка", ui::mb::ok | ui::mb::icon_error);
    return;
  }
  for (const VizorLevelLine& line : levels_) {
    // The same line is the same value in the field's own six decimals.
    if (std::round(line.price * kLevelUnits) == std::round(price * kLevelUnits)) {
      ui::message_box(hwnd(), u"Такая линия уровня уже существует.", u"Ошибка", ui::mb::ok | ui::mb::icon_error);
      return;
    }
  }
  levels_.push_back(make_level_line(price));
  const ui::ListBoxControl list{item(indicator_id::level_list)};
  // The new record is last in levels_, so its index is size() - 1; the list has no sort style, so
  // its entry is appended too.
  list.set_item_data(list.add(level_text(price)), static_cast<LPARAM>(levels_.size() - 1));
}

void LevelsDlg::remove() {
  const ui::ListBoxControl list{item(indicator_id::level_list)};
  const int at = list.cur_sel();
  // With nothing selected, nothing is removed.
  if (at < 0) return;
  const auto index = static_cast<std::size_t>(list.item_data(at));
  // An index beyond the records is ignored rather than erased.
  if (index >= levels_.size()) return;
  levels_.erase(levels_.begin() + static_cast<std::ptrdiff_t>(index));
  list.remove(at);
  // The entries after it follow their records down by one.
  for (int i = 0; i < list.count(); ++i) {
    const auto data = static_cast<std::size_t>(list.item_data(i));
    if (data > index) list.set_item_data(i, static_cast<LPARAM>(data - 1));
  }
}

// call_once registers the colour-select class, both dialog templates and the form templates once,
// however many times or from however many threads this is called; the indicator template and the
// forms both use that class.
void register_indicator_dialogs() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_color_select_class();
    ui::register_dialog_template("", kIndicatorDialogId, indicator_template());
    ui::register_dialog_template("", kLevelsDialogId, levels_template());
    register_param_form_templates();
  });
}

}  // namespace kelda::terminal
