// Pop-up menus (shown and tracked by the layer) and the menu bar with its
// tool-bar buttons.
#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "../menu_internal.h"
#include "controls_internal.h"
#include "../tool_tip.h"
#include "platform/thread_annotations.h"

namespace kelda::ui::detail {
namespace {

struct PopupState {
  UINT result = 0;
  bool done = false;
  std::vector<Hwnd> levels;
  Hwnd owner;
  int step = 0;  // Left or Right past the menu's edge: -1 or +1 (to the bar's next menu)
  char16_t jump = 0;  // Alt and a letter no item has: the bar's menu of that letter
};

// The step the last pop-up menu ended with (see PopupState::step); read by
// the menu bar that opened it. User-interface thread only.
int g_last_menu_step = 0;
// The letter the last pop-up menu ended with (see PopupState::jump), read
// like the step. User-interface thread only.
char16_t g_last_menu_jump = 0;
// The next pop-up menu opens with its first item highlighted (one opened
// from the keyboard). User-interface thread only.
bool g_highlight_first = false;

bool selectable(const MenuItem& it) { return !(it.flags & (mf::separator | mf::grayed | mf::disabled)); }

class PopupBehavior final : public Behavior {
 public:
  Hmenu menu;
  PopupState* state = nullptr;
  size_t level = 0;
  int hot = -1;

  static int item_height(WindowData& w, const MenuItem& it) {
    return (it.flags & mf::separator) ? scaled(6) : font_engine().metrics(window_font(w)).height + scaled(6);
  }

  // A menu taller than the room it has is laid out in columns side by side,
  // each `column_width` wide, the items from `starts[k]` in column k.
  std::vector<size_t> starts{0};
  int column_width = 0;

  size_t column_end(size_t k, size_t count) const { return k + 1 < starts.size() ? starts[k + 1] : count; }

  int hit(WindowData& w, POINT p) {
    MenuData* m = menu_data(menu);
    if (m == nullptr) return -1;
    for (size_t i = 0; i < m->items.size(); ++i) {
      const RECT r = item_rect(w, static_cast<int>(i));
      if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return static_cast<int>(i);
    }
    return -1;
  }

  RECT item_rect(WindowData& w, int index) {
    MenuData* m = menu_data(menu);
    const auto at = static_cast<size_t>(index);
    size_t k = 0;
    while (k + 1 < starts.size() && starts[k + 1] <= at) ++k;
    int y = 1;
    for (size_t i = starts[k]; i < at; ++i) y += item_height(w, m->items[i]);
    RECT cl = client_rect_in_window(&w);
    const int width = starts.size() > 1 ? column_width : width_of(cl) - 2;
    const int left = 1 + static_cast<int>(k) * column_width;
    return RECT{left, y, left + width, y + item_height(w, m->items[at])};
  }

  // Moves the highlight to the next item that can be chosen, `dir` +1 down
  // or -1 up, wrapping round; separators and greyed items are passed over.
  void move_hot(WindowData& w, int dir) {
    MenuData* m = menu_data(menu);
    if (m == nullptr || m->items.empty()) return;
    const int n = static_cast<int>(m->items.size());
    int i = hot;
    for (int tried = 0; tried < n; ++tried) {
      i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
      if (selectable(m->items[static_cast<size_t>(i)])) {
        hot = i;
        invalidate(&w, nullptr, false);
        return;
      }
    }
  }

  // Chooses an item (a tap's release or Enter): a sub-menu opens beside it,
  // a command ends the menu. Returns false when the item cannot be chosen.
  bool choose(WindowData& w, int i, bool highlight_first);

