#include "search/edge_rows.h"

#include "sample/sample.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Every sum that j values among positions p..n make, by p and j: the
// subsets themselves, one value added at a time from p = n down.
struct ReachSets {
  ReachSets(const std::vector<std::int32_t>& x, int n) : n(n), top(0) {
    for (int p = 1; p <= n; ++p)
      top += x[static_cast<std::size_t>(p)];
    sets.assign(static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 1),
                std::vector<bool>(static_cast<std::size_t>(top) + 1, false));
    at(n + 1, 0)[0] = true;
    for (int p = n; p >= 1; --p) {
      const int v = x[static_cast<std::size_t>(p)];
      at(p, 0)[0] = true;
      for (int j = 1; j <= n - p + 1; ++j)
        for (int s = 0; s <= top; ++s)
          at(p, j)[static_cast<std::size_t>(s)] =
              at(p + 1, j)[static_cast<std::size_t>(s)] ||
              (s >= v && at(p + 1, j - 1)[static_cast<std::size_t>(s - v)]);
    }
  }
  std::vector<bool>& at(int p, int j) {
    return sets[static_cast<std::size_t>(p) * static_cast<std::size_t>(n + 1) +
                static_cast<std::size_t>(j)];
  }
  int n, top;
  std::vector<std::vector<bool>> sets;
};

// The least or greatest sum of `count` values among positions 1..p-1.
std::int64_t prefix_sum(const std::vector<std::int32_t>& x, int p, int count, bool greatest) {
  std::vector<std::int32_t> before(x.begin() + 1, x.begin() + p);
  std::sort(before.begin(), before.end());
  if (greatest)
    std::reverse(before.begin(), before.end());
  return std::accumulate(before.begin(), before.begin() + count, std::int64_t{0});
}

// Row (p, j) of `edges` against its reach set, for the sums the walk may
// ask it, those of its window [m - G', m - L'] (G' and L' of k - j values
// among 1..p-1): kept wherever one of them lies within its L and G (and
// some more, for their L and G alone); where kept, L and G exactly, no sum
// of the window it makes refused, and within the width of either edge no
// sum of the window it cannot make let in.
// Counts the sums it rightly refuses.
void check_row(const EdgeRows& edges, ReachSets& reach, const std::vector<std::int32_t>& x,
               int k, int m, int p, int j, int& refused) {
  const std::vector<bool>& set = reach.at(p, j);
  const auto first = std::find(set.begin(), set.end(), true) - set.begin();
  const auto last = set.rend() - std::find(set.rbegin(), set.rend(), true) - 1;
  const std::int64_t low = m - prefix_sum(x, p, k - j, true);
  const std::int64_t high = m - prefix_sum(x, p, k - j, false);
  const bool asked = std::max<std::int64_t>(low, first) <= std::min<std::int64_t>(high, last);
  if (asked) {
    ASSERT_TRUE(edges.holds(p, j)) << "p=" << p << " j=" << j;
  }
  if (!edges.holds(p, j))
    return;
  ASSERT_EQ(edges.least(p, j), first);
  ASSERT_EQ(edges.greatest(p, j), last);
  const int width = edges.width(p);
  for (std::int64_t s = first - 3; s <= last + 3; ++s) {
    const bool made = s >= 0 && s <= reach.top && set[static_cast<std::size_t>(s)];
    const bool said = edges.contains(p, j, s);
    const bool near = s - first < width || last - s < width;
    if (s >= low && s <= high) {
      if (made) {
        ASSERT_TRUE(said) << "p=" << p << " j=" << j << " s=" << s;
      }
      if (near) {
        ASSERT_EQ(said, made) << "p=" << p << " j=" << j << " s=" << s;
      }
    }
    refused += !made && !said;
  }
}

}  // namespace

