// The colour-selection control: the outer window class, its inner colour
// button with the "..." button, the colour table and the decimal text form.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "color_grid_popup.h"
#include "simple_window.h"
#include "terminal/color_select.h"
#include "ui/controls.h"
#include "ui/screen.h"

namespace kelda::terminal {
namespace {

constexpr std::array<NamedColour, kColorTableSize> kColorTable = {{
    {"Black", 0x000000},        {"Brown", 0x002AA5},        {"Dark Olive Green", 0x404000},
    {"Dark Green", 0x005500},   {"Dark Teal", 0x5E0000},    {"Dark blue", 0x8B0000},
    {"Indigo", 0x82004B},       {"Dark grey", 0x282828},    {"Dark red", 0x00008B},
    {"Orange", 0x2068FF},       {"Dark yellow", 0x008B8B},  {"Green", 0x009300},
    {"Teal", 0x8E8E38},         {"Blue", 0xFF0000},         {"Blue-grey", 0xC07B7B},
    {"Grey - 40", 0x666666},    {"Red", 0x0000FF},          {"Light orange", 0x5BADFF},
    {"Lime", 0x32CD32},         {"Sea green", 0x71B33C},    {"Aqua", 0xD4FF7F},
    {"Light blue", 0xC09E7D},   {"Violet", 0x800080},       {"Grey - 50", 0x7F7F7F},
    {"Pink", 0xCBC0FF},         {"Gold", 0x00D7FF},         {"Yellow", 0x00FFFF},
    {"Bright green", 0x00FF00}, {"Turquoise", 0xD0E040},    {"Skyblue", 0xFFFFC0},
    {"Plum", 0x480048},         {"Light grey", 0xC0C0C0},   {"Rose", 0xE1E4FF},
    {"Tan", 0x8CB4D2},          {"Light yellow", 0xE0FFFF}, {"Pale green", 0x98FB98},
    {"Pale turquoise", 0xEEEEAF}, {"Pale blue", 0x8B8368},  {"Lavender", 0xFAE6E6},
    {"White", 0xFFFFFF},
}};

// The inner colour button: the colour field and the "..." button that opens
// the popup grid.
class ColorButton final : public SimpleWindow {
 public:
  // The popup goes first, while this window, its owner, still exists; then the button's own
  // window.
  ~ColorButton() override {
    popup_.destroy();
    destroy();
  }

  COLORREF colour() const { return colour_; }
  void set_colour(COLORREF colour) {
    colour_ = colour;
    repaint();
  }
  // Disabling overwrites the colour with kColorSelectDisabled; enabling again leaves colour_ as it
  // is, so the earlier colour returns only through set_colour or a new set_text.
  void enable(bool on) {
    if (dots_) ui::enable_window(dots_, on);
    if (!on) colour_ = kColorSelectDisabled;
    repaint();
  }

  // The "..." button is a child square at the right edge, its side the client height; returning -1
  // fails creation of this window when the button could not be made.
  LRESULT on_create(const ui::CreateStruct&) override {
    scale_ = init_dpi_scale();
    const RECT client = ui::get_client_rect(hwnd());
    ui::CreateParams p;
    p.class_name = ui::class_name::button;
    p.text = u"...";
    p.style = ui::ws::child | ui::ws::visible;
    p.rect = square_at_right(client.right, client.bottom);
    p.parent = hwnd();
    dots_ = ui::create_window(p);
    return dots_ ? 0 : -1;
  }

  void on_size(WPARAM, int width, int height) override {
    const RECT r = square_at_right(width, height);
    if (dots_) ui::move_window(dots_, r.left, r.top, r.right - r.left, r.bottom - r.top, false);
  }

  void on_paint(ui::Canvas& canvas, const ui::PaintSession&) override {
    canvas.fill_rect(ui::get_client_rect(hwnd()), ui::Brush::solid(colour_));
  }

  void on_command(int, ui::Hwnd control, int code) override {
    if (control == dots_ && code == static_cast<int>(ui::bn::clicked)) open_popup();
  }

  // Handles the two messages the popup sends on release: a cancel only closes it, a choice takes
  // the colour from wParam, closes the popup and repaints the field.
  LRESULT window_proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == kColorPopupCancel) {
      popup_.destroy();
      return 0;
    }
    if (msg == kColorPopupChosen) {
      colour_ = static_cast<COLORREF>(wparam);
      popup_.destroy();
      repaint();
      return 0;
    }
    return SimpleWindow::window_proc(msg, wparam, lparam);
  }

 private:
  // Example: a 100 by 20 client gives {80, 0, 100, 20}, a 20-pixel square flush with the right
  // edge.
  static RECT square_at_right(int width, int height) { return {width - height, 0, width, height}; }

  // Invalidate then update, so the new colour is drawn at once rather than on a later paint;
  // nothing happens before the window exists.
  void repaint() {
    if (!hwnd()) return;
    ui::invalidate_rect(hwnd(), nullptr, true);
    ui::update_window(hwnd());
  }

  // Below the control, or above it when the screen ends first.
  void open_popup() {
    // A second press while the popup is open does nothing.
    if (popup_.is_open()) return;
    const RECT r = ui::get_window_rect(hwnd());
    const SIZE size = ColorGridPopup::window_size(scale_);
    const ui::ScreenInfo screen = ui::screen_info();
    POINT at{r.left, r.bottom};
    // Flips above only when it fits there too: screen height 320, control from 280 to 300, popup
    // 100 tall gives 300 + 100 > 320 and 280 - 100 = 180 >= 0, so it opens at y = 180; otherwise
    // it stays below.
    if (at.y + size.cy > screen.height && r.top - size.cy >= 0) at.y = r.top - size.cy;
    // Horizontally it is pulled left to end at the screen edge, but never past x = 0.
    if (at.x + size.cx > screen.width) at.x = std::max(0, screen.width - size.cx);
    popup_.open(hwnd(), at, colour_, scale_);
  }

