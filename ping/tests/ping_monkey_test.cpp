// The monkey over the ping utility: random taps, holds, drags and keys as Qt
// input events to the real screen window, over the main dialog, its menu and
// the about box, with echo answers coming and going. Checked as it goes: the
// user-interface thread answers within a second (scaled by the sanitizer)
// and no one-line field holds a control character; after the exit the next
// start reads back the recent hosts the exit wrote.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "ping/host_lookup.h"
#include "ping/ping_dialog.h"
#include "testsupport/deadline.h"
#include "ui/loop.h"
#include "ui/services.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"
#include "ui_qt_testing/monkey.h"

namespace kelda::ping {
namespace {

// Answers now and then, at once (a time-out is a quiet request).
class CoinSender : public EchoSender {
 public:
  explicit CoinSender(uint32_t seed) : rng_(seed) {}
  EchoResult send_echo(std::uint32_t, std::chrono::milliseconds) override {
    const int r = std::uniform_int_distribution<int>(0, 9)(rng_);
    return r < 3 ? EchoResult{} : EchoResult{true, r * 7};
  }
  std::u16string unavailable_reason() override { return {}; }

 private:
  std::mt19937 rng_;
};

// Any host with a digit in it is the loopback address; others do not resolve.
uint32_t resolve(std::u16string_view host) {
  for (char16_t c : host) {
    if (c >= u'0' && c <= u'9') return inet_addr("127.0.0.1");
  }
  return no_address;
}

std::function<void()>* g_tick = nullptr;

std::unique_ptr<PingDialog> make_dialog(platform::UserProfile& profile, uint32_t seed) {
  PingDialogOptions options;
  options.sender = std::make_unique<CoinSender>(seed);
  options.resolve = resolve;
  options.own_address = [] { return std::u16string(u"192.0.2.7"); };
  options.echo_timeout = std::chrono::milliseconds(1);
  return std::make_unique<PingDialog>(profile, std::move(options));
}

class PingMonkey : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PingMonkey, LeavesTheDialogSoundAndTheRecentHostsWhole) {
  const std::filesystem::path config = std::filesystem::absolute("config");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  register_ping_resources();
  ui::QtUiOptions options;
  options.show_window = true;  // offscreen: shown to Qt, so that its input reaches it
  ui::QtUi qt(options);
  ui::set_services(ui::default_services());
  const uint64_t answer_limit = static_cast<uint64_t>(kelda::test::patience_ms(std::chrono::milliseconds(1000)));
  {
    const uint32_t seed = GetParam();
    platform::UserProfile profile(u"Vestrel", u"PulsorMonkey" + std::u16string(1, static_cast<char16_t>(u'0' + seed % 10)));
    ui::testing::QtMonkey monkey(seed);
    ui::testing::Pulse pulse;
    bool reported = false;
    auto report = [&](const std::string& what) {
      if (!reported) ADD_FAILURE() << "seed " << seed << ": " << what << "\n" << monkey.recent();
      reported = true;
    };
    std::optional<std::vector<std::u16string>> written;  // by the last exit
    int starts = 0;
    // Each start runs until the monkey ends the dialog (Escape, the menu's
    // exit) or, once it has acted enough, the closing Escapes do.
    while (monkey.actions() < 500) {
      std::unique_ptr<PingDialog> dialog = make_dialog(profile, seed);
      ++starts;
      std::vector<std::u16string> at_exit;
      bool first_tick = true;
      int closing = 0;
      std::function<void()> tick = [&] {
        if (!ui::is_window(dialog->hwnd())) return;
        if (first_tick && written && dialog->recent_hosts().hosts() != *written) {
          report("the next start read back other recent hosts than the exit wrote");
        }
        first_tick = false;
        if (monkey.actions() < 500) {
          monkey.step();
        } else {
          monkey.step_closing();
          if (++closing == 200) {
            report("Escape left open: " + ui::testing::open_windows_text());
            for (ui::Hwnd h : ui::top_level_windows()) ui::end_dialog(h, ui::id::cancel);
          }
        }
        const std::string field = ui::testing::field_with_control_character();
        if (!field.empty()) report("a control character in " + field);
        if (pulse.longest_ms() > answer_limit) {
          report("the user-interface thread answered after " + std::to_string(pulse.longest_ms()) + " ms");
        }
        if (ui::is_window(dialog->hwnd())) at_exit = dialog->recent_hosts().hosts();
      };
      g_tick = &tick;
      const uintptr_t acting = ui::set_timer(ui::Hwnd{}, 0, 15, [](ui::Hwnd, UINT, uintptr_t, DWORD) {
        if (g_tick) (*g_tick)();
      });
      // As the program runs it: a modal dialog.
      dialog->do_modal(ui::Hwnd{});
      ui::kill_timer(ui::Hwnd{}, acting);
      g_tick = nullptr;
      written = at_exit;
    }
    // The last exit's hosts, read back by one more start.
    std::unique_ptr<PingDialog> again = make_dialog(profile, seed);
    ASSERT_TRUE(again->create_modeless(ui::Hwnd{}));
    EXPECT_EQ(again->recent_hosts().hosts(), *written) << "seed " << seed;
    again->end_dialog(0);
    ui::process_pending();
    std::printf("seed %u: %llu actions over %d starts\n", seed, static_cast<unsigned long long>(monkey.actions()), starts);
  }
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, PingMonkey, ::testing::Values(11u, 13u));

}  // namespace
}  // namespace kelda::ping
