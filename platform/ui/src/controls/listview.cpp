// The list view in report mode: columns, rows with per-column texts and item
// data, selection, hit tests, custom drawing, tap-and-hold and double taps.
// Only the rows in view are ever measured or drawn, so it stays quick with
// a hundred thousand rows.
#include <algorithm>
#include <utility>

#include "controls_internal.h"
#include "list_core.h"
#include "row_texts.h"

namespace kelda::ui::detail {
namespace {

// Gives a window the report-style list: column titles and widths live in cols_, rows with their
// texts, item data and state bits live in list_, and handle() turns every message into one of the
// private methods below.
class ListViewBehavior final : public Behavior {
 public:
  LRESULT handle(WindowData& w, UINT msg, WPARAM wp, LPARAM lp) override {
    // The index travels signed, so -1 can reach next_item (search from the start), set_item_state
    // (every row) and approximate_view_rect (use the current row count).
    const auto idx = static_cast<intptr_t>(wp);
    switch (msg) {
      case wm::create: return on_create(w);
      case wm::paint: paint(w); return 0;
      // The paint fills the whole client area itself, so the erase is reported as done and no
      // second fill happens.
      case wm::erase_background: return 1;
      case wm::size: return on_size(w);
      case wm::set_font: return on_set_font(w, wp, lp);
      case wm::set_redraw: return on_set_redraw(w, wp != 0);
      case wm::set_focus: return on_focus(w, true);
      case wm::kill_focus: return on_focus(w, false);
      // Arrow keys and characters are kept by the list instead of moving the dialog's focus, so
      // on_key gets them.
      case wm::get_dialog_code: return dlgc::want_arrows | dlgc::want_chars;
      case wm::lbutton_down: on_down(w, POINT{x_of(lp), y_of(lp)}, wp); return 0;
      case wm::lbutton_dblclk: on_double(w, POINT{x_of(lp), y_of(lp)}); return 0;
      case wm::mouse_move: return on_move(w, x_of(lp));
      case wm::lbutton_up: return on_up();
      case wm::key_down: on_key(w, static_cast<UINT>(wp)); return 0;
      case wm::context_menu:
        // From the keyboard (no point): the focus row's menu, as a tap and
        // hold on it gives; a point's goes on up.
        if (x_of(lp) == -1 && y_of(lp) == -1) {
          on_menu_key(w);
          return 0;
        }
        return def_proc(w, msg, wp, lp);
      case wm::vscroll: on_vscroll(w, lo_word(wp)); return 0;
      case wm::hscroll: on_hscroll(w, lo_word(wp)); return 0;
      case lvm::insert_column: return insert_column(w, idx, reinterpret_cast<const ListViewColumn*>(lp));
      case lvm::delete_column: return delete_column(w, idx);
      case lvm::get_column_count: return static_cast<LRESULT>(cols_.size());
      // A column index out of range reads as width 0.
      case lvm::get_column_width: return column_valid(idx) ? cols_[static_cast<size_t>(idx)].width : 0;
      case lvm::set_column_width: return set_column_width(w, idx, static_cast<int>(lp));
      case lvm::get_column: return get_column(idx, reinterpret_cast<ListViewColumn*>(lp));
      case lvm::set_column: return set_column(w, idx, reinterpret_cast<const ListViewColumn*>(lp));
      case lvm::insert_item: return insert_item(w, reinterpret_cast<const ListViewItem*>(lp));
      case lvm::set_item: return set_item(w, reinterpret_cast<const ListViewItem*>(lp));
      case lvm::get_item: return get_item(reinterpret_cast<ListViewItem*>(lp));
      case lvm::set_item_text: return set_item_text(w, idx, reinterpret_cast<const ListViewItem*>(lp));
      case lvm::get_item_text: return get_item_text(idx, reinterpret_cast<ListViewItem*>(lp));
      case lvm::delete_item: return delete_item(w, idx);
      case lvm::delete_all_items: return delete_all_items(w);
      case lvm::get_item_count: return list_.count();
      case lvm::set_item_count: return 1;  // a hint: rows are stored in chunks as they come
      case lvm::get_next_item: return next_item(idx, static_cast<UINT>(lp));
      case lvm::set_item_state: return set_item_state(w, idx, reinterpret_cast<const ListViewItem*>(lp));
      case lvm::get_item_state: return item_state(idx, static_cast<UINT>(lp));
      // An index out of range gives 0 and leaves the view where it is.
      case lvm::ensure_visible: return ensure_visible(w, static_cast<int>(idx)) ? 1 : 0;
      case lvm::hit_test: return hit_test(w, reinterpret_cast<ListViewHitTest*>(lp));
      case lvm::get_item_rect: return get_item_rect(w, idx, reinterpret_cast<RECT*>(lp));
      case lvm::redraw_items: return redraw_items(w, idx, lp);
      case lvm::get_top_index: return list_.top();
      case lvm::get_count_per_page: return page(w);
      // A negative count means the rows there are now: with wp -1 and 50 rows, the size that shows
      // 50 rows is returned.
      case lvm::approximate_view_rect: return view_size(w, idx < 0 ? count() : idx);
      case lvm::get_selection_mark: return list_.mark();
      // The previous mark is returned, as set_selection_mark reads it before the change.
      case lvm::set_selection_mark: return set_selection_mark(lp);
      case lvm::set_extended_style: return set_extended_style(w, wp, static_cast<DWORD>(lp));
      case lvm::get_extended_style: return static_cast<LRESULT>(ex_);
      default: return def_proc(w, msg, wp, lp);
    }
  }

 private:
  // A column's title, its width in pixels and its text alignment.
  struct Column {
    std::u16string title;
    int width = 0;
    // Both insert_column and set_column keep only the low two bits of a given format; align_of
    // maps right and center and treats anything else as left.
    int fmt = lvcfmt::left;
  };
  struct Row {
    RowTexts cells;
    LPARAM param = 0;
    UINT state = 0;         // state bits but the selection and the focus, which the list core keeps
    // Read by state_of and paint_row for the selected bit.
    bool selected = false;  // lvis::selected
  };

