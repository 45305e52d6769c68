// Connecting, the connection's events, disconnecting and the session
// messages, with a stand-in network stack.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <string>

#include "library_fixture.h"
#include "platform/time.h"
#include "messages/records_limits.h"
#include "messages/records_services.h"
#include "testsupport/test_dir.h"
#include "ui/loop.h"
#include "ui/testing.h"

namespace kelda::kelapi::test {
namespace {

class SessionTest : public LibraryTest {
 protected:
  // KelapiConnect on another thread; the test then plays the network.
  std::future<std::pair<KelapiResult, std::string>> connect_async() {
    return std::async(std::launch::async, [] {
      char error[256] = "untouched";
      const KelapiResult r = KelapiConnect("user", "secret", error);
      return std::make_pair(r, std::string(error));
    });
  }
  void start() {
    ASSERT_EQ(init(), KELAPI_OK);
    ASSERT_EQ(connect(), KELAPI_OK);
    open_session();
    describe_market(5, "CLS", {"AAA"}, {"last"});
    end_class_lists();
    ASSERT_EQ(events(KELAPI_EVENT_START).size(), 1u);
  }
};

TEST_F(SessionTest, AFailedStepEndsTheAttemptAtOnceWithItsText) {
  struct Case {
    const char* what;
    void (*arrange)(FakeNet&);
    uint32_t sign_mode;
  };
  const Case cases[] = {
      {"protocol library", [](FakeNet& n) { n.init_result = 0; }, 0},
      {"signing context", [](FakeNet& n) { n.sign_context = 0; }, 1},
      {"connection", [](FakeNet& n) { n.connect_fails = true; }, 0},
      {"character mode", [](FakeNet& n) { n.character_mode_fails = true; }, 0},
  };
  // A step of the stack may fail without a text of its own (a provider
  // plug-in that answers no reason): the caller still gets one to show.
  for (const Case& c : cases) {
    for (const bool with_text : {true, false}) {
      LibraryOptions options = default_options();
      options.connect_timeout_ms = 600000;  // a hang would show as a time-out of the test
      make_library(std::move(options));
      c.arrange(*net);
      net->error_text = with_text ? std::string("failed: ") + c.what : std::string();
      const std::string expected = with_text ? net->error_text : "Connection attempt failed.";
      ASSERT_EQ(init(), KELAPI_OK);
      ASSERT_EQ(KelapiSetTransSignMode(c.sign_mode, nullptr), KELAPI_OK);
      char error[256];
      EXPECT_EQ(KelapiConnect("user", "secret", error), KELAPI_E_CONNECT_FAILED) << c.what;
      EXPECT_EQ(std::string(error), expected) << c.what;
      EXPECT_TRUE(events(KELAPI_EVENT_NEWSTATUS).empty()) << c.what;
      EXPECT_EQ(KelapiDisconnect(), KELAPI_E_NOT_CONNECTED) << c.what;
    }
  }
  // The character mode is set on a live connection, which is closed again.
  const auto calls = net->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "disconnect"), 1);
}

TEST_F(SessionTest, ConnectOnTheUserInterfaceThreadKeepsItsLoopRunning) {
  ui::HeadlessUi ui_session;  // this thread is the user-interface thread
  ASSERT_EQ(init(), KELAPI_OK);
  std::atomic<bool> ran{false};
  std::thread network([&] {
    ASSERT_TRUE(net->wait_connects(1));
    // The network side needs the user-interface thread (a dialog) before
    // the permissions can come.
    EXPECT_TRUE(ui::run_on_ui_thread([&] { ran = true; }));
    const uint32_t permissions = 0;
    net->raise(kNetEventPermissions, &permissions);
  });
  char error[256];
  EXPECT_EQ(KelapiConnect("user", "secret", error), KELAPI_OK) << error;
  network.join();
  EXPECT_TRUE(ran);
}

