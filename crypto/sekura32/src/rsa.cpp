// RSA: y = x^e mod n, and x = y^d mod n through the two primes.
#include "rsa.h"

#include <algorithm>
#include <cstring>

#include "frame.h"

namespace kelda::sekura32 {
namespace {

using mp::ConstNumber;
using mp::kMaxWords;
using mp::Number;
using mp::Word;

// Counts significant words only, so an n or e padded with zero top words still fits the fixed
// kMaxWords buffers. An empty n is refused here as too large.
bool too_large(const RsaKey& key) noexcept {
  return key.bits > mp::kMaxBits || key.n.empty() || mp::significant_length(key.n) > kMaxWords ||
         mp::significant_length(key.e) > kMaxWords;
}

bool usable(ConstNumber x) noexcept {
  return !x.empty() && mp::significant_length(x) <= kMaxWords && !mp::is_zero(x);
}

uint32_t check_block(const uint8_t* block, const uint32_t* count, uint32_t capacity) noexcept {
  if (block == nullptr || count == nullptr || *count > capacity) return SK_BAD_ARGUMENT;
  return SK_OK;
}

// Writes y back as its minimal big-endian bytes.
uint32_t write_back(uint8_t* block, uint32_t* count, uint32_t capacity, uint32_t* bits_out,
                    ConstNumber y) noexcept {
  // Example: a 1025-bit y needs (1025 + 7) / 8 = 129 bytes, and y = 0 needs none. The size is
  // checked against capacity before anything is written.
  std::size_t bytes = (mp::bit_length(y) + 7) / 8;
  if (bytes > capacity) return SK_BAD_ARGUMENT;
  std::size_t bits = mp::to_bytes(block, capacity, y);
  *count = uint32_t(bytes);
  if (bits_out != nullptr) *bits_out = uint32_t(bits);
  return SK_OK;
}

}  // namespace

// Reads *count big-endian bytes from block and raises them to e modulo n. The result is written
// over the same block and *count is updated. A failed conversion or exponentiation gives
// SK_BAD_ARGUMENT.
uint32_t rsa_public(uint8_t* block, uint32_t* count, uint32_t capacity, uint32_t* bits_out,
                    const RsaKey& key) noexcept {
  if (uint32_t check = check_block(block, count, capacity); check != SK_OK) return check;
  if (too_large(key)) return SK_KEY_TOO_LARGE;
  Word x[kMaxWords] = {}, y[kMaxWords] = {};
  uint32_t result = SK_BAD_ARGUMENT;
  if (mp::from_bytes(Number(x), block, *count) == 0 &&
      mp::modular_exponent(Number(y), ConstNumber(x), key.e, key.n) == 0)
    result = write_back(block, count, capacity, bits_out, ConstNumber(y));
  wipe(x, sizeof x);
  wipe(y, sizeof y);
  return result;
}

uint32_t rsa_secret(uint8_t* block, uint32_t* count, uint32_t capacity, uint32_t* bits_out,
                    const RsaKey& key) noexcept {
  if (uint32_t check = check_block(block, count, capacity); check != SK_OK) return check;
  if (too_large(key)) return SK_KEY_TOO_LARGE;
  if (!usable(key.d) || !usable(key.p1) || !usable(key.p2) || !usable(key.u) || !usable(key.d1) ||
      !usable(key.d2))
    return SK_BAD_HANDLE;
  // The input is read into only the k words that key.bits calls for, capped at kMaxWords. A key
  // with bits 0 gives k = 0 and is refused.
  std::size_t k = std::min<std::size_t>(mp::words_for_bits(key.bits), kMaxWords);
  if (k == 0) return SK_BAD_ARGUMENT;

  Word x[kMaxWords] = {}, x1[kMaxWords] = {}, x2[kMaxWords] = {}, h[kMaxWords] = {}, t[kMaxWords] = {};
  // h * p1 is a product of two numbers of up to kMaxWords words each, so y needs twice that. One
  // more word holds the carry when x1 is added.
  Word y[2 * kMaxWords + 1] = {};
  uint32_t result = SK_BAD_ARGUMENT;
  bool ok = mp::from_bytes(Number(x, k), block, *count) == 0 &&
            mp::modular_exponent(Number(x1), ConstNumber(x, k), key.d1, key.p1) == 0 &&
            mp::modular_exponent(Number(x2), ConstNumber(x, k), key.d2, key.p2) == 0;
  if (ok) {
    // x1 is taken modulo p2 first, so that x2 - x1 (plus p2 on a borrow)
    // stays below p2 also for a key whose first prime is the larger.
    std::memcpy(t, x1, sizeof t);
    ok = mp::reduce(Number(t), key.p2) == 0;
  }
  if (ok) {
    // h = (x2 - x1) * u mod p2; y = x1 + h * p1.
    std::memcpy(h, x2, sizeof h);
    // A borrow means x2 < t, and adding p2 wraps the difference back into range. Example: p2 = 11,
    // x2 = 3, t = 7 gives 3 - 7 + 11 = 7.
    if (mp::subtract(Number(h), ConstNumber(t)) != 0) mp::add(Number(h), key.p2);
    ok = mp::modular_multiply(Number(h), ConstNumber(h), key.u, key.p2) == 0 &&
         mp::multiply(Number(y), ConstNumber(h), key.p1) == 0;
    if (ok) {
      // h is below p2 and x1 is below p1, so x1 + h * p1 stays below p1 * p2.
      mp::add(Number(y), ConstNumber(x1));
      result = write_back(block, count, capacity, bits_out, ConstNumber(y));
    }
  }
  for (Word* number : {x, x1, x2, h, t}) wipe(number, kMaxWords * sizeof(Word));
  wipe(y, sizeof y);
  return result;
}

}  // namespace kelda::sekura32
