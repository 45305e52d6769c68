// Current values from the server's records to the value store, the caller's
// events and KelapiGetDataEx, through the library's real handler table; the
// journal's value records across a restart; the gap re-requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keldaapi/keldaapi_feeds.h"
#include "library_fixture.h"
#include "messages/records_values.h"
#include "values/values.h"

namespace kelda::kelapi::test {
namespace {

// One parameter description that start() delivers; its index in kParams is the parameter's bit in
// a value mask.
struct Param {
  const char* name;
  int16_t flags;
  int16_t scale;
};

// Class CLS (server id 5), securities AAA (id 1000) and BBB (1001), both of
// scale 2. Parameters in the order of their bits: OTHER (double, never in
// the filter), LAST (double, scale 1), QTY (integer, scale 0) and PRICE
// (integer, the security's scale).
const Param kParams[] = {{"OTHER", 0x1, 0}, {"LAST", 0x1, 1}, {"QTY", 0, 0}, {"PRICE", 0x10, 0}};
// The filter in start() names parameters by index plus 1, so kLast + 1 = 2 is LAST; masks use the
// index itself through bit().
constexpr int kOther = 0, kLast = 1, kQty = 2, kPrice = 3;

class ValuesTest : public LibraryTest {
 protected:
  // Runs the connection handshake in a fixed order: the class description first, then answers to
  // the library's own security (0x8034) and parameter (0x8032) requests, each closed by a
  // RequestComplete carrying that request's id. Then one START event and a filter on class 1 of
  // LAST, QTY and PRICE for securities 1 and 2. The library numbers AAA 1 and BBB 2. fresh = false
  // passes 0 to init, as the restart test does when it reads the journal back. An ASSERT failure
  // here only returns from start(), not from the test.
  void start(uint32_t flags = 0, bool fresh = true) {
    ASSERT_EQ(init(flags, fresh ? 1 : 0), KELAPI_OK);
    ASSERT_EQ(connect(), KELAPI_OK);
    open_session();
    net->deliver(0x803C, class_description(5, "CLS"));
    ASSERT_TRUE(net->wait_handled());
    // The replies must carry the ids of the requests the library sent, so they are read back from
    // the outgoing messages.
    const int32_t sec_request = last_request(0x8034);
    const int32_t par_request = last_request(0x8032);
    net->deliver(0x8081, security(sec_request, 1000, "AAA"));
    net->deliver(0x8081, security(sec_request, 1001, "BBB"));
    for (const Param& p : kParams) {
      Msg0024_ParameterDescription d = parameter(static_cast<int16_t>(par_request), p.name, p.flags);
      d.scale = p.scale;
      net->deliver(0x24, d);
    }
    net->deliver(0x2, Msg0002_RequestComplete{static_cast<int16_t>(sec_request)});
    net->deliver(0x2, Msg0002_RequestComplete{static_cast<int16_t>(par_request)});
    end_class_lists();
    ASSERT_EQ(events(KELAPI_EVENT_START).size(), 1u);
    const int16_t wanted[] = {kLast + 1, kQty + 1, kPrice + 1};
    const uint32_t chosen[] = {1, 2};
    ASSERT_EQ(KelapiSetClassFilterEx(1, 3, wanted, 2, chosen), KELAPI_OK);
  }

  // The 64-bit mask travels as two 32-bit words, low word first. The counts are the list sizes,
  // which a test may overwrite afterwards.
  static Msg805F_Values values(int32_t security, int32_t entry, uint64_t mask, std::vector<int32_t> ints,
                               std::vector<double> doubles, int32_t time = 101500) {
    Msg805F_Values m{};
    m.security_id = security;
    m.time = time;
    m.entry = entry;
    m.mask = {static_cast<uint32_t>(mask), static_cast<uint32_t>(mask >> 32)};
    m.int_count = static_cast<uint16_t>(ints.size());
    std::copy(ints.begin(), ints.end(), m.ints);
    m.double_count = static_cast<uint16_t>(doubles.size());
    std::copy(doubles.begin(), doubles.end(), m.doubles);
    return m;
  }

  // Waits until the message is handled, so that the events and reads that follow see its effect.
  void send(uint16_t id, const Msg805F_Values& m) {
    net->deliver(id, m);
    ASSERT_TRUE(net->wait_handled());
  }

