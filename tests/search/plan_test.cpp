#include "search/plan.h"

#include "search/wavelet_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using A = RowsAttempt;

std::vector<RowsAttempt> attempts_of(const SearchPlan& plan) {
  return {plan.attempts.begin(), plan.attempts.begin() + plan.attempt_count};
}

// A table whose rows all hold every sum up to m.
std::size_t full_table_bytes(std::int32_t n, std::int32_t k, std::int32_t m) {
  return (static_cast<std::size_t>(n) + 2) * (static_cast<std::size_t>(k) + 1) *
         (static_cast<std::size_t>(m) / 64 + 1) * sizeof(std::uint64_t);
}

SampleSummary sample(std::int32_t largest, std::int32_t n, std::int32_t k, std::int32_t m) {
  SampleSummary s;
  s.n = n;
  s.k = k;
  s.m = m;
  s.largest_value = largest;
  s.walk_bytes = std::size_t{1} << 20;
  s.table_bytes = full_table_bytes(n, k, m);
  return s;
}

// The same, where the small table of last starts holds every count asked
// and its build goes through `work` word steps.
SampleSummary with_few_starts(SampleSummary s, std::size_t work) {
  s.few_starts_counts = s.k - 1;
  s.few_starts_bytes = 4096;
  s.few_starts_work = work;
  return s;
}

// The same with a table of `bytes`.
SampleSummary with_table(SampleSummary s, std::size_t bytes) {
  s.table_bytes = bytes;
  return s;
}

SearchOptions with_budget(std::size_t budget) {
  SearchOptions options;
  options.memory_budget = budget;
  return options;
}

SearchOptions without(bool SearchSwitches::*field) {
  SearchOptions options;
  options.switches.*field = false;
  return options;
}

// A table of whole rows past their few megabytes, with the build beside the
// walk off: the windows of every value first, then the table; within them,
// the table at once.
TEST(Plan, WholeRowsAfterTheWindowsOfEveryValue) {
  SampleSummary s = sample(32768, 60, 30, 500000);
  s.table_whole = true;
  const SearchOptions options = without(&SearchSwitches::beside);
  s.table_bytes = tuning::kQuickWholeTableMostBytes + 1;
  EXPECT_EQ(attempts_of(make_plan(s, options)),
            (std::vector<RowsAttempt>{A::windows_whole, A::table, A::windows, A::edges}));
  s.table_bytes = tuning::kQuickWholeTableMostBytes;
  EXPECT_EQ(attempts_of(make_plan(s, options)),
            (std::vector<RowsAttempt>{A::table, A::windows_whole, A::windows, A::edges}));
}

// In the middle of the sums a table past its quick share is left to the
// windows beside the walk; near either end it is taken at once wherever it
// fits.
TEST(Plan, LargeTableNearAnEnd) {
  SampleSummary s = sample(32768, 200, 100, 1200000);
  s.table_bytes = tuning::kMemoryBudget / 2;
  s.table_near_end = false;
  EXPECT_EQ(attempts_of(make_plan(s, {})), (std::vector<RowsAttempt>{A::beside}));
  s.table_near_end = true;
  EXPECT_EQ(attempts_of(make_plan(s, {})),
            (std::vector<RowsAttempt>{A::table, A::windows_whole, A::windows, A::edges}));
  EXPECT_EQ(attempts_of(make_plan(s, without(&SearchSwitches::table_near_ends))),
            (std::vector<RowsAttempt>{A::beside}));
  s.table_bytes = tuning::kMemoryBudget;  // fits nowhere
  EXPECT_EQ(attempts_of(make_plan(s, {})), (std::vector<RowsAttempt>{A::beside}));
}

