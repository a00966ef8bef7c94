#include "search/reach_table.h"

#include "search/tuning.h"
#include "search/value_counts.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Goes over the positions from n + 1 down to 1 and hands `visit` the band
// of each row (p, j), j = 1..min(k, n - p + 1), that k - j values before p
// can ask at all, and the least and greatest sum of the row: visit(p, j,
// low, high, least, greatest), low > high for an empty band.  Stops,
// returning false, once `visit` does.
//
// It keeps the least and greatest sums of i values among 1..p-1 (i <= k)
// and of j values among p..n.  A position passes from the first to the
// second as p falls:
//   1. Among p..n, the least sum of j values is the lesser of the old one
//      and x[p] with the least of j - 1; the greatest alike.
//   2. Among 1..p-1, taking out a value v that g values held exceed
//      leaves the greatest sums of up to g values as they were; a greater
//      count i lost one copy of v among its i + 1 largest, so its sum is
//      the old sum of i + 1 less v.  The least sums alike, with the values
//      below v.  The sums of k + 1 values, which that needs, are those of
//      k and the (k + 1)-th value, which the counts of the values give.
template <typename Visit>
bool for_each_band(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                   std::int32_t m, Visit visit) {
  const auto size = static_cast<std::size_t>(k) + 2;
  std::vector<std::int64_t> before_least(size, 0), before_greatest(size, 0);
  std::vector<std::int64_t> after_least(size, 0), after_greatest(size, 0);
  // The values by their rank among the sample's distinct values: the
  // counts then take n entries, not max.
  std::vector<std::int32_t> values(x.begin() + 1, x.begin() + n + 1);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  std::vector<std::int32_t> rank(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t p = 1; p <= n; ++p)
    rank[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(
        std::lower_bound(values.begin(), values.end(), x[static_cast<std::size_t>(p)]) -
        values.begin() + 1);
  const auto value_at = [&](const ValueCounts& counts, std::int64_t i) {
    return values[static_cast<std::size_t>(counts.value_at(i)) - 1];
  };
  ValueCounts before(static_cast<std::int32_t>(values.size()));  // ranks of 1..p-1
  before.add_all(rank, 1, n);
  for (std::int32_t i = 1; i <= std::min(k, n); ++i) {
    const auto at = static_cast<std::size_t>(i);
    before_least[at] = before_least[at - 1] + value_at(before, i);
    before_greatest[at] = before_greatest[at - 1] + value_at(before, n - i + 1);
  }

  for (std::int32_t p = n + 1; p >= 1; --p) {
    const std::int32_t held_before = p - 1, held_after = n - p + 1;
    for (std::int32_t j = 1; j <= std::min(k, held_after); ++j) {
      const auto i = static_cast<std::size_t>(k - j);
      std::int64_t low = 1, high = 0;
      if (k - j <= held_before) {
        low = std::max({after_least[static_cast<std::size_t>(j)], m - before_greatest[i],
                        std::int64_t{0}});
        high = std::min({after_greatest[static_cast<std::size_t>(j)], m - before_least[i],
                         std::int64_t{m}});
      }
      if (!visit(p, j, low, high, after_least[static_cast<std::size_t>(j)],
                 after_greatest[static_cast<std::size_t>(j)]))
        return false;
    }
    if (p == 1)
      break;
    const std::int32_t v = x[static_cast<std::size_t>(p) - 1];
    const std::int32_t v_rank = rank[static_cast<std::size_t>(p) - 1];
    // Step 1: v joins positions p-1..n.
    for (std::int32_t j = std::min(k, held_after + 1); j >= 1; --j) {
      const auto at = static_cast<std::size_t>(j);
      const std::int64_t least = after_least[at - 1] + v, greatest = after_greatest[at - 1] + v;
      if (j == held_after + 1) {
        after_least[at] = least;
        after_greatest[at] = greatest;
      } else {
        after_least[at] = std::min(after_least[at], least);
        after_greatest[at] = std::max(after_greatest[at], greatest);
      }
    }
    // Step 2: v leaves positions 1..p-1.
    const std::int32_t top = std::min(k, held_before - 1);
    const auto ku = static_cast<std::size_t>(k);
    if (held_before >= k + 1) {
      before_least[ku + 1] = before_least[ku] + value_at(before, k + 1);
      before_greatest[ku + 1] = before_greatest[ku] + value_at(before, held_before - k);
    }
    const std::int64_t below = before.count_below(v_rank);
    const std::int64_t above = held_before - before.count_below(v_rank + 1);
    for (std::int64_t i = below + 1; i <= top; ++i)
      before_least[static_cast<std::size_t>(i)] = before_least[static_cast<std::size_t>(i) + 1] - v;
    for (std::int64_t i = above + 1; i <= top; ++i)
      before_greatest[static_cast<std::size_t>(i)] =
          before_greatest[static_cast<std::size_t>(i) + 1] - v;
    before.remove(v_rank);
  }
  return true;
}

std::int64_t words_of(std::int64_t low, std::int64_t high) {
  return low > high ? 0 : high / 64 - low / 64 + 1;
}

// The rows alone, whatever their bands: no table cut to them takes less.
std::size_t least_bytes_for(std::int32_t n, std::int32_t k) {
  const std::size_t rows = (static_cast<std::size_t>(n) + 2) * (static_cast<std::size_t>(k) + 1);
  // The rows of no values share one word.
  return rows * sizeof(ReachTable::Band) + sizeof(std::uint64_t);
}

}  // namespace