  struct Read {
    KelapiResult result;
    uint32_t class_number = 0, security_number = 0, time = 0;
    std::vector<std::pair<std::string, double>> values;
  };
  // Fills all 64 records with 0xEE so that the records the call left untouched can be told apart.
  // The loop stops at the first record whose name still starts with that byte.
  Read read(uint32_t number) {
    Read r{};
    KelapiValueRecord records[64];
    std::memset(records, 0xEE, sizeof records);
    r.result = KelapiGetDataEx(number, &r.class_number, &r.security_number, &r.time, records);
    for (const auto& v : records) {
      if (v.db_name[0] == static_cast<char>(0xEE)) break;
      r.values.emplace_back(v.db_name, v.value);
    }
    return r;
  }
};

constexpr uint64_t bit(int n) { return uint64_t{1} << n; }

// Values are taken in bit order. The ints {7, 1234} go to QTY and PRICE, and the doubles {99, 125}
// go to OTHER and LAST.
TEST_F(ValuesTest, AnEntryIsStoredAnnouncedAndReadBackWithEveryValueInItsPlace) {
  start();
  // OTHER is outside the filter but its double comes first in the list: it
  // is consumed, so LAST gets the second double.
  send(0x8061, values(1001, 41, bit(kOther) | bit(kLast) | bit(kQty) | bit(kPrice), {7, 1234}, {99.0, 125.0}));
  const auto announced = events(KELAPI_EVENT_NEWDATA);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].wparam, 3u) << "three stored parameters";
  EXPECT_EQ(announced[0].lparam, 42u) << "the entry number plus 1";

  // Reads use the announced number, entry 41 plus 1. LAST has scale 1, so 125 × 0.1 = 12.5. PRICE
  // takes BBB's scale 2.
  const Read r = read(42);
  ASSERT_EQ(r.result, KELAPI_OK);
  EXPECT_EQ(r.class_number, 1u);
  EXPECT_EQ(r.security_number, 2u);
  EXPECT_EQ(r.time, 101500u);
  ASSERT_EQ(r.values.size(), 3u);
  EXPECT_EQ(r.values[0].first, "LAST");
  EXPECT_EQ(r.values[0].second, 125.0 * 0.1);
  EXPECT_EQ(r.values[1].first, "QTY");
  EXPECT_EQ(r.values[1].second, 7.0);
  EXPECT_EQ(r.values[2].first, "PRICE");
  EXPECT_EQ(r.values[2].second, 1234 * 0.1 * 0.1) << "ten to the security's scale, one place at a time";
}

// Entry 5 is AAA's first snapshot, so every filtered parameter is stored. Entry 6 is another
// snapshot and stores only LAST. Entry 7 is a plain entry with only OTHER, which stores nothing
// but is still announced.
TEST_F(ValuesTest, ASnapshotOfAChangedSecurityCarriesEveryFilteredParameterOnce) {
  start();
  send(0x8060, values(1000, 5, bit(kLast), {}, {10.0}));
  send(0x8060, values(1000, 6, bit(kLast), {}, {11.0}));
  send(0x8061, values(1000, 7, bit(kOther), {}, {3.0}));
  const auto announced = events(KELAPI_EVENT_NEWDATA);
  ASSERT_EQ(announced.size(), 3u);
  EXPECT_EQ(announced[0].wparam, 3u) << "QTY and PRICE added with zero values";
  EXPECT_EQ(announced[1].wparam, 1u) << "the first snapshot cleared the changed flag";
  EXPECT_EQ(announced[2].wparam, 0u) << "only a parameter outside the filter: announced all the same";
  // read(6) is entry 5, where QTY was never sent and reads back as 0. read(8) is entry 7, which
  // has no stored values.
  const Read r = read(6);
  ASSERT_EQ(r.values.size(), 3u);
  EXPECT_EQ(r.values[1], std::make_pair(std::string("QTY"), 0.0));
  EXPECT_EQ(read(8).values.size(), 0u);
  LibraryLock lock(*lib);
  EXPECT_EQ(lib->classes.at(0).highest_snapshot, 6);
}

