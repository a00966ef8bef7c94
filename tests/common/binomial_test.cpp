/*
 * Holds binomial_decimal, and the limb arithmetic in common/decimal_limbs.h, to results found by
 * independent and simpler means. Small rows are compared with Pascal's triangle, middling cases
 * with a word-by-word oracle, and results too long for that oracle with residues modulo two primes
 * and a digit count. The limb tests compare multiply with multiply_schoolbook at sizes around
 * kKaratsubaThreshold, where the choice of method and the splitting are most delicate. Numbers are
 * vectors of base 10^9 limbs, least significant first, and an empty vector stands for zero.
 */
#include "common/binomial.h"
#include "common/decimal_limbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kMaxN = 2147483647;

// Decimal strings added digit by digit: Pascal's triangle needs nothing more.
std::string add_decimal(const std::string& x, const std::string& y) {
  std::string sum;
  int carry = 0;
  // A carry left after the last digits keeps the loop going: "5" + "5" stores 0, then 1, and the
  // reversal below makes it "10".
  for (std::size_t i = 0; i < std::max(x.size(), y.size()) || carry != 0; ++i) {
    int digit = carry;
    if (i < x.size())
      digit += x[x.size() - 1 - i] - '0';
    if (i < y.size())
      digit += y[y.size() - 1 - i] - '0';
    sum += static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  std::reverse(sum.begin(), sum.end());
  return sum;
}

// C(n, k) the slow way: C(n, i) = C(n, i-1) (n-k+i) / i, by one word at a
// time on limbs of base 10^9, printed with its own padding.
std::string binomial_by_words(std::int64_t n, std::int64_t k) {
  constexpr std::uint64_t kBase = 1000000000;
  std::vector<std::uint64_t> x{1};
  // After round i, x holds C(n-k+i, i), a whole number, so each division is exact. For n = 5, k =
  // 2: 1 * 4 / 1 = 4, then 4 * 5 / 2 = 10. Multiplying before dividing is what keeps it exact.
  for (std::int64_t i = 1; i <= k; ++i) {
    std::uint64_t carry = 0;
    for (std::uint64_t& limb : x) {
      // A limb is below 10^9 and the factor below 2^31, so product stays under 2.2 * 10^18 and
      // fits in 64 bits.
      const std::uint64_t product = limb * static_cast<std::uint64_t>(n - k + i) + carry;
      limb = product % kBase;
      carry = product / kBase;
    }
    // The factor can exceed the base, so the last carry may need two limbs: 2147483646 is pushed
    // as 147483646, then 2.
    for (; carry != 0; carry /= kBase)
      x.push_back(carry % kBase);
    std::uint64_t remainder = 0;
    // Long division runs from the top limb down. The remainder is below i, so part is below i *
    // 10^9 and each quotient fits in one limb.
    for (auto limb = x.rbegin(); limb != x.rend(); ++limb) {
      const std::uint64_t part = remainder * kBase + *limb;
      *limb = part / static_cast<std::uint64_t>(i);
      remainder = part % static_cast<std::uint64_t>(i);
    }
    EXPECT_EQ(remainder, 0u);
    // Division can empty the top limb. It must go, or the number would print with a leading zero;
    // one limb is always kept.
    while (x.size() > 1 && x.back() == 0)
      x.pop_back();
  }
  std::string digits = std::to_string(x.back());
  // The top limb prints bare and the lower ones are padded to nine digits: {5, 7} gives
  // "7000000005". With a single limb i starts at 0 and the loop is skipped.
  for (std::size_t i = x.size() - 1; i-- > 0;) {
    const std::string limb = std::to_string(x[i]);
    digits += std::string(9 - limb.size(), '0') + limb;
  }
  return digits;
}

// Square and multiply over the bits of the exponent: 3^5 takes 3, skips 9, then takes 81, giving
// 243 before reduction. p must not exceed 2^32, or a product of two residues could overflow 64
// bits.
std::uint64_t power_mod(std::uint64_t base, std::uint64_t exponent, std::uint64_t p) {
  std::uint64_t result = 1;
  for (base %= p; exponent != 0; exponent >>= 1, base = base * base % p)
    if ((exponent & 1) != 0)
      result = result * base % p;
  return result;
}

// C(n, k) mod p for a prime p above k, from (n-k+1) ... n and k! mod p.
std::uint64_t binomial_mod(std::int64_t n, std::int64_t k, std::uint64_t p) {
  std::uint64_t top = 1, bottom = 1;
  for (std::int64_t i = 1; i <= k; ++i) {
    top = top * (static_cast<std::uint64_t>(n - k + i) % p) % p;
    bottom = bottom * static_cast<std::uint64_t>(i) % p;
  }
  // By Fermat, bottom^(p-2) is the inverse of bottom, which needs p prime and k < p so that k! is
  // not 0 mod p. C(5, 2) mod 7: top 6, bottom 2, inverse 4, and 24 mod 7 = 3 = 10 mod 7.
  return top * power_mod(bottom, p - 2, p) % p;
}

// Horner's rule from the leading digit, so a number of any length needs just one word.
std::uint64_t digits_mod(const std::string& digits, std::uint64_t p) {
  std::uint64_t r = 0;
  for (const char d : digits)
    r = (r * 10 + static_cast<std::uint64_t>(d - '0')) % p;
  return r;
}

DecimalLimbs random_limbs(std::mt19937_64& random, std::size_t size) {
  std::uniform_int_distribution<std::uint32_t> limb(0, kLimbBase - 1);
  DecimalLimbs x(size);
  for (std::uint32_t& l : x)
    l = limb(random);
  // A nonzero top limb makes the number truly `size` limbs long, with no leading zero limb to
  // upset a comparison. size must be at least 1 for back() to exist.
  x.back() = std::max<std::uint32_t>(x.back(), 1);
  return x;
}

}  // namespace

