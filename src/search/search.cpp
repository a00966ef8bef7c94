#include "search/search.h"

#include "common/format.h"
#include "search/line_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>

void write_sum_line(std::string& out, const std::int32_t* pos, std::int32_t k,
                    std::int32_t m) {
  for (std::int32_t i = 1; i < k; ++i)
    append_filled(out, "x[%2d] + ", {decimal(pos[i])});
  append_filled(out, "x[%2d] = %d\n", {decimal(pos[k]), decimal(m)});
}

namespace {

// The least and the greatest sum of j values of a sample, from its counts
// per value.
struct SumRange {
  std::int64_t least = 0, greatest = 0;
};

SumRange sum_range(const std::vector<std::int64_t>& count, std::int64_t j) {
  SumRange range;
  std::int64_t left = j;
  for (std::size_t v = 1; v < count.size() && left > 0; ++v) {
    const std::int64_t take = std::min(left, count[v]);
    range.least += take * static_cast<std::int64_t>(v);
    left -= take;
  }
  left = j;
  for (std::size_t v = count.size() - 1; v >= 1 && left > 0; --v) {
    const std::int64_t take = std::min(left, count[v]);
    range.greatest += take * static_cast<std::int64_t>(v);
    left -= take;
  }
  return range;
}

}  // namespace

CombinationSearch::CombinationSearch(const std::vector<std::int32_t>& x,
                                     const Parameters& parameters, const SearchOptions& options)
    : sample_(&x),
      n_(parameters.n),
      k_(parameters.k),
      m_(parameters.m),
      switches_(options.switches),
      kept_n_(n_) {
  const std::size_t memory_budget = options.memory_budget;
  // The most exact the switches allow, until the build says what fits.
  pruning_ = switches_.table     ? Pruning::reach_table
             : switches_.windows ? Pruning::windows
             : switches_.edges   ? Pruning::edges
                                 : Pruning::sum_bounds;
  std::size_t budget = memory_budget;
  const auto take = [&](std::size_t bytes) {
    budget -= std::min(budget, bytes);
  };
  // The walk's own arrays and its blocks of lines come first: with k in the
  // hundreds of thousands they take tens of MiB, which the structures must
  // leave.
  const auto rows_j = static_cast<std::size_t>(k_) + 1;
  pos_.assign(rows_j, 0);
  partial_.assign(rows_j, 0);
  found_at_.assign(rows_j, 0);
  dead_ends_at_.assign(rows_j, 0);
  top_.assign(rows_j, 0);
  line_end_.assign(rows_j, 0);
  tight_.assign(rows_j, kLoose);
  tight_value_.assign(rows_j, 0);
  tight_need_.assign(rows_j, 0);
  tight_left_.assign(rows_j, 0);
  target_ = " = " + decimal(m_) + "\n";
  const std::size_t position_width = std::max<std::size_t>(2, decimal(n_).size());
  const std::size_t piece = 2 + position_width + 1 + 3;  // "x[%2d] + "
  const std::size_t longest_line =
      (rows_j - 2) * piece + 2 + position_width + 1 + target_.size();
  line_.assign(longest_line + kSlack, 0);
  // Left uninitialised: a small answer touches only the pages it uses.
  const std::size_t lf_size = kBlockSize + longest_line + kSlack;
  lf_block_ = std::make_unique_for_overwrite<char[]>(lf_size);
  // A line's CR LF form is one byte longer, and no line is shorter than two
  // bytes: twice the room always holds them.
  crlf_block_ = std::make_unique_for_overwrite<char[]>(2 * lf_size);
  block_bytes_ = 3 * lf_size;
  take(lines_bytes());
  const std::size_t structures_budget = budget;
  // One value needs nothing but a pass over the positions.
  if (k_ >= 2) {
    const std::int32_t largest = *std::max_element(x.begin() + 1, x.end());
    std::vector<std::int64_t> count(static_cast<std::size_t>(largest) + 1, 0);
    for (std::int32_t p = 1; p <= n_; ++p)
      ++count[static_cast<std::size_t>(x[static_cast<std::size_t>(p)])];
    // No k values make m: nothing to build.
    const SumRange all = sum_range(count, k_);
    if (m_ < all.least || m_ > all.greatest) {
      hopeless_ = true;
    } else {
      // A position whose value leaves a rest that no k - 1 others can make
      // is in no line: the walk goes over the others only, and names them
      // by their own positions.
      const SumRange others = sum_range(count, k_ - 1);
      const std::int64_t low = m_ - others.greatest, high = m_ - others.least;
      std::int32_t kept = 0;
      for (std::int32_t p = 1; p <= n_; ++p) {
        const std::int32_t v = x[static_cast<std::size_t>(p)];
        kept += low <= v && v <= high;
      }
      // Worth it when it drops many: the walk then names each position
      // through a table, which costs a look-up per piece.
      if (kept < k_) {
        hopeless_ = true;
      } else if (switches_.kept && kept <= n_ / tuning::kKeptShare) {
        try {  // a help, not a need
          kept_values_.reserve(static_cast<std::size_t>(kept) + 1);
          kept_positions_.reserve(static_cast<std::size_t>(kept) + 1);
          kept_values_.push_back(0);
          kept_positions_.push_back(0);
          for (std::int32_t p = 1; p <= n_; ++p) {
            const std::int32_t v = x[static_cast<std::size_t>(p)];
            if (low <= v && v <= high) {
              kept_values_.push_back(v);
              kept_positions_.push_back(p);
            }
          }
          take(2 * kept_values_.capacity() * sizeof(std::int32_t));
          sample_ = &kept_values_;
          kept_n_ = kept;
        } catch (const std::bad_alloc&) {
          kept_values_ = {};
          kept_positions_ = {};
        }
      }
    }
  }
  if (!hopeless_ && k_ >= 2)
    build(structures_budget, budget, options.most_window_values);

}

