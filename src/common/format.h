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

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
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

// "%2d" of every value from 0 to kSmallValues - 1, the range of a sample
// value, ready to be copied: each in 8 bytes.
inline constexpr std::size_t kSmallValues = 32769;
struct SmallValueText {
  char text[8];
};
static_assert(sizeof(SmallValueText) == 8);
extern const SmallValueText* const kSmallValueTexts;

// The digits of `value` as "%2d" writes a value of 0 or more: a blank
// before a single digit.  May write up to 8 bytes however short the text,
// so that a sample value is one fixed copy; returns the end of the text.
inline char* put_digits_2(char* to, std::uint64_t value) {
  if (value < kSmallValues) {
    std::memcpy(to, &kSmallValueTexts[value], sizeof(SmallValueText));
    // The size from the value rather than from the table: the next line's
    // place then never waits for the table's bytes.
    return to + 2 + (value >= 100) + (value >= 1000) + (value >= 10000);
  }
  return put_digits(to, value);
}

// The positions 1, 2, 3, ... as "%2d" writes them, counted up in place
// rather than converted afresh: a listing of every position costs a fixed
// copy per line.  The text is held in two words, so that the copy never
// waits for byte stores to the same place; nine counts in ten only add one
// to the last digit's byte.
class CountingDecimal {
 public:
  CountingDecimal() : CountingDecimal(1) {}
  explicit CountingDecimal(std::uint32_t first);

  // Copies the text to `to`, with whatever follows it in 16 bytes.
  static constexpr std::size_t kRoom = 16;
  void put(char* to) const {
    std::memcpy(to, &words_[0], 8);
    std::memcpy(to + 8, &words_[1], 8);
  }
  std::size_t size() const { return size_; }

  void next() {
    const std::size_t last = size_ - 1;
    std::uint64_t& word = words_[last / 8];
    const std::uint64_t one = std::uint64_t{1} << shift(last % 8);
    if (((word >> shift(last % 8)) & 0xFF) != '9') {
      word += one;
      return;
    }
    carry();
  }

 private:
  // Where byte i of a word sits in its value.
  static constexpr unsigned shift(std::size_t i) {
    return static_cast<unsigned>(8 * (std::endian::native == std::endian::little ? i : 7 - i));
  }
  void carry();

  std::uint64_t words_[2] = {};  // a position has 10 digits at most
  std::size_t size_ = 0;
};

// Writes one line of a sample listing, "x[%2d]" `middle` "%2d" `end`, with
// the position and the value, at `to`; returns the end of the line.  May
// write up to 16 bytes past the position and 8 past the value.
template <std::size_t kMiddle, std::size_t kEnd>
inline char* put_sample_line(char* to, const CountingDecimal& position,
                             const char (&middle)[kMiddle], std::int32_t value,
                             const char (&end)[kEnd]) {
  std::memcpy(to, "x[", 2);
  position.put(to + 2);
  to += 2 + position.size();
  std::memcpy(to, middle, kMiddle - 1);
  to = put_digits_2(to + kMiddle - 1, static_cast<std::uint64_t>(value));
  std::memcpy(to, end, kEnd - 1);
  return to + kEnd - 1;
}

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
