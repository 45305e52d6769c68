// The combo box: a drop-down list (choose only) or a drop-down combo (an
// edit with a list), sorted or not, with item data. Its items live in a
// list box that pops up under it.
#include <algorithm>

#include "controls_internal.h"
#include "listbox_internal.h"

namespace kelda::ui::detail {
namespace {

// Control id given to the edit child. on_command recognises the edit by its handle, not by this
// id.
constexpr UINT kEditId = 1001;

// The box owns a popup list box of class ComboLBox and, for every type but a drop-down list, a
// child edit. Item messages are forwarded to the list, and the list reports back through
// kListNotifyCombo, which from_list turns into cbn:: notifications to the parent.
class ComboBehavior final : public Behavior {
 public:
  LRESULT handle(WindowData& w, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      // A false create() (the list or the edit could not be made) answers -1, so creating the
      // combo fails.
      case wm::create: return create(w) ? 0 : -1;
      case wm::destroy: return on_destroy(w);
      case wm::paint: paint(w); return 0;
      // Answers 1 so that no default erase runs, because paint() fills the whole client area
      // itself.
      case wm::erase_background: return 1;
      case wm::size: return on_size(w);
      case wm::set_font: return on_set_font(w, wp);
      case wm::enable: return on_enable(w, wp != 0);
      case wm::set_focus: return on_set_focus(w);
      case wm::kill_focus: return on_kill_focus(w);
      // Only the x coordinate is used: on_tap compares it with the arrow's left edge.
      case wm::lbutton_down: return on_tap(w, x_of(lp));
      case wm::lbutton_dblclk: return on_tap(w, x_of(lp));
      case wm::key_down: return key(w, static_cast<UINT>(wp));
      case wm::command: return on_command(w, wp, lp);
      case kListNotifyCombo: return from_list(w, wp);
      // The box asks for arrows and characters, so a dialog's keyboard navigation leaves up and
      // down to it.
      case wm::get_dialog_code: return dlgc::want_arrows | dlgc::want_chars;
      case wm::set_text: return on_set_text(w, reinterpret_cast<const char16_t*>(lp));
      case wm::get_text: return on_get_text(wp, reinterpret_cast<char16_t*>(lp));
      // The length comes from text(): the edit's text, or else the selected item's text.
      case wm::get_text_length: return static_cast<LRESULT>(text().size());
      // Item messages go to the list.
      case cb::add_string: return send_message(list_, lb::add_string, wp, lp);
      case cb::insert_string: return send_message(list_, lb::insert_string, wp, lp);
      // Deleting and resetting go through helpers because the closed box must repaint the text it
      // shows.
      case cb::delete_string: return delete_string(w, wp);
      case cb::reset_content: return reset_content(w);
      case cb::get_count: return send_message(list_, lb::get_count);
      case cb::get_cur_sel: return send_message(list_, lb::get_cur_sel);
      case cb::set_cur_sel: return set_cur_sel(w, wp);
      case cb::get_lb_text: return send_message(list_, lb::get_text, wp, lp);
      case cb::get_lb_text_len: return send_message(list_, lb::get_text_len, wp, lp);
      case cb::get_item_data: return send_message(list_, lb::get_item_data, wp, lp);
      case cb::set_item_data: return send_message(list_, lb::set_item_data, wp, lp);
      case cb::find_string: return send_message(list_, lb::find_string, wp, lp);
      case cb::find_string_exact: return send_message(list_, lb::find_string_exact, wp, lp);
      case cb::select_string: return select_string(w, wp, lp);
      case cb::show_dropdown: return show_dropdown(w, wp != 0);
      case cb::get_dropped_state: return dropped_ ? 1 : 0;
      // The answer is only the list's handle, packed into the result.
      case cb::get_combobox_info: return list_.to_lparam();
      case cb::limit_text: return limit_text(wp);
      // Both words ride in lParam; wParam is ignored.
      case cb::set_edit_sel: return set_edit_sel(static_cast<uintptr_t>(lp));
      default: return def_proc(w, msg, wp, lp);
    }
  }

