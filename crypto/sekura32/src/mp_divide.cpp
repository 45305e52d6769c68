// Division by a prepared modulus (schoolbook long division on normalised
// words), modular multiplication, division by one word.
#include <algorithm>
#include <cstring>

#include "frame.h"
#include "mp.h"

namespace kelda::sekura32::mp {
namespace {

// Estimates the quotient word from the top two words of the remainder and
// the top two words of the divisor, corrected to at most one too large.
Word estimate_quotient(Word high, Word middle, Word low, const PreparedModulus& m) noexcept {
  uint64_t numerator = uint64_t(high) << 32 | middle;
  // qhat divides the top two remainder words by the divisor's top word; the loop lowers it while
  // it exceeds a word or the three-word test shows it too large, stopping once rhat passes a word.
  uint64_t qhat = numerator / m.top;
  uint64_t rhat = numerator % m.top;
  while (qhat > 0xFFFFFFFFull || qhat * m.below > (rhat << 32 | low)) {
    --qhat;
    rhat += m.top;
    if (rhat > 0xFFFFFFFFull) break;
  }
  return Word(qhat);
}

// u[0..k] -= q * v[0..k-1]; returns true when the result went negative.
bool multiply_subtract(Word* u, const Word* v, std::size_t k, Word q) noexcept {
  // Returns true on a borrow out of u[k], meaning q was one too large.
  uint64_t carry = 0;
  Word borrow = 0;
  for (std::size_t i = 0; i < k; ++i) {
    carry += uint64_t(v[i]) * q;
    uint64_t d = uint64_t(u[i]) - Word(carry) - borrow;
    u[i] = Word(d);
    borrow = Word(d >> 63);
    carry >>= 32;
  }
  uint64_t d = uint64_t(u[k]) - carry - borrow;
  u[k] = Word(d);
  return (d >> 63) != 0;
}

void add_back(Word* u, const Word* v, std::size_t k) noexcept {
  uint64_t carry = 0;
  for (std::size_t i = 0; i < k; ++i) {
    carry += uint64_t(u[i]) + v[i];
    u[i] = Word(carry);
    carry >>= 32;
  }
  // The carry out of u[k] is dropped on purpose: it cancels the borrow left by multiply_subtract.
  u[k] += Word(carry);
}

}  // namespace

int prepare(PreparedModulus& m, ConstNumber modulus) noexcept {
  std::size_t k = significant_length(modulus);
  // A zero modulus is one significant word equal to 0.
  if (modulus.empty() || k > kMaxWords || (k == 1 && modulus[0] == 0)) return -1;
  std::memcpy(m.normalised, modulus.data(), k * sizeof(Word));
  // Modulus {5}: clz(5) = 29, normalised becomes 0xA0000000 with shift 29.
  m.shift = unsigned(__builtin_clz(m.normalised[k - 1]));
  shift(Number(m.normalised, k), int(m.shift));
  m.words = k;
  m.top = m.normalised[k - 1];
  m.below = k > 1 ? m.normalised[k - 2] : 0;
  m.top_reciprocal = reciprocal(m.top);
  return 0;
}

int reduce(Number x, const PreparedModulus& m, Number quotient) noexcept {
  std::size_t n = significant_length(x);
  if (n > kMaxDoubleWords) return -1;
  std::size_t k = m.words;
  if (!quotient.empty()) set_zero(quotient);
  if (n < k) return 0;

  Word u[kMaxDoubleWords + 1];
  std::memcpy(u, x.data(), n * sizeof(Word));
  // x is shifted by the same amount into u, whose extra top word takes the shifted-out bits.
  u[n] = shift(Number(u, n), int(m.shift));
  int overflow = 0;
  for (std::size_t j = n - k + 1; j-- > 0;) {
    Word low = k > 1 ? u[j + k - 2] : 0;
    Word q = estimate_quotient(u[j + k], u[j + k - 1], low, m);
    // The estimate is at most one too large, so one add-back always repairs it.
    if (q != 0 && multiply_subtract(u + j, m.normalised, k, q)) {
      --q;
      add_back(u + j, m.normalised, k);
    }
    // Quotient words that do not fit are dropped, and overflow is set only when such a word is
    // non-zero.
    if (j < quotient.size())
      quotient[j] = q;
    else if (q != 0 && !quotient.empty())
      overflow = 1;
  }
  // Shifting back right undoes the normalisation, leaving the true remainder in the low k words.
  shift(Number(u, k), -int(m.shift));
  set_zero(x);
  std::memcpy(x.data(), u, k * sizeof(Word));
  wipe(u, sizeof u);
  return overflow;
}

int reduce(Number x, ConstNumber modulus, Number quotient) noexcept {
  PreparedModulus m;
  if (prepare(m, modulus) != 0) return -1;
  int answer = reduce(x, m, quotient);
  wipe(&m, sizeof m);
  return answer;
}

int reduce_into(Number destination, ConstNumber x, ConstNumber modulus) noexcept {
  std::size_t n = significant_length(x);
  if (n > kMaxDoubleWords) return -1;
  Word work[kMaxDoubleWords];
  std::memcpy(work, x.data(), n * sizeof(Word));
  int answer = reduce(Number(work, n), modulus);
  if (answer >= 0) answer = copy(destination, ConstNumber(work, n));
  wipe(work, sizeof work);
  return answer;
}

int modular_multiply(Number destination, ConstNumber a, ConstNumber b, ConstNumber modulus) noexcept {
  Word product[kMaxDoubleWords];
  // The length check keeps the product inside the buffer, so multiply's answer need not be read.
  if (significant_length(a) + significant_length(b) > kMaxDoubleWords) return -1;
  multiply(Number(product), a, b);
  int answer = reduce(Number(product), modulus);
  // The remainder is below a modulus of at most kMaxWords words, so only the low kMaxWords words
  // are copied; copy's 1 reports a destination that is too short.
  if (answer >= 0) answer = copy(destination, ConstNumber(product, kMaxWords));
  wipe(product, sizeof product);
  return answer < 0 ? -1 : answer;
}

int64_t divide_word(Number quotient, ConstNumber x, Word divisor) noexcept {
  if (divisor == 0) return -1;
  // Only the quotient words above x are cleared first: the quotient may be x
  // itself, each word read before it is replaced.
  for (std::size_t i = x.size(); i < quotient.size(); ++i) quotient[i] = 0;
  uint64_t remainder = 0;
  for (std::size_t i = x.size(); i-- > 0;) {
    // Runs from the top word down, and the remainder stays below the divisor, so each quotient
    // word fits: x = {5, 1} divided by 2 gives q = 0x80000002 and remainder 1.
    uint64_t current = remainder << 32 | x[i];
    Word q = Word(current / divisor);
    remainder = current % divisor;
    // A quotient shorter than x loses its high words.
    if (i < quotient.size()) quotient[i] = q;
  }
  return int64_t(remainder);
}

}  // namespace kelda::sekura32::mp
