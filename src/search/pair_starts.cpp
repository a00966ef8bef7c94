#include "search/pair_starts.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::int32_t kWordBits = 64;

std::size_t words_for(std::int32_t largest_value) {
  return static_cast<std::size_t>(largest_value) / kWordBits + 1;
}

std::size_t checkpoints(std::int32_t n, std::int32_t spacing) {
  return (static_cast<std::size_t>(n) + static_cast<std::size_t>(spacing) - 1) /
         static_cast<std::size_t>(spacing);
}

// The 64 bits of `set` from bit `from` on (which may lie below 0 or past
// the end: those read as 0).
std::uint64_t bits_from(const std::uint64_t* set, std::size_t words, std::int64_t from) {
  const std::int64_t word = from >= 0 ? from / kWordBits : (from - kWordBits + 1) / kWordBits;
  const auto shift = static_cast<unsigned>(from - word * kWordBits);
  const auto at = [&](std::int64_t w) {
    return w >= 0 && w < static_cast<std::int64_t>(words) ? set[w] : std::uint64_t{0};
  };
  if (shift == 0)
    return at(word);
  return (at(word) >> shift) | (at(word + 1) << (kWordBits - shift));
}

// The bits low..high of word w.
std::uint64_t within(std::size_t w, std::int64_t low, std::int64_t high) {
  const std::int64_t first = static_cast<std::int64_t>(w) * kWordBits;
  std::uint64_t mask = ~std::uint64_t{0};
  if (low > first)
    mask &= ~std::uint64_t{0} << (low - first);
  if (high < first + kWordBits - 1)
    mask &= ~std::uint64_t{0} >> (first + kWordBits - 1 - high);
  return mask;
}

}  // namespace

std::size_t PairStarts::bytes_for(std::int32_t n, std::int32_t largest_value,
                                  std::int32_t spacing) {
  const std::size_t words = words_for(largest_value);
  return (checkpoints(n, spacing) * 2 * words + 2 * words +
          static_cast<std::size_t>(n) / kWordBits + 1) *
         sizeof(std::uint64_t);
}

std::int32_t PairStarts::spacing_within(std::int32_t n, std::int32_t largest_value,
                                        std::size_t budget) {
  for (std::int32_t spacing = kWordBits;; spacing *= 2) {
    if (bytes_for(n, largest_value, spacing) <= budget)
      return spacing;
    if (spacing >= n)
      return 0;
  }
}

PairStarts::PairStarts(std::int32_t n, std::int32_t largest_value, std::int32_t spacing)
    : n_(n),
      largest_(largest_value),
      spacing_(spacing),
      words_(words_for(largest_value)),
      values_size_(checkpoints(n, spacing) * 2 * words_for(largest_value)) {
  values_ = std::make_unique_for_overwrite<std::uint64_t[]>(values_size_);
  present_.assign(words_, 0);
  mirror_.assign(words_, 0);
  marks_.assign(static_cast<std::size_t>(n) / kWordBits + 1, 0);
}

// From the last position down, each checkpoint a copy of the sets so far.
void PairStarts::fill(const std::int32_t* x) {
  std::fill(present_.begin(), present_.end(), 0);
  std::fill(mirror_.begin(), mirror_.end(), 0);
  for (std::int32_t p = n_; p >= 1; --p) {
    add(x[p]);
    if ((p - 1) % spacing_ == 0) {
      std::uint64_t* at = values_.get() + static_cast<std::size_t>((p - 1) / spacing_) * 2 * words_;
      std::memcpy(at, present_.data(), words_ * sizeof(std::uint64_t));
      std::memcpy(at + words_, mirror_.data(), words_ * sizeof(std::uint64_t));
    }
  }
}

const std::uint64_t* PairStarts::mark(const std::int32_t* x, std::int32_t p, std::int32_t end,
                                      std::int64_t s, std::int64_t low, std::int64_t high,
                                      const std::int32_t* last_of_value,
                                      const ValuePositions& by_value) {
  if (!filled_) {
    fill(x);
    filled_ = true;
  }
  const std::int64_t largest = largest_;
  std::fill_n(marks_.begin(), static_cast<std::size_t>(end - p) / kWordBits + 1, 0);
  // Step 1, over the words steps 2 and 3 read: those of low..high, and of
  // the mirror bits M - s + low..M - s + high, whose words are read whole.
  const std::size_t first_word = static_cast<std::size_t>(low) / kWordBits;
  const std::size_t last_word = static_cast<std::size_t>(high) / kWordBits;
  const std::int64_t mirror_low =
      std::max<std::int64_t>(0, largest - s + static_cast<std::int64_t>(first_word) * kWordBits);
  const std::int64_t mirror_high = std::min<std::int64_t>(
      largest, largest - s + static_cast<std::int64_t>(last_word) * kWordBits + kWordBits - 1);
  if (mirror_low > mirror_high)  // no partner lies among the values
    return marks_.data();
  const std::size_t checkpoint = static_cast<std::size_t>(p - 1 + spacing_ - 1) /
                                 static_cast<std::size_t>(spacing_);
  const std::int32_t from = static_cast<std::int32_t>(checkpoint) * spacing_ + 1;
  const bool after_end = from > n_;
  const std::uint64_t* kept = after_end ? nullptr : values_.get() + checkpoint * 2 * words_;
  for (std::size_t w = first_word; w <= last_word; ++w)
    present_[w] = after_end ? 0 : kept[w];
  for (auto w = static_cast<std::size_t>(mirror_low) / kWordBits;
       w <= static_cast<std::size_t>(mirror_high) / kWordBits; ++w)
    mirror_[w] = after_end ? 0 : kept[words_ + w];
  for (std::int32_t q = p; q < from && q <= n_; ++q)
    add(x[q]);
  // Steps 2 and 3.
  for (std::size_t w = first_word; w <= last_word; ++w) {
    std::uint64_t starts = present_[w] & within(w, low, high);
    if (starts == 0)
      continue;
    starts &= bits_from(mirror_.data(), words_,
                        largest - s + static_cast<std::int64_t>(w) * kWordBits);
    for (; starts != 0; starts &= starts - 1) {
      const auto v = static_cast<std::int32_t>(w * kWordBits) + std::countr_zero(starts);
      const std::int32_t before = std::min(end, last_of_value[s - v] - 1);
      const std::int32_t* q_end = nullptr;
      for (const std::int32_t* q = by_value.first_from(p, v, q_end); q != q_end && *q <= before;
           ++q) {
        const auto bit = static_cast<std::size_t>(*q - p);
        marks_[bit / kWordBits] |= std::uint64_t{1} << (bit % kWordBits);
      }
    }
  }
  return marks_.data();
}
