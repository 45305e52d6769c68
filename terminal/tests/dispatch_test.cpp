// Marshalling and dispatch of client events with a stand-in library: events
// that arrive while a connect waits are handled after it, the copy rules,
// the status event's two kinds, the tables' order and value handlers, and
// the margin library's parameter callback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <string>

#include "testsupport/sanitizers.h"
#if defined(KELDA_TEST_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include "fake_client.h"
#include "fake_terminal.h"
#include "pumping_boxes.h"
#include "terminal/exit_signals.h"
#include "terminal/login_dialog.h"
#include "terminal/market_windows.h"
#include "terminal/trade_windows.h"
#include "terminal/window_protocol.h"
#include "terminal/profile.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/menu.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

class TerminalDispatch : public FakeTerminalTest<::testing::Test, FakeClient, 100u> {
 protected:
  void post(uint32_t code, uintptr_t w, uintptr_t l) {
    DataFeedManager::on_client_event(code, w, l);
    ui::process_pending();
  }
  void login() {
    ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
    ASSERT_TRUE(m().connect_to_server(false));
  }
  void start() {
    KelapiStartInfo info{};
    info.trade_date = 20240105;
    post(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
    post(KELAPI_EVENT_NEWCLASS, 0, 1);
  }
};

// A library that cannot start on the work folder (another program holds it):
// the box gives the reason, and so does the log, where it is read later.
TEST_F(TerminalDispatch, AnInitialisationRefusedIsToldInTheBoxAndInTheLog) {
  client.initialize_result = static_cast<KelapiResult>(0x80070020u);
  client.error_desc = "Work folder in use: /home/trader/work";
  ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  EXPECT_FALSE(m().connect_to_server(false));
  EXPECT_FALSE(m().connected());
  const auto& boxes = ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"Work folder in use: /home/trader/work"), std::u16string::npos);
  EXPECT_NE(log().find("ERROR: KelapiInitializeEx3 failed: Work folder in use: /home/trader/work"), std::string::npos)
      << log();
}

TEST_F(TerminalDispatch, EventsPostedWhileTheConnectWaitsAreHandledAfterIt) {
  client.during_connect = [] {
    KelapiStartInfo info{};
    info.trade_date = 20240105;
    DataFeedManager::on_client_event(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
    ui::process_pending();  // the library's wait keeps the loop running
  };
  login();
  ui::process_pending();
  EXPECT_TRUE(m().connected());
  EXPECT_TRUE(m().started()) << "the start event was not lost to the connect's clearing";
  EXPECT_EQ(m().trade_date_text(), "05.01.2024");
}

TEST_F(TerminalDispatch, TablesKeepOrdersInPlaceAndValuesByName) {
  login();
  start();
  ASSERT_NE(m().tables().find_class("TQBR"), nullptr);
  EXPECT_EQ(client.filters, 1);
  post(KELAPI_EVENT_NEWORDER, 0, 7);
  const KelapiOrderRecord* held = m().tables().orders.at(0).get();
  post(KELAPI_EVENT_NEWORDER, 0, 107);  // the same order (row 8) again
  ASSERT_EQ(m().tables().orders.size(), 1u);
  EXPECT_EQ(m().tables().orders.at(0).get(), held);
  EXPECT_EQ(held->quantity, 107);
  post(KELAPI_EVENT_NEWTRADE, 0, 1);
  post(KELAPI_EVENT_NEWTRADE, 0, 1);
  EXPECT_EQ(m().tables().trades.size(), 2u) << "trades are never replaced";

  KelapiValueRecord values[2] = {};
  values[0].value = 12.5;
  std::strcpy(values[0].db_name, "last");
  values[1].value = 1.0;
  std::strcpy(values[1].db_name, "NOSUCH");
  KelapiDataEvent header{values, 2, 1, 0, 1, 5};
  post(KELAPI_EVENT_NEWDATAEX, reinterpret_cast<uintptr_t>(&header), 0);
  const SecurityRecord* sec = m().tables().find_security(1, 5);
  ASSERT_NE(sec, nullptr);
  EXPECT_EQ(sec->values.at(1), 12.5);
  const int32_t last = MarginBinding::find_param_column("LAST");
  EXPECT_EQ(MarginBinding::get_param_value(1, 5, last), 12.5);
  EXPECT_EQ(MarginBinding::get_param_value(1, 6, last), 0.0);
  EXPECT_EQ(MarginBinding::get_param_value(9, 5, last), 0.0) << "an unknown class is missing, not a price";
  KelapiDataEvent empty{nullptr, 0, 2, 0, 1, 5};
  post(KELAPI_EVENT_NEWDATAEX, reinterpret_cast<uintptr_t>(&empty), 0);
}

// The margin library asks for a parameter's column once and keeps the answer
// for the life of the process: after a new session, whose class announces its
// parameters in another order, the number it holds still reads that parameter.
TEST_F(TerminalDispatch, AParameterColumnTheMarginLibraryKeepsOutlivesANewSession) {
  login();
  start();
  const int32_t last = MarginBinding::find_param_column("LAST");
  const int32_t bid = MarginBinding::find_param_column("BID");
  ASSERT_GE(last, 0);
  ASSERT_GE(bid, 0);
  post(KELAPI_EVENT_NEWSTATUS, 2, 0);  // a new session clears the tables
  ASSERT_TRUE(m().tables().classes.empty());
  client.edit_params = [](KelapiClassParamRecord* r, uint32_t count) { std::reverse(r, r + count); };
  start();
  KelapiValueRecord values[2] = {};
  std::strcpy(values[0].db_name, "LAST");
  values[0].value = 101.5;
  std::strcpy(values[1].db_name, "BID");
  values[1].value = 99.25;
  KelapiDataEvent header{values, 2, 1, 0, 1, 5};
  post(KELAPI_EVENT_NEWDATAEX, reinterpret_cast<uintptr_t>(&header), 0);
  EXPECT_EQ(MarginBinding::find_param_column("LAST"), last);
  EXPECT_EQ(MarginBinding::get_param_value(1, 5, last), 101.5) << "the kept number reads another parameter";
  EXPECT_EQ(MarginBinding::get_param_value(1, 5, bid), 99.25);
}

TEST_F(TerminalDispatch, NewSessionClearsTablesAndStaysConnected) {
  login();
  start();
  post(KELAPI_EVENT_NEWSTATUS, 2, 0);
  EXPECT_TRUE(m().connected());
  EXPECT_FALSE(m().started());
  EXPECT_TRUE(m().tables().classes.empty());
  EXPECT_NE(log().find("Received new session event."), std::string::npos);
}

TEST_F(TerminalDispatch, ABrokenLinkWithoutAutoreconnectShowsTheReasonAndAsksToLogInAgain) {
  login();
  start();
  ui.script().answer_message_box(ui::id::ok);
  ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::cancel); });
  post(KELAPI_EVENT_NEWSTATUS, 1, 0);  // a null text arrives as an empty one
  EXPECT_FALSE(m().connected());
  const auto boxes = ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Connection broken");
  EXPECT_EQ(boxes[0].text, u"");
  EXPECT_EQ(ui.script().asked(ui::ScriptedServices::Asked::Kind::modal_dialog).size(), 2u);
  EXPECT_TRUE(ui.script().all_used());
}

