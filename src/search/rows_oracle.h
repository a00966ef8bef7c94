// The one thing the walk asks about the rows: whether j values among
// positions p..n can add up to a rest, and between which sums such a rest
// must lie.  Behind it sit an exact part (the full table, or the windows of
// 2..J values) and a part that may only say maybe (the edges, exact near
// either end of the sums, and the sum bounds with the hole next to them).
// The walk has no kinds of pruning of its own.
//
// Row (p, j) answers for every sum the walk can ask: k - j values are
// chosen among 1..p-1.  Rows of one value are the last positions' (exact),
// rows of a few values the last starts' (exact, and they say the last
// position from which j values make the sum).
#pragma once

#include "search/bounds_memo.h"
#include "search/dead_ends.h"
#include "search/edge_rows.h"
#include "search/last_starts.h"
#include "search/near_ends.h"
#include "search/reach_table.h"
#include "search/wavelet_matrix.h"
#include "search/tuning.h"
#include "search/value_counts.h"
#include "search/value_positions.h"
#include "search/window_rows.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// How exact the rows are: the walk is compiled for each.
enum class Exactness {
  table,    // every row exact
  windows,  // rows of 2..J values exact, the edges or the sum bounds above
  bounds,   // the edges and the sum bounds alone
};

// A slot whose rest is the least (greatest) sum of the j values left takes
// every value below (above) `value` and `need` of the `left` copies of it.
// A rest `need` above the least sum (below the greatest), at most the near
// ends' width away, is near that end: every line below takes every value
// further than `need` below (above) `value` and none further than that
// above (below) it.
struct TightEnd {
  enum Kind : std::int8_t { none = 0, low = 1, high = 2, near_low = 3, near_high = 4 };
  Kind kind = none;
  std::int32_t value = 0, need = 0, left = 0;
};

template <Exactness kind>
class RowsOracle {
 public:
  using Reach = EdgeRows::Reach;

  // What the oracle reads; the pointers may be null where a part is not
  // built, and the edges, the windows and the last starts of every count may
  // come later, from the build beside the walk (take()).
  struct Parts {
    const std::int32_t* x = nullptr;
    std::int32_t n = 0, k = 0;
    std::int64_t least_value = 1, largest_value = 1;
    const ReachTable* table = nullptr;
    const LastPositions* last = nullptr;
    const LastStarts* starts = nullptr;
    const WaveletMatrix* wavelet = nullptr;
    ValueCounts* tree = nullptr;  // the values of positions cursor..n
    std::int32_t cursor = 1;
    BoundsMemo* memo = nullptr;
    DeadEnds* dead_ends = nullptr;
    const EdgeRows* edges = nullptr;
    const WindowRows* windows = nullptr;
    NearEnds* near_ends = nullptr;  // with the wavelet matrix only
    SearchSwitches switches;
  };

  explicit RowsOracle(const Parts& parts)
      : x_(parts.x),
        n_(parts.n),
        k_(parts.k),
        least_value_(parts.least_value),
        largest_value_(parts.largest_value),
        table_(parts.table),
        table_sums_(parts.switches.table_sums && parts.table != nullptr &&
                    parts.table->in_bands()),
        last_(parts.last),
        starts_(parts.starts),
        few_values_(parts.starts != nullptr ? parts.starts->most_values() : 0),
        wavelet_(parts.wavelet),
        tree_(parts.tree),
        cursor_(parts.cursor),
        memo_(parts.memo),
        dead_ends_(parts.dead_ends),
        edges_(parts.edges),
        windows_(parts.windows),
        window_values_(parts.windows != nullptr ? parts.windows->most_values() : 1),
        bounds_(parts.wavelet != nullptr || parts.tree != nullptr),
        hole_(parts.switches.hole),
        edges_first_(parts.switches.edges_first),
        use_mean_(parts.switches.mean && parts.wavelet != nullptr),
        tight_slots_(parts.switches.tight),
        near_ends_(parts.near_ends) {}

  // --- What the walk asks -------------------------------------------------