// Which structures for which sizes: the order of the exact rows, and the
// helpers the walk gets beside them.
TEST(Plan, StructuresBySize) {
  struct Case {
    std::string name;
    SampleSummary sample;
    SearchOptions options;
    std::vector<RowsAttempt> attempts;
    bool dead_ends, memo, wavelet;
  };
  const std::size_t whole = tuning::kMemoryBudget;
  const std::vector<Case> cases = {
      // One or two values need no rows.
      {"one term", sample(32768, 1000, 1, 5), {}, {}, false, false, false},
      {"two terms", sample(32768, 1000, 2, 5000), {}, {}, false, false, true},
      // A small table is taken at once, with the windows behind it should it
      // find no memory; it needs no dead ends and no memo.
      {"small table", sample(100, 28, 14, 676), {}, {A::table, A::windows_whole, A::windows, A::edges},
       false, false, true},
      // Where the small table of last starts holds every count, nothing
      // else; unless the quick table costs less than the small table's
      // build (a word of it as kTableWordSteps of the build's).
      {"small table of last starts", with_few_starts(sample(100, 28, 14, 676), 1000), {},
       {A::starts, A::edges}, false, false, true},
      {"small table, costlier than the table",
       with_few_starts(sample(100, 28, 14, 676),
                       full_table_bytes(28, 14, 676) / 8 * tuning::kTableWordSteps + 1),
       {}, {A::table, A::windows_whole, A::windows, A::edges}, false, false, true},
      {"small table, as costly as the table",
       with_few_starts(sample(100, 28, 14, 676),
                       full_table_bytes(28, 14, 676) / 8 * tuning::kTableWordSteps),
       {}, {A::starts, A::edges}, false, false, true},
      // Past the table the windows are built beside the walk.
      {"beside", sample(32768, 200, 100, 1638400), {}, {A::beside}, true, true, true},
      {"beside off", sample(32768, 200, 100, 1638400), without(&SearchSwitches::beside),
       {A::windows, A::edges}, true, true, true},
      // A table that fits what is left is taken before the walk, however
      // large; one that does not, the windows beside the walk.
      {"large table", sample(32768, 60, 30, 500000), {},
       {A::table, A::windows_whole, A::windows, A::edges}, false, false, true},
      {"table too large", with_table(sample(32768, 200, 100, 900000), whole), {}, {A::beside},
       true, true, true},
      {"no table", sample(100, 28, 14, 676), without(&SearchSwitches::table), {A::beside},
       true, true, true},
      {"no windows", sample(32768, 200, 100, 1638400), without(&SearchSwitches::windows),
       {A::edges}, true, true, true},
      {"no memo", sample(32768, 200, 100, 1638400), without(&SearchSwitches::memo), {A::beside},
       true, false, true},
      {"no dead ends", sample(32768, 200, 100, 1638400), without(&SearchSwitches::dead_ends),
       {A::beside}, false, true, true},
      {"no wavelet", sample(32768, 200, 100, 1638400), without(&SearchSwitches::wavelet),
       {A::beside}, true, true, false},
      // Too many positions for the wavelet matrix in its share: the tree.
      {"tree", sample(32768, 40000000, 100, 1638400), {}, {A::beside}, true, true, false},
      // The walk's own memory comes first: nothing is left for the rest.
      {"no budget", sample(32768, 200, 100, 1638400), with_budget(1000), {A::beside}, false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SearchPlan plan = make_plan(c.sample, c.options);
    EXPECT_EQ(attempts_of(plan), c.attempts);
    EXPECT_EQ(plan.dead_ends_room > 0, c.dead_ends);
    EXPECT_EQ(plan.memo_entries > 0, c.memo);
    EXPECT_EQ(plan.wavelet, c.wavelet);
  }
}

// The shares add up: what the helpers and the rows are given never exceeds
// the budget the walk leaves, and the edges beside take their share of
// what the rows get.
TEST(Plan, SharesStayWithinTheBudget) {
  for (const std::size_t budget : {std::size_t{0}, std::size_t{1} << 20, std::size_t{16} << 20,
                                   tuning::kMemoryBudget}) {
    for (const std::int32_t n : {100, 5000, 1000000}) {
      const auto middle = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{16384} * (n / 2), 2000000000));
      SampleSummary s = sample(32768, n, n / 2, middle);
      s.walk_bytes = budget / 4;
      const SearchPlan plan = make_plan(s, with_budget(budget));
      SCOPED_TRACE("budget " + std::to_string(budget) + " n " + std::to_string(n));
      EXPECT_LE(plan.rows_budget + s.walk_bytes, std::max(budget, s.walk_bytes));
      EXPECT_LE(plan.beside_budget, plan.rows_budget);
      EXPECT_LE(plan.beside_edges_budget, plan.beside_budget / tuning::kEdgesShare);
      if (plan.wavelet) {
        EXPECT_LE(WaveletMatrix::bytes_for(n, 32768), (budget - s.walk_bytes) / tuning::kWaveletShare);
      }
    }
  }
}

}  // namespace

