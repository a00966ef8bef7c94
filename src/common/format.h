// Number-to-text helpers shared by the console transcript and the report.
//
// Every text of the program is a pattern with "%d" (decimal) and "%2d"
// (decimal, right-aligned in at least two characters) holes, as printf
// would fill them.  The numbers are turned into digits first, so one
// pattern serves 32-bit values, 64-bit counts and exact big counts alike.
#pragma once

#include <charconv>
#include <initializer_list>
#include <string>
#include <string_view>

// The digits of an integer, as "%d" writes it.
template <class Integer>
std::string decimal(Integer value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

// Appends `pattern` to `out` with each "%d" or "%2d" replaced, in order, by
// the next of `values` (already in digits); "%2d" pads on the left with
// blanks to two characters.  Throws std::logic_error when the holes and
// the values do not pair up, which is a fault in the caller's pattern.
void append_filled(std::string& out, std::string_view pattern,
                   std::initializer_list<std::string_view> values);

inline std::string filled(std::string_view pattern,
                          std::initializer_list<std::string_view> values) {
  std::string out;
  append_filled(out, pattern, values);
  return out;
}
