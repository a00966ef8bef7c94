// Where each value lies in the sample: its last position, and all its
// positions in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// last(v) >= p says exactly whether some position from p on holds v: the
// reach set of one value, for any p, in O(max) memory.
class LastPositions {
 public:
  LastPositions() = default;
  LastPositions(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t largest_value);

  // Whether some position p..n holds `value` (any integer).
  bool holds_from(std::int32_t p, std::int64_t value) const {
    return value >= 1 && value < static_cast<std::int64_t>(last_.size()) &&
           last_[static_cast<std::size_t>(value)] >= p;
  }

  // The last position of each value 1..largest_value, 0 where it is not
  // in the sample: for loops that look up many.
  const std::int32_t* by_value() const { return last_.data(); }

  std::size_t bytes() const { return last_.size() * sizeof(std::int32_t); }

 private:
  std::vector<std::int32_t> last_;  // 0 where a value is not in the sample
};

// The positions grouped by value, each group ascending: the last slot
// visits only the positions that hold the value it needs.
class ValuePositions {
 public:
  ValuePositions() = default;
  // With `single_values` off, every value counts as repeated: its look-ups
  // go by its group, as for any value held more than once.
  ValuePositions(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t largest_value,
                 bool single_values = true);

  bool empty() const { return positions_.empty(); }

  // The positions from `p` on that hold `value`, as [first, end).  Requires
  // 1 <= value <= the largest value.
  const std::int32_t* first_from(std::int32_t p, std::int32_t value, const std::int32_t*& end) const {
    const std::int32_t* begin = positions_.data() + start_[static_cast<std::size_t>(value)];
    end = positions_.data() + start_[static_cast<std::size_t>(value) + 1];
    return std::lower_bound(begin, end, p);
  }

  // Whether more than one position holds `value`: where one does, it is
  // the value's last position, which the look-ups by value then need not
  // read (a read of this array, far from the cache, each).  Requires
  // 1 <= value <= the largest value.
  bool repeated(std::int32_t value) const {
    const auto v = static_cast<std::size_t>(value);
    return (repeated_[v / 64] >> (v % 64)) & 1;
  }

  // The positions that hold the values low..high, by value, as [first,
  // end).  Requires 1 <= low and high <= the largest value.
  const std::int32_t* of_values(std::int32_t low, std::int32_t high,
                                const std::int32_t*& end) const {
    end = positions_.data() + start_[static_cast<std::size_t>(high) + 1];
    return positions_.data() + start_[static_cast<std::size_t>(low)];
  }

  // How many positions hold the values low..high.  Requires 1 <= low and
  // high <= the largest value.
  std::int64_t count_of_values(std::int32_t low, std::int32_t high) const {
    return std::int64_t{start_[static_cast<std::size_t>(high) + 1]} -
           start_[static_cast<std::size_t>(low)];
  }
  std::size_t bytes() const {
    return positions_.size() * sizeof(std::int32_t) + start_.size() * sizeof(std::uint32_t) +
           repeated_.size() * sizeof(std::uint64_t);
  }
  static std::size_t bytes_for(std::int32_t n, std::int32_t largest_value);

 private:
  std::vector<std::int32_t> positions_;  // n positions, by value, then ascending
  // Value v's group begins at start_[v]: 32 bits, half the cache lines of
  // the last two slots' look-ups by value.
  std::vector<std::uint32_t> start_;
  std::vector<std::uint64_t> repeated_;  // bit v: more than one position holds v
};
