// Times binomial_decimal against the word-by-word product it replaced.
//
// The word-by-word product forms C(n, i) = C(n, i-1) (n-k+i) / i on 32-bit
// limbs and converts to decimal by repeated division: quadratic in the
// length of the answer.  Each time is the best of several runs; a run of a
// small case repeats the call until it lasts a few milliseconds.
//
// Usage: binomial_bench [--all]   (--all also runs the word-by-word product on
//                                  C(10^6, 5 10^5), about a minute)
#include "common/binomial.h"
#include "heap_count.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>


namespace {

constexpr int kRuns = 5;
using Clock = std::chrono::steady_clock;

std::string word_by_word(std::int32_t n, std::int32_t k) {
  using Limbs = std::vector<std::uint32_t>;
  const auto divide = [](Limbs& number, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (auto limb = number.rbegin(); limb != number.rend(); ++limb) {
      const std::uint64_t part = (remainder << 32) | *limb;
      *limb = static_cast<std::uint32_t>(part / divisor);
      remainder = part % divisor;
    }
    while (!number.empty() && number.back() == 0)
      number.pop_back();
    return static_cast<std::uint32_t>(remainder);
  };
  const std::int32_t steps = std::min(k, n - k);
  Limbs number{1};
  for (std::int32_t i = 1; i <= steps; ++i) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : number) {
      const std::uint64_t product =
          std::uint64_t{limb} * static_cast<std::uint32_t>(n - steps + i) + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0)
      number.push_back(static_cast<std::uint32_t>(carry));
    divide(number, static_cast<std::uint32_t>(i));
  }
  std::string digits;
  do {
    std::uint32_t group = divide(number, 1000000000u);
    for (int d = 0; d < 9; ++d) {
      digits += static_cast<char>('0' + group % 10);
      group /= 10;
    }
  } while (!number.empty());
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  std::reverse(digits.begin(), digits.end());
  return digits;
}

struct Timing {
  double seconds;  // per call, best of kRuns
  std::string digits;
};

template <typename F>
Timing best_of_runs(F compute, std::int32_t n, std::int32_t k) {
  Timing t{1e9, {}};
  int calls = 1;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    for (int c = 0; c < calls; ++c)
      t.digits = compute(n, k);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    t.seconds = std::min(t.seconds, took / calls);
    if (run == 0 && took < 0.005)  // a fast case: time batches of calls instead
      calls = static_cast<int>(std::min(100000.0, 0.005 / std::max(took, 1e-9))) + 1;
  }
  return t;
}

void print_seconds(double s) {
  if (s < 1e-3)
    std::printf("%9.2f us", s * 1e6);
  else
    std::printf("%9.4f s ", s);
}

}  // namespace

int main(int argc, char** argv) {
  const bool all = argc > 1 && std::strcmp(argv[1], "--all") == 0;
  struct Case {
    std::int32_t n, k;
    bool word_by_word;  // the old product finishes in reasonable time
  };
  const Case cases[] = {
      {1000000, 500000, all}, {200, 100, true},     {40, 20, true},
      {10000000, 3, true},    {2000000000, 1, true}, {2147483647, 1000, true},
      {100000, 50000, true},  {2000000, 1000000, false},
  };
  std::printf("%-22s %9s %12s %12s %10s %12s\n", "case", "digits", "binomial", "word-by-word",
              "speed-up", "peak heap");
  for (const Case& c : cases) {
    heap_peak = heap_now.load();
    const std::size_t heap_before = heap_now;
    const Timing ours = best_of_runs(binomial_decimal, c.n, c.k);
    const double peak_mib = static_cast<double>(heap_peak - heap_before) / (1 << 20);
    char name[64];
    std::snprintf(name, sizeof name, "C(%d, %d)", c.n, c.k);
    std::printf("%-22s %9zu ", name, ours.digits.size());
    print_seconds(ours.seconds);
    if (c.word_by_word) {
      const Timing theirs = best_of_runs(word_by_word, c.n, c.k);
      std::printf(" ");
      print_seconds(theirs.seconds);
      std::printf(" %9.1fx", theirs.seconds / ours.seconds);
      if (theirs.digits != ours.digits)
        std::printf(" DIGITS DIFFER");
    } else {
      std::printf(" %12s %10s", "not run", "");
    }
    std::printf(" %8.2f MiB\n", peak_mib);
  }
  return 0;
}
