#include "search/dead_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <tuple>

// Against a set of every state added: a state held was added (never one
// that only shares a bucket or a hash), the newest four of a bucket are
// held, and a table too small for one bucket holds nothing.
TEST(DeadEnds, HoldOnlyStatesAdded) {
  EXPECT_TRUE(DeadEnds(100).empty());
  DeadEnds table(4 * DeadEnds::kBytesPerBucket);
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.bytes(), 4 * DeadEnds::kBytesPerBucket);
  std::set<std::tuple<std::int32_t, std::int32_t, std::int64_t>> added;
  std::mt19937 random(3);
  int held = 0;
  for (int step = 0; step < 20000; ++step) {
    const auto p = static_cast<std::int32_t>(random() % 8) + 1;
    const auto j = static_cast<std::int32_t>(random() % 4) + 1;
    const std::int64_t rest = static_cast<std::int64_t>(random() % 40) - 5;
    if (random() % 2 == 0) {
      table.add(p, j, rest);
      added.insert({p, j, rest});
      ASSERT_TRUE(table.holds(p, j, rest));
    } else if (table.holds(p, j, rest)) {
      ASSERT_TRUE(added.count({p, j, rest})) << p << " " << j << " " << rest;
      ++held;
    }
  }
  EXPECT_GT(held, 0);
  // Two buckets hold at most eight states, always the newest, and no
  // empty entry reads as a state.
  DeadEnds two(2 * DeadEnds::kBytesPerBucket);
  for (std::int32_t p = 1; p <= 12; ++p) {
    two.add(p, 2, 7);
    ASSERT_TRUE(two.holds(p, 2, 7));
    int kept = 0;
    for (std::int32_t q = 1; q <= p; ++q)
      kept += two.holds(q, 2, 7);
    if (p <= 4) {
      EXPECT_EQ(kept, p);
    }
    EXPECT_LE(kept, 8);
    EXPECT_GE(kept, std::min<int>(p, 4));
  }
  EXPECT_FALSE(two.holds(0, 0, 0));
}