TEST_F(TerminalDispatch, MinuteBarsNeverReachTheUserInterfaceThread) {
  login();
  ui::process_pending();
  m().batch = false;
  post(KELAPI_EVENT_NEWMINUTES, 1, 1);
  EXPECT_FALSE(m().batch);
  post(KELAPI_EVENT_NEWTRADE, 0, 1);
  EXPECT_TRUE(m().batch);
}

// Only WM_USER + 1 to WM_USER + 499 reach the dispatcher: WM_USER itself and
// the messages above the range are the frame's own. Records, texts and value
// arrays the library hands over null or empty arrive as nothing, an empty
// text and an empty array.
TEST_F(TerminalDispatch, TheFramesEventRangeAndNullOrEmptyCopies) {
  login();
  ui::process_pending();
  const ui::Hwnd frame = app->frame()->hwnd();
  struct Case {
    UINT message;
    bool event;
  };
  for (const Case c : {Case{kClientEventBase, false}, Case{kClientEventBase + 4, true},
                       Case{kClientEventBase + kClientEventLast, true}, Case{kClientEventBase + kClientEventLast + 20, false}}) {
    m().batch = false;
    ui::send_message(frame, c.message, 0, 0);
    EXPECT_EQ(m().batch, c.event) << "message " << c.message;
  }
  post(KELAPI_EVENT_KILLMONEYLIMIT, 0, 0);
  post(KELAPI_EVENT_KILLDEPOLIMIT, 0, 0);
  post(KELAPI_EVENT_DLIFILE, 3, 0);  // finished, no text copied
  KelapiDataEvent none{nullptr, 0, 1, 0, 1, 5};
  post(KELAPI_EVENT_NEWDATAEX, reinterpret_cast<uintptr_t>(&none), 0);
  ui.script().answer_message_box(ui::id::ok);
  post(KELAPI_EVENT_TRANSREPLY, 3, 0);
  const auto boxes = ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Результат транзакции");
  EXPECT_EQ(boxes[0].text, u"");
  EXPECT_TRUE(m().connected());
}

// A class announced again under a code already held (here under another
// number) is refused with its log line: the held class, its securities, the
// value table and the filters stay as they were.
TEST_F(TerminalDispatch, AClassOfACodeAlreadyHeldIsRefused) {
  login();
  start();
  const ClassRecord* held = m().tables().find_class("TQBR");
  ASSERT_NE(held, nullptr);
  const std::size_t classes = m().tables().classes.size();
  const std::size_t securities = held->securities.size();
  const int filters = client.filters;
  post(KELAPI_EVENT_NEWCLASS, 0, 2);
  EXPECT_NE(log().find("ERROR: This class already exists."), std::string::npos) << log();
  EXPECT_EQ(m().tables().classes.size(), classes);
  EXPECT_EQ(m().tables().find_class("TQBR"), held);
  EXPECT_EQ(held->securities.size(), securities);
  EXPECT_EQ(client.filters, filters);
}

TEST_F(TerminalDispatch, MenuRulesAndTheFilterTimerRunOnce) {
  const ui::Hwnd frame = app->frame()->hwnd();
  auto greyed = [&](UINT command) {
    return (ui::get_menu_state(frame_menu(frame), command, ui::mf::by_command) & ui::mf::grayed) != 0;
  };
  EXPECT_TRUE(greyed(cmd::new_order));
  login();
  EXPECT_TRUE(greyed(cmd::current_params)) << "not before the start event";
  start();
  EXPECT_FALSE(greyed(cmd::current_params));
  EXPECT_TRUE(greyed(cmd::new_order)) << "no class offers new orders";
  EXPECT_FALSE(greyed(cmd::trades));

  const int before = client.filters;
  ui::set_timer(frame, kFilterTimer, 5000);
  ui.advance(5000);
  EXPECT_EQ(client.filters, before + 1);
  ui.advance(5000);
  EXPECT_EQ(client.filters, before + 1) << "timer 2 is killed when it fires";
}

