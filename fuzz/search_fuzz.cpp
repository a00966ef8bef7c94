// A small search whose sample, k, m, pruning, switches and budget come from
// the input bytes, checked line for line against a brute-force enumeration.
#include "search/search.h"
#include "support/search_options.h"

#include "common/binomial.h"

#include "support/brute_force.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

class Collect : public SumLineStream {
 public:
  bool write_lines(const SumLines& lines) override {
    text += lines.lf;
    crlf += lines.crlf;
    return true;
  }
  std::string text, crlf;
};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "search_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

// Bytes: n, k, m (two bytes), pruning and budget, a byte that scales the
// values, then one byte per value.  Byte 4: its value mod 4 is the most
// exact pruning allowed; bits 4 and 5 choose the budget (the default, none
// at all, the least the windows fit in, or one drawn from the bytes after
// the switches); bit 6 keeps windows of only 2 + (byte 0 / 16) mod (k - 2)
// values; bit 7 passes lines one by one.  Byte 5: its value mod 4 scales
// the values; bit 7 builds the windows before the walk, not beside it (only
// then are dead ends counted).  After the n values, a bit per switch in the
// order of kSwitchNames, set to turn it off (missing bytes leave the
// switches on, so that inputs written before them mean what they did);
// then three bytes of the drawn budget.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6)
    return 0;
  // Byte `at` of the input, or 0 past its end.
  const auto byte_at = [&](std::size_t at) -> unsigned { return at < size ? data[at] : 0u; };
  const int n = data[0] % 16 + 1;
  const int k = data[1] % n + 1;
  const Pruning pruning = static_cast<Pruning>(data[4] % 4);
  const int scale = data[5] % 4;  // values up to 2, 16, 256 or 32768
  const int max = scale == 0 ? 2 : scale == 1 ? 16 : scale == 2 ? 256 : 32768;
  std::vector<std::int32_t> x(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) {
    const std::size_t at = 5 + static_cast<std::size_t>(i);
    const int byte = at < size ? data[at] : i;
    x[static_cast<std::size_t>(i)] = (byte * 131 + byte * byte * 7) % max + 1;
  }
  const int m = k + (data[2] << 8 | data[3]) % (k * max - k + 1);

  const Parameters p{max, n, k, m};
  const std::int32_t most_terms = (data[4] & 0x40) != 0 && k >= 3
                                      ? 2 + (data[0] >> 4) % std::max(1, k - 2)
                                      : std::numeric_limits<std::int32_t>::max();
  const RowsBuild rows_build =
      (data[5] & 0x80) != 0 ? RowsBuild::before_walk : RowsBuild::beside_walk;
  SearchOptions options = options_for(kSearchMemoryBudget, pruning, most_terms, rows_build);
  // The halves as comb runs them: where large values make them pay, in
  // place of any of those.
  options.switches.halves = true;
  const std::size_t switches_at = 6 + static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < kSwitchNames.size(); ++i)
    if ((byte_at(switches_at + i / 8) >> (i % 8) & 1u) != 0)
      options.switches.*kSwitchNames[i].field = false;
  const SearchSwitches& on = options.switches;
  // The most exact pruning the switches leave: taken wherever the budget
  // is the default.
  const Pruning allowed = on.table     ? Pruning::reach_table
                          : on.windows ? Pruning::windows
                          : on.edges   ? Pruning::edges
                                       : Pruning::sum_bounds;

  const int budget_choice = (data[4] >> 4) & 3;
  if (budget_choice == 1) {
    options.memory_budget = 0;
  } else if (budget_choice >= 2) {
    // The walk's arrays and blocks of lines come out of the budget first.
    const std::size_t lines = CombinationSearch(x, p, options_for(0)).memory().lines;
    if (budget_choice == 2) {
      // Built before the walk, the helpers take their part of the budget
      // first, as they do in the search below.
      const CombinationSearch windows(x, p, options_for(kSearchMemoryBudget, Pruning::windows,
                                      std::numeric_limits<std::int32_t>::max(),
                                      RowsBuild::before_walk));
      const SearchMemory memory = windows.memory();
      options.memory_budget = memory.last_positions + memory.last_starts +
                              memory.value_positions + memory.pyramid + memory.kept +
                              lines + windows.windows().stats().least_need;
    } else {
      // Up to a MiB above the lines: where the structures of a small
      // sample fit or not.
      const std::size_t drawn_at = switches_at + (kSwitchNames.size() + 7) / 8;
      const std::size_t drawn = byte_at(drawn_at) | byte_at(drawn_at + 1) << 8;
      options.memory_budget = lines + drawn * (1 + byte_at(drawn_at + 2) % 16);
    }
  }

  Collect console, report;
  SumLineStream* const outputs[] = {&console, &report};
  CombinationSearch search(x, p, options);
  if (!search.nothing_to_find()) {
    if (budget_choice == 1 && search.walk_terms() >= 3)
      check(search.pruning() == Pruning::sum_bounds, "no budget, yet not the sum bounds");
    else if (budget_choice == 0)
      check(search.pruning() == allowed || search.pruning() == Pruning::halves,
            "pruning not taken");
  }
  const SearchCounts counts = search.run(outputs, (data[4] & 0x80) != 0);
  check(counts.exact_dead_ends == 0, "exact rows let in a branch with no line");
  const bool every_term = search.pruning() == Pruning::reach_table ||
                          (search.pruning() == Pruning::windows &&
                           search.windows().most_values() == search.walk_terms());
  check(!every_term || on.beside || counts.dead_ends == 0,
        "an exact pruning entered a branch with no line");
  if (most_terms < k && search.pruning() == Pruning::windows)
    check(search.windows().most_values() <= most_terms, "windows of more values than allowed");
  const Answer want = reference(x, k, m);
  check(!counts.stopped, "stopped");
  check(console.text == want.lines, "lines differ from brute force");
  check(report.text == console.text, "report and console differ");
  std::string crlf;
  for (char c : console.text)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  check(console.crlf == crlf, "the CR LF lines differ");
  check(counts.found == want.found, "found differs");
  check(binomial_decimal(n, k) == std::to_string(want.total), "total differs");
  return 0;
}
