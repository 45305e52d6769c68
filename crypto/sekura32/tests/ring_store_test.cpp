// Key stores keep a ring readable: only whole key packets go in, and rings
// written by other writers (hand-written text, a last line without its end,
// the end-of-text byte, a last packet without a length) keep their keys and
// take new ones. A harness builds such rings from pieces at random (fixed
// seeds) and checks that a store keeps every entry and adds the new one.
#include <algorithm>
#include <random>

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
      if (!taken) {
        EXPECT_EQ(file_text(ring), before);
      }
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
    if (c.ivanov) {
      EXPECT_STREQ(found.u.name, "Ivanov");
    }
  }
}

// ---- the harness ----

std::string hex_text(const std::vector<uint8_t>& bytes, bool lower) {
  std::string out;
  char pair[3];
  for (uint8_t b : bytes) std::snprintf(pair, sizeof pair, lower ? "%02x" : "%02X", b), out += pair;
  return out;
}

// A text ring from pieces: entries with their lines in any order (KEY before
// SECRET too) and any case, line feeds with or without carriage returns, comment and blank
// lines, and any of the endings a file may have.
std::string random_text_ring(std::mt19937& random, const std::vector<const Key*>& keys) {
  auto pick = [&random](std::size_t n) { return std::size_t(random() % n); };
  auto end = [&] { return pick(2) != 0 ? std::string("\r\n") : std::string("\n"); };
  std::string ring;
  const std::size_t count = 1 + pick(4);
  for (std::size_t k = 0; k < count; ++k) {
    if (pick(3) == 0) ring += (pick(2) != 0 ? "| a comment" : "  \t") + end();
    const Key& key = *keys[pick(keys.size())];
    const bool secret = pick(2) != 0;
    std::vector<std::string> lines = {
        std::string(pick(2) != 0 ? "USERID" : "userid") + "=" + std::to_string(pick(20)),
        std::string(pick(2) != 0 ? "KEYID" : "KeyId") + "=" + hex_text(std::vector<uint8_t>(key.id, key.id + 8), pick(2) != 0),
        "TIME=" + std::to_string(key.time),
        "SECRET=" + std::to_string(secret ? 1 : 0),
        "BITS=" + std::to_string(key.bits),
        std::string(pick(2) != 0 ? "KEY=" : "key=  ") + hex_text(secret ? key.secret : key.pub, pick(2) != 0),
    };
    std::shuffle(lines.begin(), lines.end(), random);
    ring += "[Entry " + std::to_string(k) + (pick(2) != 0 ? " [desk]" : "") + "]" + end();
    for (const std::string& line : lines) ring += line + end();
    if (pick(2) != 0) ring += end();
  }
  switch (pick(4)) {
    case 0:  // no last line end
      while (!ring.empty() && (ring.back() == '\n' || ring.back() == '\r')) ring.pop_back();
      break;
    case 1:
      ring += "\x1A";
      break;
    case 2:
      ring += std::string("\x1A") + "[After the end]" + end() + "KEY=zz" + end();
      break;
    default:
      break;
  }
  return ring;
}

