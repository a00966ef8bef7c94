// Every optional structure or shortcut of the search may be switched off,
// alone or with others, and the lines must stay the same: against the
// brute force on small samples, and against the default switches, byte for
// byte, on samples large enough for the windows, edges and sum bounds.
#include "search/search.h"

#include "sample/sample.h"

#include "support/brute_force.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A set of switches and the names of those it turns off, for the traces.
struct Combination {
  std::string off;
  SearchSwitches switches;
};

Combination with_off(const std::vector<bool>& off) {
  Combination combination;
  for (std::size_t i = 0; i < kSwitchNames.size(); ++i) {
    if (!off[i])
      continue;
    combination.switches.*kSwitchNames[i].field = false;
    combination.off += (combination.off.empty() ? "" : ",") + std::string(kSwitchNames[i].name);
  }
  if (combination.off.empty())
    combination.off = "none";
  return combination;
}

// Each switch off alone, all of them off, and random sets of them.
const std::vector<Combination>& combinations() {
  static const std::vector<Combination> all = [] {
    std::vector<Combination> list;
    const std::size_t count = kSwitchNames.size();
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<bool> off(count, false);
      off[i] = true;
      list.push_back(with_off(off));
    }
    list.push_back(with_off(std::vector<bool>(count, true)));
    std::mt19937 random(1798001971);
    for (int drawn = 0; drawn < 40; ++drawn) {
      std::vector<bool> off(count);
      for (std::size_t i = 0; i < count; ++i)
        off[i] = random() % 2 != 0;
      list.push_back(with_off(off));
    }
    return list;
  }();
  return all;
}

// Keeps the lines, checks each block's CR LF form, and refuses more once
// `limit` lines have come.
class Collect : public SumLineStream {
 public:
  explicit Collect(std::size_t limit) : limit_(limit) {}
  bool write_lines(const SumLines& lines) override {
    crlf_ok = crlf_ok && is_crlf_form(lines.lf, lines.crlf);
    text += lines.lf;
    seen += static_cast<std::size_t>(std::count(lines.lf.begin(), lines.lf.end(), '\n'));
    return seen < limit_;
  }
  std::string text;
  std::size_t seen = 0;
  bool crlf_ok = true;

 private:
  std::size_t limit_;
};

constexpr std::size_t kEveryLine = std::numeric_limits<std::size_t>::max();

struct Outcome {
  std::string lines;
  SearchCounts counts;
  Pruning pruning = Pruning::sum_bounds;
  // The pruning was exact everywhere and built before the walk: no branch
  // may come to nothing.
  bool exact_throughout = false;
};

// One search with `options`, its lines taken up to `limit` (one by one, so
// that the walk stops right there), checked as every search must be: each
// line ends with " = m", the CR LF form is the LF form's, the count is the
// lines', and rows that claim a sum make it.
Outcome run(const std::vector<std::int32_t>& x, const Parameters& p, const SearchOptions& options,
            std::size_t limit = kEveryLine) {
  CombinationSearch search(x, p, options);
  Collect console(limit);
  SumLineStream* const outputs[] = {&console};
  Outcome outcome;
  outcome.counts = search.run(outputs, limit != kEveryLine);
  EXPECT_TRUE(console.crlf_ok);
  const std::string target = " = " + std::to_string(p.m) + "\n";
  std::size_t wrong_ends = 0, lines = 0;
  for (std::size_t at = 0; at < console.text.size(); ++lines) {
    const std::size_t end = console.text.find('\n', at) + 1;
    wrong_ends += std::string_view(console.text).substr(at, end - at).ends_with(target) ? 0 : 1;
    at = end;
  }
  EXPECT_EQ(wrong_ends, 0u);
  EXPECT_EQ(lines, console.seen);
  if (!outcome.counts.stopped) {
    EXPECT_EQ(outcome.counts.found, lines);
  }
  EXPECT_EQ(outcome.counts.exact_dead_ends, 0u);
  if (!search.nothing_to_find())
    outcome.pruning = search.pruning();
  if (!search.nothing_to_find() && !options.switches.beside) {
    const Pruning pruning = outcome.pruning;
    const std::int32_t walk_k = search.walk_terms();
    outcome.exact_throughout =
        walk_k < 3 || pruning == Pruning::reach_table ||
        (pruning == Pruning::windows && search.windows().most_values() == walk_k);
    if (outcome.exact_throughout) {
      EXPECT_EQ(outcome.counts.dead_ends, 0u);
    }
  }
  outcome.lines = std::move(console.text);
  return outcome;
}

SearchOptions with_switches(const SearchSwitches& switches,
                            std::size_t budget = kSearchMemoryBudget) {
  SearchOptions options;
  options.memory_budget = budget;
  options.switches = switches;
  return options;
}

