// The sums just above the least and just below the greatest sum of a row,
// worked out from the values around the row's threshold.
#pragma once

#include "search/min_max_pyramid.h"
#include "search/value_positions.h"
#include "search/zeroed_block.h"

#include <cstddef>
#include <cstdint>

// The j smallest values among positions p..n are every value there below
// some v and t of the c copies of v there.  Any other choice of j swaps some
// of them for values left out, each a chosen a <= v for a left-out b >= v,
// and adds b - a = (v - a) + (b - v).  So whether the least sum plus e is
// made, for e up to kWidth, depends only on the values within kWidth of v
// from p on, by their distance from v: it is made exactly when s of the
// chosen ones below v and s of those left out above it (copies of v, at
// distance 0, filling in either side) add up to e.  The greatest sum minus
// e likewise, with the j greatest chosen: v is then the largest value left
// out.  The hole next to either end is the first case, s = 1.
//
// The values near v from p on are those from the first position q >= p
// that holds one on, so an answer is kept for (v, t, c - t, q): every row
// whose threshold is the same and whose nearby values are the same shares
// it, however far apart its p and j.  Each answer is made in two steps:
// the sums of a single swap, from which values are there at all (a look at
// each one's last position); and only where e is not among them, the sums
// of any number of swaps, from how many copies of each are there (their
// positions by value), counted by the swaps they take.  Where the values
// are dense the first step answers; the second is for the holes between
// sparse ones, which the sum bounds let in and the walk would otherwise go
// deep into before finding nothing there.
class NearEnds {
 public:
  // How far from either end the sums are answered: a word of them.
  static constexpr std::int32_t kWidth = 63;

  NearEnds() = default;
  // Over x[1..n] with values up to largest_value; the pyramid, the last
  // positions and the positions by value must be of the same values and
  // outlive this.  Throws std::bad_alloc.
  NearEnds(const std::int32_t* x, std::int32_t n, std::int32_t largest_value,
           const MinMaxPyramid& pyramid, const LastPositions& last,
           const ValuePositions& by_value);
  static std::size_t bytes_for();
  std::size_t bytes() const { return answers_.bytes() + spans_.bytes(); }
  bool empty() const { return answers_.empty(); }

  // Whether the choices of j values among positions p..n that swap some of
  // the `below`-side values for `above`-side ones make e more than the end's
  // sum (1 <= e <= kWidth).  `v` is the value at the threshold; `below` of
  // its copies there stand on the side of the values below v, `above` on
  // the side of those above: for the least sum v is the j-th smallest and
  // `below` the copies of it taken; for the greatest, v is the (count -
  // j)-th smallest and `below` the copies of it left out.
  bool makes(std::int32_t p, std::int32_t v, std::int32_t below, std::int32_t above,
             std::int32_t e);

 private:
  struct Answer {
    std::int32_t value = 0, first = 0;  // value 0: empty
    std::uint8_t below = 0, above = 0;  // the copies of v, at most kWidth
    bool any_swaps = false;             // `swaps` is known
    std::uint64_t single = 0;           // bit e: made by one swap
    std::uint64_t swaps = 0;            // bit e: made by any number
  };
  // The positions p..first-1 hold no value within kWidth of `value`, and
  // `first` holds one.
  struct Span {
    std::int32_t value = 0, from = 0, first = 0;
  };

  std::int32_t first_near(std::int32_t p, std::int32_t v);
  std::uint64_t single_swaps(std::int32_t first, std::int32_t v, std::int32_t below,
                             std::int32_t above) const;
  std::uint64_t any_swaps(std::int32_t first, std::int32_t v, std::int32_t below,
                          std::int32_t above) const;

  const std::int32_t* x_ = nullptr;
  std::int32_t n_ = 0, largest_value_ = 0;
  const MinMaxPyramid* pyramid_ = nullptr;
  const std::int32_t* last_ = nullptr;
  const ValuePositions* by_value_ = nullptr;
  ZeroedArray<Answer> answers_;
  ZeroedArray<Span> spans_;
};