// The lists a class filter sends: with the global filter on, exactly the
// global lists (window requests and margin needs stay out); with it off,
// the window's lists followed by the margin needs they lack, each number once.
class FilterRecordingClient : public FakeClient {
 public:
  std::vector<int16_t> params;
  std::vector<uint32_t> secs;
  KelapiResult set_class_filter(uint32_t c, uint32_t np, const int16_t* p, uint32_t ns, const uint32_t* s) override {
    params.assign(p, p + np);
    secs.assign(s, s + ns);
    return FakeClient::set_class_filter(c, np, p, ns, s);
  }
};

class TerminalClassFilter : public FakeTerminalTest<::testing::Test, FilterRecordingClient> {};

TEST_F(TerminalClassFilter, TheGlobalFilterAloneOrTheWindowsAndMarginListsEachNumberOnce) {
  ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  ASSERT_TRUE(m().connect_to_server(false));
  KelapiStartInfo info{};
  info.trade_date = 20240105;
  DataFeedManager::on_client_event(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
  DataFeedManager::on_client_event(KELAPI_EVENT_NEWCLASS, 0, 1);
  ui::process_pending();
  ClassRecord* cls = m().tables().find_class("TQBR");
  ASSERT_NE(cls, nullptr);
  m().set_current_filter_lists(*cls, {4}, {9});
  m().set_window_filter_lists(*cls, {1, 2}, {5, 6});
  m().set_margin_filter_lists(*cls, {2, 3}, {6, 7});
  struct Case {
    int global_filter;
    std::vector<int16_t> params;
    std::vector<uint32_t> secs;
  };
  for (const Case& c : {Case{1, {4}, {9}}, Case{0, {1, 2, 3}, {5, 6, 7}}}) {
    SCOPED_TRACE(c.global_filter);
    m().settings().global_filter = c.global_filter;
    EXPECT_EQ(m().apply_class_filter(*cls), KELAPI_OK);
    EXPECT_EQ(client.params, c.params);
    EXPECT_EQ(client.secs, c.secs);
  }
  EXPECT_NE(log().find("KelapiSetClassFilterEx(TQBR) succeeded (nsecs=3, npars=3)."), std::string::npos) << log();
}

class PortfolioProbe : public TerminalWindow {
 public:
  explicit PortfolioProbe(std::vector<std::string>& seen) : TerminalWindow(kind::portfolio), seen_(seen) {}
  void on_margin_row(const std::string& firm, const std::string& client, bool added) override {
    seen_.push_back((added ? "+" : "-") + firm + "/" + client);
  }

 private:
  std::vector<std::string>& seen_;
};

TEST_F(TerminalDispatch, MarginRowsCountTheirLimitsAndTellThePortfolio) {
  std::vector<std::string> seen;
  register_window_kind({kind::portfolio, cmd::portfolio, true, "p", {},
                        [&seen] { return std::make_unique<PortfolioProbe>(seen); }});
  app->frame()->view().create_window_for_command(cmd::portfolio);
  MarginBinding& margin = m().margin();
  margin.register_client("F2", "C", true);
  margin.register_client("F1", "C", true);
  margin.register_client("F1", "C", true);
  ASSERT_EQ(margin.row_count(), 2);
  EXPECT_EQ(margin.find_row("F1", "C"), 0) << "rows are sorted by firm, then client";
  EXPECT_EQ(margin.row_references(0), 2);
  EXPECT_EQ(margin.row(0)->size, 280);
  margin.register_client("F1", "C", false);
  EXPECT_EQ(margin.row_count(), 2) << "one of two limits removed: the row stays";
  margin.register_client("F1", "C", false);
  margin.register_client("F9", "C", false);  // not held: nothing
  EXPECT_EQ(margin.row_count(), 1);
  int at = -1;
  EXPECT_EQ(margin.find_row("F0", "C", &at), -1);
  EXPECT_EQ(at, 0);
  m().clear_tables();
  EXPECT_EQ(margin.row_count(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"+F2/C", "+F1/C", "-F1/C", "-F2/C"}));
  unregister_window_kind(kind::portfolio);
}

KelapiMoneyLimitRecordEx money(const char* firm, const char* client, const char* currency, double balance) {
  KelapiMoneyLimitRecordEx r{};
  std::strcpy(r.firm, firm);
  std::strcpy(r.client, client);
  std::strcpy(r.currency, currency);
  std::strcpy(r.tag, "EQTV");
  r.current_balance = balance;
  return r;
}

// The 88-byte record a money-limit deletion carries.
void delete_money_limit(const char* firm, const char* client, const char* currency) {
  KelapiMoneyLimitRecord r{};
  std::strcpy(r.firm, firm);
  std::strcpy(r.client, client);
  std::strcpy(r.currency, currency);
  std::strcpy(r.tag, "EQTV");
  DataFeedManager::on_client_event(KELAPI_EVENT_KILLMONEYLIMIT, reinterpret_cast<uintptr_t>(&r), 1);
  ui::process_pending();
}

