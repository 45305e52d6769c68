// Client events that reach the user-interface thread late: after the
// connection they were raised for has ended, after the terminal cleared its
// tables for the next connection, or while the loop of a box opened by a
// table handler delivers the next ones; and the texts they carry into the
// log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "fake_client.h"
#include "pumping_boxes.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/save_failures.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "testsupport/test_dir.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

class LateEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
    reset_log();
    reset_save_failures();
    previous_ = ui::set_services(boxes);
    app = std::make_unique<TerminalApp>(client);
    ASSERT_TRUE(app->init_instance());
  }
  void TearDown() override {
    app.reset();
    ui::set_services(previous_);
  }
  DataFeedManager& m() { return app->data(); }
  // What the library's callback posts; handled at the next turn of the loop.
  static void raise(uint32_t code, uintptr_t w, uintptr_t l) { DataFeedManager::on_client_event(code, w, l); }
  static void raise_start() {
    KelapiStartInfo info{};
    info.trade_date = 20240105;
    raise(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
  }
  void login() {
    boxes->on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
    ASSERT_TRUE(m().connect_to_server(false));
  }
  void start() {
    raise_start();
    raise(KELAPI_EVENT_NEWCLASS, 0, 1);
    ui::process_pending();
  }
  std::string log() { return test::read_file_bytes(test::test_dir() / "infolog.txt"); }

  ui::HeadlessUi ui;
  std::shared_ptr<PumpingBoxes> boxes = std::make_shared<PumpingBoxes>();
  FakeClient client{100};
  std::unique_ptr<TerminalApp> app;

 private:
  std::shared_ptr<ui::Services> previous_;
};

// Events raised for a connection that the user then ended wait in the queue
// behind the disconnect. Whether they are handled while the terminal is idle
// or only once the next connect's wait runs the loop (after that connect has
// cleared the tables), none of them starts the tables' bookings or leaves a
// row: the start of an ended connection would book on an uninitialised
// library, and its trade would stand twice once the next start announces
// the trades again. The reply to a transaction is still shown.
TEST_F(LateEvents, EventsOfAnEndedConnectionLeaveNothingBehind) {
  for (const bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "handled in the next connect's wait" : "handled while idle");
    login();
    start();
    ASSERT_TRUE(m().started());
    client.booked.clear();
    const std::string reply = cp1251("Заявка зарегистрирована");
    raise_start();
    raise(KELAPI_EVENT_NEWTRADE, 0, 1);
    raise(KELAPI_EVENT_NEWORDER, 0, 7);
    raise(KELAPI_EVENT_TRANSREPLY, 0, reinterpret_cast<uintptr_t>(reply.c_str()));
    KelapiValueRecord value{};
    value.value = 12.5;
    std::strcpy(value.db_name, "LAST");
    KelapiDataEvent header{&value, 1, 1, 0, 1, 5};
    raise(KELAPI_EVENT_NEWDATAEX, reinterpret_cast<uintptr_t>(&header), 0);
    m().disconnect();
    boxes->answer_message_box(ui::id::ok, u"Заявка зарегистрирована");
    if (reconnect) {
      client.during_connect = [] { ui::process_pending(); };  // the library's wait keeps the loop running
      login();
      client.during_connect = nullptr;
    }
    ui::process_pending();
    EXPECT_TRUE(boxes->all_used()) << "the transaction's reply was not shown";
    EXPECT_FALSE(m().started()) << "the start of the ended connection was taken for the current one";
    EXPECT_TRUE(client.booked.empty()) << "tables were booked for a start that belongs to an ended connection";
    EXPECT_TRUE(m().tables().trades.empty());
    EXPECT_TRUE(m().tables().orders.empty());
    EXPECT_EQ(m().connected(), reconnect);
    EXPECT_NE(log().find("Client events of a connection that is already over ignored"), std::string::npos);
    if (reconnect) {
      // The current connection's events are handled as before.
      start();
      raise(KELAPI_EVENT_NEWTRADE, 0, 1);
      ui::process_pending();
      EXPECT_TRUE(m().started());
      EXPECT_EQ(m().tables().trades.size(), 1u);
      m().disconnect();
      ui::process_pending();
    }
  }
}