// Entries 1048575 and 1048576 fall into chunks 1023 and 1024 of 1024 entries each, and entry 3
// falls into chunk 0.
TEST_F(ValuesTest, GetDataExTakesTheEventsNumbersAndRefusesOthers) {
  start();
  send(0x8061, values(1000, 1048575, bit(kQty), {1}, {}));
  send(0x8061, values(1000, 1048576, bit(kQty), {2}, {}));
  send(0x8061, values(1000, 3, bit(kQty), {3}, {}));
  {
    LibraryLock lock(*lib);
    EXPECT_EQ(lib->values.store.chunks(), 3u) << "chunks 0, 1023 and 1024";
    EXPECT_EQ(lib->values.store.highest(), 1048576);
  }
  EXPECT_EQ(read(1048576).values.at(0).second, 1.0);
  EXPECT_EQ(read(1048577).values.at(0).second, 2.0) << "the highest entry number plus 1";
  EXPECT_EQ(read(4).values.at(0).second, 3.0);
  // 0 is below every number, 1 and 5 name the unstored entries 0 and 4, and 1048578 lies past the
  // highest number plus 1.
  for (uint32_t n : {0u, 1u, 5u, 1048578u, 0xFFFFFFFFu}) {
    EXPECT_EQ(read(n).result, KELAPI_E_INVALIDARG) << n;
  }
  uint32_t w;
  KelapiValueRecord v[64];
  // A null out pointer for the class or for the records array gives E_POINTER.
  EXPECT_EQ(KelapiGetDataEx(4, nullptr, &w, &w, v), KELAPI_E_POINTER);
  EXPECT_EQ(KelapiGetDataEx(4, &w, &w, &w, nullptr), KELAPI_E_POINTER);
}

// AAA (security index 0) gets entries 3000, 5 and 7, and BBB (index 1) gets 2048.
TEST_F(ValuesTest, TheStoreFindsASecuritysLastEntryAndWalksInNumberOrder) {
  start();
  for (int32_t n : {3000, 5, 2048, 7}) send(0x8061, values(n == 2048 ? 1001 : 1000, n, bit(kQty), {n}, {}));
  LibraryLock lock(*lib);
  const ValueStore& store = lib->values.store;
  // The bound is inclusive. Below 3000, AAA's last entry is 7. Up to 2047, BBB has none, which
  // gives -1.
  EXPECT_EQ(store.last_of_security(0, 2999), 7);
  EXPECT_EQ(store.last_of_security(0, 3000), 3000);
  EXPECT_EQ(store.last_of_security(1, 100000), 2048);
  EXPECT_EQ(store.last_of_security(1, 2047), -1);
  std::vector<int64_t> order;
  // Returning false stops the walk: 2048 is visited but not passed, so 3000 is never reached.
  store.for_each([&](int64_t n, std::span<const uint8_t>) {
    order.push_back(n);
    return n < 2048;
  });
  EXPECT_EQ(order, (std::vector<int64_t>{5, 7, 2048})) << "in number order, until the callback says stop";
}

TEST_F(ValuesTest, BadEntriesAndUnknownSecuritiesAreDroppedWithoutHarm) {
  start();
  // A negative entry number creates no chunk and leaves the store usable.
  send(0x8061, values(1000, -5, bit(kQty), {1}, {}));
  {
    LibraryLock lock(*lib);
    EXPECT_FALSE(lib->values.store.failed()) << "a negative number is refused, the store stays usable";
    EXPECT_EQ(lib->values.store.chunks(), 0u);
  }
  // These two messages, with a very large entry number and an unknown security id, produce no
  // NEWDATA event. The only event of the whole test is entry 10's, with lparam 11.
  send(0x8061, values(1000, 51200000, bit(kQty), {1}, {}));
  send(0x8061, values(4242, 9, bit(kQty), {1}, {}));
  // Counts beyond the lists and values missing from them.
  Msg805F_Values odd = values(1000, 10, bit(kLast) | bit(kQty) | bit(kPrice), {5}, {});
  // An int_count far beyond the single int given. LAST and PRICE have no values in the lists.
  odd.int_count = 65535;
  send(0x8061, odd);
  const auto announced = events(KELAPI_EVENT_NEWDATA);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].lparam, 11u);
  bool unknown_logged = false;
  for (const auto& d : diagnostics()) unknown_logged |= d.find("SID=4242") != std::string::npos;
  EXPECT_TRUE(unknown_logged);
  LibraryLock lock(*lib);
  EXPECT_TRUE(lib->values.store.failed());
}

