#include "search/last_starts.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// A table built over the last positions only names, for every sum, the
// greatest start from its first position on, as the table of every
// position does: so the rows of those positions are answered exactly.
TEST(LastStarts, TheLastPositionsAloneAgreeWithEveryPosition) {
  std::mt19937 random(3);
  for (const int max : {2, 30, 1000}) {
    for (int round = 0; round < 5; ++round) {
      const int n = 12 + static_cast<int>(random() % 40);
      const int k = 3 + static_cast<int>(random() % (n - 3));
      const std::vector<std::int32_t> x = random_sample(random, max, n);
      std::int64_t total = 0;
      for (int p = 1; p <= n; ++p)
        total += x[static_cast<std::size_t>(p)];
      const auto m = static_cast<std::int32_t>(std::max<std::int64_t>(1, total * k / n));
      const std::int32_t counts = std::min(k - 1, 6);
      const LastStarts every(x, n, k, counts, m);
      ASSERT_EQ(every.most_values(), counts);
      for (const std::int32_t first : {2, n / 2, n - 1}) {
        const LastStarts last(x, n, k, counts, m, nullptr, first);
        ASSERT_EQ(last.first_position(), first);
        for (std::int32_t j = 1; j <= counts; ++j)
          for (std::int64_t sum = 0; sum <= std::int64_t{j} * max; ++sum) {
            const std::int32_t start = every.last_start(j, sum);
            ASSERT_EQ(last.last_start(j, sum), start >= first ? start : 0)
                << "max=" << max << " n=" << n << " k=" << k << " from " << first << " j=" << j
                << " sum=" << sum;
          }
      }
    }
  }
}

// The first position the work allows: 1 where every position fits, later
// as the work shrinks.
TEST(LastStarts, FirstPositionWithinTheWork) {
  std::mt19937 random(4);
  const std::vector<std::int32_t> x = random_sample(random, 1000, 200);
  EXPECT_EQ(LastStarts::first_position_within(x, 200, 100, 8, 50000, SIZE_MAX), 1);
  const std::int32_t some = LastStarts::first_position_within(x, 200, 100, 8, 50000, 1 << 14);
  const std::int32_t fewer = LastStarts::first_position_within(x, 200, 100, 8, 50000, 1 << 12);
  EXPECT_GT(some, 1);
  EXPECT_GT(fewer, some);
  EXPECT_LE(fewer, 200);
}