  LRESULT handle(WindowData& w, UINT msg, WPARAM wp, LPARAM lp) override;
};

void close_levels_from(PopupState& s, size_t level) {
  while (s.levels.size() > level) {
    Hwnd h = s.levels.back();
    s.levels.pop_back();
    if (WindowData* w = lookup(h)) destroy(w);
  }
}

Hwnd open_level(PopupState& s, Hmenu menu, POINT at, UINT flags, RECT avoid) {
  MenuData* m = menu_data(menu);
  if (m == nullptr) return Hwnd{};
  const Font& f = system_font();
  FontEngine& e = font_engine();
  int width = scaled(60);
  for (const MenuItem& it : m->items) width = std::max(width, e.text_width(f, menu_display_text(it.text)) + scaled(36));
  // The room it has: above the anchor when it opens upwards (a menu of the
  // command bar), else the screen's height. Items past it go to a further
  // column, so that every item stays on the screen and reachable.
  ScreenInfo si = screen_info();
  const int room = std::max(scaled(40), ((flags & tpm::bottom_align) ? at.y : si.height) - 2);
  std::vector<size_t> starts{0};
  int height = 2, column = 2;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const int h = (m->items[i].flags & mf::separator) ? scaled(6) : e.metrics(f).height + scaled(6);
    if (column + h > room && i > starts.back()) {
      starts.push_back(i);
      column = 2;
    }
    column += h;
    height = std::max(height, column);
  }
  // Columns share the screen's width; a text longer than its column ends
  // in an ellipsis.
  const int columns = static_cast<int>(starts.size());
  const int column_width = columns > 1 ? std::min(width, (si.width - 2) / columns) : width;
  if (columns > 1) width = column_width * columns + 2;
  int x = at.x, y = at.y;
  if (flags & tpm::right_align) x -= width;
  if (flags & tpm::center_align) x -= width / 2;
  if (flags & tpm::bottom_align) y -= height;
  if (flags & tpm::vcenter_align) y -= height / 2;
  if (x + width > si.width) x = std::max(0, avoid.left > 0 ? avoid.left - width : si.width - width);
  if (y + height > si.height) y = std::max(0, si.height - height);
  x = std::max(0, x);
  y = std::max(0, y);
  CreateParams p;
  p.class_name = u"PopupMenu";
  p.style = ws::popup | ws::border;
  p.ex_style = ws_ex::topmost;
  p.rect = RECT{x, y, x + width, y + height};
  p.parent = s.owner;
  Hwnd h = create_window(p);
  WindowData* w = lookup(h);
  if (w == nullptr) return Hwnd{};
  auto* b = static_cast<PopupBehavior*>(w->behavior.get());
  b->menu = menu;
  b->starts = std::move(starts);
  b->column_width = column_width;
  b->state = &s;
  b->level = s.levels.size();
  s.levels.push_back(h);
  show_impl(w, sw::show_na);
  return h;
}

LRESULT PopupBehavior::handle(WindowData& w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case wm::paint: {
      PaintSession ps(w.handle);
      Canvas& c = ps.canvas();
      RECT cl = client_rect_in_window(&w);
      c.fill_rect(RECT{0, 0, width_of(cl), height_of(cl)}, get_sys_color_brush(color::menu));
      MenuData* m = menu_data(menu);
      if (m == nullptr) return 0;
      c.set_bk_mode(bk::transparent);
      for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        RECT r = item_rect(w, static_cast<int>(i));
        if (it.flags & mf::separator) {
          c.draw_edge(RECT{r.left + 2, (r.top + r.bottom) / 2 - 1, r.right - 2, (r.top + r.bottom) / 2 + 1}, bdr::etched, bf::top | bf::bottom);
          continue;
        }
        bool grey = it.flags & (mf::grayed | mf::disabled);
        if (static_cast<int>(i) == hot && !grey) {
          c.fill_rect(r, get_sys_color_brush(color::highlight));
          c.set_text_color(get_sys_color(color::highlight_text));
        } else {
          c.set_text_color(get_sys_color(grey ? color::gray_text : color::menu_text));
        }
        RECT t{r.left + scaled(16), r.top, r.right - scaled(14), r.bottom};
        c.draw_text(it.text, t, dt::left | dt::vcenter | dt::single_line | dt::end_ellipsis);
        if (it.flags & mf::checked) {
          RECT k{r.left + scaled(3), r.top, r.left + scaled(15), r.bottom};
          c.draw_text(u"\u2713", k, dt::left | dt::vcenter | dt::single_line | dt::no_prefix);
        }
        if (it.flags & mf::popup) {
          RECT a{r.right - scaled(12), r.top, r.right - scaled(2), r.bottom};
          c.draw_text(u"\u25B8", a, dt::right | dt::vcenter | dt::single_line | dt::no_prefix);
        }
      }
      return 0;
    }
    case wm::lbutton_down:
    case wm::mouse_move: {
      int i = hit(w, POINT{x_of(lp), y_of(lp)});
      if (i != hot) {
        hot = i;
        invalidate(&w, nullptr, false);
      }
      return 0;
    }
    case wm::lbutton_up:
      choose(w, hit(w, POINT{x_of(lp), y_of(lp)}), false);
      return 0;
    default:
      return def_proc(w, msg, wp, lp);
  }
}