// The connect's settling pause before it asks the worker keeps the loop
// running as its other waits do, and holds no lock: a reconnect on the
// user-interface thread freezes nothing, and a timer's call to the library
// meanwhile is served.
TEST_F(SessionTest, TheConnectsPauseKeepsTheLoopRunningWithoutTheLock) {
  // Long enough that a loaded machine still runs the loop inside it.
  constexpr uint32_t kPauseMs = 3000 * kelda::test::kSanitizerSlowdown;
  LibraryOptions options = default_options();
  options.connect_settle_ms = kPauseMs;
  make_library(std::move(options));
  ui::HeadlessUi ui_session;  // this thread is the user-interface thread
  ASSERT_EQ(init(), KELAPI_OK);
  const uint32_t began = platform::tick_count();
  uint32_t ran_after_ms = UINT32_MAX;
  int connects_then = -1;
  bool lock_taken = false;
  std::thread network([&] {
    EXPECT_TRUE(ui::run_on_ui_thread([&] {
      ran_after_ms = platform::tick_count() - began;
      connects_then = net->connects();
      // Another thread takes the library lock while the pause lasts.
      auto other = std::async(std::launch::async, [&] { LibraryLock lock(*lib); });
      lock_taken = other.wait_for(std::chrono::milliseconds(kelda::test::patience_ms())) ==
                   std::future_status::ready;
    }));
    ASSERT_TRUE(net->wait_connects(1));
    const uint32_t permissions = 0;
    net->raise(kNetEventPermissions, &permissions);
  });
  char error[256];
  EXPECT_EQ(KelapiConnect("user", "secret", error), KELAPI_OK) << error;
  network.join();
  EXPECT_LT(ran_after_ms, kPauseMs) << "the loop ran during the pause";
  EXPECT_EQ(connects_then, 0) << "the work ran before the worker was asked to connect";
  EXPECT_TRUE(lock_taken);
}

// During a connect the worker holds the library lock while the provider
// asks its question on the user-interface thread. A timer that falls due in
// that thread's loop first and calls the library waits for the lock with the
// loop running, so the question is answered and both go on.
TEST_F(SessionTest, ACallOfATimerDuringAConnectsQuestionLetsTheQuestionBeAnswered) {
  ui::HeadlessUi ui_session;  // this thread is the user-interface thread
  ASSERT_EQ(init(), KELAPI_OK);
  constexpr auto kTimerDue = ui::wm::app + 74;
  bool timer_ran = false;
  KelapiResult timer_result = KELAPI_OK;
  ui::MessageFilterToken timer = ui::add_message_filter([&](ui::Message& m) {
    if (m.message != kTimerDue) return false;
    timer_result = KelapiSetClassFilterEx(1, 0, nullptr, 0, nullptr);
    timer_ran = true;
    return true;
  });
  platform::Event answered{platform::Event::Reset::manual};
  bool answered_in_time = false;
  std::thread asker;
  net->during_connect = [&] {
    ASSERT_TRUE(ui::post_thread_message(ui::ui_thread_id(), kTimerDue, 0, 0));
    asker = std::thread([&] { EXPECT_TRUE(ui::run_on_ui_thread([&] { answered.set(); })); });
    platform::Waitable* question[] = {&answered};
    answered_in_time =
        platform::wait_any(question, kelda::test::patience_ms()).status == platform::WaitStatus::signaled;
  };
  std::thread network([&] {
    ASSERT_TRUE(net->wait_connects(1));
    const uint32_t permissions = 0;
    net->raise(kNetEventPermissions, &permissions);
  });
  char error[256];
  EXPECT_EQ(KelapiConnect("user", "secret", error), KELAPI_OK) << error;
  network.join();
  asker.join();
  EXPECT_TRUE(answered_in_time) << "the question was answered while the worker held the lock";
  EXPECT_TRUE(timer_ran);
  EXPECT_NE(timer_result, KELAPI_OK) << "no start event yet";
}

