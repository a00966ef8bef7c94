#include "common/binomial.h"

#include <algorithm>
#include <vector>

// A natural number as 32-bit limbs, least significant first.  The product
// C(n, k) = C(n, k-1) * (n - k + 1) / k is a whole number at every step, so
// multiplying and dividing by one machine word at a time is all it takes.

namespace {

using Limbs = std::vector<std::uint32_t>;

void multiply(Limbs& number, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : number) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0)
    number.push_back(static_cast<std::uint32_t>(carry));
}

// Divides in place and returns the remainder.
std::uint32_t divide(Limbs& number, std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (auto limb = number.rbegin(); limb != number.rend(); ++limb) {
    const std::uint64_t part = (remainder << 32) | *limb;
    *limb = static_cast<std::uint32_t>(part / divisor);
    remainder = part % divisor;
  }
  while (!number.empty() && number.back() == 0)
    number.pop_back();
  return static_cast<std::uint32_t>(remainder);
}

}  // namespace

std::string binomial_decimal(std::int32_t n, std::int32_t k) {
  const std::int32_t steps = std::min(k, n - k);  // C(n, k) = C(n, n - k)
  Limbs number{1};
  for (std::int32_t i = 1; i <= steps; ++i) {
    multiply(number, static_cast<std::uint32_t>(n - steps + i));
    divide(number, static_cast<std::uint32_t>(i));
  }
  // Nine decimal digits at a time, lowest group first.
  std::string digits;
  do {
    std::uint32_t group = divide(number, 1000000000u);
    for (int d = 0; d < 9; ++d) {
      digits += static_cast<char>('0' + group % 10);
      group /= 10;
    }
  } while (!number.empty());
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  std::reverse(digits.begin(), digits.end());
  return digits;
}
