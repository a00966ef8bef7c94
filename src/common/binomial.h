// The exact number of k-element choices among n, C(n, k), in decimal.
#pragma once

#include <cstdint>
#include <string>

// The digits of C(n, k), however many there are; "0" unless 0 <= k <= n.
// Throws std::bad_alloc when memory runs out.
std::string binomial_decimal(std::int32_t n, std::int32_t k);
