// The combination search: every k-element choice of sample positions whose
// values add up to m, written as sum lines in lexicographic order.
#pragma once

#include "common/parameters.h"
#include "common/platform.h"
#include "search/bounds_memo.h"
#include "search/dead_ends.h"
#include "search/edge_rows.h"
#include "search/last_starts.h"
#include "search/min_pyramid.h"
#include "search/reach_table.h"
#include "search/sum_lines.h"
#include "search/tuning.h"
#include "search/suffix_sums.h"
#include "search/value_counts.h"
#include "search/value_positions.h"
#include "search/window_rows.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct SearchCounts {
  std::uint64_t found = 0;  // choices whose sum is m
  bool stopped = false;     // an output refused a line; `found` is partial
  // Branches entered (a choice of the first slots) that ended with no sum
  // line: 0 whenever the pruning is exact.
  std::uint64_t dead_ends = 0;
  // Those of them in the slots whose positions exact rows let in (all with
  // the table, the last J with windows of J values, the last two with sum
  // bounds): 0 unless a row claims a sum it cannot make.
  std::uint64_t exact_dead_ends = 0;
  // Branches not entered because they had come to nothing before.
  std::uint64_t dead_ends_skipped = 0;
};

// Appends the sum line of the choice pos[1..k]: "x[%2d] + " for each slot
// but the last, then "x[%2d] = %d\n" with the last position and m.
void write_sum_line(std::string& out, const std::int32_t* pos, std::int32_t k,
                    std::int32_t m);

// How the search knows in advance that a branch cannot reach m, from the
// most exact to the least.
enum class Pruning {
  reach_table,  // exact: every sum up to m that j values among p..n make
  windows,      // exact: the same sets, each kept only where the walk asks, for
                // 2..J values (J = k where they fit); edges or sum bounds
                // for more
  edges,        // the least and greatest sum of j values among p..n, and
                // which sums within a width of them j values make
  sum_bounds,   // the least and greatest sum of j values among p..n
};


// The memory that the search's structures may take.
inline constexpr std::size_t kSearchMemoryBudget = tuning::kMemoryBudget;

// What a search may build, and with how much memory.
struct SearchOptions {
  std::size_t memory_budget = kSearchMemoryBudget;
  // Windows of at most this many values (the tests force fewer).
  std::int32_t most_window_values = std::numeric_limits<std::int32_t>::max();
  SearchSwitches switches;
};

// The bytes each structure takes, for the benchmark.
struct SearchMemory {
  std::size_t reach_table = 0, windows = 0, windows_build_peak = 0, edges = 0, sum_bounds = 0,
              last_positions = 0, last_starts = 0, all_last_starts = 0, value_positions = 0,
              min_pyramid = 0, dead_ends = 0,
              kept = 0, lines = 0;
};

// Holds everything the search needs, allocated up front, so that a lack of
// memory shows before the report file is touched and nothing is allocated
// while the choices are walked.
class CombinationSearch {
 public:
  // Requires 1 <= k <= n == x.size() - 1.  Takes the most exact pruning
  // that the options allow and fit their budget.  Throws std::bad_alloc
  // when even the least does not fit in memory.  `x` must outlive the
  // search.
  CombinationSearch(const std::vector<std::int32_t>& x, const Parameters& parameters,
                    const SearchOptions& options = {});
  // Stops a build still going on beside, and waits for it.
  ~CombinationSearch();
  CombinationSearch(const CombinationSearch&) = delete;
  CombinationSearch& operator=(const CombinationSearch&) = delete;

  // Sends every sum line to each of `outputs`, in their order.  Lines are
  // passed on in large blocks, or one by one when `line_by_line` is set
  // (someone is watching the console).
  SearchCounts run(std::span<SumLineStream* const> outputs, bool line_by_line);

  // These wait for a build beside the walk to end.
  Pruning pruning() const;
  // No k values of the sample add up to m: nothing was built.
  bool nothing_to_find() const { return hopeless_; }
  SearchMemory memory() const;
  const WindowRows& windows() const {
    wait_for_rows();
    return windows_;
  }
  const EdgeRows& edges() const {
    wait_for_rows();
    return edges_;
  }
  // The dead ends of the last run by the slot whose choice came to
  // nothing, slots 1..k (element 0 unused).
  std::span<const std::uint64_t> dead_ends_by_slot() const { return dead_ends_at_; }
  // The work the build beside the walk counted after the walk asked it to
  // stop (once it has ended), and in all.
  std::uint64_t build_work_after_stop() const {
    wait_for_rows();
    return rows_stop_.work_after_request();
  }
  std::uint64_t build_work() const {
    wait_for_rows();
    return rows_stop_.work();
  }

