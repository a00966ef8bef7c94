#include "search/wavelet_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

// Suffixes and every count (and every rank's value) against the suffix
// sorted, over samples with one value only, many copies, powers of two at
// the top of the range, the full range of values, and lengths around and
// well past a block of 64.
TEST(WaveletMatrix, LeastAndGreatestSumsOfEverySuffix) {
  struct Case {
    int largest, n;
  };
  std::mt19937 random(5);
  for (const Case& c : {Case{1, 1}, Case{1, 30}, Case{2, 40}, Case{3, 50}, Case{8, 64},
                        Case{9, 63}, Case{9, 64}, Case{9, 65}, Case{1000, 200},
                        Case{32768, 300}, Case{32768, 3000}, Case{3, 2000}}) {
    SCOPED_TRACE("largest=" + std::to_string(c.largest) + " n=" + std::to_string(c.n));
    std::vector<std::int32_t> x(static_cast<std::size_t>(c.n) + 1, 0);
    for (int p = 1; p <= c.n; ++p)
      x[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(random() % c.largest) + 1;
    x[static_cast<std::size_t>(c.n)] = c.largest;  // the top value itself
    const WaveletMatrix sums(x, c.n, c.largest);
    EXPECT_EQ(sums.bytes(), WaveletMatrix::bytes_for(c.n, c.largest));
    // Every suffix of the small samples, every 37th of the large ones (and
    // the last), so that the blocks of 64 are crossed at every offset.
    for (int p = 1; p <= c.n + 1; p += c.n > 500 && p < c.n - 70 ? 37 : 1) {
      std::vector<std::int32_t> sorted(x.begin() + p, x.end());
      std::sort(sorted.begin(), sorted.end());
      std::int64_t low = 0, high = 0;
      for (std::size_t j = 0;; ++j) {
        ASSERT_EQ(sums.least(p, static_cast<std::int64_t>(j)), low) << p << " " << j;
        ASSERT_EQ(sums.greatest(p, static_cast<std::int64_t>(j)), high) << p << " " << j;
        if (j == sorted.size())
          break;
        ASSERT_EQ(sums.value_at(p, static_cast<std::int64_t>(j) + 1), sorted[j]) << p << " " << j;
        low += sorted[j];
        high += sorted[sorted.size() - 1 - j];
      }
    }
  }
}
