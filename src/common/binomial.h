// The exact number of k-element choices among n, C(n, k), in decimal.
#pragma once

#include <cstdint>
#include <string>

// Requires 0 <= k <= n.  The digits of C(n, k), however many there are.
std::string binomial_decimal(std::int32_t n, std::int32_t k);
