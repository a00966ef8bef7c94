// The sums just above the least and just below the greatest sum of a row,
// worked out from the values around the row's threshold.
#pragma once

#include "search/min_max_pyramid.h"
#include "search/tuning.h"
#include "search/value_positions.h"
#include "search/zeroed_block.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The j smallest values among positions p..n are every value there below
// some v and t of the c copies of v there.  Any other choice of j swaps some
// of them for values left out, each a chosen a <= v for a left-out b >= v,
// and adds b - a = (v - a) + (b - v).  So whether the least sum plus e is
// made depends only on the values within e of v from p on, by their
// distance from v: it is made exactly when s of the chosen ones below v and
// s of those left out above it (copies of v, at distance 0, filling in
// either side) add up to e.  The greatest sum minus e likewise, with the j
// greatest chosen: v is then the largest value left out.  The hole next to
// either end is the first case, s = 1.
//
// How far from an end the sums stay sparse grows with the gaps between the
// values there, so the answers come in tiers of widths W = 64 * 2^t - 1:
// a question about e goes to the narrowest tier that reaches it, and a tier
// past the first only where few values of the sample lie within its width
// of v (with many, the sums there are dense and an answer costs more than
// it saves).
//
// The values near v from p on are those from the first position q >= p
// that holds one on, so an answer is kept for (v, t, c - t, q) in its tier:
// every row whose threshold is the same and whose nearby values are the
// same shares it, however far apart its p and j.  Each answer is made in two
// steps: the sums of a single swap, from which values are there at all (a
// look at each one's last position); and only where e is not among them,
// the sums of any number of swaps, from how many copies of each are there
// (their positions by value), counted by the swaps they take.  Where the
// values are dense the first step answers; the second is for the holes
// between sparse ones, which the sum bounds let in and the walk would
// otherwise go deep into before finding nothing there.
class NearEnds {
 public:
  static constexpr int kTiers = tuning::kNearEndsTiers;
  static constexpr std::int32_t tier_width(int tier) { return (std::int32_t{64} << tier) - 1; }

  NearEnds() = default;
  // Over x[1..n] with values up to largest_value; the pyramid, the last
  // positions and the positions by value must be of the same values and
  // outlive this.  Throws std::bad_alloc.
  NearEnds(const std::int32_t* x, std::int32_t n, std::int32_t largest_value,
           const MinMaxPyramid& pyramid, const LastPositions& last,
           const ValuePositions& by_value);
  // The tiers kept for n values up to largest_value: those past the first
  // only where on average few values lie within their width of a value.
  static int tiers_for(std::int32_t n, std::int32_t largest_value);
  static std::size_t bytes_for(std::int32_t n, std::int32_t largest_value);
  std::size_t bytes() const { return bytes_for(n_, largest_value_) * !empty(); }
  bool empty() const { return tiers_ == 0; }
  // How far from either end the sums may be answered.
  std::int32_t widest() const { return tier_width(tiers_ - 1); }

  // Whether e more than an end's sum (1 <= e <= widest()) is answered where
  // the value at the threshold is v.
  bool answers(std::int32_t v, std::int32_t e) const;
  // Whether the choices of j values among positions p..n that swap some of
  // the `below`-side values for `above`-side ones make e more than the end's
  // sum; requires answers(v, e).  `v` is the value at the threshold;
  // `below` of its copies there stand on the side of the values below v,
  // `above` on the side of those above: for the least sum v is the j-th
  // smallest and `below` the copies of it taken; for the greatest, v is the
  // (count - j)-th smallest and `below` the copies of it left out.
  bool makes(std::int32_t p, std::int32_t v, std::int32_t below, std::int32_t above,
             std::int32_t e);

 private:
  // An answer's key; its sums are in the tier's bits, `single` then
  // `swaps`, each a row of the tier's words (bit e: e above the end).
  struct Head {
    std::int32_t value = 0, first = 0;  // value 0: empty
    std::uint16_t below = 0, above = 0; // the copies of v, at most the width
    bool any_swaps = false;             // `swaps` is known
  };
  // The positions p..first-1 hold no value within the tier's width of
  // `value`, and `first` holds one.
  struct Span {
    std::int32_t value = 0, from = 0, first = 0;
  };
  static int tier_of(std::int32_t e);
  static std::size_t answers_in(int tier);
  std::int32_t first_near(int tier, std::int32_t p, std::int32_t v);
  void gather(std::int32_t first, std::int32_t v, std::int32_t width, bool copies);
  void single_swaps(std::uint64_t* made, std::int32_t width, std::int32_t first, std::int32_t v,
                    std::int32_t below, std::int32_t above);
  void any_swaps(std::uint64_t* made, std::int32_t width, std::int32_t first, std::int32_t v,
                 std::int32_t below, std::int32_t above);

  const std::int32_t* x_ = nullptr;
  std::int32_t n_ = 0, largest_value_ = 0;
  const MinMaxPyramid* pyramid_ = nullptr;
  const std::int32_t* last_ = nullptr;
  const ValuePositions* by_value_ = nullptr;
  int tiers_ = 0;
  // Every tier's answers in one zeroed block, their bits and the stretches
  // likewise, tier t's from its offsets on: one allocation each, whose
  // pages are touched as they are used.
  ZeroedArray<Head> heads_;
  std::unique_ptr<std::uint64_t[]> bits_;  // written before it is read: never zeroed
  ZeroedArray<Span> spans_;
  std::array<std::size_t, kTiers> first_head_{}, first_bit_{};
  // Room for the steps' distances and sums by count, kept between answers.
  std::vector<std::int32_t> below_distances_, above_distances_;
  std::vector<std::uint64_t> below_sums_, above_sums_, union_;
};
