// What a search builds, in which order and with how much memory, worked out
// once before anything is built.  The shares of the budget and the caps on
// work are applied here and nowhere else; the numbers come from tuning.h.
//
// The walk's own arrays and blocks come first: the run needs them.  Then the
// helpers, each within its share of the whole budget: the last positions
// (always), the min/max pyramid, the positions by value, and where the full
// table is not quickly had, the dead-end table and the memo of the sum
// bounds.  What they leave goes to the exact rows, tried in the order of
// `attempts` until one is built (a build may find that it does not fit, or
// no memory): the full table while it is quick, else the windows beside the
// walk (or, with that switched off, the windows or the table before it),
// and last the edges or the sum bounds, which always come.
#pragma once

#include "search/tuning.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

// What the plan needs to know of the sample and the question.
struct SampleSummary {
  std::int32_t n = 0;  // the positions the walk goes over
  std::int32_t k = 0, m = 0;
  std::int32_t largest_value = 1;
  // The target lies within kTableNearFifths fifths of the range of sums
  // from either end.
  bool table_near_end = true;
  // Taken before the structures: the walk's arrays and blocks, and the
  // kept positions.
  std::size_t walk_bytes = 0, kept_bytes = 0;
  // The small table of last starts, for the counts whose table is small
  // and quick to build: how many (0: none), what it takes and the word
  // steps of its build.
  std::int32_t few_starts_counts = 0;
  std::size_t few_starts_bytes = 0, few_starts_work = 0;
  // The pairs of positions whose sums the last two slots may be asked for,
  // and those sums.
  std::uint64_t pairs = 0;
  std::int64_t pair_low = 0, pair_high = -1;
  // With three terms, how many positions have a value that asks for one of
  // those sums (m less the sum); -1 with more terms, where each pair serves
  // many choices of the values before it.
  std::int64_t pair_askers = -1;
  // What the full table takes, its rows cut to the sums they may be asked
  // about; SIZE_MAX where that is more than the table could be given.
  std::size_t table_bytes = std::numeric_limits<std::size_t>::max();
  bool table_whole = false;  // its rows kept whole, up to m
};

// One way to get the exact rows (or, last, the bounds).
enum class RowsAttempt : std::uint8_t {
  pairs,          // none: with three terms the pairs' structures find every line
  starts,         // the small table of last starts, where it holds every count asked
  table,          // the full reach table
  beside,         // the windows on a thread beside the walk, the edges first
  windows_whole,  // the windows before the walk, taken only if they hold every value
  windows,        // the windows before the walk, of as many values as fit
  edges,          // the edges where they fit, else the sum bounds
};

struct SearchPlan {
  std::size_t memory_budget = 0;
  std::int32_t most_window_values = std::numeric_limits<std::int32_t>::max();
  SearchSwitches switches;

  // The helpers.
  bool pyramid = false, by_value = false, pairs = false;
  bool pair_starts = false;
  std::size_t dead_ends_room = 0;  // what the dead-end table is made in; 0: none
  std::size_t memo_entries = 0;    // 0: no memo
  bool wavelet = false;            // the sum bounds from the wavelet matrix, else the tree
  bool follow = false;             // the memo follows rows in the wavelet matrix
  bool near_ends = false;          // the sums next to either end, with the wavelet matrix
  bool few_starts = false;         // the small table of last starts, before the walk
  std::int32_t few_starts_counts = 0;  // and its counts, as the summary says

  // The exact rows: the first of `attempts` that is built is taken.
  std::array<RowsAttempt, 6> attempts{};
  std::int32_t attempt_count = 0;
  // What the table takes; what the rows may take in all (the table, the
  // windows built before the walk, the edges after them); and beside the
  // walk, what the rows and, first, the edges may take there.
  std::size_t table_bytes = 0, rows_budget = 0;
  bool table_whole = false;  // the table's rows kept whole, not cut to their bands
  std::size_t beside_budget = 0, beside_edges_budget = 0;
  // The last starts of every count read off the windows take at most this.
  std::size_t all_starts_bytes = 0;

  // The bytes the sum bounds take (with the memo's followed rows).
  std::size_t sum_bounds_bytes = 0;
};

SearchPlan make_plan(const SampleSummary& sample, const SearchOptions& options);

// With three terms a pair makes a line with each position before it whose
// value asks for its sum: on average a third of the askers of a sum.
// Whether that is a line for every kPairsPerLine pairs or more, given the
// askers (-1: more terms, where each pair serves many) and the sums.
inline bool pairs_make_lines(std::int64_t askers, std::int64_t sums) {
  return askers < 0 || askers * tuning::kPairsPerLine >= 3 * sums;
}

// Whether a few dozen positions meet in the middle (halves.h): where the
// choices the halves go through take fewer steps than the rows of sums the
// walk would otherwise build (for each of n positions the rows of 1..k' - 1
// values, k' the lesser of k and n - k, each a word for 64 sums up to k'
// times the largest value, and the structures by value), and fit the
// budget; and (if asked) what they take.
bool halves_pay(const std::int32_t* x, std::int32_t n, std::int32_t k, std::int64_t m,
                std::int32_t largest_value, std::size_t budget, std::size_t* bytes = nullptr);
