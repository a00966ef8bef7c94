/*
 * Checks a table of position pairs grouped by sum against a plain double loop over random samples.
 * Each sample gives a position index, from which the table is built, and a histogram of values,
 * from which the pairs are counted. Both results are compared with the loop's lists.
 */
#include "search/pairs_by_sum.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every pair of each sum in the window, in lexicographic order, from every
// first position on, against the pairs listed one by one; and the count
// from the values alone.
TEST(PairsBySum, HoldEveryPairOfTheirSumsInOrder) {
  std::mt19937 random(1798001971);
  struct Case {
    int max, n;
    std::int64_t low, high;
  };
  for (const Case& c : {Case{1, 12, 2, 2}, Case{3, 30, 2, 6}, Case{10, 60, 5, 12},
                        Case{100, 80, 50, 150}, Case{32768, 200, 1, 65536},
                        Case{32768, 300, 30000, 31000}, Case{5, 40, 11, 20}}) {
    SCOPED_TRACE("max=" + std::to_string(c.max) + " n=" + std::to_string(c.n) + " sums " +
                 std::to_string(c.low) + ".." + std::to_string(c.high));
    const std::vector<std::int32_t> x = random_sample(random, c.max, c.n);
    std::int32_t largest = 1;
    std::vector<std::int32_t> count(static_cast<std::size_t>(c.max) + 1, 0);
    for (int p = 1; p <= c.n; ++p) {
      largest = std::max(largest, x[static_cast<std::size_t>(p)]);
      ++count[static_cast<std::size_t>(x[static_cast<std::size_t>(p)])];
    }
    count.resize(static_cast<std::size_t>(largest) + 1);
    const ValuePositions by_value(x, c.n, largest);
    // No pair sums past twice the largest value. For the sums 11..20 with largest 5, high becomes
    // 10, one below low, so by_sum is empty and the loop over sums is skipped.
    const std::int64_t high = std::min<std::int64_t>(c.high, 2 * largest);
    const PairsBySum pairs(x, c.n, largest, by_value, c.low, high);
    // The pairs listed one by one, in lexicographic order, by sum.
    std::vector<std::vector<std::pair<int, int>>> by_sum(
        static_cast<std::size_t>(high - c.low + 1));
    // With q outside and r inside, both rising, each list comes out in lexicographic order without
    // a sort.
    for (int q = 1; q <= c.n; ++q)
      for (int r = q + 1; r <= c.n; ++r) {
        const std::int64_t sum = x[static_cast<std::size_t>(q)] + x[static_cast<std::size_t>(r)];
        if (sum >= c.low && sum <= high)
          by_sum[static_cast<std::size_t>(sum - c.low)].emplace_back(q, r);
      }
    std::uint64_t all = 0;
    for (std::int64_t sum = c.low; sum <= high; ++sum) {
      const std::vector<std::pair<int, int>>& want = by_sum[static_cast<std::size_t>(sum - c.low)];
      all += want.size();
      ASSERT_TRUE(pairs.holds(sum));
      // A sum without pairs is asked once, from 1, since the step then leaves the loop; others
      // every seventh position, so 1 and 8 for n = 12.
      for (int p = 1; p <= c.n + 1; p += want.empty() ? c.n + 1 : 7) {
        const PairsBySum::Pair* end = nullptr;
        std::vector<std::pair<int, int>> got;
        for (const PairsBySum::Pair* at = pairs.from(sum, p, end); at != end; ++at)
          got.emplace_back(at->first, at->second);
        std::vector<std::pair<int, int>> from_p;
        for (const auto& pair : want)
          if (pair.first >= p)
            from_p.push_back(pair);
        EXPECT_EQ(got, from_p) << "sum " << sum << " from " << p;
      }
    }
    EXPECT_FALSE(pairs.holds(c.low - 1));
    EXPECT_FALSE(pairs.holds(high + 1));
    // Equal values at different positions count as pairs: twelve ones make 12 * 11 / 2 = 66 of sum
    // 2.
    EXPECT_EQ(PairsBySum::count(count, c.low, high), all);
  }
}

}  // namespace