 private:
  // --- Window messages --------------------------------------------------------------------------
  LRESULT on_destroy(WindowData& w) {
    // Closes the list without notifications, then destroys the popup list explicitly.
    close(w, false, false);
    if (WindowData* l = lookup(list_)) destroy(l);
    return 0;
  }

  // A taller size is the height of the open list (as templates give it); the
  // box itself keeps its one-line height.
  LRESULT on_size(WindowData& w) {
    // fit_height moves the window, and the messages that causes can destroy it, so the edit is
    // placed only if the box survived.
    const AliveGuard guard(w);
    // The +2 margin sets a closed height apart from a list height. Example: with a closed height
    // of 24, a template height of 150 becomes drop_height_ and the box shrinks back to 24. A
    // height of 25 or 26 counts as the closed box and is left unchanged.
    if (height_of(w.rect) > closed_height(w) + 2) {
      drop_height_ = height_of(w.rect);
      fit_height(w);
    }
    if (WindowData* d = guard.alive()) place_edit(*d);
    return 0;
  }

  LRESULT on_set_font(WindowData& w, WPARAM font) {
    // Default handling keeps the font for the box, and the list and the edit get the same font.
    // The box's height is then refit, since closed_height depends on the font.
    def_proc(w, wm::set_font, font, 0);
    send_message(list_, wm::set_font, font, 0);
    if (edit_) send_message(edit_, wm::set_font, font, 0);
    fit_height(w);
    invalidate(&w, nullptr, true);
    return 0;
  }

  LRESULT on_enable(WindowData& w, bool on) {
    if (edit_) enable_window(edit_, on);
    invalidate(&w, nullptr, true);
    return 0;
  }

  // An editable box passes the focus to its edit, and the edit's en::set_focus becomes
  // cbn::set_focus in on_command. A drop-down list repaints its own highlight and notifies the
  // parent directly.
  LRESULT on_set_focus(WindowData& w) {
    if (edit_) {
      set_focus(edit_);
    } else {
      invalidate(&w, nullptr, false);
      notify_parent_command(w, cbn::set_focus);
    }
    return 0;
  }

  LRESULT on_kill_focus(WindowData& w) {
    // With an edit, losing focus is reported through the edit's en::kill_focus instead.
    if (edit_) return 0;
    const AliveGuard guard(w);
    // Closing here cancels and notifies. The parent hears cbn::kill_focus only if the box still
    // exists after those notifications.
    close(w, false, true);
    invalidate(&w, nullptr, false);
    if (!guard.gone()) notify_parent_command(w, cbn::kill_focus);
    return 0;
  }

  // A tap opens the list (of an editable combo, a tap on the arrow); a tap
  // while it is open closes it.
  LRESULT on_tap(WindowData& w, int x) {
    if (dropped_) {
      close(w, false, true);
      return 0;
    }
    // A drop-down list opens on a tap anywhere. An editable combo opens only on a tap on the
    // arrow, because the rest of the field belongs to the edit. Focus is set first, and open runs
    // only on data looked up again after it.
    if (edit_ == Hwnd{} || x >= arrow_rect(w).left) {
      const AliveGuard guard(w);
      set_focus(edit_ ? edit_ : w.handle);
      if (WindowData* d = guard.alive()) open(*d);
    }
    return 0;
  }

  // The edit's notifications become the combo box's.
  LRESULT on_command(WindowData& w, WPARAM wp, LPARAM lp) {
    // Commands that do not come from the edit, and every command when there is no edit, get
    // default processing.
    if (Hwnd::from(lp) != edit_ || !edit_) return def_proc(w, wm::command, wp, lp);
    switch (hi_word(wp)) {
      case en::change: notify_parent_command(w, cbn::edit_change); break;
      case en::update: notify_parent_command(w, cbn::edit_update); break;
      case en::set_focus: notify_parent_command(w, cbn::set_focus); break;
      case en::kill_focus: {
        const AliveGuard guard(w);
        close(w, false, true);
        if (!guard.gone()) notify_parent_command(w, cbn::kill_focus);
        break;
      }
      default: break;
    }
    return 0;
  }