  int count() const { return list_.count(); }
  bool valid(intptr_t i) const { return list_.valid(i); }
  bool column_valid(intptr_t c) const { return c >= 0 && static_cast<size_t>(c) < cols_.size(); }
  bool multi(const WindowData& w) const { return !(w.style & lvs::single_sel); }
  Row& row(int i) { return list_[i]; }

  // A row's state bits, the selection and the focus included.
  UINT state_of(int i) const {
    // The stored bits are merged with the two kept apart: a row with state 0x10 that is selected
    // and holds the focus reads as 0x10 | selected | focused.
    return list_[i].state | (list_[i].selected ? lvis::selected : 0) | (list_.focus() == i ? lvis::focused : 0);
  }

  // Row and header heights follow the font; measured again when it changes.
  int row_height(WindowData& w) {
    // The cache is keyed on the font's address, so a new font object measures again even without a
    // set_font; the row is the text height plus four scaled pixels.
    if (row_h_ == 0 || font_of_row_h_ != &window_font(w)) {
      font_of_row_h_ = &window_font(w);
      text_h_ = font_engine().metrics(*font_of_row_h_).height;
      row_h_ = text_h_ + scaled(4);
    }
    return row_h_;
  }
  // Zero when the window has no header; row_height is called first so text_h_ belongs to the
  // current font.
  int header_height(WindowData& w) {
    if (w.style & lvs::no_column_header) return 0;
    row_height(w);
    return text_h_ + scaled(6);
  }
  // Rows in view. Measuring asks for the font and the client area, so the
  // answer is kept for invalidate_row (see there).
  int page(WindowData& w) {
    // Whole rows only, at least one; the inner max keeps a zero row height from dividing by zero.
    // With a client 200 high, a header of 22 and rows of 20 it gives 178 / 20 = 8.
    rows_in_view_ = std::max(1, (height_of(client_area(&w)) - header_height(w)) / std::max(1, row_height(w)));
    // The styles are stored with the count, so invalidate_row can tell when a header or frame
    // change makes the count stale.
    styles_of_rows_in_view_ = {w.style, w.ex_style};
    return rows_in_view_;
  }
  // The client size that shows `rows` rows whole, packed as width and height.
  LRESULT view_size(WindowData& w, intptr_t rows) {
    // The row count is capped at 0xFFFF and multiplied in 64 bits, so a hundred thousand rows of
    // 20 pixels cannot overflow; the height is then capped again.
    const int64_t height = header_height(w) + std::min<int64_t>(rows, 0xFFFF) * row_height(w);
    // Both halves are capped at 0xFFFF because make_lparam packs them as 16-bit values.
    return make_lparam(std::min(total_width(), 0xFFFF), static_cast<int>(std::min<int64_t>(height, 0xFFFF)));
  }
  int total_width() const {
    int t = 0;
    for (const auto& c : cols_) t += c.width;
    return t;
  }
  // A row above the top gets a negative y; the rectangle starts at the horizontal offset and
  // reaches at least the client's right edge, so a highlight spans the visible width even when the
  // columns are narrower.
  RECT row_rect(WindowData& w, int i) {
    int y = header_height(w) + (i - list_.top()) * row_height(w);
    return RECT{-hoff_, y, std::max(client_area(&w).right, total_width() - hoff_), y + row_height(w)};
  }

  // Called for every cell set, so rows below the view are passed over on the
  // rows-in-view count of the last measure instead of measuring again (the
  // font and the client area are asked for there). A new size or font drops
  // the count, new styles (header, frame) measure again, and a new system
  // font invalidates every window, whose paint measures again. A row counted
  // in view that is not is clipped by invalidate.
  void invalidate_row(WindowData& w, int i) {
    // Rows scrolled off above the top are never drawn, so nothing is invalidated for them.
    if (!valid(i) || i < list_.top()) return;
    const bool measured = rows_in_view_ > 0 && styles_of_rows_in_view_ == std::pair{w.style, w.ex_style};
    // The comparison lets i equal top plus the count through, which is the partly shown row below
    // the last whole one.
    if (i > list_.top() + (measured ? rows_in_view_ : page(w))) return;
    RECT r = row_rect(w, i);
    // row_rect starts at minus the horizontal offset; starting at 0 covers exactly the visible
    // part.
    r.left = 0;
    invalidate(&w, &r, true);
  }

  // Scroll ranges are refreshed before the full repaint so the paint sees the clamped top and
  // offset.
  void redraw_all(WindowData& w) {
    update_scroll(w);
    invalidate(&w, nullptr, true);
  }

  void update_scroll(WindowData& w) {
    // Skipped while redraw is off; on_set_redraw calls this again when redraw comes back on.
    if (w.redraw_off) return;
    // set_scroll_info can run code that ends the window, so after the vertical bar only the
    // pointer the guard hands back is used.
    const AliveGuard guard(w);
    ScrollInfo v;
    v.mask = sif::range | sif::page | sif::pos;
    // With no rows the range ends at -1.
    v.max = count() - 1;
    v.page = static_cast<UINT>(page(w));
    // The top is pulled back first when the last page is not full, so the position written below
    // is the adjusted one.
    list_.keep_page_filled(page(w));
    v.pos = list_.top();
    set_scroll_info(w.handle, sb::vert, v, true);
    WindowData* d = guard.alive();
    if (d == nullptr) return;
    ScrollInfo h;
    h.mask = sif::range | sif::page | sif::pos;
    h.max = total_width() - 1;
    h.page = static_cast<UINT>(std::max(1, width_of(client_area(d))));
    // The offset is kept between 0 and the part of the columns that does not fit: with 500 pixels
    // of columns in a 300-wide client it stays at most 200, and widening the client to 600 brings
    // it back to 0.
    hoff_ = std::clamp(hoff_, 0, std::max(0, total_width() - width_of(client_area(d))));
    h.pos = hoff_;
    set_scroll_info(d->handle, sb::horz, h, true);
  }