bool PopupBehavior::choose(WindowData& w, int i, bool highlight_first) {
  MenuData* m = menu_data(menu);
  if (i < 0 || m == nullptr || static_cast<size_t>(i) >= m->items.size()) return false;
  const MenuItem it = m->items[static_cast<size_t>(i)];
  if (!selectable(it)) return false;
  PopupState& s = *state;
  if (it.flags & mf::popup) {
    close_levels_from(s, level + 1);
    RECT r = item_rect(w, i);
    RECT sr = screen_rect(&w);
    Hwnd sub = open_level(s, it.sub, POINT{sr.right - 2, sr.top + r.top}, 0, sr);
    if (WindowData* d = highlight_first ? lookup(sub) : nullptr) static_cast<PopupBehavior*>(d->behavior.get())->move_hot(*d, 1);
    return true;
  }
  s.result = it.id;
  s.done = true;
  return true;
}

// The keys of an open menu, taken by its deepest level: Up and Down move the
// highlight, Enter (or Space) chooses, Right opens a highlighted sub-menu,
// Left closes a sub-menu, Escape closes one level. Left on the first level
// and Right on an item without a sub-menu end the menu with a step, so that
// the menu bar opens its neighbour.
void menu_key(PopupState& s, UINT key) {
  if (s.levels.empty()) return;
  WindowData* w = lookup(s.levels.back());
  if (w == nullptr) return;
  auto& b = *static_cast<PopupBehavior*>(w->behavior.get());
  MenuData* m = menu_data(b.menu);
  const bool hot_opens = m != nullptr && b.hot >= 0 && static_cast<size_t>(b.hot) < m->items.size() &&
                         (m->items[static_cast<size_t>(b.hot)].flags & mf::popup) &&
                         selectable(m->items[static_cast<size_t>(b.hot)]);
  switch (key) {
    case vk::up:
    case vk::down:
      b.move_hot(*w, key == vk::down ? 1 : -1);
      return;
    case vk::enter:
    case vk::space:
      b.choose(*w, b.hot, true);
      return;
    case vk::right:
      if (hot_opens) {
        b.choose(*w, b.hot, true);
      } else {
        s.step = 1;
        s.done = true;
      }
      return;
    case vk::left:
      if (s.levels.size() > 1) {
        close_levels_from(s, s.levels.size() - 1);
      } else {
        s.step = -1;
        s.done = true;
      }
      return;
    case vk::escape:
      if (s.levels.size() > 1) {
        close_levels_from(s, s.levels.size() - 1);
      } else {
        s.done = true;
      }
      return;
    default:
      return;
  }
}

// A character typed into an open menu, taken by its deepest level: the one
// item it is the mnemonic of is chosen (a sub-menu opens at its first
// item); among several the highlight moves to the next. With Alt held and
// no item of that letter the menu ends, for the bar to open the menu of
// that letter.
void menu_char(PopupState& s, char16_t ch, bool alt) {
  if (s.levels.empty()) return;
  WindowData* w = lookup(s.levels.back());
  if (w == nullptr) return;
  auto& b = *static_cast<PopupBehavior*>(w->behavior.get());
  MenuData* m = menu_data(b.menu);
  if (m == nullptr) return;
  std::vector<int> hits;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (selectable(it) && mnemonic_matches(ch, menu_mnemonic(it.text))) hits.push_back(static_cast<int>(i));
  }
  if (hits.empty()) {
    if (alt) {
      s.jump = ch;
      s.done = true;
    }
    return;
  }
  if (hits.size() == 1) {
    b.choose(*w, hits.front(), true);
    return;
  }
  int next = hits.front();
  for (const int i : hits) {
    if (i > b.hot) {
      next = i;
      break;
    }
  }
  b.hot = next;
  invalidate(w, nullptr, false);
}

// --- Menu bar -----------------------------------------------------------------------------------
struct ToolButton {
  UINT command = 0;  // 0: a separator
  int image = 0;
  bool enabled = true;
  bool checked = false;
  std::u16string tip;
};

