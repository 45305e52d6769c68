// No key text or key bytes are left in freed memory after the key rings are
// written and read, whichever road the call takes: success, a damaged ring,
// or an allocation that fails at any point. This program replaces the global
// operator new and delete: every block freed while a check is armed is
// searched for pieces of the secret key, in hexadecimal and in binary.
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame.h"
#include "key_packet.h"
#include "md5.h"

namespace {

// What the replaced allocator looks for, and what it found.
constexpr std::size_t kMostNeedles = 64;
struct Needle {
  char bytes[48];
  std::size_t length;
};
Needle needles[kMostNeedles];
std::atomic<std::size_t> needle_count{0};
std::atomic<bool> armed{false};
std::atomic<int> blocks_with_secrets{0};
// The allocation (counted from 1 while armed) that fails; 0 for none.
std::atomic<long> fail_at{0};
std::atomic<long> allocations{0};

void search_freed(void* block) {
  if (block == nullptr || !armed.load()) return;
  const std::size_t size = malloc_usable_size(block);
  const auto* bytes = static_cast<const char*>(block);
  for (std::size_t k = 0; k < needle_count.load(); ++k) {
    if (size >= needles[k].length && memmem(bytes, size, needles[k].bytes, needles[k].length) != nullptr) {
      ++blocks_with_secrets;
      return;
    }
  }
}

void* allocate(std::size_t size) {
  if (armed.load() && fail_at.load() != 0 && ++allocations == fail_at.load()) throw std::bad_alloc();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void release(void* block) noexcept {
  search_freed(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

namespace kelda::sekura32 {
namespace {

namespace fs = std::filesystem;
using Packet = std::vector<uint8_t>;

Packet bytes_of(SkStream* s) {
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  skLookMemStream(s, &buffer, nullptr, &length, nullptr);
  return Packet(buffer, buffer + length);
}

std::string hex(const uint8_t* bytes, std::size_t n) {
  std::string out;
  char pair[3];
  for (std::size_t k = 0; k < n; ++k) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[k]);
    out += pair;
  }
  return out;
}

void add_needle(const void* bytes, std::size_t length) {
  std::size_t k = needle_count.load();
  ASSERT_LT(k, kMostNeedles);
  ASSERT_LE(length, sizeof needles[k].bytes);
  std::memcpy(needles[k].bytes, bytes, length);
  needles[k].length = length;
  needle_count = k + 1;
}

// A 512-bit key: its packets with the secret part clear and under a
// password, and the pieces of its secret part the allocator looks for.
struct SecretKey {
  Packet clear, sealed, pub;
  uint8_t id[8] = {};
  uint32_t bits = 512;
  SecretKey() {
    SkStream* s = skTempMemStream();
    SkStream* p = skTempMemStream();
    EXPECT_EQ(skGenKey(id, nullptr, &bits, s, p, nullptr, nullptr), SK_OK);
    clear = bytes_of(s);
    pub = bytes_of(p);
    s->close(s);
    p->close(p);
    UserRecord user;
    skIniUser(&user);
    EXPECT_EQ(read_key_packet(clear.data(), uint32_t(clear.size()), user, nullptr, true), SK_OK);
    SkStream* m = skTempMemStream();
    EXPECT_EQ(skPackUser(&user, "pass word", m, nullptr, nullptr), SK_OK);
    sealed = bytes_of(m);
    m->close(m);
    skBurnUser(&user);
  }
  // Windows of 12 bytes over the secret part (the packet's second half),
  // each also as its hexadecimal text, and the password's digest.
  void watch() const {
    needle_count = 0;
    for (std::size_t at = clear.size() / 2; at + 12 <= clear.size(); at += 12) {
      add_needle(clear.data() + at, 12);
      std::string text = hex(clear.data() + at, 12);
      add_needle(text.data(), text.size());
    }
    uint8_t digest[16];
    const char password[] = "pass word";
    SkMd5Context md5;
    md5_init(md5);
    md5_update(md5, reinterpret_cast<const uint8_t*>(password), sizeof password - 1);
    md5_final(digest, md5);
    add_needle(digest, sizeof digest);
  }
};

const SecretKey& key() {
  static SecretKey k;
  return k;
}

class WipedMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sekura32_wipe_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    key().watch();
  }
  void TearDown() override {
    disarm();
    fs::remove_all(dir_);
  }
  static void arm(long failing = 0) {
    blocks_with_secrets = 0;
    allocations = 0;
    fail_at = failing;
    armed = true;
  }
  static int disarm() {
    armed = false;
    fail_at = 0;
    return blocks_with_secrets.load();
  }
  uint32_t put(const fs::path& ring, bool sealed) {
    const Packet& packet = sealed ? key().sealed : key().clear;
    return skPutUser(ring.c_str(), "Ivanov", key().id, 3, 0, 1, key().bits, packet.data(), uint32_t(packet.size()));
  }
  static uint32_t get(const fs::path& ring, const char* password) {
    const char* texts[] = {"Ivanov"};
    UserRecord user;
    skIniUser(&user);
    uint32_t result = skGetUser(ring.c_str(), texts, 1, nullptr, &user, 0, password, 0);
    skBurnUser(&user);
    return result;
  }
  fs::path dir_;
};

TEST_F(WipedMemory, StoringAndReadingASecretKeyLeavesNoneOfItInFreedBlocks) {
  struct Case {
    const char* ring;
    bool sealed;
    const char* password;
  };
  const Case cases[] = {
      {"clear.txk", false, ""},
      {"sealed.txk", true, "pass word"},
      {"clear.bkr", false, ""},
      {"sealed.bkr", true, "pass word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ring);
    const fs::path ring = dir_ / c.ring;
    // Another key first, so that the store reads and rewrites a ring.
    const Packet& other = key().pub;
    ASSERT_EQ(skPutUser(ring.c_str(), "Petrov", nullptr, 4, 0, 0, key().bits, other.data(), uint32_t(other.size())),
              SK_OK);
    arm();
    EXPECT_EQ(put(ring, c.sealed), SK_OK);
    EXPECT_EQ(get(ring, c.password), SK_OK);
    // A wrong password reads the key too before it refuses it.
    EXPECT_EQ(get(ring, c.sealed ? "wrong" : nullptr), c.sealed ? SK_WRONG_PASSWORD : SK_OK);
    EXPECT_EQ(disarm(), 0);
  }
}

TEST_F(WipedMemory, ADamagedRingLeavesNoKeyTextBehind) {
  // The secret key's section parsed in full, then a line the reader refuses.
  const fs::path good = dir_ / "good.txk";
  ASSERT_EQ(put(good, false), SK_OK);
  std::ifstream in(good, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  for (const std::string& tail : {std::string("COLOUR=red\r\n"), std::string("KEY=0G\r\n"), std::string("[]\r\n")}) {
    SCOPED_TRACE(tail);
    const fs::path damaged = dir_ / ("damaged" + std::to_string(tail.size()) + ".txk");
    std::ofstream(damaged, std::ios::binary) << text.str() << tail;
    arm();
    EXPECT_EQ(get(damaged, ""), SK_NOT_FOUND);
    EXPECT_EQ(put(damaged, false), SK_KEY_TOO_LARGE);
    EXPECT_EQ(disarm(), 0);
  }
}

TEST_F(WipedMemory, AnAllocationFailingAnywhereLeavesNoKeyBehind) {
  for (const char* name : {"ring.txk", "ring.bkr"}) {
    SCOPED_TRACE(name);
    const fs::path ring = dir_ / name;
    ASSERT_EQ(put(ring, false), SK_OK);
    // Every allocation of a store and of a lookup fails once, in turn, until
    // a run needs no more allocations than the one that failed. Each run
    // works on fresh copies of the ring, so each reads and parses them.
    int failing_runs = 0;
    for (long at = 1; at < 5000; ++at) {
      const std::string extension = fs::path(name).extension().string();
      const fs::path stored_into = dir_ / ("a" + std::to_string(at) + extension),
                     found_in = dir_ / ("b" + std::to_string(at) + extension);
      fs::copy_file(ring, stored_into);
      fs::copy_file(ring, found_in);
      const Packet& packet = key().clear;
      arm(at);
      const uint32_t stored = skPutUser(stored_into.c_str(), "Sidorov", key().id, 5, 0, 1, key().bits, packet.data(),
                                        uint32_t(packet.size()));
      const uint32_t found = get(found_in, "");
      const long made = allocations.load();
      ASSERT_EQ(disarm(), 0) << "allocation " << at;
      if (stored != SK_OK || found != SK_OK) ++failing_runs;
      if (made < at) break;
    }
    EXPECT_GT(failing_runs, 20);
  }
}

}  // namespace
}  // namespace kelda::sekura32
