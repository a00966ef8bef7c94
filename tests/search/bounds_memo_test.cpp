#include "search/bounds_memo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>

// A row's entry holds what was stored for that row or nothing: never the
// bounds of another row that fell on the same entry, in a table far
// smaller than the rows asked.
TEST(BoundsMemo, HoldsOnlyTheRowsOwnBounds) {
  EXPECT_EQ(BoundsMemo::entries_within(100, 50, 63 * sizeof(BoundsMemo::Entry)), 0u);
  EXPECT_EQ(BoundsMemo::entries_within(10, 5, std::size_t{1} << 30), 64u);
  EXPECT_EQ(BoundsMemo::entries_within(100, 50, 1000 * sizeof(BoundsMemo::Entry)), 512u);
  EXPECT_EQ(BoundsMemo::entries_within(100000, 50000, std::size_t{1} << 30), 131072u);
  BoundsMemo memo(64);
  ASSERT_FALSE(memo.empty());
  std::map<std::pair<std::int32_t, std::int32_t>, std::pair<std::int64_t, std::int64_t>> stored;
  std::mt19937 random(5);
  int kept = 0;
  for (int step = 0; step < 20000; ++step) {
    const auto p = static_cast<std::int32_t>(random() % 40) + 1;
    const auto j = static_cast<std::int32_t>(random() % 20) + 1;
    const auto bounds = std::make_pair(std::int64_t{p} * 1000 + j, std::int64_t{j} * 7 + p);
    BoundsMemo::Entry& entry = memo.at(p, j);
    ASSERT_EQ(entry.p, p);
    ASSERT_EQ(entry.j, j);
    if (entry.least != BoundsMemo::kUnknown) {
      ASSERT_EQ(entry.least, stored.at({p, j}).first);
      ++kept;
    } else {
      entry.least = bounds.first;
    }
    if (entry.greatest != BoundsMemo::kUnknown)
      ASSERT_EQ(entry.greatest, stored.at({p, j}).second);
    else if (random() % 2 == 0)
      entry.greatest = bounds.second;
    stored[{p, j}] = bounds;
  }
  EXPECT_GT(kept, 0);
}