platform::AnnotatedMutex& toolbar_mutex() {
  static platform::AnnotatedMutex m;
  return m;
}
std::map<std::pair<std::string, int>, ToolbarTemplate>& toolbars() KELDA_REQUIRES(toolbar_mutex()) {
  static std::map<std::pair<std::string, int>, ToolbarTemplate> m;
  return m;
}

class MenuBarBehavior final : public Behavior {
 public:
  Hwnd owner;
  std::vector<ToolButton> buttons;
  const Bitmap* strip = nullptr;
  DWORD bar_style = 0;
  int image_w = 16, image_h = 16;
  int pressed = -1;  // index into the hit list

  struct Hit {
    RECT r;
    int menu_item = -1;
    int button = -1;
  };

  std::vector<Hit> layout(WindowData& w) {
    std::vector<Hit> out;
    RECT cl = client_rect_in_window(&w);
    FontEngine& e = font_engine();
    int x = scaled(2);
    if (MenuData* m = menu_data(w.menu)) {
      for (size_t i = 0; i < m->items.size(); ++i) {
        int width = e.text_width(system_font(), menu_display_text(m->items[i].text)) + scaled(14);
        out.push_back(Hit{RECT{x, 1, x + width, height_of(cl) - 1}, static_cast<int>(i), -1});
        x += width;
      }
    }
    int right = width_of(cl) - scaled(2);
    for (size_t k = buttons.size(); k-- > 0;) {
      int bw = buttons[k].command == 0 ? scaled(6) : image_w + 7;
      int bh = image_h + 7;
      RECT r{right - bw, (height_of(cl) - bh) / 2, right, (height_of(cl) - bh) / 2 + bh};
      right -= bw;
      if (buttons[k].command != 0) out.push_back(Hit{r, -1, static_cast<int>(k)});
    }
    return out;
  }

