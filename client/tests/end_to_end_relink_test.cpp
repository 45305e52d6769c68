// The shipped client library against the server double across a lost link
// and the next one: what the first link left half done must not mix with
// what the next one brings. A named data block cut by the lost link is sent
// again whole; a server that hands every new row of the firm to every link
// gives the new link a fresh row before the caller books the table again.
// A second program on the same work folder is refused, the folder named.
// Only the C interface is used.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "server_double/market_messages.h"
#include "server_double/server_double.h"
#include "support/end_to_end_settings.h"
#include "support/event_log.h"
#include "support/own_rows.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"

namespace sd = kelda::server_double;
using kelda::kelapi::test::EventLog;
using kelda::kelapi::test::MadeRow;

namespace {

struct Event {
  uint32_t code;
  uintptr_t lparam;
  std::string data;  // a data block's name, a colon and its data; a server message's data
};

EventLog<Event> g_events;

int on_event(uint32_t code, uintptr_t, uintptr_t lparam) {
  Event e{code, lparam, {}};
  if (code == KELAPI_EVENT_DATABLOCK && lparam != 0) {
    const auto* b = reinterpret_cast<const KelapiDataBlock*>(lparam);
    e.data = std::string(b->name, b->name_length) + ":" +
             std::string(reinterpret_cast<const char*>(b->data), b->data_length);
  } else if (code == KELAPI_EVENT_SERVERMESSAGE && lparam != 0) {
    const auto* m = reinterpret_cast<const KelapiServerMessage*>(lparam);
    e.data = std::string(reinterpret_cast<const char*>(m->data), m->length);
  }
  g_events.add(std::move(e));
  return 0;
}

sd::Bytes bytes(const std::string& text) { return sd::Bytes(text.begin(), text.end()); }

// A server message in one part (first and last): everything the server sent
// before it has been read once the library raises it.
void send_mark(sd::Session& s, int32_t code, const std::string& text) {
  s.send_message(sd::market::kServerMessagePart, sd::market::server_message_part(code, 5, bytes(text)));
}

class EndToEndRelink : public ::testing::Test {
 protected:
  // The network stack is initialised once in the process, with the settings
  // file of the first connect: the settings live as long as the program.
  static std::string settings_file() {
    const std::filesystem::path folder = kelda::test::program_dir() / "end-to-end-relink";
    std::filesystem::create_directories(folder);
    return (folder / "KeldaMobile.txt").string();
  }

  void SetUp() override {
    g_events.clear();
    settings_ = settings_file();
    kelda::kelapi::test::write_end_to_end_settings(settings_, server_.port());
    ASSERT_EQ(KelapiSetEventCallback(&on_event), KELAPI_OK);
    ASSERT_EQ(KelapiInitializeEx3(0, kelda::test::test_dir().c_str(), settings_.c_str(), 0), KELAPI_OK);
  }
  void TearDown() override {
    KelapiUninitialize();
    KelapiSetEventCallback(nullptr);
  }

  // Connects to a session that serves the market (with handlers of its own
  // installed after the market's) and opens its trading day.
  std::unique_ptr<sd::Session> connect(sd::DemoMarket& market,
                                       const std::function<void(sd::Session&)>& handlers = {}) {
    auto result = std::async(std::launch::async, [] {
      char error[256] = "";
      return KelapiConnect("trader", "secret", error);
    });
    std::unique_ptr<sd::Session> session = server_.accept();
    if (!session) return nullptr;
    sd::HandshakeScript script;
    script.permissions = 0xC006;  // trades and orders are kept across a restart
    if (!session->handshake(script)) return nullptr;
    EXPECT_EQ(result.get(), KELAPI_OK);
    market.attach(*session);
    if (handlers) handlers(*session);
    session->serve();
    market.open(*session);
    return session;
  }

  // Drops the link once the library has read everything sent before.
  void drop_after_read(sd::Session& s, std::size_t statuses) {
    const std::size_t read = g_events.count(KELAPI_EVENT_SERVERMESSAGE);
    send_mark(s, 77, "read");
    ASSERT_EQ(g_events.wait(KELAPI_EVENT_SERVERMESSAGE, read + 1).size(), read + 1);
    s.drop();
    ASSERT_EQ(g_events.wait(KELAPI_EVENT_NEWSTATUS, statuses).size(), statuses);
  }