// The structures the walk uses on the kept sample: the last positions of
// each value, which answer rows of one value exactly; the helpers that spare
// it scans, if they take a small part of the budget; and for three or more
// values the most exact pruning that fits what is left: the small table,
// the windows of every value, the table that fits, the windows of the last
// J values with the edges (or the sum bounds) above them, the edges alone,
// the sum bounds alone.  An allocation that fails after all falls back to
// the next pruning.
//
// With the full table out of the question the windows may be built beside
// the walk: the walk starts with the sum bounds, set up here, and the build
// gets the budget they leave: it makes the edges first, in at most half
// of it, and then the windows in the rest.  The last starts then come from
// that thread too, read off the windows for every count they can (or built
// on their own if the windows do not come), so the walk starts without
// waiting for them.  Built before the walk, the windows are followed by the
// last starts of every count when those take more counts than the small
// table.
void CombinationSearch::build(std::size_t memory_budget, std::size_t budget,
                              std::int32_t most_window_terms) {
  const SearchSwitches& on = switches_;
  const std::vector<std::int32_t>& x = *sample_;
  const std::int32_t n = kept_n_;
  const auto take = [&](std::size_t bytes) {
    budget -= std::min(budget, bytes);
  };
  sums_room_ = on.wavelet ? memory_budget / tuning::kWaveletShare : 0;
  const auto [least, largest] = std::minmax_element(x.begin() + 1, x.end());
  least_value_ = *least;
  largest_value_ = *largest;
  last_ = LastPositions(x, n, largest_value_);
  take(last_.bytes());
  try {  // helps, not needs
    if (on.pyramid && MinPyramid::bytes_for(n) <= memory_budget / tuning::kPyramidShare) {
      pyramid_.emplace(x, n);
      take(pyramid_->bytes());
    }
    if (on.by_value &&
        ValuePositions::bytes_for(n, largest_value_) <= memory_budget / tuning::kByValueShare) {
      by_value_ = ValuePositions(x, n, largest_value_);
      take(by_value_.bytes());
    }
  } catch (const std::bad_alloc&) {
  }
  // Wherever the small table is out of the question, some pruning may let
  // in branches that come to nothing.
  if (k_ >= 3 && (!on.table || ReachTable::bytes_for(n, k_, m_) > budget / tuning::kQuickTableShare)) {
    try {  // a help, not a need
      if (!on.dead_ends)
        throw std::bad_alloc();
      // Its pages are first touched at random by the walk, each a fault
      // (some 0.01 s in all when the walk starts with the bounds alone);
      // a quarter of this size measured fewer skips and slower lines.
      dead_ends_ = DeadEnds(memory_budget / tuning::kDeadEndsShare);
      take(dead_ends_.bytes());
    } catch (const std::bad_alloc&) {
      dead_ends_ = DeadEnds();
    }
    // The memo of the sum bounds, if the walk takes them: up to 16 MiB of
    // 256.
    memo_entries_ =
        on.memo ? BoundsMemo::entries_within(n, k_, memory_budget / tuning::kMemoShare) : 0;
    take(BoundsMemo::bytes_for(memo_entries_, k_));
  }
  // With the windows built beside the walk, the last starts come from them
  // on that thread, or from a table of their own there if they do not: the
  // walk starts without them.
  const bool rows_beside = k_ >= 3 && on.windows && on.beside &&
                           !(on.table && ReachTable::bytes_for(n, k_, m_) <= budget);
  if (!rows_beside && build_few_starts(starts_, budget))
    take(starts_.bytes());
  if (k_ < 3)
    return;
  if (!on.table && !on.windows) {
    pruning_ = start_bounds(budget) ? Pruning::edges : Pruning::sum_bounds;
    return;
  }
  // The full table is the quickest while it is small; a large one takes
  // long to build for what the windows hold in far less.
  const std::size_t table = ReachTable::bytes_for(n, k_, m_);
  const auto build_table = [&] {
    try {
      reach_ = ReachTable(x, n, k_, m_);
      pruning_ = Pruning::reach_table;
      return true;
    } catch (const std::bad_alloc&) {
      reach_ = ReachTable();
      return false;
    }
  };
  const bool table_allowed = on.table && table <= budget;
  if (table_allowed && table <= budget / tuning::kQuickTableShare && build_table())
    return;
  if (rows_beside && !table_allowed) {
    // The build beside makes the edges first, which serve the walk until
    // the windows are ready and above their J values after; they take at
    // most half the budget.
    start_sum_bounds();
    rows_budget_ = budget - std::min(budget, sum_bounds_bytes());
    edges_budget_ = on.edges ? rows_budget_ / tuning::kEdgesShare : 0;
    rows_most_terms_ = most_window_terms;
    pruning_ = Pruning::windows;
    rows_state_.store(kRowsBuilding, std::memory_order_relaxed);
    starts_state_.store(kStartsBuilding, std::memory_order_relaxed);
    if (!start_background(rows_thread_, &CombinationSearch::build_rows_beside, this))
      build_rows();  // no thread to be had: here and now
    return;
  }
  // The windows built here are taken: above J values the walk takes the
  // edges in what they left, or the sum bounds; then the last starts of
  // every count.
  const auto take_windows = [&] {
    pruning_ = Pruning::windows;
    if (windows_.terms() < k_)
      start_bounds(budget - std::min(budget, windows_.bytes()));
    if (build_all_starts(budget - std::min(budget, windows_.bytes() + edges_.bytes()), nullptr))
      starts_state_.store(kStartsReady, std::memory_order_relaxed);
  };
  if (on.windows) {
    try {
      if (windows_.build(x, n, k_, m_, budget, most_window_terms)) {
        if (windows_.terms() == k_ || !table_allowed) {
          take_windows();
          return;
        }
      }
    } catch (const std::bad_alloc&) {
    }
    windows_ = WindowRows();
  }
  if (table_allowed && table > budget / tuning::kQuickTableShare && build_table())
    return;
  // Only if the table did not come after all: the windows of the last J
  // values again.
  if (on.windows && table_allowed) {
    try {
      if (windows_.build(x, n, k_, m_, budget, most_window_terms)) {
        take_windows();
        return;
      }
    } catch (const std::bad_alloc&) {
    }
    windows_ = WindowRows();
  }
  pruning_ = start_bounds(budget) ? Pruning::edges : Pruning::sum_bounds;
}

