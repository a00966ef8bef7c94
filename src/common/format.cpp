#include "common/format.h"

#include <cstring>

namespace {

// "00" to "99": two digits per step.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kPairs;

constexpr int digit_count(std::uint64_t value) {
  int count = 1;
  for (std::uint64_t bound = 10; count < 20 && value >= bound; bound *= 10)
    ++count;
  return count;
}

// The table is computed at compile time, so it lies in the program's
// read-only data, paged in from the file where it is read: filled before
// main, it cost every run 256 KiB of fresh pages and the loop that fills
// them, whatever the size of the answer.
static_assert(kSmallValues <= 100000000, "an entry holds eight digits");
constexpr SmallValueText small_value_text(std::size_t value) {
  SmallValueText entry{};
  if (value < 10) {
    entry.text[0] = ' ';
    entry.text[1] = static_cast<char>('0' + value);
    return entry;
  }
  for (int i = digit_count(value); i-- > 0; value /= 10)
    entry.text[i] = static_cast<char>('0' + value % 10);
  return entry;
}
struct SmallValueTable {
  SmallValueText entries[kSmallValues];
};
constexpr SmallValueTable small_value_table() {
  SmallValueTable table{};
  for (std::size_t value = 0; value < kSmallValues; ++value)
    table.entries[value] = small_value_text(value);
  return table;
}
constexpr SmallValueTable kSmallValueTable = small_value_table();

}  // namespace

const SmallValueText* const kSmallValueTexts = kSmallValueTable.entries;

char* put_digits(char* to, std::uint64_t value) {
  char* const end = to + digit_count(value);
  char* at = end;
  while (value >= 100) {
    at -= 2;
    std::memcpy(at, kPairs.text + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    at -= 2;
    std::memcpy(at, kPairs.text + 2 * value, 2);
  } else {
    *--at = static_cast<char>('0' + value);
  }
  return end;
}

CountingDecimal::CountingDecimal(std::uint32_t first) {
  char start[kRoom] = {};
  size_ = static_cast<std::size_t>(put_digits_2(start, first) - start);
  std::memset(start + size_, 0, kRoom - size_);
  std::memcpy(words_, start, kRoom);
}

void CountingDecimal::carry() {
  // In the words themselves, byte by byte from the last digit: a nine
  // becomes 0 and passes the carry on, the padding blank becomes 1.
  for (std::size_t i = size_; i-- > 0;) {
    std::uint64_t& word = words_[i / 8];
    const unsigned at = shift(i % 8);
    const auto digit = static_cast<char>((word >> at) & 0xFF);
    if (digit == '9') {
      word -= std::uint64_t{'9' - '0'} << at;
    } else {
      word += std::uint64_t(digit == ' ' ? '1' - ' ' : 1) << at;
      return;
    }
  }
  // All nines, now all zeros: one digit more, as in 99 -> 100.
  char text[kRoom];
  std::memcpy(text, words_, kRoom);
  text[0] = '1';
  text[size_++] = '0';
  std::memcpy(words_, text, kRoom);
}

void append_filled(std::string& out, std::string_view pattern,
                   std::initializer_list<std::string_view> values) {
  for_each_piece(pattern, values, [&](std::string_view piece) { out += piece; });
}

void write_filled(std::ostream& out, std::string_view pattern,
                  std::initializer_list<std::string_view> values) {
  for_each_piece(pattern, values, [&](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  });
}