  // When list_.set_top reports no change, neither the bar nor the window is touched.
  void set_top(WindowData& w, int t) {
    if (!list_.set_top(t, page(w))) return;
    set_scroll_pos(w.handle, sb::vert, list_.top(), true);
    invalidate(&w, nullptr, true);
  }

  bool ensure_visible(WindowData& w, int i) {
    if (!valid(i)) return false;
    // list_.top_showing picks the top that brings row i into a page of this size; the scroll
    // happens only if that top differs.
    const int t = list_.top_showing(i, page(w));
    if (t != list_.top()) set_top(w, t);
    return true;
  }

  // The thumb's live position, which the scroll message itself does not carry in full.
  int track_pos(WindowData& w, int bar) {
    ScrollInfo si;
    si.mask = sif::track_pos;
    get_scroll_info(w.handle, bar, si);
    return si.track_pos;
  }

  void on_vscroll(WindowData& w, int code) {
    // The list core answers the codes it knows; thumb drags and the top and bottom jumps are
    // handled here.
    if (auto t = list_.top_for_scroll(code, page(w))) {
      set_top(w, *t);
    } else if (code == sb::thumb_track || code == sb::thumb_position) {
      set_top(w, track_pos(w, sb::vert));
    } else if (code == sb::top) {
      set_top(w, 0);
    } else if (code == sb::bottom) {
      // The row count is passed as the wanted top, and list_.set_top receives the page size along
      // with it.
      set_top(w, count());
    }
  }

  void on_hscroll(WindowData& w, int code) {
    // Lines move ten scaled pixels, pages a client width. From offset 0 a line-left asks for -10,
    // which clamps back to 0, so nothing is repainted.
    const int step = scaled(10), width = width_of(client_area(&w));
    int to = hoff_;
    switch (code) {
      case sb::line_left: to -= step; break;
      case sb::line_right: to += step; break;
      case sb::page_up: to -= width; break;
      case sb::page_down: to += width; break;
      case sb::thumb_track:
      case sb::thumb_position: to = track_pos(w, sb::horz); break;
      default: break;
    }
    to = std::clamp(to, 0, std::max(0, total_width() - width));
    if (to != hoff_) {
      hoff_ = to;
      set_scroll_pos(w.handle, sb::horz, hoff_, true);
      invalidate(&w, nullptr, true);
    }
  }

  // --- Window messages --------------------------------------------------------------------------
  LRESULT on_create(WindowData& w) {
    // Both bars are given to the window but start hidden; update_scroll sets their ranges.
    w.style |= ws::vscroll | ws::hscroll;  // shown when the contents need them
    w.vbar.shown = w.hbar.shown = false;
    return 0;
  }

  LRESULT on_size(WindowData& w) {
    // The cached rows-in-view count is dropped so invalidate_row measures the new size again.
    rows_in_view_ = 0;
    update_scroll(w);
    return 0;
  }

  LRESULT on_set_font(WindowData& w, WPARAM font, LPARAM redraw) {
    // The default handler stores the font first, so window_font returns the new one when the row
    // height is measured again.
    def_proc(w, wm::set_font, font, redraw);
    row_h_ = 0;
    rows_in_view_ = 0;
    redraw_all(w);
    return 0;
  }

  LRESULT on_set_redraw(WindowData& w, bool on) {
    // Also read by update_scroll and insert_item, which skip their scroll updates while redraw is
    // off.
    w.redraw_off = !on;
    if (on) redraw_all(w);
    return 0;
  }

  LRESULT on_focus(WindowData& w, bool gained) {
    // The focus rectangle and the selection highlight depend on whether the list has the focus, so
    // the focus row is repainted on both gain and loss.
    invalidate_row(w, list_.focus());
    notify_code(w, gained ? nm::set_focus : nm::kill_focus);
    return 0;
  }

  LRESULT on_move(WindowData& w, int x) {
    // Only during a column-border drag that still holds the mouse capture.
    if (sizing_col_ < 0 || get_capture() != w.handle) return 0;
    // The new width is the width at the press plus the distance moved: a column 100 wide pressed
    // at x 200 and moved to x 150 becomes 50, and it never goes below 0.
    const int width = std::max(0, sizing_width_ + x - sizing_x_);
    if (width != cols_[static_cast<size_t>(sizing_col_)].width) {
      cols_[static_cast<size_t>(sizing_col_)].width = width;
      redraw_all(w);
    }
    return 0;
  }

  // Ends a border drag; the width was already applied while moving.
  LRESULT on_up() {
    if (sizing_col_ >= 0) {
      sizing_col_ = -1;
      release_capture();
    }
    return 0;
  }

  // --- Notifications --------------------------------------------------------------------------
  LRESULT notify_code(WindowData& w, UINT code) {
    NotifyHeader n;
    n.code = code;
    return notify_parent(w, n);
  }

  LRESULT notify_item(WindowData& w, UINT code, int item, POINT action, int sub_item = 0) {
    ListViewNotify n;
    n.hdr.code = code;
    n.item = item;
    n.sub_item = sub_item;
    n.action = action;
    // The item data is filled only for a real row, so a header tap (item -1) sends none.
    if (valid(item)) n.param = row(item).param;
    return notify_parent(w, n.hdr);
  }

