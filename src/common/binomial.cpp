#include "common/binomial.h"

#include "common/decimal_limbs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// C(n, k) = (n-k+1) (n-k+2) ... n / k!, with k the smaller of k and n - k,
// built from its prime factors.  Only primes up to k divide k!, so:
//
//   1. Each prime p <= k contributes p^e, e being Legendre's exponent: the
//      number of carries when k and n - k are added in base p,
//        e = sum over i of floor(n/p^i) - floor(k/p^i) - floor((n-k)/p^i).
//   2. Each factor n-k+1 .. n contributes what is left of it once the primes
//      up to min(k, sqrt n) are divided out.  If k < sqrt n, every prime left
//      is above k.  Otherwise what is left is 1 or a single prime above sqrt n,
//      and it counts only if it is above k: a prime up to k is in step 1.
//      Either way the rule is: keep what is left if it exceeds k.
//   3. The factors are multiplied in a balanced product tree, so that the
//      large products are between numbers of equal length (Karatsuba's case).
//
// Since p^e <= n, every factor fits a 32-bit word.  Primes up to k come from a
// sieve in segments, and the factors n-k+1 .. n are worked through in segments
// too, so that besides the answer the memory is O(sqrt n) plus one segment.
// Small k costs only a few words: C(2^31 - 1, 1) sieves nothing.

namespace {

constexpr std::int64_t kSegment = std::int64_t{1} << 16;

// The factors of the answer, packed several to a 32-bit word.
class FactorWords {
 public:
  void add(std::uint32_t factor) {
    if (open_ <= std::numeric_limits<std::uint32_t>::max() / factor) {
      open_ *= factor;
      return;
    }
    words_.push_back(open_);
    open_ = factor;
  }
  std::vector<std::uint32_t> finish() {
    if (open_ > 1)
      words_.push_back(open_);
    open_ = 1;
    return std::move(words_);
  }

 private:
  std::vector<std::uint32_t> words_;
  std::uint32_t open_ = 1;
};

std::int64_t floor_sqrt(std::int64_t n) {
  auto r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n)
    --r;
  while ((r + 1) * (r + 1) <= n)
    ++r;
  return r;
}

// The primes up to limit, by the sieve of Eratosthenes.
std::vector<std::int64_t> primes_up_to(std::int64_t limit) {
  std::vector<std::int64_t> primes;
  if (limit < 2)
    return primes;
  std::vector<char> composite(static_cast<std::size_t>(limit) + 1, 0);
  for (std::int64_t p = 2; p <= limit; ++p) {
    if (composite[static_cast<std::size_t>(p)] != 0)
      continue;
    primes.push_back(p);
    for (std::int64_t multiple = p * p; multiple <= limit; multiple += p)
      composite[static_cast<std::size_t>(multiple)] = 1;
  }
  return primes;
}

// p^e, e the exponent of the prime p in C(n, k).
std::uint32_t prime_power(std::int64_t n, std::int64_t k, std::int64_t p) {
  std::int64_t power = 1;
  for (std::int64_t q = p; q <= n; q *= p)
    for (std::int64_t carries = n / q - k / q - (n - k) / q; carries > 0; --carries)
      power *= p;
  return static_cast<std::uint32_t>(power);  // at most n
}

// Step 1 for the primes from the base list, then for those between the base
// list's end and k, found segment by segment with the base primes up to
// sqrt k.
void add_prime_powers(std::int64_t n, std::int64_t k, const std::vector<std::int64_t>& base,
                      std::int64_t base_limit, FactorWords& factors) {
  for (const std::int64_t p : base)
    if (p <= k)
      factors.add(prime_power(n, k, p));
  std::vector<char> composite;
  for (std::int64_t low = base_limit + 1; low <= k; low += kSegment) {
    const std::int64_t high = std::min(k, low + kSegment - 1);
    composite.assign(static_cast<std::size_t>(high - low + 1), 0);
    for (const std::int64_t p : base) {
      if (p * p > high)
        break;
      for (std::int64_t multiple = std::max(p * p, (low + p - 1) / p * p); multiple <= high;
           multiple += p)
        composite[static_cast<std::size_t>(multiple - low)] = 1;
    }
    for (std::int64_t p = std::max<std::int64_t>(low, 2); p <= high; ++p)
      if (composite[static_cast<std::size_t>(p - low)] == 0)
        factors.add(prime_power(n, k, p));
  }
}

// Step 2: n-k+1 .. n, segment by segment, with the base primes divided out.
void add_rests(std::int64_t n, std::int64_t k, const std::vector<std::int64_t>& base,
               FactorWords& factors) {
  std::vector<std::uint32_t> rest;
  for (std::int64_t low = n - k + 1; low <= n; low += kSegment) {
    const std::int64_t high = std::min(n, low + kSegment - 1);
    rest.resize(static_cast<std::size_t>(high - low + 1));
    for (std::int64_t value = low; value <= high; ++value)
      rest[static_cast<std::size_t>(value - low)] = static_cast<std::uint32_t>(value);
    // Every multiple of p^i loses one factor p, for each power p^i in range.
    for (const std::int64_t p : base) {
      const auto divisor = static_cast<std::uint32_t>(p);
      for (std::int64_t q = p; q <= high; q *= p)
        for (std::int64_t multiple = (low + q - 1) / q * q; multiple <= high; multiple += q)
          rest[static_cast<std::size_t>(multiple - low)] /= divisor;
    }
    for (const std::uint32_t left : rest)
      if (left > k)
        factors.add(left);
  }
}

// The product of words[0, count), split in halves down to a few words.
DecimalLimbs product(const std::uint32_t* words, std::size_t count) {
  constexpr std::size_t kWordsByHand = 16;
  if (count <= kWordsByHand) {
    DecimalLimbs x{1};
    for (std::size_t i = 0; i < count; ++i)
      multiply_by_word(x, words[i]);
    return x;
  }
  const std::size_t half = count / 2;
  return multiply(product(words, half), product(words + half, count - half));
}

}  // namespace

std::string binomial_decimal(std::int32_t n_in, std::int32_t k_in) {
  const std::int64_t n = n_in;
  if (k_in < 0 || k_in > n_in)
    return "0";
  const std::int64_t k = std::min<std::int64_t>(k_in, n - k_in);  // C(n, k) = C(n, n-k)
  if (k == 0)
    return "1";
  const std::int64_t base_limit = std::min(k, floor_sqrt(n));
  const std::vector<std::int64_t> base = primes_up_to(base_limit);
  FactorWords factors;
  add_prime_powers(n, k, base, base_limit, factors);
  add_rests(n, k, base, factors);
  const std::vector<std::uint32_t> words = factors.finish();
  return decimal_digits(product(words.data(), words.size()));
}