  // Whether j >= 1 values among positions p..n add up to `rest`: exactly,
  // but from the edges or the sum bounds a yes may be only a maybe.
  Reach reach(std::int32_t p, std::int32_t j, std::int64_t rest) {
    if (j <= few_values_)
      return surely(starts_->holds_from(p, j, rest));
    if (j == 1)
      return surely(last_->holds_from(p, rest));
    // The rows of the last positions, where a table of them has come.
    if (last_rows_ != nullptr && j <= last_rows_->most_values() &&
        p >= last_rows_->first_position())
      return surely(last_rows_->holds_from(p, j, rest));
    if constexpr (kind == Exactness::table) {
      // With no table the last starts hold every count but that of the
      // first slot's one question, left open.
      if (table_->empty())
        return Reach::maybe;
      return surely(rest >= 0 && table_->contains(p, j, rest));
    } else {
      if (kind == Exactness::windows && j <= window_values_) {
        // Within their width of either end the edges answer exactly with
        // a look-up or two, where a row of the windows kept as runs is a
        // binary search: near either end of the sums the edges come first.
        if (edges_first_ && edges_ != nullptr && edges_->covers(p)) {
          if (++edge_asks_ == tuning::kEdgeAsks) {
            edges_near_ = edge_answers_ >= tuning::kEdgeAsks / 8 * tuning::kEdgesNearEighths;
            edge_asks_ = edge_answers_ = 0;
          }
          const Reach said = edges_->reach(p, j, rest);
          if (said != Reach::maybe) {
            ++edge_answers_;
            return said;
          }
        }
        return surely(windows_->contains(p, j, rest));
      }
      if (edges_ != nullptr && (!bounds_ || edges_->covers(p))) {
        const Reach said = edges_->reach(p, j, rest);
        // Past an edge's width the near ends may still answer.
        if (said != Reach::maybe || near_ends_ == nullptr || j >= n_ - p + 1 ||
            !edges_->holds(p, j))
          return said;
        const std::int64_t above = rest - edges_->least(p, j);
        const std::int64_t below = edges_->greatest(p, j) - rest;
        if (above > 0 && above <= near_ends_->widest())
          return near_least(p, j, static_cast<std::int32_t>(above));
        if (below > 0 && below <= near_ends_->widest())
          return near_greatest(p, j, static_cast<std::int32_t>(below));
        return Reach::maybe;
      }
      // Next to the least sum, the j smallest values, the sums have a hole:
      // any other choice swaps a chosen value for a larger one left out,
      // which adds at least the gap between the j-th and the (j+1)-th
      // smallest.  At the top likewise.
      const std::int32_t count = n_ - p + 1;
      if (j > count)
        return Reach::no;
      const std::int64_t widest_gap = largest_value_ - least_value_;
      if (!use_mean_ || rest < j * wavelet_->mean_up(p)) {
        const std::int64_t above = rest - bound_least(p, j);
        if (above < 0 || (hole_ && above > 0 && above < widest_gap && j < count &&
                          above < gap_above_least(p, j)))
          return Reach::no;
        if (near_ends_ != nullptr && above > 0 && above <= near_ends_->widest() && j < count) {
          const Reach said = near_least(p, j, static_cast<std::int32_t>(above));
          if (said != Reach::maybe)
            return said;
        }
      }
      if (!use_mean_ || rest > j * wavelet_->mean_down(p)) {
        const std::int64_t below = bound_greatest(p, j) - rest;
        if (below < 0 || (hole_ && below > 0 && below < widest_gap && j < count &&
                          below < gap_below_greatest(p, j, count)))
          return Reach::no;
        // The j greatest leave out the count - j smallest, whose last value
        // is the threshold.
        if (near_ends_ != nullptr && below > 0 && below <= near_ends_->widest() && j < count)
          return near_greatest(p, j, static_cast<std::int32_t>(below));
      }
      return Reach::maybe;
    }
  }
  bool can_make(std::int32_t p, std::int32_t j, std::int64_t rest) {
    return reach(p, j, rest) != Reach::no;
  }

  // Whether the slot may take position p and leave j >= 1 values from p + 1
  // on to make `rest`: the next slot's top (at most `ceiling`), or 0.  A
  // maybe that came to nothing before is a no.
  std::int32_t admits(std::int32_t p, std::int32_t j, std::int64_t rest, std::int32_t ceiling) {
    if (j <= few_values_) {
      const std::int32_t top = starts_->last_start(j, rest);
      return top > p ? std::min(top, ceiling) : 0;
    }
    const Reach made = reach(p + 1, j, rest);
    if (made == Reach::yes)
      return ceiling;
    if (made == Reach::maybe) {
      if (dead_ends_ == nullptr || !dead_ends_->holds(p + 1, j, rest))
        return ceiling;
      ++skipped_;
    }
    return 0;
  }
  // A branch entered at (p, j, rest) came to nothing.
  void came_to_nothing(std::int32_t p, std::int32_t j, std::int64_t rest) {
    if (dead_ends_ != nullptr)
      dead_ends_->add(p, j, rest);
  }

