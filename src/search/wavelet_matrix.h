// The least and the greatest sum of j values among positions p..n, for any
// p and j, in O(log max) steps and with nothing to move between queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A wavelet matrix over the values less one, v = x[p] - 1, from the top bit
// down.  Level l holds the sample reordered by the bits above l (stably)
// and, for every prefix of that order, how many of its values have bit l
// clear and what those values add up to.  The j smallest values of a range
// are found from the top level down:
//   1. [Count.]  z = the values of the range with the level's bit clear.
//   2. [Descend.]  If j <= z, all j lie among them: the range becomes
//      their place in the next level.  Otherwise those z are all taken
//      (their sum is added, j = j - z) and the range becomes the place of
//      the others, whose bit is set.
//   3. Below the last level the range holds copies of one value: the j
//      left are copies of it.
// The ranges here are suffixes p..n, and the greatest sum of j is the
// suffix's total less the least sum of the others.  Unlike a tree of
// counts that follows the walk, a query far from the last costs no more
// than one next to it.
//
// The counts and sums are kept in blocks of 64 prefixes: the block's own
// count and sum, and for each prefix in it what it adds to them (fewer
// than 64 values and less than 64 * 32768), packed in 32 bits.  So a level
// takes about 4 bytes a position.
class WaveletMatrix {
 public:
  WaveletMatrix() = default;
  // Requires x[1..n] with values 1..largest_value.
  WaveletMatrix(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t largest_value);

  // What the structure takes for n values up to largest_value.
  static std::size_t bytes_for(std::int32_t n, std::int32_t largest_value);
  std::size_t bytes() const {
    return steps_size_ * sizeof(std::uint32_t) + blocks_.capacity() * sizeof(Block) +
           zeros_.capacity() * sizeof(std::uint32_t) + totals_.capacity() * sizeof(std::int64_t) +
           (means_down_.capacity() + means_up_.capacity()) * sizeof(std::uint16_t);
  }

  // The sum of the j smallest values among positions p..n; requires
  // 1 <= p <= n + 1 and 0 <= j <= n - p + 1.
  std::int64_t least(std::int32_t p, std::int64_t j) const {
    if (j == 0)
      return 0;
    const Descent found = descend(p, j);
    return found.sum + found.left * found.value;  // step 3
  }
  // The j smallest values among positions p..n, as the memo of the bounds
  // follows them from row to row: every value there below the j-th
  // smallest, and `taken` of that value's `copies` copies there.
  struct Smallest {
    std::int64_t sum = 0;     // what the j values add up to
    std::int32_t value = 0;   // the j-th smallest; 0 for j = 0
    std::int32_t taken = 0, copies = 0;
  };
  // Requires the same as least().
  Smallest smallest(std::int32_t p, std::int64_t j) const {
    if (j == 0)
      return {};
    const Descent found = descend(p, j);
    return {found.sum + found.left * found.value, static_cast<std::int32_t>(found.value),
            static_cast<std::int32_t>(found.left), static_cast<std::int32_t>(found.copies)};
  }
  // The i-th smallest value among positions p..n, the same descent; requires
  // 1 <= i <= n - p + 1.
  std::int32_t value_at(std::int32_t p, std::int64_t i) const {
    return static_cast<std::int32_t>(descend(p, i).value);
  }
  // The sum of all values among positions p..n; requires 1 <= p <= n + 1.
  std::int64_t total(std::int32_t p) const { return totals_[static_cast<std::size_t>(p)]; }
  // The mean of the values of positions p..n, rounded down and up;
  // requires 1 <= p <= n.  Kept by position: the walk asks them at every
  // slot, and a division costs more than the look-up.
  std::int64_t mean_down(std::int32_t p) const { return means_down_[static_cast<std::size_t>(p)]; }
  std::int64_t mean_up(std::int32_t p) const { return means_up_[static_cast<std::size_t>(p)]; }
  // The sum of the j greatest values among positions p..n, likewise.
  std::int64_t greatest(std::int32_t p, std::int64_t j) const {
    return totals_[static_cast<std::size_t>(p)] - least(p, n_ - p + 1 - j);
  }

 private:
  // Over the first i values of a level's order: how many have the level's
  // bit clear, and their sum (of the values themselves).
  struct Step {
    std::uint32_t clear;
    std::int64_t clear_sum;
  };
  // The same at the start of a block of 64 prefixes.
  struct Block {
    std::uint32_t clear;
    std::int64_t clear_sum;
  };
  static constexpr int kCountBits = 7;  // a block's count goes up to 63
  // Steps 1 and 2 for the j >= 1 smallest values of p..n, down every
  // level: the sum of those taken whole, the value of the copies left
  // (the j-th smallest), how many of them, and how many copies of it the
  // suffix holds: the range it ends with in the order below the last level.
  struct Descent {
    std::int64_t sum, value, left, copies;
  };
  Descent descend(std::int32_t p, std::int64_t j) const {
    std::uint32_t from = static_cast<std::uint32_t>(p - 1), to = static_cast<std::uint32_t>(n_);
    std::uint32_t value = 0;
    std::int64_t sum = 0;
    const std::uint32_t* level = steps_.get();
    const Block* blocks = blocks_.data();
    for (int bit = levels_ - 1; bit >= 0;
         --bit, level += steps_per_level_, blocks += blocks_per_level_) {
      const Step low = step(level, blocks, from);  // step 1
      const Step high = step(level, blocks, to);
      const std::int64_t clear = static_cast<std::int64_t>(high.clear) - low.clear;
      if (j <= clear) {  // step 2
        from = low.clear;
        to = high.clear;
      } else {
        sum += high.clear_sum - low.clear_sum;
        j -= clear;
        const std::uint32_t zeros = zeros_[static_cast<std::size_t>(levels_ - 1 - bit)];
        from = zeros + (from - low.clear);
        to = zeros + (to - high.clear);
        value |= std::uint32_t{1} << bit;
      }
    }
    return {sum, static_cast<std::int64_t>(value) + 1, j, static_cast<std::int64_t>(to - from)};
  }
  static Step step(const std::uint32_t* level, const Block* blocks, std::uint32_t i) {
    const Block& block = blocks[i / 64];
    const std::uint32_t more = level[i];
    return {block.clear + (more & ((1u << kCountBits) - 1)),
            block.clear_sum + static_cast<std::int64_t>(more >> kCountBits)};
  }

  std::int32_t n_ = 0, levels_ = 0;
  std::size_t steps_per_level_ = 0, blocks_per_level_ = 0;
  // Level by level, n + 1 each: what prefix i adds to its block.  Every
  // entry is written by the build, which so touches each page once.
  std::unique_ptr<std::uint32_t[]> steps_;
  std::size_t steps_size_ = 0;
  std::vector<Block> blocks_;         // level by level
  std::vector<std::uint32_t> zeros_;  // by level: the values with its bit clear
  std::vector<std::int64_t> totals_;  // by p, 1..n+1: the sum of positions p..n
  // By p, 1..n: the mean of positions p..n (values up to 32768 fit).
  std::vector<std::uint16_t> means_down_, means_up_;
};