  // Changes a row's state bits and reports the change.
  bool set_state(WindowData& w, int i, UINT state, UINT mask) {
    // Only the bits in mask are taken from state: with old selected | focused, state 0 and mask
    // selected, the row ends as focused only.
    const UINT old = state_of(i);
    const UINT now = (old & ~mask) | (state & mask);
    // No change means no repaint and no item-changed notice.
    if (now == old) return false;
    list_.select(i, (now & lvis::selected) != 0);
    // Moving the focus repaints the row that had it, so its focus rectangle goes away.
    if ((now & lvis::focused) && list_.focus() != i) {
      const int was = list_.focus();
      list_.set_focus(i);
      invalidate_row(w, was);
    } else if (!(now & lvis::focused) && list_.focus() == i) {
      list_.set_focus(-1);
    }
    // The row keeps every other bit; selection and focus stay with the list core.
    row(i).state = now & ~(lvis::selected | lvis::focused);
    invalidate_row(w, i);
    ListViewNotify n;
    n.hdr.code = lvn::item_changed;
    n.item = i;
    n.new_state = now;
    n.old_state = old;
    n.changed = lvif::state;
    n.param = row(i).param;
    // The parent may end the window while handling this, so callers check their guard after each
    // call.
    notify_parent(w, n.hdr);
    return true;
  }

  // Passing -1 clears every selection and selects nothing.
  void select_only(WindowData& w, int i) {
    const AliveGuard guard(w);
    // Mostly the one other selected row is the focused one (moving through
    // the rows by keys or taps): no walk over every row for it.
    const int focus = list_.focus();
    // When the only other selected row is the focus row it is cleared straight away, without
    // walking the rows.
    if (list_.selected_other_than(i) == 1 && focus != i && list_.is_selected(focus)) {
      set_state(w, focus, 0, lvis::selected);
      if (guard.gone()) return;
    }
    int k = -1;
    // The walk ends as soon as no row other than i is selected, so it stops right after the last
    // one it clears.
    while (list_.selected_other_than(i) > 0 && (k = list_.next_selected(k)) >= 0) {
      if (k == i) continue;
      set_state(w, k, 0, lvis::selected);
      if (guard.gone()) return;
    }
    if (valid(i)) {
      // The row is selected and focused in one change and becomes the mark, the anchor for later
      // selections.
      set_state(w, i, lvis::selected | lvis::focused, lvis::selected | lvis::focused);
      list_.set_mark(i);
    }
  }

  // --- Input ----------------------------------------------------------------------------------------
  int hit_row(WindowData& w, POINT p) {
    // Taps on the header or below the last row give -1.
    if (p.y < header_height(w)) return -1;
    // With a header of 22, rows of 20 and top 10, y 65 gives 10 + 43 / 20 = 12.
    int i = list_.top() + (p.y - header_height(w)) / row_height(w);
    return valid(i) ? i : -1;
  }

  // Columns are laid out from minus the offset; a zero-width column can never be hit and a point
  // past the last column gives -1.
  int hit_column(POINT p) {
    int x = -hoff_;
    for (size_t c = 0; c < cols_.size(); ++c) {
      if (p.x >= x && p.x < x + cols_[c].width) return static_cast<int>(c);
      x += cols_[c].width;
    }
    return -1;
  }

  void on_down(WindowData& w, POINT p, WPARAM keys) {
    const AliveGuard guard(w);
    // Taking the focus sends notices that may end the window, so the window is checked again after
    // it.
    set_focus(guard.handle());
    WindowData* d = guard.alive();
    if (d == nullptr) return;
    if (p.y < header_height(*d)) {
      on_header_down(*d, p);
      return;
    }
    const int i = hit_row(*d, p);
    // The gesture is recognized before the tap is handled; a tap and hold goes to on_hold instead
    // of selecting.
    const UINT g = recognize_gesture(guard.handle(), p, shrg::return_cmd);
    if ((d = guard.alive()) == nullptr) return;
    if (g == gn::context_menu) {
      on_hold(*d, p, i);
      return;
    }
    if (i >= 0) {
      // Control with multiple selection toggles the row's selection, always gives it the focus and
      // makes it the mark.
      if (multi(*d) && (keys & mk::control)) {
        set_state(*d, i, (list_.is_selected(i) ? 0 : lvis::selected) | lvis::focused, lvis::selected | lvis::focused);
        list_.set_mark(i);
      } else {
        select_only(*d, i);
      }
      if ((d = guard.alive()) == nullptr) return;
      ensure_visible(*d, i);
    } else if (!(d->style & lvs::show_sel_always)) {
      select_only(*d, -1);
      if ((d = guard.alive()) == nullptr) return;
    }
    // The click is reported even on empty space, with item -1; the sub item is never negative.
    notify_item(*d, nm::click, i, p, std::max(0, hit_column(p)));
  }

  // A column border starts a width drag; elsewhere the column is tapped.
  void on_header_down(WindowData& w, POINT p) {
    // A press within three scaled pixels of a column's right edge grabs that column, the leftmost
    // one first: with columns of 100 and 80 and no offset, x 98 drags the first.
    int x = -hoff_;
    for (size_t c = 0; c < cols_.size(); ++c) {
      x += cols_[c].width;
      if (std::abs(p.x - x) <= scaled(3)) {
        sizing_col_ = static_cast<int>(c);
        sizing_x_ = p.x;
        sizing_width_ = cols_[c].width;
        set_capture(w.handle);
        return;
      }
    }
    const int col = hit_column(p);
    // Title taps are reported only when the header is not marked as no-sort.
    if (col >= 0 && !(w.style & lvs::no_sort_header)) notify_item(w, lvn::column_click, -1, p, col);
  }

  // Tap-and-hold: the row held is chosen, then the parent asked for a menu.
  void on_hold(WindowData& w, POINT p, int i) {
    const AliveGuard guard(w);
    if (i >= 0) select_only(w, i);
    WindowData* d = guard.alive();
    if (d == nullptr) return;
    GestureNotify n;
    n.hdr.code = gn::context_menu;
    // The parent gets the point in screen coordinates.
    n.action = client_to_screen(guard.handle(), p);
    n.item = i;
    notify_parent(*d, n.hdr);
  }

