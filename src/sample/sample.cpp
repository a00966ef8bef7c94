#include "sample/sample.h"

#include "common/format.h"

#include <string>

std::uint32_t seed_from_clock(std::int64_t seconds_since_epoch) {
  return static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(seconds_since_epoch) & 0xFFFFFFFFu);
}

std::vector<std::int32_t> draw_sample(std::int32_t max, std::int32_t n,
                                      std::uint32_t seed) {
  std::vector<std::int32_t> x(static_cast<std::size_t>(n) + 1, 0);
  RandomSource random;
  random.seed(seed);
  for (std::int32_t i = 1; i <= n; ++i)
    x[static_cast<std::size_t>(i)] = random.next() % max + 1;
  return x;
}

void print_sample(std::ostream& console, const std::vector<std::int32_t>& x) {
  // A long sample is written in blocks rather than line by line.
  constexpr std::size_t kBlock = 1 << 16;
  std::string block;
  for (std::size_t i = 1; i < x.size(); ++i) {
    append_filled(block, "x[%2d]=%2d\n", {decimal(i), decimal(x[i])});
    if (block.size() >= kBlock) {
      if (!console.write(block.data(), static_cast<std::streamsize>(block.size())))
        return;  // nobody reads any more
      block.clear();
    }
  }
  console.write(block.data(), static_cast<std::streamsize>(block.size()));
}
