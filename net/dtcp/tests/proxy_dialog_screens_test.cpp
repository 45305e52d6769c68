// The proxy settings dialog on the Qt backend (offscreen), in English and
// Russian, with an address typed into its IP-address control: each leaves a
// screenshot in the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cipherhub/cipherhub.h"
#include "proxy.h"
#include "testsupport/test_dir.h"
#include "proxy_dialogs.h"
#include "ui/ip_address.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"
#include "ui/text_fit.h"
#include "ui_qt/qt_ui.h"

namespace kelda::dtcp::testing {
namespace {

namespace ids = proxy_ids;

// Drives proxy and crypto-provider dialogs on a hidden Qt backend through scripted services. Each
// handler registered with on_dialog runs when a dialog with that template name opens: it acts on
// the dialog and then clicks cancel, so every run_* or select call returns its cancelled result.
// The first test types an address into the settings dialog in English and Russian and saves a
// screenshot of each. The second collects labels that don't fit the screen, from the settings and
// login dialogs in both languages. The third initialises the dispatcher library with a providers
// file and does the same for the providers dialog and its add dialog.
TEST(ProxyDialogScreens, TheSettingsDialogIsPhotographedWithItsAddressControl) {
  ui::QtUiOptions options;
  // The window stays hidden, and save_screenshot can still take the picture.
  options.show_window = false;
  ui::QtUi qt(options);
  auto script = std::make_shared<ui::ScriptedServices>();
  // Dialogs opened from here on go to the script's handlers. set_services(nullptr) at the end
  // removes them.
  ui::set_services(script);
  std::filesystem::create_directories(KELDA_SCREENSHOT_DIR);
  struct Shot {
    const char16_t* template_name;
    Locale locale;
    const char* file;
  };
  const Shot shots[] = {
      {u"PROXY_CFG_DIALOG_0X09_0X01", Locale{}, "proxy_settings_en.png"},
      {u"PROXY_CFG_DIALOG_0X19_0X01", Locale{0x19, 0x01, 0x01}, "proxy_settings_ru.png"},
  };
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.file);
    zn_proxy_params proxy{1, 1, 0x0100007F, 3128, kProxySocks5Login, 1, "alice", "secret"};
    const std::string path = std::string(KELDA_SCREENSHOT_DIR) + "/" + s.file;
    // Removing the old file makes saved and the size check reflect only this run.
    std::filesystem::remove(path);
    bool saved = false;
    std::u16string shown;
    script->on_dialog(s.template_name, [&](ui::DialogDriver& d) {
      d.set_text(ids::address, u"192.168.10.254");
      // Focus leaves the address control before its text is read back, so the check sees the text
      // as it stands after leaving the control.
      ui::set_focus(d.item(ids::port));
      shown = d.text(ids::address);
      ui::update_window(d.dialog());
      // Repainting and processing pending events lets the screenshot show the typed address.
      ui::process_pending();
      saved = qt.save_screenshot(path);
      d.click(ui::id::cancel);
    });
    // The handler clicked cancel, so the dialog returns false.
    EXPECT_FALSE(run_proxy_settings_dialog(proxy, 0, s.locale));
    EXPECT_EQ(shown, u"192.168.10.254");
    EXPECT_TRUE(saved);
    // A file over 1000 bytes shows that an image was actually written.
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
  }
  // Fails if any registered handler never ran, that is, if a dialog was never opened.
  EXPECT_TRUE(script->all_used());
  ui::set_services(nullptr);
}

