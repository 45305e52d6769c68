// The default processing every window falls back on.
#include <algorithm>
#include <cstring>

#include "core.h"
#include "ui/controls.h"

namespace kelda::ui::detail {

namespace {

// A notch is 120 delta units, and each whole notch scrolls kWheelLines lines. A turn of 240
// therefore sends six line messages.
constexpr int kWheelNotch = 120;  // a wheel's notch, in its delta's units
constexpr int kWheelLines = 3;    // lines scrolled a notch

// True for messages a parent gets about one of its children, with the child named by lp. A
// wm::command counts only with a nonzero lp and a high word of wp other than 0xFFFF. Notify,
// scroll and ctl_color messages count whenever lp is nonzero.
bool is_reflected_source(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case wm::command: return lp != 0 && hi_word(wp) != 0xFFFF;
    case wm::notify:
    case wm::hscroll:
    case wm::vscroll:
      return lp != 0;
    default:
      return msg >= wm::ctl_color_msgbox && msg <= wm::ctl_color_static && lp != 0;
  }
}

// For wm::notify, lp points at a NotifyHeader and the sender is its `from` field. For the other
// reflected messages, lp is the child's handle itself.
Hwnd reflect_target(UINT msg, LPARAM lp) {
  if (msg == wm::notify) return reinterpret_cast<const NotifyHeader*>(lp)->from;
  return Hwnd::from(lp);
}
}  // namespace

// The parent is asked first, with the canvas in wparam and the control's handle in lparam, and any
// nonzero answer is taken as the brush. Without one, the default for the control kind comes from
// def_proc.
const Brush* control_colors(WindowData& w, UINT msg, Canvas& c) {
  Hwnd h = w.handle;
  WindowData* parent = w.parent;
  LRESULT r = 0;
  if (parent != nullptr) r = call_window(parent, msg, reinterpret_cast<WPARAM>(&c), h.to_lparam());
  if (r != 0) return reinterpret_cast<const Brush*>(r);
  // The default colours of the control kinds.
  if (lookup(h) == nullptr) return &get_sys_color_brush(color::window);
  WindowData& self = *lookup(h);
  return reinterpret_cast<const Brush*>(def_proc(self, msg, reinterpret_cast<WPARAM>(&c), h.to_lparam()));
}

// The control's id goes in the low word of wparam and the code in the high word, with the
// control's handle in lparam. Windows without a parent notify no one.
void notify_parent_command(WindowData& w, UINT code) {
  if (w.parent == nullptr) return;
  call_window(w.parent, wm::command, make_wparam(static_cast<int>(w.id), static_cast<int>(code)),
              w.handle.to_lparam());
}

// The sender fields are filled before the parent check, so the header names the sender even when
// the answer is 0.
LRESULT notify_parent(WindowData& w, NotifyHeader& hdr) {
  hdr.from = w.handle;
  hdr.id_from = w.id;
  if (w.parent == nullptr) return 0;
  return call_window(w.parent, wm::notify, w.id, reinterpret_cast<LPARAM>(&hdr));
}

