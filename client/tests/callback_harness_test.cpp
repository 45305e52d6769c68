// The shipped client library against the loopback server double, driven
// through every kind of event it raises to its caller, with a callback that
// at a chosen event calls back into the library: uninitialises it,
// disconnects, unbooks the table that raised the event, books it again, or
// reads the row it was told about and its neighbours. Afterwards the library
// must initialise and connect again and agree with the server.
//
// A session of the harness: a fresh start, every table booked, the demo
// market, desk, accounts and traders moving, the rows the demo does not make
// (deletions, negotiated deals, multi-part messages, named blocks, a limit
// result) sent as the server would, the two-factor token asked for, a new
// trading day, the link lost and connected again; then a start from the
// journal with the tables booked offline, and the forms of the events that
// other initialisation flags choose. Only the library's C interface is used.
//
// KELDA_CALLBACK_HARNESS=full runs each of the two ending actions at both the
// first and a later occurrence of every kind (by default the first
// occurrence uninitialises and the later one disconnects).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "keldaapi/keldaapi_accounts.h"
#include "keldaapi/keldaapi_feeds.h"
#include "keldaapi/keldaapi_limits.h"
#include "keldaapi/keldaapi_negotiated.h"
#include "keldaapi/keldaapi_news.h"
#include "keldaapi/keldaapi_transactions.h"
#include "server_double/demo_accounts.h"
#include "server_double/demo_market.h"
#include "server_double/demo_traders.h"
#include "server_double/demo_trading.h"
#include "server_double/market_messages.h"
#include "server_double/server_double.h"
#include "support/end_to_end_settings.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"

namespace sd = kelda::server_double;

