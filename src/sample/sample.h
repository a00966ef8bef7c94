// The random sample: the generator, the draw and the console listing.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

// A linear congruential generator with 15-bit output: the classic
// state * 214013 + 2531011 (mod 2^32), returning bits 16..30 of the state.
class RandomSource {
 public:
  void seed(std::uint32_t value) { state_ = value; }

  // A value from 0 to 32767.
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }

 private:
  std::uint32_t state_ = 0;
};

// The whole seconds since 1970-01-01 00:00:00 UTC at `time`, floored: half
// a second before 1970 is second -1, not 0.
std::int64_t whole_seconds_since_epoch(std::chrono::system_clock::time_point time);

// The generator's seed for a calendar time: its whole seconds since
// 1970-01-01 00:00:00 UTC, reduced to the low 32 bits.
std::uint32_t seed_from_clock(std::int64_t seconds_since_epoch);

// The sample x[1..n] (x[0] is no sample value): x[i] = next() % max + 1,
// drawn in the order of the positions.  Requires max >= 1 and n >= 1.
// Values never exceed 32768, however large max is.
std::vector<std::int32_t> draw_sample(std::int32_t max, std::int32_t n,
                                      std::uint32_t seed);

// The room print_sample fills before each write: the run takes it before
// comb.txt is touched, so that the listing allocates nothing.
inline constexpr std::size_t kListingBlock = std::size_t{1} << 17;

// Writes "x[%2d]=%2d\n" for every position, in order, in pieces of at most
// `block.size()` bytes (at least 64) assembled in `block`.  The values
// must be 0 or more.  False once the console refuses a piece.
bool print_sample(std::ostream& console, const std::vector<std::int32_t>& x,
                  std::span<char> block);
