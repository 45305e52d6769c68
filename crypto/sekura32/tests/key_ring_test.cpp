// Key rings on disk: binary and text rings stored, found, opened, removed,
// refused when damaged; lists of bases; installed handlers.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "key_packet.h"
#include "key_ring.h"
#include "testsupport/freed_memory.h"
#include "testsupport/test_dir.h"
#include "ring_fixture.h"

namespace kelda::sekura32 {
namespace {

using namespace ring_testing;

TEST_F(KeyRing, KeysAreStoredFoundOpenedAndRemovedInBothKinds) {
  for (const char* suffix : {".txk", ".bkr"}) {
    SCOPED_TRACE(suffix);
    fs::path secret = dir / (std::string("secring") + suffix), pub = dir / (std::string("pubring") + suffix);
    ASSERT_EQ(put(secret, "Ivanov I.I.", key_a(), true), SK_OK);
    // A ring holds keys: after every write it is its owner's alone,
    // whatever it allowed before.
    EXPECT_EQ(test::file_mode(secret), 0600);
    ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
    ASSERT_EQ(put(secret, "Petrov P.P.", key_b(), true), SK_OK);
    EXPECT_EQ(test::file_mode(secret), 0600);
    ASSERT_EQ(put(pub, "Ivanov I.I.", key_a(), false), SK_OK);
    ASSERT_EQ(put(pub, "Petrov P.P.", key_b(), false), SK_OK);
    EXPECT_EQ(test::file_mode(pub), 0600);
    std::string stored = file_text(secret);

    User found;
    ASSERT_EQ(get(pub.string(), "Petrov", nullptr, &found.u), SK_OK);
    EXPECT_STREQ(found.u.name, "Petrov P.P.");
    EXPECT_STREQ(found.u.extra, pub.c_str());
    EXPECT_EQ(0, std::memcmp(found.u.keyId, key_b().id, 8));
    EXPECT_EQ(found.u.d, nullptr);
    ASSERT_EQ(get(pub.string(), nullptr, key_a().id, &found.u), SK_OK);
    EXPECT_STREQ(found.u.name, "Ivanov I.I.");
    EXPECT_EQ(found.u.bits, 1024u);
    EXPECT_EQ(get(pub.string(), "Sidorov", nullptr, &found.u), SK_NOT_FOUND);
    EXPECT_EQ(found.u.name, nullptr);

    // The secret part: clear, under the right password, under a wrong one.
    ASSERT_EQ(get(secret.string(), "Ivanov", nullptr, &found.u, ""), SK_OK);
    EXPECT_NE(found.u.d1, nullptr);
    ASSERT_EQ(get(secret.string(), "Petrov", nullptr, &found.u, "pass word"), SK_OK);
    EXPECT_NE(found.u.d, nullptr);
    EXPECT_EQ(get(secret.string(), "Petrov", nullptr, &found.u, "bad word"), SK_WRONG_PASSWORD);
    EXPECT_EQ(found.u.n, nullptr);
    EXPECT_EQ(found.u.name, nullptr);
    // Asked when needed with no user interface: declined.
    EXPECT_EQ(get(secret.string(), "Petrov", nullptr, &found.u, skAskWhenNeed), SK_DECLINED);

    // Registering the same key again changes nothing but says so.
    ASSERT_EQ(put(secret, "Petrov P.P.", key_b(), true), SK_OK);
    EXPECT_EQ(file_text(secret), stored);
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.back().find("registered repeatedly: Petrov P.P."), std::string::npos);
    // Another key under the same name and id is refused.
    Key other = key_a();
    other.time = 5;
    other.pub = make_key(512).pub;
    EXPECT_EQ(skPutUser(pub.c_str(), "Ivanov I.I.", key_a().id, 7, 0, 0, 512, other.pub.data(),
                        uint32_t(other.pub.size())),
              SK_ANOTHER_KEY);
    EXPECT_NE(shown.back().find("ANOTHER key public"), std::string::npos);
    // A packet whose type does not match the secret flag.
    EXPECT_EQ(skPutUser(pub.c_str(), "X", key_a().id, 7, 0, 1, 1024, key_a().pub.data(),
                        uint32_t(key_a().pub.size())),
              suffix == std::string(".bkr") ? SK_KEY_TOO_LARGE : SK_KEY_TOO_LARGE);
    EXPECT_EQ(file_text(secret), stored);
  }

