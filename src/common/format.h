// Number-to-text helpers shared by the console transcript and the report.
//
// Every text of the program is a pattern with "%d" (decimal) and "%2d"
// (decimal, right-aligned in at least two characters) holes, as printf
// would fill them.  The numbers are turned into digits first, so one
// pattern serves 32-bit values, 64-bit counts and exact big counts alike.
//
// Once comb.txt is open nothing may allocate, so besides the string
// helpers there are ones that write into room the caller owns.
#pragma once

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

// The digits of an integer, as "%d" writes it, in a fixed array of their
// own: no allocation.
class Decimal {
 public:
  template <class Integer>
  explicit Decimal(Integer value)
      : size_(static_cast<std::size_t>(
            std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_)) {}
  std::string_view text() const { return {digits_, size_}; }
  operator std::string_view() const { return text(); }

 private:
  char digits_[24];
  std::size_t size_;
};

// The digits of an integer, as "%d" writes it.
template <class Integer>
std::string decimal(Integer value) {
  return std::string(Decimal(value).text());
}

// Writes the digits of `value` at `to` (20 at most) and returns the end of
// them.
char* put_digits(char* to, std::uint64_t value);

// The same, as "%2d" writes a value of 0 or more: a blank before a single
// digit.
inline char* put_digits_2(char* to, std::uint64_t value) {
  if (value < 10) {
    to[0] = ' ';
    to[1] = static_cast<char>('0' + value);
    return to + 2;
  }
  return put_digits(to, value);
}

// The positions 1, 2, 3, ... as text, counted up in place rather than
// converted afresh: a listing of every position costs a copy per line.
class CountingDecimal {
 public:
  // Its digits as "%2d" writes them, starting at 1.
  CountingDecimal() { text_[kRoom - 2] = ' '; text_[kRoom - 1] = '1'; }

  // The text, always at least two characters, in a fixed room of kRoom
  // bytes that ends where the text ends.
  static constexpr std::size_t kRoom = 16;
  const char* begin() const { return text_ + kRoom - size_; }
  std::size_t size() const { return size_; }

  void next() {
    std::size_t i = kRoom - 1;
    while (text_[i] == '9') {
      text_[i] = '0';
      --i;
    }
    if (text_[i] < '0')  // the padding blank or the room before: a new digit
      text_[i] = '1';
    else
      ++text_[i];
    if (i < kRoom - size_)  // one digit more, as in 99 -> 100
      ++size_;
  }

 private:
  char text_[kRoom] = {};
  std::size_t size_ = 2;
};

// Calls `put(piece)` for the pieces of the filled pattern in order, with
// no text assembled: the literal runs, the padding blanks and the values.
// Throws std::logic_error when the holes and the values do not pair up,
// which is a fault in the caller's pattern.
template <class Put>
void for_each_piece(std::string_view pattern, std::initializer_list<std::string_view> values,
                    Put put) {
  auto value = values.begin();
  while (!pattern.empty()) {
    const std::size_t hole = pattern.find('%');
    put(pattern.substr(0, hole));
    if (hole == std::string_view::npos)
      break;
    pattern.remove_prefix(hole);
    std::size_t width = 0;
    if (pattern.substr(0, 3) == "%2d") {
      width = 2;
      pattern.remove_prefix(3);
    } else if (pattern.substr(0, 2) == "%d") {
      pattern.remove_prefix(2);
    } else {
      throw std::logic_error("unknown conversion in text pattern");
    }
    if (value == values.end())
      throw std::logic_error("text pattern has more holes than values");
    if (value->size() < width)
      put(std::string_view("  ", width - value->size()));
    put(*value++);
  }
  if (value != values.end())
    throw std::logic_error("text pattern has fewer holes than values");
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

// Writes the filled pattern to `out` piece by piece, allocating nothing.
void write_filled(std::ostream& out, std::string_view pattern,
                  std::initializer_list<std::string_view> values);
