#include "search/edge_rows.h"

#include "search/bit_words.h"
#include "search/tuning.h"
#include "search/value_counts.h"

#include <bit>
#include <cassert>

namespace {

// The caps and sizes of tuning.h, by their short names here.
constexpr std::size_t kMostWork = tuning::kEdgesMostWork;
constexpr std::size_t kMostDescents = tuning::kEdgesMostDescents;
constexpr std::size_t kBlockRows = tuning::kEdgesBlockRows;
constexpr std::int32_t kShortColumn = tuning::kEdgesShortColumn;
constexpr int kScales = tuning::kEdgesScales;

std::int32_t width_at_scale(std::int32_t largest, int scale, std::int32_t count,
                            std::int32_t most_width) {
  const std::int64_t wanted =
      (std::int64_t{largest} << scale) / (16 * std::int64_t{std::max(count, 1)});
  std::int32_t width = EdgeRows::kLeastWidth;
  while (width < wanted && width < EdgeRows::kMostWidth)
    width *= 2;
  return std::max(EdgeRows::kLeastWidth, std::min(width, most_width));
}

// The least c with `distance` < kLeastWidth * 2^c.  A row's nearness to
// an edge is that for a distance of at most kMostWidth: 0..kMostNearness,
// in four bits for each edge.
constexpr int kMostNearness = std::bit_width(
    static_cast<std::uint32_t>(EdgeRows::kMostWidth / EdgeRows::kLeastWidth));
static_assert(kMostNearness < 16, "a nearness in four bits");
int doublings_above(std::int64_t distance) {
  return std::bit_width(static_cast<std::uint64_t>(distance / EdgeRows::kLeastWidth));
}

// The values on one side of a position: the tree answers sums and ranks,
// and a count per value, with a bit for each value held, steps from one
// rank to the next in a few word operations.
class SideValues {
 public:
  explicit SideValues(std::int32_t largest)
      : tree_(largest),
        counts_(static_cast<std::size_t>(largest) + 2, 0),
        held_(static_cast<std::size_t>(largest) / 64 + 2, 0) {}
  static std::size_t bytes_for(std::int32_t largest) {
    return ValueCounts::bytes_for(largest) +
           (static_cast<std::size_t>(largest) + 2) * sizeof(std::int32_t) +
           (static_cast<std::size_t>(largest) / 64 + 2) * sizeof(std::uint64_t);
  }

  void add(std::int32_t value) {
    tree_.add(value);
    if (counts_[static_cast<std::size_t>(value)]++ == 0)
      held_[static_cast<std::size_t>(value) / 64] |= std::uint64_t{1} << (value % 64);
  }
  void remove(std::int32_t value) {
    tree_.remove(value);
    if (--counts_[static_cast<std::size_t>(value)] == 0)
      held_[static_cast<std::size_t>(value) / 64] &= ~(std::uint64_t{1} << (value % 64));
  }
  std::int64_t size() const { return tree_.size(); }
  std::int64_t least(std::int64_t j) const { return tree_.least(j); }
  std::int64_t greatest(std::int64_t j) const { return tree_.greatest(j); }
  std::int32_t value_at(std::int64_t i) const { return tree_.value_at(i); }

  // A rank in the sorted values: the value there, and how many copies of
  // it are left on the way the cursor goes, this one included.
  struct Cursor {
    std::int32_t value;
    std::int64_t left;
  };
  // At the i-th smallest value, going up or down.
  Cursor up_from(std::int64_t i) const {
    const std::int32_t value = tree_.value_at(i);
    return {value, tree_.count_below(value) + count(value) - i + 1};
  }
  Cursor down_from(std::int64_t i) const {
    const std::int32_t value = tree_.value_at(i);
    return {value, i - tree_.count_below(value)};
  }
  // To the next rank; requires one.
  void step_up(Cursor& at) const {
    if (--at.left > 0)
      return;
    auto word = static_cast<std::size_t>(at.value + 1) / 64;
    std::uint64_t bits = held_[word] & (~std::uint64_t{0} << ((at.value + 1) % 64));
    while (bits == 0)
      bits = held_[++word];
    at.value = static_cast<std::int32_t>(word * 64) + std::countr_zero(bits);
    at.left = count(at.value);
  }
  void step_down(Cursor& at) const {
    if (--at.left > 0)
      return;
    auto word = static_cast<std::size_t>(at.value - 1) / 64;
    std::uint64_t bits = held_[word] & (~std::uint64_t{0} >> (63 - (at.value - 1) % 64));
    while (bits == 0)
      bits = held_[--word];
    at.value = static_cast<std::int32_t>(word * 64) + 63 - std::countl_zero(bits);
    at.left = count(at.value);
  }

