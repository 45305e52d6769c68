#include "ping/ping_dialog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <deque>
#include <iterator>
#include <filesystem>
#include <future>

#include "ping/host_lookup.h"
#include "ui/text_fit.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/screen.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

namespace kelda::ping {
namespace {

// Answers from a script; requests beyond the script go unanswered.
class ScriptedSender : public EchoSender {
 public:
  explicit ScriptedSender(std::deque<int> answers, std::u16string unavailable = {})
      : answers_(std::move(answers)), unavailable_(std::move(unavailable)) {}
  EchoResult send_echo(std::uint32_t destination, std::chrono::milliseconds) override {
    destinations.push_back(destination);
    if (answers_.empty()) return {};
    const int rtt = answers_.front();
    answers_.pop_front();
    return rtt < 0 ? EchoResult{} : EchoResult{true, rtt};
  }
  std::u16string unavailable_reason() override { return unavailable_; }
  std::vector<std::uint32_t> destinations;

 private:
  std::deque<int> answers_;
  std::u16string unavailable_;
};

class PingDialogTest : public ::testing::Test {
 protected:
  PingDialogTest() { register_ping_resources(); }

  // The profile below takes its folder from XDG_CONFIG_HOME when it is
  // built: this member, declared before it, points that into the test's
  // own folder first.
  static std::filesystem::path private_config_folder() {
    std::filesystem::path folder = std::filesystem::absolute("config");
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return folder;
  }

  std::unique_ptr<PingDialog> open(std::unique_ptr<EchoSender> sender, ResolveFunction resolve = {}) {
    PingDialogOptions options;
    options.sender = std::move(sender);
    options.resolve = std::move(resolve);
    options.own_address = [] { return std::u16string(u"192.0.2.7"); };
    options.echo_timeout = std::chrono::milliseconds(1);
    auto dialog = std::make_unique<PingDialog>(profile_, std::move(options));
    EXPECT_TRUE(dialog->create_modeless(ui::Hwnd{}));
    return dialog;
  }

  // Types the host and presses Enter, then waits for the look-up's answer.
  void start(PingDialog& dialog, std::u16string_view host) {
    ui::scripted::set_text_by_typing(ui::get_dlg_item(dialog.hwnd(), ping_id::host), host);
    ui::scripted::press_key(ui::vk::enter);
    ui::run_loop_until([&] { return output(dialog).starts_with(u"Pinging"); });
  }

  static std::u16string output(const PingDialog& dialog) {
    return ui::get_dlg_item_text(dialog.hwnd(), ping_id::output);
  }

