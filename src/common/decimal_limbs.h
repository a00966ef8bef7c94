// Natural numbers in limbs of nine decimal digits, and their product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Least significant limb first, every limb below kLimbBase, no zero limb on
// top; zero is the empty vector.  With a decimal base, printing is writing
// each limb as nine digits: no conversion between bases.
using DecimalLimbs = std::vector<std::uint32_t>;

inline constexpr std::uint32_t kLimbBase = 1000000000;

// multiply() splits its factors the Karatsuba way down to this many limbs in
// the shorter one, and multiplies the schoolbook way below it.
inline constexpr std::size_t kKaratsubaThreshold = 64;

DecimalLimbs multiply(const DecimalLimbs& a, const DecimalLimbs& b);

// The schoolbook product alone, at every size.
DecimalLimbs multiply_schoolbook(const DecimalLimbs& a, const DecimalLimbs& b);

// a *= factor, for any 32-bit factor.
void multiply_by_word(DecimalLimbs& a, std::uint32_t factor);

// a /= divisor, divisor > 0; returns the remainder.
std::uint32_t divide_by_word(DecimalLimbs& a, std::uint32_t divisor);

// The digits of a, without leading zeros ("0" for zero).
std::string decimal_digits(const DecimalLimbs& a);
