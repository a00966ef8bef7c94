// A multiset of sample values that answers, in O(log max) steps, the least
// and the greatest sum of j of its values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// Counts and sums per value in two Fenwick trees over the values 1..top.
// The least sum of j values takes the smallest ones: the descent finds the
// longest run of values 1..v that holds at most j of them, and the rest of
// the j are copies of v + 1.
class ValueCounts {
 public:
  // Allocates the trees for values 1..largest_value, zeroed pages that cost
  // nothing until touched (the search keeps one in reserve for the sum
  // bounds, and seldom uses it); holds nothing.  Throws std::bad_alloc.
  explicit ValueCounts(std::int32_t largest_value);

  void add(std::int32_t value) { change(value, 1); }
  // Adds the values of positions from..to of x: at once, in O(to - from +
  // largest_value) steps, where that is fewer than a descent each.
  void add_all(const std::vector<std::int32_t>& x, std::int32_t from, std::int32_t to);
  void remove(std::int32_t value) { change(value, -1); }

  std::int64_t size() const { return size_; }
  // The sum of the j smallest values held; requires 0 <= j <= size().
  std::int64_t least(std::int64_t j) const;
  // The i-th smallest value held; requires 1 <= i <= size().
  std::int32_t value_at(std::int64_t i) const;
  // How many values held are less than `value`.
  std::int64_t count_below(std::int32_t value) const;
  // The sum of the j largest values held; requires 0 <= j <= size().
  std::int64_t greatest(std::int64_t j) const { return total_ - least(size_ - j); }

  std::size_t bytes() const { return (std::size_t{top_} + 1) * sizeof(Node); }
  static std::size_t bytes_for(std::int32_t largest_value);

 private:
  void change(std::int32_t value, std::int64_t by);

  std::uint32_t top_ = 1;  // a power of two, at least the largest value
  // A node's count and sum side by side: a change or a descent touches
  // one cache line a level, not two.
  struct Node {
    std::int64_t count = 0, sum = 0;
  };
  struct Free {
    void operator()(Node* nodes) const { std::free(nodes); }
  };
  std::unique_ptr<Node[], Free> nodes_;  // indexed 1..top_
  std::int64_t size_ = 0, total_ = 0;
};