TEST_F(TerminalDispatch, LimitsCountAgainstTheirMarginRowOnlyWhileHeld) {
  login();
  start();
  client.money_limit = money("F", "C", "RUB", 1234.56);
  post(KELAPI_EVENT_NEWMONEYLIMIT, 0, 1);
  client.depo_limit = {};
  std::strcpy(client.depo_limit.firm, "F");
  std::strcpy(client.depo_limit.client, "C");
  std::strcpy(client.depo_limit.security, "NOWHERE");
  client.depo_limit.quantity3 = 10.9;
  post(KELAPI_EVENT_NEWDEPOLIMIT, 0, 1);
  MarginBinding& margin = m().margin();
  ASSERT_EQ(margin.row_count(), 1);
  EXPECT_EQ(margin.row_references(0), 2);
  EXPECT_EQ(m().tables().depo_limits.at(0)->name, "NOWHERE") << "a security in no class shows its code";

  // What the margin library reads: money in hundredths, quantities truncated.
  const MargoMoneyLimit* ml = MarginBinding::get_money_limit(0);
  ASSERT_NE(ml, nullptr);
  EXPECT_DOUBLE_EQ(ml->amountC, 123456.0);
  const MargoDepoLimit* dl = MarginBinding::get_depo_limit(0);
  ASSERT_NE(dl, nullptr);
  EXPECT_EQ(dl->currentQuantity, 10);
  EXPECT_EQ(MarginBinding::get_money_limit(1), nullptr);
  int32_t position = -1;
  EXPECT_EQ(MarginBinding::find_money_limit("F", "C", "EQTV", "RUB", &position), 0);
  EXPECT_EQ(MarginBinding::find_money_limit("F", "C", "EQTV", "USD", &position), -1);
  EXPECT_EQ(position, 1);

  delete_money_limit("F", "C", "USD");  // not held
  EXPECT_EQ(margin.row_references(0), 2);
  delete_money_limit("F", "C", "RUB");
  EXPECT_EQ(margin.row_references(0), 1);
  EXPECT_TRUE(m().tables().money_limits.empty());
}

// The library takes quantities and the leverage as 32-bit words: a figure
// beyond a word's range reaches it at that end, truncated toward zero within
// it, and one that is not a number as 0.
TEST_F(TerminalDispatch, LimitFiguresBeyondTheLibrarysWordsReachItAtTheirEnds) {
  login();
  start();
  client.money_limit = money("F", "C", "RUB", 10);
  client.money_limit.leverage = 3e7;  // 3e9 hundredths
  post(KELAPI_EVENT_NEWMONEYLIMIT, 0, 1);
  client.depo_limit = {};
  std::strcpy(client.depo_limit.firm, "F");
  std::strcpy(client.depo_limit.client, "C");
  std::strcpy(client.depo_limit.security, "S1");
  client.depo_limit.quantity3 = 3e9;                   // current quantity
  client.depo_limit.quantity4 = -3e9;                  // Q2
  client.depo_limit.quantity5 = std::nan("");          // Q3
  client.depo_limit.quantity6 = -10.9;                 // Q4
  client.depo_limit.quantity1 = 2147483647.5;          // opening quantity
  client.depo_limit.quantity2 = -2147483648.9;         // Q1
  post(KELAPI_EVENT_NEWDEPOLIMIT, 0, 1);
  const MargoMoneyLimit* ml = MarginBinding::get_money_limit(0);
  ASSERT_NE(ml, nullptr);
  EXPECT_EQ(ml->leveragePercent, INT32_MAX);
  const MargoDepoLimit* dl = MarginBinding::get_depo_limit(0);
  ASSERT_NE(dl, nullptr);
  EXPECT_EQ(dl->currentQuantity, INT32_MAX) << "a long holding read as a short one";
  EXPECT_EQ(dl->quantity2, INT32_MIN);
  EXPECT_EQ(dl->quantity3, 0);
  EXPECT_EQ(dl->quantity4, -10);
  EXPECT_EQ(dl->openingQuantity, INT32_MAX);
  EXPECT_EQ(dl->quantity1, INT32_MIN);
}

TEST_F(TerminalDispatch, AChangedNewsItemIsStoredOverTheHeldOne) {
  login();
  start();
  client.news.date = 20240105;
  client.news.time = 100000;
  client.news.number = 3;
  std::strcpy(client.news.headline, "first");
  post(KELAPI_EVENT_NEWNEWS, 0, 3);
  const KelapiNewsRecord* held = m().tables().news.at(0).get();
  std::strcpy(client.news.headline, "second");
  post(KELAPI_EVENT_NEWNEWS, 0, 3);
  ASSERT_EQ(m().tables().news.size(), 1u);
  EXPECT_EQ(m().tables().news.at(0).get(), held);
  EXPECT_STREQ(held->headline, "second");
  post(KELAPI_EVENT_NEWNEWS, 1, 3);  // other change kinds are not handled
  EXPECT_EQ(m().tables().news.size(), 1u);
}

TEST_F(TerminalDispatch, AFailedRuleFileIsOnlyLogged) {
  login();
  const std::string text = "no rules";  // the library's text: copied by the callback
  DataFeedManager::on_client_event(KELAPI_EVENT_DLIFILE, (1u << 16) | 3u, reinterpret_cast<uintptr_t>(text.c_str()));
  ui::process_pending();
  EXPECT_NE(log().find("ERROR: EventDlinifile \"no rules\"."), std::string::npos);
}

TEST_F(TerminalDispatch, AFailedConnectShowsTheErrorAndLeavesTheTerminalIdle) {
  client.connect_result = KELAPI_E_CONNECT_FAILED;
  ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  ui.script().answer_message_box(ui::id::ok, u"no server");
  EXPECT_FALSE(m().connect_to_server(false));
  EXPECT_FALSE(m().connected());
  EXPECT_NE(log().find("ERROR: no server"), std::string::npos);
  EXPECT_TRUE(ui.script().all_used());
}

