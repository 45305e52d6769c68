// Key generation checked with OpenSSL's BN: the key packets are parsed here
// from their byte layout, and the primes, modulus, exponents and CRT parts
// are checked independently of the library's arithmetic.
#include <openssl/bn.h>

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "sekura32/sekura32.h"

namespace {

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using Ctx = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

// Reads the bytes as a big-endian unsigned number into a BIGNUM that BN_free releases.
Bn bn(const std::vector<uint8_t>& bytes) {
  return Bn(BN_bin2bn(bytes.data(), int(bytes.size()), nullptr), BN_free);
}

// Copies out the memory stream's stored bytes, whatever its read position.
std::vector<uint8_t> stream_bytes(SkStream* s) {
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0, length = 0, position = 0;
  skLookMemStream(s, &buffer, &capacity, &length, &position);
  return std::vector<uint8_t>(buffer, buffer + length);
}

// A key packet as its bytes say: header, version 4, time, validity,
// algorithm, then number fields (bit count + bytes).
struct KeyPacket {
  // Stays -1 until parse reads the tag; 5 is a secret packet and 6 a public one.
  int type = -1;
  uint32_t time = 0;
  std::vector<std::vector<uint8_t>> numbers;  // n, e[, d, p1, p2, u]
  // Stays -1 for public packets, which carry no protection byte.
  int protection = -1;
  // checksum is read from the packet; computed is the 16-bit wrapping sum of the secret number
  // fields' bytes.
  uint16_t checksum = 0, computed = 0;
};

// The tag's bits 2 to 5 give the type, and its low two bits give the size of the length field (0
// means 1 byte, 1 means 2, otherwise 4). For example, tag 0x95 is type 5 with a 2-byte length.
KeyPacket parse(const std::vector<uint8_t>& p) {
  KeyPacket k;
  std::size_t at = 0;
  uint8_t tag = p.at(at++);
  k.type = (tag >> 2) & 15;
  std::size_t length_bytes = (tag & 3) == 0 ? 1 : (tag & 3) == 1 ? 2 : 4;
  std::size_t length = 0;
  for (std::size_t i = 0; i < length_bytes; ++i) length = length << 8 | p.at(at++);
  // The stated length must cover exactly the rest of the packet.
  EXPECT_EQ(at + length, p.size());
  EXPECT_EQ(p.at(at++), 4);
  for (int i = 0; i < 4; ++i) k.time = k.time << 8 | p.at(at++);
  // Skips the 2-byte validity field.
  at += 2;
  EXPECT_EQ(p.at(at++), 1);
  // Each number is a 16-bit big-endian bit count followed by (bits + 7) / 8 bytes; 1024 bits take
  // 128 bytes. When sum is set, the count bytes are added into computed as well. The bit count
  // must match the number's real top bit.
  auto number = [&](bool sum) {
    std::size_t bits = std::size_t(p.at(at)) << 8 | p.at(at + 1);
    std::size_t count = (bits + 7) / 8;
    if (sum)
      for (std::size_t i = 0; i < count + 2; ++i) k.computed = uint16_t(k.computed + p.at(at + i));
    k.numbers.emplace_back(p.begin() + long(at) + 2, p.begin() + long(at + 2 + count));
    EXPECT_EQ(BN_num_bits(bn(k.numbers.back()).get()), int(bits));
    at += 2 + count;
  };
  number(false);
  number(false);
  // Only a secret packet carries the protection byte, four more numbers and a big-endian checksum.
  if (k.type == 5) {
    k.protection = p.at(at++);
    for (int i = 0; i < 4; ++i) number(true);
    k.checksum = uint16_t(p.at(at) << 8 | p.at(at + 1));
    at += 2;
  }
  // No bytes may remain after the last field.
  EXPECT_EQ(at, p.size());
  return k;
}

struct Generated {
  // time starts at 99 so that the test can see skGenKey overwrite it.
  uint32_t result = 0, size = 0, time = 99;
  uint8_t id[8] = {};
  std::vector<uint8_t> secret, pub;
};

// Copies both packets before closing the streams; progress goes to skGenKey unchanged as the tick
// context.
Generated generate(uint32_t* size, void* progress = nullptr) {
  Generated g;
  SkStream* secret = skTempMemStream();
  SkStream* pub = skTempMemStream();
  g.result = skGenKey(g.id, &g.time, size, secret, pub, "Ivanov", progress);
  g.secret = stream_bytes(secret);
  g.pub = stream_bytes(pub);
  secret->close(secret);
  pub->close(pub);
  return g;
}

TEST(KeyGeneration, KeysOfEverySizeAreSoundRsaKeys) {
  Ctx ctx(BN_CTX_new(), BN_CTX_free);
  for (uint32_t bits : {128u, 130u, 512u, 1024u, 1280u}) {
    SCOPED_TRACE(bits);
    uint32_t size = bits;
    Generated g = generate(&size);
    ASSERT_EQ(g.result, SK_OK);
    // An accepted size comes back unchanged.
    EXPECT_EQ(size, bits);
    EXPECT_EQ(g.time, 0u);
    KeyPacket s = parse(g.secret), p = parse(g.pub);
    ASSERT_EQ(s.type, 5);
    ASSERT_EQ(p.type, 6);
    ASSERT_EQ(s.numbers.size(), 6u);
    EXPECT_EQ(s.protection, 0);
    EXPECT_EQ(s.checksum, s.computed);
    EXPECT_EQ(s.numbers[0], p.numbers[0]);
    EXPECT_EQ(s.numbers[1], p.numbers[1]);
    const auto& n_bytes = s.numbers[0];
    // The key id must equal the last 8 bytes of the modulus.
    EXPECT_EQ(0, std::memcmp(g.id, n_bytes.data() + n_bytes.size() - 8, 8));

    Bn n = bn(s.numbers[0]), e = bn(s.numbers[1]), d = bn(s.numbers[2]);
    Bn p1 = bn(s.numbers[3]), p2 = bn(s.numbers[4]), u = bn(s.numbers[5]);
    EXPECT_EQ(BN_num_bits(n.get()), int(bits));
    EXPECT_EQ(BN_num_bits(p1.get()), int(bits / 2));
    EXPECT_EQ(BN_num_bits(p2.get()), int(bits / 2));
    // Each prime has its top two bits set; for 128 bits, the primes are 64 bits long with bits 63
    // and 62 set, so their product keeps the full size.
    EXPECT_TRUE(BN_is_bit_set(p1.get(), int(bits / 2 - 2)));
    EXPECT_EQ(BN_check_prime(p1.get(), ctx.get(), nullptr), 1);
    EXPECT_EQ(BN_check_prime(p2.get(), ctx.get(), nullptr), 1);
    // The primes must be stored with the smaller one first.
    EXPECT_LT(BN_cmp(p1.get(), p2.get()), 0);

    Bn t(BN_new(), BN_free), one(BN_new(), BN_free), l(BN_new(), BN_free), g2(BN_new(), BN_free);
    BN_sub(t.get(), p2.get(), p1.get());
    EXPECT_GE(BN_num_bits(t.get()), int(bits / 2 - 6));  // at least 2^(half - 7) apart
    BN_mul(t.get(), p1.get(), p2.get(), ctx.get());
    EXPECT_EQ(BN_cmp(t.get(), n.get()), 0);
    // e * d = 1 mod lcm(p1 - 1, p2 - 1)
    Bn a(BN_new(), BN_free), b(BN_new(), BN_free);
    BN_sub(a.get(), p1.get(), BN_value_one());
    BN_sub(b.get(), p2.get(), BN_value_one());
    // The lcm is (p1 - 1)(p2 - 1) divided by their gcd.
    BN_gcd(g2.get(), a.get(), b.get(), ctx.get());
    BN_mul(l.get(), a.get(), b.get(), ctx.get());
    BN_div(l.get(), nullptr, l.get(), g2.get(), ctx.get());
    BN_mod_mul(t.get(), e.get(), d.get(), l.get(), ctx.get());
    EXPECT_TRUE(BN_is_one(t.get()));
    EXPECT_GE(BN_get_word(e.get()), 17u);
    BN_gcd(t.get(), e.get(), l.get(), ctx.get());
    EXPECT_TRUE(BN_is_one(t.get()));
    // u must be the inverse of p1 modulo p2.
    BN_mod_mul(t.get(), u.get(), p1.get(), p2.get(), ctx.get());
    EXPECT_TRUE(BN_is_one(t.get()));
  }
}

TEST(KeyGeneration, NullSizeMakesA128BitKey) {
  Generated g = generate(nullptr);
  ASSERT_EQ(g.result, SK_OK);
  EXPECT_EQ(BN_num_bits(bn(parse(g.pub).numbers[0]).get()), 128);
}

TEST(KeyGeneration, SizesOutsideTheRangeAreRefusedAndNothingIsWritten) {
  // Each of these sizes is refused before anything is written, and the size argument is left as it
  // was.
  for (uint32_t bits : {0u, 64u, 126u, 127u, 1025u, 1282u, 2048u}) {
    uint32_t size = bits;
    Generated g = generate(&size);
    EXPECT_EQ(g.result, SK_BAD_ARGUMENT) << bits;
    EXPECT_EQ(size, bits);
    EXPECT_TRUE(g.secret.empty() && g.pub.empty());
  }
  uint32_t size = 128;
  // Null output streams are refused as well.
  EXPECT_EQ(skGenKey(nullptr, nullptr, &size, nullptr, nullptr, "x", nullptr), SK_BAD_ARGUMENT);
}

// seen collects every tick text; a tick whose text starts with cancel_at cancels, and 0 never
// cancels.
struct Ticks {
  std::string seen;
  char cancel_at = 0;
};

// A null context records nothing and never cancels; returning 1 asks the generator to stop.
uint32_t record_tick(void* context, const char* text) {
  auto* ticks = static_cast<Ticks*>(context);
  if (ticks == nullptr) return 0;
  ticks->seen += text;
  return ticks->cancel_at != 0 && text[0] == ticks->cancel_at ? 1 : 0;
}

// Swaps the global progress hook for record_tick and restores the previous one after each test.
class KeyGenerationProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = skTickActivity;
    skTickActivity = &record_tick;
  }
  void TearDown() override { skTickActivity = saved_; }
  SkTickActivityFunction saved_ = nullptr;
};

