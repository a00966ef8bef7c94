// Rows of bits in whole words, bit b standing for a sum b above some base.
#pragma once

#include <cassert>
#include <cstdint>

// ORs the row `from` shifted up by `by` bits into `to`, both of `words`
// words; what passes the last bit is dropped.
inline void or_shifted_up(std::uint64_t* to, const std::uint64_t* from, std::int64_t by,
                          std::int64_t words) {
  assert(by >= 0);
  if (by >= 64 * words)
    return;
  const std::int64_t skip = by / 64;
  const int shift = static_cast<int>(by % 64);
  if (shift == 0) {
    for (std::int64_t w = skip; w < words; ++w)
      to[w] |= from[w - skip];
    return;
  }
  to[skip] |= from[0] << shift;
  for (std::int64_t w = skip + 1; w < words; ++w)
    to[w] |= from[w - skip] << shift | from[w - skip - 1] >> (64 - shift);
}