  // The Menu key or Shift+F10: the focus row (else the selected one) is
  // chosen and its menu asked for at the row's left, as on_hold does.
  void on_menu_key(WindowData& w) {
    // The focus row, else the first selected row, else -1.
    int i = valid(list_.focus()) ? list_.focus() : next_item(-1, lvni::selected);
    if (!valid(i)) i = -1;
    // With no row the menu is asked for at the first row's place, a little in from the left.
    POINT p{scaled(8), header_height(w) + row_height(w) / 2};
    if (i >= 0) {
      const AliveGuard guard(w);
      // The row is scrolled into view first, so row_rect gives a point inside the window.
      ensure_visible(w, i);
      WindowData* d = guard.alive();
      if (d == nullptr) return;
      const RECT r = row_rect(*d, i);
      p = POINT{scaled(8), (r.top + r.bottom) / 2};
      on_hold(*d, p, i);
      return;
    }
    on_hold(w, p, i);
  }

  void on_double(WindowData& w, POINT p) {
    const AliveGuard guard(w);
    int i = hit_row(w, p);
    if (i >= 0) select_only(w, i);
    if (WindowData* d = guard.alive()) notify_item(*d, nm::dbl_clk, i, p, std::max(0, hit_column(p)));
  }

  void on_key(WindowData& w, UINT key) {
    const AliveGuard guard(w);
    // The key notice carries the header, the key code and flags that stay 0, and goes out before
    // the list acts on the key.
    struct KeyNotify {
      NotifyHeader hdr;
      WORD vkey = 0;
      UINT flags = 0;
    } kn;
    kn.hdr.code = lvn::key_down;
    kn.vkey = static_cast<WORD>(key);
    notify_parent(w, kn.hdr);
    WindowData* d = guard.alive();
    // On an empty list the notice is all a key gives.
    if (d == nullptr || count() == 0) return;
    // Enter reports a return and leaves the selection alone.
    if (key == vk::enter) {
      notify_code(*d, nm::return_key);
      return;
    }
    // With no row taken yet the first key that moves (or Space) takes the
    // first row; Space takes the focus row.
    const bool none = !valid(list_.focus());
    int to = -1;
    if (key == vk::space) {
      to = none ? 0 : list_.focus();
    } else {
      to = list_.row_for_key(key, none ? 0 : list_.focus(), page(*d));
      // With no row focused, down, up, page down and page up take row 0 instead of where the key
      // would go from row 0; a down key there would otherwise give row 1.
      if (none && to >= 0 && (key == vk::down || key == vk::up || key == vk::next || key == vk::prior)) to = 0;
    }
    if (to < 0) return;
    select_only(*d, to);
    if ((d = guard.alive()) != nullptr) ensure_visible(*d, to);
  }

  // --- Column messages ------------------------------------------------------------------------------
  LRESULT insert_column(WindowData& w, intptr_t index, const ListViewColumn* c) {
    if (c == nullptr) return -1;
    // The position is clamped: -5 inserts first and anything past the end appends; the position
    // used is returned.
    const int at = std::clamp(static_cast<int>(index), 0, static_cast<int>(cols_.size()));
    Column col;
    // A null title is stored as empty text.
    if (c->mask & lvcf::text) col.title = c->text ? c->text : u"";
    if (c->mask & lvcf::width) col.width = std::max(0, c->width);
    if (c->mask & lvcf::fmt) col.fmt = c->fmt & 3;
    cols_.insert(cols_.begin() + at, std::move(col));
    // Every row gets an empty text at the same place, so each text stays under its column.
    for (Row& r : list_.rows())
      r.cells.insert(static_cast<size_t>(at));
    redraw_all(w);
    return at;
  }

  LRESULT delete_column(WindowData& w, intptr_t index) {
    // An index out of range deletes nothing and returns 0.
    if (!column_valid(index)) return 0;
    cols_.erase(cols_.begin() + index);
    for (Row& r : list_.rows())
      r.cells.erase(static_cast<size_t>(index));
    redraw_all(w);
    return 1;
  }

  // A negative width fits the column to its texts (-2: and its title).
  LRESULT set_column_width(WindowData& w, intptr_t index, int width) {
    if (!column_valid(index)) return 0;
    // Any negative width other than -2 fits to the texts only.
    if (width < 0) width = auto_width(w, static_cast<size_t>(index), width == -2);
    cols_[static_cast<size_t>(index)].width = width;
    redraw_all(w);
    return 1;
  }

  LRESULT get_column(intptr_t index, ListViewColumn* c) const {
    if (c == nullptr || !column_valid(index)) return 0;
    const Column& col = cols_[static_cast<size_t>(index)];
    if (c->mask & lvcf::fmt) c->fmt = col.fmt;
    if (c->mask & lvcf::width) c->width = col.width;
    // The title is copied only when the caller gives a buffer with room.
    if ((c->mask & lvcf::text) && c->text != nullptr && c->text_max > 0)
      copy_text_out(col.title, c->text, static_cast<size_t>(c->text_max));
    return 1;
  }

  LRESULT set_column(WindowData& w, intptr_t index, const ListViewColumn* c) {
    if (c == nullptr || !column_valid(index)) return 0;
    Column& col = cols_[static_cast<size_t>(index)];
    if (c->mask & lvcf::fmt) col.fmt = c->fmt & 3;
    if (c->mask & lvcf::width) col.width = std::max(0, c->width);
    if (c->mask & lvcf::text) col.title = c->text ? c->text : u"";
    redraw_all(w);
    return 1;
  }