  const std::filesystem::path config_ = private_config_folder();
  ui::HeadlessUi ui_;
  platform::UserProfile profile_{u"Vestrel", u"Pulsor"};
};

TEST_F(PingDialogTest, RepeatModesSendTheirCountAndPrintNoStatisticsBelowFive) {
  for (const auto& [command, count] : {std::pair{ping_id::mode_once, 1}, std::pair{ping_id::mode_four, 4}}) {
    auto sender = std::make_unique<ScriptedSender>(std::deque<int>{3, -1, 5, 7});
    ScriptedSender& script = *sender;
    auto dialog = open(std::move(sender));
    ui::send_message(dialog->hwnd(), ui::wm::command, command);
    start(*dialog, u"127.0.0.1");
    for (int tick = 1; tick < count + 2; ++tick) ui_.advance(1000);
    EXPECT_FALSE(dialog->running());
    EXPECT_EQ(script.destinations.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(script.destinations.front(), inet_addr("127.0.0.1"));
    const std::u16string expected =
        count == 1 ? u"Pinging 127.0.0.1:\r\n1: Reply ok. Time: 3 ms\r\n"
                   : u"Pinging 127.0.0.1:\r\n1: Reply ok. Time: 3 ms\r\n2: Request timed out.\r\n"
                     u"3: Reply ok. Time: 5 ms\r\n4: Reply ok. Time: 7 ms\r\n";
    EXPECT_EQ(output(*dialog), expected);
    dialog->end_dialog(0);
  }
}

TEST_F(PingDialogTest, ContinuousRunStopsOnEnterWithStatistics) {
  auto dialog = open(std::make_unique<ScriptedSender>(std::deque<int>{-1, 10, -1, 30, 20}));
  ui::send_message(dialog->hwnd(), ui::wm::command, ping_id::mode_continuous);
  start(*dialog, u"localhost");
  for (int tick = 0; tick < 4; ++tick) ui_.advance(1000);
  EXPECT_TRUE(dialog->running());
  ui::scripted::press_key(ui::vk::enter);
  EXPECT_FALSE(dialog->running());
  EXPECT_TRUE(output(*dialog).ends_with(
      u"5: Reply ok. Time: 20 ms\r\n\r\nPacket statistics:\r\nsent / lost: 5 / 2 (40%)\r\n"
      u"RTT statistics:\r\nmin / max / aver: 10 / 30 / 20"))
      << std::string(output(*dialog).begin(), output(*dialog).end());
  dialog->end_dialog(0);
}

TEST_F(PingDialogTest, SwitchingFromContinuousToFourStopsAtTheNextTick) {
  auto dialog = open(std::make_unique<ScriptedSender>(std::deque<int>(10, 1)));
  ui::send_message(dialog->hwnd(), ui::wm::command, ping_id::mode_continuous);
  start(*dialog, u"127.0.0.1");
  for (int tick = 0; tick < 5; ++tick) ui_.advance(1000);
  ASSERT_EQ(dialog->round_trips().size(), 6u);
  ui::send_message(dialog->hwnd(), ui::wm::command, ping_id::mode_four);
  ui_.advance(1000);
  EXPECT_FALSE(dialog->running());
  EXPECT_EQ(dialog->round_trips().size(), 7u);
  dialog->end_dialog(0);
}

// Taps the command bar's button of a repeat mode, as a user does: the three
// mode buttons stand at the bar's right edge, 16-pixel images 7 pixels apart.
void tap_mode_button(const PingDialog& dialog, UINT command) {
  const ui::Hwnd bar = ui::find_menu_bar(dialog.hwnd());
  ASSERT_TRUE(bar);
  const UINT order[] = {ping_id::mode_once, ping_id::mode_four, ping_id::mode_continuous};
  const int from_right = static_cast<int>(std::end(order) - std::find(std::begin(order), std::end(order), command));
  const RECT r = ui::get_client_rect(bar);
  const int right = r.right - static_cast<int>(2 * ui::scale_x());
  ui::scripted::tap_at(bar, POINT{right - from_right * 23 + 11, r.bottom / 2});
  ASSERT_TRUE(ui::is_toolbar_button_checked(bar, command));
}

// The last line of the output box is on screen.
bool last_line_shown(const PingDialog& dialog) {
  const ui::Hwnd out = ui::get_dlg_item(dialog.hwnd(), ping_id::output);
  ui::ScrollInfo info;
  if (!ui::get_scroll_info(out, ui::sb::vert, info)) return false;
  const auto first = static_cast<int>(ui::send_message(out, ui::em::get_first_visible_line));
  const auto lines = static_cast<int>(ui::send_message(out, ui::em::get_line_count));
  return first + static_cast<int>(info.page) >= lines;
}

TEST_F(PingDialogTest, EnterWorksAfterAModeTapAndTheNewestLinesStayInView) {
  auto dialog = open(std::make_unique<ScriptedSender>(std::deque<int>(40, 2)));
  ui::scripted::set_text_by_typing(ui::get_dlg_item(dialog->hwnd(), ping_id::host), u"127.0.0.1");
  // The tap on a mode button leaves the keyboard with the dialog: Enter starts.
  tap_mode_button(*dialog, ping_id::mode_continuous);
  ui::scripted::press_key(ui::vk::enter);
  ASSERT_TRUE(dialog->running());
  ui::run_loop_until([&] { return output(*dialog).starts_with(u"Pinging"); });
  for (int tick = 0; tick < 20; ++tick) ui_.advance(1000);
  EXPECT_TRUE(last_line_shown(*dialog)) << "the newest reply is in view";
  ASSERT_GT(ui::send_message(ui::get_dlg_item(dialog->hwnd(), ping_id::output), ui::em::get_first_visible_line), 0)
      << "the box is full: the case needs scrolling";
  // A tap while running, then Enter stops; the statistics are in view.
  tap_mode_button(*dialog, ping_id::mode_continuous);
  ui::scripted::press_key(ui::vk::enter);
  EXPECT_FALSE(dialog->running());
  EXPECT_TRUE(output(*dialog).ends_with(u"min / max / aver: 2 / 2 / 2"));
  EXPECT_TRUE(last_line_shown(*dialog)) << "the statistics are in view";
  // Back in the idle state Enter starts again after a tap on another mode.
  tap_mode_button(*dialog, ping_id::mode_four);
  ui::scripted::press_key(ui::vk::enter);
  EXPECT_TRUE(dialog->running());
  dialog->end_dialog(0);
}

// The lines of the output box; the text after the last line break is the
// last element (empty when the text ends with one).
std::vector<std::u16string> output_lines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(u"\r\n", at);
    lines.emplace_back(text.substr(at, end == std::u16string_view::npos ? std::u16string_view::npos : end - at));
    if (end == std::u16string_view::npos) return lines;
    at = end + 2;
  }
}

// A continuous run longer than the output box holds (its limit lowered here
// instead of pinging for twenty minutes): after every request the newest line
// is there whole, under the line naming the host, the replies between run on
// without a gap, and the stop shows the statistics whole.
TEST_F(PingDialogTest, AContinuousRunLongerThanTheBoxHoldsKeepsItsNewestLineAndStatistics) {
  std::deque<int> answers;
  for (int i = 0; i < 120; ++i) answers.push_back(i % 7 == 3 ? -1 : 10 + i % 5);
  auto dialog = open(std::make_unique<ScriptedSender>(answers));
  constexpr std::size_t limit = 260;
  const ui::Hwnd box = ui::get_dlg_item(dialog->hwnd(), ping_id::output);
  ui::send_message(box, ui::em::limit_text, limit);
  ui::send_message(dialog->hwnd(), ui::wm::command, ping_id::mode_continuous);
  start(*dialog, u"127.0.0.1");
  for (int tick = 0; tick < 100; ++tick) {
    ui_.advance(1000);
    const int count = static_cast<int>(dialog->round_trips().size());
    const std::u16string text = output(*dialog);
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    ASSERT_LE(text.size(), limit);
    const std::vector<std::u16string> lines = output_lines(text);
    ASSERT_GE(lines.size(), 3u);
    ASSERT_EQ(lines.front(), u"Pinging 127.0.0.1:");
    ASSERT_EQ(lines.back(), u"");
    const int i = count - 1;
    const std::string newest =
        std::to_string(count) +
        (i % 7 == 3 ? ": Request timed out." : ": Reply ok. Time: " + std::to_string(10 + i % 5) + " ms");
    ASSERT_EQ(lines[lines.size() - 2], std::u16string(newest.begin(), newest.end()));
    // The replies kept run on to the newest one.
    for (std::size_t k = 1; k + 2 < lines.size(); ++k) {
      const std::string expected = std::to_string(count - static_cast<int>(lines.size() - 2 - k)) + ":";
      ASSERT_TRUE(lines[k].starts_with(std::u16string(expected.begin(), expected.end()))) << k;
    }
  }
  ui::scripted::press_key(ui::vk::enter);
  ASSERT_FALSE(dialog->running());
  const std::u16string text = output(*dialog);
  EXPECT_LE(text.size(), limit);
  EXPECT_TRUE(text.starts_with(u"Pinging 127.0.0.1:\r\n"));
  EXPECT_TRUE(text.ends_with(u"101: Reply ok. Time: 10 ms\r\n\r\nPacket statistics:\r\nsent / lost: 101 / 14 (14%)\r\n"
                             u"RTT statistics:\r\nmin / max / aver: 10 / 14 / 12"))
      << std::string(text.begin(), text.end());
  EXPECT_TRUE(last_line_shown(*dialog)) << "the statistics are in view";
  dialog->end_dialog(0);
}

TEST_F(PingDialogTest, HostThatDoesNotResolveGetsItsText) {
  auto dialog = open(std::make_unique<ScriptedSender>(std::deque<int>{}));
  start(*dialog, u"no-such-host.invalid");
  EXPECT_EQ(output(*dialog), u"Pinging no-such-host.invalid:\r\nError: invalid host.");
  EXPECT_FALSE(dialog->running());
}

TEST_F(PingDialogTest, LateAnswerOfAnOlderRequestIsDropped) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto resolve = [released](std::u16string_view host) {
    released.wait();
    return host == u"slow.example" ? inet_addr("192.0.2.99") : inet_addr("192.0.2.1");
  };
  auto sender = std::make_unique<ScriptedSender>(std::deque<int>{4});
  ScriptedSender& script = *sender;
  auto dialog = open(std::move(sender), resolve);
  ui::send_message(dialog->hwnd(), ui::wm::command, ping_id::mode_once);
  const ui::Hwnd combo = ui::get_dlg_item(dialog->hwnd(), ping_id::host);
  ui::scripted::set_text_by_typing(combo, u"slow.example");
  ui::scripted::press_key(ui::vk::enter);
  ui_.advance(2000);  // the resolve time-out
  EXPECT_EQ(output(*dialog), u"Pinging slow.example:\r\nError: invalid host.");