  sd::ServerDouble server_;
  std::string settings_;
};

// The form a named block's parts take as the server sends them: 0x8090
// (the first part of a block of a request, with its request word and name)
// and 0x8091 (its further parts), or 0x8084 (every part, with the name).
struct BlockForm {
  const char* name;
  bool of_a_request;
};

const BlockForm kBlockForms[] = {{"request_block", true}, {"named_block", false}};

class EndToEndBlocks : public EndToEndRelink, public ::testing::WithParamInterface<BlockForm> {
 protected:
  void TearDown() override {
    link_.reset();
    market_.reset();
    first_link_.reset();
    first_market_.reset();
    EndToEndRelink::TearDown();
  }

  // A part of block 7 in the test's form, on the link.
  void send_part(sd::Session& s, int16_t flags, const std::string& data) {
    namespace m = sd::market;
    if (!GetParam().of_a_request) {
      s.send_message(m::kNamedBlock, m::named_block(7, flags, bytes(data), "rules"));
    } else if ((flags & 1) != 0) {
      s.send_message(m::kNamedBlockFirst, m::named_block_first(7, 12, flags, bytes(data), "rules"));
    } else {
      s.send_message(m::kNamedBlockNext, m::named_block_next(7, flags, bytes(data)));
    }
  }

  // The server sends the block's first part and the link drops once the
  // library has read it; the next link (link_) is started.
  void cut_a_block_and_link_again() {
    first_market_ = std::make_unique<sd::DemoMarket>(11);
    first_link_ = connect(*first_market_);
    ASSERT_TRUE(first_link_);
    ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
    send_part(*first_link_, 1, "OLD-1|");
    ASSERT_NO_FATAL_FAILURE(drop_after_read(*first_link_, 1));

    market_ = std::make_unique<sd::DemoMarket>(11);
    link_ = connect(*market_);
    ASSERT_TRUE(link_);
    ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 2).size(), 2u);
  }

  // Each market outlives its link, and every link ends before the library.
  std::unique_ptr<sd::DemoMarket> first_market_;
  std::unique_ptr<sd::Session> first_link_;
  std::unique_ptr<sd::DemoMarket> market_;
  std::unique_ptr<sd::Session> link_;
};

// The server sends the block's first part, the link drops, and the server
// sends the block again whole on the next link under the same id: the
// caller gets the new link's block alone, once, and nothing stays open.
TEST_P(EndToEndBlocks, ABlockCutByALostLinkIsJoinedFromTheNextLinksPartsOnly) {
  ASSERT_NO_FATAL_FAILURE(cut_a_block_and_link_again());
  send_part(*link_, 1, "NEW-1|");
  send_part(*link_, 0, "NEW-2|");
  send_part(*link_, 4, "NEW-3");
  const auto blocks = g_events.wait(KELAPI_EVENT_DATABLOCK, 1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].data, "rules:NEW-1|NEW-2|NEW-3");

  // The same id once more, whole: nothing of either link is left to join.
  send_part(*link_, 1, "NEXT-1|");
  send_part(*link_, 4, "NEXT-2");
  const auto next = g_events.wait(KELAPI_EVENT_DATABLOCK, 2);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[1].data, "rules:NEXT-1|NEXT-2");
}

// Only the later parts of a block cut by a lost link come on the next link
// (the server went on where it stopped): they are joined to nothing, so no
// block reaches the caller.
TEST_P(EndToEndBlocks, TheLaterPartsOfABlockCutByALostLinkAreJoinedToNothing) {
  ASSERT_NO_FATAL_FAILURE(cut_a_block_and_link_again());
  send_part(*link_, 0, "NEW-2|");
  send_part(*link_, 4, "NEW-3");
  send_mark(*link_, 78, "after");
  const auto messages = g_events.wait(KELAPI_EVENT_SERVERMESSAGE, 2);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].data, "after");
  const auto blocks = g_events.of(KELAPI_EVENT_DATABLOCK);
  EXPECT_TRUE(blocks.empty()) << blocks[0].data;
}