  // lbn::sel_change mirrors the new item. kListChosen ends the drop as accepted, but only while
  // the list is open; cbn::sel_end_ok comes before the cbn::close_up that close sends.
  LRESULT from_list(WindowData& w, WPARAM code) {
    if (code == lbn::sel_change) {
      selection_changed(w);
    } else if (code == kListChosen && dropped_) {
      const AliveGuard guard(w);
      notify_parent_command(w, cbn::sel_end_ok);
      if (WindowData* d = guard.alive()) close(*d, true, true);
    }
    return 0;
  }

  // An editable combo takes any text; a drop-down list only an item's.
  LRESULT on_set_text(WindowData& w, const char16_t* t) {
    // A null text becomes empty for the edit.
    if (edit_) return set_window_text(edit_, t ? t : u"") ? 1 : 0;
    // A start of -1 searches the whole list for an exact match. With no match the answer is
    // cb::err and the selection stays, so set_window_text fails on a drop-down list.
    LRESULT i = send_message(list_, lb::find_string_exact, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(t));
    if (i < 0) return cb::err;
    send_message(list_, lb::set_cur_sel, static_cast<WPARAM>(i));
    invalidate(&w, nullptr, false);
    return 1;
  }

  LRESULT on_get_text(size_t room, char16_t* out) {
    std::u16string t = text();
    // Zero room or a null buffer copies nothing and answers 0.
    if (room == 0 || out == nullptr) return 0;
    return copy_text_out(t, out, room);
  }

  // --- Item messages ----------------------------------------------------------------------------
  LRESULT delete_string(WindowData& w, WPARAM index) {
    LRESULT r = send_message(list_, lb::delete_string, index);
    invalidate(&w, nullptr, false);
    return r;
  }

  LRESULT reset_content(WindowData& w) {
    send_message(list_, lb::reset_content);
    // The edit is cleared too, because its text may have come from an item.
    if (edit_) set_window_text(edit_, u"");
    invalidate(&w, nullptr, false);
    return 0;
  }

  LRESULT set_cur_sel(WindowData& w, WPARAM index) {
    const AliveGuard guard(w);
    // The item's text is copied into the edit and selected whole (0, -1). Unlike
    // selection_changed, no cbn::sel_change is sent.
    LRESULT r = send_message(list_, lb::set_cur_sel, index);
    if (edit_) {
      set_window_text(edit_, selected_text());
      send_message(edit_, em::set_sel, 0, -1);
    }
    if (WindowData* d = guard.alive()) invalidate(d, nullptr, false);
    return r;
  }

  LRESULT select_string(WindowData& w, WPARAM start, LPARAM text) {
    // A miss answers find_string's negative result and leaves the selection unchanged.
    LRESULT i = send_message(list_, lb::find_string, start, text);
    if (i >= 0) set_cur_sel(w, static_cast<WPARAM>(i));
    return i;
  }

  LRESULT show_dropdown(WindowData& w, bool show) {
    if (show) {
      open(w);
    } else {
      close(w, false, true);
    }
    // Always answers 1. Opening a list that is already open, or closing one that is closed, does
    // nothing.
    return 1;
  }

  LRESULT limit_text(WPARAM limit) {
    // Only an editable combo has text to limit; a drop-down list still answers 1.
    if (edit_) send_message(edit_, em::limit_text, limit);
    return 1;
  }