  LRESULT handle(WindowData& w, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case wm::paint:
        paint(w);
        return 0;
      case wm::lbutton_down:
      case wm::lbutton_dblclk: {
        auto hits = layout(w);
        pressed = -1;
        for (size_t i = 0; i < hits.size(); ++i)
          if (point_in_rect(hits[i].r, POINT{x_of(lp), y_of(lp)})) pressed = static_cast<int>(i);
        invalidate(&w, nullptr, false);
        if (pressed >= 0) set_capture(w.handle);
        if (pressed >= 0 && hits[static_cast<size_t>(pressed)].button >= 0 && (bar_style & cbrs::tooltips)) {
          const ToolButton& b = buttons[static_cast<size_t>(hits[static_cast<size_t>(pressed)].button)];
          if (!b.tip.empty()) show_tool_tip(b.tip, offset_rect(hits[static_cast<size_t>(pressed)].r, screen_rect(&w).left, screen_rect(&w).top));
        }
        return 0;
      }
      case wm::capture_changed:
      case wm::destroy:
        hide_tool_tip();
        return def_proc(w, msg, wp, lp);
      case tb::get_bar_style:
        return static_cast<LRESULT>(bar_style);
      case tb::set_bar_style:
        bar_style = static_cast<DWORD>(wp);
        return 1;
      case wm::lbutton_up: {
        hide_tool_tip();
        if (get_capture() == w.handle) release_capture();
        auto hits = layout(w);
        int p = pressed;
        pressed = -1;
        invalidate(&w, nullptr, false);
        if (p < 0 || !point_in_rect(hits[static_cast<size_t>(p)].r, POINT{x_of(lp), y_of(lp)})) return 0;
        const Hit& h = hits[static_cast<size_t>(p)];
        if (h.button >= 0) {
          const ToolButton& b = buttons[static_cast<size_t>(h.button)];
          if (b.enabled) command(b.command);
          return 0;
        }
        if (h.menu_item >= 0) open_menu(w, h.menu_item, false);
        return 0;
      }
      case kMenuBarOpenByKey: {
        MenuData* m = menu_data(w.menu);
        if (m != nullptr && !m->items.empty()) open_menu(w, 0, true);
        return 0;
      }
      case kMenuBarOpenByMnemonic: {
        const int index = title_of(w, static_cast<char16_t>(wp));
        if (index < 0) return 0;
        open_menu(w, index, true);
        return 1;
      }
      case kMenuBarGetMenu:
        return static_cast<LRESULT>(w.menu.value());
      case tb::enable_button:
      case tb::check_button:
      case tb::is_button_enabled:
      case tb::is_button_checked: {
        for (ToolButton& b : buttons) {
          if (b.command != wp || b.command == 0) continue;
          if (msg == tb::is_button_enabled) return b.enabled ? 1 : 0;
          if (msg == tb::is_button_checked) return b.checked ? 1 : 0;
          bool on = lo_word(static_cast<uintptr_t>(lp)) != 0;
          if (msg == tb::enable_button) b.enabled = on; else b.checked = on;
          invalidate(&w, nullptr, false);
          return 1;
        }
        return 0;
      }
      default:
        return def_proc(w, msg, wp, lp);
    }
  }

  // The keyboard button of the shell sits in the bar's free stretch between
  // the last menu title and the first tool button, never over a title or a
  // button; narrower than usual when the stretch is narrow.
  void place_input_panel_button(WindowData& w, const std::vector<Hit>& hits) {
    WindowData* sip = lookup(g_core->sip_button);
    if (sip == nullptr) return;
    const RECT bar = screen_rect(&w);
    int left = scaled(2), right = width_of(bar) - scaled(2);
    for (const Hit& h : hits) {
      if (h.menu_item >= 0) left = std::max(left, static_cast<int>(h.r.right));
      if (h.button >= 0) right = std::min(right, static_cast<int>(h.r.left));
    }
    const int width = std::min(scaled(36), right - left);
    if (width < scaled(12)) return;
    const int x = bar.left + (left + right - width) / 2;
    const RECT place{x, bar.top, x + width, bar.bottom};
    if (place.left != sip->rect.left || place.top != sip->rect.top || place.right != sip->rect.right ||
        place.bottom != sip->rect.bottom) {
      move_window_impl(sip, place, true);
    }
  }

  // The title whose mnemonic `ch` is, greyed ones passed over (-1: none).
  static int title_of(WindowData& w, char16_t ch) {
    MenuData* m = menu_data(w.menu);
    if (m == nullptr) return -1;
    for (size_t i = 0; i < m->items.size(); ++i) {
      const MenuItem& it = m->items[i];
      if (!(it.flags & (mf::grayed | mf::disabled)) && mnemonic_matches(ch, menu_mnemonic(it.text)))
        return static_cast<int>(i);
    }
    return -1;
  }

  // Opens the menu of title `index`: a plain title sends its command. Left
  // and Right out of an open menu go on to the neighbouring title (round the
  // bar), greyed titles passed over; a menu reached that way, or opened from
  // the keyboard, starts with its first item highlighted.
  void open_menu(WindowData& w, int index, bool by_key) {
    const Hwnd self = w.handle;
    const Hwnd to = owner;  // the bar may be gone when a menu ends
    for (int guard = 0; guard < 64; ++guard) {
      WindowData* bar = lookup(self);
      MenuData* m = bar ? menu_data(bar->menu) : nullptr;
      if (m == nullptr || index < 0 || static_cast<size_t>(index) >= m->items.size()) return;
      const MenuItem it = m->items[static_cast<size_t>(index)];
      if (it.flags & (mf::grayed | mf::disabled)) return;
      if (!(it.flags & mf::popup)) {
        command_to(to, it.id);
        return;
      }
      RECT title{};
      for (const Hit& h : layout(*bar))
        if (h.menu_item == index) title = h.r;
      const RECT s = screen_rect(bar);
      g_highlight_first = by_key;
      const UINT cmd = track_popup_menu(it.sub, tpm::bottom_align | tpm::return_cmd, s.left + title.left, s.top, owner);
      g_highlight_first = false;
      if (cmd != 0) {
        command_to(to, cmd);
        return;
      }
      const int step = std::exchange(g_last_menu_step, 0);
      const char16_t jump = std::exchange(g_last_menu_jump, 0);
      bar = lookup(self);
      m = bar ? menu_data(bar->menu) : nullptr;
      if (m == nullptr) return;
      if (jump != 0) {
        const int to = title_of(*bar, jump);
        if (to < 0) return;
        index = to;
        by_key = true;
        continue;
      }
      if (step == 0) return;
      const int n = static_cast<int>(m->items.size());
      int next = index;
      for (int k = 0; k < n; ++k) {
        next = (next + step + n) % n;
        if (!(m->items[static_cast<size_t>(next)].flags & (mf::grayed | mf::disabled))) break;
      }
      if (next == index) return;
      index = next;
      by_key = true;
    }
  }

  void command(UINT id) { command_to(owner, id); }
  static void command_to(Hwnd to, UINT id) {
    if (WindowData* o = lookup(to)) call_window(o, wm::command, make_wparam(static_cast<int>(id), 0), 0);
  }

  void paint(WindowData& w) {
    PaintSession ps(w.handle);
    Canvas& c = ps.canvas();
    RECT r = client_area(&w);
    c.fill_rect(r, get_sys_color_brush(color::btn_face));
    c.fill_rect(RECT{0, 0, r.right, 1}, get_sys_color_brush(color::btn_shadow));
    c.set_bk_mode(bk::transparent);
    auto hits = layout(w);
    place_input_panel_button(w, hits);
    MenuData* m = menu_data(w.menu);
    for (size_t i = 0; i < hits.size(); ++i) {
      const Hit& h = hits[i];
      bool down = static_cast<int>(i) == pressed;
      if (h.menu_item >= 0 && m != nullptr) {
        const MenuItem& it = m->items[static_cast<size_t>(h.menu_item)];
        if (down) c.draw_edge(h.r, bdr::sunken_outer, bf::rect);
        c.set_text_color(get_sys_color((it.flags & (mf::grayed | mf::disabled)) ? color::gray_text : color::btn_text));
        RECT t = h.r;
        c.draw_text(it.text, t, dt::center | dt::vcenter | dt::single_line);
        continue;
      }
      const ToolButton& b = buttons[static_cast<size_t>(h.button)];
      if (down || b.checked) c.draw_edge(h.r, bdr::sunken_outer, bf::rect);
      if (strip != nullptr) {
        RECT src{b.image * image_w, 0, (b.image + 1) * image_w, image_h};
        int x = h.r.left + (width_of(h.r) - image_w) / 2, y = h.r.top + (height_of(h.r) - image_h) / 2;
        c.draw_bitmap(x, y, *strip, src, rop::src_copy);
        if (!b.enabled) {
          // Greyed: wash the picture out.
          Brush wash = Brush::solid(get_sys_color(color::btn_face));
          for (int yy = 0; yy < image_h; yy += 2)
            for (int xx = (yy / 2) % 2; xx < image_w; xx += 2) c.fill_rect(RECT{x + xx, y + yy, x + xx + 1, y + yy + 1}, wash);
        }
      }
    }
  }
};

}  // namespace

