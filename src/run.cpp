/*
 * Carries one run from the prompts to the exit status. The four answers are read and range-checked
 * first, then the sample, the search and the report are built, and the search sends its lines to
 * the console and the report together. Input that ends early or memory that runs out stops the run
 * with status 1 before the report is opened, whereas a failed write is told only at the end.
 */
#include "run.h"

#include "format.h"
#include "report.h"
#include "sample.h"
#include "search.h"

#include <new>
#include <string>
#include <string_view>
#include <vector>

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
        // A number out of range is refused without a message and the prompt returns. What follows
        // it on the line stays unread, so with "0 5" typed for max, 0 is refused and 5 answers the
        // repeated prompt.
        if (accept(value))
          return true;
        break;
    }
  }
}

// Writes what it is given to the console; refuses more once writing fails.
class ConsoleStream : public SumLineStream {
 public:
  explicit ConsoleStream(std::ostream& out) : out_(out) {}
  bool write_lines(const SumLines& lines) override {
    out_.write(lines.lf.data(), static_cast<std::streamsize>(lines.lf.size()));
    // The flush brings a failed write into the stream's state before it is tested, and shows the
    // lines at once.
    out_.flush();
    return static_cast<bool>(out_);
  }

 private:
  std::ostream& out_;
};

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
    // Putting the character back lets discard_line() see a newline: after a lone minus sign and
    // Enter it stops there instead of swallowing the next line.
    if (c != eof)
      in.unget();
    discard_line(in);
    return ReadResult::not_a_number;
  }
  // The magnitude is capped just above the 32-bit range, so it never wraps.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  // Digits past the cap are still consumed. The largest step is 2147483648 * 10 + 9, which fits in
  // 64 bits, and whatever it gives stays above the limit.
  for (; is_digit(c); c = in.get())
    if (magnitude <= kLimit)
      magnitude = magnitude * 10 + (c - '0');
  if (c != eof)
    in.unget();
  // The negative side reaches one further: -2147483648 passes while 2147483648 does not.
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
  p.m = 0;
  const std::string m_prompt =
      filled("input natural number %d <=  m <= %d  :   m = ",
             {decimal(p.k), decimal(highest)});
  // Each term lies between 1 and max, so k terms bound m: with k = 3 and max = 100 it must be 3 to
  // 300.
  if (!ask(in, out, err, m_prompt, p.m,
           [&](std::int32_t m) { return m >= p.k && m <= highest; }))
    return std::nullopt;
  return p;
}

int run(const RunEnvironment& env) {
  const std::optional<Parameters> read = read_parameters(env.in, env.out, env.err);
  if (!read) {
    env.err << "comb: the input ended before max, n, k and m were all given\n";
    return 1;
  }
  const Parameters& p = *read;
  // The seed is taken now, once the last answer is in.
  const std::uint32_t seed = seed_from_clock(env.clock_seconds());

  // Everything the run needs is allocated before comb.txt is touched.
  std::vector<std::int32_t> x;
  // Optionals let both objects be constructed inside the try block and still live after it.
  std::optional<CombinationSearch> search;
  std::optional<ReportFile> report_file;
  try {
    x = draw_sample(p.max, p.n, seed);
    search.emplace(x, p);
    report_file.emplace();
  } catch (const std::bad_alloc&) {
    env.err << "comb: not enough memory for n = " << p.n << ", k = " << p.k << "\n";
    env.pause();
    return 1;
  }
  print_sample(env.out, x);

  ReportFile& report = *report_file;
  report.open(env.working_directory / "comb.txt");
  report.write_header(p, x);

  ConsoleStream console(env.out);
  SumLineStream* const outputs[] = {&console, &report};
  const SearchCounts counts = search->run(outputs, env.out_is_terminal);

  env.out << filled("Total quantity of sums : %d sums\n", {counts.total})
          << filled("%d sums equal %d\n", {decimal(counts.found), decimal(p.m)});
  report.write_footer(counts.total, counts.found, p.m);
  const bool report_written = report.close();
  if (report_written)
    env.out << "look the file 'comb.txt' \n";
  // Flushed before the state is read, so that a failure on the last buffered bytes still counts in
  // the exit status.
  env.out.flush();
  const bool console_written = static_cast<bool>(env.out);
  if (!report_written)
    env.err << "comb: comb.txt: " << report.error() << "\n";
  if (!console_written)
    env.err << "comb: cannot write to standard output\n";

  env.pause();
  return report_written && console_written ? 0 : 1;
}
