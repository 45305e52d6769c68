// Key stores keep a ring readable: only whole key packets go in, and rings
// written by other writers (hand-written text, a last line without its end,
// the end-of-text byte, a last packet without a length) keep their keys and
// take new ones.

#include "ring_fixture.h"

namespace kelda::sekura32 {
namespace {

using namespace ring_testing;

// A store writes the packet it is given as the ring's next packet (binary)
// or as one KEY line (text): only one whole key packet of known length, that
// the ring's reader takes back, goes in. Anything else is refused and the
// ring keeps every key it held and takes more.
TEST_F(KeyRing, AStoreTakesOneWholeKeyPacketOrNothing) {
  const std::vector<uint8_t>& pub = key_b().pub;
  ASSERT_EQ(pub[0], 0x99);  // public key, two length bytes
  std::vector<uint8_t> trailing = pub;
  trailing.push_back(0);
  std::vector<uint8_t> to_end = pub;
  to_end.erase(to_end.begin() + 1, to_end.begin() + 3);
  to_end[0] = 0x9B;  // the same packet running to the end of its data
  std::vector<uint8_t> padded = pub;  // a body longer than its fields
  padded.insert(padded.end(), 3000, 0);
  padded[1] = uint8_t((padded.size() - 3) >> 8);
  padded[2] = uint8_t(padded.size() - 3);
  struct Case {
    const char* what;
    const std::vector<uint8_t>* packet;
    bool text_ring, binary_ring;  // taken by each kind
  };
  const Case cases[] = {
      {"a byte after the packet", &trailing, false, false},
      {"the packet running to the end", &to_end, false, false},
      {"a body longer than a text ring's line", &padded, false, true},
  };
  for (const char* suffix : {".txk", ".bkr"}) {
    const bool text = suffix == std::string(".txk");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(suffix) + ": " + c.what);
      const fs::path ring = dir / (std::to_string(&c - cases) + suffix);
      ASSERT_EQ(put(ring, "Sidorov", key_a(), false), SK_OK);
      const std::string before = file_text(ring);
      const bool taken = text ? c.text_ring : c.binary_ring;
      EXPECT_EQ(skPutUser(ring.c_str(), "Petrov", key_b().id, 7, 0, 0, key_b().bits, c.packet->data(),
                          uint32_t(c.packet->size())),
                taken ? SK_OK : SK_KEY_TOO_LARGE);
      if (!taken) EXPECT_EQ(file_text(ring), before);
      User found;
      EXPECT_EQ(get(ring.string(), "Sidorov", nullptr, &found.u), SK_OK);
      EXPECT_EQ(get(ring.string(), "Petrov", nullptr, &found.u), taken ? SK_OK : SK_NOT_FOUND);
      ASSERT_EQ(put(ring, "Kuznetsov", key_b(), false, 9), SK_OK);
      EXPECT_EQ(get(ring.string(), "Kuznetsov", nullptr, &found.u), SK_OK);
    }
  }
}

// Text rings written by hand or by another writer: keys in any case, KEYID
// pairs behind blanks or tabs, a C-style USERID, lower-case KEY digits
// behind blanks, line feeds alone, "|" comment lines, a name longer than the
// reader keeps (255 characters); and the ways such a file may end: without
// its last line end, or with the end-of-text byte 26 (and whatever follows
// it, which the reader never reads). A key stored into it is found, and so
// are the keys it held.
TEST_F(KeyRing, HandWrittenTextRingsAreReadAndTakeMoreKeys) {
  auto hex = [](const uint8_t* bytes, std::size_t n) {
    std::string out;
    char pair[3];
    for (std::size_t k = 0; k < n; ++k) std::snprintf(pair, sizeof pair, "%02x", bytes[k]), out += pair;
    return out;
  };
  const Key& key = key_a();
  std::string spaced_id;
  for (int k = 0; k < 8; ++k) spaced_id += (k % 2 != 0 ? "\t" : " ") + hex(key.id + k, 1);
  const std::string text = "| written by hand\r\n[" + std::string(300, 'N') + "]\r\nuserid=0x10\r\nKeyId=" + spaced_id +
                           "\r\nsecret=0\r\nkey=  " + hex(key.pub.data(), key.pub.size()) + "\r\n\r\n[Ivanov]\nKEYID=" +
                           hex(key_b().id, 8) + "\nKEY=" + hex(key_b().pub.data(), key_b().pub.size());
  const Key petrov = make_key(512);
  const std::pair<const char*, std::string> endings[] = {
      {"line end", "\n"},
      {"no last line end", ""},
      {"end-of-text byte", "\r\n\x1A"},
      {"end-of-text byte, no line end, then more", "\x1A[Sidorov]\r\nKEY=00\r\n"},
  };
  for (const auto& [what, ending] : endings) {
    SCOPED_TRACE(what);
    const fs::path ring = dir / (std::to_string(&ending - &endings[0].second) + ".txk");
    write_file(ring, text + ending);
    User found;
    ASSERT_EQ(get(ring.string(), nullptr, key.id, &found.u), SK_OK);
    EXPECT_EQ(found.u.userId, 16);
    EXPECT_EQ(std::string(found.u.name), std::string(255, 'N'));
    ASSERT_EQ(get(ring.string(), "Ivanov", nullptr, &found.u), SK_OK);
    EXPECT_EQ(0, std::memcmp(found.u.keyId, key_b().id, 8));
    ASSERT_EQ(put(ring, "Petrov", petrov, false), SK_OK);
    EXPECT_EQ(get(ring.string(), "Petrov", nullptr, &found.u), SK_OK);
    EXPECT_EQ(get(ring.string(), nullptr, key.id, &found.u), SK_OK);
    EXPECT_EQ(get(ring.string(), "Ivanov", nullptr, &found.u), SK_OK);
  }
}

// A binary ring whose last packet runs to the end of the file (length code
// 3, as a writer may end it) keeps its keys and takes new ones: a key stored
// behind it is a packet of its own, not more of the last one.
TEST_F(KeyRing, ABinaryRingEndingInAPacketWithoutLengthTakesMoreKeys) {
  const std::string pub(reinterpret_cast<const char*>(key_a().pub.data()), key_a().pub.size());
  const std::string trust("\xB0\x01\x00", 3);
  struct Case {
    const char* what;
    std::string bytes;
    bool ivanov;  // the ring holds Ivanov
  };
  const Case cases[] = {
      {"user id to the end", pub + trust + "\xB7" + "Ivanov", true},
      {"trust to the end", pub + trust + "\xB4\x06" + "Ivanov" + "\xB3\x00", true},
      {"key to the end", "\x9B" + pub.substr(3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path ring = dir / (std::to_string(&c - cases) + ".bkr");
    write_file(ring, c.bytes);
    User found;
    EXPECT_EQ(get(ring.string(), "Ivanov", nullptr, &found.u), c.ivanov ? SK_OK : SK_NOT_FOUND);
    ASSERT_EQ(put(ring, "Petrov", key_b(), false), SK_OK);
    EXPECT_EQ(get(ring.string(), "Petrov", nullptr, &found.u), SK_OK);
    EXPECT_EQ(get(ring.string(), "Ivanov", nullptr, &found.u), c.ivanov ? SK_OK : SK_NOT_FOUND);
    if (c.ivanov) EXPECT_STREQ(found.u.name, "Ivanov");
  }
}

}  // namespace
}  // namespace kelda::sekura32