// The provider asks from the worker itself, as a dialog of a provider does,
// and a timer and a menu command fall due inside the question's own loop,
// before the person answers: their calls cannot wait for the lock (the
// worker gives it back only once the question has returned, which is only
// once they have), so they are refused at once and the question is answered.
TEST_F(SessionTest, ACallMadeInsideAConnectsQuestionIsRefusedAtOnce) {
  ui::HeadlessUi ui_session;  // this thread is the user-interface thread
  ASSERT_EQ(init(), KELAPI_OK);
  constexpr auto kTimerDue = ui::wm::app + 75;
  constexpr auto kMenuCommand = ui::wm::app + 76;
  constexpr auto kAnswer = ui::wm::app + 77;
  constexpr auto kReconnect = ui::wm::app + 78;
  struct Call {
    UINT message;
    std::function<KelapiResult()> call;
    KelapiResult expected;
    KelapiResult result = KELAPI_OK;
    uint32_t took_ms = UINT32_MAX;
  };
  char reconnect_error[256] = "untouched";
  Call calls[] = {
      {kTimerDue, [] { return KelapiSetClassFilterEx(1, 0, nullptr, 0, nullptr); }, KELAPI_E_NOT_CONNECTED},
      {kMenuCommand, [] { return KelapiBookTrades(); }, KELAPI_E_NOT_CONNECTED},
      // A connect is one of the connect's own answers, with its reason.
      {kReconnect, [&] { return KelapiConnect("user", "secret", reconnect_error); }, KELAPI_E_CONNECT_FAILED},
  };
  bool answered = false;
  ui::MessageFilterToken filter = ui::add_message_filter([&](ui::Message& m) {
    if (m.message == kAnswer) answered = true;
    for (Call& c : calls) {
      if (m.message != c.message) continue;
      const uint32_t began = platform::tick_count();
      c.result = c.call();
      c.took_ms = platform::tick_count() - began;
    }
    return m.message == kAnswer || m.message == kTimerDue || m.message == kMenuCommand || m.message == kReconnect;
  });
  bool question_ended = false;
  // A call that waits for the lock inside the question never returns: the
  // test then ends with that, rather than waiting for good.
  platform::Event over{platform::Event::Reset::manual};
  std::thread watchdog([&] {
    platform::Waitable* done[] = {&over};
    if (platform::wait_any(done, kelda::test::patience_ms()).status == platform::WaitStatus::signaled) return;
    std::fprintf(stderr, "a call made inside the connect's question has not returned\n");
    std::abort();
  });
  net->during_connect = [&] {
    EXPECT_TRUE(ui::run_on_ui_thread([&] {
      for (const Call& c : calls) ui::post_thread_message(ui::ui_thread_id(), c.message, 0, 0);
      ui::post_thread_message(ui::ui_thread_id(), kAnswer, 0, 0);
      question_ended = ui::run_loop_until([&] { return answered; }) && answered;
    }));
  };
  std::thread network([&] {
    ASSERT_TRUE(net->wait_connects(1));
    const uint32_t permissions = 0;
    net->raise(kNetEventPermissions, &permissions);
  });
  char error[256];
  EXPECT_EQ(KelapiConnect("user", "secret", error), KELAPI_OK) << error;
  network.join();
  over.set();
  watchdog.join();
  EXPECT_TRUE(question_ended) << "the person's answer ended the question";
  for (const Call& c : calls) {
    EXPECT_EQ(c.result, c.expected) << "message " << c.message;
    // A call that waited for the connect would never return (the connect
    // waits for the question): the bound only stands above a loaded machine.
    EXPECT_LT(c.took_ms, static_cast<uint32_t>(kelda::test::patience_ms(std::chrono::milliseconds(5000))))
        << "message " << c.message;
  }
  EXPECT_STREQ(reconnect_error, "A connection attempt is already under way.");
}

