// The terminal program from start-up to exit against the loopback server
// double's demo market, driven offscreen with scripted input: the login
// dialog, the connect, the start event and the tables it fills, a dropped
// link with autoreconnect (timer 104 on the session's manual clock), and the
// exit confirmation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "demo_server.h"
#include "end_to_end_support.h"
#include "pumping_boxes.h"
#include "terminal/login_dialog.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "platform/thread.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

std::size_t value_cells(const DataFeedManager& m) {
  std::size_t n = 0;
  for (const auto& [code, cls] : m.tables().classes) {
    for (const auto& [sec_code, sec] : cls->securities) n += sec->values.size();
  }
  return n;
}

bool greyed(ui::Hwnd frame, UINT command) {
  return (ui::get_menu_state(frame_menu(frame), command, ui::mf::by_command) & ui::mf::grayed) != 0;
}

TEST(TerminalEndToEnd, ConnectStartDroppedLinkReconnectAndExit) {
  DemoServer server;
  write_demo_work_folder(server.port());
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
  ui::HeadlessUi ui;
  TerminalApp app;
  ASSERT_TRUE(app.init_instance());
  DataFeedManager& m = app.data();
  const ui::Hwnd frame = app.frame()->hwnd();
  EXPECT_FALSE(greyed(frame, cmd::connect));
  EXPECT_TRUE(greyed(frame, cmd::disconnect));
  EXPECT_TRUE(greyed(frame, cmd::quotes));
  EXPECT_EQ(app.frame()->view().header_caption(), u"Нет открытых окон");

  ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) {
    EXPECT_EQ(d.text(login_id::name), u"demo");
    d.set_text(login_id::password, u"secret");
    d.click(ui::id::ok);
  });
  ui::send_message(frame, ui::wm::command, cmd::connect);
  ASSERT_TRUE(m.connected());
  ASSERT_TRUE(test_e2e::wait_for([&] { return m.started() && m.tables().classes.size() == 2 && value_cells(m) > 0; }));
  EXPECT_EQ(m.trade_date_text(), "05.01.2024");
  EXPECT_TRUE(greyed(frame, cmd::connect));
  EXPECT_FALSE(greyed(frame, cmd::disconnect));
  EXPECT_FALSE(greyed(frame, cmd::quotes));
  EXPECT_TRUE(m.tables().find_class("TQBR") != nullptr);
  // save-password is off: nothing of the password reaches the file, but the
  // session keeps it for its reconnects.
  const std::string settings = test::read_file_bytes(test::test_dir() / "KeldaMobile.txt");
  EXPECT_NE(settings.find("password=\n"), std::string::npos);
  EXPECT_STREQ(m.session_password(), "secret");

  server.drop();
  ASSERT_TRUE(test_e2e::wait_for([&] { return !m.connected(); }));
  EXPECT_FALSE(m.started());
  EXPECT_FALSE(greyed(frame, cmd::connect));
  const std::string log = test::read_file_bytes(test::test_dir() / "infolog.txt");
  EXPECT_NE(log.find("Reconnect timer set. Timeout = 10000"), std::string::npos);

  ui.advance(kReconnectPeriodMs);
  ASSERT_TRUE(m.connected());
  ASSERT_TRUE(test_e2e::wait_for([&] { return m.started() && value_cells(m) > 0; }));
  EXPECT_EQ(server.sessions(), 2);
  EXPECT_EQ(ui.script().asked(ui::ScriptedServices::Asked::Kind::modal_dialog).size(), 1u)
      << "a reconnect shows no login dialog";
  ui.advance(kReconnectPeriodMs);  // the timer was killed: no third session
  EXPECT_EQ(server.sessions(), 2);

  // Exit: "No" leaves everything running, "Yes" closes the frame and disconnects.
  ui.script().answer_message_box(ui::id::no, u"завершить работу");
  ui::send_message(frame, ui::wm::command, cmd::exit);
  EXPECT_TRUE(ui::is_window(frame));
  ui.script().answer_message_box(ui::id::yes, u"завершить работу");
  ui::send_message(frame, ui::wm::command, cmd::exit);
  EXPECT_FALSE(ui::is_window(frame));
  EXPECT_FALSE(m.connected());
  EXPECT_STREQ(m.session_password(), "") << "the exit wiped the session's password";
  EXPECT_TRUE(ui.script().problems().empty());
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The connect's wait keeps the loop running, so timer 104 falls due again
// inside a reconnect that waits longer than the timer's period (the server
// answers the login 15 s later, on the session's clock), and the user's
// connect command can come meanwhile. Neither starts a second attempt: the
// one that waits goes on, holds back the events it gets, and connects.
TEST(TerminalEndToEnd, AReconnectWaitingLongerThanTheTimerIsLeftToFinish) {
  DemoServer server;
  write_demo_work_folder(server.port());
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
  ui::HeadlessUi ui;
  TerminalApp app;
  ASSERT_TRUE(app.init_instance());
  DataFeedManager& m = app.data();
  const ui::Hwnd frame = app.frame()->hwnd();
  ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) {
    d.set_text(login_id::password, u"secret");
    d.click(ui::id::ok);
  });
  ui::send_message(frame, ui::wm::command, cmd::connect);
  ASSERT_TRUE(m.connected());
  ASSERT_TRUE(test_e2e::wait_for([&] { return m.started() && value_cells(m) > 0; }));

  std::atomic<bool> waiting_after_tick{false};
  std::atomic<bool> waiting_after_command{false};
  server.answer_next_login_after([&] {
    ui::run_on_ui_thread([&] {
      ui.advance(kReconnectPeriodMs);  // the timer falls due inside the wait
      waiting_after_tick = m.connecting();
      ui::send_message(frame, ui::wm::command, cmd::connect);  // and the user asks to connect
      waiting_after_command = m.connecting();
      ui.advance(15000 - kReconnectPeriodMs);
    });
  });
  server.drop();
  ASSERT_TRUE(test_e2e::wait_for([&] { return !m.connected(); }));
  ui.advance(kReconnectPeriodMs);
  EXPECT_TRUE(waiting_after_tick) << "the timer's tick ended the attempt that waited";
  EXPECT_TRUE(waiting_after_command) << "the connect command ended the attempt that waited";
  ASSERT_TRUE(m.connected()) << test::read_file_bytes(test::test_dir() / "infolog.txt");
  ASSERT_TRUE(test_e2e::wait_for([&] { return m.started() && value_cells(m) > 0; }));
  EXPECT_EQ(server.sessions(), 2);
  const std::string log = test::read_file_bytes(test::test_dir() / "infolog.txt");
  EXPECT_EQ(count_of(log, "Trying to reconnect..."), 1u) << log;
  EXPECT_EQ(count_of(log, "ERROR:"), 0u) << log;
  EXPECT_EQ(ui.script().asked(ui::ScriptedServices::Asked::Kind::modal_dialog).size(), 1u)
      << "no login dialog while the reconnect waited";
  ui.advance(kReconnectPeriodMs);  // the next tick finds the terminal connected and stops the timer
  ui.advance(kReconnectPeriodMs);
  EXPECT_EQ(count_of(test::read_file_bytes(test::test_dir() / "infolog.txt"), "Trying to reconnect..."), 1u);
  EXPECT_EQ(server.sessions(), 2);
  test_e2e::exit_through_menu(app, ui.script());
  EXPECT_TRUE(ui.script().problems().empty());
}

