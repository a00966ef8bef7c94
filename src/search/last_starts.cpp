#include "search/last_starts.h"

#include <algorithm>
#include <bit>

namespace {

// Beyond this the table falls out of the caches it is meant for.
constexpr std::size_t kMostBytes = std::size_t{2} << 20;
// The word steps of the build: a few milliseconds.
constexpr std::size_t kMostWork = std::size_t{1} << 24;

// The sums row j keeps: 0..min(m, j * largest).
std::int64_t row_length(std::int32_t j, std::int32_t m, std::int32_t largest_value) {
  return std::min<std::int64_t>(m, std::int64_t{j} * largest_value) + 1;
}

std::size_t words_of(std::int64_t length) { return static_cast<std::size_t>(length) / 64 + 1; }

}  // namespace

std::size_t LastStarts::bytes_for(std::int32_t n, std::int32_t most_values, std::int32_t m,
                                  std::int32_t largest_value) {
  std::size_t entries = 0;
  for (std::int32_t j = 1; j <= most_values; ++j)
    entries += static_cast<std::size_t>(row_length(j, m, largest_value));
  const auto rows = static_cast<std::size_t>(most_values) + 1;
  return entries * (n <= 255 ? 1 : sizeof(std::uint16_t)) +
         rows * (sizeof(std::size_t) + sizeof(std::int64_t));
}

std::int32_t LastStarts::fitting_counts(std::int32_t n, std::int32_t k, std::int32_t m,
                                        std::int32_t largest_value) {
  if (n > kMostPositions || m < 1)
    return 0;
  // Rows of all k values are asked once, at the first slot.
  const std::int32_t most = std::max(1, k - 1);
  std::size_t work = 0;
  std::int32_t j = 0;
  while (j < most) {
    // Each position moves row j's source, row j - 1, a word at a time.
    work += static_cast<std::size_t>(n) *
            (j == 0 ? 1 : words_of(row_length(j, m, largest_value)));
    if (work > kMostWork || bytes_for(n, j + 1, m, largest_value) > kMostBytes)
      break;
    ++j;
  }
  return j;
}

LastStarts::LastStarts(const std::vector<std::int32_t>& x, std::int32_t n,
                       std::int32_t most_values, std::int32_t m)
    : most_values_(most_values) {
  const std::int32_t largest_value = std::max(1, *std::max_element(x.begin() + 1, x.end()));
  const auto rows = static_cast<std::size_t>(most_values) + 1;
  first_.assign(rows, 0);
  length_.assign(rows, 0);
  std::size_t entries = 0;
  for (std::size_t j = 1; j < rows; ++j) {
    first_[j] = entries;
    length_[j] = row_length(static_cast<std::int32_t>(j), m, largest_value);
    entries += static_cast<std::size_t>(length_[j]);
  }
  if (n <= 255)
    narrow_.assign(entries, 0);
  else
    wide_.assign(entries, 0);

  // The rows of positions p..n as bitsets, row 0 being {0}.
  std::vector<std::vector<std::uint64_t>> reach(rows);
  reach[0].assign(1, 1);
  for (std::size_t j = 1; j < rows; ++j)
    reach[j].assign(words_of(length_[j]), 0);
  for (std::int32_t p = n; p >= 1; --p) {
    const auto value = static_cast<std::size_t>(x[static_cast<std::size_t>(p)]);
    const std::size_t word_shift = value / 64;
    const unsigned bit_shift = static_cast<unsigned>(value % 64);
    const std::size_t top = std::min<std::size_t>(rows - 1, static_cast<std::size_t>(n - p + 1));
    // Row j - 1 still holds positions p + 1..n while row j takes it in.
    for (std::size_t j = top; j >= 1; --j) {
      const std::vector<std::uint64_t>& from = reach[j - 1];
      std::vector<std::uint64_t>& to = reach[j];
      const std::size_t end = std::min(to.size(), from.size() + word_shift + 1);
      const auto length = static_cast<std::size_t>(length_[j]);
      for (std::size_t w = word_shift; w < end; ++w) {
        const std::size_t at = w - word_shift;
        std::uint64_t moved = at < from.size() ? from[at] << bit_shift : 0;
        if (bit_shift != 0 && at >= 1)
          moved |= from[at - 1] >> (64 - bit_shift);
        std::uint64_t fresh = moved & ~to[w];
        to[w] |= moved;
        for (; fresh != 0; fresh &= fresh - 1) {
          const std::size_t sum = 64 * w + static_cast<std::size_t>(std::countr_zero(fresh));
          if (sum >= length)
            break;
          if (narrow_.empty())
            wide_[first_[j] + sum] = static_cast<std::uint16_t>(p);
          else
            narrow_[first_[j] + sum] = static_cast<std::uint8_t>(p);
        }
      }
    }
  }
}
