// How a case puts a text into a dialog's field and presses the dialog's
// button: by default a paste into the field's own edit (a combo box's edit
// inside it) and a tap on the button. The keyboard cases type the text and
// press the Return key instead (typed_text_keys.h); the checks that follow
// are the same.
//
// Test-only; use from the test's user-interface thread.
#pragma once

#include <functional>
#include <string>

#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/testing.h"
#include "ui/window.h"

namespace kelda::test {

// The field's text replaced as a paste does it: the field takes what it
// takes of it (up to a line break, up to its limit), the caret after it.
inline void paste_text(ui::Hwnd field, const std::u16string& text) {
  if (ui::Hwnd inner = ui::get_window(field, ui::gw::child)) field = inner;
  ui::set_focus(field);
  ui::send_message(field, ui::em::set_sel, 0, -1);
  ui::send_message(field, ui::em::replace_sel, 1, reinterpret_cast<LPARAM>(text.c_str()));
  ui::process_pending();
}

struct FieldEntry {
  // Puts `text` into field `id` after `before` (a folder's path the text
  // ends, say), the caret after both.
  std::function<void(const ui::DialogDriver&, int id, const std::u16string& before, const std::u16string& text)> put =
      [](const ui::DialogDriver& d, int id, const std::u16string& before, const std::u16string& text) {
        paste_text(d.item(id), before + text);
      };
  // Presses the dialog's default button (`id`): OK, the order's sending.
  std::function<void(const ui::DialogDriver&, int id)> press = [](const ui::DialogDriver& d, int id) {
    d.click(id);
  };
};

}  // namespace kelda::test
