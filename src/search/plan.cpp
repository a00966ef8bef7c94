#include "search/plan.h"

#include "search/bounds_memo.h"
#include "search/dead_ends.h"
#include "search/halves.h"
#include "search/min_max_pyramid.h"
#include "search/near_ends.h"
#include "search/pair_starts.h"
#include "search/pairs_by_sum.h"
#include "search/wavelet_matrix.h"
#include "search/value_counts.h"
#include "search/value_positions.h"

#include <algorithm>

SearchPlan make_plan(const SampleSummary& sample, const SearchOptions& options) {
  SearchPlan plan;
  plan.memory_budget = options.memory_budget;
  plan.most_window_values = options.most_window_values;
  plan.switches = options.switches;
  const SearchSwitches& on = options.switches;
  const std::int32_t n = sample.n, k = sample.k;
  const std::int32_t largest = sample.largest_value;

  // The shares are of what the walk leaves; the kept positions come out of
  // what the structures get.
  const std::size_t whole = options.memory_budget - std::min(options.memory_budget, sample.walk_bytes);
  std::size_t budget = whole;
  const auto take = [&](std::size_t bytes) { budget -= std::min(budget, bytes); };
  take(sample.kept_bytes);
  if (k < 2)  // one value needs nothing but a pass over the positions
    return plan;

  take((static_cast<std::size_t>(largest) + 1) * sizeof(std::int32_t));  // the last positions
  plan.pyramid = on.pyramid && MinMaxPyramid::bytes_for(n) <= whole / tuning::kPyramidShare;
  if (plan.pyramid)
    take(MinMaxPyramid::bytes_for(n));
  plan.by_value =
      on.by_value && ValuePositions::bytes_for(n, largest) <= whole / tuning::kByValueShare;
  if (plan.by_value)
    take(ValuePositions::bytes_for(n, largest));
  // The pairs are read from the positions by value.  With two terms the
  // last two slots are entered once, and one pass over the positions is all
  // they need; the summary counts them only where they may be taken.
  const std::size_t pairs_bytes =
      PairsBySum::bytes_for(sample.pairs, sample.pair_low, sample.pair_high);
  // Where a sum has as many pairs as there are positions, or more, the
  // last two slots' scans find a line at nearly every step: the pairs save
  // little there but for a few pairs, and their build costs what they take.
  const auto sums =
      static_cast<std::uint64_t>(std::max<std::int64_t>(1, sample.pair_high - sample.pair_low + 1));
  const bool sparse = sample.pairs / sums < static_cast<std::uint64_t>(n);
  // Where they make fewer lines than that, their build costs more than
  // their lines save.
  const bool asked = pairs_make_lines(sample.pair_askers, static_cast<std::int64_t>(sums));
  // Their index takes a word a sum, cleared before the build: where the
  // pairs are far fewer than the sums, it costs more than the pairs save.
  const bool indexed = sums <= sample.pairs * tuning::kPairsSumsPerPair;
  plan.pairs = on.pairs && plan.by_value && sample.pairs > 0 &&
               sample.pairs < std::uint64_t{1} << 31 && pairs_bytes <= whole / tuning::kPairsShare &&
               (sparse || sample.pairs <= tuning::kPairsFewEnough) && asked && indexed;
  if (plan.pairs)
    take(pairs_bytes);
  // Else the starts of the pairs, where the last two slots are entered more
  // than once and may go over more positions than there are words of values.
  if (on.pair_starts && plan.by_value && !plan.pairs && k >= 3 &&
      tuning::kPairStartsWordsPerPosition * n > largest / 32) {
    const std::size_t bytes = PairStarts::bytes_for(n, largest);
    plan.pair_starts = bytes <= whole / tuning::kPairStartsShare;
    if (plan.pair_starts)
      take(bytes);
  }

  // With three terms the first slot asks the rows only whether a pair
  // after it makes its rest, which the pairs by sum or the starts of the
  // pairs find out as its last two slots begin: the walk is exact with no
  // rows.  The small table's row of two values would cost a word of every
  // rest asked at each position it is built from, more than the first
  // slot saves by skipping the positions it leaves no pair.
  if (k == 3 && on.pairs_alone && (plan.pairs || plan.pair_starts)) {
    plan.attempts[plan.attempt_count++] = RowsAttempt::pairs;
    return plan;
  }

  plan.table_bytes = k >= 3 ? sample.table_bytes : 0;
  plan.table_whole = sample.table_whole;
  // The table is quick while it takes at most a share of `room`, and whole
  // rows only so many bytes.  Near either end of the sums, where the walk
  // on the bounds meets branches with no line, wherever it fits.
  const std::size_t share =
      sample.table_near_end && on.table_near_ends ? 1 : tuning::kQuickTableShare;
  const auto quick = [&](std::size_t room) {
    return on.table && k >= 3 && plan.table_bytes <= room / share &&
           (!sample.table_whole || plan.table_bytes <= tuning::kQuickWholeTableMostBytes);
  };
  // Where the small table of last starts holds every count the walk asks
  // (all but the k values of the first slot's one question), every row is
  // exact with nothing more built: for three terms, say, a full table would
  // hold rows of one and two values that the walk never asks it about.
  // Unless the quick table costs less than the small table's build, whose
  // rows run up to each count's top where the table's are cut to the sums
  // asked (a few dozen positions near either end); the table is quick then
  // beside its own small table, as below.
  const bool table_quicker =
      quick(budget - std::min(budget, sample.few_starts_bytes)) &&
      plan.table_bytes / sizeof(std::uint64_t) * tuning::kTableWordSteps <
          sample.few_starts_work;
  const bool few_starts_hold_all = on.table && k >= 3 && on.last_starts &&
                                   sample.few_starts_counts >= k - 1 &&
                                   sample.few_starts_bytes <= budget && !table_quicker;
  // Elsewhere, unless the quick table comes, some pruning may let in
  // branches that come to nothing, and the sum bounds may be asked.
  const bool inexact = k >= 3 && !quick(budget) && !few_starts_hold_all;
  if (inexact) {
    if (on.dead_ends) {
      plan.dead_ends_room = whole / tuning::kDeadEndsShare;
      take(DeadEnds::bytes_for(plan.dead_ends_room));
    }
    if (on.memo) {
      plan.memo_entries = BoundsMemo::entries_within(n, k, whole / tuning::kMemoShare);
      take(BoundsMemo::bytes_for(plan.memo_entries, k));
    }
  }
  plan.wavelet = on.wavelet && WaveletMatrix::bytes_for(n, largest) <= whole / tuning::kWaveletShare;
  plan.follow = on.follow && plan.wavelet && plan.memo_entries > 0 && plan.by_value;
  // Where the sum bounds may let in sums next to either end that no
  // choice makes.
  plan.near_ends = on.near_ends && inexact && plan.wavelet && plan.pyramid &&
                   plan.by_value && NearEnds::bytes_for(n, largest) <= budget;
  if (plan.near_ends)
    take(NearEnds::bytes_for(n, largest));
  plan.sum_bounds_bytes =
      plan.wavelet ? WaveletMatrix::bytes_for(n, largest) +
                         (plan.follow ? BoundsMemo::follow_bytes(n, k, largest) : 0)
                   : ValueCounts::bytes_for(largest);

  // Past the quick table the windows are built beside the walk, which
  // starts at once with the bounds: that measured at least as quick as the
  // windows or the large table before it.  The last starts then come from
  // that thread too.
  // The table is quick against what is left once the small table of last
  // starts, which comes with it, is taken.
  const bool few_starts_fit = on.last_starts && sample.few_starts_counts > 0 &&
                              sample.few_starts_bytes <= budget;
  const auto attempt = [&](RowsAttempt a) { plan.attempts[plan.attempt_count++] = a; };
  if (few_starts_hold_all) {  // nothing above took from the budget then
    plan.few_starts = true;
    plan.few_starts_counts = sample.few_starts_counts;
    take(sample.few_starts_bytes);
    plan.rows_budget = budget;
    attempt(RowsAttempt::starts);
    attempt(RowsAttempt::edges);
    return plan;
  }
  const std::size_t beside_few = budget - (few_starts_fit ? sample.few_starts_bytes : 0);
  const bool quick_table = quick(beside_few);
  const bool beside = k >= 3 && on.windows && on.beside && !quick_table;
  // Beside the walk, the build there makes it first.
  plan.few_starts = few_starts_fit && !beside;
  plan.few_starts_counts = plan.few_starts ? sample.few_starts_counts : 0;
  if (plan.few_starts)
    take(sample.few_starts_bytes);
  const bool table_fits = on.table && k >= 3 && plan.table_bytes <= budget;
  if (k < 3)  // the last two slots need no rows
    return plan;

  plan.rows_budget = budget;
  plan.all_starts_bytes = tuning::kMostAllStartsBytes;
  if (quick_table) {
    // A table that does not come after all: the windows of every value,
    // else of the last J, else the edges.
    attempt(RowsAttempt::table);
    if (on.windows) {
      attempt(RowsAttempt::windows_whole);
      attempt(RowsAttempt::windows);
    }
  } else if (beside) {
    // The walk starts with the sum bounds; the build beside gets the rest,
    // the edges first in their share of it.
    attempt(RowsAttempt::beside);
    plan.beside_budget = budget - std::min(budget, plan.sum_bounds_bytes);
    plan.beside_edges_budget = on.edges ? plan.beside_budget / tuning::kEdgesShare : 0;
    return plan;
  } else if (on.windows) {
    // The table, where it fits, is taken in place of windows that hold
    // fewer than every value.
    if (table_fits) {
      attempt(RowsAttempt::windows_whole);
      attempt(RowsAttempt::table);
    }
    attempt(RowsAttempt::windows);
  } else if (table_fits) {
    attempt(RowsAttempt::table);
  }
  attempt(RowsAttempt::edges);
  return plan;
}

bool halves_pay(const std::int32_t* x, std::int32_t n, std::int32_t k, std::int64_t m,
                std::int32_t largest_value, std::size_t budget, std::size_t* bytes) {
  if (Halves::second_for(n) > Halves::kMostSecondPositions)
    return false;
  const std::uint64_t fewer = static_cast<std::uint64_t>(std::min(k, n - k));
  std::uint64_t row_words = 0;
  for (std::uint64_t j = 1; j < fewer; ++j)
    row_words += j * static_cast<std::uint64_t>(largest_value) / 64 + 1;
  const std::uint64_t rows =
      static_cast<std::uint64_t>(n) * row_words +
      static_cast<std::uint64_t>(largest_value) * tuning::kHalvesStepsPerValue;
  const std::uint64_t most = rows / tuning::kHalvesStepsPerChoice;
  if (Halves::least_steps_for(n) > most)  // no need to count them
    return false;
  const Halves::Work work = Halves::work_for(x, n, k, m, most);
  const std::size_t taken = Halves::bytes_for(n, work.listed, work.walked);
  if (bytes != nullptr)
    *bytes = taken;
  return work.steps <= most && taken <= budget;
}