 private:
  std::int64_t count(std::int32_t value) const { return counts_[static_cast<std::size_t>(value)]; }

  ValueCounts tree_;
  std::vector<std::int32_t> counts_;
  std::vector<std::uint64_t> held_;
};

// The values of positions 1..p-1 and p..n, for p from n down.
struct Sides {
  Sides(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t largest)
      : before(largest), after(largest) {
    for (std::int32_t q = 1; q < n; ++q)
      before.add(x[static_cast<std::size_t>(q)]);
    after.add(x[static_cast<std::size_t>(n)]);
  }
  // From p + 1 to p.
  void move_down(std::int32_t value) {
    before.remove(value);
    after.add(value);
  }
  SideValues before, after;
};

// The sums of row (p, j) and of what its window needs: L and G of j values
// among p..n, L' and G' of k - j among 1..p-1.
struct RowSums {
  std::int64_t least, greatest, least_before, greatest_before;
};

// Calls each(j, sums) for j = a..b, a <= b, at the position `sides` is at:
// four descents for the sums of a, then a step on each side from one count
// to the next.  Returns the descents taken.
template <class Each>
std::size_t for_each_row(const Sides& sides, std::int32_t k, std::int32_t a, std::int32_t b,
                         Each&& each) {
  const SideValues& before = sides.before;
  const SideValues& after = sides.after;
  RowSums sums{after.least(a), after.greatest(a), before.least(k - a), before.greatest(k - a)};
  if (a == b) {
    each(a, sums);
    return 4;
  }
  // L(j + 1) adds the (j + 1)-th smallest after, G(j + 1) the (j + 1)-th
  // largest; L'(k - j - 1) drops the (k - j)-th smallest before, G' the
  // (k - j)-th largest.
  const std::int64_t count_before = before.size(), count_after = after.size();
  SideValues::Cursor least_after = after.up_from(a + 1);
  SideValues::Cursor greatest_after = after.down_from(count_after - a);
  SideValues::Cursor least_before = before.down_from(k - a);
  SideValues::Cursor greatest_before = before.up_from(count_before - k + a + 1);
  for (std::int32_t j = a;; ++j) {
    each(j, sums);
    if (j == b)
      break;
    sums.least += least_after.value;
    sums.greatest += greatest_after.value;
    sums.least_before -= least_before.value;
    sums.greatest_before -= greatest_before.value;
    if (j + 1 < b) {
      after.step_up(least_after);
      after.step_down(greatest_after);
      before.step_down(least_before);
      before.step_up(greatest_before);
    }
  }
  return 12;
}

// The last i in lo..hi where `holds` (true up to some i, false after), or
// lo - 1: galloping from `guess`, so that a guess close to it costs a few
// calls.
template <class Holds>
std::int32_t last_holding(std::int32_t lo, std::int32_t hi, std::int32_t guess, Holds&& holds) {
  if (lo > hi)
    return lo - 1;
  guess = std::clamp(guess, lo, hi);
  std::int32_t yes = lo - 1, no = hi + 1;  // holds at yes (or none), not at no
  if (holds(guess)) {
    yes = guess;
    for (std::int32_t step = 1; step <= hi - yes; step *= 2) {
      if (!holds(yes + step)) {
        no = yes + step;
        break;
      }
      yes += step;
    }
  } else {
    no = guess;
    for (std::int32_t step = 1; step <= no - lo; step *= 2) {
      if (holds(no - step)) {
        yes = no - step;
        break;
      }
      no -= step;
    }
  }
  while (no - yes > 1) {
    const std::int32_t middle = yes + (no - yes) / 2;
    if (holds(middle))
      yes = middle;
    else
      no = middle;
  }
  return yes;
}

// The counts kept at a position: first..last, none if last < first.
struct Kept {
  std::int32_t first = 1, last = 0;
};

// Finds the counts j kept at the position `sides` is at: L'(k - j) + L(j)
// <= m <= G'(k - j) + G(j).  The first sum is convex in j and the second
// concave, so each condition holds on an interval around the sum's least
// (greatest) point; both are found by galloping searches from where they
// were one position later.
class KeptCounts {
 public:
  KeptCounts(std::int32_t k, std::int64_t m) : k_(k), m_(m) {}

