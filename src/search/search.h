// The combination search: every k-element choice of sample positions whose
// values add up to m, written as sum lines in lexicographic order.
//
// The search makes a plan from the sample's summary (plan.h), builds what
// the plan says, the exact rows perhaps on a thread beside the walk
// (rows_builder.h), and walks the choices (walk.h), asking the rows
// (rows_oracle.h) which branches can still reach m.
#pragma once

#include "common/parameters.h"
#include "search/dead_ends.h"
#include "search/halves.h"
#include "search/bounds_memo.h"
#include "search/min_max_pyramid.h"
#include "search/near_ends.h"
#include "search/pair_starts.h"
#include "search/pairs_by_sum.h"
#include "search/plan.h"
#include "search/reach_table.h"
#include "search/rows_builder.h"
#include "search/wavelet_matrix.h"
#include "search/sum_lines.h"
#include "search/tuning.h"
#include "search/value_counts.h"
#include "search/value_positions.h"
#include "search/walk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// Which rows decided the branches, from the most exact to the least.
enum class Pruning {
  reach_table,  // exact: every sum up to m that j values among p..n make
  windows,      // exact: the same sets, each kept only where the walk asks, for
                // 2..J values (J = k where they fit); edges or sum bounds
                // for more
  edges,        // the least and greatest sum of j values among p..n, and
                // which sums within a width of them j values make
  sum_bounds,   // the least and greatest sum of j values among p..n
  halves,       // a few dozen positions: the choices of the first half by
                // their least and greatest sums, each met by the second
                // half's choices that complete it (halves.h)
  pairs,        // three terms: no rows; the pairs by sum or the starts of
                // the pairs find every line, the first slot entering each
                // position its value fits
};

// The memory that the search's structures may take.
inline constexpr std::size_t kSearchMemoryBudget = tuning::kMemoryBudget;

// The bytes each structure takes, for the benchmark.
struct SearchMemory {
  std::size_t reach_table = 0, windows = 0, windows_build_peak = 0, edges = 0, sum_bounds = 0,
              last_positions = 0, last_starts = 0, all_last_starts = 0, value_positions = 0,
              pyramid = 0, dead_ends = 0, near_ends = 0, kept = 0, lines = 0, halves = 0;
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
  CombinationSearch(const CombinationSearch&) = delete;
  CombinationSearch& operator=(const CombinationSearch&) = delete;

  // Sends every sum line to each of `outputs`, in their order.  Lines are
  // passed on in large blocks, or one by one when `line_by_line` is set
  // (someone is watching the console).  Stops the build beside the walk
  // once the walk is done.
  SearchCounts run(std::span<SumLineStream* const> outputs, bool line_by_line);

  // These wait for a build beside the walk to end.
  Pruning pruning() const;
  // No k values of the sample add up to m: nothing was built.
  bool nothing_to_find() const { return hopeless_; }
  const SearchPlan& plan() const { return plan_; }
  // The slots the walk fills: k, or n - k where it chooses the complement,
  // less the positions every line takes where it leaves them out.
  std::int32_t walk_terms() const { return k_; }
  // The positions every line takes that the walk leaves out of its slots.
  std::int32_t positions_in_every_line() const {
    return every_at_.empty() ? 0 : static_cast<std::int32_t>(every_at_.size()) - 1;
  }
  SearchMemory memory() const;
  const WindowRows& windows() const {
    builder_.wait();
    return builder_.windows();
  }
  const EdgeRows& edges() const {
    builder_.wait();
    return builder_.edges();
  }
  // The dead ends of the last run by the slot whose choice came to
  // nothing, slots 1..k (element 0 unused).
  std::span<const std::uint64_t> dead_ends_by_slot() const { return dead_ends_at_; }
  // The work the build beside the walk counted after the walk asked it to
  // stop (once it has ended), and in all.
  std::uint64_t build_work_after_stop() const {
    builder_.wait();
    return builder_.build_stop().work_after_request();
  }
  std::uint64_t build_work() const {
    builder_.wait();
    return builder_.build_stop().work();
  }