// A parameter history reply: four words, then entries of an entry number,
// a time word and a value, where -1 stands for one skipped word. A reply of
// the wrong kind, a text reply, a reply to nobody's request while connected
// and a reply cut short store what came before the cut and nothing more.
TEST_F(ValuesTest, AHistoryReplyIsReadWordByWordUpToItsEnd) {
  // The replies are built as raw 32-bit words in host byte order and handed straight to
  // on_history_reply under the library lock. The helper returns the lparams of only the NEWDATA
  // events that the reply added.
  start();
  struct Words {
    std::vector<uint8_t> bytes;
    Words& operator<<(int32_t w) {
      const auto* p = reinterpret_cast<const uint8_t*>(&w);
      bytes.insert(bytes.end(), p, p + 4);
      return *this;
    }
  };
  const auto entries_announced = [&](const Words& reply) {
    const std::size_t before = events(KELAPI_EVENT_NEWDATA).size();
    {
      LibraryLock lock(*lib);
      on_history_reply(*lib, reply.bytes);
    }
    std::vector<uintptr_t> numbers;
    const auto announced = events(KELAPI_EVENT_NEWDATA);
    for (std::size_t i = before; i < announced.size(); ++i) numbers.push_back(announced[i].lparam);
    return numbers;
  };
  Words integers;
  // Request 77, kind 0x2, security 1000, QTY. Entry 10 has value 5, then -1 skips the word 0,
  // entry 11 has value 6, and entry 12 has a time but no value.
  integers << 77 << 0x2 << 1000 << kQty << 10 << 101500 << 5 << -1 << 0 << 11 << 101501 << 6 << 12 << 101502;
  EXPECT_EQ(entries_announced(integers), (std::vector<uintptr_t>{})) << "while connected nobody asked for it";

  ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);
  Words wrong_kind;
  // Kind 0x4, the form the doubles reply uses, sent here for the integer QTY.
  wrong_kind << 78 << 0x4 << 1000 << kQty << 20 << 101500 << 0 << 0;
  Words text;
  text << 79 << 0x1 << 1001 << kQty << 0x00410003 << 0x4242;
  Words unknown_security;
  unknown_security << 80 << 0x2 << 4242 << kQty << 30 << 101500 << 5;
  Words no_such_parameter;
  no_such_parameter << 81 << 0x2 << 1000 << 64 << 30 << 101500 << 5;
  for (const Words* dropped : {&wrong_kind, &text, &unknown_security, &no_such_parameter}) {
    EXPECT_EQ(entries_announced(*dropped), (std::vector<uintptr_t>{}));
  }
  EXPECT_EQ(entries_announced(integers), (std::vector<uintptr_t>{11, 12})) << "entry 12 lacks its value";
  Words doubles;
  // LAST's double takes two words, 0 and 0x40590000. Entry 41 has only one word left, so it is
  // cut.
  doubles << 82 << 0x4 << 1001 << kLast << 40 << 101500 << 0 << 0x40590000 << 41 << 101501 << 0;
  EXPECT_EQ(entries_announced(doubles), (std::vector<uintptr_t>{41})) << "the second double is cut";
  {
    LibraryLock lock(*lib);
    // The first node covers entries 10 and 11 of the integer reply; entry 12 was cut.
    ASSERT_EQ(lib->values.history.size(), 3u) << "one node for each security and parameter answered";
    EXPECT_EQ(lib->values.history[0].first, 10);
    EXPECT_EQ(lib->values.history[0].last, 11);
    EXPECT_FALSE(lib->values.history[0].pending);
  }
}

