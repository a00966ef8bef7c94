// Every pair of positions whose values add up to a sum the last two slots
// may be asked for, grouped by the sum: the last two slots then go straight
// to their lines instead of visiting the positions between them.
#pragma once

#include "search/value_positions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Group s holds every pair q < q' with x[q] + x[q'] = s, for s in
// [low, high], in lexicographic order of (q, q'): the order in which the
// walk writes their lines.  Built position by position: the partners of q
// are the positions holding the values low - x[q] .. high - x[q], which the
// positions by value keep side by side, so the build costs what the pairs
// take (each pair is met from both of its ends), and within a sum the
// partners of one q come in the order of their positions.
class PairsBySum {
 public:
  struct Pair {
    std::int32_t first, second;
  };

  PairsBySum() = default;

  // The pairs of positions 1..n with sums low..high, from the counts of
  // each value (count[v], v = 0..largest): what counting them takes.
  static std::uint64_t count(const std::vector<std::int32_t>& count, std::int64_t low,
                             std::int64_t high);
  // What `pairs` pairs over sums low..high take.
  static std::size_t bytes_for(std::uint64_t pairs, std::int64_t low, std::int64_t high) {
    return static_cast<std::size_t>(pairs) * sizeof(Pair) +
           static_cast<std::size_t>(high - low + 2) * sizeof(std::uint32_t);
  }

  // Requires 1 <= low <= high, n >= 1, and `by_value` of x[1..n].
  PairsBySum(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t largest_value,
             const ValuePositions& by_value, std::int64_t low, std::int64_t high);

  bool empty() const { return group_start_.empty(); }
  // Whether the pairs of `sum` are kept here.
  bool holds(std::int64_t sum) const { return !empty() && sum >= low_ && sum <= high_; }
  // The pairs of `sum` whose first position is p or later, as [first, end).
  // Requires holds(sum).
  const Pair* from(std::int64_t sum, std::int32_t p, const Pair*& end) const;

  std::size_t bytes() const {
    return pairs_.capacity() * sizeof(Pair) + group_start_.capacity() * sizeof(std::uint32_t);
  }

 private:
  std::int64_t low_ = 0, high_ = -1;
  std::vector<Pair> pairs_;
  std::vector<std::uint32_t> group_start_;  // sum s begins at group_start_[s - low]
};
