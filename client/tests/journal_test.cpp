// The journal (info.log): replayed at initialisation up to the first record
// that cannot be read, cut back there, and appended to afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "files/journal.h"
#include "files/row_gap_record.h"
#include "library_fixture.h"
#include "firms/depo_accounts.h"
#include "messages/records_values.h"
#include "positions/positions.h"
#include "quotes/quote_tables.h"
#include "saved_files.h"
#include "testsupport/test_dir.h"

namespace kelda::kelapi::test {
namespace {

using kelda::test::read_file_bytes;
using kelda::test::write_file_bytes;

std::string word(uint32_t w) { return std::string(reinterpret_cast<const char*>(&w), 4); }
std::string half(uint16_t h) { return std::string(reinterpret_cast<const char*>(&h), 2); }

std::string header(uint32_t version, uint32_t date) {
  return "INFODATA" + word(version) + word(32) + word(date);
}

class JournalTest : public LibraryTest {
 protected:
  uint32_t permissions() {
    LibraryLock lock(*lib);
    return lib->permissions();
  }
  uint32_t trade_date() {
    LibraryLock lock(*lib);
    return lib->trade_date();
  }
};

TEST_F(JournalTest, ReplayStopsAtADamagedRecordAndLaterRecordsAreKept) {
  // Tag 4 is a table record that is read and skipped.
  const std::string good = header(1, 20231231) + '\x03' + word(0x1234) + '\x19' + word(0x800) + '\x04' +
                           half(10) + std::string(10, 'r');
  const std::string tail = std::string(1, '\x03') + word(0x9999);
  struct Case {
    const char* what;
    std::string damage;
    uint32_t permissions;
  };
  const Case cases[] = {
      {"no damage", "", 0x9999},
      {"a length of 2001", std::string(1, '\x04') + half(2001) + std::string(2001, 'x'), 0x1234},
      {"an unknown tag", std::string(1, '\xC8'), 0x1234},
      {"a cut record", std::string(1, '\x09') + "ab", 0x1234},
  };
  for (const Case& c : cases) {
    make_library(default_options());
    Tables(1, 1).write();
    write_file_bytes("info.log", good + c.damage + (c.damage.empty() ? tail : ""));
    ASSERT_EQ(init(), KELAPI_OK) << c.what;
    EXPECT_EQ(permissions(), c.permissions) << c.what;
    EXPECT_EQ(trade_date(), 20231231u) << c.what << ": the journal's date until the server's comes";
    if (!c.damage.empty()) {
      EXPECT_EQ(read_file_bytes("info.log"), good) << c.what << ": cut back to the last good record";
      EXPECT_NE(diagnostics().back().find("info.log is damaged"), std::string::npos) << c.what;
    }
    // What is journalled now is replayed next time.
    ASSERT_EQ(connect(0x4242), KELAPI_OK) << c.what;
    const auto params = net->connection_params();
    EXPECT_EQ(params.at(1), (std::pair<uint32_t, uint32_t>{7, 1})) << c.what << ": character mode restored";
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
    ASSERT_EQ(init(), KELAPI_OK);
    EXPECT_EQ(permissions(), 0x4242u) << c.what;
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  }
}

// Tag 72 is read and skipped by every reader; the gap of a table kept there
// is taken only in its own form, and a record of the tag in another form is
// skipped as before: the replay goes on after it either way.
TEST_F(JournalTest, AGapRecordIsTakenInItsOwnFormOnlyAndTheReplayGoesOnAfterIt) {
  const auto gap = [](uint8_t table, int32_t from, int32_t to) {
    const RowGapPayload p = row_gap_payload({static_cast<GapTable>(table), from, to});
    return std::string(reinterpret_cast<const char*>(p.data()), p.size());
  };
  std::string other_table = gap(1, 2, 5);
  other_table[4] = 9;
  std::string not_padded = gap(1, 2, 5);
  not_padded[6] = 1;
  struct Case {
    const char* what;
    std::string payload;
    std::optional<int32_t> ask_from;  // of the trades after row 6: none when no gap was taken
  };
  const Case cases[] = {
      {"the gap of the trades", gap(1, 2, 5), 2},
      {"the gap of the orders only", gap(2, 2, 5), std::nullopt},
      {"a closed gap", gap(1, 5, 5), std::nullopt},
      {"another mark", "XGAP" + gap(1, 2, 5).substr(4), std::nullopt},
      {"a table not named", other_table, std::nullopt},
      {"padding that is not zero", not_padded, std::nullopt},
      {"a shorter payload", gap(1, 2, 5).substr(0, 12), std::nullopt},
      {"a longer payload", gap(1, 2, 5) + "x", std::nullopt},
      {"a negative first row", gap(1, -3, 5), std::nullopt},
  };
  for (const Case& c : cases) {
    make_library(default_options());
    Tables(1, 1).write();
    write_file_bytes("info.log", header(1, 20231231) + '\x48' + half(static_cast<uint16_t>(c.payload.size())) +
                                     c.payload + '\x03' + word(0xC006));
    ASSERT_EQ(init(), KELAPI_OK) << c.what;
    EXPECT_EQ(permissions(), 0xC006u) << c.what << ": the record after it is replayed (trades and orders kept)";
    {
      LibraryLock lock(*lib);
      EXPECT_EQ(lib->trades.rows.missed.ask_from(7), c.ask_from.value_or(7)) << c.what;
    }
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  }
}

TEST_F(JournalTest, AJournalWithABadHeaderIsReplacedUnread) {
  const std::string records = std::string(1, '\x03') + word(0x1234);
  struct Case {
    const char* what;
    std::string head;
  };
  const Case cases[] = {
      {"mark", "INFX" + header(1, 20231231).substr(4)},
      {"tag", "INFODATB" + header(1, 20231231).substr(8)},
      {"version", header(2, 20231231)},
      {"record size", "INFODATA" + word(1) + word(31) + word(20231231)},
      {"short header", header(1, 20231231).substr(0, 18)},
  };
  for (const Case& c : cases) {
    make_library(default_options());
    Tables(1, 1).write();
    write_file_bytes("info.log", c.head + records);
    ASSERT_EQ(init(), KELAPI_OK) << c.what;
    EXPECT_EQ(permissions(), 0u) << c.what;
    const std::string journal = read_file_bytes("info.log");
    ASSERT_EQ(journal.size(), 20u) << c.what << ": a fresh journal";
    EXPECT_EQ(journal.substr(0, 16), header(1, 0).substr(0, 16)) << c.what;
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  }
}

TEST_F(JournalTest, WithoutTheSavedTablesTheJournalIsNotReplayed) {
  write_file_bytes("info.log", header(1, 20231231) + '\x03' + word(0x1234));
  ASSERT_EQ(init(), KELAPI_OK);
  EXPECT_EQ(permissions(), 0u);
  EXPECT_EQ(read_file_bytes("info.log").size(), 20u);
}

// Journalled rows are restored at initialisation only when the saved
// permissions (or a loaded class's flags) enable their table.
TEST_F(JournalTest, RestoredRowsOfTablesThePermissionsForbidAreDropped) {
  const auto record = [](uint8_t tag, const auto& body) {
    return std::string(1, static_cast<char>(tag)) + half(static_cast<uint16_t>(sizeof body)) +
           std::string(reinterpret_cast<const char*>(&body), sizeof body);
  };
  AccountPositionEntry position{};
  std::strcpy(position.code1, "CLIENT");
  Msg8077_FirmDepoAccount firm{};
  std::strcpy(firm.code1, "ACC");
  Msg8076_SecDepoAccount security{};
  std::strcpy(security.code1, "SEC");
  const std::string rows = record(73, position) + record(65, firm) + record(64, security);
  struct Counts {
    std::size_t positions, firm_accounts, security_accounts;
  };
  struct Case {
    uint32_t permissions;
    Counts restored;
  };
  const Case cases[] = {
      {0xC000 | 0x200 | 0x2000, {1, 1, 1}},
      {0xC000 | 0x2000, {0, 1, 1}},
      {0xC000 | 0x200, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    make_library(default_options());
    Tables(1, 1).write();
    write_file_bytes("info.log", header(1, 20231231) + '\x03' + word(c.permissions) + rows);
    ASSERT_EQ(init(), KELAPI_OK);
    LibraryLock lock(*lib);
    EXPECT_EQ(lib->positions.size(), c.restored.positions) << std::hex << c.permissions;
    EXPECT_EQ(lib->depo_accounts.firm.size(), c.restored.firm_accounts) << std::hex << c.permissions;
    EXPECT_EQ(lib->depo_accounts.security.size(), c.restored.security_accounts) << std::hex << c.permissions;
  }
}

// The write calls this process made so far, as the system counts them; -1
// where the count cannot be read.
int64_t write_calls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

// Quotes of security 1000, as the server sends them.
Msg804F_Quote quote(int32_t number) {
  Msg804F_Quote q{};
  q.number = number;
  q.security_id = 1000;
  q.price5 = 10000 + number;
  return q;
}

// The event callback of the batch test: the first quote's event brings the
// rest of the batch in while the first is being handled.
FakeNet* g_batch_net = nullptr;
int g_batch_rest = 0;
int deliver_the_rest(uint32_t code, uintptr_t, uintptr_t) {
  if (code != KELAPI_EVENT_NEWQUOTE) return 0;
  for (; g_batch_rest > 0; --g_batch_rest) g_batch_net->deliver(0x804F, quote(1000 - g_batch_rest));
  return 0;
}

// A batch of received messages costs a write call or two for the records it
// journals, not one per record, and every record reaches the journal, whole
// and in order, by the time the batch's last message has been handled.
TEST_F(JournalTest, TheRecordsOfABatchOfReceivedMessagesGoOutTogether) {
  constexpr int kQuotes = 400;
  ASSERT_EQ(init(0, 1), KELAPI_OK);
  ASSERT_EQ(connect(), KELAPI_OK);
  open_session();
  describe_market(5, "CLS", {"AAA"}, {"last"});
  end_class_lists();
  ASSERT_EQ(events(KELAPI_EVENT_START).size(), 1u);
  const std::size_t journal_before = read_file_bytes("info.log").size();
  const int64_t writes_before = write_calls();
  if (writes_before < 0) GTEST_SKIP() << "the system does not count this process's write calls";

  g_batch_net = net.get();
  g_batch_rest = kQuotes - 1;
  KelapiSetEventCallback(&deliver_the_rest);
  net->deliver(0x804F, quote(1000 - kQuotes));
  ASSERT_TRUE(net->wait_handled());
  const int64_t writes = write_calls() - writes_before;
  const std::string journal = read_file_bytes("info.log");
  KelapiSetEventCallback(nullptr);

  EXPECT_LT(writes, 10) << "write calls for " << kQuotes << " journalled quotes";
  // The first quote, handed over before the table was asked for, leaves the
  // quotes before it to be asked for: tag 72, its length, the gap.
  constexpr std::size_t kGapRecord = 3 + 16;
  ASSERT_GE(journal.size(), journal_before + kGapRecord);
  EXPECT_EQ(journal[journal_before], 72);
  // Tag 46: a quote, its length, the stored quote.
  constexpr std::size_t kRecord = 3 + sizeof(QuoteRecord);
  ASSERT_EQ(journal.size(), journal_before + kGapRecord + kQuotes * kRecord);
  for (int k = 0; k < kQuotes; ++k) {
    const char* r = journal.data() + journal_before + kGapRecord + static_cast<std::size_t>(k) * kRecord;
    ASSERT_EQ(r[0], 46) << k;
    QuoteRecord q;
    std::memcpy(&q, r + 3, sizeof q);
    ASSERT_EQ(q.number, 1000 - kQuotes + k) << k;
  }
}

TEST(RecordFile, RecordsWrittenThroughTheBufferAreTheRecordsWrittenOneByOne) {
  RecordFile direct;
  RecordFile buffered;
  ASSERT_TRUE(direct.create("direct.bin", journal_frame(20240101)));
  ASSERT_TRUE(buffered.create("buffered.bin", journal_frame(20240101)));
  const std::vector<uint8_t> table(300, 7);
  const std::vector<uint8_t> fixed(4, 2);
  for (int i = 0; i < 400; ++i) {  // past the buffer's 64 KB
    ASSERT_TRUE(direct.write(36, table, true));
    ASSERT_TRUE(buffered.write_buffered(36, table, true));
    ASSERT_TRUE(direct.write(3, fixed, false));
    ASSERT_TRUE(buffered.write_buffered(3, fixed, false));
  }
  EXPECT_FALSE(buffered.write_buffered(36, std::vector<uint8_t>(2001, 1), true));
  EXPECT_TRUE(buffered.is_open()) << "a refused record does not close the file";
  ASSERT_TRUE(buffered.flush());
  EXPECT_EQ(read_file_bytes("buffered.bin"), read_file_bytes("direct.bin"));
  ASSERT_TRUE(buffered.write_buffered(3, fixed, false));
  buffered.close();
  EXPECT_EQ(read_file_bytes("buffered.bin").size(), read_file_bytes("direct.bin").size() + 5)
      << "closing writes out what the buffer holds";
}

TEST(RecordFile, LengthsAboveTheLimitAreRefused) {
  RecordFile f;
  ASSERT_TRUE(f.create("records.bin", journal_frame(20240101)));
  EXPECT_TRUE(f.write(36, std::vector<uint8_t>(2000, 1), true));
  EXPECT_FALSE(f.write(36, std::vector<uint8_t>(2001, 1), true));
  EXPECT_TRUE(f.is_open()) << "a refused record does not close the journal";
  EXPECT_TRUE(f.write(3, std::vector<uint8_t>(4, 2), false));
  f.close();

  std::vector<std::pair<uint8_t, std::size_t>> seen;
  JournalReaders readers;
  readers.set_table(36, [&](uint8_t tag, std::span<const uint8_t> p) { seen.emplace_back(tag, p.size()); });
  readers.set_fixed(3, 4, [&](uint8_t tag, std::span<const uint8_t> p) { seen.emplace_back(tag, p.size()); });
  const JournalReplay replay = replay_journal("records.bin", readers);
  EXPECT_TRUE(replay.header_ok);
  EXPECT_FALSE(replay.damaged);
  EXPECT_EQ(replay.trade_date, 20240101u);
  EXPECT_EQ(replay.good_end, 20u + 3 + 2000 + 5);
  EXPECT_EQ(seen, (std::vector<std::pair<uint8_t, std::size_t>>{{36, 2000}, {3, 4}}));
}

}  // namespace
}  // namespace kelda::kelapi::test
