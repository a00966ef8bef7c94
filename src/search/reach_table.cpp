#include "search/reach_table.h"

#include <algorithm>
#include <cstring>
#include <limits>

std::size_t ReachTable::bytes_for(std::int32_t n, std::int32_t k, std::int32_t m) {
  const std::size_t factors[] = {static_cast<std::size_t>(n) + 2, static_cast<std::size_t>(k) + 1,
                                 static_cast<std::size_t>(m) / 64 + 1, sizeof(std::uint64_t)};
  std::size_t product = 1;
  for (std::size_t factor : factors) {
    if (product > std::numeric_limits<std::size_t>::max() / factor)
      return std::numeric_limits<std::size_t>::max();
    product *= factor;
  }
  return product;
}

// Row (p, j) holds bit s when some j values among positions p..n add up to
// s (s <= m).  Built from the last position back: row (n+1, 0) = {0}, and
// row (p, j) = row (p+1, j) | row (p+1, j-1) << x[p], cut at m.
ReachTable::ReachTable(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                       std::int32_t m)
    : rows_j_(static_cast<std::size_t>(k) + 1),
      words_(static_cast<std::size_t>(m) / 64 + 1),
      bits_((static_cast<std::size_t>(n) + 2) * rows_j_ * words_, 0) {
  const std::size_t words = words_;
  const auto row = [&](std::int32_t p, std::int32_t j) {
    return bits_.data() +
           (static_cast<std::size_t>(p) * rows_j_ + static_cast<std::size_t>(j)) * words;
  };
  const unsigned top_bits = static_cast<unsigned>(m % 64) + 1;
  const std::uint64_t top_mask = top_bits == 64 ? ~std::uint64_t{0}
                                                : (std::uint64_t{1} << top_bits) - 1;
  row(n + 1, 0)[0] = 1;
  for (std::int32_t p = n; p >= 1; --p) {
    const auto shift = static_cast<std::size_t>(x[static_cast<std::size_t>(p)]);
    const std::size_t word_shift = shift / 64;
    const unsigned bit_shift = static_cast<unsigned>(shift % 64);
    // Rows with more values than positions p..n hold stay empty.
    const std::int32_t most = std::min(k, n - p + 1);
    for (std::int32_t j = 0; j <= most; ++j) {
      std::uint64_t* to = row(p, j);
      const std::uint64_t* same = row(p + 1, j);
      std::memcpy(to, same, words * sizeof *to);
      if (j == 0 || word_shift >= words)
        continue;
      const std::uint64_t* fewer = row(p + 1, j - 1);
      for (std::size_t w = words - 1; w >= word_shift; --w) {
        std::uint64_t moved = fewer[w - word_shift] << bit_shift;
        if (bit_shift != 0 && w > word_shift)
          moved |= fewer[w - word_shift - 1] >> (64 - bit_shift);
        to[w] |= moved;
        if (w == 0)
          break;
      }
      to[words - 1] &= top_mask;
    }
  }
}
