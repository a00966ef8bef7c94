#include "search/bounds_memo.h"

#include "search/wavelet_matrix.h"
#include "search/value_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Bounds that tell every row apart.
std::int64_t least_of(std::int32_t p, std::int32_t j) { return std::int64_t{p} * 100000 + j; }
std::int64_t greatest_of(std::int32_t p, std::int32_t j) { return std::int64_t{j} * 100000 + p; }
std::int64_t gap_of(std::int32_t p, std::int32_t j) { return std::int64_t{j} * 7 + p % 3; }

}  // namespace

// A row's bounds are its own, never those of another row that fell on the
// same ring or entry: in a table far smaller than the rows asked, with
// counts that share a ring (32768 apart), each kind asked apart.
// Rows asked again come from the memo.
TEST(BoundsMemo, AnswersEachRowWithItsOwnBounds) {
  EXPECT_EQ(BoundsMemo::entries_within(100, 50, 1000), 0u);
  EXPECT_EQ(BoundsMemo::entries_within(10, 5, std::size_t{1} << 30), 64u);
  EXPECT_EQ(BoundsMemo::entries_within(100000, 50000, std::size_t{1} << 30), 131072u);
  // The three kinds of rings of 32768 counts take 12 MiB first.
  EXPECT_EQ(BoundsMemo::entries_within(100000, 50000, std::size_t{16} << 20), 131072u);
  EXPECT_EQ(BoundsMemo::entries_within(100000, 50000, std::size_t{14} << 20), 65536u);
  EXPECT_EQ(BoundsMemo::entries_within(100000, 50000, std::size_t{12} << 20), 0u);
  EXPECT_GT(BoundsMemo::bytes_for(64, 40000), 64 * 32u);
  EXPECT_EQ(BoundsMemo::bytes_for(0, 40000), 0u);
  BoundsMemo memo(64, 40000);
  ASSERT_FALSE(memo.empty());
  EXPECT_EQ(memo.bytes(), BoundsMemo::bytes_for(64, 40000));
  int looked_up = 0;
  const auto least = [&](std::int32_t p, std::int32_t j) {
    ++looked_up;
    return least_of(p, j);
  };
  const auto greatest = [&](std::int32_t p, std::int32_t j) {
    ++looked_up;
    return greatest_of(p, j);
  };
  const auto gap = [&](std::int32_t p, std::int32_t j) {
    ++looked_up;
    return gap_of(p, j);
  };
  std::mt19937 random(5);
  const auto ask = [&](std::int32_t p, std::int32_t j) {
    const auto kind = random() % 3;
    if (kind == 0)
      ASSERT_EQ(memo.greatest(p, j, greatest), greatest_of(p, j)) << p << " " << j;
    else if (kind == 1)
      ASSERT_EQ(memo.gap(p, j, gap), gap_of(p, j)) << p << " " << j;
    else
      ASSERT_EQ(memo.least(p, j, least), least_of(p, j)) << p << " " << j;
  };
  // Eight positions of each count fit its rings: each bound is looked up
  // once.
  for (int step = 0; step < 10000; ++step)
    ask(static_cast<std::int32_t>(random() % 8) + 1, static_cast<std::int32_t>(random() % 6) + 1);
  EXPECT_EQ(looked_up, 3 * 8 * 6);
  for (int step = 0; step < 50000; ++step) {
    const std::int32_t j = static_cast<std::int32_t>(random() % 6) + 1 +
                           (random() % 4 == 0 ? 32768 : 0);
    ask(static_cast<std::int32_t>(random() % 30) + 1, j);
  }
}

// Followed in the wavelet matrix, every bound is the row's own: rows asked as
// the walk asks them (a position or a few on or back, a value more or
// fewer), with jumps between, on samples with many copies of few values
// and with few copies of many, checked against the sorted suffix.  The
// rows asked are more than a window, so that the memo follows them both
// before and after the rings.
TEST(BoundsMemo, FollowedRowsAgreeWithTheSortedSuffix) {
  std::mt19937 random(20261223);
  for (const std::int32_t largest : {3, 40, 5000}) {
    const std::int32_t n = 1500;
    std::vector<std::int32_t> x(static_cast<std::size_t>(n) + 1, 0);
    for (std::int32_t p = 1; p <= n; ++p)
      x[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(random() % largest) + 1;
    const WaveletMatrix sums(x, n, largest);
    const LastPositions last(x, n, largest);
    const ValuePositions by_value(x, n, largest);
    const std::int32_t k = 900;
    BoundsMemo memo(64, k);
    memo.follow(x.data(), n, sums, last, by_value, largest);
    ASSERT_TRUE(memo.follows());
    EXPECT_LE(memo.bytes(), BoundsMemo::bytes_for(64, k) + BoundsMemo::follow_bytes(n, k, largest));
    const auto not_called = [](std::int32_t, std::int32_t) -> std::int64_t {
      ADD_FAILURE() << "looked up beside the wavelet matrix";
      return 0;
    };
    // The gaps are not followed: looked up as the walk does.
    const auto gap_of = [&](std::int32_t p, std::int32_t i) -> std::int64_t {
      return sums.value_at(p, i + 1) - sums.value_at(p, i);
    };
    std::int32_t p = 1, j = 300;
    for (int step = 0; step < 40000; ++step) {
      const auto move = random() % 16;
      if (move == 0) {  // anywhere
        p = static_cast<std::int32_t>(random() % n) + 1;
        j = static_cast<std::int32_t>(random() % (n - p + 1)) + 1;
      } else {
        p += static_cast<std::int32_t>(random() % 7) - 3;
        j += static_cast<std::int32_t>(random() % 3) - 1;
      }
      p = std::clamp(p, 1, n);
      j = std::clamp(j, 1, std::min(k, n - p + 1));
      std::vector<std::int32_t> suffix(x.begin() + p, x.end());
      std::sort(suffix.begin(), suffix.end());
      const auto count = static_cast<std::int32_t>(suffix.size());
      const std::int64_t least =
          std::accumulate(suffix.begin(), suffix.begin() + j, std::int64_t{0});
      const std::int64_t greatest =
          std::accumulate(suffix.end() - j, suffix.end(), std::int64_t{0});
      SCOPED_TRACE("largest=" + std::to_string(largest) + " p=" + std::to_string(p) +
                   " j=" + std::to_string(j));
      ASSERT_EQ(memo.least(p, j, not_called), least);
      ASSERT_EQ(memo.greatest(p, j, not_called), greatest);
      if (j < count) {
        const std::size_t at = static_cast<std::size_t>(j);
        ASSERT_EQ(memo.gap_above_least(p, j, gap_of), suffix[at] - suffix[at - 1]);
        const std::size_t below = static_cast<std::size_t>(count - j);
        ASSERT_EQ(memo.gap_below_greatest(p, j, count, gap_of), suffix[below] - suffix[below - 1]);
      }
    }
  }
}
