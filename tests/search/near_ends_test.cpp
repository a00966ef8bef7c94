#include "search/near_ends.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The sums that j values among x[p..n] make, by a plain subset-sum by count.
std::vector<std::vector<bool>> sums_by_count(const std::vector<std::int32_t>& x, std::int32_t p) {
  const auto n = static_cast<std::int32_t>(x.size()) - 1;
  std::int64_t total = 0;
  for (std::int32_t q = p; q <= n; ++q)
    total += x[static_cast<std::size_t>(q)];
  std::vector<std::vector<bool>> made(static_cast<std::size_t>(n - p + 2),
                                      std::vector<bool>(static_cast<std::size_t>(total) + 1));
  made[0][0] = true;
  for (std::int32_t q = p, count = 0; q <= n; ++q, ++count)
    for (std::int32_t j = count + 1; j >= 1; --j)
      for (std::int64_t s = total; s >= x[static_cast<std::size_t>(q)]; --s)
        if (made[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(s - x[static_cast<std::size_t>(q)])])
          made[static_cast<std::size_t>(j)][static_cast<std::size_t>(s)] = true;
  return made;
}

}  // namespace

// Every row of small samples, dense and sparse values with copies: the sums
// within a word of the least and of the greatest sum are answered as a
// subset-sum of the row says, whatever position the row starts at.
TEST(NearEnds, AgreeWithTheSumsOfEveryRow) {
  std::mt19937 random(11);
  for (const int max : {3, 20, 60, 150, 400}) {
    for (int round = 0; round < 6; ++round) {
      const int n = 8 + static_cast<int>(random() % 22);
      const std::vector<std::int32_t> x = random_sample(random, max, n);
      const std::int32_t largest = *std::max_element(x.begin() + 1, x.end());
      const MinMaxPyramid pyramid(x, n);
      const LastPositions last(x, n, largest);
      const ValuePositions by_value(x, n, largest);
      NearEnds near(x.data(), n, largest, pyramid, last, by_value);
      ASSERT_FALSE(near.empty());
      for (std::int32_t p = 1; p <= n; ++p) {
        const std::vector<std::vector<bool>> made = sums_by_count(x, p);
        std::vector<std::int32_t> sorted(x.begin() + p, x.end());
        std::sort(sorted.begin(), sorted.end());
        const auto count = static_cast<std::int32_t>(sorted.size());
        for (std::int32_t j = 1; j < count; ++j) {
          SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) +
                       " p=" + std::to_string(p) + " j=" + std::to_string(j));
          // The threshold of the j smallest: v, the copies of it taken, its copies.
          const auto threshold = [&](std::int32_t smallest, std::int32_t& taken,
                                     std::int32_t& copies) {
            const std::int32_t v = sorted[static_cast<std::size_t>(smallest - 1)];
            taken = static_cast<std::int32_t>(
                std::count(sorted.begin(), sorted.begin() + smallest, v));
            copies = static_cast<std::int32_t>(std::count(sorted.begin(), sorted.end(), v));
            return v;
          };
          std::int64_t least = 0, greatest = 0;
          for (std::int32_t i = 0; i < j; ++i) {
            least += sorted[static_cast<std::size_t>(i)];
            greatest += sorted[static_cast<std::size_t>(count - 1 - i)];
          }
          const std::vector<bool>& row = made[static_cast<std::size_t>(j)];
          std::int32_t taken = 0, copies = 0;
          const std::int32_t low_v = threshold(j, taken, copies);
          for (std::int32_t e = 1; e <= NearEnds::kWidth; ++e) {
            const bool want = least + e < static_cast<std::int64_t>(row.size()) &&
                              row[static_cast<std::size_t>(least + e)];
            ASSERT_EQ(near.makes(p, low_v, taken, copies - taken, e), want) << "least + " << e;
          }
          const std::int32_t high_v = threshold(count - j, taken, copies);
          for (std::int32_t e = 1; e <= NearEnds::kWidth; ++e) {
            const bool want = greatest - e >= 0 && row[static_cast<std::size_t>(greatest - e)];
            ASSERT_EQ(near.makes(p, high_v, taken, copies - taken, e), want)
                << "greatest - " << e;
          }
        }
      }
    }
  }
}