std::vector<std::int32_t> sorted_values(const std::vector<std::int32_t>& x) {
  std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

std::int64_t least_sum(const std::vector<std::int32_t>& sorted, int k) {
  return std::accumulate(sorted.begin(), sorted.begin() + k, std::int64_t{0});
}

std::int64_t greatest_sum(const std::vector<std::int32_t>& sorted, int k) {
  return std::accumulate(sorted.end() - k, sorted.end(), std::int64_t{0});
}

// Marks in `made` every sum of k values among positions from..n.
void mark_sums(const std::vector<std::int32_t>& x, int k, std::size_t from, std::int64_t sum,
               std::vector<char>& made) {
  if (k == 0) {
    made[static_cast<std::size_t>(sum)] = 1;
    return;
  }
  for (std::size_t p = from; p + static_cast<std::size_t>(k) <= x.size(); ++p)
    mark_sums(x, k - 1, p + 1, sum + x[p], made);
}

// The first sum between the least and the greatest that no k values make,
// or 0 where there is none.
std::int32_t first_hole(const std::vector<std::int32_t>& x, int k, std::int64_t least,
                        std::int64_t greatest) {
  std::vector<char> made(static_cast<std::size_t>(greatest) + 1, 0);
  mark_sums(x, k, 1, 0, made);
  for (std::int64_t s = least + 1; s < greatest; ++s)
    if (made[static_cast<std::size_t>(s)] == 0)
      return static_cast<std::int32_t>(s);
  return 0;
}

}  // namespace

// Small samples, with duplicates (small max) and spread values, by every
// combination, against the brute force: k of 1, 2, 3, n/2, n - 1 and n;
// m the least and the greatest sum, between them, and out of reach (below,
// above, and a hole between).
TEST(SearchSwitches, SmallCasesAgreeWithBruteForce) {
  struct Shape {
    int max, n;
  };
  std::mt19937 random(20261225);
  int cases = 0, holes = 0;
  for (const Shape shape : {Shape{1, 1}, Shape{1, 12}, Shape{3, 16}, Shape{100, 2}, Shape{100, 7},
                            Shape{100, 20}, Shape{32768, 3}, Shape{32768, 15},
                            Shape{32768, 22}}) {
    const std::vector<std::int32_t> x = random_sample(random, shape.max, shape.n);
    const std::vector<std::int32_t> sorted = sorted_values(x);
    std::vector<int> ks = {1, 2, 3, shape.n / 2, shape.n - 1, shape.n};
    std::sort(ks.begin(), ks.end());
    ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
    for (const int k : ks) {
      if (k < 1 || k > shape.n)
        continue;
      const std::int64_t least = least_sum(sorted, k), greatest = greatest_sum(sorted, k);
      const std::int32_t hole = first_hole(x, k, least, greatest);
      holes += hole != 0;
      std::vector<std::int64_t> targets = {least, greatest, (least + greatest) / 2, greatest + 1,
                                           least - 1, hole};
      std::sort(targets.begin(), targets.end());
      targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
      for (const std::int64_t m : targets) {
        if (m < 1)
          continue;
        const Parameters p{shape.max, shape.n, k, static_cast<std::int32_t>(m)};
        const Answer want = reference(x, k, p.m);
        for (const Combination& combination : combinations()) {
          SCOPED_TRACE("max=" + std::to_string(p.max) + " n=" + std::to_string(p.n) +
                       " k=" + std::to_string(k) + " m=" + std::to_string(m) +
                       " off: " + combination.off);
          const Outcome got = run(x, p, with_switches(combination.switches));
          ASSERT_EQ(got.lines, want.lines);
          EXPECT_EQ(got.counts.found, want.found);
          EXPECT_FALSE(got.counts.stopped);
        }
        ++cases;
      }
    }
  }
  EXPECT_GT(cases, 150);
  EXPECT_GT(holes, 5);
}

namespace {

// A sample of the clock second the benchmark uses, a target by where it
// lies among the sums, the room for the structures and the lines taken.
struct MidCase {
  int max, n, k;
  enum Where { above_least, below_greatest, middle } where;
  std::int64_t offset;
  std::size_t room;  // above the walk's own arrays and blocks; 0: the default budget
  std::size_t limit;
};

constexpr std::size_t kDefaultBudget = 0;

struct Resolved {
  std::vector<std::int32_t> x;
  Parameters p;
  std::size_t budget;
  std::string trace;
};

Resolved resolve(const MidCase& c) {
  Resolved r;
  r.x = draw_sample(c.max, c.n, 1798001971);
  const std::vector<std::int32_t> sorted = sorted_values(r.x);
  const std::int64_t least = least_sum(sorted, c.k), greatest = greatest_sum(sorted, c.k);
  const std::int64_t m = c.where == MidCase::above_least      ? least + c.offset
                         : c.where == MidCase::below_greatest ? greatest - c.offset
                                                              : (least + greatest) / 2;
  r.p = Parameters{c.max, c.n, c.k, static_cast<std::int32_t>(m)};
  SearchOptions none;
  none.memory_budget = 0;
  r.budget = c.room == kDefaultBudget
                 ? kSearchMemoryBudget
                 : CombinationSearch(r.x, r.p, none).memory().lines + c.room;
  r.trace = "max=" + std::to_string(c.max) + " n=" + std::to_string(c.n) + " k=" +
            std::to_string(c.k) + " m=" + std::to_string(m) + " budget=" +
            std::to_string(r.budget) + " (sample of second 1798001971)";
  return r;
}

}  // namespace

