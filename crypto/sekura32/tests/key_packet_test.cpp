// Key packets read back into user records: generated keys, protected and
// unprotected secret parts, hand-made damaged packets and the fingerprint.
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "key_packet.h"
#include "mp.h"

namespace kelda::sekura32 {
namespace {

// Copies only the stream's first length bytes from its buffer; capacity and read position are
// fetched but not used.
std::vector<uint8_t> bytes_of(SkStream* s) {
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0, length = 0, position = 0;
  skLookMemStream(s, &buffer, &capacity, &length, &position);
  return std::vector<uint8_t>(buffer, buffer + length);
}

// Pairs skIniUser with skBurnUser, so each record is released even when an ASSERT returns early
// from a test.
struct User {
  User() { skIniUser(&u); }
  ~User() { skBurnUser(&u); }
  UserRecord u;
};

struct Pair {
  std::vector<uint8_t> secret, pub;
  uint8_t id[8] = {};
};

// skGenKey writes the secret packet to s and the public packet to q, fills id with the key id and
// takes bits by pointer; a failed call is only recorded, and the test goes on with whatever bytes
// the streams hold.
Pair generate(uint32_t bits) {
  Pair p;
  SkStream* s = skTempMemStream();
  SkStream* q = skTempMemStream();
  EXPECT_EQ(skGenKey(p.id, nullptr, &bits, s, q, "Petrov", nullptr), SK_OK);
  p.secret = bytes_of(s);
  p.pub = bytes_of(q);
  s->close(s);
  q->close(q);
  return p;
}

// Serialises the record under password and checks that the count skPackUser reports equals the
// bytes actually in the stream.
std::vector<uint8_t> pack(const UserRecord& u, const char* password) {
  SkStream* s = skTempMemStream();
  uint32_t written = 0;
  EXPECT_EQ(skPackUser(&u, password, s, &written, nullptr), SK_OK);
  std::vector<uint8_t> bytes = bytes_of(s);
  EXPECT_EQ(written, bytes.size());
  s->close(s);
  return bytes;
}

// Takes words_for_bits(bits) words of a number, or an empty vector for null, so two absent numbers
// compare equal and an absent one never equals a present one.
std::vector<uint32_t> number(const uint32_t* x, uint32_t bits) {
  return x == nullptr ? std::vector<uint32_t>{} : std::vector<uint32_t>(x, x + mp::words_for_bits(bits));
}

// Compares the bit count, the 8-byte key id and all eight numbers through member pointers, each
// sized by its own record's bits.
void expect_same_key(const UserRecord& a, const UserRecord& b) {
  EXPECT_EQ(a.bits, b.bits);
  EXPECT_EQ(0, std::memcmp(a.keyId, b.keyId, 8));
  for (auto field : {&UserRecord::n, &UserRecord::e, &UserRecord::d, &UserRecord::p1, &UserRecord::p2,
                     &UserRecord::u, &UserRecord::d1, &UserRecord::d2})
    EXPECT_EQ(number(a.*field, a.bits), number(b.*field, b.bits));
}

TEST(KeyPacket, GeneratedKeysReadBackAndRoundTripUnderAPassword) {
  for (uint32_t bits : {128u, 1024u}) {
    SCOPED_TRACE(bits);
    Pair pair = generate(bits);
    User plain, pub;
    // The secret packet is read with the secret flag set and the public one without it; reading
    // the public packet with the flag set fails with SK_BAD_HANDLE.
    ASSERT_EQ(read_key_packet(pair.secret.data(), uint32_t(pair.secret.size()), plain.u, nullptr, true), SK_OK);
    ASSERT_EQ(read_key_packet(pair.pub.data(), uint32_t(pair.pub.size()), pub.u, nullptr, false), SK_OK);
    EXPECT_EQ(plain.u.bits, bits);
    EXPECT_EQ(0, std::memcmp(plain.u.keyId, pair.id, 8));
    EXPECT_EQ(pub.u.d, nullptr);
    EXPECT_EQ(number(pub.u.n, bits), number(plain.u.n, bits));
    EXPECT_EQ(read_key_packet(pair.pub.data(), uint32_t(pair.pub.size()), pub.u, nullptr, true), SK_BAD_HANDLE);

    // Protected with a password: the number bytes change, the right password
    // gives the same key back, a wrong or missing one gives 21.
    std::vector<uint8_t> sealed = pack(plain.u, "correct horse");
    // Protection changes the number bytes but keeps the packet length.
    EXPECT_EQ(sealed.size(), pair.secret.size());
    EXPECT_NE(sealed, pair.secret);
    uint8_t good[16], bad[16];
    // The 16-byte digests of the right and the wrong password are what read_key_packet takes in
    // place of the password text.
    password_digest("correct horse", good);
    password_digest("wrong horse", bad);
    User opened, refused, missing;
    ASSERT_EQ(read_key_packet(sealed.data(), uint32_t(sealed.size()), opened.u, good, true), SK_OK);
    expect_same_key(opened.u, plain.u);
    EXPECT_EQ(read_key_packet(sealed.data(), uint32_t(sealed.size()), refused.u, bad, true), SK_WRONG_PASSWORD);
    EXPECT_EQ(read_key_packet(sealed.data(), uint32_t(sealed.size()), missing.u, nullptr, true), SK_WRONG_PASSWORD);
    // An empty password writes the secret part in the clear again.
    EXPECT_EQ(pack(opened.u, ""), pair.secret);
    // A null password writes the public packet alone, byte for byte the one skGenKey produced.
    EXPECT_EQ(pack(opened.u, nullptr), pair.pub);
  }
}

// A public key packet by hand: header 0x99 with two length bytes, version,
// time, validity, algorithm, then n and e as given.
std::vector<uint8_t> hand_packet(uint8_t version, uint8_t algorithm, uint32_t n_bits, uint32_t n_bytes) {
  // Time bytes 0,0,0,100 read back as 100; the two validity bytes are zero; n's bit count follows
  // big-endian, for example 512 as 0x02 0x00.
  std::vector<uint8_t> body = {version, 0, 0, 0, 100, 0, 0, algorithm, uint8_t(n_bits >> 8), uint8_t(n_bits)};
  // The top byte 0x80 puts n's highest bit where n_bits says it is.
  body.push_back(0x80);
  body.insert(body.end(), n_bytes - 2, 0x55);
  // The last eight bytes of n are seven 0x55 and a final 0x01, which the accepted cases expect as
  // keyId[0] and keyId[7].
  body.push_back(0x01);
  // e is 5 bits long with the single byte 0x11.
  body.insert(body.end(), {0x00, 0x05, 0x11});
  // With 512 bits and 64 bytes, the body is 10 + 64 + 3 = 77 bytes, stored after 0x99 as 0x00
  // 0x4D.
  std::vector<uint8_t> packet = {0x99, uint8_t(body.size() >> 8), uint8_t(body.size())};
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

TEST(KeyPacket, DamagedAndOversizedPacketsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    uint32_t result;
  };
  std::vector<uint8_t> cut = hand_packet(4, 1, 512, 64);
  // Drops e's three bytes while the header still counts them, so the body ends before the length
  // it declares.
  cut.resize(cut.size() - 3);
  std::vector<uint8_t> trust = {0xB0, 0x01, 0x00};
  const Case cases[] = {
      {"512-bit key", hand_packet(4, 1, 512, 64), SK_OK},
      {"version 2", hand_packet(2, 1, 512, 64), SK_OK},
      {"version 5", hand_packet(5, 1, 512, 64), SK_BAD_KEY_VERSION},
      {"algorithm 2", hand_packet(4, 2, 512, 64), SK_KEY_TOO_LARGE},
      {"1288 bits, above the arithmetic's limit", hand_packet(4, 1, 1288, 161), SK_KEY_TOO_LARGE},
      {"56 bits, no key id", hand_packet(4, 1, 56, 7), SK_KEY_TOO_LARGE},
      {"cut inside e", cut, SK_BAD_FORMAT},
      {"not a key packet", trust, SK_KEY_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    User u;
    EXPECT_EQ(read_key_packet(c.packet.data(), uint32_t(c.packet.size()), u.u, nullptr, false), c.result);
    // Only accepted packets are checked field by field; version 2 is read the same as version 4.
    if (c.result == SK_OK) {
      EXPECT_EQ(u.u.bits, 512u);
      EXPECT_EQ(u.u.time, 100u);
      EXPECT_EQ(u.u.e[0], 0x11u);
      EXPECT_EQ(u.u.keyId[7], 0x01);
      EXPECT_EQ(u.u.keyId[0], 0x55);
    }
  }
  // An unknown protection byte in a secret packet.
  Pair pair = generate(128);
  User u;
  std::vector<uint8_t> bad = pair.secret;
  // header 3, body head 8, n (2 + 16), e (2 + 1): the protection byte follows.
  bad[3 + 8 + 18 + 3] = 2;
  EXPECT_EQ(read_key_packet(bad.data(), uint32_t(bad.size()), u.u, nullptr, true), SK_BAD_PROTECTION);
}

TEST(KeyPacket, FingerprintIsTheDigestOfModulusAndExponent) {
  std::vector<uint8_t> packet = hand_packet(4, 1, 512, 64);
  uint8_t digest[16] = {}, expected[16] = {};
  ASSERT_EQ(skFngPrint(digest, 16, packet.data(), uint32_t(packet.size())), SK_OK);
  // The magnitude bytes of n (64) and e (1) sit at offsets 13 and 79.
  std::vector<uint8_t> magnitudes(packet.begin() + 13, packet.begin() + 13 + 64);
  magnitudes.push_back(0x11);
  unsigned length = 0;
  // MD5 over n's 64 magnitude bytes followed by e's single byte, with no bit counts and no packet
  // header.
  EVP_Digest(magnitudes.data(), magnitudes.size(), expected, &length, EVP_md5(), nullptr);
  EXPECT_EQ(0, std::memcmp(digest, expected, 16));
  // A buffer one byte shorter than the digest is refused with the nonzero result 263.
  EXPECT_EQ(skFngPrint(digest, 15, packet.data(), uint32_t(packet.size())), 263u);

  // The same digest of the packet read from a stream.
  SkStream* stream = skMemStream(packet.data(), uint32_t(packet.size()), uint32_t(packet.size()), nullptr);
  ASSERT_NE(stream, nullptr);
  // The stream is rewound before skFingerPrint so that its read starts at the packet header.
  stream->rewind_read(stream);
  uint8_t streamed[16] = {};
  EXPECT_LT(skFingerPrint(streamed, stream), 16u);
  EXPECT_EQ(0, std::memcmp(streamed, expected, 16));
  stream->close(stream);
}

}  // namespace
}  // namespace kelda::sekura32