// Events that waited for a failed connect are dropped with the copies they
// carry (texts, deleted-limit records, value arrays): nothing is left
// behind for the leak checker.
TEST_F(TerminalDispatch, EventsHeldBackByAFailedConnectLeaveNothingBehind) {
  client.connect_result = KELAPI_E_CONNECT_FAILED;
  client.during_connect = [] {
    const std::string reason = "link lost";
    DataFeedManager::on_client_event(KELAPI_EVENT_NEWSTATUS, 1, reinterpret_cast<uintptr_t>(reason.c_str()));
    DataFeedManager::on_client_event(KELAPI_EVENT_TRANSREPLY, 0, reinterpret_cast<uintptr_t>(reason.c_str()));
    unsigned char limit[88] = {};
    DataFeedManager::on_client_event(KELAPI_EVENT_KILLMONEYLIMIT, reinterpret_cast<uintptr_t>(limit), 0);
    KelapiValueRecord values[3]{};
    KelapiDataEvent header{};
    header.values = values;
    header.count = 3;
    DataFeedManager::on_client_event(KELAPI_EVENT_NEWDATAEX, reinterpret_cast<uintptr_t>(&header), 0);
    ui::process_pending();  // the library's wait keeps the loop running
  };
  ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  ui.script().answer_message_box(ui::id::ok, u"no server");
  EXPECT_FALSE(m().connect_to_server(false));
  ui::process_pending();
  EXPECT_TRUE(ui.script().all_used()) << "no event of the failed connect was handled";
#if defined(KELDA_TEST_ADDRESS_SANITIZER)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the held-back copies leaked";
#endif
}

// The login dialog offers a password only when it was saved. The one typed
// without saving stays in memory for the automatic reconnects alone, and a
// deliberate disconnect wipes it.
TEST_F(TerminalDispatch, OnlyASavedPasswordIsOfferedAndADisconnectWipesTheSessionsOne) {
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "saved" : "not saved");
    ui.script().on_dialog(kLoginDialogId, [save](ui::DialogDriver& d) {
      d.set_text(login_id::password, u"secret");
      if ((d.checked(login_id::save) == ui::bst::checked) != save) d.click(login_id::save);
      d.click(ui::id::ok);
    });
    ASSERT_TRUE(m().connect_to_server(false));
    EXPECT_STREQ(m().session_password(), "secret") << "kept for the reconnects";
    const std::string settings = test::read_file_bytes(test::test_dir() / "KeldaMobile.txt");
    EXPECT_NE(settings.find(save ? "password=secret\n" : "password=\n"), std::string::npos) << settings;
    m().disconnect();
    EXPECT_STREQ(m().session_password(), "");

    std::u16string offered = u"?";
    ui.script().on_dialog(kLoginDialogId, [&offered](ui::DialogDriver& d) {
      offered = d.text(login_id::password);
      d.click(ui::id::cancel);
    });
    EXPECT_FALSE(m().connect_to_server(false));
    EXPECT_EQ(offered, save ? u"secret" : u"");
  }
  EXPECT_TRUE(ui.script().all_used());
}

// A password saved at the login comes back exactly as typed, outer blanks
// included: at the next start the login dialog offers it and the automatic
// reconnects send it.
TEST_F(TerminalDispatch, ASavedPasswordComesBackAtTheNextStartExactlyAsTyped) {
  for (const char16_t* typed : {u"secret ", u" ivanov ", u"\"quoted\""}) {
    SCOPED_TRACE(to_narrow(typed));
    ui.script().on_dialog(kLoginDialogId, [typed](ui::DialogDriver& d) {
      d.set_text(login_id::password, typed);
      if (d.checked(login_id::save) != ui::bst::checked) d.click(login_id::save);
      d.click(ui::id::ok);
    });
    ASSERT_TRUE(m().connect_to_server(false));
    m().disconnect();
    // The next start reads the settings file afresh.
    DataFeedManager next(client);
    EXPECT_EQ(std::string(next.settings().password), to_narrow(typed)) << "the login would offer another password";
    EXPECT_EQ(std::string(next.session_password()), to_narrow(typed)) << "the reconnects would send another password";
  }
}

// The user name typed at the login comes back at the next start exactly as
// typed, outer blanks and double quotes included, up to the field's 63
// characters.
TEST_F(TerminalDispatch, TheUserNameComesBackAtTheNextStartExactlyAsTyped) {
  const std::u16string longest = std::u16string(62, u'n') + u" ";
  for (const std::u16string& typed : {std::u16string(u" ivanov "), std::u16string(u"\"quoted\""),
                                      std::u16string(u"Иванов; отдел=2 [А]"), longest}) {
    SCOPED_TRACE(to_narrow(typed));
    ui.script().on_dialog(kLoginDialogId, [typed](ui::DialogDriver& d) {
      d.set_text(login_id::name, typed);
      d.click(ui::id::ok);
    });
    ASSERT_TRUE(m().connect_to_server(false));
    EXPECT_EQ(std::string(m().settings().user_name), to_narrow(typed));
    m().disconnect();
    DataFeedManager next(client);
    EXPECT_EQ(std::string(next.settings().user_name), to_narrow(typed)) << "the login would offer another name";
  }
  EXPECT_TRUE(ui.script().all_used());
}

// A name or password with a character the 8-bit text of the settings file and
// the connection lacks ("?" would be stored and sent) is refused at its
// field; the dialog stays open and nothing is written.
TEST_F(TerminalDispatch, ALoginTextTheCodePageLacksIsRefusedAtItsField) {
  const std::string before = test::read_file_bytes(test::test_dir() / "KeldaMobile.txt");
  for (const auto& [field, label] : {std::pair{login_id::name, u"Имя"}, std::pair{login_id::password, u"Пароль"}}) {
    ui.script().answer_message_box(ui::id::ok, label);
    ui.script().on_dialog(kLoginDialogId, [field = field](ui::DialogDriver& d) {
      d.set_text(field, u"J\u00FCrgen");
      d.click(ui::id::ok);
      EXPECT_TRUE(d.open()) << "the dialog stays open";
      EXPECT_EQ(ui::get_focus(), d.item(field));
      d.click(ui::id::cancel);
    });
    EXPECT_FALSE(m().connect_to_server(false));
  }
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_EQ(test::read_file_bytes(test::test_dir() / "KeldaMobile.txt"), before);
}

