// The names of layout files, pasted into the name field of the save and the
// load dialog (the layer's own file dialog, run for real) with the texts of
// typed_text_cases.h. For each name either a box names the file and nothing
// is written or closed, or the save writes one pair of files named after
// what was typed, the load of that file brings back the windows it saved,
// and no other file of the folder changes (typed_text_layout_check.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "terminal/main_frame.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "typed_text_layout_check.h"
#include "ui/services.h"
#include "ui/testing.h"

namespace kelda::test {
namespace {

class LayoutFileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KELDAMOBILE_HOME", test_dir().c_str(), 1);
    terminal::reset_log();
    register_keyed_kinds();
    old_services = ui::set_services(script);
    app = std::make_unique<terminal::TerminalApp>();
    ASSERT_TRUE(app->init_instance());
  }
  void TearDown() override {
    app.reset();
    ui::set_services(old_services);
    unregister_keyed_kinds();
  }

  ui::HeadlessUi ui;
  std::shared_ptr<RealFileDialogs> script = std::make_shared<RealFileDialogs>();
  std::shared_ptr<ui::Services> old_services;
  std::unique_ptr<terminal::TerminalApp> app;
};

TEST_F(LayoutFileNames, ALayoutIsSavedAndLoadedUnderTheNameTypedOrRefusedNamingIt) {
  // A name of up to 251 characters and ".tcf" is one the file system keeps.
  for (const TypedText& t : typed_texts(251)) check_layout_name(app->frame()->view(), *script, t);
}

}  // namespace
}  // namespace kelda::test
