// The key-read retry question on the Qt backend (offscreen), for a key
// folder named in Cyrillic: it leaves a screenshot in the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "prompt_layout.h"
#include "prompt_templates.h"
#include "sekura32/sekura32.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

namespace kelda::sekura32 {
namespace {

TEST(PromptScreens, TheKeyReadRetryQuestionShowsACyrillicFolderAsNamed) {
  ui::QtUiOptions options;
  options.show_window = false;
  ui::QtUi qt(options);
  auto script = std::make_shared<ui::ScriptedServices>();
  ui::set_services(script);
  std::filesystem::create_directories(KELDA_SCREENSHOT_DIR);
  const std::string path = std::string(KELDA_SCREENSHOT_DIR) + "/key_read_retry_cyrillic.png";
  std::filesystem::remove(path);
  bool saved = false;
  std::u16string shown;
  script->on_dialog(kTemplateYesNo, [&](ui::DialogDriver& d) {
    shown = d.text(kControlPrompt);
    ui::update_window(d.dialog());
    ui::process_pending();
    saved = qt.save_screenshot(path);
    d.click(kControlNo);
  });
  // "/Ключи 取引/pubring.txk" as the file system names it (UTF-8).
  EXPECT_EQ(skKeyReadRetryAsk(0, 2, "/Ключи 取引/pubring.txk", 1), skIORet(2));
  EXPECT_NE(shown.find(u"/Ключи 取引/pubring.txk"), std::u16string::npos);
  EXPECT_TRUE(saved);
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
  EXPECT_TRUE(script->all_used());
  ui::set_services(nullptr);
}

}  // namespace
}  // namespace kelda::sekura32
