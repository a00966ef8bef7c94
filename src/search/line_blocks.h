// The sum line and the blocks it is assembled in.
//
// A sum line names the positions of its k terms: "x[%2d] + " for each but
// the last, then "x[%2d] = %d\n" with the last position and m.  The walk
// keeps the pieces of its open slots rendered one after the other
// (put_piece), so a line is that prefix and the last piece, which
// BlockCursor::write_sum_line puts straight into the blocks, once ended by
// LF and once by CR LF.  Every sum line comb writes comes from there.
#pragma once

#include "search/inlining.h"
#include "search/tuning.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A block is passed on once it holds this many bytes.
inline constexpr std::size_t kBlockSize = tuning::kBlockSize;

// Lines are copied in fixed 64-byte steps, which compile to a few plain
// moves; every source and destination has room for the overshoot.
inline constexpr std::size_t kCopyStep = 64;

// " = m" and the line end, padded to one fixed step of 16 bytes: " = ",
// at most ten digits of m and "\r\n".
inline constexpr std::size_t kTargetStep = 16;
static_assert(3 + 10 + 2 <= kTargetStep, "the target and its CR LF must fit one step");

// The room a block keeps beyond its longest line, and a line buffer beyond
// its longest prefix: one copy step read or written past the end.
inline constexpr std::size_t kSlack = kCopyStep;
static_assert(kSlack >= kCopyStep && kSlack >= kTargetStep,
              "a fixed-step copy may overshoot by one step");

namespace line_detail {

inline constexpr auto kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (int i = 0; i < 100; ++i) {
    digits[static_cast<std::size_t>(2 * i)] = i < 10 ? ' ' : static_cast<char>('0' + i / 10);
    digits[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

// "00" to "99".
inline constexpr auto kPairs = [] {
  std::array<char, 200> digits{};
  for (int i = 0; i < 100; ++i) {
    digits[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    digits[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

// Writes the digits of a position of 100 or more and "]", two digits at a
// time from the right; three and four digits, most wide positions, without
// a loop.
inline char* put_wide_position(char* at, std::int32_t position) {
  auto value = static_cast<std::uint32_t>(position);
  if (value < 10000) {
    const std::uint32_t high = value / 100, low = value % 100;
    if (high < 10) {
      at[0] = static_cast<char>('0' + high);
      std::memcpy(at + 1, &kPairs[low * 2], 2);
      at[3] = ']';
      return at + 4;
    }
    std::memcpy(at, &kPairs[high * 2], 2);
    std::memcpy(at + 2, &kPairs[low * 2], 2);
    at[4] = ']';
    return at + 5;
  }
  int digits = 3;
  for (std::uint32_t bound = 1000; digits < 10 && value >= bound; bound *= 10)
    ++digits;
  char* const end = at + digits;
  char* to = end;
  while (value >= 100) {
    to -= 2;
    std::memcpy(to, &kPairs[(value % 100) * 2], 2);
    value /= 100;
  }
  if (value >= 10) {
    to -= 2;
    std::memcpy(to, &kPairs[value * 2], 2);
  } else {
    *--to = static_cast<char>('0' + value);
  }
  *end = ']';
  return end + 1;
}

}  // namespace line_detail

// Writes "x[%2d]" for a position; the one- and two-digit ones, which are
// most lines' pieces, from a table.
inline char* put_position(char* at, std::int32_t position) {
  at[0] = 'x';
  at[1] = '[';
  if (position >= 100)
    return line_detail::put_wide_position(at + 2, position);
  std::memcpy(at + 2, &line_detail::kTwoDigits[static_cast<std::size_t>(position) * 2], 2);
  at[4] = ']';
  return at + 5;
}

// Writes a slot's piece "x[%2d] + ", for every slot but the last; in the
// walk's loops, where it is called for every slot entered.
COMB_ALWAYS_INLINE char* put_piece(char* at, std::int32_t position) {
  at = put_position(at, position);
  std::memcpy(at, " + ", 3);
  return at + 3;
}

// The last piece's tail in both forms: " = m\n" and " = m\r\n".
struct LineTarget {
  char lf[kTargetStep] = {};
  char crlf[kTargetStep] = {};
  std::size_t size = 0;  // of the LF form
};

// The tail for target m.
inline LineTarget line_target(std::int32_t m) {
  LineTarget target;
  char digits[12];
  char* end = digits + sizeof digits;
  char* at = end;
  auto value = static_cast<std::uint32_t>(m < 0 ? -static_cast<std::int64_t>(m) : m);
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (m < 0)
    *--at = '-';
  const auto digit_count = static_cast<std::size_t>(end - at);
  std::memcpy(target.lf, " = ", 3);
  std::memcpy(target.lf + 3, at, digit_count);
  std::memcpy(target.crlf, target.lf, 3 + digit_count);
  target.lf[3 + digit_count] = '\n';
  std::memcpy(target.crlf + 3 + digit_count, "\r\n", 2);
  target.size = 3 + digit_count + 1;
  return target;
}

// Where the next line goes in the LF block and in the CR LF block.  A small
// value the walk keeps in registers: it is passed by value and handed back,
// so no store into a block can alias it.
struct BlockCursor {
  char* lf;
  char* crlf;

  // Appends the line made of the first `prefix` bytes of `head`, the piece
  // "x[%2d]" of `position` and the target, once in each form.
  COMB_ALWAYS_INLINE void write_sum_line(const char* head, std::size_t prefix,
                                         std::int32_t position, const LineTarget& target) {
    for (std::size_t done = 0; done < prefix; done += kCopyStep) {
      std::memcpy(lf + done, head + done, kCopyStep);
      std::memcpy(crlf + done, head + done, kCopyStep);
    }
    // Rendered into each block rather than copied across: reading back
    // bytes just stored one by one would stall on the stores.
    char* const at = put_position(lf + prefix, position);
    char* const crlf_at = put_position(crlf + prefix, position);
    std::memcpy(at, target.lf, kTargetStep);
    std::memcpy(crlf_at, target.crlf, kTargetStep);
    const auto length = static_cast<std::size_t>(at - lf) + target.size;
    lf += length;
    crlf += length + 1;
  }

  // For a line copied from rendered pieces: appends `size` bytes of them to
  // both blocks, and at the end turns the last piece's " + " into the
  // target.
  void append(const char* from, std::size_t size) {
    std::memcpy(lf, from, size);
    std::memcpy(crlf, from, size);
    lf += size;
    crlf += size;
  }
  void end_with(const LineTarget& target) {
    lf -= 3;
    crlf -= 3;
    std::memcpy(lf, target.lf, kTargetStep);
    std::memcpy(crlf, target.crlf, kTargetStep);
    lf += target.size;
    crlf += target.size + 1;
  }
};
