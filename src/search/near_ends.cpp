#include "search/near_ends.h"

#include "search/bit_words.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::int64_t words_of(int tier) { return std::int64_t{1} << tier; }

// The most distances a side of an answer in `tier` takes in: the values
// near v, each copy once, as many as fit in the width.
std::size_t most_distances(int tier) {
  const std::int32_t width = NearEnds::tier_width(tier);
  if (tier > 0)
    return static_cast<std::size_t>(std::min<std::int64_t>(tuning::kNearEndsMostValues, width));
  std::size_t most = 0;
  for (std::int32_t d = 1; d <= width; ++d)
    most += static_cast<std::size_t>(width / d);
  return most;
}

// The most room the steps of answers in the first `tiers` tiers take: the
// distances on either side, the sums by count of either side, and a row.
struct Room {
  std::size_t distances = 0, sums = 0, words = 0;
};
Room room_for(int tiers) {
  Room room;
  for (int t = 0; t < tiers; ++t) {
    room.distances = std::max(room.distances, most_distances(t));
    room.sums = std::max(room.sums, (most_distances(t) + 1) * static_cast<std::size_t>(words_of(t)));
  }
  room.words = static_cast<std::size_t>(words_of(tiers - 1));
  return room;
}

bool any_bit(const std::uint64_t* row, std::int64_t words) {
  for (std::int64_t w = 0; w < words; ++w)
    if (row[w] != 0)
      return true;
  return false;
}

}  // namespace

int NearEnds::tier_of(std::int32_t e) {
  return std::bit_width(static_cast<std::uint32_t>(e) >> 6);
}

std::size_t NearEnds::answers_in(int tier) { return tuning::kNearEndsAnswers >> tier; }

NearEnds::NearEnds(const std::int32_t* x, std::int32_t n, std::int32_t largest_value,
                   const MinMaxPyramid& pyramid, const LastPositions& last,
                   const ValuePositions& by_value)
    : x_(x),
      n_(n),
      largest_value_(largest_value),
      pyramid_(&pyramid),
      last_(last.by_value()),
      by_value_(&by_value),
      tiers_(tiers_for(n, largest_value)) {
  std::size_t heads = 0, bits = 0;
  for (int t = 0; t < tiers_; ++t) {
    first_head_[static_cast<std::size_t>(t)] = heads;
    first_bit_[static_cast<std::size_t>(t)] = bits;
    heads += answers_in(t);
    bits += answers_in(t) * 2 * static_cast<std::size_t>(words_of(t));
  }
  heads_ = ZeroedArray<Head>(heads);
  bits_.reset(new std::uint64_t[bits]);
  spans_ = ZeroedArray<Span>(static_cast<std::size_t>(tiers_) * tuning::kNearEndsSpans);
  // All the room the steps take, now: none is asked for during the walk.
  const Room room = room_for(tiers_);
  below_distances_.reserve(room.distances);
  above_distances_.reserve(room.distances);
  below_sums_.reserve(room.sums);
  above_sums_.reserve(room.sums);
  union_.reserve(room.words);
}

int NearEnds::tiers_for(std::int32_t n, std::int32_t largest_value) {
  int tiers = 1;
  while (tiers < kTiers &&
         std::int64_t{n} * (2 * std::int64_t{tier_width(tiers)} + 1) <=
             tuning::kNearEndsMostValues * std::int64_t{largest_value})
    ++tiers;
  return tiers;
}

// The answers and stretches, and the most room the steps take.
std::size_t NearEnds::bytes_for(std::int32_t n, std::int32_t largest_value) {
  const int tiers = tiers_for(n, largest_value);
  std::size_t bytes = 0;
  for (int t = 0; t < tiers; ++t)
    bytes += answers_in(t) * (sizeof(Head) + 2 * sizeof(std::uint64_t) *
                                                 static_cast<std::size_t>(words_of(t))) +
             tuning::kNearEndsSpans * sizeof(Span);
  const Room room = room_for(tiers);
  return bytes + 2 * room.distances * sizeof(std::int32_t) +
         (2 * room.sums + room.words) * sizeof(std::uint64_t);
}