 private:
  void plan_and_build(const std::vector<std::int32_t>& x, const SearchOptions& options);
  void summarize(const std::vector<std::int32_t>& x, const SearchOptions& options);
  void leave_out(const std::vector<std::int32_t>& x, std::int64_t low, std::int64_t high,
                 std::int64_t every_below, std::int64_t every_above, std::int32_t free,
                 std::int32_t every);
  void build();
  void take_few_starts();
  LastStarts::Shortcuts starts_shortcuts() const;
  static const LastStarts* read_starts_later(void* search);
  // The most the small table read off the table may take: a share of
  // the table's rows, those it leaves out too, which the read-off goes
  // through.
  std::size_t starts_off_table_bytes() const {
    return std::min(tuning::kStartsMostBytes, reach_.rows_bytes() / tuning::kStartsOffTableShare);
  }
  bool take_rows(RowsAttempt attempt);
  bool take_bounds(std::size_t budget);
  void start_sum_bounds();
  RowsBuilder::Job rows_job() const;
  template <Exactness kind>
  WalkResult walk_with(std::span<SumLineStream* const> outputs, bool line_by_line);
  std::size_t walk_bytes() const;

  const std::vector<std::int32_t>* sample_;  // the sample, or the kept values
  // The lines' k and m, and the walk's: the same, or for the complement
  // n - k positions adding up to the total less m.
  std::int32_t line_k_, line_m_;
  std::int32_t n_, k_, m_;
  bool complement_ = false;
  std::int32_t kept_n_;    // the positions the walk goes over
  bool hopeless_ = false;  // no k values make m
  // m lies within 1/kEdgesNearShare of the range of k-sums from either end.
  bool near_an_end_ = true;
  bool table_near_end_ = true;  // within kTableNearFifths of the range
  // The values of the positions the walk goes over, and those positions,
  // when some can be in no line or must be in every line (both start with
  // an unused 0).
  std::vector<std::int32_t> kept_values_, kept_positions_;
  // The positions every line takes, where the walk leaves them out: their
  // pieces rendered in order, where the r-th begins (one past the last at
  // the end), and by the walk's position q = 0..kept_n_ + 1 how many of
  // them come before the position it names.
  std::vector<char> every_pieces_;
  std::vector<std::size_t> every_at_;
  std::vector<std::int32_t> every_before_;
  std::int32_t least_value_ = 1, largest_value_ = 1;
  SearchPlan plan_;
  Pruning pruning_ = Pruning::sum_bounds;

  Halves halves_;  // where it is built, nothing else is
  ReachTable reach_;
  // The edges, the windows and the last starts of every count, built here
  // or beside the walk.
  mutable RowsBuilder builder_;
  LastStarts starts_;  // the small table, built before the walk
  bool starts_later_ = false;  // or read off the table by the walk, later
  LastPositions last_;
  ValuePositions by_value_;
  PairsBySum pairs_;
  PairStarts pair_starts_;
  std::int64_t pair_low_ = 0, pair_high_ = -1;
  std::uint64_t pair_count_ = 0;
  std::int64_t pair_askers_ = -1;  // as SampleSummary::pair_askers
  std::optional<MinMaxPyramid> pyramid_;
  DeadEnds dead_ends_;
  // The sum bounds: the wavelet matrix, or the tree of the values of
  // positions cursor_..n; what either answered last, in the memo.
  std::optional<WaveletMatrix> wavelet_;
  std::optional<ValueCounts> tree_;
  std::int32_t cursor_ = 1;
  BoundsMemo memo_;
  NearEnds near_ends_;  // with the wavelet matrix

  // The walk's own: its slots, the line of the open slots, and the sum
  // lines not yet passed on, with LF and with CR LF.
  std::vector<Slot> slots_;
  std::vector<std::uint64_t> dead_ends_at_;
  std::unique_ptr<char[]> line_;
  std::size_t line_size_ = 0;
  // A tight slot's lines at once: where each copy's piece begins and ends.
  std::unique_ptr<std::uint32_t[]> tight_cuts_;
  std::size_t tight_cuts_size_ = 0;
  // For the complement: the pieces of every position, and where each begins.
  std::vector<char> all_pieces_;
  std::vector<std::size_t> piece_at_;
  std::size_t block_bytes_ = 0;
  std::size_t longest_line_ = 0;  // in bytes, LF ended
  std::unique_ptr<char[]> lf_block_, crlf_block_, crlf_spare_;
};
