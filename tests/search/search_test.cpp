#include "search/search.h"

#include "common/binomial.h"

#include "support/brute_force.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

std::string with_crlf(const std::string& text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n')
      crlf += '\r';
    crlf += c;
  }
  return crlf;
}

class CollectingStream : public SumLineStream {
 public:
  bool write_lines(const SumLines& lines) override {
    text += lines.lf;
    crlf += lines.crlf;
    ++calls;
    return true;
  }
  std::string text, crlf;  // the lines in both line-end forms
  int calls = 0;
};

// Refuses everything after its first block, as a closed console does.
class FailingStream : public SumLineStream {
 public:
  bool write_lines(const SumLines&) override { return ++calls < 2; }
  int calls = 0;
};

constexpr Pruning kEveryPruning[] = {Pruning::reach_table, Pruning::windows,
                                     Pruning::sum_bounds};

Answer search(const std::vector<std::int32_t>& x, int k, int m,
              Pruning pruning = Pruning::reach_table) {
  const Parameters p{32768, static_cast<std::int32_t>(x.size()) - 1, k, m};
  CollectingStream console, report;
  SumLineStream* const outputs[] = {&console, &report};
  CombinationSearch search(x, p, kSearchMemoryBudget, pruning);
  EXPECT_EQ(search.pruning(), pruning);
  const SearchCounts counts = search.run(outputs, false);
  EXPECT_EQ(console.text, report.text);
  EXPECT_EQ(console.crlf, with_crlf(console.text));
  EXPECT_FALSE(counts.stopped);
  return {console.text, std::stoull(binomial_decimal(p.n, p.k)), counts.found};
}

void expect_same(const Answer& got, const Answer& want) {
  EXPECT_EQ(got.lines, want.lines);
  EXPECT_EQ(got.total, want.total);
  EXPECT_EQ(got.found, want.found);
}

}  // namespace

TEST(Search, WorkedExample) {
  const std::vector<std::int32_t> x{0, 3, 7, 2, 8};
  const Answer got = search(x, 2, 10);
  EXPECT_EQ(got.lines, "x[ 1] + x[ 2] = 10\nx[ 3] + x[ 4] = 10\n");
  EXPECT_EQ(got.total, 6u);
  EXPECT_EQ(got.found, 2u);
}

TEST(Search, SumLineFormat) {
  const std::int32_t three[] = {0, 2, 5, 7};
  const std::int32_t one[] = {0, 3};
  const std::int32_t wide[] = {0, 9, 100, 1234};
  std::string out;
  write_sum_line(out, three, 3, 20);
  write_sum_line(out, one, 1, 8);
  write_sum_line(out, wide, 3, 65536);
  EXPECT_EQ(out,
            "x[ 2] + x[ 5] + x[ 7] = 20\n"
            "x[ 3] = 8\n"
            "x[ 9] + x[100] + x[1234] = 65536\n");
}

// Random small samples against the reference, by every kind of pruning:
// duplicates (small max), k = 1, k = n, m at both ends of its range, m
// between, and m that no sum reaches.
TEST(Search, AgreesWithBruteForce) {
  std::mt19937 random(20261222);
  int cases = 0;
  for (int max : {1, 2, 3, 10, 100}) {
    for (int n = 1; n <= 11; ++n) {
      std::vector<std::int32_t> x(static_cast<std::size_t>(n) + 1, 0);
      for (int i = 1; i <= n; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(random() % max) + 1;
      std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
      std::sort(sorted.begin(), sorted.end());
      for (int k = 1; k <= n; ++k) {
        const int least = std::accumulate(sorted.begin(), sorted.begin() + k, 0);
        const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
        const int middle = (least + most) / 2;
        for (int m : {k, least, middle, most, most + 1, k * max}) {
          SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) +
                       " k=" + std::to_string(k) + " m=" + std::to_string(m));
          const Answer want = reference(x, k, m);
          for (Pruning pruning : kEveryPruning)
            expect_same(search(x, k, m, pruning), want);
          ++cases;
        }
      }
    }
  }
  EXPECT_GT(cases, 300);
}