  Kept at(const Sides& sides, std::size_t& descents) {
    short_first_ = 1;
    short_last_ = 0;
    const SideValues& before = sides.before;
    const SideValues& after = sides.after;
    const std::int64_t count_before = before.size(), count_after = after.size();
    const auto lo = static_cast<std::int32_t>(std::max<std::int64_t>(0, k_ - count_before));
    const auto hi = static_cast<std::int32_t>(std::min<std::int64_t>(k_, count_after));
    if (lo > hi)
      return {};
    if (hi - lo + 1 <= kShortColumn) {  // every count, one step each
      Kept kept;
      bool any = false;
      descents += for_each_row(sides, k_, lo, hi, [&](std::int32_t j, const RowSums& sums) {
        short_sums_[static_cast<std::size_t>(j - lo)] = sums;
        if (sums.least_before + sums.least <= m_ && m_ <= sums.greatest_before + sums.greatest) {
          if (!any)
            kept.first = j;
          any = true;
          kept.last = j;
        }
      });
      short_first_ = lo;
      short_last_ = hi;
      return kept;
    }
    const auto least = [&](std::int32_t j) {
      descents += 2;
      return before.least(k_ - j) + after.least(j);
    };
    const auto greatest = [&](std::int32_t j) {
      descents += 2;
      return before.greatest(k_ - j) + after.greatest(j);
    };
    // The least sum falls from j - 1 to j while the j-th smallest after
    // is below the (k - j + 1)-th smallest before.
    least_at_ = last_holding(lo + 1, hi, least_at_, [&](std::int32_t j) {
      descents += 2;
      return after.value_at(j) < before.value_at(k_ - j + 1);
    });
    if (least(least_at_) > m_)
      return {};
    least_last_ = last_holding(least_at_, hi, least_last_,
                               [&](std::int32_t j) { return least(j) <= m_; });
    least_first_ = last_holding(lo, least_at_ - 1, least_first_ - 1,
                                [&](std::int32_t j) { return least(j) > m_; }) +
                   1;
    // The greatest sum rises while the j-th largest after is above the
    // (k - j + 1)-th largest before.
    greatest_at_ = last_holding(lo + 1, hi, greatest_at_, [&](std::int32_t j) {
      descents += 2;
      return after.value_at(count_after - j + 1) > before.value_at(count_before - k_ + j);
    });
    if (greatest(greatest_at_) < m_)
      return {};
    greatest_last_ = last_holding(greatest_at_, hi, greatest_last_,
                                  [&](std::int32_t j) { return greatest(j) >= m_; });
    greatest_first_ = last_holding(lo, greatest_at_ - 1, greatest_first_ - 1,
                                   [&](std::int32_t j) { return greatest(j) < m_; }) +
                      1;
    return {std::max(least_first_, greatest_first_), std::min(least_last_, greatest_last_)};
  }

  // The sums of rows first..last, if at() had them all at hand (a short
  // column); else false.
  template <class Each>
  bool rows_at_hand(std::int32_t first, std::int32_t last, Each&& each) const {
    if (first < short_first_ || last > short_last_)
      return false;
    for (std::int32_t j = first; j <= last; ++j)
      each(j, short_sums_[static_cast<std::size_t>(j - short_first_)]);
    return true;
  }