  ui::scripted::set_text_by_typing(combo, u"hold.example");
  ui::scripted::press_key(ui::vk::enter);
  // The first request's answer comes while the second is still resolving.
  ui::send_message(dialog->hwnd(), msg_resolved,
                   reinterpret_cast<WPARAM>(new ResolvedHost{1, inet_addr("192.0.2.99")}));
  EXPECT_EQ(output(*dialog), u"");
  EXPECT_TRUE(script.destinations.empty());

  release.set_value();
  ui::run_loop_until([&] { return !dialog->running(); });
  EXPECT_EQ(output(*dialog), u"Pinging 192.0.2.1:\r\n1: Reply ok. Time: 4 ms\r\n");
  EXPECT_EQ(script.destinations, std::vector<std::uint32_t>{inet_addr("192.0.2.1")});
}

TEST_F(PingDialogTest, WithoutIcmpTheRunSaysWhy) {
  auto dialog = open(std::make_unique<ScriptedSender>(std::deque<int>{}, u"no ICMP socket allowed"));
  start(*dialog, u"127.0.0.1");
  EXPECT_EQ(output(*dialog), u"Pinging 127.0.0.1:\r\nError: no ICMP socket allowed\r\n");
  EXPECT_FALSE(dialog->running());
}

TEST_F(PingDialogTest, RecentHostsSurviveARestartAndOwnAddressShows) {
  // Kept in the test's own folder, never in the user's profile.
  ASSERT_EQ(profile_.file(), config_ / "Vestrel" / "Pulsor.ini");
  {
    auto dialog = open(std::make_unique<ScriptedSender>(std::deque<int>(8, 1)));
    ui::send_message(dialog->hwnd(), ui::wm::command, ping_id::mode_once);
    start(*dialog, u"first.invalid");
    start(*dialog, u"127.0.0.1");
    ui::run_loop_until([&] {
      return ui::get_dlg_item_text(dialog->hwnd(), ping_id::own_address) == u"192.0.2.7";
    });
    ui::destroy_window(dialog->hwnd());
  }
  auto dialog = open(std::make_unique<ScriptedSender>(std::deque<int>{}));
  const ui::Hwnd combo = ui::get_dlg_item(dialog->hwnd(), ping_id::host);
  ASSERT_EQ(ui::send_message(combo, ui::cb::get_count), 2);
  EXPECT_EQ(dialog->recent_hosts().hosts(), (std::vector<std::u16string>{u"127.0.0.1", u"first.invalid"}));
}