// A class whose securities repeat a code keeps the first of them; the
// values of the one left out find no security (they had reached a record
// already released).
TEST_F(TerminalDispatch, ASecurityCodeThatRepeatsInAClassKeepsTheFirstSecurity) {
  client.edit_securities = [](KelapiSecurityRecord* r, uint32_t) { std::strcpy(r[1].code, "S1"); };
  login();
  start();
  const ClassRecord* cls = m().tables().find_class("TQBR");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->securities.size(), FakeClient::kSecurities - 1);
  ASSERT_NE(m().tables().find_security(1, 1), nullptr);
  EXPECT_EQ(m().tables().find_security(1, 2), nullptr);
  KelapiValueRecord value{};
  value.value = 7.5;
  std::strcpy(value.db_name, "LAST");
  KelapiDataEvent header{&value, 1, 1, 0, 1, 2};
  post(KELAPI_EVENT_NEWDATAEX, reinterpret_cast<uintptr_t>(&header), 0);
  EXPECT_TRUE(m().tables().find_security(1, 1)->values.empty());
  EXPECT_NE(log().find("ERROR: Security S1 (2) repeats the code of another security of class TQBR; skipped."),
            std::string::npos);
}

// Events held back by a connect keep their order with the events that come
// after it, also when one of them opens a message box whose loop delivers
// the later ones: here a new trading session that arrives while the reply
// box of an earlier event is open empties the tables after the earlier
// order, not before it.
TEST_F(TerminalDispatch, HeldBackEventsKeepTheirOrderWithLaterOnesThroughAMessageBox) {
  const auto boxes = std::make_shared<PumpingBoxes>();
  const std::shared_ptr<ui::Services> previous = ui::set_services(boxes);
  const std::string reply = "done";
  client.during_connect = [&] {
    KelapiStartInfo info{};
    info.trade_date = 20240105;
    DataFeedManager::on_client_event(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
    DataFeedManager::on_client_event(KELAPI_EVENT_NEWCLASS, 0, 1);
    DataFeedManager::on_client_event(KELAPI_EVENT_TRANSREPLY, 0, reinterpret_cast<uintptr_t>(reply.c_str()));
    DataFeedManager::on_client_event(KELAPI_EVENT_NEWORDER, 0, 7);
    ui::process_pending();
  };
  boxes->while_open = [] {
    DataFeedManager::on_client_event(KELAPI_EVENT_NEWSTATUS, 2, 0);
    ui::process_pending();
  };
  boxes->answer_message_box(ui::id::ok, u"done");
  boxes->on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  EXPECT_TRUE(m().connect_to_server(false));
  ui::process_pending();
  EXPECT_TRUE(boxes->all_used());
  EXPECT_TRUE(m().connected());
  EXPECT_FALSE(m().started()) << "the new session came last";
  EXPECT_TRUE(m().tables().orders.empty()) << "an order of the old session outlived the new one";
  EXPECT_TRUE(m().tables().classes.empty());
  ui::set_services(previous);
}

// The terminal closed while the login dialog of a broken link is open: the
// dialog's answer no longer starts a connect.
TEST_F(TerminalDispatch, AnExitWhileTheLoginDialogOfABrokenLinkIsOpenConnectsNothing) {
  login();
  start();
  ASSERT_EQ(client.connects, 1);
  const ui::Hwnd frame = app->frame()->hwnd();
  ui.script().answer_message_box(ui::id::ok);
  ui.script().on_dialog(kLoginDialogId, [frame](ui::DialogDriver& d) {
    ui::send_message(frame, kExitSignalMessage, 15, 0);
    if (d.open()) d.click(ui::id::ok);
  });
  post(KELAPI_EVENT_NEWSTATUS, 1, 0);
  ui::process_pending();
  EXPECT_FALSE(m().connected());
  EXPECT_EQ(client.connects, 1) << "a connect was started for a terminal that is closing";
}

// The terminal closed while the box of a broken link is open: the login
// that follows the box is not offered, and nothing connects.
TEST_F(TerminalDispatch, AnExitWhileTheBoxOfABrokenLinkIsOpenOffersNoLogin) {
  const auto boxes = std::make_shared<PumpingBoxes>();
  const std::shared_ptr<ui::Services> previous = ui::set_services(boxes);
  boxes->on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  ASSERT_TRUE(m().connect_to_server(false));
  const ui::Hwnd frame = app->frame()->hwnd();
  boxes->while_open = [frame] { ui::send_message(frame, kExitSignalMessage, 15, 0); };
  boxes->answer_message_box(ui::id::ok);
  boxes->on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  post(KELAPI_EVENT_NEWSTATUS, 1, 0);
  EXPECT_FALSE(m().connected());
  EXPECT_EQ(client.connects, 1) << "a connect was started for a terminal that is closing";
  EXPECT_EQ(boxes->asked(ui::ScriptedServices::Asked::Kind::modal_dialog).size(), 1u);
  ui::set_services(previous);
}

// A link that drops again while a reconnect waits for the server (its
// status event held back until the reconnect is over) leaves the terminal
// idle, so the attempts go on: the reconnect answers that it did not
// connect, and the main view keeps timer 104.
TEST_F(TerminalDispatch, ALinkLostAgainDuringAReconnectKeepsTheReconnectsGoing) {
  m().settings().autoreconnect = true;
  login();
  start();
  post(KELAPI_EVENT_NEWSTATUS, 1, 0);
  ASSERT_FALSE(m().connected());
  const std::string reason = "lost again";
  client.during_connect = [&] {
    DataFeedManager::on_client_event(KELAPI_EVENT_NEWSTATUS, 1, reinterpret_cast<uintptr_t>(reason.c_str()));
    ui::process_pending();
  };
  ui.advance(kReconnectPeriodMs);
  EXPECT_EQ(client.connects, 2);
  EXPECT_FALSE(m().connected());
  client.during_connect = nullptr;
  ui.advance(kReconnectPeriodMs);
  EXPECT_EQ(client.connects, 3) << "the reconnect timer was stopped";
  EXPECT_TRUE(m().connected());
}

TEST_F(TerminalDispatch, TheFilterTimerLeavesTheFiltersToTheReconnectWhileTheLinkIsDown) {
  m().settings().autoreconnect = true;
  login();
  start();
  ui::set_timer(app->frame()->hwnd(), kFilterTimer, 5000);  // a limit came just before the link broke
  post(KELAPI_EVENT_NEWSTATUS, 1, 0);
  ASSERT_FALSE(m().connected());
  const int before = client.filters;
  const std::size_t logged = log().size();
  ui.advance(5000);
  EXPECT_EQ(client.filters, before) << "the library was asked while the link was down";
  EXPECT_EQ(log().find("KelapiSetClassFilterEx", logged), std::string::npos) << log().substr(logged);
  ui.advance(kReconnectPeriodMs - 5000);
  ASSERT_TRUE(m().connected());
  start();
  EXPECT_EQ(client.filters, before + 1) << "the class of the new link applies its filter";
}

// A broken link reported for a connection that is already over changes
// nothing: an event queued when the person disconnected (delivered while the
// terminal is idle), or one raised for the earlier link while the next
// connect was starting (delivered only during its wait). No box, no login,
// no reconnect; the new connection stays.
TEST_F(TerminalDispatch, AStatusEventOfAConnectionAlreadyOverIsIgnored) {
  struct Case {
    const char* name;
    bool autoreconnect;
    bool connect_again;  // raised as the next connect starts, not before the disconnect
  };
  const Case cases[] = {
      {"queued at the disconnect", false, false},
      {"queued at the disconnect, reconnecting on", true, false},
      {"raised as the next connect starts", false, true},
      {"raised as the next connect starts, reconnecting on", true, true},
  };
  using Kind = ui::ScriptedServices::Asked::Kind;
  const std::string reason = "link lost";
  const auto raise = [&reason] {
    DataFeedManager::on_client_event(KELAPI_EVENT_NEWSTATUS, 1, reinterpret_cast<uintptr_t>(reason.c_str()));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m().settings().autoreconnect = c.autoreconnect;
    client.during_initialize = nullptr;
    client.during_connect = nullptr;
    login();
    start();
    const int connects = client.connects;
    const std::size_t boxes = ui.script().asked(Kind::message_box).size();
    const std::size_t dialogs = ui.script().asked(Kind::modal_dialog).size();
    if (!c.connect_again) raise();  // still in the queue after the disconnect
    m().disconnect();
    if (c.connect_again) {
      client.during_initialize = raise;
      client.during_connect = [] { ui::process_pending(); };  // the library's wait runs the loop
      login();
    }
    ui::process_pending();
    ui.advance(kReconnectPeriodMs);
    EXPECT_EQ(m().connected(), c.connect_again);
    EXPECT_EQ(client.connects, connects + (c.connect_again ? 1 : 0)) << "a reconnect was started";
    EXPECT_EQ(ui.script().asked(Kind::message_box).size(), boxes) << "the old break was shown";
    EXPECT_EQ(ui.script().asked(Kind::modal_dialog).size(), dialogs + (c.connect_again ? 1 : 0))
        << "a login was offered for the old break";
    m().disconnect();
  }
}

// The login dialog's server list: the file's servers, and the server the
// settings name appended when the file lacks it; whatever was offered is
// written back when the dialog closes, but for the empty entry offered when
// nothing names a server (and any such line the file held).
TEST_F(TerminalDispatch, TheLoginDialogOffersTheFilesServersAndTheOneTheSettingsName) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    const char* settings;
    int entries;
    int selected;
    const char* written;
  };
  const Case cases[] = {
      {"no file, no server chosen", nullptr, "", 1, 0, ""},
      {"a file with an empty line of an older run", "Main [host:7000:key]\n [::]\n",
       "[connect]\ntrade-server-ip-address=host\nport=7000\nauth-name=key\n", 2, 0, "Main [host:7000:key]\n"},
      {"an empty file and a chosen server", "", "[connect]\ntrade-server-ip-address=host\nport=7000\nauth-name=key\n",
       1, 0, " [host:7000:key]\n"},
      {"a server of the file", "Main [host:7000:key]\nSpare [b:2:k2]\n",
       "[connect]\ntrade-server-ip-address=b\nport=2\nauth-name=k2\n", 2, 1,
       "Main [host:7000:key]\nSpare [b:2:k2]\n"},
      {"a server the file lacks", "Main [host:7000:key]\n",
       "[connect]\ntrade-server-ip-address=b\nport=2\nauth-name=k2\n", 2, 1,
       "Main [host:7000:key]\n [b:2:k2]\n"},
  };
  const std::filesystem::path list = test::test_dir() / "IP.CFG";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(list);
    if (c.file != nullptr) test::write_file_bytes(list, c.file);
    test::write_file_bytes(test::test_dir() / "KeldaMobile.txt", c.settings);
    LRESULT entries = -1;
    LRESULT selected = -1;
    ui.script().on_dialog(kLoginDialogId, [&](ui::DialogDriver& d) {
      entries = ui::send_message(d.item(login_id::server), ui::cb::get_count);
      selected = ui::send_message(d.item(login_id::server), ui::cb::get_cur_sel);
      d.click(ui::id::cancel);
    });
    EXPECT_FALSE(m().connect_to_server(false));
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(test::read_file_bytes(list), c.written);
  }
}

