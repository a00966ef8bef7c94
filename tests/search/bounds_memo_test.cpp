#include "search/bounds_memo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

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