// The server asks for a second factor and the user cancels the library's
// token dialog: the connection ends as a broken link does, so the terminal
// logs the reason, arms its reconnect and connects again.
TEST(TerminalEndToEnd, ACancelledSecondFactorEndsTheConnectionAsABrokenLinkDoes) {
  DemoServer server;
  write_demo_work_folder(server.port());
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
  ui::HeadlessUi ui;
  TerminalApp app;
  ASSERT_TRUE(app.init_instance());
  DataFeedManager& m = app.data();
  test_e2e::connect_to_demo(app, ui.script());
  ASSERT_TRUE(m.connected());
  ASSERT_TRUE(test_e2e::wait_for([&] { return m.started(); }));

  constexpr int kTokenDialogId = 9200;  // the client library's token dialog
  constexpr uint16_t kTokenRequest = 0xFB;
  bool asked = false;
  ui.script().on_dialog(kTokenDialogId, [&](ui::DialogDriver& d) {
    asked = true;
    d.click(ui::id::cancel);
  });
  server.send_signal(kTokenRequest);
  // A terminal that never learns of the end gets no message at all, and
  // this session's clock is manual: a watchdog wakes the loop at the
  // deadline so that the test fails rather than hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const platform::ThreadId ui_thread = platform::current_thread_id();
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ui::post_thread_message(ui_thread, ui::wm::null, 0, 0);
  });
  ui::run_loop_until([&] { return !m.connected() || std::chrono::steady_clock::now() > deadline; });
  ended = true;
  watchdog.join();
  ASSERT_FALSE(m.connected()) << "the terminal still believes it is connected";
  EXPECT_TRUE(asked);
  EXPECT_FALSE(m.started());
  EXPECT_FALSE(greyed(app.frame()->hwnd(), cmd::connect));
  const std::string log = test::read_file_bytes(test::test_dir() / "infolog.txt");
  EXPECT_NE(log.find("Connection was broken!."), std::string::npos) << log;
  EXPECT_NE(log.find("Reconnect timer set. Timeout = 10000"), std::string::npos) << log;

  ui.advance(kReconnectPeriodMs);
  ASSERT_TRUE(m.connected());
  ASSERT_TRUE(test_e2e::wait_for([&] { return m.started(); }));
  EXPECT_EQ(server.sessions(), 2);
  test_e2e::exit_through_menu(app, ui.script());
  EXPECT_TRUE(ui.script().problems().empty());
}

