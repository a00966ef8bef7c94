#include "search/wavelet_matrix.h"

#include <algorithm>

namespace {

// The bits that values 0..largest_value - 1 take.
std::int32_t levels_for(std::int32_t largest_value) {
  std::int32_t levels = 0;
  while (levels < 31 && (std::int64_t{1} << levels) < largest_value)
    ++levels;
  return levels;
}

}  // namespace

std::size_t WaveletMatrix::bytes_for(std::int32_t n, std::int32_t largest_value) {
  const auto levels = static_cast<std::size_t>(levels_for(largest_value));
  const auto steps = static_cast<std::size_t>(n) + 1;
  return levels * (steps * sizeof(std::uint32_t) + (steps / 64 + 1) * sizeof(Block)) +
         levels * sizeof(std::uint32_t) + (steps + 1) * sizeof(std::int64_t) +
         2 * (steps + 1) * sizeof(std::uint16_t);
}

WaveletMatrix::WaveletMatrix(const std::vector<std::int32_t>& x, std::int32_t n,
                       std::int32_t largest_value)
    : n_(n), levels_(levels_for(largest_value)) {
  const auto steps = static_cast<std::size_t>(n) + 1;
  steps_per_level_ = steps;
  blocks_per_level_ = steps / 64 + 1;
  steps_size_ = static_cast<std::size_t>(levels_) * steps;
  steps_ = std::make_unique_for_overwrite<std::uint32_t[]>(steps_size_);
  blocks_.resize(static_cast<std::size_t>(levels_) * blocks_per_level_);
  zeros_.resize(static_cast<std::size_t>(levels_));
  totals_.assign(steps + 1, 0);
  for (std::int32_t p = n; p >= 1; --p)
    totals_[static_cast<std::size_t>(p)] =
        totals_[static_cast<std::size_t>(p) + 1] + x[static_cast<std::size_t>(p)];
  means_down_.assign(steps + 1, 0);
  means_up_.assign(steps + 1, 0);
  for (std::int32_t p = 1; p <= n; ++p) {
    const std::int64_t count = n - p + 1, total = totals_[static_cast<std::size_t>(p)];
    means_down_[static_cast<std::size_t>(p)] = static_cast<std::uint16_t>(total / count);
    means_up_[static_cast<std::size_t>(p)] =
        static_cast<std::uint16_t>((total + count - 1) / count);
  }
  // The values in the order of the level at hand; those of the next, with
  // the level's bit clear and set.  Both are written for every value, so
  // that the loop has no branch on the bit.
  std::vector<std::int32_t> order(x.begin() + 1, x.begin() + 1 + n), next(order.size()),
      ones(order.size());
  for (std::int32_t bit = levels_ - 1, level = 0; bit >= 0; --bit, ++level) {
    std::uint32_t* step = steps_.get() + static_cast<std::size_t>(level) * steps;
    Block* block = blocks_.data() + static_cast<std::size_t>(level) * blocks_per_level_;
    std::uint32_t clear = 0, set = 0;
    std::int64_t clear_sum = 0;
    // Prefix i: the first i values of the order, a block of 64 at a time,
    // each counted from its block's start.
    for (std::size_t first = 0; first <= order.size(); first += 64) {
      block[first / 64] = {clear, clear_sum};
      const std::size_t last = std::min(first + 64, order.size() + 1);
      std::uint32_t block_clear = 0, block_sum = 0;
      for (std::size_t i = first; i < last; ++i) {
        step[i] = block_clear | block_sum << kCountBits;
        if (i == order.size())
          break;
        const std::int32_t value = order[i];
        const auto is_set = static_cast<std::uint32_t>(((value - 1) >> bit) & 1);
        next[clear + block_clear] = value;
        ones[set] = value;
        block_clear += 1 - is_set;
        set += is_set;
        block_sum += is_set ? 0 : static_cast<std::uint32_t>(value);
      }
      clear += block_clear;
      clear_sum += block_sum;
    }
    zeros_[static_cast<std::size_t>(level)] = clear;
    std::copy(ones.begin(), ones.begin() + set, next.begin() + clear);
    order.swap(next);
  }
}