namespace {

// The last two slots' helpers: the pairs where a sum has fewer pairs than
// there are positions, or where they are few in all, not far fewer than
// their sums, and with three terms only where they make a line for every
// few pairs; else the starts of the pairs, where the positions
// outnumber the words of values.
TEST(Plan, PairsWhereSparseOrFewStartsElse) {
  struct Case {
    std::string name;
    std::int32_t largest, n, k;
    std::uint64_t pairs;
    std::int64_t low, high;
    bool pairs_kept, starts;
    std::int64_t askers = -1;  // the positions asking for their sums, with three terms
  };
  for (const Case& c : {
           Case{"sparse", 32768, 1000, 5, 500000, 2, 40000, true, false},
           Case{"dense and many", 2, 2000, 5, 2000000, 2, 4, false, true},
           Case{"dense but few", 1, 24, 12, 276, 2, 2, true, false},
           Case{"too many to keep", 32768, 100000, 3, 3000000000u, 2, 65536, false, true, 100000},
           Case{"values outnumber positions", 32768, 300, 25, 0, 0, -1, false, false},
           // Their index: a sum for every four pairs at most.
           Case{"sums four times the pairs", 32768, 1000, 5, 10000, 2, 40001, true, false},
           Case{"more sums", 32768, 1000, 5, 10000, 2, 40002, false, true},
           // Three terms: a line for every two pairs, and for fewer.
           Case{"a line for two pairs", 1000, 2000, 3, 1500000, 501, 1500, true, false, 1500},
           Case{"fewer lines", 1000, 2000, 3, 1500000, 501, 1500, false, true, 1499},
           Case{"sparse values", 32768, 8000, 3, 322206, 60612, 65535, false, true, 1136},
       }) {
    SCOPED_TRACE(c.name);
    SampleSummary s = sample(c.largest, c.n, c.k, 20000);
    s.pairs = c.pairs;
    s.pair_low = c.low;
    s.pair_high = c.high;
    s.pair_askers = c.askers;
    const SearchPlan plan = make_plan(s, SearchOptions{});
    EXPECT_EQ(plan.pairs, c.pairs_kept);
    EXPECT_EQ(plan.pair_starts, c.starts);
    // Switched off, neither.
    SearchOptions off;
    off.switches.pair_starts = false;
    EXPECT_FALSE(make_plan(s, off).pair_starts);
  }
}

}  // namespace

// The halves where a few dozen positions hold large values and the target
// lies inside the range, or near an end where the rows would be large;
// not for small values, whose rows are short, nor past 48 positions, nor
// beyond the budget.
TEST(Plan, HalvesWhereTheirChoicesCostLessThanTheRows) {
  struct Case {
    std::string name;
    std::int32_t max, n, k;
    double at;  // the target's place between the least and greatest sum
    std::size_t budget;
    bool halves;
  };
  const std::size_t whole = tuning::kMemoryBudget;
  const std::vector<Case> cases = {
      {"large values, the middle", 32768, 30, 15, 0.5, whole, true},
      {"large values, near the least end", 32768, 40, 20, 0.1, whole, true},
      {"large values, three terms", 32768, 24, 3, 0.5, whole, true},
      {"large values, k near n", 32768, 30, 26, 0.5, whole, true},
      {"no room", 32768, 30, 15, 0.5, 0, false},
      {"no room, and no choice within reach", 32768, 30, 15, 1.5, 0, false},
      {"small values", 100, 30, 15, 0.5, whole, false},
      {"more choices than the rows hold, the middle", 32768, 48, 24, 0.5, whole, false},
      {"too many positions", 32768, 50, 25, 0.1, whole, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int32_t> x(static_cast<std::size_t>(c.n) + 1, 0);
    for (std::int32_t p = 1; p <= c.n; ++p)  // spread over 1..max, in no order
      x[static_cast<std::size_t>(p)] = 1 + static_cast<std::int32_t>(
                                               (static_cast<std::int64_t>(p) * 7919) % c.max);
    std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
    std::sort(sorted.begin(), sorted.end());
    std::int64_t least = 0, greatest = 0;
    for (std::int32_t t = 0; t < c.k; ++t) {
      least += sorted[static_cast<std::size_t>(t)];
      greatest += sorted[sorted.size() - 1 - static_cast<std::size_t>(t)];
    }
    const auto m = least + static_cast<std::int64_t>(static_cast<double>(greatest - least) * c.at);
    EXPECT_EQ(halves_pay(x.data(), c.n, c.k, m, sorted.back(), c.budget), c.halves);
  }
}