TEST(Search, LineByLinePassesEachLineOnAtOnce) {
  const std::vector<std::int32_t> x{0, 1, 1, 1, 1, 1};
  const Parameters p{1, 5, 2, 2};
  CollectingStream console;
  SumLineStream* const outputs[] = {&console};
  CombinationSearch search(x, p);
  const SearchCounts counts = search.run(outputs, true);
  EXPECT_EQ(counts.found, 10u);
  EXPECT_EQ(console.calls, 10);
}

TEST(Search, StopsWhenAnOutputRefuses) {
  // 2,704,156 matching lines; the search must not go on after the refusal.
  const std::vector<std::int32_t> x(25, 1);
  const Parameters p{1, 24, 12, 12};
  FailingStream console;
  CollectingStream report;
  SumLineStream* const outputs[] = {&console, &report};
  CombinationSearch search(x, p);
  const SearchCounts counts = search.run(outputs, false);
  EXPECT_TRUE(counts.stopped);
  EXPECT_EQ(console.calls, 2);
  EXPECT_LT(counts.found, 100000u);
}

TEST(Search, BudgetChoosesThePruning) {
  std::vector<std::int32_t> x(41, 0);
  for (int i = 1; i <= 40; ++i)
    x[static_cast<std::size_t>(i)] = (i * 37) % 100 + 1;
  const Parameters p{100, 40, 20, 1000};
  const SearchMemory all = CombinationSearch(x, p).memory();
  const std::size_t helpers =
      all.last_positions + all.value_positions + all.min_pyramid + all.kept;
  const std::size_t least_windows =
      CombinationSearch(x, p, kSearchMemoryBudget, Pruning::windows).windows().stats().least_need;
  // The table takes 42 * 21 rows of 16 words.
  EXPECT_EQ(all.reach_table, 42u * 21 * 16 * 8);
  ASSERT_LT(least_windows, all.reach_table);
  EXPECT_EQ(CombinationSearch(x, p, helpers + all.reach_table).pruning(), Pruning::reach_table);
  EXPECT_EQ(CombinationSearch(x, p, helpers + all.reach_table - 1).pruning(), Pruning::windows);
  EXPECT_EQ(CombinationSearch(x, p, helpers + least_windows).pruning(), Pruning::windows);
  EXPECT_EQ(CombinationSearch(x, p, helpers + least_windows - 1).pruning(), Pruning::sum_bounds);
  EXPECT_EQ(CombinationSearch(x, p, 0).pruning(), Pruning::sum_bounds);
  EXPECT_EQ(CombinationSearch(x, p, 0).memory().value_positions, 0u);
}

// C(40, 20) = 137,846,528,820 choices, beyond 32 bits, for only a few lines:
// every pruning must find them without walking the choices.
TEST(Search, LargeCountsSmallAnswers) {
  std::vector<std::int32_t> x(41, 0);
  for (int i = 1; i <= 40; ++i)
    x[static_cast<std::size_t>(i)] = i;
  // 20 values among 1..40 adding up to 211: only 1..19 and 21 (the least
  // sum is 210).
  for (Pruning pruning : kEveryPruning) {
    const Answer got = search(x, 20, 211, pruning);
    EXPECT_EQ(got.total, 137846528820u);
    EXPECT_EQ(got.found, 1u);
  }
}

// Many short lines fill many blocks.
TEST(Search, ManyShortLines) {
  const std::vector<std::int32_t> x(300001, 1);
  const Parameters p{1, 300000, 1, 1};
  CollectingStream console;
  SumLineStream* const outputs[] = {&console};
  CombinationSearch search(x, p);
  const SearchCounts counts = search.run(outputs, false);
  std::string want;
  for (int i = 1; i <= 300000; ++i)
    want += "x[" + std::string(i < 10 ? " " : "") + std::to_string(i) + "] = 1\n";
  EXPECT_EQ(counts.found, 300000u);
  EXPECT_EQ(console.text, want);
  EXPECT_EQ(console.crlf, with_crlf(want));
  EXPECT_GT(console.calls, 4);
}
