// The four numbers of the dialogue.
#pragma once

#include <cstdint>

struct Parameters {
  std::int32_t max = 0;  // upper bound of the sample values
  std::int32_t n = 0;    // number of sample values
  std::int32_t k = 0;    // terms per sum
  std::int32_t m = 0;    // target sum
};