namespace {

using Bytes = sd::Bytes;

// Every kind of event the library raises to its caller: the harness must
// reach each of them and no other. With each, the occurrence on the
// harness's road at which the later action is taken (1 for a kind the road
// raises once; the last one when the road raised fewer).
struct RaisedKind {
  uint32_t code;
  int later;
};
constexpr RaisedKind kRaisedKinds[] = {
    {KELAPI_EVENT_START, 2},           {KELAPI_EVENT_NEWDATA, 3},           {KELAPI_EVENT_NEWSTATUS, 2},
    {KELAPI_EVENT_NEWTRADE, 1},        {KELAPI_EVENT_NEWORDER, 2},          {KELAPI_EVENT_NEWALLTRADE, 3},
    {KELAPI_EVENT_NEWTRDACCOUNT, 2},   {KELAPI_EVENT_NEWFIRM, 2},           {KELAPI_EVENT_NEWTRANSACTION, 3},
    {KELAPI_EVENT_NEWACCOUNTPOSITION, 2}, {KELAPI_EVENT_NEWFIRMDEPOACCOUNT, 2},
    {KELAPI_EVENT_NEWSECDEPOACCOUNT, 2}, {KELAPI_EVENT_TRANSREPLY, 2},      {KELAPI_EVENT_NEWMONEYLIMIT, 2},
    {KELAPI_EVENT_NEWDEPOLIMIT, 2},    {KELAPI_EVENT_KILLMONEYLIMIT, 1},    {KELAPI_EVENT_KILLDEPOLIMIT, 1},
    {KELAPI_EVENT_LIMITRESULT, 1},     {KELAPI_EVENT_NEWNEGDEAL, 2},        {KELAPI_EVENT_NEWNEGTRADE, 2},
    {KELAPI_EVENT_NEWNEGREPORT, 2},    {KELAPI_EVENT_NEWFUTURESLIMIT, 2},   {KELAPI_EVENT_KILLFUTURESLIMIT, 1},
    {KELAPI_EVENT_NEWFUTURESHOLDING, 2}, {KELAPI_EVENT_NEWTRANSACTIONSTOP, 1}, {KELAPI_EVENT_NEWCLASS, 2},
    {KELAPI_EVENT_NEWPRICE, 3},        {KELAPI_EVENT_NEWNEWS, 2},           {KELAPI_EVENT_DLIFILE, 1},
    {KELAPI_EVENT_NEWSTOPORDER, 1},    {KELAPI_EVENT_NEWQUOTESPRICE, 3},    {KELAPI_EVENT_NEWMINUTES, 3},
    {KELAPI_EVENT_TRANSREPLYEX, 1},    {KELAPI_EVENT_LIMITREPLY, 1},        {KELAPI_EVENT_NEWQUOTE, 2},
    {KELAPI_EVENT_NEWTRADER, 2},       {KELAPI_EVENT_NEWTRADERMSG, 2},      {KELAPI_EVENT_SERVERMESSAGE, 1},
    {KELAPI_EVENT_NEWDATAEX, 2},       {KELAPI_EVENT_NEWTRADERMSGEX, 2},    {KELAPI_EVENT_DATABLOCK, 1},
};
// The two-factor token request is not an event, but its callback may do the
// same: it is planned like one, under this code.
constexpr uint32_t kTokenCallback = 1000;
constexpr RaisedKind kTokenRequest{kTokenCallback, 1};

enum class Action { none, uninitialise, disconnect, unbook_and_book, read };

const char* action_name(Action a) {
  switch (a) {
    case Action::uninitialise: return "uninitialise";
    case Action::disconnect: return "disconnect";
    case Action::unbook_and_book: return "unbook and book again";
    case Action::read: return "read";
    case Action::none: break;
  }
  return "none";
}

// ---- what the callback does, and what it saw ----

struct Plan {
  uint32_t kind = 0;       // 0: at every event (the actions that end nothing)
  int occurrence = 0;
  Action action = Action::none;
};

std::mutex g_mutex;
std::condition_variable g_changed;
Plan g_plan;
bool g_acted = false;
std::map<uint32_t, int> g_counts;

int count_of(uint32_t kind) {
  const auto it = g_counts.find(kind);
  return it == g_counts.end() ? 0 : it->second;
}

// Reads what the event named and the rows next to it; the results are not
// judged (a neighbour may not exist), only that reading is safe.
void read_around(uint32_t kind, uintptr_t wparam, uintptr_t lparam) {
  const auto n = static_cast<uint32_t>(lparam);
  const auto c = static_cast<uint32_t>(wparam);
  for (uint32_t k = n == 0 ? 0 : n - 1; k <= n + 1; ++k) {
    const int i = static_cast<int>(k);
    switch (kind) {
      case KELAPI_EVENT_NEWORDER: { KelapiOrderRecord r; KelapiGetOrderEx6(k, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWTRADE: { KelapiTradeRecord r; KelapiGetTradeEx7(k, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWSTOPORDER: { KelapiStopOrderRecord r; KelapiGetStopOrderEx4(k, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWALLTRADE: { KelapiAllTradeRecord3 r; KelapiGetAllTradeEx3(k, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWTRDACCOUNT: { KelapiTrdAccountRecordEx r; KelapiGetTrdAccountEx(k, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWFIRM: { KelapiFirmRecordEx3 r; KelapiGetFirmEx3(i, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWTRANSACTION: { KelapiTransactionRecord r; KelapiGetTransaction(k, &r); break; }
      case KELAPI_EVENT_NEWACCOUNTPOSITION: {
        KelapiAccountPositionRecordEx2 r;
        KelapiGetAccountPositionEx2(i, &r, sizeof r);
        break;
      }
      case KELAPI_EVENT_NEWFIRMDEPOACCOUNT: {
        KelapiFirmDepoAccountRecordEx r;
        KelapiGetFirmDepoAccountEx(i, &r, sizeof r);
        break;
      }
      case KELAPI_EVENT_NEWSECDEPOACCOUNT: {
        KelapiSecDepoAccountRecordEx r;
        KelapiGetSecDepoAccountEx(i, &r, sizeof r);
        break;
      }
      case KELAPI_EVENT_NEWMONEYLIMIT:
      case KELAPI_EVENT_KILLMONEYLIMIT: { KelapiMoneyLimitRecordEx r; KelapiGetMoneyLimitEx(i, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWDEPOLIMIT:
      case KELAPI_EVENT_KILLDEPOLIMIT: { KelapiDepoLimitRecordEx r; KelapiGetDepoLimitEx2(i, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWFUTURESLIMIT:
      case KELAPI_EVENT_KILLFUTURESLIMIT: {
        KelapiFuturesLimitRecordEx r;
        KelapiGetFuturesLimitEx(i, &r, sizeof r);
        break;
      }
      case KELAPI_EVENT_NEWFUTURESHOLDING: {
        KelapiFuturesHoldingRecordEx r;
        KelapiGetFuturesHoldingEx(i, &r, sizeof r);
        break;
      }
      case KELAPI_EVENT_NEWNEGDEAL: { KelapiNegDealRecord r; KelapiGetNegDealEx6(k, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWNEGTRADE: { KelapiNegTradeRecord r; KelapiGetNegTradeEx5(k, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWNEGREPORT: { KelapiNegReportRecord r; KelapiGetNegReportEx3(k, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWNEWS: { KelapiNewsRecord r; KelapiGetNews(i, &r); break; }
      case KELAPI_EVENT_NEWQUOTE: { KelapiQuoteRecord r; KelapiGetQuoteEx(k, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWCLASS: { KelapiClassRecord r; KelapiGetClassEx3(k, &r, sizeof r); break; }
      case KELAPI_EVENT_NEWDATA: {
        uint32_t cls = 0, sec = 0, time = 0;
        KelapiValueRecord values[64];
        KelapiGetDataEx(k, &cls, &sec, &time, values);
        break;
      }
      case KELAPI_EVENT_NEWPRICE: {
        uint16_t count = 0;
        KelapiPriceRecord* levels = nullptr;
        if (KelapiGetPriceEx(c, k, &count, &levels) == KELAPI_OK) KelapiFree(levels);
        break;
      }
      case KELAPI_EVENT_NEWQUOTESPRICE: {
        uint16_t count = 0;
        KelapiQuotesPriceRecord* levels = nullptr;
        if (KelapiGetQuotesPriceEx(c, k, &count, &levels) == KELAPI_OK) KelapiFree(levels);
        break;
      }
      case KELAPI_EVENT_NEWMINUTES: {
        uint32_t count = 0;
        KelapiMinuteRecord* bars = nullptr;
        if (KelapiGetMinutesEx(c, k, 0, &count, &bars) == KELAPI_OK) KelapiFree(bars);
        break;
      }
      default: {
        uint32_t date = 0;
        KelapiGetTradeDate(&date);
        KelapiClassRecord r;
        KelapiGetClassEx3(1, &r, sizeof r);
        break;
      }
    }
  }
}

// Unbooks the table that raised the event where it can be unbooked, and
// books it again (a table booked for good answers "already booked").
void unbook_and_book(uint32_t kind, uintptr_t wparam, uintptr_t lparam) {
  const auto c = static_cast<uint32_t>(wparam);
  const auto s = static_cast<uint32_t>(lparam);
  switch (kind) {
    case KELAPI_EVENT_NEWPRICE:
      KelapiUnbookPriceEx(c, s);
      KelapiBookPriceEx(c, s);
      return;
    case KELAPI_EVENT_NEWQUOTESPRICE:
      KelapiUnbookQuotesPriceEx(c, s);
      KelapiBookQuotesPriceEx(c, s);
      return;
    case KELAPI_EVENT_NEWMINUTES:
      KelapiUnbookMinutesEx(c, s);
      KelapiBookMinutesEx(c, s);
      return;
    case KELAPI_EVENT_NEWALLTRADE:
      KelapiUnbookAllTrades();
      KelapiBookAllTrades(0);
      return;
    case KELAPI_EVENT_NEWORDER: KelapiBookOrders(); return;
    case KELAPI_EVENT_NEWTRADE: KelapiBookTrades(); return;
    case KELAPI_EVENT_NEWSTOPORDER: KelapiBookStopOrders(); return;
    case KELAPI_EVENT_NEWQUOTE: KelapiBookQuotes(); return;
    case KELAPI_EVENT_NEWCLASS: KelapiBookClasses(); return;
    case KELAPI_EVENT_NEWTRDACCOUNT: KelapiBookTrdAccounts(); return;
    case KELAPI_EVENT_NEWTRADER:
    case KELAPI_EVENT_NEWTRADERMSG:
    case KELAPI_EVENT_NEWTRADERMSGEX: KelapiBookTraders(); return;
    case KELAPI_EVENT_NEWTRANSACTION:
    case KELAPI_EVENT_NEWTRANSACTIONSTOP: KelapiBookTransactions(); return;
    case KELAPI_EVENT_NEWMONEYLIMIT:
    case KELAPI_EVENT_NEWDEPOLIMIT:
    case KELAPI_EVENT_KILLMONEYLIMIT:
    case KELAPI_EVENT_KILLDEPOLIMIT: KelapiBookLimits(); return;
    case KELAPI_EVENT_NEWFIRM: KelapiBookFirms(); return;
    case KELAPI_EVENT_NEWFIRMDEPOACCOUNT:
    case KELAPI_EVENT_NEWSECDEPOACCOUNT: KelapiBookDepoAccounts(); return;
    case KELAPI_EVENT_NEWFUTURESLIMIT:
    case KELAPI_EVENT_KILLFUTURESLIMIT:
    case KELAPI_EVENT_NEWFUTURESHOLDING: KelapiBookFutures(); return;
    case KELAPI_EVENT_NEWACCOUNTPOSITION: KelapiBookAccountPositions(); return;
    case KELAPI_EVENT_NEWNEWS: KelapiBookNews(); return;
    case KELAPI_EVENT_NEWNEGDEAL:
    case KELAPI_EVENT_NEWNEGTRADE:
    case KELAPI_EVENT_NEWNEGREPORT: KelapiBookNegDeals(); return;
    default: return;
  }
}

// What the callback does at an event (or the token request): decided under
// the harness's mutex, done outside it.
void act(uint32_t kind, uintptr_t wparam, uintptr_t lparam) {
  Action action = Action::none;
  {
    std::lock_guard lock(g_mutex);
    const int n = ++g_counts[kind];
    if (g_plan.kind == 0) {
      action = g_plan.action;
    } else if (!g_acted && kind == g_plan.kind && n == g_plan.occurrence) {
      action = g_plan.action;
      g_acted = true;
    }
    g_changed.notify_all();
  }
  switch (action) {
    case Action::uninitialise: KelapiUninitialize(); break;
    case Action::disconnect: KelapiDisconnect(); break;
    case Action::unbook_and_book: unbook_and_book(kind, wparam, lparam); break;
    case Action::read: read_around(kind, wparam, lparam); break;
    case Action::none: break;
  }
}

int on_event(uint32_t code, uintptr_t wparam, uintptr_t lparam) {
  act(code, wparam, lparam);
  return 0;
}

int on_token(char* answer, uint32_t size) {
  act(kTokenCallback, 0, 0);
  std::snprintf(answer, size, "%s", "424242");
  return 1;
}

// ---- message bodies the demo does not send ----

void put_text(Bytes& b, const std::string& s) { sd::market::put_text(b, s); }
void put_counted(Bytes& b, const std::string& s) {
  sd::put16(b, static_cast<uint16_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}
// A record from a layout written as letters: i a 32-bit word, h a 16-bit
// one, l a 64-bit one, s a text; the word at `security_at` (a field index)
// is the security's server id, every other field zero.
Bytes from_layout(const std::string& fields, std::size_t security_at, int32_t sequence) {
  Bytes b;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    switch (fields[f]) {
      case 'i': sd::put32(b, static_cast<uint32_t>(f == 0 ? sequence : f == security_at ? 1000 : 0)); break;
      case 'h': sd::put16(b, 0); break;
      case 'l': sd::market::put64(b, 0); break;
      case 's': put_text(b, "X"); break;
      default: break;
    }
  }
  return b;
}
const std::string kNegDeal = "iliissssssiiissilliiiishllhiiihiiiiliiiil";
const std::string kNegTrade = "iliiisssssiiilslllliiisliillhlliiihhhhiilllli" "hhllilih";
const std::string kNegReport = "iliiisssssiilihhl";

// ---- one session of the harness ----

// The demo server's side of one connection.
struct Demo {
  sd::DemoMarket market{7};
  sd::DemoTrading desk{market};
  sd::DemoAccounts accounts;
  sd::DemoTraders traders;
  std::unique_ptr<sd::Session> session;
  ~Demo() {
    if (session) session->stop_serving();
  }
};

class CallbackHarness : public ::testing::Test {
 protected:
  // The network stack is initialised once in the process, with the settings
  // file of the first connect, and goes on choosing the cipher provider from
  // that file: the settings live as long as the test program (a file of a
  // suite's own, gone at the suite's end, left every later suite of the
  // program without its provider and its connects failing).
  static std::string settings_file() {
    const std::filesystem::path folder = kelda::test::program_dir() / "callback-harness";
    std::filesystem::create_directories(folder);
    return (folder / "KeldaMobile.txt").string();
  }

  void SetUp() override {
    settings_ = settings_file();
    kelda::kelapi::test::write_end_to_end_settings(settings_, server_.port());
    work_ = (kelda::test::test_dir() / "harness").string();
    std::filesystem::create_directories(work_);
    ASSERT_EQ(KelapiSetEventCallback(&on_event), KELAPI_OK);
    ASSERT_EQ(KelapiSetTwoFactorAuthCallback(nullptr, &on_token, nullptr), KELAPI_OK);
  }
  void TearDown() override {
    KelapiUninitialize();
    KelapiSetEventCallback(nullptr);
    KelapiSetTwoFactorAuthCallback(nullptr, nullptr, nullptr);
  }

  static void set_plan(const Plan& plan) {
    std::lock_guard lock(g_mutex);
    g_plan = plan;
    g_acted = false;
    g_counts.clear();
  }
  static bool acted() {
    std::lock_guard lock(g_mutex);
    return g_acted;
  }
  static std::map<uint32_t, int> counts() {
    std::lock_guard lock(g_mutex);
    return g_counts;
  }
  // The planned action ended the session: the scenario stops driving.
  static bool ended() {
    std::lock_guard lock(g_mutex);
    return g_acted && (g_plan.action == Action::uninitialise || g_plan.action == Action::disconnect);
  }
  // Waits until n events of the kind have come, or the session ended.
  static bool wait_kind(uint32_t kind, int n, std::chrono::milliseconds plain = std::chrono::seconds(20)) {
    std::unique_lock lock(g_mutex);
    const bool ok = g_changed.wait_for(lock, kelda::test::patience(plain), [&] {
      const bool over = g_acted && (g_plan.action == Action::uninitialise || g_plan.action == Action::disconnect);
      return over || count_of(kind) >= n;
    });
    if (!ok && plain >= std::chrono::seconds(20)) {
      std::fprintf(stderr, "callback harness: event %u came %d times, not %d\n", kind, count_of(kind), n);
    }
    return ok;
  }

  KelapiResult init(int fresh, uint32_t flags) {
    return KelapiInitializeEx3(fresh, work_.c_str(), settings_.c_str(), flags);
  }

  // Connects to a new demo session; null when the connection failed.
  std::unique_ptr<Demo> connect() {
    auto demo = std::make_unique<Demo>();
    auto result = std::async(std::launch::async, [] {
      char error[256] = "";
      return KelapiConnect("trader", "secret", error);
    });
    demo->session = server_.accept();
    if (!demo->session) return nullptr;
    sd::HandshakeScript script;
    script.permissions = 0xC000;
    if (!demo->session->handshake(script)) return nullptr;
    if (result.get() != KELAPI_OK) return nullptr;
    demo->market.attach(*demo->session);
    demo->accounts.attach(*demo->session);
    demo->traders.attach(*demo->session);
    demo->desk.attach(*demo->session);
    demo->session->serve();
    demo->market.open(*demo->session);
    demo->desk.describe(*demo->session);
    return demo;
  }

  static void book_everything() {
    KelapiBookClasses();
    KelapiBookQuotes();
    KelapiBookOrders();
    KelapiBookTrades();
    KelapiBookStopOrders();
    KelapiBookTrdAccounts();
    KelapiBookTraders();
    KelapiBookTransactions();
    KelapiBookLimits();
    KelapiBookFirms();
    KelapiBookDepoAccounts();
    KelapiBookFutures();
    KelapiBookAccountPositions();
    KelapiBookNews();
    KelapiBookNegDeals();
    KelapiBookAllTrades(1);
  }

  // The first part: a fresh start on line, every kind the demo and the
  // server's own messages make.
  void first_session() {
    if (init(1, 0) != KELAPI_OK) return;
    std::unique_ptr<Demo> demo = connect();
    if (!demo || !wait_kind(KELAPI_EVENT_START, 1) || ended()) return;
    sd::Session& s = *demo->session;
    book_everything();
    const int16_t wanted[] = {1, 2, 3};
    const uint32_t chosen[] = {1, 2};
    KelapiSetClassFilterEx(1, 3, wanted, 2, chosen);
    KelapiBookPriceEx(1, 1);
    KelapiBookQuotesPriceEx(1, 1);
    KelapiBookMinutesEx(1, 1);
    wait_kind(KELAPI_EVENT_NEWTRANSACTION, 8);
    for (int i = 0; i < 3 && !ended(); ++i) {
      demo->market.step(s);
      demo->desk.step(s);
    }
    if (ended()) return;
    // Orders that trade and rest, and a stop order.
    KelapiDoTransactionNewOrder(1, "TQBR", "GAZP", "ACC1", "180.00", "3", "C1", 271);  // crosses the book
    KelapiDoTransactionEx(2, "TQBR", 4,
                          "CLASSCODE=TQBR|SECCODE=SBER|ACCOUNT=ACC1|OPERATION=S|TYPE=L|PRICE=300|QUANTITY=2");
    KelapiDoTransactionEx(3, "TQBR", 8192,
                          "STOPORDERTYPE=2|EXPIREDDATE=-1|ACCOUNT=ACC1|BUYSELL=B|CONDITION=4|STOPPRICE=1|"
                          "TRANSFLAGS=37|SECBOARD=TQBR|SECCODE=GAZP|CO_SECCODE=SBER|CO_SECBOARD=TQBR|PRICE=999|"
                          "QUANTITY=2|BROKERREF=C1|STOP_CO_PRICE=|OFFSET=|SPREAD=|ORDERNUM=0");
    wait_kind(KELAPI_EVENT_NEWTRADE, 1);
    wait_kind(KELAPI_EVENT_NEWSTOPORDER, 1);
    // The accounts: a trade that moves the limits, a limit change, news with
    // a body, the firm's rule file, a message to a trader.
    demo->accounts.trade(s, "GAZP", 10, 160.25);
    KelapiSetMoneyLimitR(77, "SUR", "EQTV", sd::DemoAccounts::kClient, sd::DemoAccounts::kFirm, 1, 2);
    demo->accounts.publish_news(s, demo->market.time_of_day());
    wait_kind(KELAPI_EVENT_NEWNEWS, 1);
    KelapiBookNewsBody(1);
    uint16_t request = 0;
    KelapiBookDliFile(sd::DemoAccounts::kFirm, &request);
    KelapiSendTraderMsgEx(2, 0, 0, "Hello");
    wait_kind(KELAPI_EVENT_NEWFUTURESLIMIT, 1);
    wait_kind(KELAPI_EVENT_NEWDEPOLIMIT, 1);
    wait_kind(KELAPI_EVENT_NEWMONEYLIMIT, 1);
    // The limit change's reply and the trader's answer (the server answers
    // the requests above in turn, the message last: its copy, then the
    // answer), before the road goes on to the drop that would lose them on
    // a slow machine.
    wait_kind(KELAPI_EVENT_LIMITREPLY, 1);
    wait_kind(KELAPI_EVENT_NEWTRADERMSG, 2);
    if (ended()) return;
    server_rows(s);
    // The end of a class's kinds, which the demo desk does not send (it
    // leaves the class only its stop-order kinds).
    Bytes kinds_end;
    sd::put16(kinds_end, static_cast<uint16_t>(demo->market.classes().at(0).server_id));
    s.send_message(0x44, kinds_end);
    wait_kind(KELAPI_EVENT_NEWTRANSACTIONSTOP, 1);
    for (int i = 0; i < 2 && !ended(); ++i) {
      demo->market.step(s);
      demo->desk.step(s);
    }
    wait_kind(KELAPI_EVENT_DATABLOCK, 1);
    if (ended()) return;
    // The two-factor token, then a new trading day.
    s.send_message(0xFB, {});
    wait_kind(kTokenCallback, 1);
    if (ended()) return;
    s.send_message(0x22, sd::market::trading_session("NEXT-DAY", 20240108));
    wait_kind(KELAPI_EVENT_NEWSTATUS, 1);
    if (ended()) return;
    // The link lost, then connected again.
    s.drop();
    wait_kind(KELAPI_EVENT_NEWSTATUS, 2);
    demo.reset();
    if (ended()) return;
    demo = connect();
    if (!demo || !wait_kind(KELAPI_EVENT_START, 2) || ended()) return;
    KelapiDisconnect();
    KelapiUninitialize();
  }

  // The rows the demo does not make, as the server sends them.
  static void server_rows(sd::Session& s) {
    Bytes money_deleted;
    for (const char* code : {"SUR", "EQTV", sd::DemoAccounts::kClient, sd::DemoAccounts::kFirm}) {
      put_text(money_deleted, code);
    }
    s.send_message(0x87, money_deleted);
    Bytes depo_deleted;
    for (const char* code : {sd::DemoAccounts::kDepoAccount, "GAZP", sd::DemoAccounts::kFirm,
                             sd::DemoAccounts::kClient}) {
      put_text(depo_deleted, code);
    }
    s.send_message(0x88, depo_deleted);
    Bytes futures_deleted;
    sd::put32(futures_deleted, 0);
    put_text(futures_deleted, "SPBFUT00D01");
    sd::put16(futures_deleted, 0);
    s.send_message(0x98, futures_deleted);
    Bytes result;
    sd::put32(result, 1);
    sd::put32(result, 2);
    s.send_message(0x8E, result);
    for (int32_t n = 0; n < 3; ++n) {
      s.send_message(0x8079, from_layout(kNegDeal, 10, n));
      s.send_message(0x807F, from_layout(kNegTrade, 10, n));
      s.send_message(0x807E, from_layout(kNegReport, 10, n));
    }
    // A server message in two parts, a parameter history of nobody's
    // request, and a named block.
    for (const auto& [flags, text] : {std::pair<uint16_t, std::string>{1, "two "}, {4, "parts"}}) {
      Bytes part;
      sd::put32(part, 77);
      sd::put16(part, flags);
      put_counted(part, text);
      s.send_message(0xEE, part);
    }
    Bytes history;
    sd::put32(history, 30);
    sd::put16(history, 5);
    put_counted(history, std::string(16, '\0'));
    s.send_message(0xEE, history);
    Bytes block;
    sd::put32(block, 3);
    sd::put16(block, 5);
    put_counted(block, "abc");
    put_counted(block, "rules");
    s.send_message(0x8084, block);
  }

  // The second part: a start from the journal with the tables booked
  // offline, then on line with the other forms of the events.
  void second_session() {
    if (ended() || init(0, 0x2 | 0x10 | 0x400) != KELAPI_OK) return;
    const int classes = counts()[KELAPI_EVENT_NEWCLASS];
    book_everything();
    wait_kind(KELAPI_EVENT_NEWCLASS, classes + 1);
    if (ended()) return;
    std::unique_ptr<Demo> demo = connect();
    if (!demo || !wait_kind(KELAPI_EVENT_START, 3) || ended()) return;
    sd::Session& s = *demo->session;
    book_everything();  // the link's start ends the bookings made offline
    const int16_t wanted[] = {1, 2, 3};
    const uint32_t chosen[] = {1, 2};
    const auto recorded = s.recorded();
    const auto filters = static_cast<std::size_t>(
        std::count_if(recorded.begin(), recorded.end(), [](const sd::Message& m) { return m.id == 0x8045; }));
    KelapiSetClassFilterEx(1, 3, wanted, 2, chosen);
    s.wait_for(0x8045, sd::kDefaultTimeoutMs, filters);  // the server has the filter before the market moves
    // A step sends the values that moved: the market steps until some came.
    const int pushed = counts()[KELAPI_EVENT_NEWDATAEX];
    for (int i = 0; i < 30 && !ended(); ++i) {
      demo->market.step(s);
      if (wait_kind(KELAPI_EVENT_NEWDATAEX, pushed + 1, std::chrono::seconds(1))) break;
    }
    KelapiDoTransactionExR(5, "TQBR", 4,
                           "CLASSCODE=TQBR|SECCODE=SBER|ACCOUNT=ACC1|OPERATION=S|TYPE=L|PRICE=300|QUANTITY=2");
    KelapiSendTraderMsgEx(2, 0, 0, "Again");
    wait_kind(KELAPI_EVENT_TRANSREPLYEX, 1);
    wait_kind(KELAPI_EVENT_NEWTRADERMSGEX, 1);
  }

  // After the action: the library starts again and agrees with the server.
  void starts_again_and_agrees() {
    KelapiUninitialize();
    set_plan(Plan{});
    ASSERT_EQ(init(1, 0), KELAPI_OK);
    std::unique_ptr<Demo> demo = connect();
    ASSERT_TRUE(demo) << "the library connects again";
    ASSERT_TRUE(wait_kind(KELAPI_EVENT_START, 1));
    ASSERT_EQ(KelapiBookLimits(), KELAPI_OK);
    ASSERT_TRUE(wait_kind(KELAPI_EVENT_NEWMONEYLIMIT, 1));
    KelapiMoneyLimitRecordEx money;
    ASSERT_EQ(KelapiGetMoneyLimitEx(1, &money, sizeof money), KELAPI_OK);
    EXPECT_DOUBLE_EQ(money.current_balance, demo->accounts.money_balance());
    ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  }

  void run(const Plan& plan) {
    KelapiUninitialize();  // what a run that ended no session left
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
    set_plan(plan);
    first_session();
    second_session();
  }

  std::string settings_;
  std::string work_;
  sd::ServerDouble server_;
};

std::vector<std::string> names_of(const std::set<uint32_t>& kinds) {
  std::vector<std::string> out;
  for (uint32_t k : kinds) out.push_back(std::to_string(k));
  return out;
}

// Reading, unbooking and booking again at every event, along the whole road:
// the kinds it reaches are the kinds the library raises.
TEST_F(CallbackHarness, TheRoadReachesEveryEventKindAndSurvivesReadsAndBookings) {
  std::map<uint32_t, int> seen;  // the most of each kind in one run
  for (const Action action : {Action::read, Action::unbook_and_book}) {
    SCOPED_TRACE(action_name(action));
    run(Plan{0, 0, action});
    for (const auto& [kind, n] : counts()) seen[kind] = std::max(seen[kind], n);
    KelapiUninitialize();
  }
  std::set<uint32_t> raised, reached;
  for (const RaisedKind& k : kRaisedKinds) raised.insert(k.code);
  for (const auto& [kind, n] : seen) {
    if (kind != kTokenCallback) reached.insert(kind);
  }
  std::set<uint32_t> missing, extra;
  std::set_difference(raised.begin(), raised.end(), reached.begin(), reached.end(),
                      std::inserter(missing, missing.end()));
  std::set_difference(reached.begin(), reached.end(), raised.begin(), raised.end(),
                      std::inserter(extra, extra.end()));
  EXPECT_EQ(names_of(missing), names_of({})) << "every kind the library raises was reached";
  EXPECT_EQ(names_of(extra), names_of({})) << "no kind outside the list was raised";
  EXPECT_GT(seen[kTokenCallback], 0) << "the two-factor road was taken";
  std::printf("callback harness: %zu event kinds reached of %zu raised\n", reached.size(), raised.size());
  starts_again_and_agrees();
}

// Ending the session from the callback at the first and at a later
// occurrence of a kind; afterwards the library starts again and agrees with
// the server.
class CallbackHarnessEnding : public CallbackHarness, public ::testing::WithParamInterface<RaisedKind> {};

TEST_P(CallbackHarnessEnding, UninitialisingOrDisconnectingFromTheCallbackIsSurvived) {
  const RaisedKind kind = GetParam();
  const char* mode = std::getenv("KELDA_CALLBACK_HARNESS");
  const bool full = mode != nullptr && std::string(mode) == "full";
  std::vector<Plan> plans;
  for (const int occurrence : {1, kind.later}) {
    for (const Action action : {Action::uninitialise, Action::disconnect}) {
      const bool chosen = (occurrence == 1) == (action == Action::uninitialise);
      if (full || chosen) plans.push_back(Plan{kind.code, occurrence, action});
    }
  }
  for (Plan plan : plans) {
    SCOPED_TRACE("occurrence " + std::to_string(plan.occurrence) + ": " + action_name(plan.action));
    run(plan);
    const int had = counts()[plan.kind];
    if (!acted() && plan.occurrence > 1 && had > 0) {
      // The road raised the kind fewer times this time (the order of the
      // server's answers varies): the later action goes to its last one.
      plan.occurrence = had;
      run(plan);
    }
    EXPECT_TRUE(acted()) << "the planned event came";
    starts_again_and_agrees();
    if (HasFatalFailure()) return;
  }
}

std::vector<RaisedKind> ending_kinds() {
  std::vector<RaisedKind> kinds(std::begin(kRaisedKinds), std::end(kRaisedKinds));
  kinds.push_back(kTokenRequest);
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CallbackHarnessEnding, ::testing::ValuesIn(ending_kinds()),
                         [](const ::testing::TestParamInfo<RaisedKind>& info) {
                           return info.param.code == kTokenCallback ? std::string("TwoFactorToken")
                                                                    : "Event" + std::to_string(info.param.code);
                         });

}  // namespace
