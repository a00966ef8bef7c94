#include "search/edge_rows.h"

#include "search/value_counts.h"

namespace {

// The word operations the build may take, a tenth of a second or so:
// every row of every column costs its edges, kept or not.
constexpr std::size_t kMostWork = std::size_t{1} << 27;
// Beyond this many rows the first pass alone (two tree descents a row)
// would take long before it knew whether the edges fit: the rows of the
// last positions only, then.
constexpr std::size_t kMostRows = std::size_t{1} << 23;
// The scales tried: at scale c, W(p) is the power of two at least
// max * 2^c / (16 N), N = n - p + 1, within kLeastWidth..kMostWidth.  At
// 0 only the last few columns of large values are wider than the least;
// at the top, every column of fewer than 2048 positions is as wide as can
// be.
constexpr int kScales = 13;

std::int32_t width_at_scale(std::int32_t largest, int scale, std::int32_t count,
                            std::int32_t most_width) {
  const std::int64_t wanted =
      (std::int64_t{largest} << scale) / (16 * std::int64_t{std::max(count, 1)});
  std::int32_t width = EdgeRows::kLeastWidth;
  while (width < wanted && width < EdgeRows::kMostWidth)
    width *= 2;
  return std::max(EdgeRows::kLeastWidth, std::min(width, most_width));
}

// ORs the edge `from` shifted up by `by` bits into `to`, both of `words`
// words; what passes the last bit is dropped.
void or_shifted_up(std::uint64_t* to, const std::uint64_t* from, std::int64_t by,
                   std::int64_t words) {
  if (by >= 64 * words)
    return;
  const std::int64_t skip = by / 64;
  const int shift = static_cast<int>(by % 64);
  if (shift == 0) {
    for (std::int64_t w = skip; w < words; ++w)
      to[w] |= from[w - skip];
    return;
  }
  to[skip] |= from[0] << shift;
  for (std::int64_t w = skip + 1; w < words; ++w)
    to[w] |= from[w - skip] << shift | from[w - skip - 1] >> (64 - shift);
}

// The rows of column p, in 0..k values: j from first_of(p) to last_of(p).
std::int32_t first_of(std::int32_t k, std::int32_t p) { return std::max(0, k - p + 1); }
std::int32_t last_of(std::int32_t n, std::int32_t k, std::int32_t p) {
  return std::min(k, n - p + 1);
}

}  // namespace

void EdgeRows::clear() { *this = EdgeRows(); }

std::size_t EdgeRows::lay_out(std::int32_t first_position) {
  first_position_ = first_position;
  row_start_.assign(static_cast<std::size_t>(k_) + 1, 0);
  std::size_t at = 0;
  for (std::int32_t j = 2; j <= k_; ++j) {
    row_start_[static_cast<std::size_t>(j)] = at;
    const std::int32_t from = std::max(first_position, k_ - j + 1), to = n_ - j + 1;
    if (from <= to)
      at += static_cast<std::size_t>(to - from + 1);
  }
  return at;
}