  // A lower bound on the least sum of j values among positions p'..n for
  // every p' >= p, and an upper bound on the greatest, close enough for a
  // slot with `rest` to make: where even the mean leaves more than the
  // largest value for the slot (less than the least), any will do.  Both
  // come from one look-up of a row that holds them.
  struct SumRange {
    std::int64_t least, greatest;
  };
  SumRange sums_from(std::int32_t p, std::int32_t j, std::int64_t rest) {
    if constexpr (kind == Exactness::table) {
      // The table cut to bands knows each row's least and greatest sum,
      // which only close in as p grows; slots then pass over values too
      // large or too small without a look-up.
      if (table_sums_)
        return {table_->least(p, j), table_->greatest(p, j)};
      return {j * least_value_, j * largest_value_};
    } else {
      const SumRange any{j * least_value_, j * largest_value_};
      SumRange sums{0, std::numeric_limits<std::int64_t>::max()};
      if (kind == Exactness::windows && j <= window_values_) {
        if (edges_near_ && edges_->covers(p) && edges_->sums(p, j, sums.least, sums.greatest))
          return sums;
        windows_->sums(p, j, sums.least, sums.greatest);
        return {std::max(sums.least, any.least), std::min(sums.greatest, any.greatest)};
      }
      // The edges answer for the rows they hold.  A row they do not keep
      // has an empty window, but a later one may not: the sum bounds then,
      // if the walk has them.  Below the edges' first position the tree's
      // bound holds for every p' >= p, the edges' rows included.
      if (edges_ != nullptr && (!bounds_ || edges_->covers(p))) {
        if (edges_->sums(p, j, sums.least, sums.greatest))
          return sums;
        if (!bounds_)
          return any;
      }
      if (j > n_ - p + 1)
        return any;
      return {use_mean_ && rest - j * wavelet_->mean_up(p) >= largest_value_ ? any.least
                                                                             : bound_least(p, j),
              use_mean_ && rest - j * wavelet_->mean_down(p) <= least_value_
                  ? any.greatest
                  : bound_greatest(p, j)};
    }
  }

  // Whether a slot with j values to choose, not one of the last two, may
  // be tight (or near an end): where the wavelet matrix says which value is
  // the threshold, and the last starts do not answer its values; the
  // windows' rows do, but a tight slot takes its values with no look-up.
  bool may_be_tight(std::int32_t j) const {
    return kind != Exactness::table && tight_slots_ && wavelet_ != nullptr && j > few_values_;
  }
  // Where the rest that j values must make from position q on is the least
  // sum of j values among q..n (or the greatest): every line below then
  // takes every later value below v (above v) and `need` of the `left`
  // copies of v from q on.  Requires may_be_tight(j).
  TightEnd tight_end(std::int32_t q, std::int32_t j, std::int64_t rest) {
    TightEnd end;
    if constexpr (kind != Exactness::table) {
      // A row of the windows or the edges holds its least and greatest sum:
      // where the rest is neither, it is at no end.
      std::int64_t least = 0, greatest = 0;
      const bool known = exact_sums(q, j, least, greatest);
      if (known ? rest != least && rest != greatest
                : (kind == Exactness::windows && j <= window_values_) ||
                      (edges_ != nullptr && !bounds_))
        return end;
      const std::int32_t count = n_ - q + 1;
      // Else the sum bounds: the mean says which end the rest may be (both,
      // where it lies between j times the mean rounded down and up);
      // without it, both are tried.
      if (known ? rest == least
                : (!use_mean_ || rest <= j * wavelet_->mean_up(q)) && rest == bound_least(q, j)) {
        const WaveletMatrix::Smallest smallest = wavelet_->smallest(q, j);
        end = {TightEnd::low, smallest.value, smallest.taken, smallest.copies};
      } else if (known ? rest == greatest
                       : (!use_mean_ || rest >= j * wavelet_->mean_down(q)) &&
                             rest == bound_greatest(q, j)) {
        // The j greatest: all but the count - j smallest.
        const WaveletMatrix::Smallest others = wavelet_->smallest(q, count - j);
        end = {TightEnd::high, others.value, others.copies - others.taken, others.copies};
      }
    }
    return end;
  }