  COLORREF colour_ = kColorSelectInitial;
  ui::Hwnd dots_;
  DisplayScale scale_;
  ColorGridPopup popup_;
};

// The button pointer lives in the outer window's user data from create until nc_destroy; outside
// that span this returns null.
ColorButton* button_of(ui::Hwnd control) {
  return reinterpret_cast<ColorButton*>(ui::get_window_long(control, ui::gwl::user_data));
}

LRESULT color_select_proc(ui::Hwnd hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case ui::wm::create: {
      // The outer window owns the button: it is released into user data only after its window
      // exists; on failure the unique_ptr deletes it and -1 fails the outer window's creation.
      auto button = std::make_unique<ColorButton>();
      if (!button->create_child(u"", ui::ws::child | ui::ws::visible | ui::ws::border, ui::get_client_rect(hwnd),
                                hwnd)) {
        return -1;
      }
      ui::set_window_long(hwnd, ui::gwl::user_data, reinterpret_cast<intptr_t>(button.release()));
      // Adds the client-edge extended style to the outer window itself.
      ui::set_window_long(hwnd, ui::gwl::ex_style,
                          ui::get_window_long(hwnd, ui::gwl::ex_style) | static_cast<intptr_t>(ui::ws_ex::client_edge));
      return 0;
    }
    case ui::wm::size:
      if (ColorButton* b = button_of(hwnd)) {
        // lParam carries the new client width in its low word and height in its high word; the
        // button always fills the whole client area.
        ui::move_window(b->hwnd(), 0, 0, ui::lo_word(static_cast<uintptr_t>(lparam)),
                        ui::hi_word(static_cast<uintptr_t>(lparam)), false);
      }
      return 0;
    case ui::wm::enable:
      if (ColorButton* b = button_of(hwnd)) b->enable(wparam != 0);
      return 0;
    case ui::wm::set_text:
      // Answers true, so that set_window_text reports the change it made.
      if (ColorButton* b = button_of(hwnd)) {
        // A null text reads as empty, which colour_from_text turns into 0.
        b->set_colour(colour_from_text(lparam != 0 ? reinterpret_cast<const char16_t*>(lparam) : u""));
      }
      return 1;
    case ui::wm::get_text_length:
    case ui::wm::get_text: {
      const ColorButton* b = button_of(hwnd);
      // With no button the text of kColorSelectInitial is reported.
      const std::u16string text = colour_to_text(b != nullptr ? b->colour() : kColorSelectInitial);
      if (msg == ui::wm::get_text_length) return static_cast<LRESULT>(text.size());
      // Never more than the caller's buffer holds, terminator included.
      if (wparam == 0 || lparam == 0) return 0;
      // Example: an 8-character text into a buffer of 5 copies 4 characters, writes the terminator
      // at out[4] and returns 4.
      const std::size_t n = std::min<std::size_t>(text.size(), wparam - 1);
      auto* out = reinterpret_cast<char16_t*>(lparam);
      text.copy(out, n);
      out[n] = u'\0';
      return static_cast<LRESULT>(n);
    }
    case ui::wm::nc_destroy: {
      // Takes back ownership so the button is deleted when this scope ends, and clears the slot so
      // messages still arriving find no button.
      const std::unique_ptr<ColorButton> owned(button_of(hwnd));
      ui::set_window_long(hwnd, ui::gwl::user_data, 0);
      break;
    }
    default:
      break;
  }
  return ui::def_window_proc(hwnd, msg, wparam, lparam);
}

}  // namespace

const std::array<NamedColour, kColorTableSize>& color_table() { return kColorTable; }

DisplayScale init_dpi_scale() {
  return {ui::scale_x(), ui::scale_y(), ui::get_system_metrics(ui::sm::cx_edge)};
}

// Truncates toward zero: scaled(13, 1.5) is 19.
int scaled(int length, double scale) { return static_cast<int>(length * scale); }

bool register_color_select_class() {
  // An already registered class counts as success, so calling this twice is harmless.
  if (ui::is_class_registered(kColorSelectClass)) return true;
  ui::WindowClass cls;
  cls.name = kColorSelectClass;
  cls.style = ui::cs::global_class | ui::cs::dblclks;  // 0x4008
  cls.proc = &color_select_proc;
  return ui::register_class(std::move(cls));
}

// Parses an optional sign and decimal digits after leading blanks, ignoring whatever follows the
// digits; text with no digits gives 0.
COLORREF colour_from_text(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  constexpr int64_t kMax = 0xFFFFFFFFll;
  constexpr int64_t kMinMagnitude = 0x80000000ll;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Capping each step at kMax + 1 keeps value from overflowing however many digits follow.
    value = std::min<int64_t>(value * 10 + (text[i] - u'0'), kMax + 1);
  }
  // Positive values saturate at 0xFFFFFFFF and negative magnitudes at 0x80000000, then the 32-bit
  // two's-complement pattern is kept: "-1" and "4294967296" both give 0xFFFFFFFF.
  value = negative ? -std::min(value, kMinMagnitude) : std::min(value, kMax);
  return static_cast<COLORREF>(static_cast<uint32_t>(value));
}

std::u16string colour_to_text(COLORREF colour) {
  char out[16];
  // Printed as a signed 32-bit number, so 0xFFFFFFFF becomes "-1", which colour_from_text maps
  // back to the same value.
  const int n = std::snprintf(out, sizeof out, "%d", static_cast<int32_t>(colour));
  return std::u16string(out, out + (n > 0 ? n : 0));
}

}  // namespace kelda::terminal