// The exit uninitialises the client library whenever it is initialised, so
// that it saves its tables: also after the link dropped (the library stays
// initialised for the reconnects), and never when nothing initialised it.
struct ExitCase {
  const char* name;
  bool connect;
  bool drop;
  int uninitializes;
};
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }
class TerminalExit : public TerminalDispatch, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(TerminalExit, UninitialisesTheLibraryWheneverItIsInitialised) {
  const ExitCase& c = GetParam();
  m().settings().autoreconnect = true;  // a drop opens no box
  if (c.connect) {
    login();
    start();
  }
  if (c.drop) post(KELAPI_EVENT_NEWSTATUS, 1, 0);
  client.uninitializes = 0;
  ui::destroy_window(app->frame()->hwnd());
  ui::process_pending();
  EXPECT_FALSE(client.initialized);
  EXPECT_EQ(client.uninitializes, c.uninitializes);
}

INSTANTIATE_TEST_SUITE_P(Roads, TerminalExit,
                         ::testing::Values(ExitCase{"NeverConnected", false, false, 0},
                                           ExitCase{"Connected", true, false, 1},
                                           ExitCase{"AfterTheLinkDropped", true, true, 1}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// The server list edited while a connect waits for the server (a wrong
// address corrected through the connection-list dialog) keeps the edit:
// the login dialog wrote its copy when it closed, before the connect.
TEST_F(TerminalDispatch, AServerListEditedWhileTheConnectWaitsKeepsTheEdit) {
  const std::filesystem::path list = test::test_dir() / "IP.CFG";
  test::write_file_bytes(list, "Main [host:7000:key]\n");
  test::write_file_bytes(test::test_dir() / "KeldaMobile.txt",
                         "[connect]\ntrade-server-ip-address=host\nport=7000\nauth-name=key\n");
  client.during_connect = [] {
    std::vector<ConnectionRecord> servers;
    ASSERT_TRUE(load_server_list(servers));
    ConnectionRecord added;
    copy_text(added.description, "Fixed");
    copy_text(added.address, "good");
    copy_text(added.port, "7001");
    servers.push_back(added);
    ASSERT_TRUE(save_server_list(servers));
  };
  login();
  EXPECT_EQ(test::read_file_bytes(list), "Main [host:7000:key]\nFixed [good:7001:]\n");
}

// A new table font (the settings' font size changed) while every kind of
// window is open and painted: nothing draws with the font it replaced.
TEST_F(TerminalDispatch, ANewTableFontLeavesNoWindowWithTheOldOne) {
  register_table_windows();
  register_market_windows();
  login();
  start();
  MainView& view = app->frame()->view();
  for (const UINT command : {cmd::trades, cmd::orders, cmd::stop_orders, cmd::money_limits, cmd::depo_limits,
                             cmd::futures_limits, cmd::futures_holdings, cmd::current_params, cmd::quotes,
                             cmd::news, cmd::portfolio}) {
    view.create_window_for_command(command);
  }
  ui::process_pending();
  for (int round = 0; round < 3; ++round) {
    m().settings().font_size = 12 + 2 * round;
    m().create_table_font();
    view.send_to_all_windows(UM_SETFONT, reinterpret_cast<WPARAM>(m().table_font()), 0);
    for (int slot = 0; slot < kSlotCount; ++slot) {
      if (TerminalWindow* w = view.slot(slot)) {
        view.activate_slot(slot);
        ui::invalidate_rect(w->hwnd(), nullptr, true);
        ui::update_window(w->hwnd());
      }
    }
    ui::process_pending();
  }
}

// Choosing another server in the login dialog writes its address, port and
// key and its index into the settings at once (also when the login is then
// cancelled); choosing the chosen one again writes nothing.
TEST_F(TerminalDispatch, ChoosingAnotherServerWritesItAndTheSameOneWritesNothing) {
  const std::filesystem::path settings = test::test_dir() / "KeldaMobile.txt";
  test::write_file_bytes(test::test_dir() / "IP.CFG", "Main [host:7000:key]\nSpare [b:2:k2]\n");
  test::write_file_bytes(settings, "[connect]\ntrade-server-ip-address=host\nport=7000\nauth-name=key\n");
  auto inode = [&] {
    struct stat st {};
    return ::stat(settings.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  for (const int round : {1, 2}) {
    SCOPED_TRACE(round);
    const auto before = inode();
    ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) {
      EXPECT_TRUE(d.choose_index(login_id::server, 1));
      d.click(ui::id::cancel);
    });
    EXPECT_FALSE(m().connect_to_server(false));
    EXPECT_EQ(m().settings().default_connection, 1);
    EXPECT_EQ(profile_get_string("connect", "trade-server-ip-address", "", settings.string()), "b");
    EXPECT_EQ(profile_get_string("connect", "port", "", settings.string()), "2");
    EXPECT_EQ(profile_get_string("connect", "auth-name", "", settings.string()), "k2");
    EXPECT_EQ(profile_get_int("settings", "default_connection", -1, settings.string()), 1);
    if (round == 2) {
      EXPECT_EQ(inode(), before) << "the chosen server was written again";
    }
  }
}

}  // namespace
}  // namespace kelda::terminal