  // Deleting: text rings drop the entry; binary rings say it is not done.
  fs::path text = dir / "pubring.txk", binary = dir / "pubring.bkr";
  EXPECT_EQ(skDelUser(text.c_str(), "Petrov P.P.", 0, nullptr, 0), SK_OK);
  User gone;
  EXPECT_EQ(get(text.string(), "Petrov", nullptr, &gone.u), SK_NOT_FOUND);
  EXPECT_EQ(get(text.string(), "Ivanov", nullptr, &gone.u), SK_OK);
  EXPECT_EQ(skDelUser(text.c_str(), "Petrov P.P.", 0, nullptr, 0), SK_NOT_FOUND);
  std::string before = file_text(binary);
  EXPECT_EQ(skDelUser(binary.c_str(), "Petrov P.P.", 0, nullptr, 0), SK_NOT_FOUND);
  EXPECT_EQ(shown.back(), "Sorry...: Deletion keys from base " + binary.string() + " not realized");
  EXPECT_EQ(file_text(binary), before);
}

// A name goes into a ring only when the ring's reader gives it back as it
// was written; any other is refused with nothing written, and the keys
// already in the ring stay readable.
TEST_F(KeyRing, NamesTheReaderCannotGiveBackAreRefusedAndNeverWritten) {
  struct Case {
    const char* what;
    std::string name;
    bool text_ring, binary_ring;  // kept by each kind
  };
  const Case cases[] = {
      {"empty", "", false, false},
      {"CR LF", "Ivanov\r\nUSERID=9", false, true},
      {"LF", "Ivanov\nKEY=00", false, true},
      {"CR", "Iva\rnov", false, true},
      {"a section of its own", "Ivanov]\r\n[Petrov", false, true},
      {"closing bracket", "Ivanov]x", false, true},
      {"unpaired opening bracket", "Ivanov[x", false, true},
      {"end-of-input byte", std::string("Iva\x1Anov"), false, true},
      {"longer than 255", std::string(256, 'n'), false, true},
      {"paired brackets", "Ivanov [dealer] [2]", true, true},
      {"reader's other characters", " Ivanov=I.I. | ; \\ 'q' \"w\" ", true, true},
      {"255 characters", std::string(255, 'n'), true, true},
      {"code page 866", "\x88\xA2\xA0\xAD\xAE\xA2", true, true},
  };
  for (const char* suffix : {".txk", ".bkr"}) {
    const fs::path ring = dir / (std::string("names") + suffix);
    ASSERT_EQ(put(ring, "Sidorov", key_a(), false), SK_OK);
    const bool text = suffix == std::string(".txk");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(suffix) + ": " + c.what);
      const std::string before = file_text(ring);
      const bool kept = text ? c.text_ring : c.binary_ring;
      ASSERT_EQ(put(ring, c.name.c_str(), key_b(), false), kept ? SK_OK : SK_BAD_ARGUMENT);
      User found;
      EXPECT_EQ(get(ring.string(), "Sidorov", nullptr, &found.u), SK_OK);
      if (!kept) {
        EXPECT_EQ(file_text(ring), before);
        continue;
      }
      ASSERT_EQ(get(ring.string(), nullptr, key_b().id, &found.u), SK_OK);
      EXPECT_EQ(std::string(found.u.name), c.name);
      // Back to the ring with Sidorov alone (a binary ring deletes nothing).
      if (text) {
        ASSERT_EQ(skDelUser(ring.c_str(), c.name.c_str(), 0, nullptr, 0), SK_OK);
      } else {
        fs::remove(ring);
        ASSERT_EQ(put(ring, "Sidorov", key_a(), false), SK_OK);
      }
    }
  }
}

