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

int digit_count(std::uint64_t value) {
  int count = 1;
  for (std::uint64_t bound = 10; count < 20 && value >= bound; bound *= 10)
    ++count;
  return count;
}

}  // namespace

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