TEST_F(KeyGenerationProgress, ProgressIsReportedAndCanCancel) {
  Ticks ticks;
  uint32_t size = 256;
  Generated g = generate(&size, &ticks);
  ASSERT_EQ(g.result, SK_OK);
  EXPECT_EQ(ticks.seen.front(), ':');
  EXPECT_NE(ticks.seen.find('.'), std::string::npos);

  // Cancelling at the first ":" stops generation straight away: only that tick is seen and neither
  // packet is written.
  Ticks cancel{"", ':'};
  g = generate(&size, &cancel);
  EXPECT_EQ(g.result, SK_CANCELLED);
  EXPECT_EQ(cancel.seen, ":");
  EXPECT_TRUE(g.secret.empty() && g.pub.empty());

  Ticks cancel_later{"", '.'};
  EXPECT_EQ(generate(&size, &cancel_later).result, SK_CANCELLED);

  // Without a context the ":" marks are not reported and nothing cancels.
  EXPECT_EQ(generate(&size, nullptr).result, SK_OK);
}

// A progress hook may call back into the library: at its first tick this
// one makes a whole key of another size under a hook of its own, then puts
// itself back. Both keys come out sound.
struct Nested {
  bool done = false;
  Generated inner;
};

// done makes only the first tick recurse. skSetTickActivity returns the hook in place, which is
// restored after the inner key has been made.
uint32_t nested_tick(void* context, const char*) {
  auto* nested = static_cast<Nested*>(context);
  if (nested == nullptr || nested->done) return 0;
  nested->done = true;
  const SkTickActivityFunction outer = skSetTickActivity(&record_tick);
  Ticks ticks;
  uint32_t size = 512;
  nested->inner = generate(&size, &ticks);
  skSetTickActivity(outer);
  return 0;
}

