// The full reach table: for every position p and count j, the sums up to m
// that j values among positions p..n can make, as a bitset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ReachTable {
 public:
  ReachTable() = default;
  ReachTable(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k, std::int32_t m);

  // Whether j values among positions p..n add up to `sum` (0 <= sum <= m).
  bool contains(std::int32_t p, std::int32_t j, std::int64_t sum) const {
    const auto row = static_cast<std::size_t>(p) * rows_j_ + static_cast<std::size_t>(j);
    const auto bit = static_cast<std::size_t>(sum);
    return (bits_[row * words_ + bit / 64] >> (bit % 64)) & 1;
  }

  std::size_t bytes() const { return bits_.size() * sizeof(std::uint64_t); }
  // The table's size, or SIZE_MAX when that does not even fit a size_t.
  static std::size_t bytes_for(std::int32_t n, std::int32_t k, std::int32_t m);

 private:
  std::size_t rows_j_ = 0, words_ = 0;
  std::vector<std::uint64_t> bits_;
};