// A stop from another thread that lands between the permissions and the
// end of the connect call ends the call with a reason, as every failed call
// has one.
TEST_F(SessionTest, AStopBetweenThePermissionsAndTheEndOfConnectGivesTheCallItsReason) {
  struct Case {
    const char* what;
    KelapiResult (*stop)();
    const char* reason;
  };
  const Case cases[] = {
      {"disconnect", &KelapiDisconnect,
       "KelapiConnect was ended by the caller: KelapiDisconnect ended the connection."},
      {"uninitialise", &KelapiUninitialize,
       "KelapiConnect was ended by the caller: KelapiUninitialize ended the connection attempt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_library(default_options());
    ASSERT_EQ(init(), KELAPI_OK);
    auto result = connect_async();
    ASSERT_TRUE(net->wait_connects(1));
    {
      // The call takes the lock back only after the stop has run.
      LibraryLock lock(*lib);
      const uint32_t permissions = 0;
      EXPECT_EQ(net->raise(kNetEventPermissions, &permissions), 0);
      EXPECT_EQ(c.stop(), KELAPI_OK);
    }
    const auto [code, text] = result.get();
    EXPECT_EQ(code, KELAPI_E_CONNECT_FAILED);
    EXPECT_EQ(text, c.reason);
  }
}

TEST_F(SessionTest, TheCipherProviderDecidesWhatConnectPasses) {
  kelda::test::write_file_bytes("settings.ini", "[connect]\r\nauth-name=desk7\r\n");
  ASSERT_EQ(init(), KELAPI_OK);
  ASSERT_EQ(connect(), KELAPI_OK);
  NetConnectParams p = net->last_params();
  EXPECT_EQ(p.cipher_kind, 4u);
  EXPECT_EQ(p.cipher_path, "settings.ini");
  const NetCredentials c = net->last_credentials();
  EXPECT_EQ(c.version, 1u);
  EXPECT_STREQ(c.user, "user");
  EXPECT_STREQ(c.password, "secret");
  EXPECT_STREQ(c.auth_name, "desk7");

  ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);
  net->provider = "NullCipher";
  ASSERT_EQ(connect(), KELAPI_OK);
  p = net->last_params();
  EXPECT_EQ(p.cipher_kind, 2u);
  EXPECT_EQ(p.cipher_path, "provider.ini");
  EXPECT_EQ(net->last_credentials().version, 0u) << "no credentials for another provider";
  const auto params = net->connection_params();
  ASSERT_GE(params.size(), 2u);
  EXPECT_EQ(params[0], (std::pair<uint32_t, uint32_t>{8, 0}));
  EXPECT_EQ(params[1], (std::pair<uint32_t, uint32_t>{7, 0}));
}

TEST_F(SessionTest, PermissionsThatNeverComeEndInATimeOut) {
  LibraryOptions options = default_options();
  options.connect_timeout_ms = 50;
  make_library(std::move(options));
  ASSERT_EQ(init(), KELAPI_OK);
  char error[256];
  EXPECT_EQ(KelapiConnect("user", "secret", error), KELAPI_E_CONNECT_FAILED);
  EXPECT_STREQ(error, "KelapiConnect timeout (1 minutes)\n");
  const auto calls = net->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "disconnect"), 1);
  // Events of the abandoned connection are refused.
  EXPECT_EQ(net->raise(kNetEventPermissions, &calls), -1);
  EXPECT_EQ(KelapiDisconnect(), KELAPI_E_NOT_CONNECTED);
  EXPECT_TRUE(events(KELAPI_EVENT_NEWSTATUS).empty());
}

TEST_F(SessionTest, OneConnectAtATime) {
  ASSERT_EQ(init(), KELAPI_OK);
  auto first = connect_async();
  ASSERT_TRUE(net->wait_connects(1));
  char error[256];
  EXPECT_EQ(KelapiConnect("user", "secret", error), KELAPI_E_CONNECT_FAILED)
      << "a second call while the first waits for its connection: nothing is connected yet";
  EXPECT_STREQ(error, "A connection attempt is already under way.");
  const uint32_t permissions = 0;
  EXPECT_EQ(net->raise(kNetEventPermissions, &permissions), 0);
  EXPECT_EQ(first.get().first, KELAPI_OK);
  EXPECT_EQ(net->connects(), 1) << "no second connection left open behind the first";
}

TEST_F(SessionTest, AConnectCommandThatOutlivedItsCallOpensNoConnection) {
  // The worker may take a connect command only after its call has ended (a
  // time-out) or after the library was uninitialised meanwhile.
  for (const bool uninitialise : {false, true}) {
    make_library(default_options());
    ASSERT_EQ(init(), KELAPI_OK);
    if (uninitialise) {
      ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
    }
    ASSERT_TRUE(lib->post_command(kCommandConnect, 0));
    lib.reset();  // the worker serves what is queued before it quits
    EXPECT_EQ(net->connects(), 0) << uninitialise;
  }
}

