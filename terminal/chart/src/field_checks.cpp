// Field checks of the chart dialogs.
#include "terminal_chart/field_checks.h"

#include "terminal/text_log.h"
#include "ui/controls.h"
#include "ui/services.h"
#include "ui/window.h"

namespace kelda::terminal {
// Selects the whole text of the control, scrolls the caret into view and gives it the focus, so
// the user types the corrected value straight over the one refused.
void select_for_retyping(ui::Hwnd control) {
  const ui::EditControl edit{control};
  edit.set_sel(0, -1);
  edit.scroll_caret();
  ui::set_focus(control);
}

// The control's text lands in `text` whether or not check_number takes it; on refusal the field is
// selected for retyping and the caller gets false.
bool check_number_field(ui::Hwnd control, std::u16string& text, std::u16string_view field_name, int decimals,
                        int digits) {
  text = ui::get_window_text(control);
  if (check_number(text, decimals, field_name, digits)) return true;
  select_for_retyping(control);
  return false;
}

// A period is a whole number of at most nine digits within kPeriodMin..kPeriodMax; `value` is
// written only on success and left as it was on every failure.
bool check_period_field(ui::Hwnd control, std::u16string_view field_name, int32_t& value) {
  std::u16string text;
  if (!check_number_field(control, text, field_name, 0, 9)) return false;
  double number = 0;
  // A text the number check passed can still fail here, by not parsing or by lying out of range;
  // the message box is owned by the control's parent window.
  if (!parse_number_w(text, number) || number < kPeriodMin || number > kPeriodMax) {
    ui::message_box(ui::get_parent(control), u"Введите число от 1 до 50000", field_name,
                    ui::mb::ok | ui::mb::icon_error);
    select_for_retyping(control);
    return false;
  }
  value = static_cast<int32_t>(number);
  return true;
}

}  // namespace kelda::terminal
