#include "sample/sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

TEST(RandomSource, KnownValues) {
  RandomSource random;
  random.seed(0);
  EXPECT_EQ(random.next(), 38);
  EXPECT_EQ(random.next(), 7719);
  random.seed(1);
  EXPECT_EQ(random.next(), 41);
  EXPECT_EQ(random.next(), 18467);
}

TEST(RandomSource, StateWrapsModulo2To32) {
  RandomSource random;
  random.seed(0xFFFFFFFFu);
  // (2^32 - 1) * 214013 + 2531011 mod 2^32 = 2316998, bits 16..30 give 35.
  EXPECT_EQ(random.next(), 35);
}

TEST(Sample, SeedIsTheLow32BitsOfTheClock) {
  EXPECT_EQ(seed_from_clock(1798001971), 1798001971u);
  EXPECT_EQ(seed_from_clock((std::int64_t{1} << 32) + 5), 5u);
}

TEST(Sample, DrawFollowsTheGenerator) {
  // The worked example's sample comes from this second.
  EXPECT_EQ(draw_sample(9, 4, 1798001971), (std::vector<std::int32_t>{0, 3, 7, 2, 8}));
  // The same second draws the same sample.
  EXPECT_EQ(draw_sample(100, 50, 12345), draw_sample(100, 50, 12345));
}

// Every max the remainder can be taken by, and a few beyond 32767, against
// the generator's values taken modulo max one by one.
TEST(Sample, DrawTakesTheRemainderOfEveryValue) {
  RandomSource random;
  random.seed(4242);
  for (std::int32_t max = 1; max <= 33000; ++max) {
    const std::uint32_t seed = 4242u + static_cast<std::uint32_t>(max);
    const std::vector<std::int32_t> x = draw_sample(max, 300, seed);
    random.seed(seed);
    for (std::size_t i = 1; i < x.size(); ++i)
      ASSERT_EQ(x[i], random.next() % max + 1) << "max " << max << ", position " << i;
  }
  random.seed(7);
  const std::vector<std::int32_t> wide = draw_sample(2147483647, 1000, 7);
  for (std::size_t i = 1; i < wide.size(); ++i)
    ASSERT_EQ(wide[i], random.next() + 1);
}

// The draw takes the generator's steps several at a time: every length of
// the tail after the last whole group, both with and without a remainder.
TEST(Sample, DrawOfEveryShortLengthFollowsTheGenerator) {
  for (const std::int32_t max : {1000, 32768}) {
    for (std::int32_t n = 1; n <= 40; ++n) {
      const std::vector<std::int32_t> x = draw_sample(max, n, 99u + static_cast<std::uint32_t>(n));
      ASSERT_EQ(x.size(), static_cast<std::size_t>(n) + 1);
      RandomSource random;
      random.seed(99u + static_cast<std::uint32_t>(n));
      for (std::size_t i = 1; i < x.size(); ++i)
        ASSERT_EQ(x[i], random.next() % max + 1) << "max " << max << ", n " << n << ", at " << i;
    }
  }
}

// A long sample, its pages touched by two threads before it is drawn.
TEST(Sample, LongDrawFollowsTheGenerator) {
  const std::vector<std::int32_t> x = draw_sample(30000, 500001, 2024);
  ASSERT_EQ(x.size(), 500002u);
  EXPECT_EQ(x[0], 0);
  RandomSource random;
  random.seed(2024);
  for (std::size_t i = 1; i < x.size(); ++i)
    ASSERT_EQ(x[i], random.next() % 30000 + 1) << "at " << i;
}

TEST(Sample, ValuesStayInRange) {
  const auto ones = draw_sample(1, 100, 777);
  EXPECT_TRUE(std::all_of(ones.begin() + 1, ones.end(), [](int v) { return v == 1; }));

  // Above 32768 the generator's 15 bits are the limit: 1..32768.
  const auto wide = draw_sample(2000000000, 100000, 42);
  EXPECT_EQ(*std::min_element(wide.begin() + 1, wide.end()), 1);
  EXPECT_EQ(*std::max_element(wide.begin() + 1, wide.end()), 32768);
}

TEST(Sample, ListingHasOneLinePerPosition) {
  std::vector<std::int32_t> x(13, 5);
  x[1] = 7;
  x[12] = 105;
  std::ostringstream out;
  std::vector<char> block(kListingBlock);
  EXPECT_TRUE(print_sample(out, x, block));
  const std::string text = out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
  EXPECT_EQ(text.substr(0, 18), "x[ 1]= 7\nx[ 2]= 5\n");
  EXPECT_EQ(text.substr(text.size() - 10), "x[12]=105\n");
}

TEST(Sample, ClockSecondsAreFloored) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  struct Case {
    std::int64_t milliseconds;
    std::int64_t second;
    std::uint32_t seed;
  };
  const Case cases[] = {
      // 1969-12-31 23:59:50.5: second -10, as time() counts, not -9.
      {-9500, -10, 0xFFFFFFF6u},
      {-10000, -10, 0xFFFFFFF6u},
      {-1, -1, 0xFFFFFFFFu},
      {0, 0, 0},
      {999, 0, 0},
      {1798001971999, 1798001971, 1798001971u},
      {(std::int64_t{1} << 32) * 1000 + 5500, (std::int64_t{1} << 32) + 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.milliseconds);
    const system_clock::time_point time{
        std::chrono::duration_cast<system_clock::duration>(milliseconds(c.milliseconds))};
    EXPECT_EQ(whole_seconds_since_epoch(time), c.second);
    EXPECT_EQ(seed_from_clock(whole_seconds_since_epoch(time)), c.seed);
  }
}

TEST(Sample, LongListingByteForByte) {
  // Many pieces, each block size from the least the listing takes.
  const std::vector<std::int32_t> x = draw_sample(32768, 200000, 1798001971);
  std::string expected;
  for (std::size_t i = 1; i < x.size(); ++i) {
    char line[64];
    expected.append(line, static_cast<std::size_t>(std::snprintf(
                              line, sizeof line, "x[%2zu]=%2d\n", i, x[i])));
  }
  for (const std::size_t size : {std::size_t{64}, std::size_t{1000}, kListingBlock}) {
    SCOPED_TRACE(size);
    std::vector<char> block(size);
    std::ostringstream out;
    EXPECT_TRUE(print_sample(out, x, block));
    EXPECT_EQ(out.str(), expected);
  }
}

TEST(Sample, ListingStopsWhenTheConsoleFails) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  std::vector<char> block(kListingBlock);
  EXPECT_FALSE(print_sample(out, draw_sample(9, 100000, 1), block));
}