bool EdgeRows::build(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                     std::int32_t m, std::size_t budget, const std::atomic<bool>* cancel,
                     std::int32_t most_width) {
  const auto cancelled = [&] {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
  };
  clear();
  std::int32_t largest = 1;
  for (std::int32_t p = 1; p <= n; ++p)
    largest = std::max(largest, x[static_cast<std::size_t>(p)]);
  // What the rows of positions p..n take besides their edges: the rows,
  // their layout, the build's tree and its columns of L and G.
  const auto fixed_for = [&](std::size_t rows) {
    return rows * sizeof(Row) + ValueCounts::bytes_for(largest) +
           (static_cast<std::size_t>(k) + 1) * sizeof(std::size_t) +
           2 * (static_cast<std::size_t>(k) + 1) * 2 * sizeof(std::int64_t);
  };
  // From p = n down, the rows kept (2 <= j, the walk's k - j <= p - 1) and
  // those built, while they fit with the narrowest edges: the first
  // pass's rows start at pass_from.
  std::size_t rows = 0, built_rows = 0;
  std::int32_t pass_from = n + 1;
  for (std::int32_t p = n; p >= 1; --p) {
    const std::int32_t low_j = first_of(k, p), high_j = last_of(n, k, p);
    std::size_t more_rows = rows, more_built = built_rows;
    if (low_j <= high_j)
      more_built += static_cast<std::size_t>(high_j - low_j + 1);
    if (std::max(2, low_j) <= high_j)
      more_rows += static_cast<std::size_t>(high_j - std::max(2, low_j) + 1);
    if (more_rows > kMostRows || fixed_for(more_rows) > budget ||
        more_built * 2 * 2 > kMostWork)
      break;
    rows = more_rows;
    built_rows = more_built;
    pass_from = p;
  }
  if (rows == 0)
    return false;

  // First pass: L and G of every row, and how far its window stays from
  // either edge (kMostWidth or more: never within reach).  Meanwhile, for
  // each scale, the least position down to which its edges still fit.
  n_ = n;
  k_ = k;
  rows_.assign(lay_out(pass_from), Row{});
  const auto words_at = [&](int scale, std::int32_t p) {
    return static_cast<std::size_t>(width_at_scale(largest, scale, n - p + 1, most_width) / 64);
  };
  std::size_t edge_words[kScales] = {}, kept_words[kScales] = {};
  std::size_t column_words[kScales] = {};
  std::int32_t fits_from[kScales];
  bool fitting[kScales];
  for (int c = 0; c < kScales; ++c) {
    fits_from[c] = n + 1;
    fitting[c] = true;
  }
  {
    ValueCounts before(largest);  // the values of positions 1..p-1
    for (std::int32_t q = 1; q < n; ++q)
      before.add(x[static_cast<std::size_t>(q)]);
    // L and G by j, of column p + 1 and of column p.
    std::vector<std::int64_t> least_below(static_cast<std::size_t>(k) + 1, 0),
        greatest_below(static_cast<std::size_t>(k) + 1, 0),
        least_here(static_cast<std::size_t>(k) + 1, 0),
        greatest_here(static_cast<std::size_t>(k) + 1, 0);
    std::size_t rows_from = 0, built_words[kScales] = {};
    for (std::int32_t p = n; p >= pass_from; --p) {
      if (cancelled()) {
        clear();
        return false;
      }
      if (p < n)
        before.remove(x[static_cast<std::size_t>(p)]);
      const std::int64_t value = x[static_cast<std::size_t>(p)];
      const std::int32_t low_j = first_of(k, p), high_j = last_of(n, k, p);
      const std::int32_t below_last = last_of(n, k, p + 1);
      for (std::int32_t j = low_j; j <= high_j; ++j) {
        const auto at = static_cast<std::size_t>(j);
        std::int64_t least = std::numeric_limits<std::int64_t>::max(), greatest = -1;
        if (j <= below_last) {
          least = least_below[at];
          greatest = greatest_below[at];
        }
        if (j >= 1) {
          least = std::min(least, least_below[at - 1] + value);
          greatest = std::max(greatest, greatest_below[at - 1] + value);
        }
        if (j == 0)
          least = greatest = 0;
        least_here[at] = least;
        greatest_here[at] = greatest;
      }
      std::int32_t widths[kScales];
      for (int c = 0; c < kScales; ++c)
        widths[c] = width_at_scale(largest, c, n - p + 1, most_width);
      for (std::int32_t j = std::max(2, low_j); j <= high_j; ++j) {
        const std::int64_t least = least_here[static_cast<std::size_t>(j)];
        const std::int64_t greatest = greatest_here[static_cast<std::size_t>(j)];
        const std::int64_t chosen = k - j;
        const std::int64_t low = std::max(m - before.greatest(chosen), least);
        const std::int64_t high = std::min(m - before.least(chosen), greatest);
        std::int64_t to_low = kMostWidth, to_high = kMostWidth;
        if (low <= high) {
          to_low = std::min<std::int64_t>(low - least, kMostWidth);
          to_high = std::min<std::int64_t>(greatest - high, kMostWidth);
        }
        for (int c = 0; c < kScales; ++c) {
          const std::size_t kept = (to_low < widths[c]) + (to_high < widths[c]);
          // The first word of the first edge is in the row.
          if (kept > 0)
            edge_words[c] += kept * static_cast<std::size_t>(widths[c] / 64) - 1;
        }
        rows_[row_at(p, j)] = {least, greatest, 0, static_cast<std::uint32_t>(to_low),
                               static_cast<std::uint32_t>(to_high)};
      }
      // Whether the rows of p..n still fit at each scale, with the build's
      // two columns of edges; all grow as p goes down.
      if (std::max(2, low_j) <= high_j)
        rows_from += static_cast<std::size_t>(high_j - std::max(2, low_j) + 1);
      for (int c = 0; c < kScales; ++c) {
        if (!fitting[c])
          continue;
        const std::size_t words = static_cast<std::size_t>(widths[c] / 64);
        const std::size_t column = low_j <= high_j
                                       ? static_cast<std::size_t>(high_j - low_j + 1) * words
                                       : 0;
        column_words[c] = std::max(column_words[c], column);
        built_words[c] += column;
        const std::size_t bytes = fixed_for(rows_from) +
                                  (edge_words[c] + 2 * 2 * column_words[c]) *
                                      sizeof(std::uint64_t) +
                                  static_cast<std::size_t>(n + 2) * sizeof(std::uint16_t);
        fitting[c] = bytes <= budget && edge_words[c] < kNoEdge &&
                     built_words[c] * 2 * 2 <= kMostWork;
        if (fitting[c] && rows_from > 0) {
          fits_from[c] = p;
          kept_words[c] = edge_words[c];
        }
      }
      std::swap(least_below, least_here);
      std::swap(greatest_below, greatest_here);
    }
  }

  // The least first position any scale allows, with the largest scale
  // that reaches it.
  int scale = -1;
  for (int c = kScales - 1; c >= 0; --c)
    if (fits_from[c] <= n && (scale < 0 || fits_from[c] < fits_from[scale]))
      scale = c;
  if (scale < 0) {
    clear();
    return false;
  }
  const std::int32_t first_position = fits_from[scale];
  if (first_position > pass_from) {
    // Fewer rows than the first pass made: each row moves down to its
    // place in the shorter layout, never above a row not yet moved.
    std::vector<std::size_t> old_start = row_start_;
    const std::size_t kept_rows = lay_out(first_position);
    for (std::int32_t j = 2; j <= k; ++j) {
      const std::int32_t old_from = std::max(pass_from, k - j + 1);
      for (std::int32_t p = std::max(first_position, k - j + 1); p <= n - j + 1; ++p)
        rows_[row_at(p, j)] = rows_[old_start[static_cast<std::size_t>(j)] +
                                    static_cast<std::size_t>(p - old_from)];
    }
    rows_.resize(kept_rows);
    rows_.shrink_to_fit();
  }
  width_at_.assign(static_cast<std::size_t>(n) + 2, 0);
  for (std::int32_t p = first_position; p <= n; ++p)
    width_at_[static_cast<std::size_t>(p)] =
        static_cast<std::uint16_t>(width_at_scale(largest, scale, n - p + 1, most_width));
  width_at_[static_cast<std::size_t>(n) + 1] = width_at_[static_cast<std::size_t>(n)];
  std::size_t widest = 1;  // words of a column
  for (std::int32_t p = first_position; p <= n + 1; ++p)
    if (first_of(k, p) <= last_of(n, k, p))
      widest = std::max(widest, static_cast<std::size_t>(last_of(n, k, p) - first_of(k, p) + 1) *
                                    words_at(scale, std::min(p, n)));
  bits_.assign(kept_words[scale], 0);
  // The edges in the order of their rows, so that the walk, trying
  // position after position, reads them one after the other too.
  std::size_t next_word = 0;
  for (std::int32_t j = 2; j <= k; ++j) {
    for (std::int32_t p = std::max(first_position, k - j + 1); p <= n - j + 1; ++p) {
      Row& row = rows_[row_at(p, j)];
      const std::int32_t row_width = width(p);
      bool first = true;
      for (std::uint32_t* edge_at : {&row.low_at, &row.high_at}) {
        if (*edge_at < static_cast<std::uint32_t>(row_width)) {
          *edge_at = static_cast<std::uint32_t>(next_word);
          next_word += static_cast<std::size_t>(row_width / 64) - (first ? 1 : 0);
          first = false;
          ++(edge_at == &row.low_at ? stats_.low_edges : stats_.high_edges);
        } else {
          *edge_at = kNoEdge;
        }
      }
    }
  }
  stats_.rows = rows_.size();
  stats_.narrowest = width(first_position);
  stats_.widest = width(n);

  // Second pass: the edges, column by column, from p = n + 1 (the empty
  // choice alone) down to p0; the rows of column p are j - first_of(p)
  // there, W(p) / 64 words each.
  std::vector<std::uint64_t> low_below(widest), high_below(widest), low_here(widest),
      high_here(widest);
  std::vector<std::int64_t> least_below(static_cast<std::size_t>(k) + 1, 0),
      greatest_below(static_cast<std::size_t>(k) + 1, 0),
      least_here(static_cast<std::size_t>(k) + 1, 0),
      greatest_here(static_cast<std::size_t>(k) + 1, 0);
  low_below[0] = high_below[0] = 1;
  for (std::int32_t p = n; p >= first_position; --p) {
    if (cancelled()) {
      clear();
      return false;
    }
    const std::int64_t value = x[static_cast<std::size_t>(p)];
    const std::int32_t first = first_of(k, p), last = last_of(n, k, p);
    const std::int32_t below_first = first_of(k, p + 1), below_last = last_of(n, k, p + 1);
    // The children's edges are at least as wide: only their first words
    // are read.
    const auto words = static_cast<std::size_t>(width(p) / 64);
    const auto below_words = static_cast<std::size_t>(width(p + 1) / 64);
    const auto width_words = static_cast<std::int64_t>(words);
    std::fill(low_here.begin(), low_here.end(), 0);
    std::fill(high_here.begin(), high_here.end(), 0);
    for (std::int32_t j = first; j <= last; ++j) {
      const auto at = static_cast<std::size_t>(j);
      std::uint64_t* low = low_here.data() + static_cast<std::size_t>(j - first) * words;
      std::uint64_t* high = high_here.data() + static_cast<std::size_t>(j - first) * words;
      if (j == 0) {
        least_here[0] = greatest_here[0] = 0;
        low[0] = high[0] = 1;
        continue;
      }
      const bool same = j <= below_last;  // j values among p+1..n
      std::int64_t least = least_below[at - 1] + value, greatest = greatest_below[at - 1] + value;
      if (same) {
        least = std::min(least, least_below[at]);
        greatest = std::max(greatest, greatest_below[at]);
      }
      least_here[at] = least;
      greatest_here[at] = greatest;
      const std::size_t fewer_at = static_cast<std::size_t>(j - 1 - below_first) * below_words;
      or_shifted_up(low, low_below.data() + fewer_at, least_below[at - 1] + value - least,
                    width_words);
      or_shifted_up(high, high_below.data() + fewer_at,
                    greatest - greatest_below[at - 1] - value, width_words);
      if (same) {
        const std::size_t same_at = static_cast<std::size_t>(j - below_first) * below_words;
        or_shifted_up(low, low_below.data() + same_at, least_below[at] - least, width_words);
        or_shifted_up(high, high_below.data() + same_at, greatest - greatest_below[at],
                      width_words);
      }
      if (j < std::max(2, first))
        continue;
      Row& row = rows_[row_at(p, j)];
      const auto into = [&](std::uint32_t at) {
        return bits_.begin() + static_cast<std::ptrdiff_t>(at);
      };
      if (row.low_at != kNoEdge) {
        row.first = low[0];
        std::copy(low + 1, low + words, into(row.low_at));
        if (row.high_at != kNoEdge)
          std::copy(high, high + words, into(row.high_at));
      } else if (row.high_at != kNoEdge) {
        row.first = high[0];
        std::copy(high + 1, high + words, into(row.high_at));
      }
    }
    std::swap(low_below, low_here);
    std::swap(high_below, high_here);
    std::swap(least_below, least_here);
    std::swap(greatest_below, greatest_here);
  }
  stats_.build_peak = bytes() + 4 * widest * sizeof(std::uint64_t) +
                      ValueCounts::bytes_for(largest);
  return true;
}
