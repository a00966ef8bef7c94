/*
 * Sizes the memo and prepares it for working rows out from their neighbours. entries_within turns
 * a byte budget into a table size that the constructor accepts, zero or a power of two. On a memo
 * that is not empty, follow then lists the values present in ascending order, with each one's
 * rank.
 */
#include "search/bounds_memo.h"

#include <utility>

BoundsMemo::BoundsMemo(std::size_t entries, std::int32_t k) : entries_(entries), k_(k) {
  if (entries == 0)
    return;
  // Leaves as many top bits of the 32-bit hash as an index needs: 64 entries give a shift of 26
  // and indices 0 to 63.
  shift_ = 32 - std::countr_zero(entries);
  least_rings_ = ZeroedArray<Ring>(rings_for(k));
  greatest_rings_ = ZeroedArray<Ring>(rings_for(k));
  gap_rings_ = ZeroedArray<Ring>(rings_for(k));
}

std::size_t BoundsMemo::entries_within(std::int32_t n, std::int32_t k, std::size_t bytes) {
  const std::size_t rings = kKinds * rings_for(k) * sizeof(Ring);
  if (bytes < rings)
    return 0;
  const std::uint64_t rows = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(k);
  const std::uint64_t most = std::min<std::uint64_t>((bytes - rings) / sizeof(Entry), kMostEntries);
  const std::uint64_t entries = std::min(std::bit_ceil(rows), std::bit_floor(most));
  return entries < 64 ? 0 : static_cast<std::size_t>(entries);
}

void BoundsMemo::follow(const std::int32_t* x, std::int32_t n, const WaveletMatrix& sums,
                        const LastPositions& last, const ValuePositions& by_value,
                        std::int32_t largest_value) {
  // Counts run from 0 to k + 1, since working out row j also looks at j + 1.
  const auto counts = static_cast<std::size_t>(k_) + 2;
  std::vector<Followed> least(counts), greatest(counts);
  std::vector<std::int32_t> rank(static_cast<std::size_t>(largest_value) + 1, 0);
  std::vector<Present> present;
  const std::int32_t* last_of_value = last.by_value();
  std::int32_t distinct = 0;
  for (std::int32_t v = 1; v <= largest_value; ++v)
    distinct += last_of_value[v] != 0;
  present.reserve(static_cast<std::size_t>(distinct));
  for (std::int32_t v = 1; v <= largest_value; ++v) {
    if (last_of_value[v] != 0) {
      rank[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(present.size());
      present.push_back({v, last_of_value[v]});
    }
  }
  // Whatever can throw is done by now, so a failed allocation leaves the members unchanged.
  least_rows_ = std::move(least);
  greatest_rows_ = std::move(greatest);
  present_ = std::move(present);
  rank_ = std::move(rank);
  x_ = x;
  n_ = n;
  sums_ = &sums;
  by_value_ = &by_value;
}
