#include "sample/sample.h"

#include "common/format.h"

#include <cstring>

std::int64_t whole_seconds_since_epoch(std::chrono::system_clock::time_point time) {
  return static_cast<std::int64_t>(
      std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
}

std::uint32_t seed_from_clock(std::int64_t seconds_since_epoch) {
  return static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(seconds_since_epoch) & 0xFFFFFFFFu);
}

// The remainder by max without a division per value: every value of next()
// and every divisor that matters are below 2^15, and for such a and d,
// (a * ceil(2^32 / d)) >> 32 is exactly a / d (the rounding adds less than
// 2^-17, while a / d falls at least 1/d short of the next whole number).
// A max above 32767 leaves every value of next() as it is.
std::vector<std::int32_t> draw_sample(std::int32_t max, std::int32_t n,
                                      std::uint32_t seed) {
  std::vector<std::int32_t> x(static_cast<std::size_t>(n) + 1);
  RandomSource random;
  random.seed(seed);
  std::int32_t* const values = x.data();
  if (max > 0x7FFF) {
    for (std::int32_t i = 1; i <= n; ++i)
      values[i] = random.next() + 1;
    return x;
  }
  const auto divisor = static_cast<std::uint64_t>(max);
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + divisor - 1) / divisor;
  for (std::int32_t i = 1; i <= n; ++i) {
    const auto value = static_cast<std::uint64_t>(random.next());
    const std::uint64_t quotient = (value * reciprocal) >> 32;
    values[i] = static_cast<std::int32_t>(value - quotient * divisor) + 1;
  }
  return x;
}

bool print_sample(std::ostream& console, const std::vector<std::int32_t>& x,
                  std::span<char> block) {
  // One line takes at most 2 + 16 + 2 + 20 + 1 bytes, copies included.
  constexpr std::size_t kLongestLine = 48;
  char* const start = block.data();
  char* const last_start = start + (block.size() - kLongestLine);
  char* at = start;
  const std::int32_t* const values = x.data();  // in locals: the stores may alias
  const std::size_t count = x.size();
  CountingDecimal position;
  for (std::size_t i = 1; i < count; ++i, position.next()) {
    at = put_sample_line(at, position, "]=", values[i], "\n");
    if (at > last_start) {
      if (!console.write(start, at - start))
        return false;  // nobody reads any more
      at = start;
    }
  }
  return static_cast<bool>(console.write(start, at - start));
}
