// The least and greatest sum of j values among positions p..n for every
// row the walk can ask, and which sums close to them the row reaches.
#pragma once

#include "search/build_stop.h"
#include "search/tuning.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// Row (p, j) is the set R(p, j) of sums that j values among positions p..n
// make; L(p, j) and G(p, j) are its least and greatest.  Near them a row
// has holes (the least sum is one choice; the next ones need a swap of a
// chosen value for a larger one), while further inside it is dense.  So
// each row keeps its two edges: which of L .. L + W - 1 it reaches (bit b:
// L + b) and which of G - W + 1 .. G (bit b: G - b).  Built from p = n down:
//   R(p, j) = R(p+1, j)  U  (R(p+1, j-1) + x[p]),
//   L(p, j) = min(L(p+1, j), L(p+1, j-1) + x[p]),  and G alike with max;
// a sum of (p, j) below L(p, j) + W comes from a child's sum below that
// child's own L + W, so the low edge is the OR of the children's low edges
// shifted by their L's offset from L(p, j), bits past W dropped: exact.
// The same at the top.
//
// The walk asks row (p, j) only for j >= k - p + 1 (k - j values chosen
// among 1..p-1) and for sums in its window [m - G', m - L'], G' and L'
// being the greatest and least sum of k - j values among 1..p-1.  A row
// whose window misses [L, G] is never asked a sum it makes, so only the
// rows of counts j with L' + L <= m <= G' + G are kept.  L' + L is convex
// in j (both add up sorted values) and G' + G concave: at each position
// those counts are an interval, found by a few searches on the two trees
// of values before and after it, and near either end of the sums it is a
// narrow one.  Leaving out the rest keeps the build exact where it is
// asked: a sum in a kept row's window that a child makes lies in the
// child's window too, so that child is kept; a child left out makes none
// of them.  The rows a kept slot asks for its bounds, (p + 1, j - 1) for
// (p, j), keep their L and G as well.  An edge that its window does not
// reach is not kept either.
//
// How far the holes reach depends on how many positions are left: with
// N = n - p + 1 values spread over 1..max, the values next to the j-th
// least are about max / N apart, and a sum that far above L already needs
// a swap.  So each column p has its own width W(p), a power of two
// kLeastWidth..kMostWidth near c * max / N: wide where few positions are
// left, narrow where many are.  W never grows as p goes down, so a row's
// edge is always built from children's edges at least as wide.  A first
// pass finds, for every row, how close its window comes to either edge,
// and the largest scale c whose edges fit is chosen before any bit is
// built.
//
// When the rows of every position do not fit (memory, a cap on the rows or
// on the build's work), only the rows of the last positions p0..n are
// kept, p0 as small as they allow: with few positions left the gaps
// between values are large and the edges hold most holes, while further
// up the walk has the sum bounds.  Both passes work from p = n down, so
// p0 is where the first pass finds that no width fits any more.
//
// reach() is exact within W of either edge, for the sums the walk may ask,
// and says maybe further inside: a necessary condition only, like the sum
// bounds, but with many fewer branches that come to nothing.
class EdgeRows {
 public:
  static constexpr std::int32_t kLeastWidth = tuning::kEdgesLeastWidth,
                                kMostWidth = tuning::kEdgesMostWidth;

  EdgeRows() = default;

  // Builds the rows of 2..k values at positions p0..n within `budget`
  // bytes (the build's own columns included), p0 as small as fits, and
  // returns true; or holds nothing and returns false when not even the
  // edges of kLeastWidth of the last position fit, or would take long to
  // build.  Gives up too, soon after `stop` (if given) is requested.  Edges
  // are at most `most_width` wide (for the tests: kLeastWidth makes every
  // column as narrow as can be).  `x` holds positions 1..n; requires
  // k >= 2.
  bool build(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k, std::int32_t m,
             std::size_t budget, BuildStop* stop = nullptr,
             std::int32_t most_width = kMostWidth);

  bool built() const { return !width_at_.empty(); }
  // W(p), for the positions the rows cover.
  std::int32_t width(std::int32_t p) const { return width_at_[static_cast<std::size_t>(p)]; }
  // p0: the rows are those of positions p0..n (1 when all fit).
  std::int32_t first_position() const { return first_position_; }
  bool covers(std::int32_t p) const { return built() && p >= first_position_; }