  // Where the rest that j values must make from q on is within the near
  // ends' width of either end, and not at it: which end, the value at the
  // threshold there and how far the rest is from the end.  Requires
  // may_be_tight(j).
  TightEnd near_end(std::int32_t q, std::int32_t j, std::int64_t rest) {
    TightEnd end;
    if constexpr (kind != Exactness::table) {
      const std::int32_t count = n_ - q + 1;
      if (near_ends_ == nullptr || j >= count)
        return end;
      // A row of the windows or the edges holds both ends; else the sum
      // bounds, at the end the mean says.
      std::int64_t least = 0, greatest = 0;
      const bool known = exact_sums(q, j, least, greatest);
      if (known || !use_mean_ || rest <= j * wavelet_->mean_up(q)) {
        const std::int64_t above = rest - (known ? least : bound_least(q, j));
        if (above > 0 && above <= near_ends_->widest())
          return {TightEnd::near_low, threshold_of_least(q, j).value,
                  static_cast<std::int32_t>(above), 0};
      }
      if (known || !use_mean_ || rest >= j * wavelet_->mean_down(q)) {
        const std::int64_t below = (known ? greatest : bound_greatest(q, j)) - rest;
        if (below > 0 && below <= near_ends_->widest())
          return {TightEnd::near_high, threshold_of_greatest(q, j).value,
                  static_cast<std::int32_t>(below), 0};
      }
    }
    return end;
  }

  // The counts whose rows the last starts answer, and the last position
  // from which j of them make `rest`.
  std::int32_t few_values() const { return few_values_; }
  std::int32_t last_start(std::int32_t j, std::int64_t rest) const {
    return starts_->last_start(j, rest);
  }
  // The most values an exact row is for: a slot with at most this many
  // values after it is entered only where a line follows.
  // With no table (the pairs alone), the last positions for one value.
  std::int32_t exact_values() const {
    if constexpr (kind == Exactness::table)
      return table_->empty() ? std::max(few_values_, 1) : k_;
    return window_values_;
  }

  // --- What the build beside the walk publishes ---------------------------

  void take_edges(const EdgeRows* edges) { edges_ = edges; }
  // Last starts built over the last positions only.
  void take_last_rows(const LastStarts* starts) { last_rows_ = starts; }
  void take_windows(const WindowRows* windows) {
    windows_ = windows;
    window_values_ = windows->most_values();
  }
  void take_starts(const LastStarts* starts) {
    starts_ = starts;
    few_values_ = starts->most_values();
  }

  std::uint64_t skipped() const { return skipped_; }
  std::int32_t cursor() const { return cursor_; }

 private:
  static Reach surely(bool yes) { return yes ? Reach::yes : Reach::no; }

  // The least and greatest sum of j values among positions q..n where a
  // row of the windows or of the edges holds them, from one look-up; false
  // where the sum bounds must say.
  bool exact_sums(std::int32_t q, std::int32_t j, std::int64_t& least, std::int64_t& greatest) {
    if (kind == Exactness::windows && j <= window_values_ && windows_->sums(q, j, least, greatest))
      return true;
    return edges_ != nullptr && (!bounds_ || edges_->covers(q)) &&
           edges_->sums(q, j, least, greatest);
  }