  // The edit's selection from the low (start) and high (end) words, -1 each
  // for none or the end.
  LRESULT set_edit_sel(uintptr_t words) {
    if (!edit_) return cb::err;
    // Each word is sign-extended from 16 bits, so 0xFFFF becomes -1. Example: lParam 0xFFFF0003
    // selects from 3 to the end.
    send_message(edit_, em::set_sel, static_cast<WPARAM>(static_cast<int16_t>(lo_word(words))),
                 static_cast<int16_t>(hi_word(words)));
    return 1;
  }

  // --- Parts --------------------------------------------------------------------------------------
  bool create(WindowData& w) {
    const AliveGuard guard(w);
    // A scroll style is meant for the dropped list (which always has its
    // bar): the closed box shows none.
    w.vbar.shown = w.hbar.shown = false;
    type_ = w.style & cbs::type_mask;
    // The open list is at least scaled(80) tall, even when the box is made at its closed height.
    drop_height_ = std::max(height_of(w.rect), scaled(80));
    CreateParams lp;
    lp.class_name = u"ComboLBox";
    // The list is a topmost popup owned by the box. It is made at 0,0 and moved under the box each
    // time it opens. The combo's sort style becomes the list's lbs::sort.
    lp.style = ws::popup | ws::border | ws::vscroll | ((w.style & cbs::sort) ? lbs::sort : 0);
    lp.ex_style = ws_ex::topmost;
    lp.parent = w.handle;
    lp.rect = RECT{0, 0, width_of(w.rect), drop_height_};
    list_ = create_window(lp);
    if (!list_) return false;
    if (auto* lb = dynamic_cast<ListBoxBehavior*>(lookup(list_)->behavior.get())) lb->owner_combo = w.handle;
    if (type_ != cbs::drop_down_list) {
      CreateParams ep;
      ep.class_name = class_name::edit;
      ep.style = ws::child | ws::visible | es::auto_hscroll;
      ep.parent = w.handle;
      ep.id = kEditId;
      edit_ = create_window(ep);
      if (!edit_) return false;
    }
    // Shrinks the box to one line; drop_height_ has already kept the template's height for the
    // list.
    if (WindowData* d = guard.alive()) fit_height(*d);
    return true;
  }

  // One line of the font plus scaled(6), plus 4 to match field_rect's 2-pixel inset on each side.
  static int closed_height(WindowData& w) { return font_engine().metrics(window_font(w)).height + scaled(6) + 4; }

  void fit_height(WindowData& w) {
    int h = closed_height(w);
    // The box is moved only when its height differs; left, top and right stay where they are.
    if (height_of(w.rect) != h) move_window_impl(&w, RECT{w.rect.left, w.rect.top, w.rect.right, w.rect.top + h}, true);
  }

  // The client area inset by 2 on each side, inside the sunken edge that paint() draws.
  RECT field_rect(WindowData& w) {
    RECT cl = client_rect_in_window(&w);
    return RECT{2, 2, width_of(cl) - 2, height_of(cl) - 2};
  }

  // The arrow takes a scroll bar's width at the right end of the field.
  RECT arrow_rect(WindowData& w) {
    RECT f = field_rect(w);
    return RECT{f.right - scroll_bar_width(), f.top, f.right, f.bottom};
  }

  // The edit fills the field to the left of the arrow.
  void place_edit(WindowData& w) {
    if (!edit_) return;
    RECT f = field_rect(w);
    f.right = arrow_rect(w).left;
    if (WindowData* e = lookup(edit_)) move_window_impl(e, f, true);
  }

  std::u16string selected_text() {
    LRESULT i = send_message(list_, lb::get_cur_sel);
    if (i < 0) return {};
    return ListBoxControl{list_}.text(static_cast<int>(i));
  }

  std::u16string text() { return edit_ ? get_window_text(edit_) : selected_text(); }

  // Shared by list selection and the arrow keys. The edit mirrors the item, then the box repaints
  // and sends cbn::sel_change, unless the edit's handlers destroyed the box.
  void selection_changed(WindowData& w) {
    const AliveGuard guard(w);
    if (edit_) {
      set_window_text(edit_, selected_text());
      send_message(edit_, em::set_sel, 0, -1);
    }
    if (WindowData* d = guard.alive()) {
      invalidate(d, nullptr, false);
      notify_parent_command(*d, cbn::sel_change);
    }
  }

