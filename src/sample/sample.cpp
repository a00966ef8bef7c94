#include "sample/sample.h"

#include "common/format.h"
#include "common/platform.h"

#include <cstring>

std::int64_t whole_seconds_since_epoch(std::chrono::system_clock::time_point time) {
  return static_cast<std::int64_t>(
      std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
}

std::uint32_t seed_from_clock(std::int64_t seconds_since_epoch) {
  return static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(seconds_since_epoch) & 0xFFFFFFFFu);
}

namespace {

// The generator in kLanes lanes: lane j holds the state of step i + j, and
// every lane moves on kLanes steps at once, state * a + c, where a and c are
// kLanes steps of state * 214013 + 2531011 composed (mod 2^32).  The lanes'
// multiplications then run side by side instead of each waiting for the
// one before.
constexpr std::size_t kLanes = 8;

struct LaneStep {
  std::uint32_t a = 1, c = 0;  // kLanes steps of the generator in one
  constexpr LaneStep() {
    for (std::size_t j = 0; j < kLanes; ++j) {
      a *= 214013u;
      c = c * 214013u + 2531011u;
    }
  }
};
constexpr LaneStep kLaneStep;

// Calls value_at(i, v) for i = 1..n, where v is the i-th value of next()
// after seed(seed).
template <class ValueAt>
inline void draw_in_lanes(std::size_t n, std::uint32_t seed, ValueAt value_at) {
  std::uint32_t lane[kLanes];
  std::uint32_t state = seed;
  for (std::uint32_t& s : lane)
    s = state = state * 214013u + 2531011u;
  std::size_t i = 1;
  for (; i + (kLanes - 1) <= n; i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      value_at(i + j, (lane[j] >> 16) & 0x7FFFu);
      lane[j] = lane[j] * kLaneStep.a + kLaneStep.c;
    }
  }
  for (std::size_t j = 0; i <= n; ++i, ++j)
    value_at(i, (lane[j] >> 16) & 0x7FFFu);
}

// A long sample's first touch of its pages, not the generator, is most of
// the draw's time: every page is a fault that the system fills with zeros.
// So the pages are touched before the sample is made its size, half of
// them by a thread of its own: the two halves' faults are served at once.
// A piece of memory is touched by copying into it (memcpy may begin the
// lifetime of what it writes); the room is the vector's own, taken by
// reserve(), and resize() then stays within it.
constexpr std::size_t kTouchedApart = 4096 / sizeof(std::int32_t);  // a page at most
constexpr std::size_t kTouchedBeside = std::size_t{1} << 16;  // values, before a thread pays

struct Touch {
  std::int32_t* from;
  std::size_t count;
};

void touch(void* what) {
  const Touch& pages = *static_cast<const Touch*>(what);
  const std::int32_t zero = 0;
  for (std::size_t i = 0; i < pages.count; i += kTouchedApart)
    std::memcpy(pages.from + i, &zero, sizeof zero);
}

std::vector<std::int32_t> zeros_touched_in_halves(std::size_t size) {
  std::vector<std::int32_t> x;
  x.reserve(size);
  x.resize(1);
  if (size >= kTouchedBeside) {
    const std::size_t half = size / 2;
    Touch lower{x.data() + 1, half - 1}, upper{x.data() + half, size - half};
    BackgroundThread thread;
    if (start_background(thread, touch, &upper)) {
      touch(&lower);
      join_background(thread);
    }
  }
  x.resize(size);
  return x;
}

}  // namespace

// The remainder by max without a division per value: every value of next()
// and every divisor that matters are below 2^15, and for such a and d,
// (a * ceil(2^32 / d)) >> 32 is exactly a / d (the rounding adds less than
// 2^-17, while a / d falls at least 1/d short of the next whole number).
// A max above 32767 leaves every value of next() as it is.
std::vector<std::int32_t> draw_sample(std::int32_t max, std::int32_t n,
                                      std::uint32_t seed) {
  const auto count = static_cast<std::size_t>(n);
  std::vector<std::int32_t> x = zeros_touched_in_halves(count + 1);
  std::int32_t* const values = x.data();
  if (max > 0x7FFF) {
    draw_in_lanes(count, seed, [values](std::size_t i, std::uint32_t value) {
      values[i] = static_cast<std::int32_t>(value) + 1;
    });
    return x;
  }
  const auto divisor = static_cast<std::uint64_t>(max);
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + divisor - 1) / divisor;
  draw_in_lanes(count, seed, [values, divisor, reciprocal](std::size_t i, std::uint64_t value) {
    const std::uint64_t quotient = (value * reciprocal) >> 32;
    values[i] = static_cast<std::int32_t>(value - quotient * divisor) + 1;
  });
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
