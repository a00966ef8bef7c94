/*
 * Builds a wavelet matrix over x[1..n], with the sums of the values beside the counts, plus the
 * plain suffix sums. The constructor splits the values level by level, on the bits of value - 1
 * from the highest down.
 */
#include "search/suffix_sums.h"

namespace {

// The bits that values 0..largest_value - 1 take.
std::int32_t levels_for(std::int32_t largest_value) {
  std::int32_t levels = 0;
  // A largest value of 5 stores 0..4 and takes 3 levels; 1 takes none.
  while (levels < 31 && (std::int64_t{1} << levels) < largest_value)
    ++levels;
  return levels;
}

}  // namespace

// Must mirror the sizes the constructor allocates.
std::size_t SuffixSums::bytes_for(std::int32_t n, std::int32_t largest_value) {
  const auto levels = static_cast<std::size_t>(levels_for(largest_value));
  const auto steps = static_cast<std::size_t>(n) + 1;
  return levels * steps * sizeof(Step) + levels * sizeof(std::uint32_t) +
         (steps + 1) * sizeof(std::int64_t);
}

SuffixSums::SuffixSums(const std::vector<std::int32_t>& x, std::int32_t n,
                       std::int32_t largest_value)
    : n_(n), levels_(levels_for(largest_value)) {
  const auto steps = static_cast<std::size_t>(n) + 1;
  steps_.resize(static_cast<std::size_t>(levels_) * steps);
  zeros_.resize(static_cast<std::size_t>(levels_));
  // The zero at n + 1 starts the suffix sums.
  totals_.assign(steps + 1, 0);
  for (std::int32_t p = n; p >= 1; --p)
    totals_[static_cast<std::size_t>(p)] =
        totals_[static_cast<std::size_t>(p) + 1] + x[static_cast<std::size_t>(p)];
  // The values in the order of the level at hand, and of the next.
  std::vector<std::int32_t> order(x.begin() + 1, x.begin() + 1 + n), next(order.size());
  for (std::int32_t bit = levels_ - 1, level = 0; bit >= 0; --bit, ++level) {
    Step* step = steps_.data() + static_cast<std::size_t>(level) * steps;
    step[0] = {0, 0};
    std::size_t clear = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::int32_t value = order[i];
      const bool set = ((value - 1) >> bit) & 1;
      // Entry i + 1 covers the first i + 1 values in this level's order.
      step[i + 1] = step[i];
      if (!set) {
        ++step[i + 1].clear;
        step[i + 1].clear_sum += value;
        next[clear++] = value;
      }
    }
    zeros_[static_cast<std::size_t>(level)] = static_cast<std::uint32_t>(clear);
    // Set values follow the clear ones, both in their old order, so a contiguous range splits into
    // two contiguous ranges.
    for (const std::int32_t value : order)
      if (((value - 1) >> bit) & 1)
        next[clear++] = value;
    order.swap(next);
  }
}