INSTANTIATE_TEST_SUITE_P(Forms, EndToEndBlocks, ::testing::ValuesIn(kBlockForms),
                         [](const ::testing::TestParamInfo<BlockForm>& info) { return std::string(info.param.name); });

// A table of the user's own rows as these tests drive it: how the desk makes
// a row (of the demo firm's account, made elsewhere), how the caller books
// the table and reads a row's number back.
struct OwnRows {
  const char* name;
  uint32_t event;
  KelapiResult (*book)();
  uint16_t request;
  MadeRow (*make)(sd::DemoTrading& desk, sd::Session& s, int32_t security, int32_t price, int32_t quantity);
  int64_t (*read)(uint32_t row);  // the number of the row under the row number (-1: none)
};

const OwnRows kOwnRows[] = {
    {"trades", KELAPI_EVENT_NEWTRADE, &KelapiBookTrades, 0x1C,
     &kelda::kelapi::test::make_trade, &kelda::kelapi::test::read_trade_number},
    {"orders", KELAPI_EVENT_NEWORDER, &KelapiBookOrders, 0x1E,
     &kelda::kelapi::test::make_resting_order, &kelda::kelapi::test::read_order_number},
    {"stop_orders", KELAPI_EVENT_NEWSTOPORDER, &KelapiBookStopOrders, 0xA2,
     &kelda::kelapi::test::make_waiting_stop_order, &kelda::kelapi::test::read_stop_order_number},
};

class EndToEndPushedRows : public EndToEndRelink, public ::testing::WithParamInterface<OwnRows> {
 protected:
  void expect_rows_announced(const std::vector<MadeRow>& made) {
    const OwnRows& rows = GetParam();
    for (const MadeRow& m : made) {
      SCOPED_TRACE(std::string(rows.name) + " row " + std::to_string(m.number));
      const auto row = static_cast<uint32_t>(m.sequence) + 1;
      ASSERT_TRUE(g_events.wait_row(rows.event, row));
      EXPECT_EQ(rows.read(row), m.number);
    }
  }
};

// The desk hands every new row of the firm to every link, asked for or not.
// Rows are made while the caller is away; on the next link a fresh row
// reaches the library before the caller books the table again. The booking
// must still ask for the rows made while the caller was away: all reach the
// table, and so they do after a restart from the journal.
TEST_P(EndToEndPushedRows, RowsMadeWhileTheCallerWasAwayReachTheTableWhenALaterOneCameFirst) {
  const OwnRows& rows = GetParam();
  sd::DemoMarket market(11);
  sd::DemoTrading desk(market);
  desk.push_every_row(true);
  const int32_t price = market.security(1001)->price;
  auto s = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(s);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 1).size(), 1u);
  ASSERT_EQ(rows.book(), KELAPI_OK);
  ASSERT_TRUE(s->wait_for(rows.request));
  std::vector<MadeRow> made;
  for (int32_t q = 1; q <= 3; ++q) made.push_back(rows.make(desk, *s, 1001, price, q));
  ASSERT_TRUE(g_events.wait_row(rows.event, static_cast<uintptr_t>(made.back().sequence) + 1));
  s->drop();
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_NEWSTATUS, 1).size(), 1u);
  for (int32_t q = 4; q <= 5; ++q) made.push_back(rows.make(desk, *s, 1001, price, q));  // the link is down

  auto again = connect(market, [&](sd::Session& session) { desk.attach(session); });
  ASSERT_TRUE(again);
  ASSERT_EQ(g_events.wait(KELAPI_EVENT_START, 2).size(), 2u);
  made.push_back(rows.make(desk, *again, 1001, price, 6));
  // The fresh row is taken (and announced: its class is complete) before
  // the booking.
  ASSERT_TRUE(g_events.wait_row(rows.event, static_cast<uintptr_t>(made.back().sequence) + 1));
  ASSERT_EQ(rows.book(), KELAPI_OK);
  expect_rows_announced(made);

  // The journal gives every row back after a restart.
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  ASSERT_EQ(KelapiInitializeEx3(0, kelda::test::test_dir().c_str(), settings_.c_str(), 0), KELAPI_OK);
  for (const MadeRow& m : made) {
    SCOPED_TRACE(std::string(rows.name) + " row " + std::to_string(m.number) + " after the restart");
    EXPECT_EQ(rows.read(static_cast<uint32_t>(m.sequence) + 1), m.number);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, EndToEndPushedRows, ::testing::ValuesIn(kOwnRows),
                         [](const ::testing::TestParamInfo<OwnRows>& info) { return std::string(info.param.name); });

