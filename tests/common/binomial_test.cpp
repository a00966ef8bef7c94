#include "common/binomial.h"

#include <gtest/gtest.h>

TEST(Binomial, KnownValues) {
  struct Case {
    std::int32_t n, k;
    const char* value;
  };
  const Case cases[] = {
      {1, 1, "1"},
      {4, 2, "6"},
      {24, 12, "2704156"},
      {28, 14, "40116600"},
      {40, 20, "137846528820"},                   // beyond 32 bits
      {68, 34, "28453041475240576740"},           // beyond 64 bits
      {100, 50, "100891344545564193334812497256"},
      {200, 100, "90548514656103281165404177077484163874504589675413336841320"},
      {2147483647, 1, "2147483647"},
      {2147483647, 2, "2305843005992468481"},
      {2147483647, 2147483646, "2147483647"},
      {2147483647, 2147483647, "1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(binomial_decimal(c.n, c.k), c.value) << "C(" << c.n << ", " << c.k << ")";
}

TEST(Binomial, ManyDigits) {
  // C(1000, 500) has 300 digits; its last twenty (a group boundary inside
  // the decimal conversion) and its length are checked.
  const std::string digits = binomial_decimal(1000, 500);
  EXPECT_EQ(digits.size(), 300u);
  EXPECT_EQ(digits.substr(280), "96905863799821216320");
}