  // Moves the tree to hold the values of positions p..n.
  void move_to(std::int32_t p) {
    for (; cursor_ < p; ++cursor_)
      tree_->remove(x_[cursor_]);
    while (cursor_ > p)
      tree_->add(x_[--cursor_]);
  }
  // The sum bounds: the least and greatest sum of j <= n - p + 1 values
  // among positions p..n, from the memo, or else the wavelet matrix or the
  // tree.
  std::int64_t bound_least(std::int32_t p, std::int32_t j) {
    const auto look_up = [this](std::int32_t q, std::int32_t i) {
      if (wavelet_ != nullptr)
        return wavelet_->least(q, i);
      move_to(q);
      return tree_->least(i);
    };
    return memo_ == nullptr ? look_up(p, j) : memo_->least(p, j, look_up);
  }
  std::int64_t bound_greatest(std::int32_t p, std::int32_t j) {
    const auto look_up = [this](std::int32_t q, std::int32_t i) {
      if (wavelet_ != nullptr)
        return wavelet_->greatest(q, i);
      move_to(q);
      return tree_->greatest(i);
    };
    return memo_ == nullptr ? look_up(p, j) : memo_->greatest(p, j, look_up);
  }
  // Whether j < count values from p on make e more than their least sum
  // (less than their greatest): exactly where the near ends answer.
  Reach near_least(std::int32_t p, std::int32_t j, std::int32_t e) {
    const WaveletMatrix::Smallest v = threshold_of_least(p, j);
    if (!near_ends_->answers(v.value, e))
      return Reach::maybe;
    return surely(near_ends_->makes(p, v.value, v.taken, v.copies - v.taken, e));
  }
  Reach near_greatest(std::int32_t p, std::int32_t j, std::int32_t e) {
    const WaveletMatrix::Smallest v = threshold_of_greatest(p, j);
    if (!near_ends_->answers(v.value, e))
      return Reach::maybe;
    return surely(near_ends_->makes(p, v.value, v.taken, v.copies - v.taken, e));
  }
  // The j smallest values among positions p..n, and the count - j
  // smallest, for the sums next to either end.
  WaveletMatrix::Smallest threshold_of_least(std::int32_t p, std::int32_t j) {
    if (memo_ != nullptr && memo_->follows())
      return memo_->threshold_of_least(p, j);
    return wavelet_->smallest(p, j);
  }
  WaveletMatrix::Smallest threshold_of_greatest(std::int32_t p, std::int32_t j) {
    if (memo_ != nullptr && memo_->follows())
      return memo_->threshold_of_greatest(p, j);
    return wavelet_->smallest(p, n_ - p + 1 - j);
  }
  // The gap between the i-th and the (i+1)-th smallest value among
  // positions p..n, i < n - p + 1.
  std::int64_t look_up_gap(std::int32_t p, std::int32_t i) {
    if (wavelet_ != nullptr)
      return wavelet_->value_at(p, i + 1) - wavelet_->value_at(p, i);
    move_to(p);
    return tree_->value_at(i + 1) - tree_->value_at(i);
  }
  // Asked beside bound_least(p, j), and beside bound_greatest(p, j) of the
  // count values there.
  std::int64_t gap_above_least(std::int32_t p, std::int32_t j) {
    const auto look_up = [this](std::int32_t q, std::int32_t i) { return look_up_gap(q, i); };
    return memo_ == nullptr ? look_up(p, j) : memo_->gap_above_least(p, j, look_up);
  }
  std::int64_t gap_below_greatest(std::int32_t p, std::int32_t j, std::int32_t count) {
    const auto look_up = [this](std::int32_t q, std::int32_t i) { return look_up_gap(q, i); };
    return memo_ == nullptr ? look_up(p, count - j)
                            : memo_->gap_below_greatest(p, j, count, look_up);
  }

  // How often the edges answered the windows' rows: near either end of the
  // sums nearly always, in the middle seldom.  While they answer most, the
  // slots take their bounds from the edges too, whose rows the look-ups
  // that follow then find in the caches.
  const std::int32_t* x_;
  std::int32_t n_, k_;
  std::int64_t least_value_, largest_value_;
  const ReachTable* table_;
  bool table_sums_;  // the least and greatest sums of its rows bound the slots
  const LastPositions* last_;
  const LastStarts* starts_;
  std::int32_t few_values_;
  const WaveletMatrix* wavelet_;
  ValueCounts* tree_;
  std::int32_t cursor_;
  BoundsMemo* memo_;
  DeadEnds* dead_ends_;
  const EdgeRows* edges_;
  const WindowRows* windows_;
  std::int32_t window_values_;
  bool bounds_, hole_, edges_first_, use_mean_, tight_slots_;
  NearEnds* near_ends_;
  const LastStarts* last_rows_ = nullptr;
  std::uint32_t edge_asks_ = 0, edge_answers_ = 0;
  bool edges_near_ = false;
  std::uint64_t skipped_ = 0;
};
