// The connect command while the automatic reconnects run after a broken
// link: the menu offers it (the disconnect stays greyed, the terminal is not
// connected), and choosing it during an attempt that waits for the server
// stops the automatic attempts: once that one has failed, no other follows,
// and the command logs in as it does at any time. Cancelled, the terminal
// stays idle and tries no more; answered, it is connected and tries no more
// either. (An attempt that connects meanwhile is the command's answer.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fake_client.h"
#include "fake_terminal.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "testsupport/test_dir.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

using Kind = ui::ScriptedServices::Asked::Kind;

struct Choice {
  const char* name;
  int login_answer;  // the login dialog opened by the command
  bool connected;    // afterwards
};

void PrintTo(const Choice& c, std::ostream* out) { *out << c.name; }

class ReconnectCommand : public FakeTerminalTest<::testing::TestWithParam<Choice>, FakeClient, 10u> {
 protected:
  bool greyed(UINT command) {
    return (ui::get_menu_state(frame_menu(app->frame()->hwnd()), command, ui::mf::by_command) & ui::mf::grayed) != 0;
  }
};

TEST_P(ReconnectCommand, ChosenDuringAnAttemptStopsTheAttemptsAndLogsIn) {
  const Choice& choice = GetParam();
  m().settings().autoreconnect = true;
  ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  ASSERT_TRUE(m().connect_to_server(false));
  DataFeedManager::on_client_event(KELAPI_EVENT_NEWSTATUS, 1, 0);
  ui::process_pending();
  ASSERT_FALSE(m().connected());
  // The server stays away: each attempt fails after its wait, during which
  // the person chooses the command from the menu (once).
  client.connect_result = KELAPI_E_NOT_INITIALIZED;
  const ui::Hwnd frame = app->frame()->hwnd();
  bool chosen = false;
  bool connect_offered = false;
  bool disconnect_offered = false;
  client.during_connect = [&] {
    if (std::exchange(chosen, true)) return;
    connect_offered = !greyed(cmd::connect);
    disconnect_offered = !greyed(cmd::disconnect);
    ui::send_message(frame, ui::wm::command, cmd::connect);
  };
  // The login the command opens once the attempt is over; the server is
  // back by then.
  ui.script().on_dialog(kLoginDialogId, [&](ui::DialogDriver& d) {
    client.connect_result = KELAPI_OK;
    d.click(choice.login_answer);
  });
  ui.advance(kReconnectPeriodMs);
  ASSERT_TRUE(chosen) << "no reconnect attempt was made";
  EXPECT_TRUE(connect_offered);
  EXPECT_FALSE(disconnect_offered);
  EXPECT_EQ(ui.script().asked(Kind::modal_dialog).size(), 2u) << "the command opened no login";
  EXPECT_EQ(m().connected(), choice.connected);
  const int connects = client.connects;
  ui.advance(3 * kReconnectPeriodMs);
  EXPECT_EQ(client.connects, connects) << "the automatic attempts went on";
  EXPECT_EQ(m().connected(), choice.connected);
}

INSTANTIATE_TEST_SUITE_P(Answers, ReconnectCommand,
                         ::testing::Values(Choice{"LoginCancelled", ui::id::cancel, false},
                                           Choice{"LoginAnswered", ui::id::ok, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelda::terminal