TEST_F(KeyRing, ListsOfBasesAndTheNewestKey) {
  fs::path text = dir / "a.txk", binary = dir / "b.bkr";
  Key older = make_key(512, 100), newer = make_key(512, 200);
  ASSERT_EQ(put(text, "Sidorov", newer, false), SK_OK);
  ASSERT_EQ(put(binary, "Sidorov", older, false), SK_OK);
  ASSERT_EQ(put(binary, "Kuznetsov", key_a(), false), SK_OK);
  User found;
  // Each base goes to its own handler, and the newest key wins in any order.
  for (std::string list : {text.string() + "|" + binary.string(), binary.string() + "|" + text.string()}) {
    ASSERT_EQ(get(list, "Sidorov", nullptr, &found.u), SK_OK);
    EXPECT_EQ(found.u.time, 200u);
    EXPECT_EQ(0, std::memcmp(found.u.keyId, newer.id, 8));
  }
  ASSERT_EQ(get(text.string() + "|" + binary.string(), "Kuznetsov", nullptr, &found.u), SK_OK);
  EXPECT_STREQ(found.u.extra, binary.c_str());
  // A lookup that found no key answers "not found", whatever the bases
  // answered: a base no handler serves, a ring that cannot be opened (the
  // retry question declined without a user interface, or the hook that never
  // retries); the callers show one message for all of them.
  EXPECT_EQ(get((dir / "c.gdb").string(), "Sidorov", nullptr, &found.u), SK_NOT_FOUND);
  EXPECT_EQ(get((dir / "missing.bkr").string(), "Sidorov", nullptr, &found.u), SK_NOT_FOUND);
  EXPECT_EQ(get((dir / "missing.txk").string(), "Sidorov", nullptr, &found.u), SK_NOT_FOUND);
  SkKeyReadRetryFunction previous = skKeyReadRetry;
  skKeyReadRetry = &skKeyReadRetryFail;
  EXPECT_EQ(get((dir / "missing.bkr").string(), "Sidorov", nullptr, &found.u), SK_NOT_FOUND);
  // A key found before a base that fails is not kept: the failure is told.
  EXPECT_EQ(get(text.string() + "|" + (dir / "missing.txk").string(), "Sidorov", nullptr, &found.u), SK_IO_ERROR);
  EXPECT_EQ(found.u.n, nullptr);
  skKeyReadRetry = previous;
  // An empty name ends the list.
  EXPECT_EQ(get("|" + text.string(), "Sidorov", nullptr, &found.u), SK_NOT_FOUND);
}