 private:
  template <Pruning kind>
  void walk(std::span<SumLineStream* const> outputs, bool line_by_line, SearchCounts& counts);
  void build(std::size_t memory_budget, std::size_t budget, std::int32_t most_window_terms);
  void start_sum_bounds();
  bool sums_fit() const;
  std::size_t sum_bounds_bytes() const;
  bool rows_followed() const;
  std::size_t lines_bytes() const;
  bool start_bounds(std::size_t budget);
  void build_rows() noexcept;
  bool build_all_starts(std::size_t budget, BuildStop* stop);
  bool build_few_starts(LastStarts& starts, std::size_t budget) const;
  static void build_rows_beside(void* search);
  void wait_for_rows() const;
  bool pass_on(std::span<SumLineStream* const> outputs, char* lf_end, char* crlf_end);

  const std::vector<std::int32_t>* sample_;  // the sample, or the kept values
  std::int32_t n_, k_, m_;
  SearchSwitches switches_;
  std::int32_t kept_n_;      // the positions the walk goes over
  bool hopeless_ = false;    // no k values make m
  // The values of the positions that can be in a line, and those positions,
  // when some cannot (both start with an unused 0).
  std::vector<std::int32_t> kept_values_, kept_positions_;
  std::int32_t least_value_ = 1, largest_value_ = 1;
  Pruning pruning_ = Pruning::sum_bounds;

  ReachTable reach_;                      // reach_table
  WindowRows windows_;                    // windows
  // Above the windows' J values, or alone (edges): in place of the sum
  // bounds where they fit.
  EdgeRows edges_;
  // The windows built beside the walk: the walk reads windows_ only once
  // rows_state_ says it is ready, and the build stops when rows_stop_ is
  // requested.
  enum RowsState : int { kRowsReady, kRowsBuilding, kRowsFailed };
  std::atomic<int> rows_state_{kRowsReady};
  BuildStop rows_stop_;
  mutable BackgroundThread rows_thread_;
  std::size_t rows_budget_ = 0, edges_budget_ = 0;
  // Set once edges_ holds its rows, built here or beside.
  std::atomic<bool> edges_ready_{false};
  std::int32_t rows_most_terms_ = 0;
  // The sum bounds: the suffix sums, or where they do not fit in
  // sums_room_ the tree of the values of positions cursor_..n.
  std::optional<SuffixSums> sums_;
  std::size_t sums_room_ = 0;
  std::optional<ValueCounts> suffix_;
  std::int32_t cursor_ = 1;
  // What either answered last, by row: room for memo_entries_ is taken
  // out of the budget with the dead ends, the table made with the bounds.
  BoundsMemo bounds_memo_;
  std::size_t memo_entries_ = 0;
  LastPositions last_;                    // the rows of one value, in every pruning
  LastStarts starts_;                     // the rows of few values, when small enough
  // The same for every count the windows hold, read off them once they are
  // built, when it fits (or the few counts, when the windows built beside
  // the walk did not come): the walk takes it once starts_state_ says it is
  // ready.
  LastStarts all_starts_;
  enum StartsState : int { kStartsNone, kStartsBuilding, kStartsReady };
  std::atomic<int> starts_state_{kStartsNone};
  // The states that came to nothing, where the pruning lets them in.
  DeadEnds dead_ends_;
  ValuePositions by_value_;               // the last slot's candidates, when they fit
  std::optional<MinPyramid> pyramid_;     // skips runs of large values, when it fits

  std::vector<std::int32_t> pos_;         // the chosen positions, slots 1..k
  std::vector<std::int64_t> partial_;     // partial_[i] = x[pos[1]] + ... + x[pos[i]]
  std::vector<std::uint64_t> found_at_;   // lines found when slot i was entered
  std::vector<std::uint64_t> dead_ends_at_;  // by slot
  std::vector<std::int32_t> top_;         // the last position slot i can take
  // Slots whose rest is the least (greatest) sum of the values left: they
  // take every value below (above) tight_value_[i] and tight_need_[i] of
  // its tight_left_[i] copies from where the slot looks on.
  static constexpr std::int8_t kLoose = 0, kTightLow = 1, kTightHigh = 2;
  std::vector<std::int8_t> tight_;
  std::vector<std::int32_t> tight_value_, tight_need_, tight_left_;
  std::vector<std::size_t> line_end_;     // where slot i's piece ends in line_
  std::vector<char> line_;                // the current line's pieces but the last
  std::string target_;                    // " = m\n"
  // The sum lines not yet passed on, with LF and with CR LF.
  std::size_t block_bytes_ = 0;
  std::unique_ptr<char[]> lf_block_, crlf_block_;
};
