// Finds the next position whose value is at most, or at least, a threshold
// without visiting the positions in between one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Level 0 is the sample itself; each level above holds the least and the
// greatest value of every 16 entries of the level below.  A search scans at most 15 entries
// of a level before it climbs, and climbs down the first block whose least
// value is small enough: O(16 log16 n) steps for any distance.
class MinMaxPyramid {
 public:
  MinMaxPyramid() = default;
  // Requires x[1..n]; keeps a pointer to x.
  MinMaxPyramid(const std::vector<std::int32_t>& x, std::int32_t n);

  // The first position q >= p with x[q] <= threshold, or n + 1 if none.
  std::int32_t next_at_most(std::int32_t p, std::int64_t threshold) const {
    if (p <= n_ && x_[p] <= threshold)
      return p;
    return climb<true>(p, threshold);
  }
  // The first position q >= p with x[q] >= threshold, or n + 1 if none.
  std::int32_t next_at_least(std::int32_t p, std::int64_t threshold) const {
    if (p <= n_ && x_[p] >= threshold)
      return p;
    return climb<false>(p, threshold);
  }

  std::size_t bytes() const { return 2 * minima_.size() * sizeof(std::uint16_t); }
  static std::size_t bytes_for(std::int32_t n);  // both minima and maxima

 private:
  // Whether entry `at` of `level` holds (or covers) a value at most
  // (kAtMost) or at least the threshold.
  template <bool kAtMost>
  bool fits(std::size_t level, std::size_t at, std::int64_t threshold) const {
    if (level == 0)
      return at != 0 && (kAtMost ? x_[at] <= threshold : x_[at] >= threshold);
    const std::size_t i = level_start_[level] + at;
    return kAtMost ? minima_[i] <= threshold : maxima_[i] >= threshold;
  }
  template <bool kAtMost>
  std::int32_t climb(std::int32_t p, std::int64_t threshold) const;

  const std::int32_t* x_ = nullptr;
  std::int32_t n_ = 0;
  std::vector<std::uint16_t> minima_;       // the levels above 0, one after another
  std::vector<std::uint16_t> maxima_;       // likewise
  std::vector<std::size_t> level_start_;    // where level l >= 1 begins in minima_
  std::vector<std::size_t> level_size_;     // entries of level l, level 0 included
};
