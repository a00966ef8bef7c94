#include "search/value_positions.h"

LastPositions::LastPositions(const std::vector<std::int32_t>& x, std::int32_t n,
                             std::int32_t largest_value)
    : last_(static_cast<std::size_t>(largest_value) + 1, 0) {
  for (std::int32_t p = 1; p <= n; ++p)
    last_[static_cast<std::size_t>(x[static_cast<std::size_t>(p)])] = p;
}

std::size_t ValuePositions::bytes_for(std::int32_t n, std::int32_t largest_value) {
  return static_cast<std::size_t>(n) * sizeof(std::int32_t) +
         (static_cast<std::size_t>(largest_value) + 2) * sizeof(std::uint32_t) +
         (static_cast<std::size_t>(largest_value) / 64 + 1) * sizeof(std::uint64_t);
}

// A counting sort: count each value, turn the counts into group ends, then
// place the positions from the last back, each end moving down to its
// group's start.  No second array over the values: for a few positions
// among many values its fresh pages cost more than the positions.
ValuePositions::ValuePositions(const std::vector<std::int32_t>& x, std::int32_t n,
                               std::int32_t largest_value, bool single_values)
    : positions_(static_cast<std::size_t>(n)),
      start_(static_cast<std::size_t>(largest_value) + 2, 0),
      repeated_(static_cast<std::size_t>(largest_value) / 64 + 1, 0) {
  for (std::int32_t p = 1; p <= n; ++p)
    ++start_[static_cast<std::size_t>(x[static_cast<std::size_t>(p)])];
  for (std::size_t v = 1; v < start_.size(); ++v) {
    if (v < start_.size() - 1 && (start_[v] > 1 || !single_values))  // a value, not the end
      repeated_[v / 64] |= std::uint64_t{1} << (v % 64);
    start_[v] += start_[v - 1];
  }
  for (std::int32_t p = n; p >= 1; --p)
    positions_[--start_[static_cast<std::size_t>(x[static_cast<std::size_t>(p)])]] = p;
}