// The title that the main and the about dialog paint: "Pulsor" in bold blue
// over the line at y 27.
bool paints_title(ui::Hwnd window) {
  bool title = false;
  bool line = false;
  for (const ui::CanvasRecord& r : ui::scripted::record_paint(window)) {
    if (r.op == ui::CanvasOp::draw_text && r.text == u"Pulsor" && r.text_color == 0xFF0000 &&
        r.font.weight == 700)
      title = true;
    if (r.op == ui::CanvasOp::line_to && !r.points.empty() && r.points.back().x == 240 &&
        r.points.back().y == 27)
      line = true;
  }
  return title && line;
}

TEST_F(PingDialogTest, MainDialogCarriesItsIconAndOpensTheInputPanelOnItsFirstTwoPaints) {
  ui::show_input_panel(false);
  auto dialog = open(std::make_unique<ScriptedSender>(std::deque<int>{}));
  const ui::Bitmap* icon = ui::find_bitmap("", ping_id::icon);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(ui::get_window_icon(dialog->hwnd(), ui::icon_size::big), icon);
  EXPECT_EQ(ui::get_window_icon(dialog->hwnd(), ui::icon_size::small), icon);
  for (int paint = 1; paint <= 3; ++paint) {
    ui::show_input_panel(false);
    ui::invalidate_rect(dialog->hwnd(), nullptr, true);
    ui::update_window(dialog->hwnd());
    EXPECT_EQ(ui::input_panel_shown(), paint <= 2) << "paint " << paint;
  }
  EXPECT_TRUE(paints_title(dialog->hwnd()));
  dialog->end_dialog(0);
}