// Samples past the full table, so that the windows, the edges and the sum
// bounds are taken (with a small budget windows of the last few values, or
// the bounds alone), with the build beside the walk: every combination
// gives the default switches' lines byte for byte, the first `limit` of
// them where the answer is huge.  Between them the combinations take every
// pruning.
TEST(SearchSwitches, MidSizeCasesGiveTheDefaultLines) {
  bool taken[4] = {};
  const MidCase cases[] = {
      {32768, 60, 30, MidCase::above_least, 20000, kDefaultBudget, kEveryLine},
      {32768, 120, 60, MidCase::above_least, 8000, kDefaultBudget, kEveryLine},
      {32768, 200, 100, MidCase::above_least, 5000, kDefaultBudget, kEveryLine},
      {32768, 120, 60, MidCase::below_greatest, 8000, kDefaultBudget, kEveryLine},
      {32768, 80, 40, MidCase::middle, 0, kDefaultBudget, 300},
      // Duplicates, where the table fits.
      {1000, 150, 75, MidCase::above_least, 300, kDefaultBudget, kEveryLine},
      // Room for windows of a few values, the bounds above them.
      {32768, 60, 30, MidCase::above_least, 20000, std::size_t{1} << 20, kEveryLine},
      {32768, 80, 40, MidCase::middle, 0, std::size_t{4} << 20, 300},
      // Room for the sum bounds and a few helpers only.
      {1000, 100, 50, MidCase::middle, 0, std::size_t{64} << 10, 1000},
  };
  for (const MidCase& c : cases) {
    const Resolved r = resolve(c);
    SCOPED_TRACE(r.trace);
    const Outcome want = run(r.x, r.p, with_switches(SearchSwitches{}, r.budget), c.limit);
    ASSERT_GT(want.counts.found, 0u);
    EXPECT_EQ(want.counts.stopped, c.limit != kEveryLine);
    for (const Combination& combination : combinations()) {
      SCOPED_TRACE("off: " + combination.off);
      const Outcome got = run(r.x, r.p, with_switches(combination.switches, r.budget), c.limit);
      ASSERT_TRUE(got.lines == want.lines);
      EXPECT_EQ(got.counts.stopped, want.counts.stopped);
      EXPECT_EQ(got.counts.found, want.counts.found);
      taken[static_cast<int>(got.pruning)] = true;
    }
  }
  for (const Pruning pruning : {Pruning::reach_table, Pruning::windows, Pruning::edges,
                                Pruning::sum_bounds}) {
    EXPECT_TRUE(taken[static_cast<int>(pruning)]) << static_cast<int>(pruning);
  }
}

// The exact prunings built before the walk enter no branch that comes to
// nothing, whatever else is switched off: on samples whose windows hold
// every value (or whose table fits), every combination with the build
// beside the walk turned off.
TEST(SearchSwitches, ExactPruningsEnterNoDeadEnd) {
  const MidCase cases[] = {
      {32768, 60, 30, MidCase::above_least, 20000, kDefaultBudget, kEveryLine},
      {32768, 100, 50, MidCase::below_greatest, 10000, kDefaultBudget, kEveryLine},
      {100, 40, 20, MidCase::middle, 0, kDefaultBudget, 3000},
  };
  int exact = 0;
  for (const MidCase& c : cases) {
    const Resolved r = resolve(c);
    SCOPED_TRACE(r.trace);
    for (const Combination& combination : combinations()) {
      SCOPED_TRACE("off: " + combination.off + ",beside");
      SearchSwitches switches = combination.switches;
      switches.beside = false;
      const Outcome got = run(r.x, r.p, with_switches(switches, r.budget), c.limit);
      EXPECT_GT(got.counts.found, 0u);
      // With the windows switched on they hold every value on these
      // samples, or the table is taken.
      if (switches.windows) {
        EXPECT_TRUE(got.exact_throughout);
      }
      exact += got.exact_throughout;
    }
  }
  EXPECT_GT(exact, 30);
}