UINT run_popup_menu(Hmenu menu, POINT screen, UINT flags, Hwnd owner) {
  PopupState s;
  s.owner = owner;
  const bool highlight_first = std::exchange(g_highlight_first, false);
  g_last_menu_step = 0;
  g_last_menu_jump = 0;
  const Hwnd first = open_level(s, menu, screen, flags, RECT{});
  if (!first) return 0;
  if (WindowData* d = highlight_first ? lookup(first) : nullptr) static_cast<PopupBehavior*>(d->behavior.get())->move_hot(*d, 1);
  // The menu's own loop is the next one; a box or dialog that opens over the
  // menu (a posted event's question) runs a loop of its own inside it, and
  // its keys and taps are its own.
  const int own_loop = g_core->loop_depth + 1;
  MessageFilterToken outside = add_message_filter([&s, own_loop](Message& m) {
    if (g_core->loop_depth != own_loop) return false;
    if (m.message == kMenuCharacter) {
      menu_char(s, static_cast<char16_t>(m.wparam), m.lparam != 0);
      return true;
    }
    if (m.message == kMenuLoneAlt) {
      s.done = true;
      return true;
    }
    if (m.message != wm::lbutton_down && m.message != wm::key_down && m.message != wm::sys_key_down) return false;
    if (m.message == wm::key_down || m.message == wm::sys_key_down) {
      menu_key(s, static_cast<UINT>(m.wparam));
      return true;
    }
    for (Hwnd h : s.levels)
      if (h == m.hwnd) return false;
    s.done = true;  // a tap outside the menu dismisses it
    return true;
  });
  ++g_core->menus_tracked;
  run_loop_until([&] { return s.done; });
  --g_core->menus_tracked;
  close_levels_from(s, 0);
  g_last_menu_step = s.result == 0 ? s.step : 0;
  g_last_menu_jump = s.result == 0 ? s.jump : 0;
  return s.result;
}

void register_menu_classes() {
  register_behavior_class<PopupBehavior>(u"PopupMenu");
  register_behavior_class<MenuBarBehavior>(u"MenuBar");
}

}  // namespace kelda::ui::detail

