// The key library provider's user dialog (name, password, target server),
// given the texts of typed_text_cases.h through its own controls. Each text
// is refused at its field with a box naming it, or the dialog hands over
// what the field held, and the 8-bit text the provider gives the library
// for it is that text.
#include <gtest/gtest.h>

#include <string>

// Beside the signing provider's own "dialogs.h": named by its place.
#include "../../crypto/sekura32_pr/src/dialogs.h"
#include "kit/codepage.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"
#include "ui/window.h"

namespace kelda::test {
namespace {

using ui::DialogDriver;
using Kind = ui::ScriptedServices::Asked::Kind;

std::string shown(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\u" + std::to_string(static_cast<unsigned>(c));
    }
  }
  return out;
}

void paste(ui::Hwnd field, const std::u16string& text) {
  if (ui::Hwnd inner = ui::get_window(field, ui::gw::child)) field = inner;
  ui::set_focus(field);
  ui::send_message(field, ui::em::set_sel, 0, -1);
  ui::send_message(field, ui::em::replace_sel, 1, reinterpret_cast<LPARAM>(text.c_str()));
  ui::process_pending();
}

struct UserField {
  const char* name;
  int id;
  const char16_t* label;
};

void PrintTo(const UserField& field, std::ostream* out) { *out << field.name; }

class SekuraUserFields : public ::testing::TestWithParam<UserField> {
 protected:
  ui::HeadlessUi session;
  ui::ScriptedServices& script = session.script();
};

TEST_P(SekuraUserFields, ATextIsHandedOverAsTheFieldHeldItOrRefusedByName) {
  const UserField& f = GetParam();
  constexpr std::size_t kLimit = 511;  // what the provider asks the dialog for
  for (const TypedText& t : typed_texts(kLimit)) {
    SCOPED_TRACE(std::string(t.what) + ": " + shown(t.text));
    const std::size_t boxes = script.asked(Kind::message_box).size();
    std::u16string held;
    bool refused = false;
    script.on_dialog(u"CONNECT_DIALOG_0X09_0X01", [&](DialogDriver& d) {
      for (const int id : {10101, 10102, 10104}) paste(d.item(id), u"demo");
      paste(d.item(f.id), t.text);
      held = d.text(f.id);
      EXPECT_LE(held.size(), kLimit) << "the field holds more than is taken";
      d.click(ui::id::ok);
      if (!d.open()) return;
      refused = true;
      d.click(ui::id::cancel);
    });
    std::u16string user, password, target;
    const int32_t chosen = sekura32_pr::choose_user_dialog(0, user, password, target, kLimit);
    if (refused) {
      EXPECT_EQ(chosen, 0);
      const auto asked = script.asked(Kind::message_box);
      ASSERT_GT(asked.size(), boxes) << "the dialog stayed open without a word";
      if (held.empty()) continue;  // "Not defined ..." names what is missing
      EXPECT_NE(asked.back().text.find(u"\"" + std::u16string(f.label) + u"\""), std::u16string::npos)
          << "refused without naming the field: " << shown(asked.back().text);
      continue;
    }
    ASSERT_EQ(chosen, 1);
    const std::u16string& back = f.id == 10101 ? user : f.id == 10102 ? password : target;
    EXPECT_EQ(shown(back), shown(held)) << "the dialog handed over another text";
    // The provider gives the library the 8-bit text of what was handed over.
    EXPECT_EQ(shown(kit::decode(kit::CodePage::cp1251, kit::encode(kit::CodePage::cp1251, back))), shown(held))
        << "the library is given another text";
  }
}

INSTANTIATE_TEST_SUITE_P(KeyLibraryProvider, SekuraUserFields,
                         ::testing::Values(UserField{"name", 10101, u"Enter name"},
                                           UserField{"password", 10102, u"Enter password"},
                                           UserField{"target", 10104, u"Target server name"}),
                         [](const ::testing::TestParamInfo<UserField>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelda::test
