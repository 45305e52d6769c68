// Edge cases of the multiprecision helpers, trial division and the
// strong-pseudoprime test.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "frame.h"
#include "mp.h"

namespace kelda::sekura32 {
namespace {

using mp::ConstNumber;
using mp::Number;
using mp::Word;

// A one-word destination takes the four-word 5 because its upper words are zero, and copy returns
// 0.
TEST(MpEdges, CopyCompareAndLengths) {
  Word four[4] = {5, 0, 0, 0};
  Word one[1] = {99};
  EXPECT_EQ(mp::copy(Number(one), ConstNumber(four)), 0);
  EXPECT_EQ(one[0], 5u);
  // Word 1 holding 256 puts the value at 256 * 2^32 = 2^40, so copy into one word returns 1.
  Word big[2] = {0, 1 << 8};  // 2^40
  EXPECT_EQ(mp::copy(Number(one), ConstNumber(big)), 1);

  Word shorter[1] = {7};
  Word longer[3] = {7, 0, 0};
  // Compare ignores high zero words: 7 against {7, 0, 0} is equal. Setting word 2 makes longer
  // 2^64 + 7.
  EXPECT_EQ(mp::compare(ConstNumber(shorter), ConstNumber(longer)), 0);
  longer[2] = 1;
  EXPECT_EQ(mp::compare(ConstNumber(shorter), ConstNumber(longer)), -1);
  EXPECT_EQ(mp::compare(ConstNumber(longer), ConstNumber(shorter)), 1);
  EXPECT_EQ(mp::compare_word(ConstNumber(longer), 7), 1);
  EXPECT_EQ(mp::compare_word(ConstNumber(shorter), 8), -1);

  Word zero[3] = {};
  // An all-zero number still counts one significant word but has bit length 0.
  EXPECT_EQ(mp::significant_length(ConstNumber(zero)), 1u);
  EXPECT_EQ(mp::bit_length(ConstNumber(zero)), 0u);
  // longer is 2^64 + 7, whose top bit is bit 64, so its bit length is 65.
  EXPECT_EQ(mp::bit_length(ConstNumber(longer)), 65u);
}

TEST(MpEdges, ReciprocalStripTwosNegateAndZeroDivisor) {
  // For divisors with the top bit set, both values equal floor((2^64 - 1) / d) - 2^32. For d =
  // 2^31 that is 2^33 - 1 - 2^32 = 0xFFFFFFFF, and for d = 2^32 - 1 it is 2^32 + 1 - 2^32 = 1.
  EXPECT_EQ(mp::reciprocal(0x80000000u), 0xFFFFFFFFu);
  EXPECT_EQ(mp::reciprocal(0xFFFFFFFFu), 1u);
  EXPECT_EQ(mp::reciprocal(0x12345u), 0xFFFFFFFFu);

  // 0x30 in word 1 is 48 * 2^32 = 3 * 16 * 2^32.
  Word x[2] = {0, 0x30};  // 3 * 2^36
  Word out[2];
  EXPECT_EQ(mp::strip_twos(Number(out), ConstNumber(x)), 36u);
  EXPECT_EQ(out[0], 3u);
  EXPECT_EQ(out[1], 0u);
  Word zero[2] = {};
  // Zero has no lowest set bit, so strip_twos returns 0 and writes 0.
  EXPECT_EQ(mp::strip_twos(Number(out), ConstNumber(zero)), 0u);
  EXPECT_EQ(out[0], 0u);

  Word n[2] = {1, 0};
  // Negation is modulo 2^64 here, so 1 becomes 2^64 - 1 with both words all ones.
  mp::negate(Number(n));
  EXPECT_EQ(n[0], 0xFFFFFFFFu);
  EXPECT_EQ(n[1], 0xFFFFFFFFu);

  // A zero divisor or modulus gives -1, and an empty quotient destination is accepted for that
  // check.
  EXPECT_EQ(mp::divide_word({}, ConstNumber(x), 0), -1);
  EXPECT_EQ(mp::reduce(Number(x), ConstNumber(zero)), -1);
  Word m1[1] = {1}, base[1] = {5}, e[1] = {0}, r[1] = {9};
  EXPECT_EQ(mp::modular_exponent(Number(r), ConstNumber(base), ConstNumber(e), ConstNumber(m1)), 0);
  EXPECT_EQ(r[0], 0u);  // everything is 0 modulo 1, even x^0
}

TEST(MpEdges, StripTwosIntoADestinationOfAnotherLength) {
  // x / 2^s is stored whatever the lengths of x and the destination, as long
  // as it fits.
  Word x[3] = {0, 0, 0x500};  // 5 * 2^72
  // x is 0x500 * 2^64 = 5 * 256 * 2^64, and the odd part 5 fits one word.
  Word one[1] = {99};
  EXPECT_EQ(mp::strip_twos(Number(one), ConstNumber(x)), 72u);
  EXPECT_EQ(one[0], 5u);
  Word wide[4] = {9, 9, 9, 9};
  Word odd[2] = {0x80000001u, 0x12345678u};
  // An odd number moves unshifted, and the destination words above it are cleared rather than left
  // at 9.
  EXPECT_EQ(mp::strip_twos(Number(wide), ConstNumber(odd)), 0u);
  EXPECT_EQ(std::vector<Word>(wide, wide + 4), (std::vector<Word>{0x80000001u, 0x12345678u, 0, 0}));
  // 3 * 2^32 + 2^31 = 2^31 * (6 + 1).
  Word even[2] = {0x80000000u, 0x3u};  // 7 * 2^31
  EXPECT_EQ(mp::strip_twos(Number(wide), ConstNumber(even)), 31u);
  EXPECT_EQ(std::vector<Word>(wide, wide + 4), (std::vector<Word>{7, 0, 0, 0}));
  // In place.
  EXPECT_EQ(mp::strip_twos(Number(x), ConstNumber(x)), 72u);
  EXPECT_EQ(std::vector<Word>(x, x + 3), (std::vector<Word>{5, 0, 0}));
}

// Every operation that writes a result gives the same answer when the result
// takes the place of an operand.
TEST(MpEdges, ResultsMayTakeThePlaceOfTheirOperands) {
  // A fixed seed keeps the operands the same from run to run.
  std::mt19937 random(9103);
  auto words = [&](std::size_t n) {
    std::vector<Word> x(n);
    for (Word& w : x) w = Word(random());
    return x;
  };
  for (std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(7), mp::kMaxWords}) {
    SCOPED_TRACE(n);
    std::vector<Word> m = words(n), a = words(n), b = words(n), e = words(n);
    // m is made odd and given its top bit, so it has exactly n significant words.
    m[0] |= 1;
    m.back() |= 0x80000000u;

    std::vector<Word> quotient(n), in_place = a;
    // 0x10001 is an arbitrary one-word divisor, and the remainder comes back in the 64-bit return
    // value.
    int64_t remainder = mp::divide_word(Number(quotient), ConstNumber(a), 0x10001u);
    EXPECT_EQ(mp::divide_word(Number(in_place), ConstNumber(in_place), 0x10001u), remainder);
    EXPECT_EQ(in_place, quotient);

    std::vector<Word> power(n);
    ASSERT_EQ(mp::modular_exponent(Number(power), ConstNumber(a), ConstNumber(e), ConstNumber(m)), 0);
    in_place = a;
    // The result overwrites the base, and below it the exponent, each while it is still being
    // read.
    ASSERT_EQ(mp::modular_exponent(Number(in_place), ConstNumber(in_place), ConstNumber(e), ConstNumber(m)), 0);
    EXPECT_EQ(in_place, power);
    in_place = e;
    ASSERT_EQ(mp::modular_exponent(Number(in_place), ConstNumber(a), ConstNumber(in_place), ConstNumber(m)), 0);
    EXPECT_EQ(in_place, power);

    std::vector<Word> product(n);
    ASSERT_EQ(mp::modular_multiply(Number(product), ConstNumber(a), ConstNumber(b), ConstNumber(m)), 0);
    in_place = b;
    ASSERT_EQ(mp::modular_multiply(Number(in_place), ConstNumber(a), ConstNumber(in_place), ConstNumber(m)), 0);
    EXPECT_EQ(in_place, product);
    std::vector<Word> square(n);
    ASSERT_EQ(mp::modular_multiply(Number(square), ConstNumber(a), ConstNumber(a), ConstNumber(m)), 0);
    in_place = a;
    // Result and both factors share one buffer.
    ASSERT_EQ(mp::modular_multiply(Number(in_place), ConstNumber(in_place), ConstNumber(in_place), ConstNumber(m)), 0);
    EXPECT_EQ(in_place, square);

    std::vector<Word> inverse(n);
    int answer = mp::modular_inverse(Number(inverse), ConstNumber(a), ConstNumber(m));
    ASSERT_GE(answer, 0);
    in_place = a;
    EXPECT_EQ(mp::modular_inverse(Number(in_place), ConstNumber(in_place), ConstNumber(m)), answer);
    // The results are compared only when the call returned 0.
    if (answer == 0) {
      EXPECT_EQ(in_place, inverse);
    }

    std::vector<Word> g(n), c(n), g2 = a, c2 = m;
    // Both outputs take the places of both inputs in the aliased call.
    int sign = mp::extended_gcd(Number(g), Number(c), ConstNumber(a), ConstNumber(m));
    EXPECT_EQ(mp::extended_gcd(Number(g2), Number(c2), ConstNumber(g2), ConstNumber(c2)), sign);
    EXPECT_EQ(g2, g);
    EXPECT_EQ(c2, c);

    std::vector<Word> wide = words(2 * n), rest(n);
    ASSERT_EQ(mp::reduce_into(Number(rest), ConstNumber(wide), ConstNumber(m)), 0);
    // The result goes into the low n words of the 2n-word operand it is reduced from.
    ASSERT_EQ(mp::reduce_into(Number(wide.data(), n), ConstNumber(wide), ConstNumber(m)), 0);
    EXPECT_EQ(std::vector<Word>(wide.begin(), wide.begin() + std::ptrdiff_t(n)), rest);

    std::vector<Word> full(2 * n), both(2 * n);
    ASSERT_EQ(mp::multiply(Number(full), ConstNumber(a), ConstNumber(b)), 0);
    std::copy(a.begin(), a.end(), both.begin());
    // The first factor sits in the low half of the product buffer.
    ASSERT_EQ(mp::multiply(Number(both), ConstNumber(both.data(), n), ConstNumber(b)), 0);
    EXPECT_EQ(both, full);
  }
}

TEST(MpEdges, OperandsBeyondTheMaximumAreRefused) {
  Word modulus[mp::kMaxWords + 1] = {};
  // Word kMaxWords being 1 makes the modulus one significant word longer than the maximum.
  modulus[mp::kMaxWords] = 1;
  mp::PreparedModulus m;
  EXPECT_EQ(mp::prepare(m, ConstNumber(modulus)), -1);
  Word x[mp::kMaxWords + 1] = {3}, e[1] = {3}, result[mp::kMaxWords + 1];
  EXPECT_EQ(mp::modular_exponent(Number(result), ConstNumber(x), ConstNumber(e), ConstNumber(modulus)), -1);
  EXPECT_EQ(mp::modular_inverse(Number(result), ConstNumber(x), ConstNumber(modulus)), -1);
}

TEST(MpEdges, TrialDivisionFindsTheSmallFactor) {
  EXPECT_EQ(mp::small_primes()[0], 2);
  Word product[1] = {8191u * 8209u};
  // 8191 * 8209 = 67239919 fits one word, and the smaller factor is returned.
  EXPECT_EQ(mp::trial_division(ConstNumber(product), nullptr), 8191);
  Word large[1] = {8209u * 8219u};  // both prime, both above 8191
  // A result of 0 means no prime in the table divided it.
  EXPECT_EQ(mp::trial_division(ConstNumber(large), nullptr), 0);

  // The progress hook hears "." at a small factor and may cancel.
  static std::string heard;
  heard.clear();
  // skTickActivity is global and is restored after the test.
  SkTickActivityFunction saved = skTickActivity;
  skTickActivity = [](void*, const char* text) -> uint32_t {
    heard += text;
    // A nonzero answer from the hook makes trial_division return -1, and only one "." is heard
    // before it stops.
    return 1;
  };
  EXPECT_EQ(mp::trial_division(ConstNumber(product), nullptr), -1);
  skTickActivity = saved;
  EXPECT_EQ(heard, ".");
}

TEST(MpEdges, StrongTest) {
  const Word bases[4] = {2, 3, 7, 13};
  // {0xFFFFFFFF, 0x1FFFFFFF} is 2^61 - 1.
  Word mersenne61[2] = {0xFFFFFFFFu, 0x1FFFFFFFu};
  EXPECT_EQ(mp::strong_test(ConstNumber(mersenne61), bases, 4, nullptr), 0);
  Word carmichael[1] = {561};
  EXPECT_GT(mp::strong_test(ConstNumber(carmichael), bases, 4, nullptr), 0);
  Word even[1] = {1000};
  // An even candidate gets -4.
  EXPECT_EQ(mp::strong_test(ConstNumber(even), bases, 4, nullptr), -4);

  // Each passing base says "+"; a composite says "-".
  static std::string heard;
  heard.clear();
  SkTickActivityFunction saved = skTickActivity;
  skTickActivity = [](void*, const char* text) -> uint32_t {
    heard += text;
    // Returning 0 lets the test go on through every base.
    return 0;
  };
  mp::strong_test(ConstNumber(mersenne61), bases, 4, nullptr);
  EXPECT_EQ(heard, "++++");
  heard.clear();
  mp::strong_test(ConstNumber(carmichael), bases, 4, nullptr);
  EXPECT_EQ(heard.back(), '-');
  skTickActivity = saved;
}

}  // namespace
}  // namespace kelda::sekura32