bool NearEnds::answers(std::int32_t v, std::int32_t e) const {
  const int tier = tier_of(e);
  if (tier == 0)
    return true;
  if (tier >= tiers_)
    return false;
  const std::int64_t low = std::max<std::int64_t>(1, std::int64_t{v} - tier_width(tier));
  const std::int64_t high =
      std::min<std::int64_t>(largest_value_, std::int64_t{v} + tier_width(tier));
  return by_value_->count_of_values(static_cast<std::int32_t>(low),
                                    static_cast<std::int32_t>(high)) <=
         tuning::kNearEndsMostValues;
}

bool NearEnds::makes(std::int32_t p, std::int32_t v, std::int32_t below, std::int32_t above,
                     std::int32_t e) {
  const int t = tier_of(e);
  const std::int32_t width = tier_width(t);
  const std::int64_t words = words_of(t);
  // More copies of v than the width change nothing: each swap takes at
  // most one, and costs at least 1 beside it.
  const auto below_kept = static_cast<std::uint16_t>(std::min(below, width));
  const auto above_kept = static_cast<std::uint16_t>(std::min(above, width));
  const std::int32_t first = first_near(t, p, v);
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)) << 32 |
                             static_cast<std::uint32_t>(first)) *
                                0x9E3779B97F4A7C15ull +
                            (std::uint64_t{below_kept} << 16 | above_kept) * 0xC2B2AE3D27D4EB4Full;
  const std::size_t index = key >> (64 - std::countr_zero(answers_in(t)));
  Head& head = heads_[first_head_[static_cast<std::size_t>(t)] + index];
  std::uint64_t* const single = bits_.get() + first_bit_[static_cast<std::size_t>(t)] +
                                index * 2 * static_cast<std::size_t>(words);
  std::uint64_t* const swaps = single + words;
  if (head.value != v || head.first != first || head.below != below_kept ||
      head.above != above_kept) {
    head = Head{v, first, below_kept, above_kept, false};
    single_swaps(single, width, first, v, below_kept, above_kept);
  }
  const auto bit = [e](const std::uint64_t* row) { return (row[e / 64] >> (e % 64)) & 1; };
  if (bit(single))
    return true;
  if (!head.any_swaps) {
    any_swaps(swaps, width, first, v, below_kept, above_kept);
    head.any_swaps = true;
  }
  return bit(swaps);
}