// The about dialog closes the input panel, shows the title and the icon, and
// never shows its version history selected: a tap puts the caret at the start.
TEST_F(PingDialogTest, AboutDialogShowsTitleAndIconAndKeepsItsHistoryUnselected) {
  auto dialog = open(std::make_unique<ScriptedSender>(std::deque<int>{}));
  for (int paint = 1; paint <= 2; ++paint) {  // the main dialog's own two paints that open the panel
    ui::invalidate_rect(dialog->hwnd(), nullptr, true);
    ui::update_window(dialog->hwnd());
  }
  ui::show_input_panel(true);
  bool ran = false;
  ui_.script().on_dialog(ping_id::about_dialog, [&](ui::DialogDriver& about) {
    ran = true;
    EXPECT_FALSE(ui::input_panel_shown());
    EXPECT_TRUE(paints_title(about.dialog()));
    bool icon_shown = false;
    for (const ui::CanvasRecord& r : ui::scripted::record_paint(about.dialog()))
      icon_shown = icon_shown || r.op == ui::CanvasOp::draw_bitmap;
    for (ui::Hwnd child = ui::get_window(about.dialog(), ui::gw::child); child;
         child = ui::get_window(child, ui::gw::next)) {
      for (const ui::CanvasRecord& r : ui::scripted::record_paint(child))
        icon_shown = icon_shown || r.op == ui::CanvasOp::draw_bitmap;
    }
    EXPECT_TRUE(icon_shown);
    const ui::Hwnd history = about.item(ping_id::about_history);
    ASSERT_TRUE(history);
    const RECT r = ui::get_client_rect(history);
    ui::scripted::tap_at(history, POINT{r.right / 2, r.bottom / 3});
    ASSERT_EQ(ui::get_focus(), history);
    EXPECT_EQ(ui::send_message(history, ui::em::get_sel), 0) << "caret at the start, nothing selected";
    about.click(ui::id::ok);
  });
  ui::send_message(dialog->hwnd(), ui::wm::command, ping_id::about);
  EXPECT_TRUE(ran);
  const ui::Hwnd combo = ui::get_dlg_item(dialog->hwnd(), ping_id::host);
  EXPECT_TRUE(ui::get_focus() == combo || ui::is_child(combo, ui::get_focus())) << "the host box has the keyboard";
  dialog->end_dialog(0);
}

// A stylus press on the start/stop picture (the static lets it through to the
// dialog) starts and stops as Enter does; a press beside it does nothing.
TEST_F(PingDialogTest, TapOnThePictureStartsAndStops) {
  auto dialog = open(std::make_unique<ScriptedSender>(std::deque<int>(10, 3)));
  ui::send_message(dialog->hwnd(), ui::wm::command, ping_id::mode_continuous);
  ui::scripted::set_text_by_typing(ui::get_dlg_item(dialog->hwnd(), ping_id::host), u"127.0.0.1");
  const ui::Hwnd picture = ui::get_dlg_item(dialog->hwnd(), ping_id::picture);
  const RECT r = ui::get_client_rect(picture);
  ui::scripted::tap_at(picture, POINT{-3, r.bottom / 2});
  EXPECT_FALSE(dialog->running()) << "beside the picture";
  ui::scripted::tap(picture);
  ASSERT_TRUE(dialog->running());
  ui::run_loop_until([&] { return output(*dialog).starts_with(u"Pinging"); });
  for (int tick = 0; tick < 5; ++tick) ui_.advance(1000);
  // Its bottom right corner as far as the dialog shows it: the dialog fills
  // the screen's width, and the picture ends at the dialog's right edge.
  const int dialog_right = ui::client_to_screen(dialog->hwnd(), POINT{ui::get_client_rect(dialog->hwnd()).right, 0}).x;
  const int shown_right = std::min<int>(r.right, dialog_right - ui::client_to_screen(picture, POINT{0, 0}).x);
  ui::scripted::tap_at(picture, POINT{shown_right - 1, r.bottom - 1});
  EXPECT_FALSE(dialog->running());
  EXPECT_TRUE(output(*dialog).ends_with(u"min / max / aver: 3 / 3 / 3"));
  dialog->end_dialog(0);
}