std::size_t ReachTable::whole_bytes_for(std::int32_t n, std::int32_t k, std::int32_t m) {
  const std::size_t factors[] = {static_cast<std::size_t>(n) + 2, static_cast<std::size_t>(k) + 1,
                                 static_cast<std::size_t>(m) / 64 + 1, sizeof(std::uint64_t)};
  std::size_t product = 1;
  for (std::size_t factor : factors) {
    if (product > std::numeric_limits<std::size_t>::max() / factor)
      return std::numeric_limits<std::size_t>::max();
    product *= factor;
  }
  return product;
}

ReachTable::Size ReachTable::size_for(const std::vector<std::int32_t>& x, std::int32_t n,
                                      std::int32_t k, std::int32_t m, std::size_t most,
                                      bool bands) {
  const std::size_t whole = whole_bytes_for(n, k, m);
  const Size whole_rows{whole <= most ? whole : std::numeric_limits<std::size_t>::max(), false};
  if (!bands ||
      static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(k) > tuning::kBandedTableMostRows)
    return whole_rows;
  // Cut to their bands only where that saves most of the table.
  const std::size_t worth = std::min(most, whole / tuning::kBandedTableShare);
  std::size_t bytes = least_bytes_for(n, k);
  if (bytes > worth)
    return whole_rows;
  const bool within = for_each_band(x, n, k, m, [&](std::int32_t, std::int32_t, std::int64_t low,
                                                    std::int64_t high, std::int64_t,
                                                    std::int64_t) {
    bytes += static_cast<std::size_t>(words_of(low, high)) * sizeof(std::uint64_t);
    return bytes <= worth;
  });
  return within ? Size{bytes, true} : whole_rows;
}

// Row (p, j) holds bit s when some j values among positions p..n add up to
// s.  Built from the last position back: row (n + 1, 0) = {0}, and row
// (p, j) = row (p + 1, j) | row (p + 1, j - 1) << x[p], each within its
// band (first every band, then the rows in the same order), or whole, cut
// at m.
ReachTable::ReachTable(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                       std::int32_t m, bool in_bands, bool half)
    : half_(in_bands && half), n_(n), rows_j_(static_cast<std::size_t>(k) + 1) {
  if (half_)
    values_.assign(x.begin(), x.begin() + n + 1);
  if (in_bands)
    build_in_bands(x, n, k, m);
  else
    build_whole(x, n, k, m);
}

