// The menu bar and its menus from the letter keys: Alt and a title's letter,
// a lone Alt, and letters typed into an open menu, in the Cyrillic and the
// Latin keyboard layout alike (a letter's key chooses whichever is on).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/backend.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/services.h"
#include "ui/testing.h"
#include "recording_frame.h"

using namespace kelda::ui;

namespace menu_letters {

MenuTemplate lettered_menu() {
  MenuTemplate m;
  m.items = {
      {u"&Главное",
       0,
       0,
       {{u"&Установить соединение", 32771},
        {u"&Разорвать соединение", 32772, mf::grayed},
        {},
        {u"&Новая заявка", 32783},
        {u"Н&астройки", 0, 0, {{u"&Основные", 32799}, {u"&Доступные соединения", 32804}}},
        {u"&Выход", 57665}}},
      // The windows' items, as the window list adds them, have no "&": their
      // first letters are theirs.
      {u"&Окно",
       0,
       0,
       {{u"&Новое", 0, 0, {{u"&Сделки", 32790}, {u"&Заявки", 32791}, {u"Сто&п-заявки", 32792}}},
        {},
        {u"Котировки", 32850},
        {u"Клиентский портфель", 32851}}},
      {u"&?", 0, 0, {{u"&О программе...", 57664}}},
  };
  return m;
}

using LetterFrame = test_frames::RecordingFrame;

// One key as the screen gives it: its code, the character it types in the
// layout that is on, and whether Alt is held.
struct Key {
  UINT vk = 0;
  char16_t ch = 0;
  bool alt = false;
  bool let_go_elsewhere = false;  // only its release, made up after the keyboard left
};

void give(const Key& k) {
  KeyInput in;
  in.vk = k.vk;
  in.ch = k.ch;
  in.alt = k.alt;
  if (!k.let_go_elsewhere) queue_key_input(in);
  in.down = false;
  in.ch = 0;
  in.let_go_elsewhere = k.let_go_elsewhere;
  queue_key_input(in);
}

constexpr UINT kText = 0xE5;  // a key that only types text (a Cyrillic letter's)
Key cyr(char16_t ch, bool alt = false) { return {kText, ch, alt}; }
Key lat(char16_t ch, bool alt = false) {
  const bool letter = ch >= u'a' && ch <= u'z';
  return {letter ? static_cast<UINT>(ch - u'a' + 'A') : kText, ch, alt};
}
Key plain(UINT vk) { return {vk, vk == vk::enter ? u'\r' : char16_t{0}}; }

// Alt held round a letter's key, as a person types it.
void with_alt(Key letter) {
  letter.alt = true;
  KeyInput alt_down;
  alt_down.vk = vk::menu;
  queue_key_input(alt_down);
  give(letter);
  KeyInput alt_up;
  alt_up.vk = vk::menu;
  alt_up.down = false;
  alt_up.alt = true;
  queue_key_input(alt_up);
}

struct Step {
  enum { key, alt_letter, lone_alt, alt_gone } what;
  Key k{};
};
Step key(Key k) { return {Step::key, k}; }
Step alt_and(Key k) { return {Step::alt_letter, k}; }
const Step kLoneAlt{Step::lone_alt, {}};
// Alt pressed, then the keyboard went to another window (Alt+Tab): its
// release is made up.
const Step kAltTakenAway{Step::alt_gone, {}};

void queue_steps(const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.what) {
      case Step::key: give(s.k); break;
      case Step::alt_letter: with_alt(s.k); break;
      case Step::lone_alt: give(Key{vk::menu, 0, false}); break;
      case Step::alt_gone: {
        KeyInput down;
        down.vk = vk::menu;
        queue_key_input(down);
        give(Key{vk::menu, 0, true, true});
        break;
      }
    }
  }
}

}  // namespace menu_letters

TEST(MenuLetters, AltAndATitlesLetterALoneAltAndLettersInAMenuChooseInEitherLayout) {
  using namespace menu_letters;
  HeadlessUi ui;
  set_services(default_services());
  register_menu_template("", 128, lettered_menu());
  LetterFrame frame;
  ASSERT_TRUE(create_menu_bar(frame.hwnd(), "", 128));
  set_focus(frame.hwnd());
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<UINT> commands;
  };
  const Case cases[] = {
      {"Alt+Г opens \"Главное\" at its first item", {alt_and(cyr(u'г')), key(plain(vk::enter))}, {32771}},
      {"Alt+U, the same key in the Latin layout", {alt_and(lat(u'u')), key(plain(vk::enter))}, {32771}},
      {"a capital letter is the same letter", {alt_and(cyr(u'Г')), key(plain(vk::enter))}, {32771}},
      {"Alt+О opens \"Окно\", Н its \"Новое\", З chooses \"Заявки\"",
       {alt_and(cyr(u'о')), key(cyr(u'н')), key(cyr(u'з'))},
       {32791}},
      {"the same keys in the Latin layout (J, Y, G)", {alt_and(lat(u'j')), key(lat(u'y')), key(lat(u'g'))}, {32792}},
      {"a lone Alt opens the first menu, В chooses the exit", {kLoneAlt, key(cyr(u'в'))}, {57665}},
      {"the letter of a sub-menu opens it at its first item",
       {kLoneAlt, key(cyr(u'а')), key(plain(vk::enter))},
       {32799}},
      {"Alt and another title's letter in an open menu go to that menu",
       {key(plain(vk::f10)), alt_and(cyr(u'о')), key(plain(vk::enter)), key(plain(vk::enter))},
       {32790}},
      {"first letters of items without a mark: two of one letter move the highlight, Enter chooses",
       {alt_and(cyr(u'о')), key(cyr(u'к')), key(cyr(u'к')), key(plain(vk::enter))},
       {32851}},
      {"\"?\" is the help menu's letter", {alt_and(lat(u'?')), key(cyr(u'о'))}, {57664}},
      {"a greyed item's letter chooses nothing", {key(plain(vk::f10)), key(cyr(u'р'))}, {}},
  };
  for (const Case& c : cases) {
    frame.commands.clear();
    queue_steps(c.steps);
    give(plain(vk::escape));  // a menu the keys left open ends here
    process_pending();
    EXPECT_EQ(frame.commands, c.commands) << c.what;
    EXPECT_FALSE(find_window(u"PopupMenu")) << c.what;
  }

  // What leaves no menu open: the window has the Escape typed after it.
  struct Closed {
    const char* what;
    std::vector<Step> steps;
  };
  const Closed closed[] = {
      {"a lone Alt closes an open menu", {key(plain(vk::f10)), kLoneAlt}},
      {"a lone Alt closes a menu it opened", {kLoneAlt, kLoneAlt}},
      {"Alt let go in another window opens no menu", {kAltTakenAway}},
      {"Alt and a letter no title has go on as the window's key", {alt_and(cyr(u'ж'))}},
  };
  for (const Closed& c : closed) {
    frame.commands.clear();
    frame.keys.clear();
    queue_steps(c.steps);
    give(plain(vk::escape));
    process_pending();
    EXPECT_TRUE(frame.commands.empty()) << c.what;
    EXPECT_TRUE(!frame.keys.empty() && frame.keys.back() == vk::escape) << c.what << ": a menu was left open";
  }
}
