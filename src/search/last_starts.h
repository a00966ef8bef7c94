// The rows of few values in a form small enough for the caches: for each
// count j and sum s, the last position from which j values still add up to
// s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Row (p, j), the sums that j values among positions p..n make, only grows
// as p moves back, so one number per sum says it for every p: the greatest
// p whose row holds s, or 0.  Then "j values among p..n make s" is
// start(j, s) >= p.  For j = 1 that is the last position of the value s.
//
// A table of j * max entries per count answers every position, where the
// rows themselves take a bitset each; in bytes (or 16-bit words for more
// than 255 positions) it keeps the rows the walk asks most, those of few
// values, within the inner caches.  Built from the last position back,
// keeping one bitset per count: at position p, for j from the most down,
// row j gains row j - 1 moved up by x[p], and each sum new to it starts at
// p.
class LastStarts {
 public:
  LastStarts() = default;
  // Rows j = 1..most_values for sums up to m; requires n <= kMostPositions.
  LastStarts(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t most_values,
             std::int32_t m);

  // The positions the table can name.
  static constexpr std::int32_t kMostPositions = 65535;

  // The most counts worth a table for this sample and target: 0 if none.
  // The table is kept small (the inner caches are its point) and quick to
  // build.
  static std::int32_t fitting_counts(std::int32_t n, std::int32_t k, std::int32_t m,
                                     std::int32_t largest_value);
  static std::size_t bytes_for(std::int32_t n, std::int32_t most_values, std::int32_t m,
                               std::int32_t largest_value);

  // The counts j = 1..most_values() are answered.
  std::int32_t most_values() const { return most_values_; }

  // The greatest p such that j values among positions p..n add up to `sum`
  // (any integer up to m), or 0 if there is none; 1 <= j <= most_values().
  std::int32_t last_start(std::int32_t j, std::int64_t sum) const {
    const std::size_t row = static_cast<std::size_t>(j);
    if (sum < 0 || sum >= length_[row])
      return 0;
    const std::size_t at = first_[row] + static_cast<std::size_t>(sum);
    return narrow_.empty() ? wide_[at] : narrow_[at];
  }
  // Whether j values among positions p..n add up to `sum`.
  bool holds_from(std::int32_t p, std::int32_t j, std::int64_t sum) const {
    return last_start(j, sum) >= p;
  }

  std::size_t bytes() const {
    return narrow_.size() + wide_.size() * sizeof(std::uint16_t) +
           first_.size() * sizeof(std::size_t) + length_.size() * sizeof(std::int64_t);
  }

 private:
  std::int32_t most_values_ = 0;
  std::vector<std::size_t> first_;       // where row j begins in the table
  std::vector<std::int64_t> length_;     // the sums 0..length_[j] - 1 of row j are kept
  std::vector<std::uint8_t> narrow_;     // the table, for at most 255 positions
  std::vector<std::uint16_t> wide_;      // the table otherwise
};