// Each row the walk can ask, against its reach set: kept where its window
// meets its sums, L and G exactly, no sum of the window it makes refused,
// and within the width of either edge no sum of the window it cannot make
// let in.  Small
// values make whole rows narrower than the width, large ones leave room
// inside; duplicates and j at both limits of p come with every sample,
// and large values make the last columns wider than the first.
TEST(EdgeRows, AgreeWithTheReachSets) {
  std::mt19937 random(11);
  int rows = 0, kept = 0, refused = 0, mixed = 0;
  for (int max : {1, 3, 20, 300, 5000}) {
    for (int n : {2, 5, 9, 12}) {
      const std::vector<std::int32_t> x = random_sample(random, max, n);
      ReachSets reach(x, n);
      std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
      std::sort(sorted.begin(), sorted.end());
      for (int k = 2; k <= n; ++k) {
        const int least = std::accumulate(sorted.begin(), sorted.begin() + k, 0);
        const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
        for (int m : {least, least + 1 + max / 2, (least + most) / 2, most - 1, most}) {
          for (std::int32_t width : {EdgeRows::kLeastWidth, EdgeRows::kMostWidth}) {
            SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) + " k=" +
                         std::to_string(k) + " m=" + std::to_string(m) +
                         " width=" + std::to_string(width));
            EdgeRows edges;
            ASSERT_TRUE(edges.build(x, n, k, m, std::size_t{1} << 24, nullptr, width));
            for (int p = 1; p <= n; ++p)
              ASSERT_LE(edges.width(p), width);
            if (width == EdgeRows::kLeastWidth) {
              ASSERT_EQ(edges.width(1), width);
            }
            mixed += edges.width(1) < edges.width(n);
            for (int j = 2; j <= k; ++j) {
              for (int p = k - j + 1; p <= n - j + 1; ++p) {
                check_row(edges, reach, x, k, m, p, j, refused);
                kept += edges.holds(p, j);
                if (HasFatalFailure())
                  return;
                const std::vector<bool>& set = reach.at(p, j);
                const auto first = std::find(set.begin(), set.end(), true) - set.begin();
                // More values than positions left: none.
                EXPECT_FALSE(edges.contains(p + 1 + (n - j + 1 - p), j, first));
                ++rows;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(rows, 5000);
  EXPECT_GT(kept, 2000);
  EXPECT_LT(kept, rows);  // near either end of the sums, some rows go
  EXPECT_GT(refused, 1000);
  EXPECT_GT(mixed, 100);  // wide columns at the end, narrow ones before
}

// Too little room, or rows too many to build quickly: nothing, and said
// before any edge is built.
TEST(EdgeRows, SayWhenTheyDoNotFit) {
  std::vector<std::int32_t> x(201, 0);
  for (int i = 1; i <= 200; ++i)
    x[static_cast<std::size_t>(i)] = (i * 7919) % 32768 + 1;
  EdgeRows edges;
  ASSERT_TRUE(edges.build(x, 200, 100, 1600000, std::size_t{1} << 28));
  const std::size_t bytes = edges.bytes();
  EXPECT_TRUE(edges.built());
  EXPECT_FALSE(edges.build(x, 200, 100, 1600000, 1000));
  EXPECT_FALSE(edges.built());
  EXPECT_EQ(edges.bytes(), 0u);
  // With less room, narrower edges.
  ASSERT_TRUE(edges.build(x, 200, 100, 1600000, bytes / 2));
  EXPECT_LT(edges.width(1), EdgeRows::kMostWidth);
  EXPECT_LE(edges.bytes(), bytes / 2);
  // Too many rows for all positions: those of the last ones.
  std::vector<std::int32_t> many(20001, 1);
  ASSERT_TRUE(edges.build(many, 20000, 10000, 10000, std::size_t{1} << 28));
  EXPECT_GT(edges.first_position(), 1);
  EXPECT_LE(edges.stats().rows, std::size_t{1} << 23);
  EXPECT_FALSE(edges.covers(edges.first_position() - 1));
  EXPECT_TRUE(edges.covers(edges.first_position()));
  const std::int32_t j = std::min(10000, 20000 - edges.first_position() + 1);
  EXPECT_FALSE(edges.holds(edges.first_position() - 1, j));
  ASSERT_TRUE(edges.holds(edges.first_position(), j));
  EXPECT_EQ(edges.least(edges.first_position(), j), j);
}

// Columns of many counts, where the counts kept are searched for: every
// row whose window meets its sums is kept, with L and G exactly, for
// targets from the least sum to the greatest; few others are.
TEST(EdgeRows, KeepEveryRowAskedInLongColumns) {
  std::mt19937 random(31);
  int asked_rows = 0, kept_rows = 0;
  for (int max : {50, 32768}) {
    const int n = 90, k = 45;
    const std::vector<std::int32_t> x = random_sample(random, max, n);
    std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
    std::sort(sorted.begin(), sorted.end());
    const int least = std::accumulate(sorted.begin(), sorted.begin() + k, 0);
    const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
    for (int m : {least, least + max, least + (most - least) / 20, (least + most) / 2,
                  most - (most - least) / 20, most - max, most}) {
      SCOPED_TRACE("max=" + std::to_string(max) + " m=" + std::to_string(m));
      EdgeRows edges;
      ASSERT_TRUE(edges.build(x, n, k, m, std::size_t{1} << 26));
      ASSERT_EQ(edges.first_position(), 1);
      for (int p = 1; p <= n; ++p) {
        for (int j = std::max(2, k - p + 1); j <= std::min(k, n - p + 1); ++j) {
          std::vector<std::int32_t> after(x.begin() + p, x.end());
          std::sort(after.begin(), after.end());
          const std::int64_t first = std::accumulate(after.begin(), after.begin() + j, 0);
          const std::int64_t last = std::accumulate(after.end() - j, after.end(), 0);
          const std::int64_t low = m - prefix_sum(x, p, k - j, true);
          const std::int64_t high = m - prefix_sum(x, p, k - j, false);
          const bool asked = std::max(low, first) <= std::min(high, last);
          asked_rows += asked;
          kept_rows += edges.holds(p, j);
          if (asked) {
            ASSERT_TRUE(edges.holds(p, j)) << "p=" << p << " j=" << j;
          }
          if (edges.holds(p, j)) {
            ASSERT_EQ(edges.least(p, j), first) << "p=" << p << " j=" << j;
            ASSERT_EQ(edges.greatest(p, j), last) << "p=" << p << " j=" << j;
          }
        }
      }
    }
  }
  EXPECT_GT(asked_rows, 10000);
  EXPECT_LT(kept_rows, asked_rows + asked_rows / 4);
}

// Near the least sum only a band of counts at each position can make m
// with the values before it: those rows alone are kept, so the edges of
// every position fit where a row for every count would not.
TEST(EdgeRows, KeepTheBandOfCountsThatCanMakeTheTarget) {
  const int n = 5000, k = 2500;
  const std::vector<std::int32_t> x = draw_sample(32768, n, 1798001971);
  std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
  std::sort(sorted.begin(), sorted.end());
  const int least = std::accumulate(sorted.begin(), sorted.begin() + k, 0);
  const std::size_t budget = std::size_t{1} << 27;
  EdgeRows edges;
  ASSERT_TRUE(edges.build(x, n, k, least + 30000, budget));
  EXPECT_EQ(edges.first_position(), 1);
  EXPECT_LE(edges.stats().build_peak, budget);
  // Of the (k - 1)(n - k + 1) rows of 2..k values the walk could ask, a
  // row each of 32 bytes, 200 MB in all.
  const std::size_t askable = std::size_t{k - 1} * std::size_t{n - k + 1};
  EXPECT_LT(edges.stats().kept * 10, askable);
  EXPECT_GT(edges.stats().kept, 1000u);
  // The first slot's row is kept.  Two values after 2498 of the first
  // 2499 cannot make what any 2498 of them leave of m: no row, so a no
  // for every sum.
  EXPECT_TRUE(edges.holds(1, k));
  EXPECT_TRUE(edges.contains(1, k, least + 30000));
  EXPECT_FALSE(edges.holds(k, 2));
  EXPECT_FALSE(edges.contains(k, 2, 40000));
}

// Less room than all rows take: the rows of the last positions, each
// against its reach set as above, and the room kept to.
TEST(EdgeRows, TheLastPositionsAgreeWithTheReachSets) {
  std::mt19937 random(23);
  int tails = 0, rows = 0;
  for (int max : {20, 300, 5000}) {
    for (int n : {9, 12}) {
      const std::vector<std::int32_t> x = random_sample(random, max, n);
      ReachSets reach(x, n);
      std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
      std::sort(sorted.begin(), sorted.end());
      for (int k = 2; k <= n; ++k) {
        const int least = std::accumulate(sorted.begin(), sorted.begin() + k, 0);
        const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
        for (int m : {least + 1 + max / 2, (least + most) / 2}) {
          EdgeRows edges;
          ASSERT_TRUE(edges.build(x, n, k, m, std::size_t{1} << 24, nullptr,
                                  EdgeRows::kLeastWidth));
          ASSERT_EQ(edges.first_position(), 1);
          const std::size_t all = edges.stats().build_peak;
          for (std::size_t budget = all - 8; budget + 400 > all; budget -= 8) {
            SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) +
                         " k=" + std::to_string(k) + " m=" + std::to_string(m) +
                         " budget=" + std::to_string(budget));
            if (!edges.build(x, n, k, m, budget, nullptr, EdgeRows::kLeastWidth))
              break;
            ASSERT_GT(edges.first_position(), 1);
            EXPECT_LE(edges.stats().build_peak, budget);
            ++tails;
            int refused = 0;
            for (int j = 2; j <= k; ++j) {
              for (int p = k - j + 1; p <= n - j + 1; ++p) {
                if (p < edges.first_position()) {
                  ASSERT_FALSE(edges.holds(p, j));
                  const std::vector<bool>& set = reach.at(p, j);
                  const auto first = std::find(set.begin(), set.end(), true) - set.begin();
                  ASSERT_TRUE(edges.contains(p, j, first - 1));  // no row to say no
                  continue;
                }
                check_row(edges, reach, x, k, m, p, j, refused);
                if (HasFatalFailure())
                  return;
                ++rows;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(tails, 50);
  EXPECT_GT(rows, 500);
}