  // --- Row messages ------------------------------------------------------------------------------
  LRESULT insert_item(WindowData& w, const ListViewItem* it) {
    if (it == nullptr) return -1;
    // Clamped like a column index, so -1 or a number past the end lands first or last.
    const int at = std::clamp(it->item, 0, count());
    Row r;
    // The text goes to the first column.
    if (it->mask & lvif::text) r.cells.set(0, in_text(*it));
    if (it->mask & lvif::param) r.param = it->param;
    list_.insert(at, std::move(r));
    // The state is applied after the row exists, so the change notice names the new row.
    if (it->mask & lvif::state) set_state(w, at, it->state, it->state_mask);
    // A row below the last one in view only changes the scroll range, so the window is not
    // repainted for it.
    if (at <= list_.top() + page(w)) invalidate(&w, nullptr, true);
    if (!w.redraw_off) update_scroll(w);
    return at;
  }

  LRESULT set_item(WindowData& w, const ListViewItem* it) {
    if (it == nullptr || !valid(it->item)) return 0;
    if (it->mask & lvif::param) row(it->item).param = it->param;
    // set_cell ignores sub items outside 0 to 255.
    if (it->mask & lvif::text) set_cell(w, it->item, it->sub_item, in_text(*it));
    if (it->mask & lvif::state) set_state(w, it->item, it->state, it->state_mask);
    return 1;
  }

  LRESULT get_item(ListViewItem* it) const {
    if (it == nullptr || !valid(it->item)) return 0;
    const Row& r = list_[it->item];
    if (it->mask & lvif::param) it->param = r.param;
    // Only the bits the caller masks for are returned.
    if (it->mask & lvif::state) it->state = state_of(it->item) & it->state_mask;
    if ((it->mask & lvif::text) && it->text && it->text_max > 0)
      copy_text_out(cell(r, it->sub_item), it->text, static_cast<size_t>(it->text_max));
    return 1;
  }

  LRESULT set_item_text(WindowData& w, intptr_t index, const ListViewItem* it) {
    if (it == nullptr || !valid(index)) return 0;
    set_cell(w, static_cast<int>(index), it->sub_item, in_text(*it));
    return 1;
  }

  LRESULT get_item_text(intptr_t index, ListViewItem* it) const {
    if (it == nullptr || !valid(index) || it->text == nullptr || it->text_max <= 0) return 0;
    // Returns whatever copy_text_out returns.
    return copy_text_out(cell(list_[static_cast<int>(index)], it->sub_item), it->text, static_cast<size_t>(it->text_max));
  }

  LRESULT delete_item(WindowData& w, intptr_t index) {
    if (!valid(index)) return 0;
    // The window is repainted after a delete, since every row below moves up.
    list_.erase(static_cast<int>(index));
    redraw_all(w);
    return 1;
  }

  LRESULT delete_all_items(WindowData& w) {
    list_.clear();
    redraw_all(w);
    return 1;
  }

  // The first row after `after` with every state that `flags` names.
  LRESULT next_item(intptr_t after, UINT flags) const {
    // Nothing selected answers a pure selection search at once.
    if (flags == lvni::selected && list_.selected_count() == 0) return -1;
    // A start below -1 is treated as -1, so the search begins at row 0; with no flags the next row
    // after `after` is returned.
    for (int i = static_cast<int>(std::max<intptr_t>(-1, after)) + 1; i < count(); ++i) {
      const UINT st = state_of(i);
      if ((flags & lvni::selected) && !(st & lvis::selected)) continue;
      if ((flags & lvni::focused) && !(st & lvis::focused)) continue;
      return i;
    }
    return -1;
  }

  // Index -1 sets the state of every row.
  LRESULT set_item_state(WindowData& w, intptr_t index, const ListViewItem* it) {
    if (it == nullptr) return 0;
    // The loop stops if a notice ends the window; the mark is not moved in this case.
    if (index == -1) {
      const AliveGuard guard(w);
      for (int i = 0; i < count() && !guard.gone(); ++i) set_state(w, i, it->state, it->state_mask);
      return 1;
    }
    if (!valid(index)) return 0;
    set_state(w, static_cast<int>(index), it->state, it->state_mask);
    // Selecting a single row makes it the mark.
    if ((it->state & it->state_mask & lvis::selected)) list_.set_mark(static_cast<int>(index));
    return 1;
  }

  LRESULT item_state(intptr_t index, UINT mask) const {
    return valid(index) ? static_cast<LRESULT>(state_of(static_cast<int>(index)) & mask) : 0;
  }

  LRESULT hit_test(WindowData& w, ListViewHitTest* ht) {
    if (ht == nullptr) return -1;
    ht->item = hit_row(w, ht->pt);
    ht->sub_item = std::max(0, hit_column(ht->pt));
    // The item is -1 off the rows, and the sub item is never negative.
    ht->flags = ht->item >= 0 ? lvht::on_item : lvht::nowhere;
    return ht->item;
  }

  LRESULT get_item_rect(WindowData& w, intptr_t index, RECT* r) {
    if (r == nullptr || !valid(index)) return 0;
    *r = row_rect(w, static_cast<int>(index));
    return 1;
  }

  // Only rows in view are drawn: the walk covers no more than those.
  LRESULT redraw_items(WindowData& w, intptr_t first, intptr_t last) {
    // The range is cut to the rows in view: with top 100, a page of 8 and a request for 0 to 1000,
    // rows 100 to 108 are repainted.
    last = std::min<intptr_t>({last, intptr_t{list_.top()} + page(w), intptr_t{count()} - 1});
    for (intptr_t i = std::max<intptr_t>(first, list_.top()); i <= last; ++i) invalidate_row(w, static_cast<int>(i));
    return 1;
  }

  LRESULT set_selection_mark(intptr_t index) {
    const int old = list_.mark();
    // An index out of range clears the mark to -1.
    list_.set_mark(valid(index) ? static_cast<int>(index) : -1);
    return old;
  }