// ---- the work folder of one program at a time ----

extern "C" char** environ;

constexpr const char* kClaimFolder = "KELDA_TEST_CLAIM_FOLDER";
constexpr const char* kClaimExpect = "KELDA_TEST_CLAIM_EXPECT";

// Runs this program again as a second process, which initialises the
// library on the folder (FolderClaimChild below); true when the child's
// expectation held.
bool second_program_on(const std::filesystem::path& folder, const std::string& expect) {
  std::vector<std::string> env_texts = {std::string(kClaimFolder) + "=" + folder.string(),
                                        std::string(kClaimExpect) + "=" + expect};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "GTEST_", 6) != 0) env_texts.emplace_back(*e);  // no shard of the parent's run
  }
  std::vector<char*> envp;
  for (std::string& t : env_texts) envp.push_back(t.data());
  envp.push_back(nullptr);
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=FolderClaimChild.*";
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The second program: only when the first one started it.
TEST(FolderClaimChild, InitialisesOnTheFolderOfTheFirst) {
  const char* folder = std::getenv(kClaimFolder);
  const char* expect = std::getenv(kClaimExpect);
  if (folder == nullptr || expect == nullptr) GTEST_SKIP() << "started by FolderClaim only";
  // A fresh start: it would cut the first program's journal.
  const KelapiResult r = KelapiInitializeEx3(1, folder, nullptr, 0);
  if (std::string(expect) == "claimed") {
    EXPECT_EQ(r, KELAPI_OK);
    EXPECT_EQ(KelapiUninitialize(), KELAPI_OK);
    return;
  }
  EXPECT_EQ(r, KELAPI_E_INIT_ENVIRONMENT);
  char text[64];
  ASSERT_EQ(KelapiGetErrorDesc(text, r), KELAPI_OK);
  const std::string shown = text;
  EXPECT_EQ(shown.rfind("Work folder in use: ", 0), 0u) << shown;
  EXPECT_NE(shown.find(std::filesystem::path(folder).filename().string()), std::string::npos)
      << "the folder is named: " << shown;
  EXPECT_EQ(KelapiUninitialize(), KELAPI_E_NOT_INITIALIZED) << "the refused initialise left it uninitialised";
}

// The first program holds its work folder from initialise to uninitialise:
// a second program's initialise on it is refused (a fresh start would cut
// the first one's journal under it), and the refusal names the folder.
// Within the program a second initialise is the library's own
// KELAPI_E_ALREADY_INITIALIZED. Once the first uninitialises, the second
// may start.
TEST_F(EndToEndRelink, ASecondProgramOnTheWorkFolderIsRefusedUntilTheFirstLetsItGo) {
  const std::filesystem::path folder = kelda::test::test_dir();
  const std::filesystem::path journal = folder / "info.log";
  ASSERT_TRUE(std::filesystem::exists(journal));
  const auto journal_size = std::filesystem::file_size(journal);

  EXPECT_TRUE(second_program_on(folder, "refused"));
  EXPECT_EQ(std::filesystem::file_size(journal), journal_size) << "the first program's journal is whole";
  EXPECT_EQ(KelapiInitializeEx3(1, folder.c_str(), settings_.c_str(), 0), KELAPI_E_ALREADY_INITIALIZED);

  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  EXPECT_TRUE(second_program_on(folder, "claimed"));
  // And the first may have it again once the second has let it go.
  EXPECT_EQ(KelapiInitializeEx3(0, folder.c_str(), settings_.c_str(), 0), KELAPI_OK);
}

}  // namespace