// Every label of both dialogs shows whole on the 240-pixel screen, in each
// language, measured with the faces the screen draws them in.
TEST(ProxyDialogScreens, EveryLabelOfBothDialogsShowsWholeInEachLanguage) {
  namespace fit = ui::testing::text_fit;
  ui::QtUiOptions options;
  options.show_window = false;
  ui::QtUi qt(options);
  auto script = std::make_shared<ui::ScriptedServices>();
  ui::set_services(script);
  struct Language {
    const char* name;
    Locale locale;
    const char16_t* settings;
    const char16_t* login;
  };
  const Language languages[] = {
      {"English", Locale{}, u"PROXY_CFG_DIALOG_0X09_0X01", u"PROXY_NAME_PASSWORD_DIALOG_0X09_0X01"},
      {"Russian", Locale{0x19, 0x01, 0x01}, u"PROXY_CFG_DIALOG_0X19_0X01",
       u"PROXY_NAME_PASSWORD_DIALOG_0X19_0X01"},
  };
  std::vector<fit::Cut> cuts;
  for (const Language& l : languages) {
    SCOPED_TRACE(l.name);
    // The handler keeps l by reference. This holds because it runs inside the run_* call of the
    // same loop pass.
    const auto look = [&](const char* which) {
      return [&cuts, &l, which](ui::DialogDriver& d) {
        ui::update_window(d.dialog());
        ui::process_pending();
        // Each cut is tagged with its language and dialog, so describe() can say where a label was
        // cut.
        const std::vector<fit::Cut> found = fit::cut_labels(d.dialog(), std::string(l.name) + " " + which);
        cuts.insert(cuts.end(), found.begin(), found.end());
        d.click(ui::id::cancel);
      };
    };
    zn_proxy_params proxy{1, 1, 0x0100007F, 3128, kProxySocks5Login, 1, "alice", "secret"};
    script->on_dialog(l.settings, look("settings"));
    EXPECT_FALSE(run_proxy_settings_dialog(proxy, 0, l.locale));
    script->on_dialog(l.login, look("login"));
    EXPECT_FALSE(run_proxy_login_dialog(proxy, 0, l.locale));
  }
  EXPECT_TRUE(script->all_used());
  EXPECT_TRUE(cuts.empty()) << fit::describe(cuts);
  ui::set_services(nullptr);
}

// The dispatcher's providers dialog and its add dialog, reached through the
// transport's forwarder as the user's choice of a default cipher provider:
// every label shows whole on the 240-pixel screen.
TEST(ProxyDialogScreens, EveryLabelOfTheProviderDialogsShowsWhole) {
  namespace fit = ui::testing::text_fit;
  ui::QtUiOptions options;
  options.show_window = false;
  ui::QtUi qt(options);
  auto script = std::make_shared<ui::ScriptedServices>();
  ui::set_services(script);
  // A providers file of the test's own, listing two providers, that the library is initialised
  // from.
  const std::string own = (kelda::test::test_dir() / "KeldaMobile.txt").string();
  kelda::test::write_file_bytes(own,
                                "[CryptoProviders]\r\nNull=1\r\nDual=1\r\n[Null]\r\nModule=NullCipher.DLL\r\n"
                                "[Dual]\r\nModule=DualProvider.DLL\r\n");
  char error[1024] = "";
  // Initialisation must return 1. Otherwise the library's error text is shown and the test stops.
  ASSERT_EQ(CPDAPI_InitializeLib(9, 1, 1, 0, 2, 0, 0, own.c_str(), 0, 0, 0, 0, error, sizeof error), 1) << error;
  std::vector<fit::Cut> cuts;
  std::filesystem::create_directories(KELDA_SCREENSHOT_DIR);
  const auto look = [&cuts, &qt](const char* which) {
    return [&cuts, &qt, which](ui::DialogDriver& d) {
      ui::update_window(d.dialog());
      ui::process_pending();
      const std::vector<fit::Cut> found = fit::cut_labels(d.dialog(), which);
      cuts.insert(cuts.end(), found.begin(), found.end());
      EXPECT_TRUE(qt.save_screenshot(std::string(KELDA_SCREENSHOT_DIR) + "/crypto_" + which + "_en.png"));
    };
  };
  script->on_dialog(u"CONFIG_CRYPTO_PROVIDERS_DIALOG_0X09_0X01", [&](ui::DialogDriver& d) {
    look("providers")(d);
    // The add dialog's handler is registered before the click below opens that dialog.
    script->on_dialog(u"ADD_NEW_CRYPTO_PROVIDER_DIALOG_0X09_0X01", [&](ui::DialogDriver& add) {
      look("add")(add);
      add.click(ui::id::cancel);
    });
    d.click(1003);  // "&Add new"
    d.click(ui::id::cancel);
  });
  char name[64] = "";
  // The providers dialog was cancelled, so no provider is selected and the call returns 0.
  EXPECT_EQ(CPDAPI_SelectCipherCryptoProvider(0, "", name, sizeof name, 0), 0);
  EXPECT_TRUE(script->all_used());
  EXPECT_TRUE(cuts.empty()) << fit::describe(cuts);
  // The library is ended before the services are removed.
  CPDAPI_UninitializeLib(0, 0, 0, 0);
  ui::set_services(nullptr);
}

}  // namespace
}  // namespace kelda::dtcp::testing