  LRESULT key(WindowData& w, UINT vkey) {
    const AliveGuard guard(w);
    // While the list is open, Enter closes it as accepted and Escape as cancelled
    // (cbn::sel_end_cancel).
    if (dropped_ && (vkey == vk::enter || vkey == vk::escape)) {
      close(w, vkey == vk::enter, true);
      return 0;
    }
    // F4 toggles the list; closing this way counts as accepted.
    if (vkey == vk::f1 + 3) {  // F4
      if (dropped_) close(w, true, true); else open(w);
      return 0;
    }
    if (vkey != vk::up && vkey != vk::down) return 0;
    int n = static_cast<int>(send_message(list_, lb::get_count));
    if (n == 0) return 0;
    const int cur = static_cast<int>(send_message(list_, lb::get_cur_sel));
    // With no item chosen, an editable box steps from the item its text names.
    int from = cur;
    if (from < 0 && edit_) {
      const std::u16string typed = get_window_text(edit_);
      if (!typed.empty())
        from = static_cast<int>(send_message(list_, lb::find_string_exact, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(typed.c_str())));
    }
    // Example with 5 items: nothing chosen and no matching text gives 0 for either key. From 4,
    // down gives 5, which is clamped to 4; that equals cur, so nothing happens. From 2 found by
    // text with cur -1, down gives 3.
    const int to = std::clamp(from < 0 ? 0 : from + (vkey == vk::down ? 1 : -1), 0, n - 1);
    if (to == cur) return 0;
    send_message(list_, lb::set_cur_sel, static_cast<WPARAM>(to));
    if (WindowData* d = guard.alive()) selection_changed(*d);
    return 0;
  }

  void open(WindowData& w) {
    if (dropped_) return;
    const AliveGuard guard(w);
    // cbn::drop_down goes out before the list is shown, and the parent may destroy the box or
    // change the items. So both windows are looked up again, and the count is read afterwards.
    notify_parent_command(w, cbn::drop_down);
    WindowData* me = guard.alive();
    WindowData* list = lookup(list_);
    if (me == nullptr || list == nullptr) return;
    auto* lb = static_cast<ListBoxBehavior*>(list->behavior.get());
    RECT s = screen_rect(me);
    // An empty list still opens one row tall.
    int n = std::max(1, lb->list.count());
    // Whole rows only: a list that ends in half a row shows a cut text.
    const int row = lb->item_height(*list);
    // Room is drop_height_ minus the box's own height, but at least one row plus the 2-pixel
    // border.
    const int room = std::max(drop_height_ - height_of(s), row + 2);
    // Example: drop_height_ 150, box height 24, row height 16. Room is 126, so (126-2)/16 = 7 rows
    // fit. With 3 items the height is 3*16+2 = 50.
    const int height = std::min(n, std::max(1, (room - 2) / row)) * row + 2;
    RECT r{s.left, s.bottom, s.right, s.bottom + height};
    ScreenInfo si = screen_info();
    // If the list would run past the bottom of the screen, it opens above the box at the same
    // height.
    if (r.bottom > si.height) r = RECT{s.left, s.top - height, s.right, s.top};
    move_window_impl(list, r, true);
    if (lb->cur_sel() >= 0) lb->ensure_visible(*list, lb->cur_sel());
    // The list is made topmost again, put at the top of the top-level windows and shown with
    // sw::show_na, which does not activate it.
    list->ex_style |= ws_ex::topmost;
    insert_top_level(list);
    show_impl(list, sw::show_na);
    dropped_ = true;
    start_cur_ = lb->cur_sel();
    // A tap anywhere but the list closes it and is used up.
    filter_ = add_message_filter([this, guard](Message& m) {
      if (m.message != wm::lbutton_down && m.message != wm::lbutton_dblclk) return false;
      if (m.hwnd == list_ || is_child(list_, m.hwnd)) return false;
      if (WindowData* d = guard.alive()) close(*d, false, true);
      // Only a tap on the box itself is consumed, so on_tap does not reopen the list it just
      // closed. A tap on any other window closes the list and still reaches that window.
      return m.hwnd == guard.handle();
    });
    invalidate(me, nullptr, false);
  }