// The edges if they fit `budget`, else the sum bounds; says which.  Edges
// of the last positions only come with the sum bounds for the others: the
// edges leave room for them.
bool CombinationSearch::start_bounds(std::size_t budget) {
  bool built = false;
  try {
    // Room for the sum bounds, which the edges of the last positions need.
    built = switches_.edges && edges_.build(*sample_, kept_n_, k_, m_, budget - std::min(budget, sum_bounds_bytes()));
  } catch (const std::bad_alloc&) {
  }
  if (!built)
    edges_ = EdgeRows();
  if (!built || edges_.first_position() > 1)
    start_sum_bounds();
  edges_ready_.store(built, std::memory_order_relaxed);
  return built;
}

void CombinationSearch::build_rows_beside(void* search) {
  static_cast<CombinationSearch*>(search)->build_rows();
}

// Builds the windows and says how it went: the walk goes on with the sum
// bounds alone when they do not fit, were not wanted after all, or found
// no memory.
void CombinationSearch::build_rows() noexcept {
  bool built = false;
  try {
    if (k_ >= 3 && edges_budget_ > 0 &&
        edges_.build(*sample_, kept_n_, k_, m_, edges_budget_, &rows_stop_)) {
      edges_ready_.store(true, std::memory_order_release);
      rows_budget_ -= std::min(rows_budget_, edges_.bytes());
    }
  } catch (...) {
  }
  if (!edges_ready_.load(std::memory_order_relaxed))
    edges_ = EdgeRows();
  try {
    built = switches_.windows &&
            windows_.build(*sample_, kept_n_, k_, m_, rows_budget_, rows_most_terms_,
                           &rows_stop_);
  } catch (...) {
  }
  if (!built)
    windows_ = WindowRows();
  rows_state_.store(built ? kRowsReady : kRowsFailed, std::memory_order_release);
  const std::size_t left = rows_budget_ - std::min(rows_budget_, windows_.bytes());
  bool starts = built && build_all_starts(left, &rows_stop_);
  if (!starts && !rows_stop_.requested())
    starts = build_few_starts(all_starts_, left);
  starts_state_.store(starts ? kStartsReady : kStartsNone, std::memory_order_release);
}

// The last starts of the few counts whose table is small and quick to
// build, within `budget`; false if there are none.
bool CombinationSearch::build_few_starts(LastStarts& starts, std::size_t budget) const {
  if (!switches_.last_starts)
    return false;
  try {  // a help, not a need: without it the rows answer
    const std::int32_t counts = LastStarts::fitting_counts(*sample_, kept_n_, k_, m_);
    if (counts > 0 && LastStarts::bytes_for(*sample_, kept_n_, k_, counts, m_) <= budget) {
      starts = LastStarts(*sample_, kept_n_, k_, counts, m_);
      return true;
    }
  } catch (const std::bad_alloc&) {
    starts = LastStarts();
  }
  return false;
}

// The last starts of every count the windows hold, within `budget` and a
// bound that keeps their build a few milliseconds; false if they are not
// worth it or do not fit.
bool CombinationSearch::build_all_starts(std::size_t budget, BuildStop* stop) {
  if (!switches_.last_starts)
    return false;
  const std::int32_t most = LastStarts::counts_within(
      *sample_, kept_n_, k_, windows_.terms(), m_, std::min(budget, tuning::kMostAllStartsBytes));
  if (most < 2 || most <= starts_.most_values())
    return false;
  try {
    return all_starts_.build_from_rows(windows_, *sample_, kept_n_, k_, most, m_, stop);
  } catch (const std::bad_alloc&) {
    all_starts_ = LastStarts();
    return false;
  }
}

void CombinationSearch::wait_for_rows() const { join_background(rows_thread_); }

CombinationSearch::~CombinationSearch() {
  rows_stop_.request();
  join_background(rows_thread_);
}

Pruning CombinationSearch::pruning() const {
  wait_for_rows();
  if (pruning_ == Pruning::windows && rows_state_.load(std::memory_order_acquire) == kRowsFailed)
    return edges_.built() ? Pruning::edges : Pruning::sum_bounds;
  return pruning_;
}

// The sum bounds: the suffix sums where they take at most a third of the
// budget (n up to a million or so), else the tree of the values of
// positions cursor_..n, at the first position, which takes O(max) but must
// follow the walk: back and forth between slots far apart, it can take
// most of the time.
bool CombinationSearch::sums_fit() const {
  return SuffixSums::bytes_for(kept_n_, largest_value_) <= sums_room_;
}

std::size_t CombinationSearch::sum_bounds_bytes() const {
  // The suffix sums come with the memo's rows followed in them.
  return sums_fit() ? SuffixSums::bytes_for(kept_n_, largest_value_) +
                          (rows_followed() ? BoundsMemo::follow_bytes(kept_n_, k_, largest_value_)
                                           : 0)
                    : ValueCounts::bytes_for(largest_value_);
}

// Whether the memo follows rows in the suffix sums, where it has them.
bool CombinationSearch::rows_followed() const {
  return switches_.follow && memo_entries_ > 0 && !by_value_.empty();
}

void CombinationSearch::start_sum_bounds() {
  try {  // a help, not a need
    bounds_memo_ = BoundsMemo(memo_entries_, k_);
  } catch (const std::bad_alloc&) {
    bounds_memo_ = BoundsMemo();
  }
  if (sums_fit()) {
    try {
      sums_.emplace(*sample_, kept_n_, largest_value_);
    } catch (const std::bad_alloc&) {
      sums_.reset();
    }
  }
  if (sums_) {
    try {  // a help, not a need
      if (!bounds_memo_.empty() && rows_followed())
        bounds_memo_.follow(sample_->data(), kept_n_, *sums_, last_, by_value_, largest_value_);
    } catch (const std::bad_alloc&) {
    }
    return;
  }
  suffix_.emplace(largest_value_);
  suffix_->add_all(*sample_, 1, kept_n_);
  cursor_ = 1;
}

