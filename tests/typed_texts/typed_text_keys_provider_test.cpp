// The signing provider's path fields typed through a keyboard: the dialog
// shown on a real X server under Qt's X platform, a folder's path pasted
// and the table's text typed after it as key presses (typed_text_keys.h),
// OK pressed with the Return key. The field then holds what a paste of the
// whole path puts there, and the path is stored as the field held it or
// refused by the field's name (typed_text_provider_check.h).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "typed_text_cases.h"
#include "typed_text_keys.h"
#include "typed_text_provider_check.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui_qt/qt_ui.h"

namespace kelda::test {
namespace {

TEST(TypedTextKeys, SigningProviderDialog) {
  keys::run_in_x_session("TypedTextKeysInX.DISABLED_SigningProviderDialog");
}

TEST(TypedTextKeysInX, DISABLED_SigningProviderDialog) {
  if (!keys::in_session()) GTEST_SKIP() << "runs in the X session of TypedTextKeys.SigningProviderDialog";
  ui::QtUiOptions options;
  options.title = keys::kTitle;
  ui::QtUi qt(options);
  const auto script = std::make_shared<ui::ScriptedServices>();
  const auto old_services = ui::set_services(script);
  ASSERT_TRUE(keys::wait_for_keyboard(keys::kTitle)) << "the window never had the keyboard";
  keys::Typist typist;
  for (const PathField& f : provider_path_fields()) {
    // A folder's field and a file's (the pasting test walks every field).
    if (std::string_view(f.name) != "root" && std::string_view(f.name) != "cert") continue;
    SCOPED_TRACE(f.name);
    bool pictured = false;
    for (const TypedText& t : keys::keyboard_texts(typed_texts(200))) {
      PathEntry entry;
      entry.put = [&](const ui::DialogDriver& d, int id, const std::u16string& root, const std::u16string& text) {
        paste_path(d, id, root + u"/" + text);
        const std::u16string pasted = d.text(id);
        paste_path(d, id, root + u"/");  // the caret after it
        ASSERT_TRUE(typist.type(text));
        EXPECT_TRUE(keys::arrives([&] { return d.text(id) == pasted; }))
            << "typed, the field holds " << shown(d.text(id)) << ", pasted " << shown(pasted);
        if (!pictured && std::string_view(t.what) == "Cyrillic") {
          qt.save_screenshot((keys::screenshot_dir() / (std::string("provider_") + f.name + ".png")).string());
          pictured = true;
        }
      };
      entry.press_ok = [&](const ui::DialogDriver& d) {
        // The press closes the dialog or says why not.
        const std::size_t boxes = script->asked().size();
        ASSERT_TRUE(typist.key("Return"));
        EXPECT_TRUE(keys::arrives([&] { return !d.open() || script->asked().size() > boxes; })) << "Return did nothing";
      };
      check_path_case(*script, f, t, entry);
    }
  }
  ui::set_services(old_services);
}

}  // namespace
}  // namespace kelda::test
