// The positions that start a pair of a given sum, found by value a word at a
// time: where the sample's values are sparse among 1..max, most positions
// of the second-last slot start no pair, and visiting them one by one costs
// far more than the lines they lead to.
#pragma once

#include "search/value_positions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Kept: the values present from every B-th position on (checkpoint t holds
// those of positions 1 + tB..n), as a bitset over the values v and one over
// their mirror images M - v (M the largest value).
//
// Asked for the starts of pairs of sum s among positions p..end:
//   1. The positions before the checkpoint at or after p, fewer than B,
//      each marked where its partner comes later; from the checkpoint on,
//      the values present there.  A pair that starts from the checkpoint
//      on has its partner there too.
//   2. The pairs of values v <= s - v that may make s: v present, and s - v
//      present too.  Bit v of the mirror set shifted by M - s is bit s - v,
//      so this is an AND of two words per 64 values, up to s / 2 only.
//   3. Each such pair marks the positions q of v from the checkpoint on
//      that come before the last position of s - v, and those of s - v
//      before the last of v: exactly those with a partner after them.
//   4. The marks, a bit per position of p..end, are read in order.
// Each pair of step 2 has a pair of positions among theirs, so what the
// steps cost beyond the words is what the lines take.
class PairStarts {
 public:
  PairStarts() = default;

  // The checkpoints' spacing that fits `budget`, or 0 where none does.
  static std::int32_t spacing_within(std::int32_t n, std::int32_t largest_value,
                                     std::size_t budget);
  static std::size_t bytes_for(std::int32_t n, std::int32_t largest_value, std::int32_t spacing);

  // Takes the memory; the checkpoints are filled from x[1..n] on the first
  // call of mark(), so that a search that never asks pays nothing but the
  // allocation.  Requires n >= 1 and spacing a multiple of 64.
  PairStarts(std::int32_t n, std::int32_t largest_value, std::int32_t spacing);

  bool empty() const { return values_ == nullptr; }
  std::int32_t spacing() const { return spacing_; }

  // Marks the positions q in p..end whose value v lies in [low, high] and
  // has s - v at a later position; returns the marks, bit q - p.  They stay
  // valid until the next call.  Requires the same x on every call,
  // 1 <= p <= end <= n, and
  // 1 <= low <= high <= the largest value, with s - high >= 1 and
  // s - low <= the largest value.
  const std::uint64_t* mark(const std::int32_t* x, std::int32_t p, std::int32_t end,
                            std::int64_t s, std::int64_t low, std::int64_t high,
                            const std::int32_t* last_of_value, const ValuePositions& by_value);

  std::size_t bytes() const {
    return (values_size_ + present_.capacity() + mirror_.capacity() + marks_.capacity()) *
           sizeof(std::uint64_t);
  }

 private:
  void fill(const std::int32_t* x);
  // Adds value v to the sets of step 1: its bit and its mirror's.
  void add(std::int32_t v) {
    const auto value = static_cast<std::size_t>(v);
    const std::size_t mirrored = static_cast<std::size_t>(largest_) - value;
    present_[value / 64] |= std::uint64_t{1} << (value % 64);
    mirror_[mirrored / 64] |= std::uint64_t{1} << (mirrored % 64);
  }

  std::int32_t n_ = 0, largest_ = 0, spacing_ = 0;
  std::size_t words_ = 0;  // a bitset over 0..largest
  // Per checkpoint: the values' words, then the mirror's; left unwritten
  // until the first ask.
  std::unique_ptr<std::uint64_t[]> values_;
  std::size_t values_size_ = 0;
  bool filled_ = false;
  // The sets fill() gathers into the checkpoints, and the marks of step 3.
  std::vector<std::uint64_t> present_, mirror_, marks_;
};
