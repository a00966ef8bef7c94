#include "common/binomial.h"

#include "common/decimal_limbs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// C(n, k) = (n-k+1) (n-k+2) ... n / k!, with k the smaller of k and n - k.
//
// Small k: C(n, i) = C(n, i-1) (n-k+i) / i, one word at a time, is a whole
// number at every step and cheaper than any sieve.  (C(2^31 - 1, 1) sieves
// nothing.)
//
// Otherwise C(n, k) is built from its prime factors.  Only primes up to k
// divide k!, and s = min(k, floor(sqrt n)):
//
//   1. Each factor n-k+1 .. n has the primes up to s divided out, and the
//      times each prime went are counted.  What is left of a factor counts if
//      it exceeds k: if k <= sqrt n it has only primes above k; otherwise it
//      is 1 or a single prime above sqrt n, which is in step 3 if it is at
//      most k.
//   2. A prime p <= s contributes p^e, e being the times it went in step 1
//      less its exponent in k!, floor(k/p) + floor(k/p^2) + ...
//   3. If k > sqrt n, a prime p in (sqrt n, k] contributes p^e by Legendre's
//      formula, e = floor(n/p) - floor(k/p) - floor((n-k)/p), 0 or 1 since
//      p^2 > n.
//   4. The factors are multiplied in a balanced product tree, so that the
//      large products are between numbers of equal length (Karatsuba's case).
//
// Every p^e is at most n, so every factor fits a 32-bit word; several are
// packed to a word.  The primes in (sqrt n, k] come from a sieve in segments,
// and step 1 works through its factors in segments too, so that besides the
// answer the memory is O(sqrt n) plus one segment.

