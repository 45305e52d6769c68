// Test support for the key-ring tests: generated keys with their packets,
// stores and lookups by name or key id, the library's messages captured, and
// a fixture with a fresh folder of rings per test.
#pragma once

#include <stdlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "key_packet.h"
#include "key_ring.h"

namespace kelda::sekura32::ring_testing {

namespace fs = std::filesystem;

// Copies out whatever the memory stream holds so far; the stream must still be open, and the two
// outputs passed as null are not needed here.
inline std::vector<uint8_t> memory_stream_bytes(SkStream* s) {
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  skLookMemStream(s, &buffer, nullptr, &length, nullptr);
  return std::vector<uint8_t>(buffer, buffer + length);
}

// Reads in binary mode so carriage returns and the byte 26 come back exactly as stored, which the
// ring comparisons depend on.
inline std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The temporary stream is closed at the end of this statement, so the file is complete before the
// next call reads it.
inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Pairs skIniUser with skBurnUser so every record read in a test is wiped when it goes out of
// scope.
struct User {
  User() { skIniUser(&u); }
  ~User() { skBurnUser(&u); }
  UserRecord u;
};

// A generated key with its packets: secret (under `password`, or clear for
// "") and public, stamped with `time`.
struct Key {
  std::vector<uint8_t> secret, pub;
  uint8_t id[8] = {};
  uint32_t bits = 0, time = 0;
};

// Only the secret stream is read back; its packet is parsed into a user record, which is then
// packed twice, with `password` for the secret packet and with null for the public one.
inline Key make_key(uint32_t bits, uint32_t time = 0, const char* password = "") {
  Key key;
  key.bits = bits;
  key.time = time;
  SkStream* s = skTempMemStream();
  SkStream* p = skTempMemStream();
  EXPECT_EQ(skGenKey(key.id, nullptr, &bits, s, p, nullptr, nullptr), SK_OK);
  std::vector<uint8_t> plain = memory_stream_bytes(s);
  s->close(s);
  p->close(p);
  User user;
  EXPECT_EQ(read_key_packet(plain.data(), uint32_t(plain.size()), user.u, nullptr, true), SK_OK);
  // Set after the read so both packed packets carry the requested time, not the one parsed from
  // the generated packet.
  user.u.time = time;
  for (auto [out, pass] : {std::pair{&key.secret, password}, std::pair{&key.pub, (const char*)nullptr}}) {
    SkStream* m = skTempMemStream();
    EXPECT_EQ(skPackUser(&user.u, pass, m, nullptr, nullptr), SK_OK);
    *out = memory_stream_bytes(m);
    m->close(m);
  }
  return key;
}

inline uint32_t put(const fs::path& ring, const char* name, const Key& key, bool secret, int32_t user_id = 7) {
  const auto& packet = secret ? key.secret : key.pub;
  return skPutUser(ring.c_str(), name, key.id, user_id, key.time, secret ? 1 : 0, key.bits, packet.data(),
                   uint32_t(packet.size()));
}

// A null `text` passes zero texts, so the lookup goes by `id` alone.
inline uint32_t get(const std::string& bases, const char* text, const uint8_t* id, UserRecord* user,
             const char* password = nullptr) {
  const char* texts[] = {text};
  return skGetUser(bases.c_str(), texts, text != nullptr ? 1 : 0, id, user, 0, password, 0);
}

// Messages shown by the library, captured.
inline std::vector<std::string> shown;
// Messages longer than 511 characters are cut; each one is kept as "title: text".
inline uint32_t capture_message(uint32_t, const char* title, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  shown.push_back(std::string(title) + ": " + text);
  return 0;
}

class KeyRing : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's of `pattern` in place, giving each test its own folder; `shown` is
  // cleared so a test sees only its own messages.
  void SetUp() override {
    char pattern[] = "/tmp/sekura32_rings_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    shown.clear();
    skvMessage = &capture_message;
  }
  void TearDown() override {
    skvMessage = nullptr;
    fs::remove_all(dir);
  }
  // Built on first use and then shared by every test in the process; key_b's secret packet is
  // under "pass word".
  static const Key& key_a() {
    static Key k = make_key(1024, 0, "");
    return k;
  }
  static const Key& key_b() {
    static Key k = make_key(512, 0, "pass word");
    return k;
  }
  fs::path dir;
};

}  // namespace kelda::sekura32::ring_testing