std::size_t CombinationSearch::lines_bytes() const {
  const auto bytes = [](const auto& slots) { return slots.size() * sizeof(slots[0]); };
  return block_bytes_ + line_.size() + bytes(pos_) + bytes(partial_) + bytes(found_at_) +
         bytes(dead_ends_at_) + bytes(top_) + bytes(line_end_) + bytes(tight_) +
         bytes(tight_value_) + bytes(tight_need_) + bytes(tight_left_);
}

SearchMemory CombinationSearch::memory() const {
  wait_for_rows();
  SearchMemory memory;
  memory.reach_table = reach_.bytes();
  memory.windows = windows_.bytes();
  memory.windows_build_peak = windows_.stats().build_peak;
  memory.edges = edges_.bytes();
  memory.sum_bounds =
      (suffix_ ? suffix_->bytes() : sums_ ? sums_->bytes() : 0) + bounds_memo_.bytes();
  memory.last_positions = last_.bytes();
  memory.last_starts = starts_.bytes();
  memory.all_last_starts = all_starts_.bytes();
  memory.value_positions = by_value_.bytes();
  memory.dead_ends = dead_ends_.bytes();
  memory.min_pyramid = pyramid_ ? pyramid_->bytes() : 0;
  memory.kept = (kept_values_.capacity() + kept_positions_.capacity()) * sizeof(std::int32_t);
  memory.lines = lines_bytes();
  return memory;
}

bool CombinationSearch::pass_on(std::span<SumLineStream* const> outputs, char* lf_end,
                                char* crlf_end) {
  const SumLines lines{
      {lf_block_.get(), static_cast<std::size_t>(lf_end - lf_block_.get())},
      {crlf_block_.get(), static_cast<std::size_t>(crlf_end - crlf_block_.get())}};
  bool open = true;
  for (SumLineStream* output : outputs)
    open = output->write_lines(lines) && open;
  return open;
}

SearchCounts CombinationSearch::run(std::span<SumLineStream* const> outputs,
                                    bool line_by_line) {
  SearchCounts counts;
  switch (pruning_) {
    case Pruning::reach_table:
      walk<Pruning::reach_table>(outputs, line_by_line, counts);
      break;
    case Pruning::windows:
      walk<Pruning::windows>(outputs, line_by_line, counts);
      break;
    case Pruning::edges:
    case Pruning::sum_bounds:
      walk<Pruning::sum_bounds>(outputs, line_by_line, counts);
      break;
  }
  // A build beside that has not ended is of no more use.
  rows_stop_.request();
  join_background(rows_thread_);
  return counts;
}

