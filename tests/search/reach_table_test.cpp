#include "search/last_starts.h"
#include "search/reach_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// The sums that j values among positions p..n of x make, by brute force.
std::set<std::int64_t> sums_of(const std::vector<std::int32_t>& x, std::int32_t p,
                               std::int32_t j) {
  const auto n = static_cast<std::int32_t>(x.size()) - 1;
  std::set<std::int64_t> sums;
  const std::int32_t width = n - p + 1;
  for (std::uint32_t mask = 0; mask < (1u << width); ++mask) {
    if (std::popcount(mask) != j)
      continue;
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < width; ++i)
      if (mask >> i & 1)
        sum += x[static_cast<std::size_t>(p + i)];
    sums.insert(sum);
  }
  return sums;
}

// The rests that k - j values among positions 1..p-1 leave of m: all the
// walk can ask row (p, j) about.
std::set<std::int64_t> rests_of(const std::vector<std::int32_t>& x, std::int32_t p,
                                std::int32_t j, std::int32_t k, std::int32_t m) {
  std::set<std::int64_t> rests;
  for (std::uint32_t mask = 0; mask < (1u << (p - 1)); ++mask) {
    if (std::popcount(mask) != k - j)
      continue;
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < p - 1; ++i)
      if (mask >> i & 1)
        sum += x[static_cast<std::size_t>(i + 1)];
    if (m - sum >= 0)
      rests.insert(m - sum);
  }
  return rests;
}

struct Sample {
  std::string name;
  std::vector<std::int32_t> x;  // x[0] unused
};

std::vector<Sample> samples() {
  std::vector<Sample> all;
  const auto drawn = [](std::int32_t n, std::int32_t top, std::uint32_t seed) {
    std::vector<std::int32_t> x(static_cast<std::size_t>(n) + 1, 0);
    for (std::int32_t i = 1; i <= n; ++i) {
      seed = seed * 1103515245u + 12345u;
      x[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(seed >> 16) % top + 1;
    }
    return x;
  };
  all.push_back({"all ones", std::vector<std::int32_t>(11, 1)});
  all.push_back({"ties, values up to 4", drawn(11, 4, 7)});
  all.push_back({"values up to 100", drawn(12, 100, 11)});
  all.push_back({"values up to 1000", drawn(10, 1000, 3)});
  all.push_back({"one large value", {0, 1, 2, 900, 3, 4, 5, 6, 7, 8, 9}});
  return all;
}

// Targets from the least sum of k values to the greatest.
std::vector<std::int32_t> targets(const std::vector<std::int32_t>& x, std::int32_t k) {
  std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
  std::sort(sorted.begin(), sorted.end());
  std::int32_t least = 0, greatest = 0;
  for (std::int32_t i = 0; i < k; ++i) {
    least += sorted[static_cast<std::size_t>(i)];
    greatest += sorted[sorted.size() - 1 - static_cast<std::size_t>(i)];
  }
  return {least, least + 1, (least + greatest) / 2, greatest - 1, greatest};
}

}  // namespace

// Cut to their bands (every position's, or every other one's kept and the
// rest made from them) or whole, the rows answer every rest the walk can
// ask exactly as the sums themselves do, the banded tables know each row's
// least and greatest sum (up to m + 1), and the last starts read off any
// of them say what those built from the sample say.
TEST(ReachTable, RowsAnswerEveryRestTheWalkCanAsk) {
  for (const Sample& sample : samples()) {
    const std::vector<std::int32_t>& x = sample.x;
    const auto n = static_cast<std::int32_t>(x.size()) - 1;
    for (std::int32_t k = 1; k <= n; ++k) {
      for (const std::int32_t m : targets(x, k)) {
        if (m < 1)
          continue;
        SCOPED_TRACE(sample.name + ", k = " + std::to_string(k) + ", m = " + std::to_string(m));
        const ReachTable banded(x, n, k, m, true, false), halved(x, n, k, m, true, true),
            whole(x, n, k, m, false, false);
        for (std::int32_t p = 1; p <= n; ++p) {
          for (std::int32_t j = 1; j <= std::min(k, n - p + 1); ++j) {
            const std::set<std::int64_t> made = sums_of(x, p, j);
            ASSERT_TRUE(banded.in_bands());
            ASSERT_EQ(banded.least(p, j), std::min<std::int64_t>(*made.begin(), m + 1))
                << p << " " << j;
            ASSERT_EQ(banded.greatest(p, j), std::min<std::int64_t>(*made.rbegin(), m + 1))
                << p << " " << j;
            for (const std::int64_t rest : rests_of(x, p, j, k, m)) {
              const bool expected = made.count(rest) != 0;
              ASSERT_EQ(banded.contains(p, j, rest), expected) << p << " " << j << " " << rest;
              ASSERT_EQ(halved.contains(p, j, rest), expected) << p << " " << j << " " << rest;
              ASSERT_EQ(whole.contains(p, j, rest), expected) << p << " " << j << " " << rest;
            }
          }
        }
        const std::int32_t counts = std::min(k - 1, 4);
        if (k < 2 || counts < 1)
          continue;
        LastStarts built(x, n, k, counts, m), from_bands, from_halved, from_whole;
        from_bands.build_from_table(banded, x, n, k, counts, m);
        from_halved.build_from_table(halved, x, n, k, counts, m);
        from_whole.build_from_table(whole, x, n, k, counts, m);
        for (std::int32_t p = 1; p <= n; ++p)
          for (std::int32_t j = 1; j <= std::min(counts, n - p + 1); ++j)
            for (const std::int64_t rest : rests_of(x, p, j, k, m)) {
              // A start before p the walk cannot tell apart from none.
              const std::int32_t expected = std::max(built.last_start(j, rest), p - 1);
              ASSERT_EQ(std::max(from_bands.last_start(j, rest), p - 1), expected) << p << " " << j;
              ASSERT_EQ(std::max(from_halved.last_start(j, rest), p - 1), expected)
                  << p << " " << j;
              ASSERT_EQ(std::max(from_whole.last_start(j, rest), p - 1), expected) << p << " " << j;
            }
      }
    }
  }
}

// Next to either end of the sums the bands are a few words where whole
// rows hold every sum up to m; halved, the table's words are about half.
TEST(ReachTable, BandsTakeLittleNearTheEnds) {
  std::vector<std::int32_t> x(61, 0);
  for (std::size_t i = 1; i < x.size(); ++i)
    x[i] = static_cast<std::int32_t>((i * 7919) % 30000 + 1);
  const std::int32_t n = 60, k = 30;
  const std::vector<std::int32_t> ends = targets(x, k);
  for (const std::int32_t m : {ends[1], ends[3]}) {
    const ReachTable::Size size = ReachTable::size_for(x, n, k, m, SIZE_MAX, true);
    EXPECT_TRUE(size.in_bands);
    EXPECT_LT(size.bytes * 8, ReachTable::whole_bytes_for(n, k, m)) << m;
    EXPECT_EQ(ReachTable(x, n, k, m, true, false).bytes(), size.bytes);
    // The rows' records stay: the words are what halves.
    const std::size_t records = (n + 2) * (k + 1) * sizeof(ReachTable::Band);
    const std::size_t halved = ReachTable(x, n, k, m, true, true).bytes();
    EXPECT_LT((halved - records) * 10, (size.bytes - records) * 7) << m;
    EXPECT_FALSE(ReachTable::size_for(x, n, k, m, SIZE_MAX, false).in_bands);
  }
}
