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
// or more at each step.  So the answers are kept, least and greatest apart
// (as they are asked), in a table mapped directly from (p, j): an entry
// holds the last row that fell on it.  Its size measured best at 2^17
// entries, 3 MiB: larger ones fall out of the caches, smaller ones keep
// too few rows.
class BoundsMemo {
 public:
  static constexpr std::int64_t kUnknown = -1;
  struct Entry {
    std::int32_t p = 0, j = 0;  // no row has p = 0: an empty entry
    std::int64_t least = kUnknown, greatest = kUnknown;
  };

  BoundsMemo() = default;
  // A table of `entries`, a power of two, or none for 0.
  explicit BoundsMemo(std::size_t entries) : entries_(entries) {
    shift_ = 32 - std::countr_zero(std::max<std::size_t>(entries, 1));
  }
  // The entries for the rows of n positions and up to k values within
  // `bytes`, at most 2^17; 0 where fewer than 64 would fit or do.
  static std::size_t entries_within(std::int32_t n, std::int32_t k, std::size_t bytes) {
    const std::uint64_t rows = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(k);
    const std::uint64_t most = std::min<std::uint64_t>(bytes / sizeof(Entry), kMostEntries);
    const std::uint64_t entries = std::min(std::bit_ceil(rows), std::bit_floor(most));
    return entries < 64 ? 0 : static_cast<std::size_t>(entries);
  }
  static constexpr std::size_t bytes_for(std::size_t entries) { return entries * sizeof(Entry); }
  std::size_t bytes() const { return entries_.capacity() * sizeof(Entry); }
  bool empty() const { return entries_.empty(); }

  // The entry of row (p, j), p >= 1: its bounds if they are kept, else
  // kUnknown for both, to be filled in.
  Entry& at(std::int32_t p, std::int32_t j) {
    const std::uint32_t hash = static_cast<std::uint32_t>(p) * 0x9E3779B1u +
                               static_cast<std::uint32_t>(j) * 0x85EBCA77u;
    Entry& entry = entries_[hash >> shift_];
    if (entry.p != p || entry.j != j)
      entry = {p, j, kUnknown, kUnknown};
    return entry;
  }

 private:
  static constexpr std::uint64_t kMostEntries = std::uint64_t{1} << 17;

  std::vector<Entry> entries_;
  int shift_ = 32;
};