// The older forms with a 16-bit security id take the entry flags of their id
// (0x8013 from the server, 0x8014 a snapshot, 0x8015 none); the oldest
// (0x7) carries its own. The older confirmation (0x2A) confirms as 0x8048.
TEST_F(ValuesTest, OlderFormsTakeTheFlagsOfTheirIdAndAreConfirmedAlike) {
  // Entries 1 to 3 arrive as 0x8015, 0x8013 and 0x8014, and entry 4 as 0x7 with its own flags
  // 0x1000.
  start();
  auto short_id = [](int32_t entry, int32_t qty) {
    Msg8013_ValuesShortId m{};
    m.security_id = 1000;
    m.time = 101500;
    m.entry = entry;
    m.mask = {static_cast<uint32_t>(bit(kQty)), 0};
    m.int_count = 1;
    m.ints[0] = qty;
    return m;
  };
  net->deliver(0x8015, short_id(1, 11));
  net->deliver(0x8013, short_id(2, 12));
  net->deliver(0x8014, short_id(3, 13));
  Msg0007_ValuesOld oldest{};
  oldest.security_id = 1001;
  oldest.time = 101600;
  oldest.entry = 4;
  oldest.flags = 0x1000;
  oldest.mask = {static_cast<uint32_t>(bit(kLast)), 0};
  oldest.double_count = 1;
  oldest.doubles[0] = 55.0;
  net->deliver(0x7, oldest);
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(events(KELAPI_EVENT_NEWDATA).size(), 4u);
  // The third event is entry 3, AAA's first snapshot. It stores LAST, QTY and PRICE.
  EXPECT_EQ(events(KELAPI_EVENT_NEWDATA)[2].wparam, 3u) << "a snapshot of a changed security: every filtered parameter";
  // read(5) is entry 4 on BBB. LAST has scale 1: 55 × 0.1 = 5.5.
  const Read r = read(5);
  ASSERT_EQ(r.result, KELAPI_OK);
  EXPECT_EQ(r.security_number, 2u);
  EXPECT_EQ(r.time, 101600u);
  ASSERT_EQ(r.values.size(), 1u);
  EXPECT_EQ(r.values[0], std::make_pair(std::string("LAST"), 5.5));
  EXPECT_EQ(read(2).values.at(0).second, 11.0);
  {
    LibraryLock lock(*lib);
    const ValueStore& store = lib->values.store;
    EXPECT_EQ(store.head(1)->flags, kEntryUnconfirmed);
    EXPECT_EQ(store.head(2)->flags, kEntryFromServer | kEntryUnconfirmed);
    EXPECT_EQ(store.head(3)->flags, kEntrySnapshot | kEntryUnconfirmed);
    EXPECT_EQ(store.head(4)->flags, 0x1000u | kEntryUnconfirmed);
  }
  // The pair is class server id, then entry. Class 5 confirms entry 4. Class 6 leaves entry 3
  // unconfirmed.
  net->deliver(0x2A, Msg002A_EntryConfirmedOld{5, 4});
  net->deliver(0x2A, Msg002A_EntryConfirmedOld{6, 3});  // another class: ignored
  ASSERT_TRUE(net->wait_handled());
  LibraryLock lock(*lib);
  EXPECT_EQ(lib->values.store.head(4)->flags, 0x1000u) << "confirmed";
  EXPECT_NE(lib->values.store.head(3)->flags & kEntryUnconfirmed, 0u);
}

// The callback must be a plain function pointer. The unary + converts a lambda without captures,
// so the copies go to a static vector instead.
TEST_F(ValuesTest, PushedValuesGoWithTheirEventAndAreNotStored) {
  start(KELAPI_INIT_PUSH_VALUES);
  struct Seen {
    uint32_t count, entry, time, class_number, security_number;
    std::vector<std::pair<std::string, double>> values;
  };
  static std::vector<Seen> seen;
  seen.clear();
  // The header and its array are valid during the call only: copied here.
  auto copy = +[](uint32_t code, uintptr_t w, uintptr_t) -> int {
    if (code != KELAPI_EVENT_NEWDATAEX) return 0;
    const auto* h = reinterpret_cast<const KelapiDataEvent*>(w);
    Seen s{h->count, h->entry, h->time, h->class_number, h->security_number, {}};
    for (uint32_t i = 0; i < h->count; ++i) s.values.emplace_back(h->values[i].db_name, h->values[i].value);
    seen.push_back(s);
    return 0;
  };
  ASSERT_EQ(KelapiSetEventCallback(copy), KELAPI_OK);
  send(0x8060, values(1001, 8, bit(kOther) | bit(kQty), {4}, {1.0}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].entry, 9u);
  EXPECT_EQ(seen[0].class_number, 1u);
  EXPECT_EQ(seen[0].security_number, 2u);
  ASSERT_EQ(seen[0].count, 3u) << "a snapshot of a changed security: every filtered parameter";
  // OTHER's double 1.0 is consumed, so LAST, which got no value of its own, is 0.0. QTY has scale
  // 0, so 4 stays 4.0.
  EXPECT_EQ(seen[0].values[0], std::make_pair(std::string("LAST"), 0.0));
  EXPECT_EQ(seen[0].values[1], std::make_pair(std::string("QTY"), 4.0));
  EXPECT_EQ(read(9).result, KELAPI_E_VALUES_PUSHED) << "nothing is stored";
}

