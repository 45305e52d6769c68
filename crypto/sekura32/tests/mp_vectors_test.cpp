// Fixed vectors for the modular exponent and the RSA operations, worked out
// once with an independent big-integer implementation and kept as constants,
// so these tests depend on no other library at run time.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mp.h"
#include "rsa.h"

namespace kelda::sekura32 {
namespace {

using Words = std::vector<mp::Word>;

// A big-endian hex string as `words` little-endian words.
Words words_of(const std::string& hex, std::size_t words) {
  Words x(words, 0);
  std::size_t bit = 0;
  for (auto it = hex.rbegin(); it != hex.rend(); ++it, bit += 4) {
    char c = *it;
    mp::Word digit = mp::Word(c <= '9' ? c - '0' : c - 'a' + 10);
    if (bit / 32 < words) x[bit / 32] |= digit << (bit % 32);
  }
  return x;
}

std::vector<uint8_t> bytes_of(const std::string& hex) {
  std::vector<uint8_t> out;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2) out.push_back(uint8_t(std::stoul(hex.substr(k, 2), nullptr, 16)));
  return out;
}

TEST(MpVectors, ModularExponentMatchesFixedResults) {
  struct Case {
    const char *x, *e, *m, *expected;
  };
  const Case cases[] = {
      {"5", "0", "1", "0"},  // everything is 0 modulo 1
      {"0", "0", "7", "1"},  // the result starts at 1
      {"0", "5", "7", "0"},
      {"7", "1", "6", "1"},  // even modulus, base above it
      {"400000000000000003", "3", "1000000000000000d", "ffffffffde0ab868"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffff", "10000000000000000000000001",
       "100000000000000000000000000000000", "ffffffffffffffffffffffffffffffff"},
      {"3", "7fffffffffffffffffffffffffffffff", "fffffffffffffff7fffffffffffffffe000000000000001",
       "3142fdd975d3f4c7ffffffffffffffff9d7a044d145816a"},
      {"deadbeefcafebabe1234567890", "10001", "c48b88da7c314071dec9cc4c5b3c4942",
       "434e244d29908fd38848b68171e1d2d0"},
      {"75bcd15", "10000000000000000", "1ffffffffffffffffffffff", "41a2064b3c7c1f551a1d00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + " ^ " + c.e + " mod " + c.m);
    const std::size_t w = 8;
    Words x = words_of(c.x, w), e = words_of(c.e, w), m = words_of(c.m, w), expected = words_of(c.expected, w);
    Words result(w, 0xA5A5A5A5u);
    ASSERT_EQ(mp::modular_exponent(mp::Number(result), x, e, mp::ConstNumber(m)), 0);
    EXPECT_EQ(result, expected);
    mp::PreparedModulus prepared;
    ASSERT_EQ(mp::prepare(prepared, m), 0);
    Words binary(w, 0x5A5A5A5Au);
    ASSERT_EQ(mp::modular_exponent_binary(mp::Number(binary), x, e, prepared), 0);
    EXPECT_EQ(binary, expected);
  }
}

// Exact answers of the strong test with the bases 2, 3, 7, 13: (base number
// from 1) * 4096, plus the step when a square root of 1 other than +/-1 gave
// the candidate away; a base at or above a tiny candidate fails it.
TEST(MpVectors, StrongTestAnswersNameTheBaseAndTheStep) {
  const mp::Word bases[4] = {2, 3, 7, 13};
  struct Case {
    const char* n;
    int answer;
  };
  const Case cases[] = {
      {"231", 4099},                               // 561: base 2, root at step 3
      {"9", 4096},        {"f", 4096},             // Fermat fails at base 2
      {"7ff", 8192},                               // 2047: passes base 2
      {"14f5d5", 12288},  {"18271b1", 12288},      // pass 2 and 3, fail 7
      {"bfa17dc7", 16385},                         // 3215031751: root at step 1 of base 13
      {"155", 4097},      {"451", 4099},           // 341, 1105
      {"3", 8192},        {"5", 0},        {"7", 12288}, {"d", 16384},
      {"1fffffffffffffff", 0},                     // 2^61 - 1
      {"ffffffffffffffc5", 0},                     // 2^64 - 59
      {"c48b88da7c314071", 0},
      {"800000067ffffff1", 4096},                  // (2^32 + 15)(2^31 - 1)
      {"ab0bef15bbc4d6faac97e997d1c01693", 4096},  // a product of two 64-bit primes
      {"3e8", -4},
  };
  for (const Case& c : cases) {
    Words n = words_of(c.n, 4);
    EXPECT_EQ(mp::strong_test(n, bases, 4, nullptr), c.answer) << c.n;
  }
}

// A 128-bit key from two fixed 64-bit primes with both top bits set and at
// least 2^57 apart, e = 17, d = e^-1 mod lcm(p1 - 1, p2 - 1).
struct FixedKey {
  Words n = words_of("ab0bef15bbc4d6faac97e997d1c01693", 4);
  Words e = words_of("11", 4);
  Words d = words_of("a91d9892d381f898867e5e22bc2c81", 4);
  Words p1 = words_of("c48b88da7c314071", 4);
  Words p2 = words_of("dec9cc4c5b3c4943", 4);
  Words u = words_of("5963cfecfdbe4adf", 4);
  Words d1 = words_of("b8fbcc18ed5b87f1", 4);
  Words d2 = words_of("9d4326cc7ca30689", 4);
  RsaKey view() const { return RsaKey{n, e, d, p1, p2, u, d1, d2, 128}; }
};

TEST(MpVectors, RsaOperationsOnAFixedKeyMatchFixedResults) {
  struct Case {
    const char *block, *secret, *public_;
  };
  const Case cases[] = {
      {"00000102030405060708090a0b0c0d", "8dbbe714c1d75d47257df617df4ae81e", "4b347c66bd211c71d468eb9ed00de4f1"},
      {"7fffffffffffffffffffffffffffff", "3f25298d537d34170b39398a846b3141", "64a01e99725a69c343c26b2f80292e01"},
      {"01", "01", "01"},
  };
  FixedKey key;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    for (bool secret : {true, false}) {
      std::vector<uint8_t> input = bytes_of(c.block), expected = bytes_of(secret ? c.secret : c.public_);
      uint8_t block[64] = {};
      std::memcpy(block, input.data(), input.size());
      uint32_t count = uint32_t(input.size()), bits = 0;
      uint32_t result = secret ? rsa_secret(block, &count, sizeof block, &bits, key.view())
                               : rsa_public(block, &count, sizeof block, &bits, key.view());
      ASSERT_EQ(result, SK_OK) << (secret ? "secret" : "public");
      ASSERT_EQ(count, expected.size());
      EXPECT_EQ(std::vector<uint8_t>(block, block + count), expected);
      EXPECT_EQ((bits + 7) / 8, count);
    }
  }
  // The secret image of the block with leading zero bytes goes back to the
  // block without them.
  uint8_t block[64] = {};
  std::vector<uint8_t> image = bytes_of(cases[0].secret);
  std::memcpy(block, image.data(), image.size());
  uint32_t count = uint32_t(image.size());
  ASSERT_EQ(rsa_public(block, &count, sizeof block, nullptr, key.view()), SK_OK);
  EXPECT_EQ(std::vector<uint8_t>(block, block + count), bytes_of("0102030405060708090a0b0c0d"));
}


// A key whose first prime is the larger one (as a key ring from elsewhere may
// hold it): the secret operation still gives x^d mod n. The block 0x3e is one
// whose residue modulo the first prime exceeds the other's residue by more
// than the second prime.
TEST(MpVectors, SecretOperationHoldsWhenTheFirstPrimeIsTheLarger) {
  FixedKey key;
  std::swap(key.p1, key.p2);
  std::swap(key.d1, key.d2);
  key.u = words_of("75af4ed12bc91477", 4);  // the new p1^-1 mod p2
  const char* blocks[][2] = {
      {"3e", "20ed703a4ba2b9247e2eb903cf7594f6"},
      {"7fffffffffffffffffffffffffffff", "3f25298d537d34170b39398a846b3141"},
  };
  for (const auto& c : blocks) {
    std::vector<uint8_t> input = bytes_of(c[0]);
    uint8_t block[64] = {};
    std::memcpy(block, input.data(), input.size());
    uint32_t count = uint32_t(input.size());
    ASSERT_EQ(rsa_secret(block, &count, sizeof block, nullptr, key.view()), SK_OK);
    EXPECT_EQ(std::vector<uint8_t>(block, block + count), bytes_of(c[1])) << c[0];
  }
}

}  // namespace
}  // namespace kelda::sekura32
