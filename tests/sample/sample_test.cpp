#include "sample/sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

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