  // Whether j values among positions p..n add up to `sum`: surely not,
  // surely (within the edges), or maybe (inside them, and before p0).  For
  // 2 <= j, k - j <= p - 1 and a sum in the row's window; outside it a
  // sum made may be refused.
  enum class Reach : std::uint8_t { no, yes, maybe };
  Reach reach(std::int32_t p, std::int32_t j, std::int64_t sum) const {
    if (j > n_ - p + 1)
      return Reach::no;
    if (p < first_position_ || j < std::max(2, k_ - p + 1))  // not kept: no row to say no
      return Reach::maybe;
    const auto at = static_cast<std::size_t>(j);
    if (p < row_from_[at] || p > row_to_[at])  // its window is empty
      return Reach::no;
    const Row& row = rows_[row_start_[at] + static_cast<std::size_t>(p - row_from_[at])];
    if (sum < row.least || sum > row.greatest)  // an empty window, or outside [L, G]
      return Reach::no;
    const std::int64_t width = width_at_[static_cast<std::size_t>(p)];
    if (sum - row.least < width && row.low_at != kNoEdge)
      return first_edge_bit(row, sum - row.least) ? Reach::yes : Reach::no;
    if (row.greatest - sum < width && row.high_at != kNoEdge) {
      const std::int64_t b = row.greatest - sum;
      const bool made = row.low_at == kNoEdge ? first_edge_bit(row, b) : bit(row.high_at, b);
      return made ? Reach::yes : Reach::no;
    }
    return Reach::maybe;
  }
  // Whether they may: exact within the edges, yes inside them.
  bool contains(std::int32_t p, std::int32_t j, std::int64_t sum) const {
    return reach(p, j, sum) != Reach::no;
  }

  // L(p, j) and G(p, j), for the rows that holds(p, j).
  std::int64_t least(std::int32_t p, std::int32_t j) const { return rows_[row_at(p, j)].least; }
  std::int64_t greatest(std::int32_t p, std::int32_t j) const {
    return rows_[row_at(p, j)].greatest;
  }
  // Whether least() and greatest() answer for row (p, j): a row kept, or
  // one a slot kept at p - 1 asks for its bounds.
  bool holds(std::int32_t p, std::int32_t j) const {
    std::int64_t least = 0, greatest = 0;
    return sums(p, j, least, greatest);
  }
  // holds(p, j), and then L(p, j) and G(p, j) with it, from one look-up.
  bool sums(std::int32_t p, std::int32_t j, std::int64_t& least, std::int64_t& greatest) const {
    if (!built() || p < first_position_ || j < 2 || j > k_)
      return false;
    const auto at = static_cast<std::size_t>(j);
    if (p < row_from_[at] || p > row_to_[at])
      return false;
    const Row& row = rows_[row_at(p, j)];
    if (row.least > row.greatest)
      return false;
    least = row.least;
    greatest = row.greatest;
    return true;
  }

  // What the rows hold, for the benchmark: `rows` counts the rows laid
  // out, `kept` those of them whose window is not empty.
  struct Stats {
    std::size_t rows = 0, kept = 0, low_edges = 0, high_edges = 0, build_peak = 0;
    std::int32_t narrowest = 0, widest = 0;  // W(p0) and W(n)
  };
  const Stats& stats() const { return stats_; }
  std::size_t bytes() const {
    return rows_.capacity() * sizeof(Row) + bits_.capacity() * sizeof(std::uint64_t) +
           row_start_.capacity() * sizeof(std::size_t) +
           (row_from_.capacity() + row_to_.capacity()) * sizeof(std::int32_t) +
           width_at_.capacity() * sizeof(std::uint16_t);
  }

 private:
  static constexpr std::uint32_t kNoEdge = 0xFFFFFFFFu;

  // The rows of j values, at positions row_from_[j] .. row_to_[j] (the
  // first and last of p0..n where row (p, j) is laid out: kept, or asked
  // for its bounds), lie side by side from row_start_[j]: the walk asks
  // them so as it tries position after position.  A position in between
  // where it is not has an empty row.
  std::size_t row_at(std::int32_t p, std::int32_t j) const {
    const auto at = static_cast<std::size_t>(j);
    return row_start_[at] + static_cast<std::size_t>(p - row_from_[at]);
  }
  bool bit(std::uint32_t word, std::int64_t b) const {
    return (bits_[word + static_cast<std::size_t>(b / 64)] >> (b % 64)) & 1;
  }
  void clear();

  std::int32_t n_ = 0, k_ = 0, first_position_ = 1;
  // A row keeps the first word of its first edge (the low one if it has
  // it, else the high one) in itself: most look-ups are close to an edge,
  // and then the row alone answers, a single cache line.  Rows of 64-sum
  // edges with one edge take no word elsewhere at all.
  struct Row {
    std::int64_t least, greatest;  // L(p, j) and G(p, j)
    std::uint64_t first;           // bits 0..63 of the first edge
    // Where each edge's words go on in bits_ (for the first edge, from its
    // second word), or kNoEdge where the walk never asks near it.
    std::uint32_t low_at, high_at;
  };
  static_assert(sizeof(Row) == 32, "two rows to a cache line, none across two");
  bool first_edge_bit(const Row& row, std::int64_t b) const {
    if (b < 64)
      return (row.first >> b) & 1;
    return bit(row.low_at != kNoEdge ? row.low_at : row.high_at, b - 64);
  }
  std::vector<Row> rows_;
  std::vector<std::size_t> row_start_;             // by j, 2..k
  std::vector<std::int32_t> row_from_, row_to_;  // by j, 2..k; from > to: none
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint16_t> width_at_;  // W(p) by position, p0..n; empty until built
  static_assert(kMostWidth <= std::numeric_limits<std::uint16_t>::max(), "W(p) in 16 bits");
  Stats stats_;
};