  void close(WindowData& w, bool ok, bool notify) {
    if (!dropped_) return;
    // dropped_ is cleared first, so nested calls from notification handlers return at once.
    dropped_ = false;
    filter_ = MessageFilterToken{};
    if (WindowData* list = lookup(list_)) show_impl(list, sw::hide);
    const AliveGuard guard(w);
    // A cancelled close sends cbn::sel_end_cancel before cbn::close_up; an accepted one sends no
    // sel_end_* here. Each send is skipped once the box is gone.
    if (!ok && notify) notify_parent_command(w, cbn::sel_end_cancel);
    if (WindowData* d = guard.alive(); d != nullptr && notify) notify_parent_command(*d, cbn::close_up);
    if (WindowData* d = guard.alive()) invalidate(d, nullptr, false);
  }

  void paint(WindowData& w) {
    PaintSession ps(w.handle);
    Canvas& c = ps.canvas();
    RECT r = client_area(&w);
    const bool enabled = is_window_enabled(w.handle);
    // An editable box takes edit colours and a drop-down list takes list box colours; the brush
    // returned fills the whole client area.
    const Brush* bg = prepare_colors(w, edit_ ? wm::ctl_color_edit : wm::ctl_color_listbox, c);
    c.fill_rect(r, *bg);
    c.draw_edge(r, bdr::sunken, bf::rect);
    RECT a = arrow_rect(w);
    c.fill_rect(a, get_sys_color_brush(color::btn_face));
    c.draw_edge(a, dropped_ ? bdr::sunken : bdr::raised, bf::rect);
    draw_arrow_glyph(c, a, std::max(2, width_of(a) / 4), 1, enabled);
    // An editable box's text is drawn by its edit child, so painting stops after the frame and the
    // arrow.
    if (edit_) return;
    RECT f = field_rect(w);
    f.right = a.left;
    const bool focused = g_core->focus == w.handle;
    // The focus highlight shows only while the list is closed.
    if (focused && !dropped_) {
      RECT hr = inflate_rect(f, -1, -1);
      c.fill_rect(hr, get_sys_color_brush(color::highlight));
      c.set_text_color(get_sys_color(color::highlight_text));
    } else if (!enabled) {
      c.set_text_color(get_sys_color(color::gray_text));
    }
    c.set_bk_mode(bk::transparent);
    // Inset by scaled(2). Long text ends in an ellipsis, and & is drawn literally.
    RECT t{f.left + scaled(2), f.top, f.right - scaled(2), f.bottom};
    c.draw_text(selected_text(), t, dt::left | dt::vcenter | dt::single_line | dt::no_prefix | dt::end_ellipsis);
  }

  DWORD type_ = cbs::drop_down_list;
  // The popup list that holds the items, made in create and destroyed in on_destroy.
  Hwnd list_;
  // Null for a drop-down list; many branches test it to tell the two types apart.
  Hwnd edit_;
  // Height the open list may take with the box's own height counted in, because open subtracts it.
  int drop_height_ = 80;
  bool dropped_ = false;
  int start_cur_ = -1;
  MessageFilterToken filter_;
};

}  // namespace

// Registers the combo box and the ComboLBox class that create() makes the popup list from, the
// latter with list box behavior.
void register_combo_box_class() {
  register_behavior_class<ComboBehavior>(class_name::combo_box);
  register_behavior_class<ListBoxBehavior>(u"ComboLBox");
}

}  // namespace kelda::ui::detail
