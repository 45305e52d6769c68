// The ping utility's host field and the check of one text put into it and
// sent with the Enter key: the look-up is asked for the text the field
// held, and the recent-hosts profile gives it back first at the next start,
// the older host after it and the profile's other sections unchanged.
// Shared by the tests that paste the texts and the one that types them
// through a keyboard.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ping/host_lookup.h"
#include "ping/ping_dialog.h"
#include "platform/user_profile.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "typed_text_entry.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/testing.h"
#include "ui/window.h"

namespace kelda::test {

// The longest host the field takes.
inline constexpr std::size_t kLongestHost = 260;

class SilentSender : public ping::EchoSender {
 public:
  ping::EchoResult send_echo(std::uint32_t, std::chrono::milliseconds) override { return {}; }
  std::u16string unavailable_reason() override { return {}; }
};

// The profile's folder inside the test's own (the profile follows
// XDG_CONFIG_HOME): set before the profile is made.
inline std::filesystem::path ping_config_folder() {
  const std::filesystem::path folder = test_dir() / "config";
  ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  return folder;
}

// The paste, and the Enter key pressed in the field as a person does.
inline FieldEntry ping_paste_entry() {
  FieldEntry entry;
  entry.press = [](const ui::DialogDriver&, int) { ui::scripted::press_key(ui::vk::enter); };
  return entry;
}

// Opens the dialog over `profile` (a recent host and another section in
// it), puts `t` into the host field and presses Enter.
inline void check_ping_host(platform::UserProfile& profile, const TypedText& t, const FieldEntry& entry) {
  SCOPED_TRACE(std::string(t.what) + ": " + shown(t.text));
  std::filesystem::create_directories(profile.file().parent_path());
  write_file_bytes(profile.file(), "[MRU]\nMRU1=old.host\n\n[Other]\nkey=kept\n");
  // The texts the look-up was asked for (it runs on threads of its own).
  struct AskedHosts {
    std::mutex mutex;
    std::vector<std::u16string> hosts;
  };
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
    ping::PingDialog dialog(profile, std::move(options));
    ASSERT_TRUE(dialog.create_modeless(ui::Hwnd{}));
    const ui::DialogDriver d(dialog.hwnd());
    entry.put(d, ping::ping_id::host, u"", t.text);
    held = d.text(ping::ping_id::host);
    EXPECT_LE(held.size(), kLongestHost) << "the field holds more than a host may have";
    entry.press(d, ping::ping_id::host);
    ui::run_loop_until(
        [&] { return ui::get_dlg_item_text(dialog.hwnd(), ping::ping_id::output).starts_with(u"Pinging"); });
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
  next.load(profile);
  std::vector<std::string> expected;
  if (!held.empty()) expected.push_back(shown(held));
  expected.emplace_back("old.host");
  std::vector<std::string> back;
  for (const std::u16string& host : next.hosts()) back.push_back(shown(host));
  EXPECT_EQ(back, expected) << "the next start offers other hosts";
  EXPECT_EQ(profile.read_string(u"Other", u"key"), u"kept");
}

}  // namespace kelda::test