// "Чистое подключение" deletes the archived bars before it connects, and the
// server's start event asks for the data refresh period of one.
TEST(TerminalEndToEnd, ACleanConnectClearsTheArchiveAndTheStartSetsTheRefreshPeriod) {
  DemoServer server;
  write_demo_work_folder(server.port());
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  std::filesystem::create_directories(test::test_dir() / "archive");
  test::write_file_bytes(test::test_dir() / "archive" / "bars.dat", "bars of an earlier session");
  reset_log();
  ui::HeadlessUi ui;
  TerminalApp app;
  ASSERT_TRUE(app.init_instance());
  DataFeedManager& m = app.data();
  ui.script().answer_message_box(ui::id::yes, u"все данные будут получены с сервера заново");
  ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) {
    d.set_text(login_id::password, u"secret");
    d.click(ui::id::ok);
  });
  ui::send_message(app.frame()->hwnd(), ui::wm::command, cmd::clean_connect);
  ASSERT_TRUE(m.connected());
  EXPECT_FALSE(std::filesystem::exists(test::test_dir() / "archive" / "bars.dat"));
  ASSERT_TRUE(test_e2e::wait_for([&] { return m.started(); }));
  constexpr uint16_t kRefreshPeriod = 0x801F;
  const auto asked_for_refresh = [&] {
    for (const server_double::Message& message : server.recorded()) {
      if (message.id == kRefreshPeriod) return true;
    }
    return false;
  };
  // The library's worker sends it: no event comes back to the loop.
  EXPECT_TRUE(kelda::test::eventually(asked_for_refresh));
  const std::string log = test::read_file_bytes(test::test_dir() / "infolog.txt");
  EXPECT_EQ(log.find("KelapiClearArchive() returned"), std::string::npos) << log;
  test_e2e::exit_through_menu(app, ui.script());
  EXPECT_TRUE(ui.script().problems().empty());
}

// The window manager's close (its close button, Alt+F4) with a dialog open
// over the frame (the user in the middle of an order, say) asks the exit
// question over it: "No" leaves the dialog as it was, another close while
// the question is open asks nothing more, "Yes" closes. With nothing open
// it closes at once, as an exit signal does.
TEST(TerminalEndToEnd, TheWindowManagersCloseAsksTheExitQuestionOverAnOpenDialog) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
  ui::HeadlessUi ui;
  TerminalApp app;
  ASSERT_TRUE(app.init_instance());
  const auto boxes = std::make_shared<PumpingBoxes>();
  const std::shared_ptr<ui::Services> previous = ui::set_services(boxes);
  const ui::Hwnd frame = app.frame()->hwnd();
  auto exit_questions = [&] {
    std::size_t n = 0;
    for (const std::u16string& text : boxes->message_texts()) n += text.find(u"завершить работу") != std::u16string::npos;
    return n;
  };
  for (const int answer : {ui::id::no, ui::id::yes}) {
    SCOPED_TRACE(answer == ui::id::yes ? "yes" : "no");
    const std::size_t asked_before = exit_questions();
    bool dialog_open_after = false;
    boxes->on_dialog(kAboutDialogId, [&](ui::DialogDriver& d) {
      ASSERT_FALSE(ui::is_window_enabled(frame)) << "the dialog holds the frame";
      boxes->while_open = [frame] {
        ui::post_message(frame, kWindowManagerCloseMessage);
        ui::process_pending();
      };
      boxes->answer_message_box(answer, u"завершить работу");
      ui::post_message(frame, kWindowManagerCloseMessage);
      ui::process_pending();
      dialog_open_after = d.open();
      if (d.open()) d.end(ui::id::ok);
    });
    ui::send_message(frame, ui::wm::command, cmd::about);
    EXPECT_EQ(exit_questions(), asked_before + 1) << "one question, however many closes";
    if (answer == ui::id::no) {
      EXPECT_TRUE(dialog_open_after) << "No leaves the dialog open";
      EXPECT_TRUE(ui::is_window(frame));
    } else {
      EXPECT_FALSE(ui::is_window(frame));
    }
  }
  const std::string log = test::read_file_bytes(test::test_dir() / "infolog.txt");
  EXPECT_NE(log.find("Destroying main window..."), std::string::npos) << log;
  EXPECT_TRUE(boxes->problems().empty());
  ui::set_services(previous);
}

TEST(TerminalEndToEnd, TheWindowManagersCloseWithNothingOpenClosesWithoutAQuestion) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
  ui::HeadlessUi ui;
  TerminalApp app;
  ASSERT_TRUE(app.init_instance()) << test::read_file_bytes(test::test_dir() / "infolog.txt");
  const ui::Hwnd frame = app.frame()->hwnd();
  ui::post_message(frame, kWindowManagerCloseMessage);
  ui::process_pending();
  EXPECT_FALSE(ui::is_window(frame));
  EXPECT_TRUE(ui.script().message_texts().empty());
  const std::string log = test::read_file_bytes(test::test_dir() / "infolog.txt");
  EXPECT_NE(log.find("Destroying main window..."), std::string::npos) << log;
}

}  // namespace
}  // namespace kelda::terminal
