#include "search/pair_starts.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The marked starts of pairs against the positions looked at one by one:
// every sum, from positions asked in a slot's order (one after another)
// and anywhere (the sets moving either way), to ends short of n and at it,
// with values dense and sparse among 1..max, and the window of values cut
// at either side.
TEST(PairStarts, MarkExactlyThePositionsWithAPartnerLater) {
  std::mt19937 random(1800000000);
  struct Case {
    int max, n;
  };
  for (const Case& c : {Case{1, 70}, Case{3, 150}, Case{100, 300}, Case{32768, 500},
                        Case{200, 1000}, Case{65, 129}}) {
    SCOPED_TRACE("max=" + std::to_string(c.max) + " n=" + std::to_string(c.n));
    const std::vector<std::int32_t> x = random_sample(random, c.max, c.n);
    const std::int32_t largest = *std::max_element(x.begin() + 1, x.end());
    const std::int32_t least = *std::min_element(x.begin() + 1, x.end());
    const ValuePositions by_value(x, c.n, largest);
    const LastPositions last(x, c.n, largest);
    PairStarts starts(c.n, largest);
    ASSERT_FALSE(starts.empty());
    std::uniform_int_distribution<std::int64_t> sum_of(2 * least, 2 * largest);
    std::uniform_int_distribution<int> position(1, c.n);
    for (int ask = 0; ask < 400; ++ask) {
      const std::int64_t s = ask < 4 ? 2 * least + ask : sum_of(random);
      int p = position(random), end = position(random);
      if (ask >= 200)  // one after another, as a slot asks
        p = 1 + (ask - 200) * c.n / 200;
      if (ask % 3 == 0)
        end = c.n;
      if (ask >= 200)
        end = std::max(end, p);
      else if (p > end)
        std::swap(p, end);
      std::int64_t low = std::max<std::int64_t>(least, s - largest);
      std::int64_t high = std::min<std::int64_t>(largest, s - least);
      if (low > high)  // no value has a partner of sum s
        continue;
      if (ask % 4 == 1)  // a narrower window, as the slot's bounds may give
        low = std::min(high, low + (high - low) / 3);
      if (ask % 4 == 2)
        high = std::max(low, high - (high - low) / 3);
      const std::uint64_t* marks = starts.mark(x.data(), p, end, s, low, high, last.by_value(),
                                               by_value);
      for (int q = p; q <= end; ++q) {
        const std::int64_t v = x[static_cast<std::size_t>(q)];
        bool partner = false;
        for (int r = q + 1; r <= c.n && !partner; ++r)
          partner = v + x[static_cast<std::size_t>(r)] == s;
        const bool want = v >= low && v <= high && partner;
        const auto bit = static_cast<std::size_t>(q - p);
        const bool got = (marks[bit / 64] >> (bit % 64) & 1) != 0;
        ASSERT_EQ(got, want) << "sum " << s << " positions " << p << ".." << end << " at " << q;
      }
      // No mark past the end.
      const auto past = static_cast<std::size_t>(end - p) + 1;
      if (past % 64 != 0) {
        EXPECT_EQ(marks[past / 64] >> (past % 64), 0u);
      }
    }
  }
}

}  // namespace