// The library raises events until its uninitialise has stopped its
// threads: a start (the link's or a new trading session's) and a trade that
// come while the disconnect command or a failed connect uninitialises it
// belong to the link that ends there. Handled once the terminal is idle,
// they book nothing (the library would refuse it, and the person would get
// an error box) and leave no row.
TEST_F(LateEvents, EventsRaisedWhileTheLibraryIsUninitialisedLeaveNothingBehind) {
  struct Road {
    const char* name;
    std::function<void()> end;
  };
  const Road roads[] = {
      {"the disconnect command", [this] { m().disconnect(); }},
      {"a failed connect",
       [this] {
         client.connect_result = KELAPI_E_CONNECT_FAILED;
         boxes->answer_message_box(ui::id::ok, u"no server");
         boxes->on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
         EXPECT_FALSE(m().connect_to_server(false));
         client.connect_result = KELAPI_OK;
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    if (!m().connected()) login();
    start();
    ASSERT_TRUE(m().started());
    if (std::string(road.name) == "a failed connect") {
      m().disconnect();
      ui::process_pending();
    }
    client.booked.clear();
    client.during_uninitialize = [] {
      raise_start();
      raise(KELAPI_EVENT_NEWTRADE, 0, 1);
    };
    road.end();
    client.during_uninitialize = nullptr;
    ui::process_pending();
    EXPECT_TRUE(client.booked.empty()) << "a start raised during the uninitialise booked the tables";
    EXPECT_FALSE(m().started());
    EXPECT_TRUE(m().tables().trades.empty());
    EXPECT_TRUE(boxes->all_used());
    for (const auto& a : boxes->asked(ui::ScriptedServices::Asked::Kind::message_box)) {
      EXPECT_NE(a.caption, u"Application Error") << to_narrow(a.text);
    }
  }
}

// A new trading session that begins before the loop handled the earlier
// session's start ends that start: it books nothing (the library refuses
// the bookings of a session whose start has not come) and shows no box.
// The new session's own start books the tables.
TEST_F(LateEvents, TheStartOfATradingSessionAlreadyOverIsDropped) {
  login();
  client.booked.clear();
  client.booking_results["Classes"] = KELAPI_E_START_EVENT_NOT_FIRED;
  raise_start();
  raise(KELAPI_EVENT_NEWSTATUS, 2, 0);
  ui::process_pending();
  EXPECT_TRUE(client.booked.empty()) << "the start of the session that is over booked the tables";
  EXPECT_FALSE(m().started());
  EXPECT_TRUE(boxes->asked(ui::ScriptedServices::Asked::Kind::message_box).empty());
  client.booking_results.clear();
  start();
  EXPECT_TRUE(m().started());
  EXPECT_FALSE(client.booked.empty());
}

// A new trading session that the library begins while the terminal books
// the tables of the earlier session's start (the library then refuses the
// rest of them) ends that start as well: the refusal shows no box, and the
// new session's own start books the tables.
TEST_F(LateEvents, ATradingSessionThatBeginsDuringTheBookingsEndsThemWithoutABox) {
  login();
  client.booked.clear();
  client.booking_results["Transactions"] = KELAPI_E_START_EVENT_NOT_FIRED;
  bool raised = false;
  client.during_booking = [&raised] {
    if (!std::exchange(raised, true)) raise(KELAPI_EVENT_NEWSTATUS, 2, 0);  // on the library's thread
  };
  raise_start();
  ui::process_pending();
  client.during_booking = nullptr;
  EXPECT_TRUE(raised);
  EXPECT_TRUE(boxes->asked(ui::ScriptedServices::Asked::Kind::message_box).empty())
      << to_narrow(boxes->asked(ui::ScriptedServices::Asked::Kind::message_box).front().text);
  EXPECT_FALSE(m().started());
  client.booking_results.clear();
  client.booked.clear();
  start();
  EXPECT_TRUE(m().started());
  EXPECT_EQ(client.booked.size(), 8u);
}

// A failed connect ends its link: what it raised and was not yet handled
// when the connect returned is dropped like what it raised during the wait.
TEST_F(LateEvents, EventsOfAFailedConnectStillQueuedAreDropped) {
  client.connect_result = KELAPI_E_CONNECT_FAILED;
  client.during_connect = [] { raise(KELAPI_EVENT_NEWTRADE, 0, 1); };  // posted, not yet delivered
  boxes->on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  boxes->answer_message_box(ui::id::ok, u"no server");
  EXPECT_FALSE(m().connect_to_server(false));
  ui::process_pending();
  EXPECT_TRUE(boxes->all_used());
  EXPECT_TRUE(m().tables().trades.empty()) << "a trade of the failed connect was kept";
}

// A table handler whose log line opens a box (the log could not be
// written) runs the loop in its middle. An event that the loop delivers
// meanwhile, here a new trading session that empties the tables, waits
// until the handler has finished with the class it is filling.
TEST_F(LateEvents, AnEventDeliveredWhileATableHandlersBoxIsOpenWaitsForTheHandler) {
  login();
  KelapiStartInfo info{};
  info.trade_date = 20240105;
  raise(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
  ui::process_pending();
  const std::filesystem::path log_path = test::test_dir() / "infolog.txt";
  client.edit_securities = [&log_path](KelapiSecurityRecord* r, uint32_t) {
    std::strcpy(r[1].code, "S1");  // logged while the class is being filled
    std::filesystem::remove(log_path);
    std::filesystem::create_directory(log_path);  // the next log line fails
  };
  boxes->while_open = [] {
    raise(KELAPI_EVENT_NEWSTATUS, 2, 0);
    ui::process_pending();
  };
  boxes->answer_message_box(ui::id::ok, u"infolog.txt");
  raise(KELAPI_EVENT_NEWCLASS, 0, 1);
  ui::process_pending();
  EXPECT_TRUE(boxes->all_used()) << "the failed log line opened no box";
  EXPECT_TRUE(m().tables().classes.empty()) << "the new session was handled before the class it came after";
  EXPECT_TRUE(m().connected());
  EXPECT_FALSE(m().started());
  std::filesystem::remove(log_path);
}

// A link that broke leaves the terminal idle while the rows the library
// raised before it noticed still come. When one of them is a class whose log
// line opens a box, a connect that the box's loop starts (the reconnect
// timer falling due, or the Connect command: that box has no owner, so the
// menu stays usable) waits for the handler, where its connect emptied the
// tables under the class being filled.
TEST_F(LateEvents, AConnectStartedWhileATableHandlersBoxIsOpenWaitsForTheHandler) {
  struct Road {
    const char* name;
    bool asks_login;
    std::function<void()> start_connect;
  };
  const Road roads[] = {
      {"the reconnect timer", false, [this] { ui.advance(kReconnectPeriodMs); }},
      {"the Connect command", true,
       [this] { ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::connect); }},
  };
  m().settings().autoreconnect = true;  // no box for the broken link
  login();
  const std::filesystem::path log_path = test::test_dir() / "infolog.txt";
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    reset_log();
    reset_save_failures();
    raise_start();
    ui::process_pending();
    ASSERT_TRUE(m().connected());
    client.edit_securities = [&log_path](KelapiSecurityRecord* r, uint32_t) {
      std::strcpy(r[1].code, "S1");  // logged while the class is being filled
      std::filesystem::remove(log_path);
      std::filesystem::create_directory(log_path);  // the next log line fails
    };
    const int connects = client.connects;
    // Answered by the connect that goes through, in the box or after it.
    if (road.asks_login) boxes->on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
    boxes->while_open = road.start_connect;
    boxes->answer_message_box(ui::id::ok, u"infolog.txt");
    const std::string reason = "Transport error: connection reset by peer";
    raise(KELAPI_EVENT_NEWSTATUS, 1, reinterpret_cast<uintptr_t>(reason.c_str()));
    raise(KELAPI_EVENT_NEWCLASS, 0, 1);
    ui::process_pending();
    client.edit_securities = nullptr;
    EXPECT_FALSE(boxes->while_open) << "the failed log line opened no box";
    EXPECT_EQ(client.connects, connects) << "connected while the class was being filled";
    EXPECT_FALSE(m().connected());
    ASSERT_EQ(m().tables().classes.size(), 1u);
    // Once the handler is over, the next try connects.
    road.start_connect();
    EXPECT_EQ(client.connects, connects + 1);
    EXPECT_TRUE(m().connected());
    EXPECT_TRUE(m().tables().classes.empty()) << "the new connection starts from empty tables";
    EXPECT_TRUE(boxes->all_used());
    std::filesystem::remove(log_path);
  }
}

// The reason of a broken link may hold a line break (the network stack's
// transport errors do); the log keeps it on the line of its time stamp.
TEST_F(LateEvents, AReasonWithALineBreakStaysOnItsLogLine) {
  m().settings().autoreconnect = true;  // no box: the reason goes to the log
  login();
  const std::string reason = "Transport error:\nConnection reset by peer\r\n";
  raise(KELAPI_EVENT_NEWSTATUS, 1, reinterpret_cast<uintptr_t>(reason.c_str()));
  ui::process_pending();
  EXPECT_FALSE(m().connected());
  const std::string text = log();
  EXPECT_NE(text.find(" Transport error: Connection reset by peer.\n"), std::string::npos) << text;
  std::size_t lines = 0, stamped = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    ++lines;
    if (line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ') ++stamped;
    at = end == std::string::npos ? text.size() : end + 1;
  }
  EXPECT_EQ(stamped, lines) << "a log line without its time stamp:\n" << text;
}

}  // namespace
}  // namespace kelda::terminal
