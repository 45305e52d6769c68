// The message procedure the list-based data windows share.
#include "terminal/list_window.h"

#include <memory>
#include <string>

#include "terminal/instrument_pickers.h"

namespace kelda::terminal {

void set_list_column_title(ui::Hwnd list, int column, std::u16string_view title) {
  std::u16string text(title);
  ui::ListViewColumn c;
  c.mask = ui::lvcf::text;
  c.text = text.data();
  ui::send_message(list, ui::lvm::set_column, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
}

void ListWindow::adopt_list(ui::Hwnd list, UINT id) {
  list_ = list;
  list_id_ = id;
  // The list has the keys, and with them the wheel: a turn over another of
  // the window's children (the news text) is that child's all the same.
  auto previous = std::make_shared<ui::WindowProcedure>();
  const ui::Hwnd window = hwnd();
  *previous = ui::set_window_procedure(list, [previous, window](ui::Hwnd h, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The data windows take no typing: the list that takes the focus puts
    // the keyboard button away (a dialog with fields or an order window may
    // have raised it), also when the focus comes back to it straight, as it
    // does when a dialog over the frame closes.
    if (msg == ui::wm::set_focus) take_focus_without_input_panel();
    if (msg == ui::wm::mouse_wheel) {
      const POINT at = ui::screen_to_client(window, POINT{ui::x_of(lparam), ui::y_of(lparam)});
      const ui::Hwnd under = ui::child_window_from_point(window, at);
      if (under && under != h && under != window) return ui::send_message(under, msg, wparam, lparam);
    }
    return (*previous)(h, msg, wparam, lparam);
  });
}

void ListWindow::on_size() {
  if (list_) fill_band(list_);
}

bool ListWindow::on_font(const ui::Font* font) {
  if (list_) ui::send_message(list_, ui::wm::set_font, font != nullptr ? font->handle() : 0, 1);
  return true;
}

LRESULT ListWindow::on_list_notify(const ui::NotifyHeader& header, LPARAM lparam) {
  switch (header.code) {
    case ui::gn::context_menu:
      on_list_hold(reinterpret_cast<const ui::GestureNotify*>(lparam)->action);
      return 0;
    case ui::nm::dbl_clk:
      on_list_double_tap(reinterpret_cast<const ui::ListViewNotify*>(lparam)->action);
      return 0;
    case ui::nm::return_key: {
      // Enter does what a double tap on the selected row does.
      const ui::ListViewControl lv{list_};
      const int row = lv.next_item(-1, ui::lvni::selected);
      if (row < 0) return 0;
      const RECT r = lv.item_rect(row);
      on_list_double_tap(POINT{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2});
      return 0;
    }
    case ui::lvn::item_changed:
      on_list_item_changed(*reinterpret_cast<const ui::ListViewNotify*>(lparam));
      return 0;
    case ui::nm::custom_draw: {
      if (!draws_rows()) return 0;
      auto& draw = *reinterpret_cast<ui::ListViewCustomDraw*>(lparam);
      if (draw.nmcd.draw_stage == ui::cdds::prepaint) return ui::cdrf::notify_item_draw;
      if (draw.nmcd.draw_stage == ui::cdds::item_prepaint) return prepaint_row(draw);
      return ui::cdrf::do_default;
    }
    default:
      return 0;
  }
}

LRESULT ListWindow::window_proc(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case ui::wm::create:
      if (default_proc(msg, wparam, lparam) == -1 || !on_create()) return -1;
      return 0;
    case ui::wm::destroy:
      save_columns();
      if (list_) ui::destroy_window(list_);
      list_ = {};
      on_destroy();
      break;
    case ui::wm::size:
      on_size();
      break;
    case ui::wm::set_focus: {
      // The window's own handling (the keyboard button goes), then its keys
      // are its list's (the arrows, Enter, the Menu key).
      const LRESULT r = on_message(msg, wparam, lparam);
      if (list_ && ui::is_window_visible(list_)) ui::set_focus(list_);
      return r;
    }
    case ui::wm::mouse_wheel: {
      // The view gives the focus, and with it the wheel, to this window
      // itself: the turn goes to the child under the pointer (the list, a
      // news text), else to the list. What the child cannot scroll comes
      // back here and goes on up.
      if (passing_wheel_) break;
      const POINT at = ui::screen_to_client(hwnd(), POINT{ui::x_of(lparam), ui::y_of(lparam)});
      ui::Hwnd target = ui::child_window_from_point(hwnd(), at);
      if (target == hwnd()) target = list_;
      if (!target) break;
      passing_wheel_ = true;
      ui::send_message(target, msg, wparam, lparam);
      passing_wheel_ = false;
      return 0;
    }
    case ui::wm::notify: {
      const auto* header = reinterpret_cast<const ui::NotifyHeader*>(lparam);
      if (header != nullptr && list_ && header->id_from == list_id_) return on_list_notify(*header, lparam);
      break;
    }
    case UM_CLEAR:
      if (on_clear()) return 1;
      break;
    case UM_SETFONT:
      if (on_font(reinterpret_cast<const ui::Font*>(wparam))) return 1;
      break;
    case UM_GROUPING:
      if (on_grouping()) return 1;
      break;
    case UM_SAVECOLUMNS:
      if (save_columns()) return 1;
      break;
    default:
      break;
  }
  return on_message(msg, wparam, lparam);
}

}  // namespace kelda::terminal