namespace {

// Both sieves work through this many numbers at a time.
constexpr std::int64_t kSegment = std::int64_t{1} << 16;

// The word-by-word product takes time in proportion to k times the length
// of the answer, the prime factors in proportion to k: measured, the first is
// the faster while k times the number of digits of n is at most this.
constexpr std::int64_t kWordByWordUpTo = 100;

std::int64_t decimal_length(std::int64_t n) {
  std::int64_t length = 1;
  for (; n >= 10; n /= 10)
    ++length;
  return length;
}

std::string word_by_word(std::int64_t n, std::int64_t k) {
  // In a single 64-bit word while C(n, i-1) (n-k+i) fits in it.
  std::uint64_t word = 1;
  std::int64_t i = 1;
  for (; i <= k; ++i) {
    const auto factor = static_cast<std::uint64_t>(n - k + i);
    if (word > std::numeric_limits<std::uint64_t>::max() / factor)
      break;
    word = word * factor / static_cast<std::uint64_t>(i);
  }
  if (i > k)
    return std::to_string(word);
  DecimalLimbs x;
  for (; word != 0; word /= kLimbBase)
    x.push_back(static_cast<std::uint32_t>(word % kLimbBase));
  for (; i <= k; ++i) {
    multiply_by_word(x, static_cast<std::uint32_t>(n - k + i));
    divide_by_word(x, static_cast<std::uint32_t>(i));
  }
  return decimal_digits(x);
}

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
std::vector<std::uint32_t> primes_up_to(std::int64_t limit) {
  std::vector<std::uint32_t> primes;
  std::vector<char> composite(static_cast<std::size_t>(limit) + 1, 0);
  for (std::int64_t p = 2; p <= limit; ++p) {
    if (composite[static_cast<std::size_t>(p)] != 0)
      continue;
    primes.push_back(static_cast<std::uint32_t>(p));
    for (std::int64_t multiple = p * p; multiple <= limit; multiple += p)
      composite[static_cast<std::size_t>(multiple)] = 1;
  }
  return primes;
}

// Step 1: returns, for each prime of `small`, the times it divides
// (n-k+1) ... n.
std::vector<std::int64_t> add_rests(std::int64_t n, std::int64_t k,
                                    const std::vector<std::uint32_t>& small,
                                    FactorWords& factors) {
  std::vector<std::int64_t> times(small.size(), 0);
  std::vector<std::uint32_t> rest;
  for (std::int64_t low = n - k + 1; low <= n; low += kSegment) {
    const std::int64_t high = std::min(n, low + kSegment - 1);
    rest.resize(static_cast<std::size_t>(high - low + 1));
    for (std::int64_t value = low; value <= high; ++value)
      rest[static_cast<std::size_t>(value - low)] = static_cast<std::uint32_t>(value);
    // Each multiple of p, p^2, ... loses one factor p, for the powers up to
    // the segment's length; the multiples of the last of them lose the rest
    // one division at a time.
    const auto length = static_cast<std::uint32_t>(rest.size());
    for (std::size_t j = 0; j < small.size(); ++j) {
      const std::uint32_t p = small[j];
      for (std::uint32_t q = p;; q *= p) {  // q stays at most length, low + q below 2^32
        const std::uint32_t first = (static_cast<std::uint32_t>(low) + q - 1) / q * q;
        for (std::int64_t multiple = first; multiple <= high; multiple += q) {
          rest[static_cast<std::size_t>(multiple - low)] /= p;
          ++times[j];
        }
        if (q > length / p) {
          for (std::int64_t multiple = first; multiple <= high; multiple += q) {
            std::uint32_t& left = rest[static_cast<std::size_t>(multiple - low)];
            while (left % p == 0) {
              left /= p;
              ++times[j];
            }
          }
          break;
        }
      }
    }
    for (const std::uint32_t left : rest)
      if (left > k)
        factors.add(left);
  }
  return times;
}

// Step 2.
void add_small_prime_powers(std::int64_t k, const std::vector<std::uint32_t>& small,
                            const std::vector<std::int64_t>& times, FactorWords& factors) {
  for (std::size_t j = 0; j < small.size(); ++j) {
    const std::int64_t p = small[j];
    std::int64_t e = times[j];
    for (std::int64_t q = p; q <= k; q *= p)
      e -= k / q;
    std::uint32_t power = 1;
    for (; e > 0; --e)
      power *= small[j];  // at most n
    factors.add(power);
  }
}

// Step 3: the primes in (low_end, k], found segment by segment with the
// primes of `small`, which reach sqrt k.
void add_large_primes(std::int64_t n, std::int64_t k, const std::vector<std::uint32_t>& small,
                      std::int64_t low_end, FactorWords& factors) {
  std::vector<char> composite;
  for (std::int64_t low = low_end + 1; low <= k; low += kSegment) {
    const std::int64_t high = std::min(k, low + kSegment - 1);
    composite.assign(static_cast<std::size_t>(high - low + 1), 0);
    for (const std::int64_t p : small) {
      if (p * p > high)
        break;
      for (std::int64_t multiple = std::max(p * p, (low + p - 1) / p * p); multiple <= high;
           multiple += p)
        composite[static_cast<std::size_t>(multiple - low)] = 1;
    }
    for (std::int64_t p = low; p <= high; ++p)
      if (composite[static_cast<std::size_t>(p - low)] == 0 && n / p - k / p - (n - k) / p != 0)
        factors.add(static_cast<std::uint32_t>(p));
  }
}

// Step 4: the product of words[0, count), split in halves down to a few words.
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

DecimalLimbs by_prime_factors(std::int64_t n, std::int64_t k) {
  const std::int64_t s = std::min(k, floor_sqrt(n));
  const std::vector<std::uint32_t> small = primes_up_to(s);
  FactorWords factors;
  const std::vector<std::int64_t> times = add_rests(n, k, small, factors);
  add_small_prime_powers(k, small, times, factors);
  add_large_primes(n, k, small, s, factors);
  std::vector<std::uint32_t> words = factors.finish();
  // The two halves of the tree first, so that the words are gone before the
  // largest product.
  const std::size_t half = words.size() / 2;
  const DecimalLimbs low = product(words.data(), half);
  const DecimalLimbs high = product(words.data() + half, words.size() - half);
  std::vector<std::uint32_t>().swap(words);
  return multiply(low, high);
}

}  // namespace

std::string binomial_decimal(std::int32_t n_in, std::int32_t k_in) {
  if (k_in < 0 || k_in > n_in)
    return "0";
  const std::int64_t n = n_in;
  const std::int64_t k = std::min<std::int64_t>(k_in, n - k_in);  // C(n, k) = C(n, n-k)
  if (k * decimal_length(n) <= kWordByWordUpTo)
    return word_by_word(n, k);
  return decimal_digits(by_prime_factors(n, k));
}