void ReachTable::build_in_bands(const std::vector<std::int32_t>& x, std::int32_t n,
                                std::int32_t k, std::int32_t m) {
  bands_.assign((static_cast<std::size_t>(n) + 2) * rows_j_, Band{});
  const auto band_of = [&](std::int32_t p, std::int32_t j) -> Band& {
    return bands_[static_cast<std::size_t>(p) * rows_j_ + static_cast<std::size_t>(j)];
  };
  // Word 0 is the rows of no values: {0}.
  std::size_t words = 1;
  for (std::int32_t p = 1; p <= n + 1; ++p)
    band_of(p, 0) = Band{0, 0, 0, 0, 0};
  // Past m no sum matters: the least and greatest are kept up to m + 1.
  const auto within_m = [&](std::int64_t sum) {
    return static_cast<std::uint32_t>(std::min<std::int64_t>(sum, std::int64_t{m} + 1));
  };
  // The rows of a position left out lie in the column after the others,
  // at offsets counted from its start until every band is laid out.
  std::size_t column = 0, widest = 0, left_out = 0;
  std::int32_t column_p = 0;
  for_each_band(x, n, k, m, [&](std::int32_t p, std::int32_t j, std::int64_t low,
                                std::int64_t high, std::int64_t least, std::int64_t greatest) {
    band_of(p, j).least = within_m(least);
    band_of(p, j).greatest = within_m(greatest);
    if (low <= high) {
      Band& band = band_of(p, j);
      band.low = static_cast<std::int32_t>(low);
      band.high = static_cast<std::int32_t>(high);
      const auto taken = static_cast<std::size_t>(words_of(low, high));
      if (kept(p)) {
        band.offset = static_cast<std::int64_t>(words) - low / 64;
        words += taken;
      } else {
        if (p != column_p)
          column = 0;
        column_p = p;
        band.offset = static_cast<std::int64_t>(column) - low / 64;
        column += taken;
        left_out += taken;
        widest = std::max(widest, column);
      }
    }
    return true;
  });
  for (std::int32_t p = 1; p <= n; ++p)
    if (!kept(p))
      for (std::int32_t j = 1; j <= std::min(k, n - p + 1); ++j)
        band_of(p, j).offset += static_cast<std::int64_t>(words);
  words_ = words + widest;
  rows_words_ = words + left_out;
  bits_ = std::make_unique_for_overwrite<std::uint64_t[]>(words_);
  bits_[0] = 1;
  // Column p is made from column p + 1: where it is left out, that is the
  // column's words until column p - 2 takes them.
  for (std::int32_t p = n; p >= 1; --p) {
    for (std::int32_t j = 1; j <= std::min(k, n - p + 1); ++j) {
      const Band& to = band_of(p, j);
      if (to.low <= to.high)
        make_row(p, j, x[static_cast<std::size_t>(p)], bits_.get() + (to.offset + to.low / 64));
    }
  }
}

ReachTable::Words ReachTable::row_words(std::int32_t p, std::int32_t j,
                                        std::vector<std::uint64_t>& scratch) const {
  const std::size_t row = static_cast<std::size_t>(p) * rows_j_ + static_cast<std::size_t>(j);
  if (whole_words_ != 0) {
    const std::uint64_t* const begin = bits_.get() + row * whole_words_;
    return {begin, begin + whole_words_, 0};
  }
  const Band& band = bands_[row];
  if (band.low > band.high)
    return {};
  const std::int64_t first = band.low / 64, last = band.high / 64;
  const auto words = static_cast<std::size_t>(last - first + 1);
  if (kept(p)) {
    const std::uint64_t* const begin = bits_.get() + (band.offset + first);
    return {begin, begin + words, 64 * first};
  }
  scratch.resize(words);
  make_row(p, j, values_[static_cast<std::size_t>(p)], scratch.data());
  return {scratch.data(), scratch.data() + words, 64 * first};
}

