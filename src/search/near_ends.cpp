#include "search/near_ends.h"

#include "search/tuning.h"

#include <algorithm>
#include <bit>

NearEnds::NearEnds(const std::int32_t* x, std::int32_t n, std::int32_t largest_value,
                   const MinMaxPyramid& pyramid, const LastPositions& last,
                   const ValuePositions& by_value)
    : x_(x),
      n_(n),
      largest_value_(largest_value),
      pyramid_(&pyramid),
      last_(last.by_value()),
      by_value_(&by_value),
      answers_(tuning::kNearEndsAnswers),
      spans_(tuning::kNearEndsSpans) {}

std::size_t NearEnds::bytes_for() {
  return tuning::kNearEndsAnswers * sizeof(Answer) + tuning::kNearEndsSpans * sizeof(Span);
}

bool NearEnds::makes(std::int32_t p, std::int32_t v, std::int32_t below, std::int32_t above,
                     std::int32_t e) {
  // More copies of v than kWidth change nothing: each swap takes at most one.
  const auto below_kept = static_cast<std::uint8_t>(std::min(below, kWidth));
  const auto above_kept = static_cast<std::uint8_t>(std::min(above, kWidth));
  const std::int32_t first = first_near(p, v);
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)) << 32 |
                             static_cast<std::uint32_t>(first)) *
                                0x9E3779B97F4A7C15ull +
                            (std::uint64_t{below_kept} << 8 | above_kept) * 0xC2B2AE3D27D4EB4Full;
  Answer& answer = answers_[key >> (64 - std::countr_zero(answers_.size()))];
  if (answer.value != v || answer.first != first || answer.below != below_kept ||
      answer.above != above_kept) {
    answer = Answer{v, first, below_kept, above_kept, false,
                    single_swaps(first, v, below_kept, above_kept), 0};
  }
  if ((answer.single >> e) & 1)
    return true;
  if (!answer.any_swaps) {
    answer.swaps = any_swaps(first, v, below_kept, above_kept);
    answer.any_swaps = true;
  }
  return (answer.swaps >> e) & 1;
}

// The walk asks rows of the same threshold one position after another, and
// between two positions that hold a value near it the answer is the same.
std::int32_t NearEnds::first_near(std::int32_t p, std::int32_t v) {
  Span& span = spans_[static_cast<std::uint32_t>(v) & (spans_.size() - 1)];
  if (span.value == v && span.from <= p && p <= span.first)
    return span.first;
  const std::int64_t low = std::int64_t{v} - kWidth, high = std::int64_t{v} + kWidth;
  std::int32_t q = p;
  for (;;) {  // v itself is there from p on: this ends by its last position
    q = pyramid_->next_at_most(q, high);
    if (q > n_ || x_[q] >= low)
      break;
    q = pyramid_->next_at_least(q, low);
    if (q > n_ || x_[q] <= high)
      break;
  }
  if (span.value == v && q == span.first && p < span.from)
    span.from = p;
  else
    span = {v, p, q};
  return q;
}

// The sums of one swap: a value at distance d below v (or a copy of v on
// that side, d = 0) for one at distance d' above it, e = d + d'.
std::uint64_t NearEnds::single_swaps(std::int32_t first, std::int32_t v, std::int32_t below,
                                     std::int32_t above) const {
  std::uint64_t below_at = below > 0 ? 1 : 0, above_at = above > 0 ? 1 : 0;
  for (std::int32_t d = 1; d <= kWidth; ++d) {
    if (v - d >= 1 && last_[v - d] >= first)
      below_at |= std::uint64_t{1} << d;
    if (v + d <= largest_value_ && last_[v + d] >= first)
      above_at |= std::uint64_t{1} << d;
  }
  std::uint64_t made = 1;
  for (std::uint64_t bits = below_at; bits != 0; bits &= bits - 1)
    made |= above_at << std::countr_zero(bits);
  return made;
}

// The sums of any number of swaps.  For each side, sums[s] holds the sums
// (up to kWidth) of s of its values other than copies of v, each copy a
// value of its own: a subset-sum by count.  A choice of s below and s'
// above is a set of swaps where the copies of v make up the difference.
std::uint64_t NearEnds::any_swaps(std::int32_t first, std::int32_t v, std::int32_t below,
                                  std::int32_t above) const {
  std::uint64_t below_sums[kWidth + 1] = {1}, above_sums[kWidth + 1] = {1};
  std::int32_t below_count = 0, above_count = 0;  // the values taken in, at most kWidth
  const auto take_in = [&](std::uint64_t* sums, std::int32_t& count, std::int32_t d,
                           std::int32_t copies) {
    // Each copy is at least d: no sum up to kWidth takes more than kWidth / d.
    for (copies = std::min(copies, kWidth / d); copies > 0; --copies) {
      count = std::min(count + 1, kWidth);
      for (std::int32_t s = count; s >= 1; --s)
        sums[s] |= sums[s - 1] << d;
    }
  };
  for (std::int32_t d = 1; d <= kWidth; ++d) {
    for (const std::int64_t u : {std::int64_t{v} - d, std::int64_t{v} + d}) {
      if (u < 1 || u > largest_value_ || last_[u] < first)
        continue;
      const std::int32_t* end = nullptr;
      const std::int32_t* from = by_value_->first_from(first, static_cast<std::int32_t>(u), end);
      if (u < v)
        take_in(below_sums, below_count, d, static_cast<std::int32_t>(end - from));
      else
        take_in(above_sums, above_count, d, static_cast<std::int32_t>(end - from));
    }
  }
  std::uint64_t made = 0;
  for (std::int32_t s = 0; s <= below_count; ++s) {
    if (below_sums[s] == 0)
      continue;
    // s' of the values above, with |s - s'| copies of v on the side short.
    const std::int32_t low = std::max(0, s - above), high = std::min(above_count, s + below);
    for (std::int32_t t = low; t <= high; ++t)
      for (std::uint64_t bits = below_sums[s]; bits != 0 && above_sums[t] != 0; bits &= bits - 1)
        made |= above_sums[t] << std::countr_zero(bits);
  }
  return made;
}