// Under pushed values nothing is kept: the calls that read the kept values
// are refused with a text that says why, not taken (a parameter line that
// would never get a value) nor refused as a bad number.
TEST_F(ValuesTest, UnderPushedValuesTheCallsThatReadKeptValuesAreRefusedWithTheReason) {
  start(KELAPI_INIT_PUSH_VALUES);
  send(0x8060, values(1001, 8, bit(kOther) | bit(kQty), {4}, {1.0}));
  EXPECT_EQ(read(9).result, KELAPI_E_VALUES_PUSHED) << "the number the pushed event carried";
  int32_t id = 0;
  auto drop_bar = +[](int32_t, const KelapiDataLineBar*, uintptr_t, const void*) { return 0; };
  // Both parameter-line registrations are refused with E_VALUES_PUSHED, with third argument 0 and
  // with 5.
  EXPECT_EQ(KelapiRegisterDataLineParam(1, 2, 0, "LAST", drop_bar, 0, &id), KELAPI_E_VALUES_PUSHED);
  EXPECT_EQ(KelapiRegisterDataLineParam(1, 2, 5, "LAST", drop_bar, 0, &id), KELAPI_E_VALUES_PUSHED);
  char text[256] = "";
  ASSERT_EQ(KelapiGetErrorDesc(text, KELAPI_E_VALUES_PUSHED), KELAPI_OK);
  EXPECT_NE(std::string(text).find("KELAPI_INIT_PUSH_VALUES"), std::string::npos) << text;
}

TEST_F(ValuesTest, TheJournalGivesEntriesAndConfirmationsBackAfterARestart) {
  start();
  // Entry 20 is AAA with QTY 6 and LAST 2.0. Entry 21 is BBB with PRICE 150. Only entry 20 is
  // confirmed for class 5.
  send(0x8061, values(1000, 20, bit(kQty) | bit(kLast), {6}, {2.0}));
  send(0x8061, values(1001, 21, bit(kPrice), {150}, {}));
  net->deliver(0x8048, Msg8048_EntryConfirmed{5, 20});
  ASSERT_TRUE(net->wait_handled());
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);

  // Passing 0 instead of 1 replays the journal's two value records.
  ASSERT_EQ(init(0, 0), KELAPI_OK);
  const Read r = read(22);
  ASSERT_EQ(r.result, KELAPI_OK);
  EXPECT_EQ(r.security_number, 2u);
  // read(22) is entry 21: 150 at BBB's scale 2 gives 1.5.
  EXPECT_EQ(r.values.at(0).second, 150 * 0.1 * 0.1);
  EXPECT_EQ(read(21).values.size(), 2u);
  {
    LibraryLock lock(*lib);
    EXPECT_EQ(lib->values.store.replayed, 2u);
    EXPECT_EQ(lib->values.store.head(20)->flags & kEntryUnconfirmed, 0u) << "confirmed in the journal";
    EXPECT_NE(lib->values.store.head(21)->flags & kEntryUnconfirmed, 0u);
    EXPECT_EQ(lib->values.store.start[0], 20) << "the first entry written unconfirmed";
    EXPECT_EQ(lib->values.store.mark[0], 21);
  }
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  // Under pushed values the journal is read but nothing is stored, so read(22) is refused.
  ASSERT_EQ(init(KELAPI_INIT_PUSH_VALUES, 0), KELAPI_OK);
  EXPECT_EQ(read(22).result, KELAPI_E_VALUES_PUSHED) << "pushed values: the records are read, not applied";
}

TEST_F(ValuesTest, ReRequestsAskForEveryUnconfirmedRangeOnce) {
  start();
  // Entries 3 to 9; 3 and 6 confirmed; 8 a snapshot.
  for (int32_t n = 3; n <= 9; ++n) send(n == 8 ? 0x8060 : 0x8061, values(1000, n, bit(kQty), {n}, {}));
  for (int32_t n : {3, 6}) net->deliver(0x8048, Msg8048_EntryConfirmed{5, n});
  ASSERT_TRUE(net->wait_handled());
  // Clears the earlier outgoing messages, so that only 0x8047 requests from rerequest_entries are
  // counted.
  net->clear_sent();
  {
    LibraryLock lock(*lib);
    rerequest_entries(*lib, 0, 10);
  }
  std::vector<std::array<int32_t, 3>> ranges;
  for (const auto& m : net->sent(0x8047)) {
    const auto r = m.as<Msg8047_EntriesRequest>();
    ranges.push_back({r.class_server_id, r.first, r.end});
  }
  // Each range is class server id, first entry and an exclusive end. The later run, 7 to 10, is
  // sent before the earlier one, 4 to 6.
  EXPECT_EQ(ranges, (std::vector<std::array<int32_t, 3>>{{5, 7, 10}, {5, 4, 6}}));
  LibraryLock lock(*lib);
  // After the re-request every entry from 3 to 9 has its unconfirmed flag cleared, including those
  // that were only asked for again.
  for (int32_t n = 3; n <= 9; ++n) EXPECT_EQ(lib->values.store.head(n)->flags & kEntryUnconfirmed, 0u) << n;
}

}  // namespace
}  // namespace kelda::kelapi::test
