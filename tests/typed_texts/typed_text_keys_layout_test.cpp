// The names of layout files typed through a keyboard: the terminal's save
// and load dialogs shown on a real X server under Qt's X platform, each
// name of the table a keyboard can type given to the name field as key
// presses (typed_text_keys.h) and OK pressed with the Return key. The field
// then holds what a paste of the name puts there, and the save and the
// load go as for a pasted name (typed_text_layout_check.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "terminal/main_frame.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "typed_text_keys.h"
#include "typed_text_layout_check.h"
#include "ui/services.h"
#include "ui_qt/qt_ui.h"

namespace kelda::test {
namespace {

TEST(TypedTextKeys, LayoutFileDialogs) { keys::run_in_x_session("TypedTextKeysInX.DISABLED_LayoutFileDialogs"); }

TEST(TypedTextKeysInX, DISABLED_LayoutFileDialogs) {
  if (!keys::in_session()) GTEST_SKIP() << "runs in the X session of TypedTextKeys.LayoutFileDialogs";
  ui::QtUiOptions options;
  options.title = keys::kTitle;
  ui::QtUi qt(options);
  ::setenv("KELDAMOBILE_HOME", test_dir().c_str(), 1);
  terminal::reset_log();
  register_keyed_kinds();
  const auto script = std::make_shared<RealFileDialogs>();
  const auto old_services = ui::set_services(script);
  auto app = std::make_unique<terminal::TerminalApp>();
  ASSERT_TRUE(app->init_instance());
  ASSERT_TRUE(keys::wait_for_keyboard(keys::kTitle)) << "the window never had the keyboard";
  keys::Typist typist;
  bool pictured = false;
  NameEntry entry;
  entry.put = [&](const ui::DialogDriver& d, const std::u16string& name) {
    paste_name(d, name);
    const std::u16string pasted = d.text(kNameField);
    paste_name(d, u"");
    ASSERT_TRUE(typist.type(name));
    EXPECT_TRUE(keys::arrives([&] { return d.text(kNameField) == pasted; }))
        << "typed, the field holds " << shown(d.text(kNameField)) << ", pasted " << shown(pasted);
    if (!pictured && name == u"Иван Петров") {
      qt.save_screenshot((keys::screenshot_dir() / "layout_save.png").string());
      pictured = true;
    }
  };
  // The press closes the dialog, says why not or (a name of blanks alone)
  // leaves it open as it was.
  entry.press_ok = [&](const ui::DialogDriver&) { ASSERT_TRUE(typist.key("Return") && typist.sync()); };
  // A name of up to 251 characters and ".tcf" is one the file system keeps.
  for (const TypedText& t : keys::keyboard_texts(typed_texts(251)))
    check_layout_name(app->frame()->view(), *script, t, entry);
  app.reset();
  ui::set_services(old_services);
  unregister_keyed_kinds();
}

}  // namespace
}  // namespace kelda::test
