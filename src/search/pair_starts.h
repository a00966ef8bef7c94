// The positions that start a pair of a given sum, found by value a word at a
// time: where the sample's values are sparse among 1..max, most positions
// of the second-last slot start no pair, and visiting them one by one costs
// far more than the lines they lead to.
#pragma once

#include "search/value_positions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Kept: the values present from some position on, as a bitset over the
// values v and one over their mirror images M - v (M the largest value).
// The sets move with the position asked: a position passed leaves its
// value out where it is that value's last, a position gone back to puts
// its value in, so a slot stepping through its positions pays a step each.
//
// Asked for the starts of pairs of sum s among positions p..end:
//   1. The sets move to p: they hold the values present from p on.  A pair
//      that starts there has its partner there too.
//   2. The pairs of values v <= s - v that may make s: v present, and s - v
//      present too.  Bit v of the mirror set shifted by M - s is bit s - v,
//      so this is an AND of two words per 64 values, up to s / 2 only.
//   3. Each such pair marks the positions q of v from p on that come before
//      the last position of s - v, and those of s - v before the last of
//      v: exactly those with a partner after them.
//   4. The marks, a bit per position of p..end, are read in order.
// Each pair of step 2 has a pair of positions among theirs, so what the
// steps cost beyond the words and the moves is what the lines take.
class PairStarts {
 public:
  PairStarts() = default;

  static std::size_t bytes_for(std::int32_t n, std::int32_t largest_value);

  // Takes the memory; the sets start empty, past position n.  Requires
  // n >= 1.
  PairStarts(std::int32_t n, std::int32_t largest_value);

  bool empty() const { return sets_.empty(); }
  // How many positions the sets pass over to start from p; none the first
  // time, when they are filled once for all.
  std::int32_t moves_to(std::int32_t p) const {
    return from_ > n_ ? 0 : p > from_ ? p - from_ : from_ - p;
  }

  // Marks the positions q in p..end whose value v lies in [low, high] and
  // has s - v at a later position; returns the marks, bit q - p.  They stay
  // valid until the next call.  Requires the same x and last positions on
  // every call, 1 <= p <= end <= n, and
  // 1 <= low <= high <= the largest value, with s - high >= 1 and
  // s - low <= the largest value.
  const std::uint64_t* mark(const std::int32_t* x, std::int32_t p, std::int32_t end,
                            std::int64_t s, std::int64_t low, std::int64_t high,
                            const std::int32_t* last_of_value, const ValuePositions& by_value);

  std::size_t bytes() const {
    return (sets_.capacity() + marks_.capacity()) * sizeof(std::uint64_t);
  }

 private:
  // The sets of values present from p on.
  void move_to(const std::int32_t* x, std::int32_t p, const std::int32_t* last_of_value);

  std::int32_t n_ = 0, largest_ = 0;
  std::int32_t from_ = 0;  // the sets hold the values of positions from_..n
  std::size_t words_ = 0;  // a bitset over 0..largest
  // The values' words, a zero word, the mirror's words; each set followed
  // by a block of zero words, so that step 2 reads past either end without
  // a test.
  std::vector<std::uint64_t> sets_;
  std::vector<std::uint64_t> marks_;  // of step 3
};