TEST_F(SessionTest, ALinkBrokenWhileConnectingEndsTheCallWithTheReason) {
  ASSERT_EQ(init(), KELAPI_OK);
  auto result = connect_async();
  ASSERT_TRUE(net->wait_connects(1));
  net->last_error_text = "Transport level error:\nno route";
  EXPECT_EQ(net->raise(kNetEventClosed), 0);
  const auto [code, text] = result.get();
  EXPECT_EQ(code, KELAPI_E_CONNECT_FAILED);
  EXPECT_EQ(text, "Transport level error:\nno route");
  EXPECT_TRUE(events(KELAPI_EVENT_NEWSTATUS).empty());
}

TEST_F(SessionTest, ABrokenLinkRaisesTheStatusEventAndConnectingAgainWorks) {
  ASSERT_EQ(init(), KELAPI_OK);
  for (const std::string reason : {"socket closed", ""}) {
    ASSERT_EQ(connect(), KELAPI_OK) << reason;
    net->last_error_text = reason;
    EXPECT_EQ(net->raise(kNetEventClosed), 0);
    const auto status = events(KELAPI_EVENT_NEWSTATUS);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().wparam, 1u);
    EXPECT_EQ(status.back().text, reason.empty() ? "Connection was broken!" : reason);
    EXPECT_EQ(net->raise(kNetEventClosed), -1) << "the closed connection is no longer the library's";
  }
  EXPECT_EQ(events(KELAPI_EVENT_NEWSTATUS).size(), 2u);
  ASSERT_EQ(connect(), KELAPI_OK);
  EXPECT_EQ(net->raise_stale(kNetEventClosed), -1);
  EXPECT_EQ(KelapiDisconnect(), KELAPI_OK);
  EXPECT_EQ(events(KELAPI_EVENT_NEWSTATUS).size(), 2u) << "a requested disconnect raises no status event";
  EXPECT_EQ(net->sent(0x4E).size(), 1u) << "the logout goes before the disconnect";
}

// Every message, the logout included, is sent under the library lock: were
// the server to read nothing, a send that waits for room in the full send
// queue would hold every export.
TEST_F(SessionTest, NoSendWaitsForRoomInTheSendQueue) {
  const struct {
    const char* what;
    KelapiResult (*stop)();
  } stops[] = {{"disconnect", &KelapiDisconnect}, {"uninitialise", &KelapiUninitialize}};
  for (const auto& c : stops) {
    net->clear_sent();
    ASSERT_EQ(init(), KELAPI_OK) << c.what;
    ASSERT_EQ(connect(), KELAPI_OK) << c.what;
    ASSERT_FALSE(net->sent().empty()) << c.what;
    for (const auto& m : net->sent()) {
      EXPECT_EQ(m.send_wait_ms, 0) << c.what << ": message " << m.id << " may wait under the library lock";
    }
    ASSERT_EQ(c.stop(), KELAPI_OK) << c.what;
    if (c.stop == &KelapiDisconnect) {
      ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
    }
    const auto logout = net->sent(0x4E);
    ASSERT_EQ(logout.size(), 1u) << c.what;
    EXPECT_EQ(logout[0].send_wait_ms, 0) << c.what;
  }
}

TEST_F(SessionTest, EveryMessageOfABurstAfterAReconnectIsHandled) {
  ASSERT_EQ(init(), KELAPI_OK);
  ASSERT_EQ(connect(), KELAPI_OK);
  open_session();
  {
    // A message is stored while the receive thread waits for the lock, and
    // the link goes before it is handled.
    LibraryLock lock(*lib);
    net->deliver(0x803C, class_description(1, "OLD"));
    ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);
  }
  ASSERT_EQ(connect(), KELAPI_OK);
  for (int round = 0; round < 20; ++round) {
    net->deliver(0x803C, class_description(10 + round, ("N" + std::to_string(round)).c_str()));
  }
  ASSERT_TRUE(net->wait_handled());
  LibraryLock lock(*lib);
  EXPECT_EQ(lib->classes.size(), 20u);
  EXPECT_EQ(lib->classes.find_by_code("N19"), 19);
}