  // A zero mask sets every style bit.
  LRESULT set_extended_style(WindowData& w, WPARAM mask_word, DWORD style) {
    const DWORD old = ex_;
    // With a zero mask every bit comes from style, so a style of grid lines alone clears every
    // other extended style.
    const DWORD mask = mask_word ? static_cast<DWORD>(mask_word) : 0xFFFFFFFFu;
    ex_ = (ex_ & ~mask) | (style & mask);
    // Extended styles change how every row is drawn, so the whole window is repainted.
    invalidate(&w, nullptr, true);
    return static_cast<LRESULT>(old);
  }

  // The text a set or insert brings: by length, or up to its terminator.
  static std::u16string_view in_text(const ListViewItem& it) {
    // A positive length is taken exactly, embedded terminators included; otherwise the text runs
    // to its terminator.
    if (it.text == nullptr) return {};
    if (it.text_max > 0) return std::u16string_view(it.text, static_cast<size_t>(it.text_max));
    return std::u16string_view(it.text);
  }

  static std::u16string_view cell(const Row& r, int sub) {
    // A negative sub item reads as empty text.
    return sub >= 0 ? r.cells[static_cast<size_t>(sub)] : std::u16string_view();
  }

  void set_cell(WindowData& w, int item, int sub, std::u16string_view text) {
    // Sub items outside 0 to 255 are ignored without a repaint.
    if (sub < 0 || sub > 255) return;
    Row& r = row(item);
    r.cells.set(static_cast<size_t>(sub), text);
    invalidate_row(w, item);
  }

  int auto_width(WindowData& w, size_t col, bool with_header) {
    FontEngine& e = font_engine();
    const Font& f = window_font(w);
    int best = with_header ? e.text_width(f, cols_[col].title) : 0;
    // Only the first thousand rows are measured; twelve scaled pixels of margin are added.
    int limit = std::min(count(), 1000);
    for (int i = 0; i < limit; ++i) best = std::max(best, e.text_width(f, cell(list_[i], static_cast<int>(col))));
    return best + scaled(12);
  }

  // --- Painting -------------------------------------------------------------------------------------
  // What a paint shares with the rows it draws.
  struct RowPaint {
    Canvas& c;
    const Font& base_font;
    RECT client;
    bool focused;
    // Set when the prepaint answer asks for per-row notices.
    bool per_item;  // the parent draws rows itself in part
    ListViewCustomDraw& cd;
  };
  // next goes on to the following row, stop ends the walk when the handler removed rows,
  // window_gone ends the paint at once.
  enum class RowPainted { next, stop, window_gone };

  void paint(WindowData& w) {
    const AliveGuard guard(w);
    PaintSession ps(w.handle);
    Canvas& c = ps.canvas();
    const RECT r = client_area(&w);
    // The background is filled here, which is why the erase message does nothing.
    c.fill_rect(r, get_sys_color_brush(color::window));
    const int hh = header_height(w), rh = row_height(w);
    const Font& base_font = window_font(w);
    c.select_font(&base_font);
    c.set_bk_mode(bk::transparent);
    // Compared with the window that holds the focus now.
    const bool focused = g_core->focus == w.handle;

    ListViewCustomDraw cd;
    cd.nmcd.hdr.code = nm::custom_draw;
    cd.nmcd.draw_stage = cdds::prepaint;
    cd.nmcd.canvas = &c;
    cd.nmcd.rc = r;
    // The prepaint answer decides whether each row is offered to the parent and whether a
    // postpaint notice follows.
    const LRESULT pre = notify_parent(w, cd.nmcd.hdr);
    if (guard.gone()) return;
    RowPaint rp{c, base_font, r, focused, (pre & cdrf::notify_item_draw) != 0, cd};
    const int top = list_.top();
    // One row more than the page, so the partly shown row at the bottom is drawn; the loop also
    // stops at the first row below the client.
    const int last = std::min(count(), top + page(w) + 1);
    for (int i = top; i < last; ++i) {
      const RECT rr = row_rect(w, i);
      if (rr.top >= r.bottom) break;
      const RowPainted painted = paint_row(w, rp, i, rr);
      if (painted == RowPainted::window_gone) return;
      if (painted == RowPainted::stop) break;
    }
    // A custom-drawn row may have left its own font selected.
    c.select_font(&base_font);
    if (ex_ & lvs_ex::grid_lines) paint_column_lines(w, c, top, hh, rh);
    // The header is drawn last, over anything at the top.
    if (hh > 0) paint_header(c, r, hh);
    if (pre & cdrf::notify_post_paint) {
      cd.nmcd.draw_stage = cdds::postpaint;
      cd.nmcd.rc = r;
      notify_parent(w, cd.nmcd.hdr);
    }
  }

  // Offers row i to the parent's custom drawing, then draws what it leaves.
  RowPainted paint_row(WindowData& w, RowPaint& p, int i, const RECT& rr) {
    const AliveGuard guard(w);
    const Row& row = list_[i];
    // The highlight shows only while the list has the focus, unless the style keeps it shown.
    const bool sel = row.selected && (p.focused || (w.style & lvs::show_sel_always));
    COLORREF text = get_sys_color(color::window_text), back = kDefaultColor;
    p.c.select_font(&p.base_font);
    if (p.per_item) {
      ListViewCustomDraw& cd = p.cd;
      cd.nmcd.draw_stage = cdds::item_prepaint;
      cd.nmcd.item_index = static_cast<uintptr_t>(i);
      // The focus flag is set only for the focus row while the list has the focus.
      cd.nmcd.item_state = (sel ? cdis::selected : 0) | (i == list_.focus() && p.focused ? cdis::focus : 0);
      cd.nmcd.item_lparam = row.param;
      cd.nmcd.rc = rr;
      cd.text_color = kDefaultColor;
      cd.text_bk_color = kDefaultColor;
      cd.sub_item = 0;
      const LRESULT res = notify_parent(w, cd.nmcd.hdr);
      if (guard.gone()) return RowPainted::window_gone;
      // The parent drew the row itself.
      if (res & cdrf::skip_default) return RowPainted::next;
      // Without new_font the parent's font choice is undone.
      if (!(res & cdrf::new_font)) p.c.select_font(&p.base_font);
      if (cd.text_color != kDefaultColor) text = cd.text_color;
      // The background is taken as given; the default value means no fill.
      back = cd.text_bk_color;
      if (i >= count()) return RowPainted::stop;  // the handler removed rows
    }
    draw_row(p, i, rr, sel, text, back);
    return RowPainted::next;
  }

