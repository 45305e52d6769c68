// The ping utility's host field, given the texts of typed_text_cases.h
// through the dialog's own combo box and the Enter key: the look-up is asked
// for the text the field held, and the recent-hosts profile gives it back
// first at the next start, the older host after it and the profile's other
// sections unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ping/host_lookup.h"
#include "ping/ping_dialog.h"
#include "platform/user_profile.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/testing.h"
#include "ui/window.h"

namespace kelda::test {
namespace {

class SilentSender : public ping::EchoSender {
 public:
  ping::EchoResult send_echo(std::uint32_t, std::chrono::milliseconds) override { return {}; }
  std::u16string unavailable_reason() override { return {}; }
};

// The texts the look-up was asked for (it runs on threads of its own).
struct AskedHosts {
  std::mutex mutex;
  std::vector<std::u16string> hosts;
};

class PingHostField : public ::testing::Test {
 protected:
  PingHostField() { ping::register_ping_resources(); }
  static std::filesystem::path private_config_folder() {
    const std::filesystem::path folder = test_dir() / "config";
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return folder;
  }
  const std::filesystem::path config_ = private_config_folder();
  ui::HeadlessUi ui_;
  platform::UserProfile profile_{u"Vestrel", u"Pulsor"};
};

TEST_F(PingHostField, AHostIsLookedUpAndRememberedAsTheFieldHeldIt) {
  ASSERT_EQ(profile_.file(), config_ / "Vestrel" / "Pulsor.ini");
  constexpr std::size_t kLongestHost = 260;
  for (const TypedText& t : typed_texts(kLongestHost)) {
    SCOPED_TRACE(std::string(t.what) + ": " + shown(t.text));
    std::filesystem::create_directories(profile_.file().parent_path());
    write_file_bytes(profile_.file(), "[MRU]\nMRU1=old.host\n\n[Other]\nkey=kept\n");
    auto asked = std::make_shared<AskedHosts>();
    std::u16string held;
    {
      ping::PingDialogOptions options;
      options.sender = std::make_unique<SilentSender>();
      options.resolve = [asked](std::u16string_view host) {
        const std::lock_guard lock(asked->mutex);
        asked->hosts.emplace_back(host);
        return ping::no_address;
      };
      options.own_address = [] { return std::u16string(u"192.0.2.7"); };
      ping::PingDialog dialog(profile_, std::move(options));
      ASSERT_TRUE(dialog.create_modeless(ui::Hwnd{}));
      // Pasted into the combo box's edit, then Enter, as a person does.
      const ui::Hwnd combo = ui::get_dlg_item(dialog.hwnd(), ping::ping_id::host);
      const ui::Hwnd edit = ui::get_window(combo, ui::gw::child);
      ASSERT_TRUE(edit);
      ui::set_focus(edit);
      ui::send_message(edit, ui::em::set_sel, 0, -1);
      ui::send_message(edit, ui::em::replace_sel, 1, reinterpret_cast<LPARAM>(t.text.c_str()));
      ui::process_pending();
      held = ui::get_window_text(combo);
      EXPECT_LE(held.size(), kLongestHost) << "the field holds more than a host may have";
      ui::scripted::press_key(ui::vk::enter);
      ui::run_loop_until([&] {
        return ui::get_dlg_item_text(dialog.hwnd(), ping::ping_id::output).starts_with(u"Pinging");
      });
      EXPECT_EQ(shown(ui::get_dlg_item_text(dialog.hwnd(), ping::ping_id::output)),
                shown(u"Pinging " + held + u":\r\nError: invalid host."));
      ui::destroy_window(dialog.hwnd());
    }
    {
      const std::lock_guard lock(asked->mutex);
      ASSERT_EQ(asked->hosts.size(), 1u);
      EXPECT_EQ(shown(asked->hosts[0]), shown(held)) << "the look-up was asked for another text";
    }
    ping::RecentHosts next;
    next.load(profile_);
    std::vector<std::string> expected;
    if (!held.empty()) expected.push_back(shown(held));
    expected.emplace_back("old.host");
    std::vector<std::string> back;
    for (const std::u16string& host : next.hosts()) back.push_back(shown(host));
    EXPECT_EQ(back, expected) << "the next start offers other hosts";
    EXPECT_EQ(profile_.read_string(u"Other", u"key"), u"kept");
  }
}

}  // namespace
}  // namespace kelda::test
