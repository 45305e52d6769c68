// Internal menu records shared by menus, pop-up menus and the menu bar.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menu.h"

namespace kelda::ui::detail {

struct MenuItem {
  UINT flags = 0;  // mf:: bits
  UINT id = 0;
  Hmenu sub;
  std::u16string text;
};

struct MenuData {
  bool popup = false;
  std::vector<MenuItem> items;
  std::function<void()> on_change;  // the menu bar repaints its buttons
};

// The menu's record, or null (menus are used on the user-interface thread).
MenuData* menu_data(Hmenu menu);

// The menu bar's own message: open its first menu from the keyboard (F10).
inline constexpr UINT kMenuBarOpenByKey = wm::user + 499;
// The menu bar's own message: open the menu whose title's mnemonic is the
// character in wParam (Alt and a letter); answers 1 when one opened.
inline constexpr UINT kMenuBarOpenByMnemonic = wm::user + 498;
// Given only to the message filters while a pop-up menu is tracked (never
// to a window): a character typed into the menu (wParam; lParam 1 with Alt
// held), and a lone Alt (pressed and let go alone), which ends the menu.
inline constexpr UINT kMenuCharacter = wm::user + 497;
inline constexpr UINT kMenuLoneAlt = wm::user + 496;

// An item's mnemonic: the character after its "&", or, for a text without
// one, its first character (0: none).
char16_t menu_mnemonic(std::u16string_view text);
// Whether a typed character is a mnemonic: letters in either case, and a
// key of the Latin layout for the Cyrillic letter on that key and the other
// way round, so that a letter's key chooses whichever layout is on.
bool mnemonic_matches(char16_t typed, char16_t mnemonic);
// The text as a menu shows it: each "&" that marks a mnemonic left out.
std::u16string menu_display_text(std::u16string_view text);

// The layer's own pop-up menu: shows it and runs a loop until a command is
// chosen (answered) or the menu is dismissed (0).
UINT run_popup_menu(Hmenu menu, POINT screen, UINT flags, Hwnd owner);

}  // namespace kelda::ui::detail