TEST_F(SessionTest, EveryStoredMessageIsHandledWhetherTheReceiveThreadSleepsOrRuns) {
  // Bursts of different lengths, each handled before the next or while
  // another thread stores more, so that the pending count both comes down to
  // zero between stores (the receive thread must be woken) and stays above
  // it while stores come (it must not be left asleep). A store the library
  // never takes leaves the wait for every message handled to time out.
  ASSERT_EQ(init(), KELAPI_OK);
  ASSERT_EQ(connect(), KELAPI_OK);
  open_session();
  int code = 0;
  auto store = [&](int n) {
    for (int i = 0; i < n; ++i, ++code) {
      net->deliver(0x803C, class_description(code, ("C" + std::to_string(code)).c_str()));
    }
  };
  for (int round = 0; round < 60; ++round) {
    store(1 + round % 4);
    if (round % 3 == 0) {
      ASSERT_TRUE(net->wait_handled()) << "round " << round;
    }
  }
  std::atomic<int> second{0};
  std::thread other([&] {
    for (int i = 0; i < 100; ++i) {
      net->deliver(0x803C, class_description(1000 + i, ("D" + std::to_string(i)).c_str()));
      second.fetch_add(1);
    }
  });
  store(100);
  other.join();
  ASSERT_TRUE(net->wait_handled());
  EXPECT_EQ(second.load(), 100);
}

TEST_F(SessionTest, TheConnectionIsAnnouncedToTheServer) {
  ASSERT_EQ(init(), KELAPI_OK);
  ASSERT_EQ(KelapiSetLanguage(7, 2), KELAPI_OK);
  const uint32_t mode = 1004;
  ASSERT_EQ(KelapiSetApplicationMode(&mode), KELAPI_OK);
  ASSERT_EQ(connect(), KELAPI_OK);
  EXPECT_EQ(KelapiSetLanguage(1, 1), KELAPI_E_ALREADY_CONNECTED);
  EXPECT_EQ(KelapiSetApplicationMode(&mode), KELAPI_E_ALREADY_CONNECTED);

  const auto language = net->sent(0x91);
  ASSERT_EQ(language.size(), 1u);
  EXPECT_EQ(language[0].as<Msg0091_Language>().language, 7);
  EXPECT_EQ(language[0].as<Msg0091_Language>().sub_language, 2);
  const auto limits = net->sent(0x8008);
  ASSERT_EQ(limits.size(), 1u);
  EXPECT_EQ(limits[0].as<Msg8008_LimitStartWord>().value, 255);
  const auto report = net->sent(0x1A);
  ASSERT_EQ(report.size(), 20u) << "19 pairs without VERSION, then the empty end";
  EXPECT_STREQ(report.front().as<Msg001A_EnvironmentPair>().name, "LOCAL_TIME");
  EXPECT_STREQ(report[13].as<Msg001A_EnvironmentPair>().name, "HOST IP-ADDRESS");
  EXPECT_STREQ(report[13].as<Msg001A_EnvironmentPair>().value, "10.0.0.5");
  EXPECT_STREQ(report.back().as<Msg001A_EnvironmentPair>().name, "");

  open_session();
  const auto answer = net->sent(0xA5);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].as<Msg00A5_SessionAnswer>().application_mode, 1004);

  // A later initialise speaks the default language again.
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  ASSERT_EQ(init(), KELAPI_OK);
  net->clear_sent();
  ASSERT_EQ(connect(), KELAPI_OK);
  EXPECT_EQ(net->sent(0x91).at(0).as<Msg0091_Language>().language, 25);
}

TEST_F(SessionTest, TheReportGivesTheLocalTimeOfTheEstablishedConnection) {
  LibraryOptions options = default_options();
  auto clock = std::make_shared<std::atomic<uint16_t>>(4);  // the minute
  options.local_time = [clock] { return SYSTEMTIME{2024, 3, 5, 15, 9, clock->load(), 7, 0}; };
  make_library(std::move(options));
  ASSERT_EQ(init(), KELAPI_OK);
  auto connected = connect_async();
  ASSERT_TRUE(net->wait_connects(1));
  clock->store(5);  // a minute passes before the server's permissions come
  const uint32_t permissions = 0xC000;
  net->raise(kNetEventPermissions, &permissions);
  ASSERT_EQ(connected.get().first, KELAPI_OK);
  const auto report = net->sent(0x1A);
  ASSERT_FALSE(report.empty());
  EXPECT_STREQ(report.front().as<Msg001A_EnvironmentPair>().name, "LOCAL_TIME");
  EXPECT_STREQ(report.front().as<Msg001A_EnvironmentPair>().value, "Fri Mar 2024 09:05:07");
}

