#include "search/pair_starts.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::int32_t kWordBits = 64;
// Step 2 reads the words in blocks of this many, with no test per word but
// whether the block has a start at all: most words have none.
constexpr std::int64_t kBlockWords = 8;

std::size_t words_for(std::int32_t largest_value) {
  return static_cast<std::size_t>(largest_value) / kWordBits + 1;
}

// The sets: the values' words, then the mirror's behind one zero word;
// each set is followed by a block of zero words.
std::size_t set_words(std::size_t words) {
  return 2 * (words + kBlockWords) + 1;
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

std::size_t PairStarts::bytes_for(std::int32_t n, std::int32_t largest_value) {
  return (set_words(words_for(largest_value)) + static_cast<std::size_t>(n) / kWordBits + 1) *
         sizeof(std::uint64_t);
}

PairStarts::PairStarts(std::int32_t n, std::int32_t largest_value)
    : n_(n), largest_(largest_value), from_(n + 1), words_(words_for(largest_value)) {
  sets_.assign(set_words(words_), 0);
  marks_.assign(static_cast<std::size_t>(n) / kWordBits + 1, 0);
}

void PairStarts::move_to(const std::int32_t* x, std::int32_t p,
                         const std::int32_t* last_of_value) {
  std::uint64_t* const present = sets_.data();
  std::uint64_t* const mirror = present + words_ + kBlockWords + 1;
  const auto flip = [&](std::int32_t v) {  // in where out, out where in
    const auto value = static_cast<std::size_t>(v);
    const std::size_t mirrored = static_cast<std::size_t>(largest_) - value;
    present[value / 64] ^= std::uint64_t{1} << (value % 64);
    mirror[mirrored / 64] ^= std::uint64_t{1} << (mirrored % 64);
  };
  // A value comes in at its last position and leaves past it: no other
  // position changes whether it is present.
  for (; from_ > p; --from_)
    if (last_of_value[x[from_ - 1]] == from_ - 1)
      flip(x[from_ - 1]);
  for (; from_ < p; ++from_)
    if (last_of_value[x[from_]] == from_)
      flip(x[from_]);
}

const std::uint64_t* PairStarts::mark(const std::int32_t* x, std::int32_t p, std::int32_t end,
                                      std::int64_t s, std::int64_t low, std::int64_t high,
                                      const std::int32_t* last_of_value,
                                      const ValuePositions& by_value) {
  move_to(x, p, last_of_value);
  const std::int64_t largest = largest_;
  std::fill_n(marks_.begin(), static_cast<std::size_t>(end - p) / kWordBits + 1, 0);
  const auto mark_position = [&](std::int32_t q) {
    const auto bit = static_cast<std::size_t>(q - p);
    marks_[bit / kWordBits] |= std::uint64_t{1} << (bit % kWordBits);
  };
  // Steps 2 and 3 from the sets: the values present from p on, and their
  // mirror, whose bit v + M - s is that of s - v.
  const std::uint64_t* const present = sets_.data();
  // mirror[i] is the word i - 1 of the mirror set.
  const std::uint64_t* const mirror = present + words_ + kBlockWords;
  const std::int64_t base = largest - s;
  const std::int64_t skip = base >= 0 ? base / kWordBits : -((-base + kWordBits - 1) / kWordBits);
  const auto shift = static_cast<unsigned>(base - skip * kWordBits);
  // Each pair of values is found from the smaller, v <= s / 2, which marks
  // the starts of both where they lie in [low, high]: the words are read
  // for the values v that are there or whose partner s - v is.
  const std::int64_t first_value = std::min(low, s - high);
  const std::int64_t last_value = std::min(s / 2, std::max(high, s - low));
  // Word w's mirror words are w + skip and w + skip + 1; for those v they
  // lie within -1..words, which the zero words cover.  The upper word's
  // shift is split in two so that a shift of 0 drops it.
  const std::int64_t first_word = first_value / kWordBits;
  const std::int64_t last_word = last_value / kWordBits;
  const auto in_window = [&](std::int64_t v) { return v >= low && v <= high; };
  // The positions from p on that hold `value` and come before the last of
  // `partner`.
  const auto mark_before = [&](std::int64_t value, std::int64_t partner) {
    const std::int32_t before = std::min(end, last_of_value[partner] - 1);
    if (!by_value.repeated(static_cast<std::int32_t>(value))) {  // its one position is its last
      const std::int32_t q = last_of_value[value];
      if (q >= p && q <= before)
        mark_position(q);
      return;
    }
    const std::int32_t* q_end = nullptr;
    for (const std::int32_t* q = by_value.first_from(p, static_cast<std::int32_t>(value), q_end);
         q != q_end && *q <= before; ++q)
      mark_position(*q);
  };
  for (std::int64_t block = first_word; block <= last_word; block += kBlockWords) {
    std::uint64_t starts[kBlockWords];
    std::uint64_t any = 0;
    const std::uint64_t* const lower = mirror + (block + skip + 1);
    for (std::int64_t j = 0; j < kBlockWords; ++j) {
      starts[j] = present[block + j] &
                  (lower[j] >> shift | (lower[j + 1] << 1) << (kWordBits - 1 - shift));
      any |= starts[j];
    }
    if (any == 0)
      continue;
    // Most blocks with a start have one or two: their words alone.
    unsigned words = 0;  // bit j: word j has a start
    for (std::int64_t j = 0; j < kBlockWords; ++j)
      words |= static_cast<unsigned>(starts[j] != 0) << j;
    for (; words != 0; words &= words - 1) {
      const std::int64_t w = block + std::countr_zero(words);
      if (w > last_word)
        break;
      std::uint64_t bits = starts[w - block];
      if (w == first_word || w == last_word)
        bits &= within(static_cast<std::size_t>(w), first_value, last_value);
      for (; bits != 0; bits &= bits - 1) {
        const std::int64_t v = w * kWordBits + std::countr_zero(bits);
        if (in_window(v))
          mark_before(v, s - v);
        if (s - v != v && in_window(s - v))
          mark_before(s - v, v);
      }
    }
  }
  return marks_.data();
}
