#include "common/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

TEST(Format, FillsHolesAsPrintfWould) {
  EXPECT_EQ(filled("x[%2d]=%2d\n", {"1", "7"}), "x[ 1]= 7\n");
  EXPECT_EQ(filled("x[%2d]=%2d\n", {"12", "105"}), "x[12]=105\n");
  EXPECT_EQ(filled("%d sums equal %d\n", {"0", "5"}), "0 sums equal 5\n");
  EXPECT_EQ(filled("m = %2d", {"-5"}), "m = -5");
  EXPECT_EQ(filled("no holes", {}), "no holes");
}

TEST(Format, DecimalCoversEveryWidth) {
  EXPECT_EQ(decimal(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(decimal(std::int64_t{2} * 2000000000), "4000000000");
  EXPECT_EQ(decimal(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(Format, MismatchedPatternIsAFault) {
  EXPECT_THROW(filled("%d and %d", {"1"}), std::logic_error);
  EXPECT_THROW(filled("%d", {"1", "2"}), std::logic_error);
  EXPECT_THROW(filled("%s", {"1"}), std::logic_error);
}