TEST_F(SessionTest, ANewTradingSessionStartsOver) {
  start();
  ASSERT_EQ(KelapiBookClasses(), KELAPI_OK);
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWCLASS, 1));
  Msg0022_TradingSession next{};
  std::strcpy(next.key, "KEY2");
  next.trade_date = 20240108;
  net->deliver(0x22, next);
  ASSERT_TRUE(net->wait_handled());
  const auto status = events(KELAPI_EVENT_NEWSTATUS);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].wparam, 2u);
  EXPECT_EQ(status[0].lparam, 0u);
  // The journal starts anew for the new day.
  const std::string journal = kelda::test::read_file_bytes("info.log");
  ASSERT_GE(journal.size(), 20u);
  uint32_t date;
  std::memcpy(&date, journal.data() + 16, 4);
  EXPECT_EQ(date, 20240108u);
  EXPECT_EQ(journal[20], 6) << "the trading-session key comes first";
  EXPECT_EQ(std::string(journal.data() + 21), "KEY2");

  // The class is confirmed again (same versions: only its server ids are
  // refreshed) and the start comes again.
  net->clear_sent();
  net->deliver(0x803C, class_description(5, "CLS"));
  ASSERT_TRUE(net->wait_handled());
  confirm_securities({1000});
  end_class_lists();
  const auto starts = events(KELAPI_EVENT_START);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].start.trade_date, 20240108u);
  EXPECT_STREQ(starts[1].start.trading_session, "KEY2");
  EXPECT_EQ(KelapiBookClasses(), KELAPI_OK) << "the booked flags went with the old session";
}

TEST_F(SessionTest, ClassesAreAnnouncedWhenBookedAndWhenTheyCompleteLater) {
  ASSERT_EQ(init(), KELAPI_OK);
  ASSERT_EQ(connect(), KELAPI_OK);
  EXPECT_EQ(KelapiBookClasses(), KELAPI_E_START_EVENT_NOT_FIRED);
  open_session();
  describe_market(5, "CLS", {"AAA"}, {"last"});
  end_class_lists();
  ASSERT_EQ(KelapiBookClasses(), KELAPI_OK);
  EXPECT_EQ(KelapiBookClasses(), KELAPI_E_ALREADY_BOOKED) << "also before the worker has served the first";
  ASSERT_TRUE(wait_events(KELAPI_EVENT_NEWCLASS, 1));
  describe_market(6, "NEW", {"BBB"}, {"last"});  // its NEWCLASS comes as it completes
  const auto announced = events(KELAPI_EVENT_NEWCLASS);
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[0].lparam, 1u);
  EXPECT_EQ(announced[1].lparam, 2u);
}

TEST_F(SessionTest, TheCharacterModeFollowsTheServersWord) {
  ASSERT_EQ(init(), KELAPI_OK);
  ASSERT_EQ(connect(), KELAPI_OK);
  for (int32_t word : {0x800, 0x800, 0x1}) net->deliver(0x85, Msg0085_CharacterMode{word});
  ASSERT_TRUE(net->wait_handled());
  const auto params = net->connection_params();
  ASSERT_EQ(params.size(), 5u) << "the repeated word changes nothing";
  EXPECT_EQ(params[2], (std::pair<uint32_t, uint32_t>{9, 0})) << "the send wait, set at the connect";
  EXPECT_EQ(params[3], (std::pair<uint32_t, uint32_t>{7, 1}));
  EXPECT_EQ(params[4], (std::pair<uint32_t, uint32_t>{7, 0}));
}

}  // namespace
}  // namespace kelda::kelapi::test
