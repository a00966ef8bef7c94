#include "search/near_ends.h"

#include "search/tuning.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Sums of the samples below stay under this.
constexpr std::size_t kMostSum = 1 << 16;
using Sums = std::bitset<kMostSum>;

// The sums that j values among x[p..n] make, by a plain subset-sum by count.
std::vector<Sums> sums_by_count(const std::vector<std::int32_t>& x, std::int32_t p) {
  const auto n = static_cast<std::int32_t>(x.size()) - 1;
  std::vector<Sums> made(static_cast<std::size_t>(n - p + 2));
  made[0].set(0);
  for (std::int32_t q = p, count = 0; q <= n; ++q, ++count)
    for (std::int32_t j = count + 1; j >= 1; --j)
      made[static_cast<std::size_t>(j)] |= made[static_cast<std::size_t>(j - 1)]
                                           << static_cast<std::size_t>(x[static_cast<std::size_t>(q)]);
  return made;
}

}  // namespace

// Every row of small samples, dense and sparse values with copies: the sums
// within the widest tier of the least and of the greatest sum are answered
// as a subset-sum of the row says, whatever position the row starts at.
TEST(NearEnds, AgreeWithTheSumsOfEveryRow) {
  std::mt19937 random(11);
  std::int64_t wide_holes = 0;  // sums past the first tier not made
  for (const int max : {3, 20, 60, 150, 400, 1200, 3000}) {
    for (int round = 0; round < 6; ++round) {
      const int n = std::min(8 + static_cast<int>(random() % 22),
                             static_cast<int>(kMostSum / static_cast<std::size_t>(max)) - 1);
      const std::vector<std::int32_t> x = random_sample(random, max, n);
      const std::int32_t largest = *std::max_element(x.begin() + 1, x.end());
      const MinMaxPyramid pyramid(x, n);
      const LastPositions last(x, n, largest);
      const ValuePositions by_value(x, n, largest);
      NearEnds near(x.data(), n, largest, pyramid, last, by_value);
      ASSERT_FALSE(near.empty());
      for (std::int32_t p = 1; p <= n; ++p) {
        const std::vector<Sums> made = sums_by_count(x, p);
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
          const Sums& row = made[static_cast<std::size_t>(j)];
          // Past the span of the row nothing is made.
          const auto widest = static_cast<std::int32_t>(
              std::min<std::int64_t>(near.widest(), greatest - least + 1));
          std::int32_t taken = 0, copies = 0;
          const std::int32_t low_v = threshold(j, taken, copies);
          for (std::int32_t e = 1; e <= widest; ++e) {
            const bool want = row[static_cast<std::size_t>(least + e)];
            wide_holes += e > NearEnds::tier_width(0) && !want && least + e < greatest;
            ASSERT_EQ(near.makes(p, low_v, taken, copies - taken, e), want) << "least + " << e;
          }
          const std::int32_t high_v = threshold(count - j, taken, copies);
          for (std::int32_t e = 1; e <= widest; ++e) {
            const bool want = greatest - e >= 0 && row[static_cast<std::size_t>(greatest - e)];
            ASSERT_EQ(near.makes(p, high_v, taken, copies - taken, e), want)
                << "greatest - " << e;
          }
        }
      }
    }
  }
  EXPECT_GT(wide_holes, 0);  // the wider tiers were asked about holes
}

// A tier past the first answers only where few values lie near v.
TEST(NearEnds, WideTiersOnlyWhereTheValuesAreFew) {
  const int n = 2 * static_cast<int>(tuning::kNearEndsMostValues) + 50;
  std::vector<std::int32_t> x(1, 0);
  for (int p = 1; p <= n; ++p)
    x.push_back(p % 2 == 0 ? 100 : 5000 + 100 * p);
  const std::int32_t largest = *std::max_element(x.begin() + 1, x.end());
  const MinMaxPyramid pyramid(x, n);
  const LastPositions last(x, n, largest);
  const ValuePositions by_value(x, n, largest);
  const NearEnds near(x.data(), n, largest, pyramid, last, by_value);
  ASSERT_EQ(near.widest(), NearEnds::tier_width(NearEnds::kTiers - 1));
  EXPECT_TRUE(near.answers(100, NearEnds::tier_width(0)));
  EXPECT_FALSE(near.answers(100, NearEnds::tier_width(0) + 1));
  EXPECT_TRUE(near.answers(5000 + 100 * 151, near.widest()));
  // Dense values keep the first tier alone.
  std::mt19937 random(5);
  const std::vector<std::int32_t> dense = random_sample(random, 10, 1000);
  const std::int32_t dense_largest = *std::max_element(dense.begin() + 1, dense.end());
  const MinMaxPyramid dense_pyramid(dense, 1000);
  const LastPositions dense_last(dense, 1000, dense_largest);
  const ValuePositions dense_by_value(dense, 1000, dense_largest);
  const NearEnds dense_near(dense.data(), 1000, dense_largest, dense_pyramid, dense_last,
                            dense_by_value);
  EXPECT_EQ(dense_near.widest(), NearEnds::tier_width(0));
}