// Checks the result, the modulus size, that p1 * p2 equals the modulus, and that both factors are
// prime.
bool sound_key(const Generated& g, int bits) {
  if (g.result != SK_OK) return false;
  KeyPacket s = parse(g.secret);
  if (s.numbers.size() != 6) return false;
  Ctx ctx(BN_CTX_new(), BN_CTX_free);
  Bn n = bn(s.numbers[0]), p1 = bn(s.numbers[3]), p2 = bn(s.numbers[4]);
  Bn product(BN_new(), BN_free);
  BN_mul(product.get(), p1.get(), p2.get(), ctx.get());
  return BN_num_bits(n.get()) == bits && BN_cmp(product.get(), n.get()) == 0 &&
         BN_check_prime(p1.get(), ctx.get(), nullptr) == 1 && BN_check_prime(p2.get(), ctx.get(), nullptr) == 1;
}

TEST_F(KeyGenerationProgress, AHookThatMakesAKeyOfItsOwnLeavesBothSound) {
  // Set after SetUp has saved the original hook, so TearDown still restores that original.
  skTickActivity = &nested_tick;
  Nested nested;
  uint32_t size = 256;
  const Generated outer = generate(&size, &nested);
  ASSERT_TRUE(nested.done);
  EXPECT_TRUE(sound_key(nested.inner, 512)) << "the key made inside the hook";
  EXPECT_TRUE(sound_key(outer, 256)) << "the key whose progress it was";
  EXPECT_EQ(skTickActivity, &nested_tick) << "the hook put itself back";
}

}  // namespace