 private:
  std::int32_t k_;
  std::int64_t m_;
  // Where the searches ended one position later: the guesses for this one.
  std::int32_t least_at_ = 0, least_first_ = 0, least_last_ = 0;
  std::int32_t greatest_at_ = 0, greatest_first_ = 0, greatest_last_ = 0;
  // A short column's sums, of counts short_first_..short_last_.
  std::int32_t short_first_ = 1, short_last_ = 0;
  RowSums short_sums_[kShortColumn];
};

}  // namespace

void EdgeRows::clear() { *this = EdgeRows(); }

bool EdgeRows::build(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                     std::int32_t m, std::size_t budget, BuildStop* stop,
                     std::int32_t most_width) {
  // A step is a position gone through, or a row laid out or built.
  const auto cancelled = [&](std::uint64_t units = 1) { return build_step(stop, units); };
  clear();
  std::int32_t largest = 1;
  for (std::int32_t p = 1; p <= n; ++p)
    largest = std::max(largest, x[static_cast<std::size_t>(p)]);
  const auto counts = static_cast<std::size_t>(k) + 1;
  const auto positions = static_cast<std::size_t>(n) + 2;
  // What the rows of positions p..n take besides their edges and the
  // build's columns of edges: the rows, how near their windows come to
  // either edge, the block of rows the second pass makes, the rows' layout
  // by count, the widths, the counts kept by position, the two sides'
  // values, and the build's columns of sums.
  const auto fixed_for = [&](std::size_t rows) {
    return rows * (sizeof(Row) + 1) + std::min(rows, kBlockRows) * sizeof(Row) +
           counts * sizeof(Row) + 2 * SideValues::bytes_for(largest) +
           counts * (sizeof(std::size_t) + 4 * sizeof(std::int32_t) + 4 * sizeof(std::int64_t)) +
           positions * (2 * sizeof(std::int32_t) + sizeof(std::uint16_t));
  };
  if (fixed_for(0) > budget)
    return false;

  // First pass, from p = n down: the counts kept at each position, and how
  // far each kept row's window stays from either edge (kMostWidth or more:
  // never within reach).  Meanwhile, for each scale, the least position
  // down to which its edges still fit.
  std::vector<std::int32_t> first_kept(positions, 1), last_kept(positions, 0);
  first_kept[positions - 1] = last_kept[positions - 1] = 0;  // p = n + 1: the empty choice
  // The rows laid out at each position: those kept, and those a slot kept
  // one position before asks for its bounds, row (p + 1, j - 1) for (p, j):
  // their L and G only.  An interval too, or its hull.
  std::vector<std::int32_t> first_laid(positions, 1), last_laid(positions, 0);
  const auto words_at = [&](int scale, std::int32_t p) {
    return static_cast<std::size_t>(width_at_scale(largest, scale, n - p + 1, most_width) / 64);
  };
  std::size_t edge_words[kScales] = {}, kept_words[kScales] = {};
  // For each row kept, in the order of the pass, how near its window comes
  // to either edge: the least c with a distance below kLeastWidth * 2^c,
  // the low edge's in bits 0..3 and the high edge's in 4..7.
  std::vector<std::uint8_t> nearness;
  std::size_t column_words[kScales], built_words[kScales] = {};
  std::int32_t fits_from[kScales];
  bool fitting[kScales];
  for (int c = 0; c < kScales; ++c) {
    fits_from[c] = n + 1;
    fitting[c] = true;
    column_words[c] = words_at(c, n);  // the empty choice's column
  }
  {
    Sides sides(x, n, largest);
    KeptCounts kept_counts(k, m);
    // The rows laid out so far, by count: from the first p where j is laid
    // out to the last.
    std::vector<std::int32_t> laid_from(counts, 0), laid_to(counts, 0);
    std::size_t rows = 0, descents = 0;
    for (std::int32_t p = n; p >= 1; --p) {
      if (cancelled()) {
        clear();
        return false;
      }
      if (descents > kMostDescents)
        break;
      if (p < n)
        sides.move_down(x[static_cast<std::size_t>(p)]);
      const Kept kept = kept_counts.at(sides, descents);
      first_kept[static_cast<std::size_t>(p)] = kept.first;
      last_kept[static_cast<std::size_t>(p)] = kept.last;
      first_laid[static_cast<std::size_t>(p)] = std::max(2, kept.first);
      last_laid[static_cast<std::size_t>(p)] = kept.last;
      // Row (q, j) from the first q to the last where j is laid out.
      const auto lay_row = [&](std::int32_t j, std::int32_t q) {
        const auto at = static_cast<std::size_t>(j);
        if (laid_to[at] == 0)
          laid_to[at] = q;
        else
          rows += static_cast<std::size_t>(laid_from[at] - q - 1);  // empty rows between
        laid_from[at] = q;
        ++rows;
      };
      // The rows of p + 1 that the slots kept here ask for bounds.
      if (p < n && std::max(3, kept.first) <= kept.last) {
        const auto below = static_cast<std::size_t>(p) + 1;
        const std::int32_t from = first_laid[below], to = last_laid[below];
        std::int32_t wanted_from = std::max(3, kept.first) - 1, wanted_to = kept.last - 1;
        if (from <= to) {
          wanted_from = std::min(wanted_from, from);
          wanted_to = std::max(wanted_to, to);
          for (std::int32_t j = wanted_from; j < from; ++j)
            lay_row(j, p + 1);
          for (std::int32_t j = to + 1; j <= wanted_to; ++j)
            lay_row(j, p + 1);
        } else {
          for (std::int32_t j = wanted_from; j <= wanted_to; ++j)
            lay_row(j, p + 1);
        }
        first_laid[below] = wanted_from;
        last_laid[below] = wanted_to;
      }
      std::int32_t widths[kScales];
      for (int c = 0; c < kScales; ++c)
        widths[c] = width_at_scale(largest, c, n - p + 1, most_width);
      // The column's rows by how near their windows come to the low edge,
      // to the high one, and to the nearer one: an edge is kept at width
      // kLeastWidth * 2^d when its nearness is at most d.
      constexpr int kNearnesses = kMostNearness + 1;
      std::size_t near_low[kNearnesses] = {}, near_high[kNearnesses] = {},
                  near_either[kNearnesses] = {};
      const auto count_row = [&](std::int32_t j, const RowSums& sums) {
        lay_row(j, p);
        const std::int64_t low = std::max(m - sums.greatest_before, sums.least);
        const std::int64_t high = std::min(m - sums.least_before, sums.greatest);
        const int to_low = doublings_above(std::min<std::int64_t>(low - sums.least, kMostWidth));
        const int to_high =
            doublings_above(std::min<std::int64_t>(sums.greatest - high, kMostWidth));
        nearness.push_back(static_cast<std::uint8_t>(to_low | to_high << 4));
        ++near_low[to_low];
        ++near_high[to_high];
        ++near_either[std::min(to_low, to_high)];
      };
      const std::int32_t first_row = std::max(2, kept.first);
      if (first_row <= kept.last && !kept_counts.rows_at_hand(first_row, kept.last, count_row))
        descents += for_each_row(sides, k, first_row, kept.last, count_row);
      for (int d = 1; d < kNearnesses; ++d) {
        near_low[d] += near_low[d - 1];
        near_high[d] += near_high[d - 1];
        near_either[d] += near_either[d - 1];
      }
      for (int c = 0; c < kScales; ++c) {
        const int d = doublings_above(widths[c] - 1);
        // The first word of the first edge is in the row.
        edge_words[c] += (near_low[d] + near_high[d]) * static_cast<std::size_t>(widths[c] / 64) -
                         near_either[d];
      }
      // Whether the rows of p..n still fit at each scale, with the build's
      // two columns of edges; all grow as p goes down.
      bool any = false;
      for (int c = 0; c < kScales; ++c) {
        if (!fitting[c])
          continue;
        const std::size_t words = static_cast<std::size_t>(widths[c] / 64);
        const std::size_t column =
            kept.first <= kept.last ? static_cast<std::size_t>(kept.last - kept.first + 1) * words
                                    : 0;
        column_words[c] = std::max(column_words[c], column);
        built_words[c] += column;
        const std::size_t bytes =
            fixed_for(rows) + (edge_words[c] + 2 * 2 * column_words[c]) * sizeof(std::uint64_t);
        fitting[c] = bytes <= budget && edge_words[c] < kNoEdge &&
                     built_words[c] * 2 * 2 <= kMostWork;
        if (fitting[c]) {
          fits_from[c] = p;
          kept_words[c] = edge_words[c];
        }
        any = any || fitting[c];
      }
      if (!any)
        break;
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
  n_ = n;
  k_ = k;
  first_position_ = fits_from[scale];
  width_at_.assign(positions, 0);
  for (std::int32_t p = first_position_; p <= n; ++p)
    width_at_[static_cast<std::size_t>(p)] =
        static_cast<std::uint16_t>(width_at_scale(largest, scale, n - p + 1, most_width));
  width_at_[positions - 1] = width_at_[static_cast<std::size_t>(n)];

  // The layout: the rows of j from the first to the last of p0..n where j
  // is laid out, empty ones between.  At p0 itself those of the slots
  // before it are not: the sum bounds answer there.
  first_laid[static_cast<std::size_t>(first_position_)] =
      std::max(2, first_kept[static_cast<std::size_t>(first_position_)]);
  last_laid[static_cast<std::size_t>(first_position_)] =
      last_kept[static_cast<std::size_t>(first_position_)];
  row_from_.assign(counts, 1);
  row_to_.assign(counts, 0);
  std::size_t widest = 1;  // words of a column
  for (std::int32_t p = n + 1; p >= first_position_; --p) {
    const auto at = static_cast<std::size_t>(p);
    if (cancelled()) {
      clear();
      return false;
    }
    if (first_kept[at] <= last_kept[at])
      widest = std::max(widest, static_cast<std::size_t>(last_kept[at] - first_kept[at] + 1) *
                                    static_cast<std::size_t>(width_at_[at] / 64));
    if (p > n)
      continue;
    for (std::int32_t j = first_laid[at]; j <= last_laid[at]; ++j) {
      if (row_to_[static_cast<std::size_t>(j)] == 0)
        row_to_[static_cast<std::size_t>(j)] = p;
      row_from_[static_cast<std::size_t>(j)] = p;
    }
  }
  row_start_.assign(counts, 0);
  std::size_t rows = 0;
  for (std::int32_t j = 2; j <= k; ++j) {
    const auto at = static_cast<std::size_t>(j);
    row_start_[at] = rows;
    if (row_from_[at] <= row_to_[at])
      rows += static_cast<std::size_t>(row_to_[at] - row_from_[at] + 1);
  }
  // An empty row: no sum lies between its L and G.
  const Row empty_row{1, 0, 0, kNoEdge, kNoEdge};
  rows_.assign(rows, empty_row);
  // The edges go into bits_ in the order of the rows, so that the walk,
  // trying position after position, reads them one after the other too:
  // each count has its share, handed out from its end down as the second
  // pass goes from p = n down.  Edges of one kind are built only from the
  // least position where a row keeps one on: no row before needs them.
  // Which edges a row keeps, from its nearness: here and in the second
  // pass, which meets the rows kept in the same order.
  const auto keeps_low = [&](std::uint8_t near, int doublings) {
    return (near & 15) <= doublings;
  };
  const auto keeps_high = [&](std::uint8_t near, int doublings) {
    return (near >> 4) <= doublings;
  };
  std::vector<std::size_t> share_end(counts, 0);
  std::size_t next_near = 0;
  std::int32_t lows_from = n + 1, highs_from = n + 1;
  for (std::int32_t p = n; p >= first_position_; --p) {
    const auto at = static_cast<std::size_t>(p);
    if (cancelled(static_cast<std::uint64_t>(std::max(0, last_kept[at] - first_kept[at] + 1)))) {
      clear();
      return false;
    }
    const int doublings = doublings_above(width(p) - 1);
    const auto words = static_cast<std::size_t>(width(p) / 64);
    for (std::int32_t j = std::max(2, first_kept[at]); j <= last_kept[at]; ++j) {
      const std::uint8_t near = nearness[next_near++];
      const bool keep_low = keeps_low(near, doublings), keep_high = keeps_high(near, doublings);
      if (keep_low)
        lows_from = p;
      if (keep_high)
        highs_from = p;
      stats_.low_edges += keep_low;
      stats_.high_edges += keep_high;
      if (keep_low || keep_high)
        share_end[static_cast<std::size_t>(j)] += (keep_low + keep_high) * words - 1;
    }
  }
  next_near = 0;
  std::size_t next_word = 0;
  for (std::size_t j = 0; j < counts; ++j) {
    next_word += share_end[j];
    share_end[j] = next_word;
  }
  assert(next_word == kept_words[scale]);
  bits_.assign(kept_words[scale], 0);
  stats_.rows = rows_.size();
  stats_.narrowest = width(first_position_);
  stats_.widest = width(n);

  // Second pass: the sums and the edges, column by column, from p = n + 1
  // (the empty choice alone) down to p0.  A row's edges are the OR of its
  // children's, the two rows of p + 1 it comes from, where they are kept;
  // the rows of column p are j - first_kept[p] there, W(p) / 64 words each.
  std::vector<std::uint64_t> low_below(widest), high_below(widest), low_here(widest),
      high_here(widest);
  std::vector<std::int64_t> least_below(counts), greatest_below(counts),
      least_here(counts), greatest_here(counts);
  low_below[0] = high_below[0] = 1;
  least_below[0] = greatest_below[0] = 0;
  // The rows of a block of columns, each column's laid rows side by side:
  // put in their places count by count, each count's rows of the block one
  // after the other, instead of one cache line each as they are made.
  std::vector<Row> block;
  block.reserve(std::min(rows_.size(), kBlockRows) + counts);
  std::vector<std::size_t> column_at;  // by p_high - p, where column p starts
  std::int32_t block_high = n;
  const auto put_block = [&](std::int32_t block_low) {
    std::int32_t lowest = k + 1, highest = 1;
    for (std::int32_t p = block_low; p <= block_high; ++p) {
      lowest = std::min(lowest, first_laid[static_cast<std::size_t>(p)]);
      highest = std::max(highest, last_laid[static_cast<std::size_t>(p)]);
    }
    for (std::int32_t j = lowest; j <= highest; ++j)
      for (std::int32_t p = block_low; p <= block_high; ++p) {
        const auto at = static_cast<std::size_t>(p);
        if (j >= first_laid[at] && j <= last_laid[at])
          rows_[row_at(p, j)] = block[column_at[static_cast<std::size_t>(block_high - p)] +
                                      static_cast<std::size_t>(j - first_laid[at])];
      }
    block.clear();
    column_at.clear();
  };
  Sides sides(x, n, largest);
  for (std::int32_t p = n; p >= first_position_; --p) {
    const auto at = static_cast<std::size_t>(p);
    const std::size_t laid = first_laid[at] <= last_laid[at]
                                 ? static_cast<std::size_t>(last_laid[at] - first_laid[at] + 1)
                                 : 0;
    if (cancelled(laid)) {
      clear();
      return false;
    }
    if (p < n)
      sides.move_down(x[static_cast<std::size_t>(p)]);
    if (!block.empty() && block.size() + laid > block.capacity()) {
      put_block(p + 1);
      block_high = p;
    }
    column_at.push_back(block.size());
    block.resize(block.size() + laid, empty_row);
    const std::int64_t value = x[static_cast<std::size_t>(p)];
    const std::int32_t first = first_kept[at], last = last_kept[at];
    const std::int32_t below_first = first_kept[at + 1], below_last = last_kept[at + 1];
    // The children's edges are at least as wide: only their first words
    // are read.
    const auto words = static_cast<std::size_t>(width(p) / 64);
    const auto below_words = static_cast<std::size_t>(width_at_[at + 1] / 64);
    const auto width_words = static_cast<std::int64_t>(words);
    const int doublings = doublings_above(width(p) - 1);
    // The rows kept, and those laid out for their L and G only.
    std::int32_t from = first, to = last;
    if (first_laid[at] <= last_laid[at]) {
      from = first <= last ? std::min(first, first_laid[at]) : first_laid[at];
      to = first <= last ? std::max(last, last_laid[at]) : last_laid[at];
    }
    const bool lows = p >= lows_from, highs = p >= highs_from;
    if (first <= last) {
      const auto column =
          static_cast<std::ptrdiff_t>(static_cast<std::size_t>(last - first + 1) * words);
      if (lows)
        std::fill(low_here.begin(), low_here.begin() + column, 0);
      if (highs)
        std::fill(high_here.begin(), high_here.begin() + column, 0);
    }
    if (from <= to) {
      for_each_row(sides, k, from, to, [&](std::int32_t j, const RowSums& sums) {
        const auto laid_row = [&]() -> Row& {
          return block[column_at.back() + static_cast<std::size_t>(j - first_laid[at])];
        };
        if (j < first || j > last) {
          if (j >= 2) {
            Row& row = laid_row();
            row.least = sums.least;
            row.greatest = sums.greatest;
          }
          return;
        }
        const auto here = static_cast<std::size_t>(j - first);
        least_here[here] = sums.least;
        greatest_here[here] = sums.greatest;
        std::uint64_t* low = low_here.data() + here * words;
        std::uint64_t* high = high_here.data() + here * words;
        if (j == 0) {
          low[0] = high[0] = 1;
          return;
        }
        if (j - 1 >= below_first && j - 1 <= below_last) {  // with x[p]
          const auto fewer = static_cast<std::size_t>(j - 1 - below_first);
          if (lows)
            or_shifted_up(low, low_below.data() + fewer * below_words,
                          least_below[fewer] + value - sums.least, width_words);
          if (highs)
            or_shifted_up(high, high_below.data() + fewer * below_words,
                          sums.greatest - greatest_below[fewer] - value, width_words);
        }
        if (j >= below_first && j <= below_last) {  // without
          const auto same = static_cast<std::size_t>(j - below_first);
          if (lows)
            or_shifted_up(low, low_below.data() + same * below_words,
                          least_below[same] - sums.least, width_words);
          if (highs)
            or_shifted_up(high, high_below.data() + same * below_words,
                          sums.greatest - greatest_below[same], width_words);
        }
        if (j < 2)
          return;
        Row& row = laid_row();
        row.least = sums.least;
        row.greatest = sums.greatest;
        ++stats_.kept;
        const std::uint8_t near = nearness[next_near++];
        const bool keep_low = keeps_low(near, doublings), keep_high = keeps_high(near, doublings);
        if (keep_low || keep_high) {
          std::size_t& end = share_end[static_cast<std::size_t>(j)];
          end -= (keep_low + keep_high) * words - 1;
          row.low_at = keep_low ? static_cast<std::uint32_t>(end) : kNoEdge;
          row.high_at = keep_high ? static_cast<std::uint32_t>(end + (keep_low ? words - 1 : 0))
                                  : kNoEdge;
        }
        const auto into = [&](std::uint32_t word) {
          return bits_.begin() + static_cast<std::ptrdiff_t>(word);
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
      });
    }
    std::swap(low_below, low_here);
    std::swap(high_below, high_here);
    std::swap(least_below, least_here);
    std::swap(greatest_below, greatest_here);
  }
  put_block(first_position_);
  stats_.build_peak = fixed_for(rows_.size()) +
                      (bits_.size() + 4 * widest) * sizeof(std::uint64_t);
  return true;
}
