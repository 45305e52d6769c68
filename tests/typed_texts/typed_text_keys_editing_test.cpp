// The editing keys in a field on a real X server under Qt's X platform: a
// text typed into the ping utility's host field (typed_text_keys.h), then
// keys that move the caret, select or delete, then more text typed. The
// field holds what a person pressing those keys expects, in either
// keyboard layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/user_profile.h"
#include "ui/controls.h"
#include "typed_text_cases.h"
#include "typed_text_keys.h"
#include "typed_text_ping_check.h"

namespace kelda::test {
namespace {

struct EditingKeys {
  const char* what;
  std::u16string first;           // typed into the empty field
  std::vector<std::string> keys;  // pressed after it (xdotool's names)
  std::u16string then;            // typed after the keys
  std::u16string expected;
};

void type_editing_keys() {
  ping::register_ping_resources();
  ping_config_folder();
  keys::KeysDesk desk;
  ASSERT_TRUE(desk.has_keyboard()) << "the window never had the keyboard";
  platform::UserProfile profile{u"Vestrel", u"Pulsor"};
  ping::PingDialogOptions options;
  options.sender = std::make_unique<SilentSender>();
  options.resolve = [](std::u16string_view) { return ping::no_address; };
  options.own_address = [] { return std::u16string(u"192.0.2.7"); };
  ping::PingDialog dialog(profile, std::move(options));
  ASSERT_TRUE(dialog.create_modeless(ui::Hwnd{}));
  const ui::DialogDriver d(dialog.hwnd());
  const int id = ping::ping_id::host;
  const std::vector<EditingKeys> table = {
      {"backspace", u"abc", {"BackSpace"}, u"", u"ab"},
      {"backspace, Cyrillic", u"абв", {"BackSpace"}, u"", u"аб"},
      {"left twice", u"abc", {"Left", "Left"}, u"x", u"axbc"},
      {"left, Cyrillic", u"абв", {"Left"}, u"г", u"абгв"},
      {"home", u"abc", {"Home"}, u"x", u"xabc"},
      {"home then end", u"abc", {"Home", "End"}, u"x", u"abcx"},
      {"delete", u"abc", {"Home", "Delete"}, u"", u"bc"},
      {"shift and home", u"abc", {"shift+Home"}, u"x", u"x"},
      {"shift and left", u"abc", {"shift+Left"}, u"x", u"abx"},
      {"shift, left, delete", u"abc", {"shift+Left", "Delete"}, u"", u"ab"},
      {"Cyrillic after Latin", u"abc", {}, u"где", u"abcгде"},
      {"Latin after Cyrillic", u"где", {}, u"abc", u"гдеabc"},
  };
  for (const EditingKeys& e : table) {
    SCOPED_TRACE(e.what);
    paste_text(d.item(id), u"");
    ASSERT_TRUE(desk.typist().type(e.first));
    ASSERT_TRUE(keys::arrives([&] { return d.text(id) == e.first; })) << shown(d.text(id));
    for (const std::string& k : e.keys) ASSERT_TRUE(desk.typist().key(k));
    ASSERT_TRUE(desk.typist().type(e.then) && desk.typist().sync());
    EXPECT_EQ(shown(d.text(id)), shown(e.expected));
  }
  // Up and Down in the field step through the box's hosts, the host's text
  // selected, so that typing replaces it.
  const ui::ComboBoxControl box{d.item(id)};
  for (const char16_t* h : {u"10.0.0.1", u"сервер"}) box.add(h);
  const std::u16string first = box.text(0), second = box.text(1);
  const std::vector<EditingKeys> steps = {
      {"down", u"", {"Down"}, u"", first},
      {"down twice", u"", {"Down", "Down"}, u"", second},
      {"down past the last", u"", {"Down", "Down", "Down"}, u"", second},
      {"down twice, up", u"", {"Down", "Down", "Up"}, u"", first},
      {"down, then typing", u"", {"Down"}, u"x", u"x"},
  };
  for (const EditingKeys& e : steps) {
    SCOPED_TRACE(e.what);
    box.set_cur_sel(-1);
    for (const std::string& k : e.keys) ASSERT_TRUE(desk.typist().key(k));
    ASSERT_TRUE(desk.typist().type(e.then) && desk.typist().sync());
    EXPECT_EQ(shown(d.text(id)), shown(e.expected));
  }
  ui::destroy_window(dialog.hwnd());
}

}  // namespace

namespace keys {
INSTANTIATE_TEST_SUITE_P(EditingKeys, TypedTextKeys, ::testing::Values(KeysCase{"host", type_editing_keys}),
                         keys_case_name);
}  // namespace keys

}  // namespace kelda::test
