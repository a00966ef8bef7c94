/*
 * Counts the pairs with sums in a range, then lists them grouped by sum with a counting sort. The
 * count needs only how often each value occurs, so it can be had before any pair is visited. The
 * constructor goes over the same pairs twice, first to size the groups and then to fill them;
 * lookups only read the two arrays it leaves.
 */
#include "search/pairs_by_sum.h"

#include <algorithm>

std::uint64_t PairsBySum::count(const std::vector<std::int32_t>& count, std::int64_t low,
                                std::int64_t high) {
  const auto largest = static_cast<std::int64_t>(count.size()) - 1;
  // below[v]: the values under v (at most n).
  std::vector<std::int32_t> below(count.size() + 1, 0);
  for (std::size_t v = 0; v < count.size(); ++v)
    below[v + 1] = below[v] + count[v];
  const auto at_most = [&](std::int64_t v) -> std::int64_t {
    // The clamp lets callers ask below 0, which gives 0, or past the largest value, which gives
    // every value.
    return below[static_cast<std::size_t>(std::clamp<std::int64_t>(v + 1, 0, largest + 1))];
  };
  // Ordered pairs of positions, a position with itself included, then
  // those taken out and each pair counted once.
  std::int64_t ordered = 0, itself = 0;
  for (std::int64_t v = 1; v <= largest; ++v) {
    if (count[static_cast<std::size_t>(v)] == 0)
      continue;
    ordered += std::int64_t{count[static_cast<std::size_t>(v)]} *
               (at_most(high - v) - at_most(low - v - 1));
    if (2 * v >= low && 2 * v <= high)
      itself += count[static_cast<std::size_t>(v)];
  }
  // Values 1, 2, 2 with low = high = 4: v = 2 gives 2 * 2 = 4 ordered pairs, 2 of them a position
  // with itself, so (4 - 2) / 2 = 1.
  return static_cast<std::uint64_t>((ordered - itself) / 2);
}

PairsBySum::PairsBySum(const std::vector<std::int32_t>& x, std::int32_t n,
                       std::int32_t largest_value, const ValuePositions& by_value,
                       std::int64_t low, std::int64_t high)
    : low_(low), high_(high) {
  const auto groups = static_cast<std::size_t>(high - low + 1);
  group_start_.assign(groups + 1, 0);
  // Calls `visit(q, partner)` for every pair q < partner in sum order
  // within each q: the partners of q by value, then by position.
  const auto for_each_pair = [&](auto visit) {
    for (std::int32_t q = 1; q <= n; ++q) {
      const std::int64_t v = x[static_cast<std::size_t>(q)];
      const std::int64_t from = std::max<std::int64_t>(1, low - v);
      const std::int64_t to = std::min<std::int64_t>(largest_value, high - v);
      if (from > to)
        continue;
      const std::int32_t* end = nullptr;
      for (const std::int32_t* at = by_value.of_values(static_cast<std::int32_t>(from),
                                                       static_cast<std::int32_t>(to), end);
           at != end; ++at)
        if (*at > q)
          visit(q, *at);
    }
  };
  // Sizes go one slot up, so that the running sum turns them into starts: sizes 2, 0, 3 become 0,
  // 2, 2, 5.
  for_each_pair([&](std::int32_t q, std::int32_t partner) {
    ++group_start_[static_cast<std::size_t>(x[static_cast<std::size_t>(q)] +
                                            x[static_cast<std::size_t>(partner)] - low) +
                   1];
  });
  for (std::size_t g = 1; g <= groups; ++g)
    group_start_[g] += group_start_[g - 1];
  pairs_.resize(group_start_[groups]);
  // A copy moves on as the groups fill, since group_start_ must keep the starts for lookups.
  std::vector<std::uint32_t> next(group_start_.begin(), group_start_.end() - 1);
  for_each_pair([&](std::int32_t q, std::int32_t partner) {
    const auto g = static_cast<std::size_t>(x[static_cast<std::size_t>(q)] +
                                            x[static_cast<std::size_t>(partner)] - low);
    pairs_[next[g]++] = {q, partner};
  });
}

const PairsBySum::Pair* PairsBySum::from(std::int64_t sum, std::int32_t p, const Pair*& end) const {
  const auto g = static_cast<std::size_t>(sum - low_);
  const Pair* begin = pairs_.data() + group_start_[g];
  end = pairs_.data() + group_start_[g + 1];
  // Halving works because first never falls within a group; with no pair from p on, this returns
  // end.
  return std::partition_point(begin, end, [p](const Pair& pair) { return pair.first < p; });
}