// The walk: the choices pos[1] < ... < pos[k] whose values add up to m, in
// lexicographic order, entering only branches that can still reach m.
// Slot i never exceeds its top[i]: the ceiling n - k + i, or, where the
// last starts answer j values, the last position from which j values make
// the rest, which the look-up that entered the slot found.  rest =
// m - partial[i-1], to be made by the j = k - i + 1 values still to choose.
//   1. [Start.]  i = 1, p = 1, top[1] = n - k + 1.  (k = 1 is done before:
//      every position that holds m.)
//   2. [Last two slots.]  If i = k - 1: unless no two values among p..n
//      make the rest, take each position p' in p..top[i] whose value leaves
//      a rest that some later position holds, skipping runs of values too
//      large or too small for that, and write the sum line of every later
//      position holding the value left.  Go to 5.
//   3. [Next position.]  If p is above top[i], or j values among p..n
//      cannot make the rest, the slot is done: go to 5.  (A slot just
//      entered was checked by the step that entered it; with last starts,
//      p <= top[i] says it.)  Otherwise advance p to the first position
//      after which j - 1 values can make the rest less x[p], skipping runs
//      of values that leave less than the least or more than the greatest
//      sum of j - 1 values; none up to top[i]: go to 5.  A tight slot, whose
//      rest is the least (greatest) sum that j values among p..n make, takes
//      the first position holding a value below (above) v, or a copy of v
//      while copies are needed; back from a copy, the next such position
//      while enough copies come after it, and back from any other value it
//      is done; where it needs every copy of v left, or none, the slots
//      left have no choice, and it writes their line at once and is done.
//      (A slot is marked tight when it is entered, where no exact rows
//      answer it; its tight slots below inherit v and the copies left.)
//   4. [Enter.]  Put p in slot i; top[i+1] = the ceiling, or the last start
//      step 3 found; i = i + 1, p = p + 1; go to 2.
//   5. [Back.]  If i = 1 the search is over.  Otherwise i = i - 1,
//      p = pos[i] + 1; go to 3.  (Rows built beside the walk are taken
//      here once they are ready; last starts of more counts too, and then
//      the tops of the open slots are lowered to what they say.)
// With an exact pruning, step 3 finds a position whenever the slot is not
// done and step 2 takes only positions that lead to a line, so every
// branch entered ends in a sum line; with the edges or the sum bounds one
// may come to nothing.  Step 5 counts those (a slot left with no line
// found since it was entered) as dead ends and remembers their state
// (the next position, the values left, the rest), which step 3 then does
// not enter again where the pruning only says maybe.
//
// The line is kept slot by slot in line_: slot i's piece "x[%2d] + " is
// rendered when the slot is entered and ends at line_end[i].  A sum line is
// that prefix and the last piece "x[%2d] = m\n", put straight into the
// blocks, once ended by LF and once by CR LF.
template <Pruning kind>
void CombinationSearch::walk(std::span<SumLineStream* const> outputs, bool line_by_line,
                             SearchCounts& counts) {
  // Everything the loop reads is copied to locals first: the stores to
  // pos and partial could otherwise alias the members and force reloads.
  const std::int32_t n = kept_n_, k = k_;
  const std::int64_t m = m_, least_value = least_value_, largest_value = largest_value_;
  const std::int32_t* x = sample_->data();
  const std::int32_t* named = kept_positions_.empty() ? nullptr : kept_positions_.data();
  std::int32_t* pos = pos_.data();
  std::int64_t* partial = partial_.data();
  std::uint64_t* found_at = found_at_.data();
  std::int32_t* top = top_.data();
  std::int8_t* tight = tight_.data();
  std::int32_t* tight_value = tight_value_.data();
  std::int32_t* tight_need = tight_need_.data();
  std::int32_t* tight_left = tight_left_.data();
  char* const line = line_.data();
  std::size_t* const line_end = line_end_.data();
  char* const lf_start = lf_block_.get();
  char* const crlf_start = crlf_block_.get();
  const ReachTable& reach = reach_;
  const WindowRows& windows = windows_;
  const LastPositions& last_positions = last_;
  const LastStarts* starts = &starts_;
  std::int32_t few_values = starts_.most_values();
  const ValuePositions& by_value = by_value_;
  const MinPyramid* pyramid = pyramid_ ? &*pyramid_ : nullptr;
  ValueCounts* suffix = suffix_ ? &*suffix_ : nullptr;
  const SuffixSums* sums = sums_ ? &*sums_ : nullptr;
  // Without sum bounds the edges, if any, hold the rows of every position.
  const bool bounds = suffix != nullptr || sums != nullptr;
  const bool hole = switches_.hole, edges_first = switches_.edges_first;
  // Only the wavelet matrix keeps the means.
  const bool use_mean = switches_.mean && sums != nullptr;
  const EdgeRows* edges = edges_ready_.load(std::memory_order_acquire) ? &edges_ : nullptr;
  std::int32_t cursor = cursor_;
  DeadEnds* const dead_ends = dead_ends_.empty() ? nullptr : &dead_ends_;
  std::uint64_t* const dead_at = dead_ends_at_.data();
  std::fill(dead_ends_at_.begin(), dead_ends_at_.end(), 0);
  // The windows answer for 2..terms values, the edges or the sum bounds
  // for more; while they are built beside, terms stays 1, edges null, and
  // the state is looked at each time a slot is left.
  std::int32_t terms = 1;
  bool rows_pending = false;
  if constexpr (kind == Pruning::windows) {
    const int state = rows_state_.load(std::memory_order_acquire);
    if (state == kRowsReady)
      terms = windows_.terms();
    rows_pending = state == kRowsBuilding;
  }
  // The last starts of more counts, when they come, likewise.
  bool starts_pending = false;
  if constexpr (kind == Pruning::windows) {
    const int state = starts_state_.load(std::memory_order_acquire);
    if (state == kStartsReady) {
      starts = &all_starts_;
      few_values = all_starts_.most_values();
    }
    starts_pending = state == kStartsBuilding;
  }
  const std::int32_t exact_terms = kind == Pruning::reach_table ? k : terms;
  LineTarget target;
  std::memcpy(target.lf, target_.data(), target_.size());
  std::memcpy(target.crlf, target_.data(), target_.size() - 1);
  std::memcpy(target.crlf + target_.size() - 1, "\r\n", 2);
  target.size = target_.size();
  BlockCursor block{lf_start, crlf_start};
  std::uint64_t found = 0, skipped = 0;
  bool open = true;

  // Moves the suffix tree to hold the values of positions p..n.
  const auto move_to = [&](std::int32_t p) {
    for (; cursor < p; ++cursor)
      suffix->remove(x[cursor]);
    while (cursor > p)
      suffix->add(x[--cursor]);
  };

  // The sum bounds: the least and greatest sum of j <= n - p + 1 values
  // among positions p..n, from the memo, or else the suffix sums or the
  // tree.
  BoundsMemo* const memo = bounds_memo_.empty() ? nullptr : &bounds_memo_;
  const auto look_up_least = [&](std::int32_t p, std::int32_t j) {
    if (sums != nullptr)
      return sums->least(p, j);
    move_to(p);
    return suffix->least(j);
  };
  const auto look_up_greatest = [&](std::int32_t p, std::int32_t j) {
    if (sums != nullptr)
      return sums->greatest(p, j);
    move_to(p);
    return suffix->greatest(j);
  };
  const auto bound_least = [&](std::int32_t p, std::int32_t j) {
    return memo == nullptr ? look_up_least(p, j) : memo->least(p, j, look_up_least);
  };
  const auto bound_greatest = [&](std::int32_t p, std::int32_t j) {
    return memo == nullptr ? look_up_greatest(p, j) : memo->greatest(p, j, look_up_greatest);
  };
  // The gap between the i-th and the (i+1)-th smallest value among
  // positions p..n, i < n - p + 1.
  const auto look_up_gap = [&](std::int32_t p, std::int32_t i) -> std::int64_t {
    if (sums != nullptr)
      return sums->value_at(p, i + 1) - sums->value_at(p, i);
    move_to(p);
    return suffix->value_at(i + 1) - suffix->value_at(i);
  };
  // Asked beside bound_least(p, j), and beside bound_greatest(p, j) of the
  // count values there.
  const auto gap_above_least = [&](std::int32_t p, std::int32_t j) {
    return memo == nullptr ? look_up_gap(p, j) : memo->gap_above_least(p, j, look_up_gap);
  };
  const auto gap_below_greatest = [&](std::int32_t p, std::int32_t j, std::int32_t count) {
    return memo == nullptr ? look_up_gap(p, count - j)
                           : memo->gap_below_greatest(p, j, count, look_up_gap);
  };
  // Where the mean of the values of p..n settles a bound without a look-up:
  // the j least of them add up to at most j times the mean (rounded up),
  // the j greatest to at least j times it (rounded down).  Only the suffix
  // sums keep the means.  (Beside the tree, totals by 64 positions measured
  // slower: adding up the rest costs more than the look-ups it saves.)
  const auto mean_up = [&](std::int32_t p) { return sums->mean_up(p); };
  const auto mean_down = [&](std::int32_t p) { return sums->mean_down(p); };

  // Whether j >= 1 values among positions p..n add up to `rest`: exactly,
  // but with the edges or the sum bounds a yes may be only a maybe.
  using Reach = EdgeRows::Reach;
  // How often the edges answered the windows' rows: near either end of the
  // sums nearly always, in the middle seldom.  While they answer most, the
  // slots take their bounds from the edges too, whose rows the look-ups
  // that follow then find in the caches, and leave the windows' alone.
  constexpr std::uint32_t kEdgeAsks = 1u << 16;
  std::uint32_t edge_asks = 0, edge_answers = 0;
  bool edges_near = false;
  const auto reach_of = [&](std::int32_t p, std::int32_t j, std::int64_t rest) -> Reach {
    const auto surely = [](bool yes) { return yes ? Reach::yes : Reach::no; };
    if (j <= few_values)
      return surely(starts->holds_from(p, j, rest));
    if (j == 1)
      return surely(last_positions.holds_from(p, rest));
    if constexpr (kind == Pruning::reach_table) {
      return surely(rest >= 0 && reach.contains(p, j, rest));
    } else {
      if (kind == Pruning::windows && j <= terms) {
        // Within their width of either end the edges answer exactly with
        // a look-up or two, where a row of the windows kept as runs is a
        // binary search: near either end of the sums the edges come first.
        if (edges_first && edges != nullptr && edges->covers(p)) {
          if (++edge_asks == kEdgeAsks) {
            edges_near = edge_answers >= kEdgeAsks / 8 * 7;
            edge_asks = edge_answers = 0;
          }
          const Reach said = edges->reach(p, j, rest);
          if (said != Reach::maybe) {
            ++edge_answers;
            return said;
          }
        }
        return surely(windows.contains(p, j, rest));
      }
      if (edges != nullptr && (!bounds || edges->covers(p)))
        return edges->reach(p, j, rest);
      // Next to the least sum, the j smallest values, the sums have a hole:
      // any other choice swaps a chosen value for a larger one left out,
      // which adds at least the gap between the j-th and the (j+1)-th
      // smallest.  At the top likewise.
      const std::int32_t count = n - p + 1;
      if (j > count)
        return Reach::no;
      const std::int64_t widest_gap = largest_value - least_value;
      if (!use_mean || rest < j * mean_up(p)) {
        const std::int64_t above = rest - bound_least(p, j);
        if (above < 0 || (hole && above > 0 && above < widest_gap && j < count &&
                          above < gap_above_least(p, j)))
          return Reach::no;
      }
      if (!use_mean || rest > j * mean_down(p)) {
        const std::int64_t below = bound_greatest(p, j) - rest;
        if (below < 0 || (hole && below > 0 && below < widest_gap && j < count &&
                          below < gap_below_greatest(p, j, count)))
          return Reach::no;
      }
      return Reach::maybe;
    }
  };
  const auto can_make = [&](std::int32_t p, std::int32_t j, std::int64_t rest) {
    return reach_of(p, j, rest) != Reach::no;
  };

  // A lower bound on the least sum of j values among positions p'..n for
  // every p' >= p, close enough for a slot with `rest` to make: where even
  // the mean leaves more than the largest value for the slot, any will do.
  const auto least_from = [&](std::int32_t p, std::int32_t j,
                              std::int64_t rest) -> std::int64_t {
    if constexpr (kind == Pruning::reach_table) {
      return j * least_value;
    } else {
      if (kind == Pruning::windows && j <= terms) {
        if (edges_near && edges->covers(p) && edges->holds(p, j))
          return edges->least(p, j);
        return std::max(windows.least(p, j), j * least_value);
      }
      // The edges answer for the rows they hold.  A row they do not keep
      // has an empty window, but a later one may not: the sum bounds then,
      // if the walk has them.  Below the edges' first position the tree's
      // bound holds for every p' >= p, the edges' rows included.
      if (edges != nullptr && (!bounds || edges->covers(p))) {
        if (edges->holds(p, j))
          return edges->least(p, j);
        if (!bounds)
          return j * least_value;
      }
      if (j > n - p + 1 || (use_mean && rest - j * mean_up(p) >= largest_value))
        return j * least_value;
      return bound_least(p, j);
    }
  };

  // An upper bound on the greatest sum of j values among positions p'..n
  // for every p' >= p, likewise.
  const auto greatest_from = [&](std::int32_t p, std::int32_t j,
                                 std::int64_t rest) -> std::int64_t {
    if constexpr (kind == Pruning::reach_table) {
      return j * largest_value;
    } else {
      if (kind == Pruning::windows && j <= terms) {
        if (edges_near && edges->covers(p) && edges->holds(p, j))
          return edges->greatest(p, j);
        return std::min(windows.greatest(p, j), j * largest_value);
      }
      if (edges != nullptr && (!bounds || edges->covers(p))) {
        if (edges->holds(p, j))
          return edges->greatest(p, j);
        if (!bounds)
          return j * largest_value;
      }
      if (j > n - p + 1 || (use_mean && rest - j * mean_down(p) <= least_value))
        return j * largest_value;
      return bound_greatest(p, j);
    }
  };

  constexpr std::int32_t kPlainSteps = 8;

  // The first position q >= p whose value lies in [low, high], or a
  // position above n.
  const auto next_within = [&](std::int32_t p, std::int64_t low,
                               std::int64_t high) -> std::int32_t {
    if (pyramid == nullptr) {
      while (p <= n && (x[p] > high || x[p] < low))
        ++p;
      return p;
    }
    for (;;) {
      p = pyramid->next_at_most(p, high);
      if (p > n || x[p] >= low)
        return p;
      p = pyramid->next_at_least(p, low);
      if (p > n || x[p] <= high)
        return p;
    }
  };

  // The first position q in p..end whose value v lies in [low, high] and
  // leaves a rest - v that some later position holds, or a position above
  // end.  The pairs are dense where most values fit: plain steps with a
  // look-up each, and the pyramid only over a run of values that do not.
  const std::int32_t* const last_of_value = last_positions.by_value();
  // The sample and the table by value, taken by value: the loop then
  // keeps them in registers.
  const auto next_pair = [&, x, last_of_value](std::int32_t q, std::int32_t end,
                                               std::int64_t rest, std::int64_t low,
                                               std::int64_t high) -> std::int32_t {
    std::int32_t misses = 0;
    while (q <= end) {
      const std::int64_t v = x[q];
      if (v <= high && v >= low) {  // then least_value <= rest - v <= largest_value
        misses = 0;
        if (last_of_value[rest - v] > q)
          return q;
        ++q;
      } else if (++misses < kPlainSteps) {
        ++q;
      } else {
        misses = 0;
        q = next_within(q, low, high);
      }
    }
    return q;
  };

  // The first position q >= p holding `value`, or n + 1: sixteen at a time
  // where it can, which compiles to vector compares.
  const auto next_equal = [&](std::int32_t p, std::int64_t value) -> std::int32_t {
    constexpr std::int32_t kStride = 16;
    for (; p + kStride - 1 <= n; p += kStride) {
      bool any = false;
      for (std::int32_t t = 0; t < kStride; ++t)
        any |= x[p + t] == value;
      if (any)
        break;
    }
    while (p <= n && x[p] != value)
      ++p;
    return p;
  };

  // Whether slot s, with j values to choose, may be marked tight: only
  // where the exact rows do not answer its values, and the suffix sums say
  // v; the last two slots keep their own step.
  const bool tight_slots = switches_.tight;
  const auto may_be_tight = [&](std::int32_t s, std::int32_t j) {
    return kind != Pruning::reach_table && tight_slots && sums != nullptr && s < k - 1 &&
           j > few_values &&
           !(kind == Pruning::windows && j <= terms);
  };
  // Marks slot s tight where the rest its j values must make from position
  // q on is the least sum of j values among q..n (or the greatest): every
  // line below it then takes every later value below v (above v) and
  // `need` of the `left` copies of v from q on, which the slots find with
  // no look-up at all.  Requires may_be_tight(s, j).
  const auto mark_tight = [&](std::int32_t s, std::int32_t q, std::int32_t j,
                              std::int64_t rest) {
    tight[s] = kLoose;
    if constexpr (kind != Pruning::reach_table) {
      const std::int32_t count = n - q + 1;
      const bool edges_hold =
          edges != nullptr && (!bounds || edges->covers(q)) && edges->holds(q, j);
      if (!edges_hold && edges != nullptr && !bounds)
        return;
      // The mean says which end the rest may be; without it, both are tried.
      if (!use_mean ? rest == (edges_hold ? edges->least(q, j) : bound_least(q, j))
                    : rest <= j * mean_up(q)) {
        if (use_mean && rest != (edges_hold ? edges->least(q, j) : bound_least(q, j)))
          return;
        const SuffixSums::Smallest smallest = sums->smallest(q, j);
        tight[s] = kTightLow;
        tight_value[s] = smallest.value;
        tight_need[s] = smallest.taken;
        tight_left[s] = smallest.copies;
      } else if (!use_mean || rest >= j * mean_down(q)) {
        if (rest != (edges_hold ? edges->greatest(q, j) : bound_greatest(q, j)))
          return;
        // The j greatest: all but the count - j smallest.
        const SuffixSums::Smallest others = sums->smallest(q, count - j);
        tight[s] = kTightHigh;
        tight_value[s] = others.value;
        tight_need[s] = others.copies - others.taken;
        tight_left[s] = others.copies;
      }
    }
  };

  // Passes the lines in the blocks on, and starts the blocks afresh.
  const auto flush = [&](BlockCursor at) {
    open = pass_on(outputs, at.lf, at.crlf) && open;
    return BlockCursor{lf_start, crlf_start};
  };

  // Writes the sum line of every position from `from` on whose value is
  // `value`, after the first `prefix` bytes of the line.  False once an
  // output refused them.  The cursor and what the loop reads live in
  // locals here: every byte stored could otherwise alias them and force
  // them to be read again.
  const auto write_last = [&](std::int32_t from, std::int64_t value, std::size_t prefix) {
    BlockCursor at = block;
    const char* const head = line;
    const bool each_line = line_by_line;
    const std::int32_t* const names = named;
    const LineTarget tail = target;
    const std::int32_t end = n;
    std::uint64_t lines = 0;
    const std::int32_t* q = nullptr;
    const std::int32_t* q_end = nullptr;
    if (!by_value.empty())
      q = by_value.first_from(from, static_cast<std::int32_t>(value), q_end);
    for (std::int32_t scan = from;;) {
      std::int32_t position;
      if (q != nullptr) {
        if (q == q_end)
          break;
        position = *q++;
      } else {
        scan = next_equal(scan, value);
        if (scan > end)
          break;
        position = scan++;
      }
      at.put_line(head, prefix, names != nullptr ? names[position] : position, tail);
      ++lines;
      if (each_line || at.lf - lf_start >= static_cast<std::ptrdiff_t>(kBlockSize)) {
        at = flush(at);
        if (!open)
          break;
      }
    }
    block = at;
    found += lines;
    return open;
  };

  // Writes the one line whose slots `from`..k take every position from p on
  // with a value at most `bound` (`low`; else at least), after the pieces
  // of the slots before.  Kept out of the walk's loop, which it would
  // otherwise crowd: every slot there paid for it.
  const auto write_tight = [&](std::int32_t from, std::int32_t p, std::int64_t bound,
                               bool low) COMB_NOINLINE {
    std::size_t end = line_end[from - 1];
    for (std::int32_t s = from, q = p; s <= k; ++s, ++q) {
      if (pyramid != nullptr)
        q = low ? pyramid->next_at_most(q, bound) : pyramid->next_at_least(q, bound);
      else
        while (q <= n && (low ? x[q] > bound : x[q] < bound))
          ++q;
      if (q > n - k + s)  // never, for a tight rest: the check is for safety
        return;
      const std::int32_t name = named != nullptr ? named[q] : q;
      if (s == k) {
        block.put_line(line, end, name, target);
        ++found;
        if (line_by_line || block.lf - lf_start >= static_cast<std::ptrdiff_t>(kBlockSize))
          block = flush(block);
        return;
      }
      end = static_cast<std::size_t>(put_piece(line + end, name) - line);
    }
  };

  if (hopeless_) {
  } else if (k == 1) {  // every position that holds m
    write_last(1, m, 0);
  } else {
    std::int32_t i = 1, p = 1;  // step 1
    partial[0] = 0;
    line_end[0] = 0;
    top[1] = n - k + 1;
    // Set when slot i has just been entered: the step that entered it
    // checked that j values among p..n make the rest.
    bool entered = false;
    // A tight rest from the start needs nothing checked.
    tight[1] = kLoose;
    if (may_be_tight(1, k))
      mark_tight(1, 1, k, m);
    entered = tight[1] != kLoose;
    for (;;) {
      const std::int64_t rest = m - partial[i - 1];
      const std::int32_t j = k - i + 1;
      std::int32_t chosen = 0;  // the position step 4 puts in slot i, if any
      if (i == k - 1) {  // step 2
        if (entered || k == 2 || can_make(p, 2, rest)) {
          const std::int64_t high = rest - least_value, low = rest - largest_value;
          const std::int32_t end = top[i];
          for (p = next_pair(p, end, rest, low, high); p <= end;
               p = next_pair(p + 1, end, rest, low, high)) {
            const std::int64_t last = rest - x[p];
            const char* at = put_piece(line + line_end[i - 1], named != nullptr ? named[p] : p);
            const std::uint64_t before = found;
            if (!write_last(p + 1, last, static_cast<std::size_t>(at - line)))
              break;
            dead_at[i] += found == before;
          }
        }
      } else if (tight[i] != kLoose) {  // step 3, the rest at the least or greatest sum
        const std::int64_t v = tight_value[i];
        const std::int32_t need = tight_need[i];
        std::int32_t left = tight_left[i];
        const bool low = tight[i] == kTightLow;
        // The values the slot may take: up to v (from v) while copies of v
        // are needed, below (above) it once none are.
        const std::int64_t bound = need > 0 ? v : low ? v - 1 : v + 1;
        if (entered && (need == 0 || need == left)) {
          // Every copy of v from p on is needed, or none: the slots left
          // have no choice, and the line is written at once.  Back here the
          // slot is done.
          write_tight(i, p, bound, low);
        } else if (entered || (x[pos[i]] == v && --left >= need)) {
          // Back from pos[i]: a value that had to be taken leaves the slot
          // done; a copy of v may be left to a later slot while enough
          // copies come after it.
          const std::int32_t q =
              low ? next_within(p, least_value, bound) : next_within(p, bound, largest_value);
          if (q <= top[i]) {  // always, for a tight rest: the check is for safety
            tight_left[i] = left;
            const std::int32_t copy = x[q] == v;
            tight[i + 1] = tight[i];
            tight_value[i + 1] = tight_value[i];
            tight_need[i + 1] = need - copy;
            tight_left[i + 1] = left - copy;
            top[i + 1] = n - k + i + 1;
            chosen = q;
          }
        }
      } else {
        const std::int32_t ceiling = top[i];
        if (p <= ceiling && (entered || j <= few_values || can_make(p, j, rest))) {  // step 3
          const std::int64_t high = rest - least_from(p + 1, j - 1, rest);
          const std::int64_t low = rest - greatest_from(p + 1, j - 1, rest);
          std::int32_t next_top = 0;
          for (;;) {
            p = next_within(p, low, high);
            if (p > ceiling)
              break;
            if (j - 1 <= few_values) {
              next_top = starts->last_start(j - 1, rest - x[p]);
              if (next_top > p)
                break;
            } else {
              // A maybe that came to nothing before is a no.
              const Reach made = reach_of(p + 1, j - 1, rest - x[p]);
              if (made == Reach::yes) {
                next_top = n - k + i + 1;
                break;
              }
              if (made == Reach::maybe) {
                if (dead_ends == nullptr || !dead_ends->holds(p + 1, j - 1, rest - x[p])) {
                  next_top = n - k + i + 1;
                  break;
                }
                ++skipped;
              }
            }
            ++p;
          }
          if (p <= ceiling) {
            top[i + 1] = std::min(next_top, n - k + i + 1);
            tight[i + 1] = kLoose;
            if (may_be_tight(i + 1, j - 1))
              mark_tight(i + 1, p + 1, j - 1, rest - x[p]);
            chosen = p;
          }
        }
      }
      if (chosen != 0) {  // step 4
        pos[i] = chosen;
        partial[i] = partial[i - 1] + x[chosen];
        found_at[i] = found;
        const char* at =
            put_piece(line + line_end[i - 1], named != nullptr ? named[chosen] : chosen);
        line_end[i] = static_cast<std::size_t>(at - line);
        ++i;
        p = chosen + 1;
        entered = true;
        continue;
      }
      if (!open || i == 1)  // step 5
        break;
      --i;
      entered = false;
      if (found == found_at[i]) {
        ++dead_at[i];
        if (dead_ends != nullptr)
          dead_ends->add(pos[i] + 1, k - i, m - partial[i]);
      }
      p = pos[i] + 1;
      if (rows_pending) {
        if (edges == nullptr && edges_ready_.load(std::memory_order_acquire))
          edges = &edges_;
        const int state = rows_state_.load(std::memory_order_acquire);
        if (state != kRowsBuilding) {
          rows_pending = false;
          if (state == kRowsReady)
            terms = windows_.terms();
          // Made before the rows' state: ready by now if at all.
          if (edges_ready_.load(std::memory_order_acquire))
            edges = &edges_;
        }
      }
      if (starts_pending) {
        const int state = starts_state_.load(std::memory_order_acquire);
        if (state != kStartsBuilding) {
          starts_pending = false;
          if (state == kStartsReady) {
            // The slots open now take their tops from the new counts too.
            starts = &all_starts_;
            few_values = all_starts_.most_values();
            for (std::int32_t s = 2; s <= i; ++s)
              if (k - s + 1 <= few_values)
                top[s] = std::min(top[s], starts->last_start(k - s + 1, m - partial[s - 1]));
          }
        }
      }
    }
  }
  if (open && block.lf != lf_start)
    flush(block);
  cursor_ = cursor;
  // Slot i was entered where k - i values among the later positions could
  // make the rest: exact rows answered that for k - i <= terms at the start
  // (one value: the last positions).
  for (std::int32_t s = 1; s <= k; ++s) {
    counts.dead_ends += dead_at[s];
    if (k - s <= exact_terms)
      counts.exact_dead_ends += dead_at[s];
  }
  counts.found = found;
  counts.dead_ends_skipped = skipped;
  counts.stopped = !open;
}
