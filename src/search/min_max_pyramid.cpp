/*
 * Summarises a row of values in blocks of 16, then uses the summaries to find the next position
 * that meets a threshold. The constructor builds the levels bottom up into two flat arrays sharing
 * the same offsets. A search climbs until an entry fits, then descends through it to a position.
 * Level 0 is read through the kept pointer, so the values must outlive the object and stay
 * unchanged.
 */
#include "search/min_max_pyramid.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::size_t kFanOut = 16;  // entries a level sums up: one vector compare
constexpr std::uint16_t kNone = std::numeric_limits<std::uint16_t>::max();

}  // namespace

std::size_t MinMaxPyramid::bytes_for(std::int32_t n) {
  std::size_t total = 0;
  // Same level sizes as the constructor's, so its reserve is exact: n = 1000 gives 63 + 4 + 1 = 68
  // entries, 272 bytes for both arrays.
  for (std::size_t size = static_cast<std::size_t>(n) + 1; size > 1;) {
    size = (size + kFanOut - 1) / kFanOut;
    total += size;
  }
  return 2 * total * sizeof(std::uint16_t);
}

MinMaxPyramid::MinMaxPyramid(const std::vector<std::int32_t>& x, std::int32_t n)
    : x_(x.data()), n_(n) {
  // Level 0 covers positions 0..n; position 0 holds no value and counts as
  // larger than any.
  level_size_.push_back(static_cast<std::size_t>(n) + 1);
  level_start_.push_back(0);
  minima_.reserve(bytes_for(n) / 2 / sizeof(std::uint16_t));
  maxima_.reserve(minima_.capacity());
  while (level_size_.back() > 1) {
    const std::size_t below = level_size_.size() - 1;
    const std::size_t size = (level_size_[below] + kFanOut - 1) / kFanOut;
    const std::size_t start = minima_.size();
    for (std::size_t block = 0; block < size; ++block) {
      std::uint16_t least = kNone, greatest = 0;
      const std::size_t first = block * kFanOut;
      const std::size_t last = std::min(first + kFanOut, level_size_[below]);
      for (std::size_t at = first; at < last; ++at) {
        if (below == 0 && at == 0)
          continue;
        // Summaries keep 16 bits: values must lie in 0..65535 to compare as the sample does.
        const auto low = static_cast<std::uint16_t>(
            below == 0 ? x[at] : minima_[level_start_[below] + at]);
        const auto high = static_cast<std::uint16_t>(
            below == 0 ? x[at] : maxima_[level_start_[below] + at]);
        least = std::min(least, low);
        greatest = std::max(greatest, high);
      }
      minima_.push_back(least);
      maxima_.push_back(greatest);
    }
    level_start_.push_back(start);
    level_size_.push_back(size);
  }
}

template <bool kAtMost>
std::int32_t MinMaxPyramid::climb(std::int32_t p, std::int64_t threshold) const {
  const auto none = n_ + 1;
  if (p > n_)
    return none;
  // Climb: scan the rest of the block at this level, then go up to the
  // block after it.
  std::size_t level = 0, at = static_cast<std::size_t>(p);
  for (;;) {
    const std::size_t end = std::min((at / kFanOut + 1) * kFanOut, level_size_[level]);
    for (; at < end && !fits<kAtMost>(level, at, threshold); ++at) {
    }
    if (at < end)
      break;
    if (at >= level_size_[level] || level + 1 == level_size_.size())
      return none;
    // The whole block failed, so at is a multiple of 16: from p = 20, positions 20..31 fail and
    // level 1 resumes at entry 2, covering 32..47.
    at /= kFanOut;
    ++level;
  }
  // Descend: the first entry small enough at each level below.
  while (level > 0) {
    --level;
    at *= kFanOut;
    // Needs no bound: the fitting entry above took its extreme from one of these.
    while (!fits<kAtMost>(level, at, threshold))
      ++at;
  }
  return static_cast<std::int32_t>(at);
}

// The header's inline searches need both forms at link time, as the body is here.
template std::int32_t MinMaxPyramid::climb<true>(std::int32_t, std::int64_t) const;
template std::int32_t MinMaxPyramid::climb<false>(std::int32_t, std::int64_t) const;