TEST(Binomial, KnownValues) {
  struct Case {
    std::int32_t n, k;
    const char* value;
  };
  const Case cases[] = {
      {0, 0, "1"},
      {1, 1, "1"},
      {4, 2, "6"},
      {24, 12, "2704156"},
      {28, 14, "40116600"},
      {40, 20, "137846528820"},                   // beyond 32 bits
      {68, 34, "28453041475240576740"},           // beyond 64 bits
      {100, 50, "100891344545564193334812497256"},
      {200, 100, "90548514656103281165404177077484163874504589675413336841320"},
      {2147483647, 1, "2147483647"},
      {2147483647, 2, "2305843005992468481"},
      {2147483647, 2147483646, "2147483647"},
      {2147483647, 2147483647, "1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(binomial_decimal(c.n, c.k), c.value) << "C(" << c.n << ", " << c.k << ")";
}

TEST(Binomial, PascalsTriangle) {
  std::vector<std::string> row{"1"};
  for (std::int32_t n = 0; n <= 300; ++n) {
    for (std::int32_t k = 0; k <= n; ++k)
      ASSERT_EQ(binomial_decimal(n, k), row[static_cast<std::size_t>(k)])
          << "C(" << n << ", " << k << ")";
    // Row n + 1 from row n: ones at the ends, sums of neighbours between, so 1 2 1 gives 1 3 3 1.
    // For row 0 the inner loop does nothing.
    std::vector<std::string> next{"1"};
    for (std::size_t k = 1; k < row.size(); ++k)
      next.push_back(add_decimal(row[k - 1], row[k]));
    next.push_back("1");
    row = std::move(next);
  }
}

TEST(Binomial, EdgesAndSymmetry) {
  // 46340 is the last number whose square fits in 31 bits: 46341^2 is 2147488281, past kMaxN.
  for (const std::int32_t n : {0, 1, 2, 3, 46340, 46341, 65536, 1000000, kMaxN - 1, kMaxN}) {
    EXPECT_EQ(binomial_decimal(n, 0), "1") << n;
    EXPECT_EQ(binomial_decimal(n, n), "1") << n;
    // For n = 0 both k = 1 and k = n - 1 lie outside the row.
    if (n >= 1) {
      EXPECT_EQ(binomial_decimal(n, 1), std::to_string(n)) << n;
      EXPECT_EQ(binomial_decimal(n, n - 1), std::to_string(n)) << n;
    }
  }
  for (const std::int32_t n : {7, 97, 1000, 4096, 10007})
    for (std::int32_t k = 0; k <= n; k += 1 + n / 13)
      EXPECT_EQ(binomial_decimal(n, k), binomial_decimal(n, n - k)) << n << " " << k;
  EXPECT_EQ(binomial_decimal(5, 6), "0");
  EXPECT_EQ(binomial_decimal(5, -1), "0");
}

// Against the word-by-word oracle: k below and above sqrt n, n prime, a square,
// a power of two, and products long enough for several Karatsuba levels.
TEST(Binomial, AgreesWithWordByWord) {
  struct Case {
    std::int32_t n, k;
  };
  const Case cases[] = {
      {1000, 500},  {1000, 31},    {1024, 333},   {4096, 2048}, {9973, 4000},
      {46341, 200}, {46349, 23000}, {50000, 25000}, {kMaxN, 3},  {kMaxN, 40},
      {kMaxN - 1, 150}, {2147395600, 99},  // 46340^2
  };
  for (const Case& c : cases)
    EXPECT_EQ(binomial_decimal(c.n, c.k), binomial_by_words(c.n, c.k))
        << "C(" << c.n << ", " << c.k << ")";
  // A pinned value, so this case does not rest on the oracle alone: the length and the last twenty
  // digits.
  const std::string c1000 = binomial_decimal(1000, 500);
  EXPECT_EQ(c1000.size(), 300u);
  EXPECT_EQ(c1000.substr(280), "96905863799821216320");
}

// Too long for the oracle above: the residues modulo two primes near 2^32 and
// the number of digits, from log10 C(n, k).  These cross the 2^16-number
// segments of both sieves.
TEST(Binomial, LargeAgreeModuloPrimes) {
  struct Case {
    std::int32_t n, k;
    std::size_t digits;  // 0: from log10 C(n, k)
  };
  const Case cases[] = {
      {1000000, 500000, 301027}, {200000, 70001, 0}, {kMaxN, 100000, 0},
      {10000000, 3, 0},          {1000003, 400001, 0},
  };
  for (const Case& c : cases) {
    const std::string digits = binomial_decimal(c.n, c.k);
    // Both primes lie above every k used here and below 2^32, as binomial_mod and power_mod
    // require.
    for (const std::uint64_t p : {4294967291u, 4294967279u})
      EXPECT_EQ(digits_mod(digits, p), binomial_mod(c.n, c.k, p))
          << "C(" << c.n << ", " << c.k << ") mod " << p;
    // lgamma(n + 1) is ln n!, so this is the logarithm of n! / (k! (n-k)!), brought to base 10.
    const double log10 = (std::lgamma(c.n + 1.0) - std::lgamma(c.k + 1.0) -
                          std::lgamma(c.n - c.k + 1.0)) /
                         std::log(10.0);
    if (c.digits != 0) {
      EXPECT_EQ(digits.size(), c.digits);
    } else if (std::abs(log10 - std::round(log10)) > 1e-6) {
      EXPECT_EQ(digits.size(), static_cast<std::size_t>(std::floor(log10)) + 1)
          << "C(" << c.n << ", " << c.k << ")";
    }
    // Leading zeros do not change a residue, so digits_mod cannot notice them.
    EXPECT_NE(digits.front(), '0');
  }
}

TEST(DecimalLimbs, SchoolbookCarriesEveryColumn) {
  // (10^9m - 1)^2 = 10^18m - 2 10^9m + 1: nines, an eight, zeros, a one.
  const std::size_t t = kKaratsubaThreshold;
  for (const std::size_t m : {std::size_t{1}, std::size_t{17}, t - 1, t, t + 1, 2 * t - 1, 2 * t,
                              2 * t + 1, 3 * t + 1, std::size_t{300}, std::size_t{1001}}) {
    // Limbs at their maximum give each column its largest sum. For m = 1 the square is
    // 999999998000000001: eight nines, an eight, eight zeros, a one.
    const DecimalLimbs nines(m, kLimbBase - 1);
    const std::string want =
        std::string(9 * m - 1, '9') + "8" + std::string(9 * m - 1, '0') + "1";
    EXPECT_EQ(decimal_digits(multiply_schoolbook(nines, nines)), want) << m;
    EXPECT_EQ(decimal_digits(multiply(nines, nines)), want) << m;
  }
}

TEST(DecimalLimbs, KaratsubaAgreesWithSchoolbook) {
  std::mt19937_64 random(20261222);
  const std::size_t t = kKaratsubaThreshold;
  // Each size is paired with each, in both orders, so very uneven operands such as 1 by 9t + 7
  // limbs are covered too.
  const std::size_t sizes[] = {1, 2, t - 1, t, t + 1, 2 * t - 1, 2 * t, 2 * t + 1,
                               3 * t + 5, 4 * t, 9 * t + 7};
  for (const std::size_t na : sizes)
    for (const std::size_t nb : sizes) {
      const DecimalLimbs a = random_limbs(random, na), b = random_limbs(random, nb);
      ASSERT_EQ(multiply(a, b), multiply_schoolbook(a, b)) << na << " x " << nb;
    }
  // Limbs of 0, 1, kBase - 2 and kBase - 1 only: long runs of carries and
  // borrows in every sum and difference.
  std::uniform_int_distribution<int> edge(0, 3);
  const std::uint32_t edges[] = {0, 1, kLimbBase - 2, kLimbBase - 1};
  for (const std::size_t na : sizes)
    for (const std::size_t nb : sizes) {
      DecimalLimbs a(na), b(nb);
      for (std::uint32_t& l : a)
        l = edges[edge(random)];
      for (std::uint32_t& l : b)
        l = edges[edge(random)];
      // The edge values include 0, which must not end up as the top limb.
      a.back() = b.back() = kLimbBase - 1;
      ASSERT_EQ(multiply(a, b), multiply_schoolbook(a, b)) << na << " x " << nb << " (edges)";
    }
  // Halves of zeros and of nines: the middle product's borrows and carries.
  for (const std::size_t n : {t, 2 * t + 1, 5 * t}) {
    DecimalLimbs low_zero = random_limbs(random, n), high_nines = random_limbs(random, n);
    // The low half comes first in the vector. For n = 2t + 1 the zeros fill limbs 0 to t - 1 and
    // the nines limbs t to 2t.
    std::fill(low_zero.begin(), low_zero.begin() + static_cast<std::ptrdiff_t>(n / 2), 0u);
    std::fill(high_nines.begin() + static_cast<std::ptrdiff_t>(n / 2), high_nines.end(),
              kLimbBase - 1);
    ASSERT_EQ(multiply(low_zero, high_nines), multiply_schoolbook(low_zero, high_nines)) << n;
    ASSERT_EQ(multiply(high_nines, high_nines), multiply_schoolbook(high_nines, high_nines)) << n;
  }
  EXPECT_TRUE(multiply({}, random_limbs(random, 3)).empty());
}

TEST(DecimalLimbs, WordsAndDigits) {
  EXPECT_EQ(decimal_digits({}), "0");
  EXPECT_EQ(decimal_digits({5, 0, 7}), "7000000000000000005");
  EXPECT_EQ(decimal_digits({999999999, 12}), "12999999999");
  DecimalLimbs x{999999999, 999999999};  // 10^18 - 1
  multiply_by_word(x, 4294967295u);
  // The carry out of the two limbs is 4294967294, above the base, so it adds two limbs: 294967294,
  // then 4.
  EXPECT_EQ(decimal_digits(x), "4294967294999999995705032705");
  // Zero must come out as the empty vector, not as limbs of zeros.
  multiply_by_word(x, 0);
  EXPECT_TRUE(x.empty());
}
