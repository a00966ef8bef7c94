// The sum bounds the walk asked last, by position and count of values.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// Line after line the walk comes back to the same slots and asks the sum
// bounds of the same rows (p, j), and each answer costs a descent through
// every level of the suffix sums, or a move of the tree, with a cache miss
// or more at each step.  So the answers are kept, each kind apart (the
// least sum, the greatest, and the gap after the j-th smallest value, as
// they are asked), at two levels:
//   - for each count j, the last 8 positions asked, side by side in two
//     cache lines: the slot that asks rows of j tries positions close to
//     those it tried for the line before, and the walk goes from slot to
//     slot, so these lines follow one another in memory (counts 32768
//     apart share a ring: no line re-enters that many slots);
//   - behind them a table mapped directly from (p, j), whose entry holds
//     the last row that fell on it.
// Measured on large targets near either end: the rings answer 78-93% of
// the look-ups and the table most of the others.  The table measured best
// at 2^17 entries: larger ones fall out of the caches, smaller ones keep
// too few rows.
class BoundsMemo {
 public:
  BoundsMemo() = default;
  // A table of `entries`, a power of two, or none for 0; rings for counts
  // up to k.
  BoundsMemo(std::size_t entries, std::int32_t k);
  // The table's entries for rows of n positions and up to k values within
  // `bytes`, the rings' share taken first, at most 2^17; 0 where fewer
  // than 64 would fit.
  static std::size_t entries_within(std::int32_t n, std::int32_t k, std::size_t bytes);
  // What a memo of `entries` takes, its rings for counts up to k included.
  static std::size_t bytes_for(std::size_t entries, std::int32_t k) {
    return entries == 0 ? 0 : entries * sizeof(Entry) + kKinds * rings_for(k) * sizeof(Ring);
  }
  std::size_t bytes() const {
    return entries_.capacity() * sizeof(Entry) +
           (least_rings_.capacity() + greatest_rings_.capacity() + gap_rings_.capacity()) *
               sizeof(Ring);
  }
  bool empty() const { return entries_.empty(); }

  // The least and the greatest sum of j values among positions p..n,
  // p >= 1: kept, or else look_up(p, j) and kept.
  template <class LookUp>
  std::int64_t least(std::int32_t p, std::int32_t j, LookUp look_up) {
    return bound(least_rings_, &Entry::least, p, j, look_up);
  }
  template <class LookUp>
  std::int64_t greatest(std::int32_t p, std::int32_t j, LookUp look_up) {
    return bound(greatest_rings_, &Entry::greatest, p, j, look_up);
  }
  // Likewise the gap after the i-th smallest value among positions p..n.
  template <class LookUp>
  std::int64_t gap(std::int32_t p, std::int32_t i, LookUp look_up) {
    return bound(gap_rings_, &Entry::gap, p, i, look_up);
  }

 private:
  static constexpr std::int64_t kUnknown = -1;
  static constexpr std::uint64_t kMostEntries = std::uint64_t{1} << 17;
  static constexpr std::size_t kMostRings = std::size_t{1} << 15;
  static constexpr int kRingPositions = 8;
  static constexpr std::size_t kKinds = 3;  // least, greatest, gap
  struct Entry {
    std::int32_t p = 0, j = 0;  // no row has p = 0: an empty entry
    std::int64_t least = kUnknown, greatest = kUnknown, gap = kUnknown;
  };
  // The last positions asked of one count: the ring of count j & (rings -
  // 1), emptied when another count takes it.
  struct alignas(64) Ring {
    std::int32_t j = 0;
    std::uint32_t next = 0;  // the place the next position takes, mod kRingPositions
    std::int32_t p[kRingPositions] = {};
    std::int64_t bound[kRingPositions] = {};
  };
  static std::size_t rings_for(std::int32_t k) {
    return std::min(std::bit_ceil(static_cast<std::size_t>(k) + 1), kMostRings);
  }

  template <class LookUp>
  std::int64_t bound(std::vector<Ring>& rings, std::int64_t Entry::*kept, std::int32_t p,
                     std::int32_t j, LookUp look_up) {
    Ring& ring = rings[static_cast<std::size_t>(j) & (rings.size() - 1)];
    if (ring.j != j) {
      ring = Ring();
      ring.j = j;
    }
    for (int t = 0; t < kRingPositions; ++t)
      if (ring.p[t] == p)
        return ring.bound[t];
    Entry& entry = at(p, j);
    if (entry.*kept == kUnknown)
      entry.*kept = look_up(p, j);
    const std::uint32_t place = ring.next++ % kRingPositions;
    ring.p[place] = p;
    ring.bound[place] = entry.*kept;
    return entry.*kept;
  }
  Entry& at(std::int32_t p, std::int32_t j) {
    const std::uint32_t hash = static_cast<std::uint32_t>(p) * 0x9E3779B1u +
                               static_cast<std::uint32_t>(j) * 0x85EBCA77u;
    Entry& entry = entries_[hash >> shift_];
    if (entry.p != p || entry.j != j)
      entry = {p, j, kUnknown, kUnknown, kUnknown};
    return entry;
  }

  std::vector<Entry> entries_;
  std::vector<Ring> least_rings_, greatest_rings_, gap_rings_;
  int shift_ = 32;
};
