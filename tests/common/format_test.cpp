/*
 * Compares the program's number formatting with what printf prints, either as literal text or
 * through snprintf at run time. Patterns with holes are filled from ready-made strings, digits are
 * written straight into a caller's buffer, and a running decimal counter is stepped and compared
 * at each position. The values crowd around powers of ten, where the width changes and carries run
 * furthest.
 */
#include "common/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// %2d pads on the left to two characters and never cuts: "7" becomes " 7", while "105" stays
// whole.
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

// Too few values, too many, and a hole of an unsupported kind each throw.
TEST(Format, MismatchedPatternIsAFault) {
  EXPECT_THROW(filled("%d and %d", {"1"}), std::logic_error);
  EXPECT_THROW(filled("%d", {"1", "2"}), std::logic_error);
  EXPECT_THROW(filled("%s", {"1"}), std::logic_error);
}

namespace {

// The widest 64-bit value has 20 digits, so 32 bytes hold any result of the formats used here.
std::string printed(const char* format, unsigned long long value) {
  char text[32];
  const int size = std::snprintf(text, sizeof text, format, value);
  return std::string(text, static_cast<std::size_t>(size));
}

}  // namespace

TEST(Format, DigitsInPlaceAsPrintfWould) {
  std::vector<std::uint64_t> values = {0, 1, 9, 10, 11, 99, 100, 101, 32768,
                                       2147483647, 4294967296, 9999999999,
                                       10000000000, std::numeric_limits<std::uint64_t>::max()};
  // The last power pushed is 10^18. One more step gives 10^19, which still fits in 64 bits, so the
  // loop ends without wrapping.
  for (std::uint64_t power = 1; power <= 1000000000000000000u; power *= 10) {
    values.push_back(power - 1);
    values.push_back(power);
  }
  for (const std::uint64_t value : values) {
    SCOPED_TRACE(value);
    char text[32];
    // The put functions return the length written, which bounds the string; no terminator is
    // relied on.
    EXPECT_EQ(std::string(text, put_digits(text, value)), printed("%llu", value));
    EXPECT_EQ(std::string(text, put_digits_2(text, value)), printed("%2llu", value));
    EXPECT_EQ(Decimal(value).text(), printed("%llu", value));
  }
  EXPECT_EQ(Decimal(std::int32_t{-7}).text(), "-7");
}

TEST(Format, CountingDecimalCountsAsPrintfWould) {
  // Every width from 1 to 7 digits, each carry included.
  CountingDecimal position;
  // A default counter starts at 1, and next() runs after each comparison, keeping it level with i.
  for (unsigned long long i = 1; i <= 1100000; ++i, position.next()) {
    char room[CountingDecimal::kRoom];
    position.put(room);
    const std::string got(room, position.size());
    // A plain comparison with a break reports the first mismatch only, since later counts would
    // likely fail too.
    if (got != printed("%2llu", i)) {
      ADD_FAILURE() << i << " counted as '" << got << "'";
      break;
    }
  }
}

// A count begun anywhere: at each width and next to each carry.
TEST(Format, CountingDecimalStartsAnywhere) {
  for (const std::uint32_t first :
       {1u, 9u, 10u, 99u, 12345u, 32768u, 99999u, 999999999u, 4294967290u}) {
    CountingDecimal position(first);
    // The 64-bit bound cannot wrap. From 4294967290 the last value compared is 4294967294, and the
    // final next() reaches 4294967295, still within 32 bits.
    for (unsigned long long i = first; i < first + 5ull; ++i, position.next()) {
      char room[CountingDecimal::kRoom];
      position.put(room);
      EXPECT_EQ(std::string(room, position.size()), printed("%2llu", i)) << "from " << first;
    }
  }
}

// Streamed output must equal both filled's string and a literal, so a fault common to the two
// functions still shows.
TEST(Format, WrittenPiecesMatchTheFilledText) {
  std::ostringstream out;
  write_filled(out, "%d sums equal %d, m = %2d\n", {"12", "5", "3"});
  EXPECT_EQ(out.str(), filled("%d sums equal %d, m = %2d\n", {"12", "5", "3"}));
  EXPECT_EQ(out.str(), "12 sums equal 5, m =  3\n");
}