std::string packet_bytes(uint32_t type, const std::string& body, uint32_t code) {
  std::string out(1, char(0x80 | type << 2 | code));
  const uint32_t length = uint32_t(body.size());
  if (code == 0) out += char(length);
  if (code == 1) out += {char(length >> 8), char(length)};
  if (code == 2) out += {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
  return out + body;
}

// A binary ring from pieces: key groups of secret or public keys, trust and
// signature packets, one or more user ids, every length written in any of
// its widths, and the last packet possibly running to the end.
std::string random_binary_ring(std::mt19937& random, const std::vector<const Key*>& keys) {
  auto pick = [&random](std::size_t n) { return std::size_t(random() % n); };
  std::vector<std::pair<uint32_t, std::string>> packets;
  const std::size_t count = 1 + pick(4);
  for (std::size_t k = 0; k < count; ++k) {
    const Key& key = *keys[pick(keys.size())];
    const bool secret = pick(2) != 0;
    const std::vector<uint8_t>& packet = secret ? key.secret : key.pub;
    const std::size_t header = 1 + ((packet[0] & 3u) == 0 ? 1 : (packet[0] & 3u) == 1 ? 2 : 4);
    packets.emplace_back(secret ? 5 : 6, std::string(packet.begin() + std::ptrdiff_t(header), packet.end()));
    if (!secret) packets.emplace_back(12, std::string(1, '\0'));
    const std::size_t ids = 1 + pick(2);
    for (std::size_t i = 0; i < ids; ++i) {
      packets.emplace_back(13, "Entry " + std::to_string(k) + "." + std::to_string(i));
      if (!secret) packets.emplace_back(12, std::string(1, '\0'));
      if (pick(3) == 0) packets.emplace_back(2, std::string(20 + pick(20), 'S'));
    }
  }
  std::string ring;
  for (std::size_t k = 0; k < packets.size(); ++k) {
    const bool last = k + 1 == packets.size();
    uint32_t code = uint32_t(pick(last ? 4 : 3));
    if (code == 0 && packets[k].second.size() > 255) code = 1;
    ring += packet_bytes(packets[k].first, packets[k].second, code);
  }
  return ring;
}

struct Seen {
  std::string name;
  std::string key_id;
  bool secret = false;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> entries_of(const fs::path& ring, bool text, uint32_t* result) {
  const std::string bytes = file_text(ring);
  RingIndex index;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  *result = text ? index_text_ring(data, bytes.size(), &index) : index_binary_ring(data, bytes.size(), &index);
  std::vector<Seen> seen;
  for (const RingEntry& entry : index.entries)
    seen.push_back({entry.name, std::string(reinterpret_cast<const char*>(entry.key_id), 8), entry.secret});
  return seen;
}

// Every ring the reader takes keeps all its entries through a store, gains
// the stored key behind them, and gives every key back by its id. In a text
// ring, the same key stored again under an entry's name takes that entry's
// place, and deleting the stored key gives back the entries it had.
TEST_F(KeyRing, AStoreIntoAnyReadableRingKeepsItsEntriesAndAddsTheKey) {
  const Key newer = make_key(512, 0, "");
  const std::vector<const Key*> keys = {&key_a(), &key_b(), &newer};
  const Key stored = make_key(512, 0, "");
  for (bool text : {true, false}) {
    for (uint32_t seed = 1; seed <= 80; ++seed) {
      SCOPED_TRACE(::testing::Message() << (text ? "text" : "binary") << " ring, seed " << seed);
      std::mt19937 random(seed);
      const std::string bytes = text ? random_text_ring(random, keys) : random_binary_ring(random, keys);
      const fs::path ring = dir / (std::to_string(seed) + (text ? ".txk" : ".bkr"));
      write_file(ring, bytes);
      uint32_t result = 0;
      std::vector<Seen> before = entries_of(ring, text, &result);
      ASSERT_LT(result, 16u) << "the pieces make a readable ring:\n" << bytes;
      ASSERT_FALSE(before.empty());
      ASSERT_EQ(put(ring, "Stored key", stored, false), SK_OK);
      const std::vector<Seen> after = entries_of(ring, text, &result);
      ASSERT_LT(result, 16u);
      before.push_back({"Stored key", std::string(reinterpret_cast<const char*>(stored.id), 8)});
      EXPECT_EQ(after, before);
      User found;
      EXPECT_EQ(get(ring.string(), "Stored key", stored.id, &found.u), SK_OK);
      for (const Key* key : keys) {
        const bool held = std::any_of(before.begin(), before.end(), [key](const Seen& s) {
          return std::memcmp(s.key_id.data(), key->id, 8) == 0;
        });
        if (held) {
          EXPECT_EQ(get(ring.string(), nullptr, key->id, &found.u), SK_OK);
        }
      }
      if (!text) continue;
      const Seen& first = before.front();
      const auto same = std::find_if(keys.begin(), keys.end(), [&first](const Key* key) {
        return std::memcmp(first.key_id.data(), key->id, 8) == 0;
      });
      ASSERT_NE(same, keys.end());
      EXPECT_EQ(put(ring, first.name.c_str(), **same, first.secret), SK_OK);
      EXPECT_EQ(entries_of(ring, text, &result), before);
      EXPECT_EQ(skDelUser(ring.c_str(), "Stored key", 0, nullptr, 0), SK_OK);
      before.pop_back();
      EXPECT_EQ(entries_of(ring, text, &result), before);
      EXPECT_LT(result, 16u);
    }
  }
}

}  // namespace
}  // namespace kelda::sekura32