// Messages about a child are first reflected to that child as reflect_base + msg, and a nonzero
// answer from the child is final. Otherwise the message falls through to the default handling
// below.
LRESULT def_proc(WindowData& w, UINT msg, WPARAM wp, LPARAM lp) {
  Hwnd h = w.handle;
  if (is_reflected_source(msg, wp, lp)) {
    Hwnd child = reflect_target(msg, lp);
    // Only direct children get the reflection. A message naming the window itself is not bounced
    // back to it.
    if (child && child != h) {
      if (WindowData* c = lookup(child); c != nullptr && c->parent == &w) {
        LRESULT r = call_window(c, wm::reflect_base + msg, wp, lp);
        if (r != 0) return r;
        // The child's handler may have destroyed this window; `w` would then dangle, so handling
        // stops with 0.
        if (lookup(h) == nullptr) return 0;
      }
    }
  }
  switch (msg) {
    case wm::set_text: {
      const char16_t* t = reinterpret_cast<const char16_t*>(lp);
      // A null text pointer clears the text. A captioned window marks its frame for repainting,
      // and a top-level one has the task bar repainted.
      w.text = t ? std::u16string(t) : std::u16string();
      if ((w.style & ws::caption) == ws::caption) w.nc_dirty = true;
      if (w.parent == nullptr) {
        if (WindowData* bar = lookup(g_core->task_bar)) invalidate(bar, nullptr, true);
      }
      return 1;
    }
    case wm::get_text: {
      // wp is the buffer size in characters, terminator included. With text "Hello" and wp 4,
      // "Hel" is copied and 3 is answered. A zero size or a null buffer answers 0.
      if (wp == 0 || lp == 0) return 0;
      size_t n = std::min<size_t>(w.text.size(), wp - 1);
      auto* buf = reinterpret_cast<char16_t*>(lp);
      std::memcpy(buf, w.text.data(), n * sizeof(char16_t));
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case wm::get_text_length:
      return static_cast<LRESULT>(w.text.size());
    case wm::set_font:
      w.font = Font::from_handle(wp);
      // A nonzero lp asks for the window to be repainted with the new font.
      if (lp != 0) invalidate(&w, nullptr, true);
      return 0;
    case wm::get_font:
      return w.font ? static_cast<LRESULT>(w.font->handle()) : 0;
    case wm::erase_background: {
      Canvas* c = reinterpret_cast<Canvas*>(wp);
      // Answering 0 reports that nothing was erased, because there was no canvas or no class
      // background.
      if (c == nullptr || w.background == nullptr) return 0;
      c->fill_rect(client_area(&w), *w.background);
      return 1;
    }
    case wm::paint: {
      // Opening and closing a paint session validates the update region, so a window that paints
      // nothing is not asked again.
      PaintSession ps(h);
      return 0;
    }
    case wm::close:
      destroy(&w);
      return 0;
    case wm::mouse_wheel:
      // A window with its vertical scroll bar shown scrolls three lines a
      // notch (a list, a table, a text box); others hand the turn up.
      if ((w.style & ws::vscroll) && w.vbar.shown && w.vbar.max > w.vbar.min) {
        // The signed delta in the high word builds up in wheel_rest. Two turns of 60 reach 120 on
        // the second, which sends three line-up messages. Positive deltas scroll up.
        w.wheel_rest += static_cast<int16_t>(hi_word(wp));
        for (WindowData* s = &w; s != nullptr && (s->wheel_rest >= kWheelNotch || s->wheel_rest <= -kWheelNotch);
             s = lookup(h)) {
          const bool up = s->wheel_rest > 0;
          s->wheel_rest += up ? -kWheelNotch : kWheelNotch;
          for (int i = 0; i < kWheelLines && s != nullptr; ++i, s = lookup(h))
            call_window(s, wm::vscroll, make_wparam(static_cast<int>(up ? sb::line_up : sb::line_down), 0), 0);
        }
        return 0;
      }
      // A wheel turn that cannot scroll here is handed up, like an unhandled context menu.
      [[fallthrough]];
    case wm::context_menu:
      // Unhandled, both go up to the parent.
      if (w.parent != nullptr && (w.style & ws::child)) return call_window(w.parent, msg, wp, lp);
      return 0;
    case wm::set_icon:
    case wm::get_icon: {
      // wp indexes the two icon slots, and any larger value answers 0. Both messages answer the
      // icon held before the call.
      if (wp > static_cast<WPARAM>(icon_size::big)) return 0;
      const Bitmap* old = w.icons[wp];
      if (msg == wm::set_icon) w.icons[wp] = reinterpret_cast<const Bitmap*>(lp);
      return reinterpret_cast<LRESULT>(old);
    }
    case wm::activate:
      // A window made active takes the focus unless something inside it has it.
      if (lo_word(wp) != wa::inactive && !(w.style & ws::disabled)) {
        Hwnd f = g_core->focus;
        bool inside = false;
        for (WindowData* d = lookup(f); d != nullptr; d = d->parent)
          if (d == &w) inside = true;
        if (!inside) {
          WindowData* last = lookup(w.last_focus);
          set_focus_impl(last != nullptr && top_level_of(last) == &w ? last : &w);
        }
      }
      return 0;
    case wm::set_redraw:
      // FALSE stops redrawing. TRUE turns it back on and invalidates the window and its children
      // with erasing.
      w.redraw_off = wp == 0;
      if (wp != 0) invalidate_all(&w, true);
      return 0;
    // Edits and lists get window colours, and the other kinds below get button-face colours. With
    // a null canvas only the brush is answered.
    case wm::ctl_color_edit:
    case wm::ctl_color_listbox: {
      auto* c = reinterpret_cast<Canvas*>(wp);
      if (c) {
        c->set_text_color(get_sys_color(color::window_text));
        c->set_bk_color(get_sys_color(color::window));
      }
      return reinterpret_cast<LRESULT>(&get_sys_color_brush(color::window));
    }
    case wm::ctl_color_static:
    case wm::ctl_color_button:
    case wm::ctl_color_dialog:
    case wm::ctl_color_msgbox:
    case wm::ctl_color_scrollbar: {
      auto* c = reinterpret_cast<Canvas*>(wp);
      if (c) {
        c->set_text_color(get_sys_color(color::btn_text));
        c->set_bk_color(get_sys_color(color::btn_face));
      }
      return reinterpret_cast<LRESULT>(&get_sys_color_brush(color::btn_face));
    }
    default:
      return 0;
  }
}

}  // namespace kelda::ui::detail