// The program's dialog on the Qt backend, pinging the loopback for real.
TEST(PulsorOnScreen, PingsTheLoopbackAndLeavesAScreenshot) {
  setenv("XDG_CONFIG_HOME", std::filesystem::absolute("config").c_str(), 1);
  ui::QtUiOptions options;
  options.show_window = false;
  ui::QtUi ui(options);
  register_ping_resources();
  platform::UserProfile profile(u"Vestrel", u"Pulsor");
  PingDialog dialog(profile);
  ASSERT_TRUE(dialog.create_modeless(ui::Hwnd{}));
  ui::send_message(dialog.hwnd(), ui::wm::command, ping_id::mode_once);
  ui::scripted::set_text_by_typing(ui::get_dlg_item(dialog.hwnd(), ping_id::host), u"127.0.0.1");
  ui::scripted::press_key(ui::vk::enter);
  ui::run_loop_until([&] { return !dialog.running(); });
  ui::run_loop_until([&] { return !ui::get_dlg_item_text(dialog.hwnd(), ping_id::own_address).empty(); });
  ui::process_pending();
  const std::u16string text = ui::get_dlg_item_text(dialog.hwnd(), ping_id::output);
  EXPECT_TRUE(ui.save_screenshot(KELDA_PING_SCREENSHOT));
  if (IcmpEchoSender probe; !probe.open()) {
    EXPECT_NE(text.find(u"Error: Cannot send ICMP echo requests"), std::u16string::npos);
  } else {
    EXPECT_TRUE(text.starts_with(u"Pinging 127.0.0.1:\r\n1: Reply ok. Time: "))
        << std::string(text.begin(), text.end());
  }
  dialog.end_dialog(0);
}

// Both dialogs on the Qt backend's 240 x 320 screen: each fills the screen's
// width as the device's dialogs do (the line under the title runs from 0 to
// 240), every label shows whole, measured with the faces the screen draws it
// in, and no control of the about dialog lies across the line under its title.
TEST(PulsorOnScreen, BothDialogsFillTheScreenWidthWithEveryLabelWholeAndTheTitleLineClear) {
  namespace fit = kelda::ui::testing::text_fit;
  setenv("XDG_CONFIG_HOME", std::filesystem::absolute("config").c_str(), 1);
  ui::QtUiOptions options;
  options.show_window = false;
  ui::QtUi ui(options);
  const auto script = std::make_shared<ui::ScriptedServices>();
  ui::set_services(script);
  register_ping_resources();
  platform::UserProfile profile(u"Vestrel", u"Pulsor");
  PingDialog dialog(profile);
  ASSERT_TRUE(dialog.create_modeless(ui::Hwnd{}));
  ui::process_pending();
  const auto fills_the_width = [](ui::Hwnd window) {
    const RECT r = ui::get_window_rect(window);
    return r.left <= 0 && r.right >= ui::screen_info().width;
  };
  EXPECT_TRUE(fills_the_width(dialog.hwnd()));
  std::vector<fit::Cut> cuts = fit::cut_labels(dialog.hwnd(), "main");
  bool ran = false;
  script->on_dialog(ping_id::about_dialog, [&](ui::DialogDriver& about) {
    ran = true;
    EXPECT_TRUE(fills_the_width(about.dialog()));
    ui::update_window(about.dialog());
    ui::process_pending();
    const std::vector<fit::Cut> found = fit::cut_labels(about.dialog(), "about");
    cuts.insert(cuts.end(), found.begin(), found.end());
    const std::vector<fit::Cut> covered = fit::overlapping_controls(about.dialog(), "about");
    cuts.insert(cuts.end(), covered.begin(), covered.end());
    for (ui::Hwnd child : ui::child_windows(about.dialog())) {
      const RECT r = ui::map_rect(ui::Hwnd{}, about.dialog(), ui::get_window_rect(child));
      EXPECT_FALSE(r.top <= 27 && r.bottom > 27)
          << "control " << ui::get_window_long(child, ui::gwl::id) << " crosses the title line";
    }
    about.click(ui::id::ok);
  });
  ui::send_message(dialog.hwnd(), ui::wm::command, ping_id::about);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(cuts.empty()) << fit::describe(cuts);
  dialog.end_dialog(0);
}

}  // namespace
}  // namespace kelda::ping
