/*
 * Turns typed text into the run's four parameters. Each question goes to out, its answer through
 * read_number and then through a range check that comes with the question. The order is fixed: k
 * is limited by n, and the limits of m come from k and max. Input that ends at any question gives
 * up the whole set.
 */
#include "run/dialogue.h"

#include "common/format.h"

#include <string>

namespace {

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

void discard_line(std::istream& in) {
  for (int c = in.get(); c != std::char_traits<char>::eof() && c != '\n'; c = in.get()) {
  }
}

// Prints `prompt` and reads until the number read passes `accept`.
// False when the input ends first.
template <class Accept>
bool ask(std::istream& in, std::ostream& out, std::ostream& err,
         const std::string& prompt, std::int32_t& value, Accept accept) {
  for (;;) {
    out << prompt;
    out.flush();  // whoever answers must see the question first
    switch (read_number(in, value)) {
      case ReadResult::end_of_input:
        return false;
      case ReadResult::not_a_number:
        err << "comb: not a whole number; the rest of that line was skipped\n";
        break;
      case ReadResult::number:
        // A number out of range is asked for again without a message, and the rest of its line
        // stays unread: "0 5" at the first prompt repeats the prompt and then takes 5 as max.
        if (accept(value))
          return true;
        break;
    }
  }
}

}  // namespace

ReadResult read_number(std::istream& in, std::int32_t& value) {
  constexpr auto eof = std::char_traits<char>::eof();
  int c = in.get();
  while (c != eof && is_space(c))
    c = in.get();
  if (c == eof)
    return ReadResult::end_of_input;

  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = in.get();
  }
  if (!is_digit(c)) {
    // After a lone sign, c may be the newline itself. Unless it is put back, discard_line would
    // swallow the following line too.
    if (c != eof)
      in.unget();
    discard_line(in);
    return ReadResult::not_a_number;
  }
  // The magnitude is capped just above the 32-bit range, so it never wraps.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  // Digits beyond the cap are still consumed, though no longer added.
  for (; is_digit(c); c = in.get())
    if (magnitude <= kLimit)
      magnitude = magnitude * 10 + (c - '0');
  if (c != eof)
    in.unget();
  // The negative side reaches one further: -2147483648 is taken, 2147483648 is not.
  if (magnitude > (negative ? kLimit : kLimit - 1)) {
    discard_line(in);
    return ReadResult::not_a_number;
  }
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return ReadResult::number;
}

std::optional<Parameters> read_parameters(std::istream& in, std::ostream& out,
                                          std::ostream& err) {
  Parameters p;
  if (!ask(in, out, err, "input maximum natural number:  max=", p.max,
           [](std::int32_t max) { return max >= 1; }))
    return std::nullopt;
  if (!ask(in, out, err, "input quantity of natural numbers:  n = ", p.n,
           [](std::int32_t n) { return n >= 1; }))
    return std::nullopt;

  p.k = 0;
  const std::string k_prompt =
      filled("input quantity of items in sums 0 <= k <= %d :  k = ", {decimal(p.n)});
  if (!ask(in, out, err, k_prompt, p.k,
           [&](std::int32_t k) { return k >= 1 && k <= p.n; }))
    return std::nullopt;

  // In 64 bits, so that a large max cannot wrap the upper bound.
  const std::int64_t highest = std::int64_t{p.k} * p.max;
  // Sample values lie between 1 and max, so k of them add up to between k and k * max: for k = 3
  // and max = 10, 3 to 30.
  p.m = 0;
  const std::string m_prompt =
      filled("input natural number %d <=  m <= %d  :   m = ",
             {decimal(p.k), decimal(highest)});
  if (!ask(in, out, err, m_prompt, p.m,
           [&](std::int32_t m) { return m >= p.k && m <= highest; }))
    return std::nullopt;
  return p;
}