// The walk asks rows of the same threshold one position after another, and
// between two positions that hold a value near it the answer is the same.
std::int32_t NearEnds::first_near(int tier, std::int32_t p, std::int32_t v) {
  const std::int32_t width = tier_width(tier);
  Span& span = spans_[static_cast<std::size_t>(tier) * tuning::kNearEndsSpans +
                      (static_cast<std::uint32_t>(v) & (tuning::kNearEndsSpans - 1))];
  if (span.value == v && span.from <= p && p <= span.first)
    return span.first;
  const std::int64_t low = std::int64_t{v} - width, high = std::int64_t{v} + width;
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

// The distances from v of the values within `width` of it held from
// `first` on, nearest first on either side: each copy once, as many as fit
// in the width, or each value once.  From the positions of those values
// where they are few, else from each value's last position.
void NearEnds::gather(std::int32_t first, std::int32_t v, std::int32_t width, bool copies) {
  below_distances_.clear();
  above_distances_.clear();
  const auto low = static_cast<std::int32_t>(std::max<std::int64_t>(1, std::int64_t{v} - width));
  const auto high = static_cast<std::int32_t>(
      std::min<std::int64_t>(largest_value_, std::int64_t{v} + width));
  const auto add = [&](std::int32_t u, std::int64_t held) {
    const std::int32_t d = u < v ? v - u : u - v;
    // Each copy is at least d: no sum up to the width takes more.
    const std::int64_t taken = copies ? std::min<std::int64_t>(held, width / d) : 1;
    std::vector<std::int32_t>& side = u < v ? below_distances_ : above_distances_;
    side.insert(side.end(), static_cast<std::size_t>(taken), d);
  };
  if (by_value_->count_of_values(low, high) <= 2 * std::int64_t{width}) {
    const std::int32_t* end = nullptr;
    const std::int32_t* at = by_value_->of_values(low, high, end);
    while (at < end) {  // by value, each value's positions ascending
      const std::int32_t u = x_[*at];
      std::int64_t held = 0;
      for (; at < end && x_[*at] == u; ++at)
        held += *at >= first;
      if (u != v && held > 0)
        add(u, held);
    }
    std::reverse(below_distances_.begin(), below_distances_.end());
    return;
  }
  for (std::int32_t d = 1; d <= width; ++d) {
    for (const std::int64_t u : {std::int64_t{v} - d, std::int64_t{v} + d}) {
      if (u < 1 || u > largest_value_ || last_[u] < first)
        continue;
      std::int64_t held = 1;
      if (copies) {
        const std::int32_t* end = nullptr;
        const std::int32_t* from = by_value_->first_from(first, static_cast<std::int32_t>(u), end);
        held = end - from;
      }
      add(static_cast<std::int32_t>(u), held);
    }
  }
}

// The sums of one swap: a value at distance d below v (or a copy of v on
// that side, d = 0) for one at distance d' above it, e = d + d'.
void NearEnds::single_swaps(std::uint64_t* made, std::int32_t width, std::int32_t first,
                            std::int32_t v, std::int32_t below, std::int32_t above) {
  const std::int64_t words = (width + 1) / 64;
  gather(first, v, width, false);
  union_.assign(static_cast<std::size_t>(words), 0);
  std::uint64_t* const above_at = union_.data();
  if (above > 0)
    above_at[0] = 1;
  for (const std::int32_t d : above_distances_)
    above_at[d / 64] |= std::uint64_t{1} << (d % 64);
  std::fill(made, made + words, 0);
  made[0] = 1;
  if (below > 0)
    or_shifted_up(made, above_at, 0, words);
  for (const std::int32_t d : below_distances_)
    or_shifted_up(made, above_at, d, words);
}

// The sums of any number of swaps.  For each side, sums[s] holds the sums
// (up to the width) of s of its values other than copies of v, each copy a
// value of its own: a subset-sum by count, s no more than the nearest
// values fit.  A choice of s below and s' above is a set of swaps where the
// copies of v make up the difference.
void NearEnds::any_swaps(std::uint64_t* made, std::int32_t width, std::int32_t first,
                         std::int32_t v, std::int32_t below, std::int32_t above) {
  const std::int64_t words = (width + 1) / 64;
  gather(first, v, width, true);
  // Each side's sums by count, from its distances nearest first.
  const auto sums_by_count = [&](const std::vector<std::int32_t>& distances,
                                 std::vector<std::uint64_t>& sums) {
    std::int64_t most = 0, least_sum = 0;
    while (most < static_cast<std::int64_t>(distances.size()) &&
           least_sum + distances[static_cast<std::size_t>(most)] <= width)
      least_sum += distances[static_cast<std::size_t>(most++)];
    sums.assign(static_cast<std::size_t>((most + 1) * words), 0);
    sums[0] = 1;
    std::int64_t count = 0;  // the most values a sum so far takes
    for (const std::int32_t d : distances) {
      count = std::min(count + 1, most);
      for (std::int64_t s = count; s >= 1; --s)
        or_shifted_up(sums.data() + s * words, sums.data() + (s - 1) * words, d, words);
    }
    return most;
  };
  const std::int64_t below_most = sums_by_count(below_distances_, below_sums_);
  const std::int64_t above_most = sums_by_count(above_distances_, above_sums_);
  std::fill(made, made + words, 0);
  union_.resize(static_cast<std::size_t>(words));
  for (std::int64_t s = 0; s <= below_most; ++s) {
    const std::uint64_t* const row = below_sums_.data() + s * words;
    // s' of the values above, with |s - s'| copies of v on the side short.
    const std::int64_t low = std::max<std::int64_t>(0, s - above);
    const std::int64_t high = std::min<std::int64_t>(above_most, s + below);
    if (low > high || !any_bit(row, words))
      continue;
    std::fill(union_.begin(), union_.end(), 0);
    for (std::int64_t t = low; t <= high; ++t)
      for (std::int64_t w = 0; w < words; ++w)
        union_[static_cast<std::size_t>(w)] |= above_sums_[static_cast<std::size_t>(t * words + w)];
    if (!any_bit(union_.data(), words))
      continue;
    for (std::int64_t w = 0; w < words; ++w)
      for (std::uint64_t bits = row[w]; bits != 0; bits &= bits - 1)
        or_shifted_up(made, union_.data(), w * 64 + std::countr_zero(bits), words);
  }
}
