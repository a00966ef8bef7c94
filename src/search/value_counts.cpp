#include "search/value_counts.h"

#include <algorithm>
#include <bit>
#include <new>

namespace {

std::uint32_t power_of_two_above(std::int32_t value) {
  std::uint32_t top = 1;
  while (top < static_cast<std::uint32_t>(value))
    top <<= 1;
  return top;
}

}  // namespace

ValueCounts::ValueCounts(std::int32_t largest_value)
    : top_(power_of_two_above(largest_value)),
      nodes_(static_cast<Node*>(std::calloc(std::size_t{top_} + 1, sizeof(Node)))) {
  if (!nodes_)
    throw std::bad_alloc();
}

std::size_t ValueCounts::bytes_for(std::int32_t largest_value) {
  return 2 * (std::size_t{power_of_two_above(largest_value)} + 1) * sizeof(std::int64_t);
}

void ValueCounts::change(std::int32_t value, std::int64_t by) {
  size_ += by;
  total_ += by * value;
  for (auto at = static_cast<std::uint32_t>(value); at <= top_; at += at & (~at + 1)) {
    nodes_[at].count += by;
    nodes_[at].sum += by * value;
  }
}

std::int64_t ValueCounts::least(std::int64_t j) const {
  std::uint32_t below = 0;  // values 1..below are taken whole
  std::int64_t taken = 0, sum = 0;
  for (std::uint32_t step = top_; step != 0; step >>= 1) {
    const std::uint32_t next = below + step;
    if (next <= top_ && taken + nodes_[next].count <= j) {
      below = next;
      taken += nodes_[next].count;
      sum += nodes_[next].sum;
    }
  }
  return sum + (j - taken) * static_cast<std::int64_t>(below + 1);
}

void ValueCounts::add_all(const std::vector<std::int32_t>& x, std::int32_t from,
                          std::int32_t to) {
  // A descent each while that is the fewer steps: a few values into a tree
  // of many.
  const auto count = static_cast<std::uint64_t>(std::max(0, to - from + 1));
  if (size_ != 0 || count * static_cast<std::uint64_t>(std::bit_width(top_)) < top_) {
    for (std::int32_t p = from; p <= to; ++p)
      add(x[static_cast<std::size_t>(p)]);
    return;
  }
  // Each node holds the counts of values (at - lowbit(at), at]: the values'
  // own counts first, then every node passes its counts on to its parent,
  // in place, so that filling the tree takes no memory of its own.
  for (std::int32_t p = from; p <= to; ++p)
    ++nodes_[static_cast<std::size_t>(x[static_cast<std::size_t>(p)])].count;
  for (std::uint32_t v = 1; v <= top_; ++v) {
    nodes_[v].sum = nodes_[v].count * static_cast<std::int64_t>(v);
    size_ += nodes_[v].count;
    total_ += nodes_[v].sum;
  }
  for (std::uint32_t at = 1; at <= top_; ++at) {
    const std::uint32_t parent = at + (at & (~at + 1));
    if (parent <= top_) {
      nodes_[parent].count += nodes_[at].count;
      nodes_[parent].sum += nodes_[at].sum;
    }
  }
}

std::int64_t ValueCounts::count_below(std::int32_t value) const {
  if (value <= 1)
    return 0;
  if (static_cast<std::uint32_t>(value) > top_)
    return size_;
  std::int64_t count = 0;  // of the values 1..value-1
  for (auto at = static_cast<std::uint32_t>(value - 1); at != 0; at &= at - 1)
    count += nodes_[at].count;
  return count;
}

std::int32_t ValueCounts::value_at(std::int64_t i) const {
  // The longest run of values 1..below holding fewer than i: the i-th is
  // below + 1.
  std::uint32_t below = 0;
  std::int64_t taken = 0;
  for (std::uint32_t step = top_; step != 0; step >>= 1) {
    const std::uint32_t next = below + step;
    if (next <= top_ && taken + nodes_[next].count < i) {
      below = next;
      taken += nodes_[next].count;
    }
  }
  return static_cast<std::int32_t>(below + 1);
}
