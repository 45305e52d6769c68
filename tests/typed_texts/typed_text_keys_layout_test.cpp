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

namespace kelda::test {
namespace {

void type_layout_names() {
  ::setenv("KELDAMOBILE_HOME", test_dir().c_str(), 1);
  terminal::reset_log();
  register_keyed_kinds();
  {
    keys::KeysDesk desk(std::make_shared<RealFileDialogs>());
    auto app = std::make_unique<terminal::TerminalApp>();
    ASSERT_TRUE(app->init_instance());
    ASSERT_TRUE(desk.has_keyboard()) << "the window never had the keyboard";
    const FieldEntry typing = desk.typing("layout_save");
    // A name of up to 251 characters and ".tcf" is one the file system keeps.
    for (const TypedText& t : keys::keyboard_texts(typed_texts(251)))
      check_layout_name(app->frame()->view(), desk.script(), t, typing);
  }
  unregister_keyed_kinds();
}

}  // namespace

namespace keys {
INSTANTIATE_TEST_SUITE_P(LayoutFiles, TypedTextKeys, ::testing::Values(KeysCase{"names", type_layout_names}),
                         keys_case_name);
}  // namespace keys

}  // namespace kelda::test