void ReachTable::make_row(std::int32_t p, std::int32_t j, std::int64_t value,
                          std::uint64_t* row) const {
  const std::uint64_t* const bits = bits_.get();
  const std::int64_t word_shift = value / 64;
  const auto bit_shift = static_cast<unsigned>(value % 64);
  const Band& to = band_at(p, j);
  // Words are named by their sums (word w holds 64 w..64 w + 63); each
  // row is held from its first word on: row[w - first].
  const std::int64_t first = to.low / 64, last = to.high / 64;
  // The same count from p + 1 on, where its band meets this one.
  const Band& same = band_at(p + 1, j);
  std::int64_t copy_from = first, copy_to = first - 1;
  if (same.low <= same.high) {
    copy_from = std::max(first, std::int64_t{same.low} / 64);
    copy_to = std::min(last, std::int64_t{same.high} / 64);
  }
  if (copy_from <= copy_to) {
    std::fill(row, row + (copy_from - first), std::uint64_t{0});
    std::memcpy(row + (copy_from - first), bits + (same.offset + copy_from),
                static_cast<std::size_t>(copy_to - copy_from + 1) * sizeof(std::uint64_t));
    std::fill(row + (copy_to + 1 - first), row + (last + 1 - first), std::uint64_t{0});
  } else {
    std::fill(row, row + (last + 1 - first), std::uint64_t{0});
  }
  // One value fewer from p + 1 on, moved up by x[p]: word w takes its
  // words w - word_shift (low bits up) and the one below (high bits).
  const Band& fewer = band_at(p + 1, j - 1);
  if (fewer.low > fewer.high)
    return;
  const std::int64_t from_first = fewer.low / 64, from_last = fewer.high / 64;
  const std::uint64_t* const from = bits + (fewer.offset + from_first);  // from[u - from_first]
  const auto moved = [&](std::int64_t w) {
    const std::int64_t source = w - word_shift;
    std::uint64_t word = 0;
    if (source >= from_first && source <= from_last)
      word = from[source - from_first] << bit_shift;
    if (bit_shift != 0 && source - 1 >= from_first && source - 1 <= from_last)
      word |= from[source - 1 - from_first] >> (64 - bit_shift);
    return word;
  };
  const std::int64_t begin = std::max(first, from_first + word_shift);
  const std::int64_t end = std::min(last, from_last + word_shift + 1);
  if (begin > end)
    return;
  // Inside, both source words are there; the two ends are checked.
  row[begin - first] |= moved(begin);
  const std::uint64_t* const source = from + (begin + 1 - word_shift - from_first);
  std::uint64_t* const into = row + (begin + 1 - first);
  const std::int64_t inside = end - begin - 1;
  if (bit_shift == 0) {
    for (std::int64_t i = 0; i < inside; ++i)
      into[i] |= source[i];
  } else {
    for (std::int64_t i = 0; i < inside; ++i)
      into[i] |= source[i] << bit_shift | source[i - 1] >> (64 - bit_shift);
  }
  if (end > begin)
    row[end - first] |= moved(end);
}

void ReachTable::build_whole(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                             std::int32_t m) {
  const std::size_t words = static_cast<std::size_t>(m) / 64 + 1;
  whole_words_ = words;
  words_ = (static_cast<std::size_t>(n) + 2) * rows_j_ * words;
  rows_words_ = words_;
  bits_ = std::make_unique<std::uint64_t[]>(words_);
  const auto row = [&](std::int32_t p, std::int32_t j) {
    return bits_.get() +
           (static_cast<std::size_t>(p) * rows_j_ + static_cast<std::size_t>(j)) * words;
  };
  const unsigned top_bits = static_cast<unsigned>(m % 64) + 1;
  const std::uint64_t top_mask = top_bits == 64 ? ~std::uint64_t{0}
                                                : (std::uint64_t{1} << top_bits) - 1;
  row(n + 1, 0)[0] = 1;
  for (std::int32_t p = n; p >= 1; --p) {
    const auto shift = static_cast<std::size_t>(x[static_cast<std::size_t>(p)]);
    const std::size_t word_shift = shift / 64;
    const unsigned bit_shift = static_cast<unsigned>(shift % 64);
    // Rows with more values than positions p..n hold stay empty.
    const std::int32_t most = std::min(k, n - p + 1);
    for (std::int32_t j = 0; j <= most; ++j) {
      std::uint64_t* to = row(p, j);
      const std::uint64_t* same = row(p + 1, j);
      std::memcpy(to, same, words * sizeof *to);
      if (j == 0 || word_shift >= words)
        continue;
      const std::uint64_t* fewer = row(p + 1, j - 1);
      for (std::size_t w = words - 1; w >= word_shift; --w) {
        std::uint64_t moved = fewer[w - word_shift] << bit_shift;
        if (bit_shift != 0 && w > word_shift)
          moved |= fewer[w - word_shift - 1] >> (64 - bit_shift);
        to[w] |= moved;
        if (w == 0)
          break;
      }
      to[words - 1] &= top_mask;
    }
  }
}