namespace kelda::ui {

using namespace detail;

void register_toolbar_template(std::string_view module, int id, ToolbarTemplate tpl) {
  platform::Lock lock(toolbar_mutex());
  toolbars()[{std::string(module), id}] = std::move(tpl);
}

Hwnd create_menu_bar(Hwnd owner, std::string_view module, int menu_id, UINT control_id) {
  return on_ui([&] {
    WindowData* o = top_level_of(must(owner));
    if (o == nullptr) return Hwnd{};
    Hmenu menu;
    if (menu_id != 0) {
      menu = load_menu(module, menu_id);
      if (!menu) return Hwnd{};
    }
    ScreenInfo si = screen_info();
    int h = scaled(26);
    CreateParams p;
    p.class_name = u"MenuBar";
    p.style = ws::popup | ws::visible;
    p.rect = RECT{0, si.height - h, si.width, si.height};
    p.parent = o->handle;
    p.id = control_id;
    p.menu = menu;
    Hwnd bar = create_window(p);
    WindowData* b = lookup(bar);
    if (b == nullptr) {
      if (menu) destroy_menu(menu);
      return Hwnd{};
    }
    auto* mb = static_cast<MenuBarBehavior*>(b->behavior.get());
    mb->owner = o->handle;
    if (MenuData* md = menu_data(menu)) md->on_change = [bar] {
      if (WindowData* d = lookup(bar)) invalidate(d, nullptr, false);
    };
    o = lookup(owner) ? top_level_of(lookup(owner)) : nullptr;
    if (o == nullptr) return bar;
    o->menu_bar = bar;
    if (o->rect.bottom > b->rect.top) move_window_impl(o, RECT{o->rect.left, o->rect.top, o->rect.right, b->rect.top}, true);
    return bar;
  });
}

bool add_toolbar_buttons(Hwnd bar, std::string_view module, int toolbar_id) {
  return on_ui([&] {
    WindowData* b = must(bar);
    if (b == nullptr) return false;
    auto* mb = dynamic_cast<MenuBarBehavior*>(b->behavior.get());
    if (mb == nullptr) return false;
    ToolbarTemplate tpl;
    {
      platform::Lock lock(toolbar_mutex());
      auto it = toolbars().find({std::string(module), toolbar_id});
      if (it == toolbars().end()) return false;
      tpl = it->second;
    }
    mb->strip = find_bitmap(module, toolbar_id);
    mb->image_w = tpl.image_width;
    mb->image_h = tpl.image_height;
    int image = 0;
    for (size_t i = 0; i < tpl.buttons.size(); ++i) {
      const UINT cmd = tpl.buttons[i];
      mb->buttons.push_back(ToolButton{cmd, cmd ? image++ : 0, true, false, i < tpl.tips.size() ? tpl.tips[i] : u""});
    }
    invalidate(b, nullptr, true);
    return true;
  });
}

Hwnd find_menu_bar(Hwnd owner) {
  WindowData* o = top_level_of(lookup(owner));
  return o && lookup(o->menu_bar) ? o->menu_bar : Hwnd{};
}

DWORD get_bar_style(Hwnd bar) { return static_cast<DWORD>(send_message(bar, tb::get_bar_style)); }
bool set_bar_style(Hwnd bar, DWORD style) { return send_message(bar, tb::set_bar_style, style) != 0; }
Hwnd shown_toolbar_tip() { return on_ui([] { return current_tool_tip(); }); }

Hmenu menu_bar_menu(Hwnd bar) { return Hmenu(static_cast<uintptr_t>(send_message(bar, kMenuBarGetMenu))); }

bool enable_toolbar_button(Hwnd bar, UINT command, bool enable) {
  return send_message(bar, tb::enable_button, command, enable ? 1 : 0) != 0;
}
bool check_toolbar_button(Hwnd bar, UINT command, bool check) {
  return send_message(bar, tb::check_button, command, check ? 1 : 0) != 0;
}
bool is_toolbar_button_enabled(Hwnd bar, UINT command) {
  return send_message(bar, tb::is_button_enabled, command) != 0;
}
bool is_toolbar_button_checked(Hwnd bar, UINT command) {
  return send_message(bar, tb::is_button_checked, command) != 0;
}

}  // namespace kelda::ui