TEST_F(KeyRing, DamagedRingsAreRefusedAndNeverRewritten) {
  fs::path good = dir / "good.txk";
  ASSERT_EQ(put(good, "Ivanov", key_a(), false), SK_OK);
  std::string ring = file_text(good);
  std::size_t keyid = ring.find("KEYID=") + 6;
  std::string big_packet;
  {
    // A 1288-bit public key: above the arithmetic's limit.
    std::string body = std::string("\x04\0\0\0\0\0\0\x01", 8) + "\x05\x08" + std::string(1, '\x80') +
                       std::string(160, '\x55') + std::string("\x00\x05\x11", 3);
    big_packet = std::string("\x99", 1) + char(body.size() >> 8) + char(body.size() & 255) + body;
  }
  auto hex = [](const std::string& b) {
    std::string out;
    char pair[3];
    for (unsigned char c : b) std::snprintf(pair, sizeof pair, "%02X", c), out += pair;
    return out;
  };
  struct Case {
    const char* what;
    std::string name, bytes;
    uint32_t result;
  };
  std::string key_line = ring.substr(ring.find("KEY="));
  const Case cases[] = {
      {"KEYID of 7 pairs", "r.txk", ring.substr(0, keyid) + ring.substr(keyid + 2), SK_KEY_TOO_LARGE},
      {"unknown key", "r.txk", ring + "COLOUR=red\r\n", SK_KEY_TOO_LARGE},
      {"line before a section", "r.txk", "KEY=00\r\n" + ring, SK_KEY_TOO_LARGE},
      {"empty section name", "r.txk", "[]\r\n" + key_line, SK_KEY_TOO_LARGE},
      {"bad digit in KEY", "r.txk", ring.substr(0, ring.size() - 5) + "G\r\n\r\n", SK_KEY_TOO_LARGE},
      {"oversized key", "r.txk", "[Big]\r\nKEYID=0000000000000000\r\nKEY=" + hex(big_packet) + "\r\n",
       SK_KEY_TOO_LARGE},
      {"bad version", "r.bkr", std::string("\x99\x00\x08\x07\0\0\0\0\0\0\x01", 11), SK_BAD_KEY_VERSION},
      {"cut key packet", "r.bkr", std::string(reinterpret_cast<const char*>(key_a().pub.data()), 40),
       SK_KEY_TOO_LARGE},
      {"literal packet in a ring", "r.bkr",
       std::string(reinterpret_cast<const char*>(key_a().pub.data()), key_a().pub.size()) + "\xAC\x01x",
       SK_KEY_TOO_LARGE},
      {"user id before a key", "r.bkr", "\xB4\x02Hi", SK_KEY_TOO_LARGE},
      {"oversized key", "r.bkr", big_packet + "\xB4\x03" "Big", SK_KEY_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path path = dir / c.name;
    write_file(path, c.bytes);
    User found;
    // The lookup finds nothing in a damaged ring; the store names the fault.
    EXPECT_EQ(get(path.string(), nullptr, nullptr, &found.u), SK_NOT_FOUND);
    EXPECT_EQ(found.u.n, nullptr);
    EXPECT_EQ(put(path, "Petrov", key_b(), false), c.result);
    EXPECT_EQ(file_text(path), c.bytes);
  }
}

// A ring that cannot be opened (the key floppy not inserted) is asked about
// through the retry hook, with the lookup's prompt flags and 9, the error,
// the path and the attempt from 1, until the hook gives up or the ring can
// be opened.
struct RetryCall {
  uint32_t flags, error;
  std::string path;
  uint32_t attempt;
  bool operator==(const RetryCall&) const = default;
};
std::vector<RetryCall> retry_calls;
fs::path retry_inserted_from, retry_inserted_to;
uint32_t retry_hook(uint32_t flags, uint32_t error, const char* path, uint32_t attempt) {
  retry_calls.push_back({flags, error, path, attempt});
  if (attempt == 2 && !retry_inserted_from.empty()) fs::copy_file(retry_inserted_from, retry_inserted_to);
  return attempt < 3 ? SK_OK : SK_IO_ERROR;
}

TEST_F(KeyRing, ARingThatCannotBeOpenedIsAskedAboutAgain) {
  const SkKeyReadRetryFunction previous = skKeyReadRetry;
  skKeyReadRetry = &retry_hook;
  const char* texts[] = {"Ivanov"};
  for (const char* suffix : {".txk", ".bkr"}) {
    SCOPED_TRACE(suffix);
    const fs::path missing = dir / (std::string("missing") + suffix);
    retry_calls.clear();
    User found;
    EXPECT_EQ(skGetUser(missing.c_str(), texts, 1, nullptr, &found.u, 0, nullptr, 4), SK_NOT_FOUND);
    const std::vector<RetryCall> asked = {
        {13, ENOENT, missing.string(), 1}, {13, ENOENT, missing.string(), 2}, {13, ENOENT, missing.string(), 3}};
    EXPECT_EQ(retry_calls, asked);
    // Inserted while the question was on the screen: the lookup goes on.
    retry_inserted_from = dir / (std::string("source") + suffix);
    retry_inserted_to = dir / (std::string("inserted") + suffix);
    ASSERT_EQ(put(retry_inserted_from, "Ivanov", key_a(), false), SK_OK);
    retry_calls.clear();
    EXPECT_EQ(skGetUser(retry_inserted_to.c_str(), texts, 1, nullptr, &found.u, 0, nullptr, 0), SK_OK);
    EXPECT_STREQ(found.u.name, "Ivanov");
    EXPECT_EQ(retry_calls.size(), 2u);
    retry_inserted_from.clear();
  }
  skKeyReadRetry = previous;
}

// A text ring drops the entries of the name whose user id matches (or
// either is 0 or less) and whose key id matches when one is given; a binary
// ring in the list only says it cannot.
TEST_F(KeyRing, DeletionTakesTheEntriesOfTheNameUserAndKey) {
  struct Case {
    const char* what;
    const char* name;
    int32_t user_id;
    const uint8_t* key_id;
    uint32_t result;
    std::vector<const Key*> left;
  };
  const Case cases[] = {
      {"another user id", "Petrov", 9, nullptr, SK_NOT_FOUND, {&key_a(), &key_b()}},
      {"the user id of one", "Petrov", 8, nullptr, SK_OK, {&key_a()}},
      {"user id 0: every one of the name", "Petrov", 0, nullptr, SK_OK, {}},
      {"user id and another's key id", "Petrov", 7, key_b().id, SK_NOT_FOUND, {&key_a(), &key_b()}},
      {"key id of one", "Petrov", -1, key_a().id, SK_OK, {&key_b()}},
      {"a part of the name", "Petr", 0, nullptr, SK_NOT_FOUND, {&key_a(), &key_b()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path ring = dir / (std::to_string(&c - cases) + ".txk");
    ASSERT_EQ(put(ring, "Petrov", key_a(), false, 7), SK_OK);
    ASSERT_EQ(put(ring, "Petrov", key_b(), false, 8), SK_OK);
    const std::string bases = ring.string() + "|" + (dir / "other.bkr").string();
    shown.clear();
    EXPECT_EQ(skDelUser(bases.c_str(), c.name, c.user_id, c.key_id, 0), c.result);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("not realized"), std::string::npos);
    for (const Key* key : {&key_a(), &key_b()}) {
      const bool kept = std::find(c.left.begin(), c.left.end(), key) != c.left.end();
      User found;
      EXPECT_EQ(get(ring.string(), nullptr, key->id, &found.u), kept ? SK_OK : SK_NOT_FOUND);
    }
  }
}

// The answers of the ring calls on each of their error roads.
TEST_F(KeyRing, EachErrorRoadOfTheRingCallsHasItsAnswer) {
  const Key& k = key_a();
  const std::string ring = (dir / "a.txk").string(), missing = (dir / "m.txk").string();
  const std::string unserved = (dir / "a.gdb").string(), binary = (dir / "b.bkr").string();
  const uint32_t size = uint32_t(k.pub.size());
  struct Case {
    const char* what;
    std::function<uint32_t()> call;
    uint32_t result;
  };
  const Case cases[] = {
      {"lookup without a record", [&] { return skGetUser(ring.c_str(), nullptr, 0, nullptr, nullptr, 0, nullptr, 0); },
       SK_BAD_ARGUMENT},
      {"lookup with texts counted and none given",
       [&] {
         User u;
         return skGetUser(ring.c_str(), nullptr, 1, nullptr, &u.u, 0, nullptr, 0);
       },
       SK_BAD_ARGUMENT},
      {"store without a name", [&] { return skPutUser(ring.c_str(), nullptr, k.id, 1, 0, 0, k.bits, k.pub.data(), size); },
       SK_BAD_ARGUMENT},
      {"store without a packet", [&] { return skPutUser(ring.c_str(), "A", k.id, 1, 0, 0, k.bits, nullptr, size); },
       SK_BAD_ARGUMENT},
      {"store of an empty packet", [&] { return skPutUser(ring.c_str(), "A", k.id, 1, 0, 0, k.bits, k.pub.data(), 0); },
       SK_BAD_ARGUMENT},
      {"store into a base no handler serves",
       [&] { return skPutUser(unserved.c_str(), "A", k.id, 1, 0, 0, k.bits, k.pub.data(), size); }, SK_BAD_PROTECTION},
      {"store into the first base of a list",
       [&] { return skPutUser((ring + "|" + binary).c_str(), "A", k.id, 1, 0, 0, k.bits, k.pub.data(), size); }, SK_OK},
      {"deletion without a name", [&] { return skDelUser(ring.c_str(), nullptr, 0, nullptr, 0); }, SK_BAD_ARGUMENT},
      {"deletion from no base", [&] { return skDelUser("", "A", 0, nullptr, 0); }, SK_NOT_FOUND},
      {"deletion from a missing ring, asked without a user interface",
       [&] { return skDelUser(missing.c_str(), "A", 0, nullptr, 0); }, SK_DECLINED},
      {"deletion from a missing ring, never retried, stops the list",
       [&] {
         const SkKeyReadRetryFunction previous = skKeyReadRetry;
         skKeyReadRetry = &skKeyReadRetryFail;
         const uint32_t result = skDelUser((missing + "|" + ring).c_str(), "A", 0, nullptr, 0);
         skKeyReadRetry = previous;
         return result;
       },
       SK_IO_ERROR},
      {"deletion from a base no handler serves", [&] { return skDelUser(unserved.c_str(), "A", 0, nullptr, 0); },
       SK_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
  }
  // The list's first base took the key, the second was not touched; the
  // list's missing ring stopped the deletion before the ring that held it.
  User found;
  EXPECT_EQ(get(ring, "A", nullptr, &found.u), SK_OK);
  EXPECT_FALSE(fs::exists(binary));
  EXPECT_FALSE(fs::exists(unserved));
}

// A handler of its own kind of base, counting its calls.
int dwq_calls = 0;
uint32_t dwq_lookup(SkKeySearch*, const char* base, const char* const*, uint32_t, const uint8_t*, int32_t) {
  if (!ends_with_suffix(base, ".dwq")) return SK_NOT_MY_BASE;
  ++dwq_calls;
  return SK_OK;
}
uint32_t filler_1(SkKeySearch*, const char*, const char* const*, uint32_t, const uint8_t*, int32_t) {
  return SK_NOT_MY_BASE;
}
uint32_t filler_2(SkKeySearch*, const char*, const char* const*, uint32_t, const uint8_t*, int32_t) {
  return SK_NOT_MY_BASE;
}
uint32_t sixth(SkKeySearch*, const char*, const char* const*, uint32_t, const uint8_t*, int32_t) {
  ++dwq_calls;
  return SK_OK;
}

TEST_F(KeyRing, InstalledLookupHandlersAreAskedInOrderUpToFive) {
  User found;
  EXPECT_EQ(get("x.dwq", nullptr, nullptr, &found.u), SK_NOT_FOUND);
  skInstallKeyBase(&dwq_lookup, nullptr, nullptr);
  skInstallKeyBase(&dwq_lookup, nullptr, nullptr);  // already there
  skInstallKeyBase(&filler_1, nullptr, nullptr);
  skInstallKeyBase(&filler_2, nullptr, nullptr);  // the list is full now
  skInstallKeyBase(&sixth, nullptr, nullptr);     // not added
  EXPECT_EQ(get("x.dwq|y.other", nullptr, nullptr, &found.u), SK_NOT_FOUND);
  EXPECT_EQ(dwq_calls, 1);
}

// A message hook may call back into the library while the ring it speaks of
// is being rewritten: on "registered repeatedly" this one asks to remove the
// key, to register another, or reads the ring. The rewrites are refused as
// busy (the hook's thread holds the ring), the read is answered, and the ring
// stays whole and takes and gives keys as before.
struct RingReentry {
  const char* what;
  uint32_t (*act)(const fs::path& ring);
  uint32_t expected;
};
const RingReentry* g_ringReentry = nullptr;
fs::path g_reenteredRing;
uint32_t g_reentryResult = 0;

uint32_t reentering_message(uint32_t flags, const char* title, const char* format, va_list arguments) {
  capture_message(flags, title, format, arguments);
  if (const RingReentry* r = std::exchange(g_ringReentry, nullptr)) g_reentryResult = r->act(g_reenteredRing);
  return 0;
}

TEST_F(KeyRing, AMessageHookMayUseTheRingBeingWritten) {
  const RingReentry cases[] = {
      {"the key removed",
       [](const fs::path& ring) { return skDelUser(ring.c_str(), "Petrov P.P.", 0, nullptr, 0); }, SK_SESSION_BUSY},
      {"another key registered", [](const fs::path& ring) { return put(ring, "Sidorov S.S.", key_a(), false, 9); },
       SK_SESSION_BUSY},
      {"the ring read",
       [](const fs::path& ring) {
         User u;
         return get(ring.string(), "Petrov", nullptr, &u.u);
       },
       SK_OK},
  };
  skvMessage = &reentering_message;
  for (const RingReentry& c : cases) {
    SCOPED_TRACE(c.what);
    g_reenteredRing = dir / (std::string("pubring-") + std::to_string(&c - cases) + ".txk");
    ASSERT_EQ(put(g_reenteredRing, "Petrov P.P.", key_b(), false), SK_OK);
    const std::string stored = file_text(g_reenteredRing);
    g_ringReentry = &c;
    g_reentryResult = 0xFFFF;
    EXPECT_EQ(put(g_reenteredRing, "Petrov P.P.", key_b(), false), SK_OK);
    EXPECT_EQ(g_ringReentry, nullptr) << "the hook was called";
    EXPECT_EQ(g_reentryResult, c.expected);
    EXPECT_EQ(file_text(g_reenteredRing), stored);
    ASSERT_EQ(put(g_reenteredRing, "Ivanov I.I.", key_a(), false), SK_OK);
    User ivanov;
    EXPECT_EQ(get(g_reenteredRing.string(), "Ivanov", nullptr, &ivanov.u), SK_OK);
  }
}

// A secret key stored in either kind of ring, read back, registered again
// and removed leaves none of its secret part in released memory, whichever
// allocator freed the block (the library's own, growing its memory streams,
// included).
TEST_F(KeyRing, ASecretKeyLeavesNothingInReleasedMemory) {
  if (!test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs the sanitizer allocator's free hook";
  const Key& key = key_a();  // unprotected: the packet holds the secret numbers as they are
  const std::string binary(reinterpret_cast<const char*>(key.secret.data()) + key.secret.size() - 40, 16);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : binary) hex += {kDigits[c >> 4], kDigits[c & 15]};
  test::FreedMemoryWatch watch({binary, hex});
  for (const char* ring : {"secring.txk", "secring.bkr"}) {
    SCOPED_TRACE(ring);
    const fs::path path = dir / ring;
    // Other keys first: rings longer than a first buffer holds.
    for (const char* other : {"Sidorov S.S.", "Ivanov I.I.", "Kuznetsov K.K."}) ASSERT_EQ(put(path, other, key_b(), true), SK_OK);
    ASSERT_EQ(put(path, "Petrov P.P.", key, true), SK_OK);
    ASSERT_EQ(put(path, "Petrov P.P.", key, true), SK_OK);  // the same key again: the ring rewritten
    User user;
    ASSERT_EQ(get(path.string(), "Petrov", nullptr, &user.u, ""), SK_OK);
  }
  ASSERT_EQ(skDelUser((dir / "secring.txk").c_str(), "Petrov P.P.", 0, nullptr, 1), SK_OK);
  EXPECT_EQ(watch.hits(), 0) << "freed blocks that held the secret key";
}

}  // namespace
}  // namespace kelda::sekura32