  void draw_row(RowPaint& p, int i, const RECT& rr, bool sel, COLORREF text, COLORREF back) {
    Canvas& c = p.c;
    const RECT& r = p.client;
    // The margin of the other text controls: a time or a price in the
    // tables' font keeps its last digit in a 60-pixel column.
    const int pad = scaled(2);
    // The row's full width in the client, used for the background, the full-row highlight and the
    // focus rectangle.
    const RECT full{0, rr.top, r.right, rr.bottom};
    if (back != kDefaultColor) c.fill_rect(full, Brush::solid(back));
    const bool full_row = (ex_ & lvs_ex::full_row_select) != 0;
    if (sel && full_row) {
      c.fill_rect(full, get_sys_color_brush(color::highlight));
      text = get_sys_color(color::highlight_text);
    }
    int x = -hoff_;
    const Row& cur = list_[i];
    for (size_t col = 0; col < cols_.size(); ++col) {
      const Column& cc = cols_[col];
      const RECT cr{x, rr.top, x + cc.width, rr.bottom};
      x += cc.width;
      // Columns fully off either side, or with no width, are passed over.
      if (cr.right <= 0 || cr.left >= r.right || cc.width <= 0) continue;
      COLORREF tcol = text;
      // Without full-row select only the first column is highlighted.
      if (sel && !full_row && col == 0) {
        c.fill_rect(cr, get_sys_color_brush(color::highlight));
        tcol = get_sys_color(color::highlight_text);
      }
      c.set_text_color(tcol);
      RECT tr{cr.left + pad, cr.top, cr.right - pad, cr.bottom};
      // The first column is always left aligned, whatever its format.
      const UINT fmt = col == 0 ? dt::left : align_of(cc);
      c.draw_text(cell(cur, static_cast<int>(col)), tr, fmt | dt::vcenter | dt::single_line | dt::no_prefix | dt::end_ellipsis);
    }
    // Grid lines and the focus rectangle end at the last column or the client's edge, whichever
    // comes first.
    const int right = std::min(r.right, total_width() - hoff_);
    if (ex_ & lvs_ex::grid_lines) c.fill_rect(RECT{0, rr.bottom - 1, right, rr.bottom}, get_sys_color_brush(color::btn_face));
    if (i == list_.focus() && p.focused) draw_focus_rect(c, RECT{full.left, full.top, right, full.bottom});
  }

  static UINT align_of(const Column& cc) {
    return cc.fmt == lvcfmt::right ? dt::right : cc.fmt == lvcfmt::center ? dt::center : dt::left;
  }

  // The grid's lines between the columns, down to the last row in view.
  void paint_column_lines(WindowData& w, Canvas& c, int top, int hh, int rh) {
    // The lines stop at the last drawn row: with top 0, 3 rows and a page of 8, min(3, 9) gives 3
    // rows below the header.
    const int bottom = hh + (std::min(count(), top + page(w) + 1) - top) * rh;
    int x = -hoff_;
    for (const auto& cc : cols_) {
      x += cc.width;
      // A one-pixel line at each column's right edge.
      c.fill_rect(RECT{x - 1, hh, x, bottom}, get_sys_color_brush(color::btn_face));
    }
  }

  void paint_header(Canvas& c, const RECT& r, int hh) {
    const int pad = scaled(3);
    c.fill_rect(RECT{0, 0, r.right, hh}, get_sys_color_brush(color::btn_face));
    c.set_text_color(get_sys_color(color::btn_text));
    int x = -hoff_;
    for (const auto& cc : cols_) {
      const RECT hr{x, 0, x + cc.width, hh};
      x += cc.width;
      if (hr.right <= 0 || hr.left >= r.right) continue;
      c.draw_edge(hr, bdr::raised, bf::rect);
      RECT tr{hr.left + pad, 0, hr.right - pad, hh};
      c.draw_text(cc.title, tr, align_of(cc) | dt::vcenter | dt::single_line | dt::no_prefix | dt::end_ellipsis);
    }
    // The header part past the last column gets an empty raised box.
    if (x < r.right) c.draw_edge(RECT{x, 0, r.right, hh}, bdr::raised, bf::rect);
  }

  std::vector<Column> cols_;
  ListCore<Row> list_{FocusOnRemoval::none};
  // How far the columns are scrolled left, in pixels; update_scroll and on_hscroll keep it in
  // range.
  int hoff_ = 0;
  DWORD ex_ = 0;
  // The column whose border is being dragged, or -1 when no drag is on.
  int sizing_col_ = -1;
  int sizing_x_ = 0;
  int sizing_width_ = 0;
  int row_h_ = 0;
  int text_h_ = 0;
  int rows_in_view_ = 0;  // as page() last measured; 0: not measured yet
  std::pair<DWORD, DWORD> styles_of_rows_in_view_;  // the window's styles then
  // Only compared with the window's font, to tell when the row height must be measured again.
  const Font* font_of_row_h_ = nullptr;
};

}  // namespace

void register_list_view_class() {
  // The class asks for double clicks, so a double tap arrives as lbutton_dblclk and reaches
  // on_double.
  register_behavior_class<ListViewBehavior>(class_name::list_view, cs::dblclks);
}

}  // namespace kelda::ui::detail
