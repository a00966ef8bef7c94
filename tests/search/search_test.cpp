#include "search/search.h"
#include "support/search_options.h"
#include "search/line_blocks.h"

#include "common/binomial.h"
#include "sample/sample.h"

#include "support/brute_force.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

std::string with_crlf(const std::string& text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n')
      crlf += '\r';
    crlf += c;
  }
  return crlf;
}

class CollectingStream : public SumLineStream {
 public:
  bool write_lines(const SumLines& lines) override {
    text += lines.lf;
    crlf += lines.crlf;
    ++calls;
    return true;
  }
  std::string text, crlf;  // the lines in both line-end forms
  int calls = 0;
};

// Takes lines until `limit` have come, then refuses more.
class Limit : public SumLineStream {
 public:
  explicit Limit(std::size_t limit) : limit_(limit) {}
  bool write_lines(const SumLines& lines) override {
    seen += static_cast<std::size_t>(std::count(lines.lf.begin(), lines.lf.end(), '\n'));
    return seen < limit_;
  }
  std::size_t seen = 0;

 private:
  std::size_t limit_;
};

// Takes the first few MB of lines, then refuses more.
class FirstBytes : public SumLineStream {
 public:
  bool write_lines(const SumLines& lines) override {
    text.append(lines.lf);
    crlf.append(lines.crlf);
    return text.size() < (std::size_t{4} << 20);
  }
  std::string text, crlf;
};

// Refuses everything after its first block, as a closed console does.
class FailingStream : public SumLineStream {
 public:
  bool write_lines(const SumLines&) override { return ++calls < 2; }
  int calls = 0;
};

constexpr Pruning kEveryPruning[] = {Pruning::reach_table, Pruning::windows, Pruning::edges,
                                     Pruning::sum_bounds, Pruning::pairs};

constexpr std::int32_t kAllTerms = std::numeric_limits<std::int32_t>::max();

// The search's answer by `pruning`, selected by the memory budget `budget`
// and the most exact pruning allowed, `most_exact` (`pruning` itself unless
// given), with windows of at most `most_terms` values built as `rows_build`
// says.
Answer search(const std::vector<std::int32_t>& x, int k, int m,
              Pruning pruning = Pruning::reach_table,
              std::size_t budget = kSearchMemoryBudget,
              std::optional<Pruning> most_exact = std::nullopt,
              std::int32_t most_terms = kAllTerms,
              RowsBuild rows_build = RowsBuild::before_walk) {
  const Parameters p{32768, static_cast<std::int32_t>(x.size()) - 1, k, m};
  CollectingStream console, report;
  SumLineStream* const outputs[] = {&console, &report};
  CombinationSearch search(x, p, options_for(budget, most_exact.value_or(pruning), most_terms, rows_build));
  const SearchCounts counts = search.run(outputs, false);
  // A walk that ends before the rows built beside it took only the edges
  // or the bounds; one that leaves out positions in every line builds for
  // the others.
  // The pairs alone are for three terms with the pairs by sum or their
  // starts; else the table is the most exact.
  const bool pairs_alone = search.walk_terms() == 3 && (search.plan().pairs ||
                                                        search.plan().pair_starts);
  const Pruning expected =
      pruning == Pruning::pairs && !pairs_alone ? Pruning::reach_table : pruning;
  if (!search.nothing_to_find() && search.positions_in_every_line() == 0 &&
      !(rows_build == RowsBuild::beside_walk && (search.pruning() == Pruning::sum_bounds ||
                                                 search.pruning() == Pruning::edges))) {
    EXPECT_EQ(search.pruning(), expected);
  }
  // Where exact rows let a slot's position in, it ends in a line.
  EXPECT_EQ(counts.exact_dead_ends, 0u);
  const bool every_term = search.pruning() == Pruning::reach_table ||
                          (search.pruning() == Pruning::windows &&
                           search.windows().most_values() == search.walk_terms()) ||
                          search.walk_terms() < 3;
  if (!search.nothing_to_find() && every_term && rows_build == RowsBuild::before_walk) {
    EXPECT_EQ(counts.dead_ends, 0u);
  }
  EXPECT_EQ(console.text, report.text);
  EXPECT_EQ(console.crlf, with_crlf(console.text));
  EXPECT_FALSE(counts.stopped);
  return {console.text, std::stoull(binomial_decimal(p.n, p.k)), counts.found};
}

void expect_same(const Answer& got, const Answer& want) {
  EXPECT_EQ(got.lines, want.lines);
  EXPECT_EQ(got.total, want.total);
  EXPECT_EQ(got.found, want.found);
}

}  // namespace

TEST(Search, WorkedExample) {
  const std::vector<std::int32_t> x{0, 3, 7, 2, 8};
  const Answer got = search(x, 2, 10);
  EXPECT_EQ(got.lines, "x[ 1] + x[ 2] = 10\nx[ 3] + x[ 4] = 10\n");
  EXPECT_EQ(got.total, 6u);
  EXPECT_EQ(got.found, 2u);
}

TEST(Search, SumLineFormat) {
  const std::int32_t three[] = {0, 2, 5, 7};
  const std::int32_t one[] = {0, 3};
  const std::int32_t wide[] = {0, 9, 100, 1234};
  std::string out;
  write_sum_line(out, three, 3, 20);
  write_sum_line(out, one, 1, 8);
  write_sum_line(out, wide, 3, 65536);
  EXPECT_EQ(out,
            "x[ 2] + x[ 5] + x[ 7] = 20\n"
            "x[ 3] = 8\n"
            "x[ 9] + x[100] + x[1234] = 65536\n");
}

// Random small samples against the reference, by every kind of pruning:
// duplicates (small max), k = 1, k = n, m at both ends of its range, m
// between, and m that no sum reaches.
TEST(Search, AgreesWithBruteForce) {
  std::mt19937 random(20261222);
  int cases = 0;
  for (int max : {1, 2, 3, 10, 100}) {
    for (int n = 1; n <= 11; ++n) {
      const std::vector<std::int32_t> x = random_sample(random, max, n);
      std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
      std::sort(sorted.begin(), sorted.end());
      for (int k = 1; k <= n; ++k) {
        const int least = std::accumulate(sorted.begin(), sorted.begin() + k, 0);
        const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
        const int middle = (least + most) / 2;
        for (int m : {k, least, middle, most, most + 1, k * max}) {
          SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) +
                       " k=" + std::to_string(k) + " m=" + std::to_string(m));
          const Answer want = reference(x, k, m);
          for (Pruning pruning : kEveryPruning)
            expect_same(search(x, k, m, pruning), want);
          // The windows built beside the walk, which takes them on the way.
          expect_same(search(x, k, m, Pruning::windows, kSearchMemoryBudget, std::nullopt,
                             kAllTerms, RowsBuild::beside_walk),
                      want);
          // Windows of the last J values only, the sum bounds above.
          for (int terms : {2, 3, k / 2, k - 1})
            if (terms >= 2 && terms < k)
              expect_same(search(x, k, m, Pruning::windows, kSearchMemoryBudget, std::nullopt,
                                 terms),
                          want);
          // The budget selects each pruning too: the least budget the
          // windows fit in (which may leave the helpers out, and then let the
          // table in), and none at all (no helpers either).
          const Parameters p{max, n, k, m};
          const CombinationSearch windows(x, p, options_for(kSearchMemoryBudget, Pruning::windows));
          const SearchMemory memory = windows.memory();
          const std::size_t need = memory.last_positions + memory.last_starts +
                                   memory.value_positions +
                                   memory.pyramid + memory.kept + memory.lines +
                                   windows.windows().stats().least_need;
          if (k >= 3 && windows.pruning() == Pruning::windows) {
            const CombinationSearch small(x, p, options_for(need));
            const Pruning got = small.pruning();
            EXPECT_TRUE(got == Pruning::windows || got == Pruning::reach_table);
            expect_same(search(x, k, m, got, need, Pruning::reach_table), want);
          }
          const bool rows = CombinationSearch(x, p, options_for(0)).walk_terms() >= 3;
          expect_same(search(x, k, m, rows ? Pruning::sum_bounds : Pruning::reach_table, 0,
                             Pruning::reach_table),
                      want);
          ++cases;
        }
      }
    }
  }
  EXPECT_GT(cases, 300);
}

// The halves, which large values choose for a few dozen positions, against
// the reference: values spread over the range, ties on a few large values
// (each group of the second half then holds many choices of one sum), and
// values in two far clusters; every k from 3, m at both ends, next to them,
// between and beyond.
TEST(Search, HalvesAgreeWithBruteForce) {
  std::mt19937 random(20261226);
  const auto draw = [&](int kind, int n) {
    std::vector<std::int32_t> x = random_sample(random, 32768, n);
    for (std::size_t p = 1; p < x.size(); ++p) {
      if (kind == 1)
        x[p] = 29000 + x[p] % 3 * (x[p] % 2 == 0 ? 1 : 3768);
      else if (kind == 2)
        x[p] = p % 2 == 0 ? 1 + x[p] % 3 : 30000 + x[p] % 3;
    }
    return x;
  };
  int cases = 0;
  for (int kind = 0; kind < 3; ++kind) {
    for (int n = 3; n <= 16; ++n) {
      const std::vector<std::int32_t> x = draw(kind, n);
      std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
      std::sort(sorted.begin(), sorted.end());
      for (int k = 3; k <= n; ++k) {
        const int least = std::accumulate(sorted.begin(), sorted.begin() + k, 0);
        const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
        for (int m : {least, least + 1, (least + most) / 2, most - 1, most, most + 1}) {
          SCOPED_TRACE("kind=" + std::to_string(kind) + " n=" + std::to_string(n) +
                       " k=" + std::to_string(k) + " m=" + std::to_string(m));
          expect_same(search(x, k, m, Pruning::halves), reference(x, k, m));
          ++cases;
        }
      }
    }
  }
  EXPECT_GT(cases, 900);
}

// A few dozen positions, where the halves meet with thousands of choices on
// either side, give the lines of the walk over exact rows, byte for byte.
TEST(Search, HalvesGiveTheLinesOfTheRows) {
  struct Case {
    std::int32_t n, k;
    double at;  // the target's place between the least and greatest sum
  };
  for (const Case c : {Case{30, 15, 0.5}, Case{36, 18, 0.15}, Case{30, 7, 0.5},
                       Case{30, 25, 0.5}, Case{34, 26, 0.6}, Case{33, 5, 0.4}}) {
    const std::vector<std::int32_t> x = draw_sample(32768, c.n, 1798001971);
    std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
    std::sort(sorted.begin(), sorted.end());
    const int least = std::accumulate(sorted.begin(), sorted.begin() + c.k, 0);
    const int most = std::accumulate(sorted.end() - c.k, sorted.end(), 0);
    const int m = least + static_cast<int>((most - least) * c.at);
    SCOPED_TRACE("n=" + std::to_string(c.n) + " k=" + std::to_string(c.k) +
                 " m=" + std::to_string(m));
    const Answer rows = search(x, c.k, m, Pruning::reach_table);
    expect_same(search(x, c.k, m, Pruning::halves), rows);
    EXPECT_GT(rows.found, 0u);
  }
}

TEST(Search, HalvesPassLinesOnOneByOneAndStopWhenRefused) {
  const std::vector<std::int32_t> five(6, 30000);
  CollectingStream console;
  SumLineStream* const one[] = {&console};
  CombinationSearch small(five, Parameters{32768, 5, 3, 90000});
  ASSERT_EQ(small.pruning(), Pruning::halves);
  EXPECT_EQ(small.run(one, true).found, 10u);
  EXPECT_EQ(console.calls, 10);

  // 2,704,156 lines of equal values: none after the refusal.
  const std::vector<std::int32_t> x(25, 30000);
  FailingStream failing;
  CollectingStream report;
  SumLineStream* const both[] = {&failing, &report};
  CombinationSearch search(x, Parameters{32768, 24, 12, 360000});
  ASSERT_EQ(search.pruning(), Pruning::halves);
  const SearchCounts counts = search.run(both, false);
  EXPECT_TRUE(counts.stopped);
  EXPECT_EQ(failing.calls, 2);
  EXPECT_LT(counts.found, 100000u);
}

TEST(Search, LineByLinePassesEachLineOnAtOnce) {
  const std::vector<std::int32_t> x{0, 1, 1, 1, 1, 1};
  const Parameters p{1, 5, 2, 2};
  CollectingStream console;
  SumLineStream* const outputs[] = {&console};
  CombinationSearch search(x, p);
  const SearchCounts counts = search.run(outputs, true);
  EXPECT_EQ(counts.found, 10u);
  EXPECT_EQ(console.calls, 10);
}

TEST(Search, StopsWhenAnOutputRefuses) {
  // 2,704,156 matching lines; the search must not go on after the refusal.
  const std::vector<std::int32_t> x(25, 1);
  const Parameters p{1, 24, 12, 12};
  FailingStream console;
  CollectingStream report;
  SumLineStream* const outputs[] = {&console, &report};
  CombinationSearch search(x, p);
  const SearchCounts counts = search.run(outputs, false);
  EXPECT_TRUE(counts.stopped);
  EXPECT_EQ(console.calls, 2);
  EXPECT_LT(counts.found, 100000u);
}

TEST(Search, BudgetChoosesThePruning) {
  std::vector<std::int32_t> x(41, 0);
  for (int i = 1; i <= 40; ++i)
    x[static_cast<std::size_t>(i)] = (i * 37) % 100 + 1;
  const Parameters p{100, 40, 20, 1000};
  // Without the last starts, which hold every count asked here and would
  // leave the table out at any budget.
  const auto options_for = [](std::size_t budget, Pruning most_exact = Pruning::reach_table) {
    SearchOptions options = ::options_for(budget, most_exact);
    options.switches.last_starts = false;
    return options;
  };
  const SearchMemory all = CombinationSearch(x, p, options_for(kSearchMemoryBudget)).memory();
  const std::size_t helpers =
      all.last_positions + all.last_starts + all.value_positions + all.pyramid + all.kept +
      all.lines;
  const std::size_t least_windows =
      CombinationSearch(x, p, options_for(kSearchMemoryBudget, Pruning::windows)).windows().stats().least_need;
  // The table's 42 * 21 rows keep only the sums the walk may ask them
  // about, far fewer than 16 words each; it goes first while its rows
  // take at most its share of the budget, and after the windows otherwise.
  // (Halved, it keeps half of them, but its build goes through them all.)
  const std::size_t table =
      CombinationSearch(x, p, options_for(kSearchMemoryBudget)).plan().table_bytes;
  EXPECT_LT(all.reach_table, table);
  EXPECT_LT(table, 42u * 21 * 16 * 8 / 2);
  const std::size_t share = tuning::kQuickTableShare;
  EXPECT_EQ(CombinationSearch(x, p, options_for(helpers + share * table)).pruning(),
            Pruning::reach_table);
  EXPECT_NE(CombinationSearch(x, p, options_for(helpers + share * table / 2)).pruning(),
            Pruning::reach_table);
  EXPECT_EQ(CombinationSearch(x, p, options_for(helpers + least_windows, Pruning::windows)).pruning(),
            Pruning::windows);
  // Below that, rows of fewer values, down to none.
  bool fewer = false;
  for (std::size_t sixteenths = 15; sixteenths >= 1; --sixteenths) {
    const CombinationSearch search(x, p, options_for(helpers + least_windows * sixteenths / 16,
                                   Pruning::windows));
    ASSERT_NE(search.pruning(), Pruning::reach_table);
    fewer = fewer || (search.pruning() == Pruning::windows && search.windows().most_values() < p.k);
  }
  EXPECT_TRUE(fewer);
  EXPECT_EQ(CombinationSearch(x, p, options_for(0)).pruning(), Pruning::sum_bounds);
  EXPECT_EQ(CombinationSearch(x, p, options_for(0)).memory().value_positions, 0u);
}

// C(40, 20) = 137,846,528,820 choices, beyond 32 bits, for only a few lines:
// every pruning must find them without walking the choices.
TEST(Search, LargeCountsSmallAnswers) {
  std::vector<std::int32_t> x(41, 0);
  for (int i = 1; i <= 40; ++i)
    x[static_cast<std::size_t>(i)] = i;
  // 20 values among 1..40 adding up to 211: only 1..19 and 21 (the least
  // sum is 210).
  for (Pruning pruning : kEveryPruning) {
    const Answer got = search(x, 20, 211, pruning);
    EXPECT_EQ(got.total, 137846528820u);
    EXPECT_EQ(got.found, 1u);
  }
}

// Many short lines fill many blocks.
namespace {

// Says it reads each block's CR LF bytes until its next call, as the report
// written beside the walk does, and checks at each call, and at the end,
// that the block before is as it was given.
class LaterReader : public SumLineStream {
 public:
  bool write_lines(const SumLines& lines) override {
    if (!last_.empty() && std::string_view(last_at_, last_.size()) != last_)
      ++changed;
    if (lines.crlf.data() != last_at_)
      ++other_blocks;
    offered_lasting = offered_lasting && lines.crlf_can_last;
    last_.assign(lines.crlf);
    last_at_ = lines.crlf.data();
    crlf += lines.crlf;
    return true;
  }
  bool reads_crlf_later() const override { return true; }
  // The last block too is as it was given, up to the end of the walk.
  void finish_reading() override {
    if (std::string_view(last_at_, last_.size()) != last_)
      ++changed;
    ++finished;
  }
  std::string crlf;
  int changed = 0, other_blocks = 0, finished = 0;
  bool offered_lasting = true;

 private:
  std::string last_;
  const char* last_at_ = nullptr;
};

}  // namespace

// Many blocks of lines, the second output reading each block's CR LF bytes
// until its next call: the walk fills the other block meanwhile.
TEST(Search, ManyShortLines) {
  const std::vector<std::int32_t> x(300001, 1);
  const Parameters p{1, 300000, 1, 1};
  CollectingStream console;
  LaterReader report;
  SumLineStream* const outputs[] = {&console, &report};
  CombinationSearch search(x, p);
  const SearchCounts counts = search.run(outputs, false);
  std::string want;
  for (int i = 1; i <= 300000; ++i)
    want += "x[" + std::string(i < 10 ? " " : "") + std::to_string(i) + "] = 1\n";
  EXPECT_EQ(counts.found, 300000u);
  EXPECT_EQ(console.text, want);
  EXPECT_EQ(console.crlf, with_crlf(want));
  EXPECT_GT(console.calls, 4);
  EXPECT_EQ(report.crlf, console.crlf);
  EXPECT_EQ(report.changed, 0);
  EXPECT_EQ(report.other_blocks, console.calls);
  EXPECT_TRUE(report.offered_lasting);
  EXPECT_EQ(report.finished, 1);
}

namespace {

// Checks each line as it comes and keeps none: the positions strictly
// increase, their values add up to m, each line comes after the one before
// in lexicographic order, and the CR LF form is the LF form with CR LF.
class CheckingStream : public SumLineStream {
 public:
  CheckingStream(const std::vector<std::int32_t>& x, int k, int m) : x_(x), k_(k), m_(m) {}

  bool write_lines(const SumLines& lines) override {
    crlf_ok = crlf_ok && is_crlf_form(lines.lf, lines.crlf);
    std::string_view text = lines.lf;
    while (!text.empty() && all_ok()) {
      const std::size_t end = text.find('\n');
      check(text.substr(0, end));
      text.remove_prefix(end + 1);
    }
    return true;
  }
  bool all_ok() const { return increasing && adds_up && ordered && well_formed && crlf_ok; }

  std::uint64_t lines = 0;
  bool increasing = true, adds_up = true, ordered = true, well_formed = true, crlf_ok = true;

 private:
  void check(std::string_view line) {
    std::vector<int> positions;
    std::size_t at = 0;
    for (int slot = 1; slot <= k_; ++slot) {
      if (line.substr(at, 2) != "x[") {
        well_formed = false;
        return;
      }
      at += 2;
      while (line[at] == ' ')
        ++at;
      int position = 0;
      while (line[at] >= '0' && line[at] <= '9')
        position = position * 10 + (line[at++] - '0');
      positions.push_back(position);
      const std::string_view after = slot < k_ ? "] + " : "] = ";
      if (line.substr(at, after.size()) != after) {
        well_formed = false;
        return;
      }
      at += after.size();
    }
    well_formed = well_formed && line.substr(at) == std::to_string(m_);
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      increasing = increasing && positions[i] >= 1 &&
                   positions[i] < static_cast<int>(x_.size()) &&
                   (i == 0 || positions[i - 1] < positions[i]);
      if (increasing)
        sum += x_[static_cast<std::size_t>(positions[i])];
    }
    adds_up = adds_up && sum == m_;
    ordered = ordered && (lines == 0 || last_ < positions);
    last_ = positions;
    ++lines;
  }

  const std::vector<std::int32_t>& x_;
  int k_, m_;
  std::vector<int> last_;
};

// Runs `search` into a CheckingStream and expects `want` lines, each with
// increasing positions that add up to m.
CheckingStream run_checked(CombinationSearch& search, const std::vector<std::int32_t>& x,
                           int k, int m, std::uint64_t want, SearchCounts& counts) {
  CheckingStream check(x, k, m);
  SumLineStream* const outputs[] = {&check};
  counts = search.run(outputs, false);
  EXPECT_EQ(counts.found, want);
  EXPECT_EQ(check.lines, want);
  EXPECT_TRUE(check.increasing);
  EXPECT_TRUE(check.adds_up);
  return check;
}

// The number of k-element choices of positions whose values add up to m,
// modulo 2^64: a count over (terms, sum), position by position, that shares
// nothing with the walk.
std::uint64_t counted_choices(const std::vector<std::int32_t>& x, int k, int m) {
  const auto width = static_cast<std::size_t>(m) + 1;
  std::vector<std::uint64_t> ways((static_cast<std::size_t>(k) + 1) * width, 0);
  ways[0] = 1;
  const int n = static_cast<int>(x.size()) - 1;
  for (int p = 1; p <= n; ++p) {
    const int v = x[static_cast<std::size_t>(p)];
    if (v > m)
      continue;
    for (int j = std::min(p, k); j >= 1; --j) {
      std::uint64_t* to = &ways[static_cast<std::size_t>(j) * width];
      const std::uint64_t* from = &ways[static_cast<std::size_t>(j - 1) * width];
      for (int s = m; s >= v; --s)
        to[s] += from[s - v];
    }
  }
  return ways[static_cast<std::size_t>(k) * width + static_cast<std::size_t>(m)];
}

// The least sum of k values of the sample.
int least_sum(const std::vector<std::int32_t>& x, int k) {
  std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
  std::sort(sorted.begin(), sorted.end());
  return std::accumulate(sorted.begin(), sorted.begin() + k, 0);
}

struct LargeCase {
  int max, n, k, m_above_least;  // m is the least k-sum plus this (see below if negative)
  std::vector<Pruning> prunings;
};

}  // namespace

// Three-digit positions in every slot: n of 100 and more with k from 2 to 4,
// against the brute force (which is exponential in k near n: longer lines
// are checked by counting below), by every pruning and with no helpers.
TEST(Search, WidePositionsAgreeWithBruteForce) {
  std::mt19937 random(8);
  struct Shape {
    int max, n, k;
  };
  for (const Shape& shape : {Shape{1000, 150, 2}, Shape{100, 120, 3}, Shape{30, 110, 4}}) {
    std::vector<std::int32_t> x(static_cast<std::size_t>(shape.n) + 1, 0);
    for (int i = 1; i <= shape.n; ++i)
      x[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(random() % shape.max) + 1;
    const int least = least_sum(x, shape.k);
    for (int above : {0, 1, 3, shape.max / 2}) {
      const int m = least + above;
      SCOPED_TRACE("n=" + std::to_string(shape.n) + " k=" + std::to_string(shape.k) +
                   " m=" + std::to_string(m));
      const Answer want = reference(x, shape.k, m);
      for (Pruning pruning : kEveryPruning)
        expect_same(search(x, shape.k, m, pruning), want);
      for (int terms = 2; terms < shape.k; ++terms)
        expect_same(search(x, shape.k, m, Pruning::windows, kSearchMemoryBudget, std::nullopt,
                           terms),
                    want);
      expect_same(search(x, shape.k, m, shape.k >= 3 ? Pruning::sum_bounds : Pruning::reach_table,
                         0, Pruning::reach_table),
                  want);
    }
  }
}

// Every branch an exact pruning enters ends in a sum line, over random
// samples, sizes and targets; the sum bounds, which are not exact, show
// that the count does see a branch that comes to nothing.
TEST(Search, ExactPruningsEnterNoDeadEnd) {
  std::mt19937 random(1798001971);
  std::uint64_t bounds_dead_ends = 0, hybrid_dead_ends = 0;
  int cases = 0;
  for (int max : {3, 30, 1000, 32768}) {
    for (int n : {12, 25, 40, 60}) {
      const std::vector<std::int32_t> x = random_sample(random, max, n);
      for (int k : {3, n / 4, n / 2, n - 2}) {
        if (k < 3)
          continue;
        std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
        std::sort(sorted.begin(), sorted.end());
        const int least = std::accumulate(sorted.begin(), sorted.begin() + k, 0);
        const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
        for (int m : {least, least + 1, least + max / 3, (least + most) / 2, most - max / 3,
                      most}) {
          if (m < least || m > most)
            continue;
          SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) +
                       " k=" + std::to_string(k) + " m=" + std::to_string(m));
          const Parameters p{max, n, k, m};
          for (Pruning pruning : kEveryPruning) {
            // The bounds, and the edges inside, may walk for long without a
            // line on larger samples.
            const bool inexact = pruning == Pruning::sum_bounds || pruning == Pruning::edges;
            if (inexact && n > 25)
              continue;
            // The bounds alone, with no room for the last starts, which
            // make the rows of few values exact.
            CombinationSearch search(x, p, options_for(pruning == Pruning::sum_bounds ? 0 : kSearchMemoryBudget,
                                     pruning, kAllTerms, RowsBuild::before_walk));
            Limit limit(20000);
            SumLineStream* const outputs[] = {&limit};
            const SearchCounts counts = search.run(outputs, false);
            if (pruning == Pruning::sum_bounds) {
              bounds_dead_ends += counts.dead_ends;
            } else if (search.pruning() == Pruning::pairs) {
              // The first slot's dead ends only: its rest has no pair after it.
              EXPECT_EQ(counts.dead_ends, search.dead_ends_by_slot()[1]);
            } else if (pruning != Pruning::edges) {
              EXPECT_EQ(counts.dead_ends, 0u);
            }
          }
          // Windows of the last J values: none in the slots they let in,
          // although the bounds above may (on the larger samples for long).
          for (int terms : {2, k / 2, k - 1}) {
            if (terms < 2 || terms >= k || n > 25)
              continue;
            // Over the k slots themselves, not the complement's, nor fewer.
            SearchOptions options =
                options_for(kSearchMemoryBudget, Pruning::windows, terms, RowsBuild::before_walk);
            options.switches.complement = false;
            options.switches.every_line = false;
            CombinationSearch search(x, p, options);
            ASSERT_EQ(search.pruning(), Pruning::windows);
            ASSERT_EQ(search.windows().most_values(), terms);
            Limit limit(20000);
            SumLineStream* const outputs[] = {&limit};
            const SearchCounts counts = search.run(outputs, false);
            EXPECT_EQ(counts.exact_dead_ends, 0u);
            const auto by_slot = search.dead_ends_by_slot();
            std::uint64_t in_last_slots = 0, in_all = 0;
            for (int slot = 1; slot <= k; ++slot) {
              in_all += by_slot[static_cast<std::size_t>(slot)];
              if (k - slot <= terms)
                in_last_slots += by_slot[static_cast<std::size_t>(slot)];
            }
            EXPECT_EQ(in_last_slots, 0u);
            EXPECT_EQ(in_all, counts.dead_ends);
            hybrid_dead_ends += counts.dead_ends;
          }
          ++cases;
        }
      }
    }
  }
  EXPECT_GT(cases, 200);
  EXPECT_GT(bounds_dead_ends, 0u);
  EXPECT_GT(hybrid_dead_ends, 0u);
}

// Branches that came to nothing under the sum bounds or inside the edges
// are remembered and not entered again: the lines stay the brute force's
// on small samples (with a small table of dead ends), and on a larger one,
// where the walk does skip many, they are counted and checked one by one.
TEST(Search, RememberedDeadEndsKeepTheLines) {
  std::mt19937 random(29);
  for (int max : {1000, 32768}) {
    for (int n : {16, 22}) {
      const std::vector<std::int32_t> x = random_sample(random, max, n);
      std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
      std::sort(sorted.begin(), sorted.end());
      for (int k : {n / 3, n / 2}) {
        const int least = std::accumulate(sorted.begin(), sorted.begin() + k, 0);
        const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
        for (int m : {least + 1 + max / 4, (least + most) / 2, most - max / 4}) {
          SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) +
                       " k=" + std::to_string(k) + " m=" + std::to_string(m));
          const Answer want = reference(x, k, m);
          for (Pruning pruning : {Pruning::sum_bounds, Pruning::edges}) {
            // Room for a small table of dead ends, none for the last
            // starts, which would make the rows of few values exact.
            const Parameters p{max, n, k, m};
            CombinationSearch search(x, p, options_for(std::size_t{1} << 20, pruning, kAllTerms,
                                     RowsBuild::before_walk));
            CollectingStream console;
            SumLineStream* const outputs[] = {&console};
            const SearchCounts counts = search.run(outputs, false);
            EXPECT_EQ(console.text, want.lines);
            EXPECT_EQ(counts.found, want.found);
          }
        }
      }
    }
  }
  const std::vector<std::int32_t> x = draw_sample(32768, 40, 1798001971);
  const int k = 20, m = least_sum(x, k) + 100000;
  const std::uint64_t want = counted_choices(x, k, m);
  std::uint64_t skipped = 0;
  for (Pruning pruning : {Pruning::sum_bounds, Pruning::edges}) {
    const Parameters p{32768, 40, k, m};
    CombinationSearch search(x, p, options_for(kSearchMemoryBudget, pruning, kAllTerms,
                             RowsBuild::before_walk));
    SearchCounts counts;
    const CheckingStream check = run_checked(search, x, k, m, want, counts);
    EXPECT_TRUE(check.ordered);
    skipped += counts.dead_ends_skipped;
  }
  EXPECT_GT(want, 1000u);
  EXPECT_GT(skipped, 100u);
}

// Cases of the size the benchmark runs, checked against the count over
// (terms, sum) and line by line.
TEST(Search, LargeCasesAgreeWithCounting) {
  const LargeCase cases[] = {
      // n = 100, k = 50 near the least sum, as the few-answers case, with
      // values up to 2000 so that the count stays small.
      {2000, 100, 50, 1500, {Pruning::reach_table, Pruning::windows, Pruning::edges}},
      // Three-digit positions in many of 100 slots.
      {1000, 200, 100, 150, {Pruning::reach_table, Pruning::windows, Pruning::edges}},
      // The same near the greatest sum, where the edges keep the rows of a
      // band of counts at each position: those next to the high edge.
      {1000, 200, 100, -3, {Pruning::windows, Pruning::edges}},
      // Exactly the least and the greatest sum with many copies of few
      // values: from the first slot on, the lines are the ways to place
      // the copies of one value among the values below (above) it.
      {20, 300, 150, 0, {Pruning::windows, Pruning::edges, Pruning::sum_bounds}},
      {20, 300, 150, -4, {Pruning::windows, Pruning::edges, Pruning::sum_bounds}},
      // Many numbers, few terms.
      {32768, 100000, 3, -1, {Pruning::reach_table, Pruning::windows, Pruning::sum_bounds}},
      {32768, 100000, 2, -2, {Pruning::reach_table}},
  };
  for (const LargeCase& c : cases) {
    const std::vector<std::int32_t> x = draw_sample(c.max, c.n, 1798001971);
    // Negative: m is given as 500 or 3000 outright, or as the greatest
    // k-sum less 150, or as the greatest.
    const int total = std::accumulate(x.begin() + 1, x.end(), 0);
    const bool near_greatest = c.m_above_least == -3 || c.m_above_least == -4;
    const int m = c.m_above_least == -1   ? 500
                  : c.m_above_least == -2 ? 3000
                  : c.m_above_least == -3 ? total - least_sum(x, c.n - c.k) - 150
                  : c.m_above_least == -4 ? total - least_sum(x, c.n - c.k)
                                          : least_sum(x, c.k) + c.m_above_least;
    SCOPED_TRACE("max=" + std::to_string(c.max) + " n=" + std::to_string(c.n) +
                 " k=" + std::to_string(c.k) + " m=" + std::to_string(m));
    // Near the greatest sum, counted as the n - k values left out, which
    // add up to the rest of the total.
    const std::uint64_t want = near_greatest ? counted_choices(x, c.n - c.k, total - m)
                                             : counted_choices(x, c.k, m);
    EXPECT_GT(want, 100u);
    for (Pruning pruning : c.prunings) {
      const Parameters p{c.max, c.n, c.k, m};
      CombinationSearch search(x, p, options_for(kSearchMemoryBudget, pruning, kAllTerms,
                               RowsBuild::before_walk));
      SearchCounts counts;
      const CheckingStream check = run_checked(search, x, c.k, m, want, counts);
      EXPECT_TRUE(check.ordered);
      EXPECT_TRUE(check.well_formed);
      EXPECT_TRUE(check.crlf_ok);
      if (pruning != Pruning::sum_bounds && pruning != Pruning::edges) {
        EXPECT_EQ(counts.dead_ends, 0u);
      }
    }
  }
}

// Where the windows hold more counts than the last starts, and the edges
// were built above them, the edges answer the windows' rows within their
// width, and while they answer most, give the slots their bounds: near
// either end of the sums, most of what the walk asks.  The lines are
// those of the windows alone and of the edges alone, each adds up, and no
// branch the rows let in comes to nothing.
TEST(Search, EdgesAnswerTheWindowsRowsNearEitherEnd) {
  const int n = 400, k = 200;
  const std::vector<std::int32_t> x = draw_sample(32768, n, 1798001971);
  const int total = std::accumulate(x.begin() + 1, x.end(), 0);
  for (const int m : {least_sum(x, k) + 3000, total - least_sum(x, n - k) - 3000}) {
    SCOPED_TRACE("m=" + std::to_string(m));
    const Parameters p{32768, n, k, m};
    struct Run {
      Pruning pruning;
      std::int32_t terms;
    };
    std::string lines[3];
    int at = 0;
    for (const Run run : {Run{Pruning::windows, k - 1}, Run{Pruning::windows, kAllTerms},
                          Run{Pruning::edges, kAllTerms}}) {
      // Over the k slots themselves, none left out as in every line.
      SearchOptions options =
          options_for(kSearchMemoryBudget, run.pruning, run.terms, RowsBuild::before_walk);
      options.switches.every_line = false;
      CombinationSearch search(x, p, options);
      ASSERT_EQ(search.pruning(), run.pruning);
      // The last starts take some 37 counts here, within their 16 MiB.
      if (run.terms == k - 1) {
        ASSERT_EQ(search.windows().most_values(), k - 1);
        ASSERT_TRUE(search.edges().built());
      }
      CheckingStream check(x, k, m);
      CollectingStream console;
      SumLineStream* const outputs[] = {&check, &console};
      const SearchCounts counts = search.run(outputs, false);
      EXPECT_TRUE(check.all_ok());
      EXPECT_EQ(check.lines, counts.found);
      if (run.pruning == Pruning::windows) {
        EXPECT_EQ(counts.exact_dead_ends, 0u);
      }
      lines[at++] = console.text;
    }
    EXPECT_GT(lines[0].size(), 100000u);
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(lines[0], lines[2]);
  }
}

// Where the small table of last starts holds every count the walk asks,
// no table is built, and every branch still ends in a line: three and four
// terms in the middle of the sums, the counting oracle checking the lines.
// At 3000 positions the small table takes more steps than a few
// milliseconds, and still fewer than the table its one row would need.
TEST(Search, LastStartsOfEveryCountAskedNeedNoTable) {
  struct Sized {
    int max, n, k, eighths;  // m: the least sum and eighths of k max
  };
  for (const Sized& c : {Sized{32768, 600, 3, 2}, Sized{1000, 120, 4, 2},
                         Sized{32768, 3000, 3, 4}}) {
    const std::vector<std::int32_t> x = draw_sample(c.max, c.n, 1234567890);
    const int m = least_sum(x, c.k) + c.k * c.max / 8 * c.eighths;
    SCOPED_TRACE("max=" + std::to_string(c.max) + " n=" + std::to_string(c.n) +
                 " k=" + std::to_string(c.k) + " m=" + std::to_string(m));
    SearchOptions options;
    options.switches.pairs_alone = false;  // else three terms take them (below)
    CombinationSearch search(x, Parameters{c.max, c.n, c.k, m}, options);
    EXPECT_EQ(search.pruning(), Pruning::reach_table);
    EXPECT_EQ(search.memory().reach_table, 0u);
    EXPECT_GE(search.plan().attempt_count, 1);
    EXPECT_EQ(search.plan().attempts[0], RowsAttempt::starts);
    SearchCounts counts;
    run_checked(search, x, c.k, m, counted_choices(x, c.k, m), counts);
    EXPECT_GT(counts.found, 100u);
    EXPECT_EQ(counts.dead_ends, 0u);
  }
}

// Three terms take the pairs alone, by sum or by their starts, and build no
// rows: the lines are the same, and only the first slot meets dead ends,
// a position whose rest no pair after it makes.  Sparse values at either
// end and in the middle, dense values, and few positions.
TEST(Search, ThreeTermsTakeThePairsAlone) {
  struct Sized {
    int max, n, eighths;  // m: the least sum and eighths of 3 max
  };
  for (const Sized& c : {Sized{32768, 600, 2}, Sized{32768, 3000, 4}, Sized{32768, 3000, 7},
                         Sized{32768, 800, 1}, Sized{100, 2000, 4}, Sized{1000, 60, 3}}) {
    const std::vector<std::int32_t> x = draw_sample(c.max, c.n, 1234567890);
    const int m = least_sum(x, 3) + 3 * c.max / 8 * c.eighths + 1;
    SCOPED_TRACE("max=" + std::to_string(c.max) + " n=" + std::to_string(c.n) +
                 " m=" + std::to_string(m));
    CombinationSearch search(x, Parameters{c.max, c.n, 3, m}, SearchOptions{});
    ASSERT_EQ(search.pruning(), Pruning::pairs);
    EXPECT_TRUE(search.plan().pairs || search.plan().pair_starts);
    EXPECT_EQ(search.memory().reach_table, 0u);
    EXPECT_EQ(search.memory().last_starts, 0u);
    SearchCounts counts;
    run_checked(search, x, 3, m, counted_choices(x, 3, m), counts);
    EXPECT_EQ(counts.exact_dead_ends, 0u);
    const auto by_slot = search.dead_ends_by_slot();
    EXPECT_EQ(counts.dead_ends, by_slot[1]);
  }
}

// The windows' rows, copied from the first pass where the budget leaves
// room for both forms and built a second time where it does not, give the
// same lines: every one counted, none of them a dead end.
TEST(Search, WindowsCopiedOrBuiltTwiceAgree) {
  struct Sized {
    int max, n, k, m_above_least;
  };
  for (const Sized& c : {Sized{32768, 60, 30, 20000}, Sized{1000, 80, 40, 600}}) {
    const std::vector<std::int32_t> x = draw_sample(c.max, c.n, 1234567890);
    const int m = least_sum(x, c.k) + c.m_above_least;
    SCOPED_TRACE("max=" + std::to_string(c.max) + " n=" + std::to_string(c.n) +
                 " k=" + std::to_string(c.k) + " m=" + std::to_string(m));
    const Parameters p{c.max, c.n, c.k, m};
    const std::uint64_t want = counted_choices(x, c.k, m);
    const CombinationSearch roomy(x, p, options_for(kSearchMemoryBudget, Pruning::windows));
    ASSERT_EQ(roomy.pruning(), Pruning::windows);
    EXPECT_FALSE(roomy.windows().stats().built_twice);
    // The least budget that still gives the windows of every count, to
    // within a KiB.
    const auto windows_within = [&](std::size_t budget) {
      const CombinationSearch search(
          x, p, options_for(budget, Pruning::windows, kAllTerms, RowsBuild::before_walk));
      return search.pruning() == Pruning::windows &&
             search.windows().most_values() == roomy.windows().most_values();
    };
    std::size_t short_of = 0, least = kSearchMemoryBudget;
    while (least - short_of > 1024) {
      const std::size_t middle = short_of + (least - short_of) / 2;
      (windows_within(middle) ? least : short_of) = middle;
    }
    for (const std::size_t budget : {kSearchMemoryBudget, least}) {
      CombinationSearch search(x, p, options_for(budget, Pruning::windows, kAllTerms, RowsBuild::before_walk));
      ASSERT_EQ(search.pruning(), Pruning::windows);
      EXPECT_EQ(search.windows().stats().built_twice, budget == least);
      SearchCounts counts;
      run_checked(search, x, c.k, m, want, counts);
      EXPECT_EQ(counts.dead_ends, 0u);
    }
  }
}

// Rows built beside the walk, taken whenever they come, give the lines
// they give when built before it, byte for byte: with every value, with
// fewer values, with no room for any row (the bounds throughout), and when
// the walk stops long before the build ends (which is then told to stop).
TEST(Search, RowsBuiltBesideTheWalkGiveTheSameLines) {
  struct Sized {
    int max, n, k, m_above_least;  // -1: m is 16384 k, the middle
    std::size_t budget;
    std::size_t limit;  // lines taken before the outputs refuse more
  };
  const std::size_t all = std::numeric_limits<std::size_t>::max();
  for (const Sized& c : {Sized{2000, 100, 50, 900, kSearchMemoryBudget, all},
                         Sized{32768, 100, 50, 20000, kSearchMemoryBudget, all},
                         Sized{32768, 60, 30, 20000, kSearchMemoryBudget, all},
                         Sized{32768, 60, 30, 20000, 400000, all},
                         Sized{100, 60, 30, 300, 0, 20000},
                         Sized{32768, 200, 100, -1, kSearchMemoryBudget, 3000}}) {
    const std::vector<std::int32_t> x = draw_sample(c.max, c.n, 1234567890);
    const int m = c.m_above_least < 0 ? 16384 * c.k : least_sum(x, c.k) + c.m_above_least;
    SCOPED_TRACE("max=" + std::to_string(c.max) + " n=" + std::to_string(c.n) +
                 " k=" + std::to_string(c.k) + " m=" + std::to_string(m));
    const Parameters p{c.max, c.n, c.k, m};
    std::string lines[2];
    std::uint64_t found[2] = {};
    for (const RowsBuild rows_build : {RowsBuild::before_walk, RowsBuild::beside_walk}) {
      const auto at = static_cast<std::size_t>(rows_build == RowsBuild::beside_walk);
      CombinationSearch search(x, p, options_for(c.budget, Pruning::windows, kAllTerms, rows_build));
      CollectingStream console;
      Limit limit(c.limit);
      SumLineStream* const outputs[] = {&console, &limit};
      const SearchCounts counts = search.run(outputs, false);
      EXPECT_EQ(counts.exact_dead_ends, 0u);
      EXPECT_EQ(counts.stopped, c.limit != all);
      EXPECT_EQ(console.crlf, with_crlf(console.text));
      lines[at] = console.text;
      found[at] = counts.found;
      if (c.budget == 0) {
        EXPECT_EQ(search.pruning(), Pruning::sum_bounds);
      }
    }
    EXPECT_GT(found[0], 0u);
    EXPECT_EQ(found[1], found[0]);
    EXPECT_TRUE(lines[1] == lines[0]);
  }
}

// Where a line leaves out only a few positions the walk chooses those: the
// lines are the brute force's on small samples (ties on the values, k = n
// included), and on larger ones each adds up, ascends and comes in order,
// as many as a count of the choices left out gives.
TEST(Search, FewLeftOutAgreeWithBruteForceAndCounting) {
  std::mt19937 random(1798001971);
  for (int max : {1, 3, 50}) {
    for (int n = 1; n <= 14; ++n) {
      const std::vector<std::int32_t> x = random_sample(random, max, n);
      for (int k : {n, n - 1, n - 2, n - 5}) {
        if (k < 1)
          continue;
        std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
        std::sort(sorted.begin(), sorted.end());
        const int least = std::accumulate(sorted.begin(), sorted.begin() + k, 0);
        const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
        for (int m : {least, least + 1, (least + most) / 2, most - 1, most}) {
          if (m < k)
            continue;
          SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) +
                       " k=" + std::to_string(k) + " m=" + std::to_string(m));
          const Answer want = reference(x, k, m);
          for (Pruning pruning : kEveryPruning)
            expect_same(search(x, k, m, pruning), want);
        }
      }
    }
  }
  int large_cases = 0;
  for (const int max : {1000, 32768}) {
    for (const int n : {300, 2000}) {
      const std::vector<std::int32_t> x = draw_sample(max, n, 1798001971);
      std::int64_t total = 0;
      for (int p = 1; p <= n; ++p)
        total += x[static_cast<std::size_t>(p)];
      for (const int left_out : {0, 1, 2, 5, 16}) {
        const int k = n - left_out;
        std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
        std::sort(sorted.begin(), sorted.end());
        const int few_least = std::accumulate(sorted.begin(), sorted.begin() + left_out, 0);
        const int few_most = std::accumulate(sorted.end() - left_out, sorted.end(), 0);
        // The middle has astronomically many lines past two left out.
        const int middle = left_out <= 2 ? (few_least + few_most) / 2 : few_most;
        for (const int rest : {few_least, few_least + max / 4, middle, few_most - max / 4, few_most}) {
          if (rest < few_least || rest > few_most)
            continue;
          const auto m = static_cast<int>(total - rest);
          // The count takes n * left_out * rest steps.
          if (static_cast<double>(n) * left_out * rest > 3e8)
            continue;
          const std::uint64_t want = left_out == 0 ? 1 : counted_choices(x, left_out, rest);
          if (want > 3000)  // lines of up to 2000 terms, each checked
            continue;
          SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) +
                       " k=" + std::to_string(k) + " m=" + std::to_string(m));
          CombinationSearch search(x, {max, n, k, m});
          ASSERT_EQ(search.walk_terms(), left_out);
          SearchCounts counts;
          const CheckingStream check = run_checked(search, x, k, m, want, counts);
          EXPECT_TRUE(check.ordered);
          EXPECT_TRUE(check.well_formed);
          EXPECT_TRUE(check.crlf_ok);
          EXPECT_EQ(counts.exact_dead_ends, 0u);
          large_cases += want > 0;
        }
      }
    }
  }
  EXPECT_GT(large_cases, 40);
}

// Near either end of the sums most positions are in every line or in none:
// the walk goes over the others only and renders those in every line
// around its own.  On small samples with ties on the threshold value (k up
// to n - 1, the complement off so that the walk's own slots meet them) the
// lines are the brute force's by every pruning, in blocks and one by one,
// with no term left to the walk, one, and more.  On larger ones, with wide
// positions and thousands in every line, they are byte for byte those of
// the walk over every position.
TEST(Search, PositionsInEveryLineAgreeWithBruteForceAndTheWholeWalk) {
  std::mt19937 random(1800000000);
  int walked[3] = {};  // cases that left positions out, by the walk's terms: 0, 1, more
  for (const int max : {2, 5, 40, 1000}) {
    for (int n = 2; n <= 14; n += 3) {
      const std::vector<std::int32_t> x = random_sample(random, max, n);
      for (const int k : {2, 3, n / 2, n - 2, n - 1}) {
        if (k < 2 || k >= n)
          continue;
        const int least = least_sum(x, k);
        std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
        std::sort(sorted.begin(), sorted.end());
        const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
        for (const int m : {least, least + 1, least + 2, most - 2, most - 1, most}) {
          SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) +
                       " k=" + std::to_string(k) + " m=" + std::to_string(m));
          const Answer want = reference(x, k, m);
          for (const Pruning pruning : kEveryPruning) {
            SearchOptions options =
                options_for(kSearchMemoryBudget, pruning, kAllTerms, RowsBuild::before_walk);
            options.switches.complement = false;
            CombinationSearch search(x, {max, n, k, m}, options);
            CollectingStream console;
            SumLineStream* const outputs[] = {&console};
            const SearchCounts counts = search.run(outputs, pruning == Pruning::edges);
            EXPECT_EQ(console.text, want.lines);
            EXPECT_EQ(counts.found, want.found);
            EXPECT_EQ(console.crlf, with_crlf(console.text));
            if (pruning == Pruning::reach_table && search.positions_in_every_line() > 0)
              ++walked[std::min(search.walk_terms(), 2)];
          }
        }
      }
    }
  }
  EXPECT_GT(walked[0], 10);
  EXPECT_GT(walked[1], 10);
  EXPECT_GT(walked[2], 10);

  int large_cases = 0;
  for (const int max : {100, 32768}) {
    for (const int n : {300, 2000}) {
      const std::vector<std::int32_t> x = draw_sample(max, n, 1798001971);
      for (const int k : {3, n / 4, n / 2, n - 20}) {
        const int least = least_sum(x, k);
        std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
        std::sort(sorted.begin(), sorted.end());
        const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
        for (const int m : {least, least + 1, least + 3, most - 1, most}) {
          SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) +
                       " k=" + std::to_string(k) + " m=" + std::to_string(m));
          FirstBytes got, want;
          SumLineStream* const got_outputs[] = {&got};
          SumLineStream* const want_outputs[] = {&want};
          CombinationSearch search(x, {max, n, k, m});
          const SearchCounts counts = search.run(got_outputs, false);
          SearchOptions whole;
          whole.switches.every_line = false;
          CombinationSearch whole_search(x, {max, n, k, m}, whole);
          const SearchCounts want_counts = whole_search.run(want_outputs, false);
          EXPECT_EQ(got.text, want.text);
          EXPECT_EQ(got.crlf, want.crlf);
          EXPECT_EQ(counts.found, want_counts.found);
          EXPECT_EQ(counts.stopped, want_counts.stopped);
          large_cases += search.positions_in_every_line() > 0 && counts.found > 0;
        }
      }
    }
  }
  EXPECT_GT(large_cases, 20);
}

// Read off the table, the small table of last starts comes only once the
// lines out take a share of its bytes: an answer of a few hundred lines
// never builds it, a larger one does partway through its walk, which then
// takes its tops.  The lines are those of the small table read first.
TEST(Search, LaterStartsComeWithLargerAnswersOnly) {
  struct Shape {
    int max, n, k;
  };
  int later = 0, never = 0;  // cases with lines that read it, and that did not
  for (const Shape shape : {Shape{32768, 64, 32}, Shape{1000, 40, 20}}) {
    const std::vector<std::int32_t> x = draw_sample(shape.max, shape.n, 1798001971);
    const int least = least_sum(x, shape.k);
    std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
    std::sort(sorted.begin(), sorted.end());
    const int most = std::accumulate(sorted.end() - shape.k, sorted.end(), 0);
    for (const int percent : {5, 10, 50, 95}) {
      const int m = least + (most - least) / 100 * percent;
      SCOPED_TRACE("max=" + std::to_string(shape.max) + " n=" + std::to_string(shape.n) +
                   " k=" + std::to_string(shape.k) + " m=" + std::to_string(m));
      const Parameters p{shape.max, shape.n, shape.k, m};
      FirstBytes got, want;
      SumLineStream* const got_outputs[] = {&got};
      SumLineStream* const want_outputs[] = {&want};
      CombinationSearch search(x, p);
      ASSERT_EQ(search.pruning(), Pruning::reach_table);
      if (search.memory().reach_table == 0)  // the small table alone, first
        continue;
      ASSERT_EQ(search.memory().last_starts, 0u);  // none before the walk
      const SearchCounts counts = search.run(got_outputs, false);
      SearchOptions first;
      first.switches.later_starts = false;
      CombinationSearch first_search(x, p, first);
      const SearchCounts want_counts = first_search.run(want_outputs, false);
      EXPECT_EQ(got.text, want.text);
      EXPECT_EQ(got.crlf, want.crlf);
      EXPECT_EQ(counts.found, want_counts.found);
      EXPECT_EQ(counts.exact_dead_ends, 0u);
      // Never where the lines take less than the share of the small table
      // of the first walk that lets it in; always where they take 4 MB, past
      // any small table.
      const std::size_t starts = first_search.memory().last_starts;
      if (got.text.size() * tuning::kStartsLaterShare < starts) {
        EXPECT_EQ(search.memory().last_starts, 0u) << starts;
      }
      if (counts.stopped) {
        EXPECT_GT(search.memory().last_starts, 0u);
      }
      (search.memory().last_starts > 0 ? later : never) += counts.found > 0;
    }
  }
  EXPECT_GE(later, 3);
  EXPECT_GE(never, 3);
}

// Three and four terms over samples whose values are sparse among 1..max
// (most positions of the second-last slot start no pair) and dense (most
// do), against the brute force: with the pairs by sum, with the starts of
// the pairs found by value in their place, and with neither.
TEST(Search, FewTermsAgreeWithBruteForce) {
  int cases = 0;
  for (const int max : {2, 50, 1000, 8000, 32768}) {
    for (const auto& [n, k] : {std::pair{300, 3}, std::pair{90, 4}}) {
      const std::vector<std::int32_t> x = draw_sample(max, n, 1800000000);
      std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
      std::sort(sorted.begin(), sorted.end());
      const int least = std::accumulate(sorted.begin(), sorted.begin() + k, 0);
      const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
      const int tenth = least + (most - least) / 10;
      for (const int m : {least, least + 1, tenth, (least + most) / 2, most - 1, most}) {
        const Answer want = reference(x, k, m);
        if (want.found > 200000)  // the middle of the dense samples
          continue;
        for (const int switched : {0, 1, 2}) {
          SearchOptions options;
          options.switches.pairs = switched == 0;
          options.switches.pair_starts = switched == 1;
          SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) +
                       " k=" + std::to_string(k) + " m=" + std::to_string(m) +
                       " by " + (switched == 0 ? "pairs" : switched == 1 ? "starts" : "scans"));
          CollectingStream console;
          SumLineStream* const outputs[] = {&console};
          CombinationSearch search(x, {max, n, k, m}, options);
          const SearchCounts counts = search.run(outputs, false);
          EXPECT_EQ(console.text, want.lines);
          EXPECT_EQ(counts.found, want.found);
          EXPECT_EQ(console.crlf, with_crlf(console.text));
        }
        cases += want.found > 0;
      }
    }
  }
  EXPECT_GT(cases, 35);
}

// A walk that ends at once, because its answer is one line or because the
// outputs refuse the first block, stops the build beside it: what the build
// counts after the request is a step or so of its loops (a row, or one
// column of the edges), never the rest of the build.  Each case would take
// the build seconds to finish.
TEST(Search, BuildBesideTheWalkStopsWithIt) {
  struct Stopped {
    int max, n, k;
    int m_above_least;  // -1: the middle of the sums
    std::size_t limit;  // lines taken before the outputs refuse more
  };
  for (const Stopped& c : {Stopped{1, 60000, 59998, 0, 1},
                           Stopped{1000, 50000, 49990, 0, 1},
                           Stopped{32768, 20000, 10000, -1, 1},
                           Stopped{32768, 20000, 10000, 300000, 1},
                           Stopped{32768, 3000, 1500, -1, 1}}) {
    const std::vector<std::int32_t> x = draw_sample(c.max, c.n, 1798001971);
    std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
    std::sort(sorted.begin(), sorted.end());
    const long long least = std::accumulate(sorted.begin(), sorted.begin() + c.k, 0LL);
    const long long greatest = std::accumulate(sorted.end() - c.k, sorted.end(), 0LL);
    const auto m = static_cast<std::int32_t>(c.m_above_least < 0 ? (least + greatest) / 2
                                                                  : least + c.m_above_least);
    SCOPED_TRACE("max=" + std::to_string(c.max) + " n=" + std::to_string(c.n) +
                 " k=" + std::to_string(c.k) + " m=" + std::to_string(m));
    const Parameters p{c.max, c.n, c.k, m};
    // Over the k slots themselves: the positions left out need no rows.
    SearchOptions options;
    options.switches.complement = false;
    CombinationSearch search(x, p, options);
    CollectingStream console;
    Limit limit(c.limit);
    SumLineStream* const outputs[] = {&console, &limit};
    search.run(outputs, false);
    EXPECT_LE(search.build_work_after_stop(), static_cast<std::uint64_t>(c.k) + 64);
  }
}

// Each kept row against the sums that j values among positions p..n make,
// counted position by position from the last: inside the row's window it
// holds exactly those, and its least and greatest sums are those of the j
// smallest and largest values.  With J forced, and with a budget too small
// for every row, the rows of 2..J values are the same; and so in every form
// the rows may take: leaning to bitsets or not, with the rows of the counts
// the last starts answer in their least form.
TEST(Search, WindowRowsHoldExactlyTheSumsTheyClaim) {
  std::mt19937 random(31);
  struct Shape {
    int max, n;
  };
  int rows_checked = 0, squeezed_builds = 0, partly_leaning = 0;
  for (const Shape& shape : {Shape{5, 30}, Shape{300, 14}, Shape{300, 30}, Shape{300, 45},
                             Shape{5000, 20}, Shape{32768, 14}}) {
    const int n = shape.n;
    std::vector<std::int32_t> x(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 1; i <= n; ++i)
      x[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(random() % shape.max) + 1;
    for (int k : {3, n / 3, n / 2, n - 3}) {
      const int least = least_sum(x, k);
      std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
      std::sort(sorted.begin(), sorted.end());
      const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
      for (int m : {least + 1, (least + most) / 2, most - shape.max / 4}) {
        SCOPED_TRACE("max=" + std::to_string(shape.max) + " n=" + std::to_string(n) +
                     " k=" + std::to_string(k) + " m=" + std::to_string(m));
        WindowRows full;
        ASSERT_TRUE(full.build(x, n, k, m, kSearchMemoryBudget));
        ASSERT_EQ(full.most_values(), k);
        std::vector<WindowRows> hybrids;
        for (int terms : {2, k / 2}) {
          if (terms < 2 || terms >= k)
            continue;
          hybrids.emplace_back();
          ASSERT_TRUE(hybrids.back().build(x, n, k, m, kSearchMemoryBudget, terms));
          ASSERT_EQ(hybrids.back().most_values(), terms);
        }
        // Less room than every row takes: the build lowers J itself.
        for (const std::size_t eighths : {6, 5, 4}) {
          const std::size_t budget = full.stats().least_need * eighths / 8;
          WindowRows squeezed;
          if (squeezed.build(x, n, k, m, budget) && squeezed.most_values() < k) {
            ++squeezed_builds;
            EXPECT_LE(squeezed.bytes(), budget);
            hybrids.push_back(std::move(squeezed));
          }
        }
        // Room for some rows as bitsets, not all: the rows of the counts
        // asked most lean, with or without counts the last starts answer,
        // and with the leaning off.
        for (const std::size_t sixteenths : {1, 2, 4}) {
          const std::size_t budget = full.stats().least_need + full.bytes() * sixteenths / 16;
          for (const int answered : {0, k / 3}) {
            for (const bool lean : {true, false}) {
              WindowRows formed;
              ASSERT_TRUE(formed.build(x, n, k, m, budget, k, nullptr, answered, lean));
              EXPECT_LE(formed.bytes(), budget);
              if (lean && formed.stats().leaning_to > 0 &&
                  formed.stats().leaning_to < formed.most_values())
                ++partly_leaning;
              hybrids.push_back(std::move(formed));
            }
          }
        }
        // reach[j][s]: j values among p..n make s (s <= m).
        const auto width = static_cast<std::size_t>(m) + 1;
        std::vector<std::vector<char>> reach(static_cast<std::size_t>(k) + 1,
                                             std::vector<char>(width, 0));
        reach[0][0] = 1;
        for (int p = n; p >= 1; --p) {
          const int v = x[static_cast<std::size_t>(p)];
          for (int j = std::min(k, n - p + 1); j >= 1; --j)
            for (int sum = m; sum >= v; --sum)
              reach[static_cast<std::size_t>(j)][static_cast<std::size_t>(sum)] |=
                  reach[static_cast<std::size_t>(j) - 1][static_cast<std::size_t>(sum - v)];
          std::vector<std::int32_t> before(x.begin() + 1, x.begin() + p);
          std::sort(before.begin(), before.end());
          std::vector<std::int32_t> after(x.begin() + p, x.end());
          std::sort(after.begin(), after.end());
          for (int j = std::max(2, k - p + 1); j <= std::min(k, n - p + 1); ++j) {
            // The rests the walk can bring here: m less the k - j values
            // chosen among 1..p-1.
            const auto chosen = static_cast<std::ptrdiff_t>(k - j);
            const int low = std::max(
                0, m - std::accumulate(before.end() - chosen, before.end(), 0));
            const int high = m - std::accumulate(before.begin(), before.begin() + chosen, 0);
            const std::int64_t row_least =
                std::accumulate(after.begin(), after.begin() + j, std::int64_t{0});
            const std::int64_t row_greatest =
                std::accumulate(after.end() - j, after.end(), std::int64_t{0});
            const auto check = [&](const WindowRows& rows) {
              if (j > rows.most_values())
                return;
              ASSERT_EQ(rows.least(p, j), row_least) << p << " " << j;
              ASSERT_EQ(rows.greatest(p, j), row_greatest) << p << " " << j;
              for (int sum = low; sum <= high; ++sum)
                ASSERT_EQ(rows.contains(p, j, sum),
                          reach[static_cast<std::size_t>(j)][static_cast<std::size_t>(sum)] != 0)
                    << "p=" << p << " j=" << j << " sum=" << sum;
              ++rows_checked;
            };
            check(full);
            for (const WindowRows& rows : hybrids)
              check(rows);
          }
        }
      }
    }
  }
  EXPECT_GT(rows_checked, 5000);
  EXPECT_GT(squeezed_builds, 10);
  EXPECT_GT(partly_leaning, 5);
}

// The helpers against plain loops: the next position with a small enough
// value, and the least and greatest sums of j values of a multiset.
TEST(Search, HelpersAgreeWithPlainLoops) {
  std::mt19937 random(5);
  for (int n : {1, 15, 16, 17, 255, 256, 257, 5000}) {
    std::vector<std::int32_t> x(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 1; i <= n; ++i)
      x[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(random() % 32768) + 1;
    const MinMaxPyramid pyramid(x, n);
    for (int trial = 0; trial < 2000; ++trial) {
      const auto p = static_cast<std::int32_t>(random() % (static_cast<unsigned>(n) + 2));
      const std::int64_t threshold = random() % 4 == 0 ? random() % 40 : random() % 33000;
      std::int32_t want = std::max(p, 1);
      while (want <= n && x[static_cast<std::size_t>(want)] > threshold)
        ++want;
      ASSERT_EQ(pyramid.next_at_most(std::max(p, 1), threshold), want) << n << " " << p;
      std::int32_t at_least = std::max(p, 1);
      while (at_least <= n && x[static_cast<std::size_t>(at_least)] < 32768 - threshold)
        ++at_least;
      ASSERT_EQ(pyramid.next_at_least(std::max(p, 1), 32768 - threshold), at_least);
    }
  }
  // The positions by value, with values absent, repeated, and at both ends
  // of 1..max: each value's positions from p on, ascending.
  for (int max : {1, 3, 100, 32768}) {
    const int n = 300;
    std::vector<std::int32_t> x(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 1; i <= n; ++i)
      x[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
          random() % 3 == 0 ? max : random() % static_cast<unsigned>(max) + 1);
    const ValuePositions by_value(x, n, max);
    for (std::int32_t value = 1; value <= max; value += max > 100 ? 97 : 1) {
      for (std::int32_t p : {1, 2, n / 2, n, n + 1}) {
        std::vector<std::int32_t> want;
        for (std::int32_t q = p; q <= n; ++q)
          if (x[static_cast<std::size_t>(q)] == value)
            want.push_back(q);
        const std::int32_t* end = nullptr;
        const std::int32_t* first = by_value.first_from(p, value, end);
        ASSERT_EQ(std::vector<std::int32_t>(first, end), want) << max << " " << value << " " << p;
      }
    }
    const std::int32_t* end = nullptr;
    const std::int32_t* all = by_value.of_values(1, max, end);
    ASSERT_EQ(end - all, n);
    ASSERT_EQ(by_value.count_of_values(max, max),
              std::count(x.begin() + 1, x.end(), max));
  }
  // Held from the start: values added all at once, then one at a time.
  std::vector<std::int32_t> start(501, 0);
  for (std::size_t i = 1; i < start.size(); ++i)
    start[i] = static_cast<std::int32_t>(random() % 1000) + 1;
  ValueCounts counts(1000);
  counts.add_all(start, 101, 500);
  std::vector<std::int32_t> held(start.begin() + 101, start.end());
  for (int step = 0; step < 3000; ++step) {
    if (held.empty() || random() % 3 != 0) {
      held.push_back(static_cast<std::int32_t>(random() % 1000) + 1);
      counts.add(held.back());
    } else {
      const std::size_t at = random() % held.size();
      counts.remove(held[at]);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::vector<std::int32_t> sorted = held;
    std::sort(sorted.begin(), sorted.end());
    const auto j = static_cast<std::int64_t>(random() % (sorted.size() + 1));
    ASSERT_EQ(counts.size(), static_cast<std::int64_t>(sorted.size()));
    ASSERT_EQ(counts.least(j), std::accumulate(sorted.begin(), sorted.begin() + j, std::int64_t{0}));
    ASSERT_EQ(counts.greatest(j), std::accumulate(sorted.end() - j, sorted.end(), std::int64_t{0}));
    if (j > 0) {
      ASSERT_EQ(counts.value_at(j), sorted[static_cast<std::size_t>(j) - 1]);
    }
    const auto value = static_cast<std::int32_t>(random() % 1002);  // 0 and 1001 too
    ASSERT_EQ(counts.count_below(value),
              std::lower_bound(sorted.begin(), sorted.end(), value) - sorted.begin());
  }
}

// The last starts against reach sets built by brute force: for every count
// and every sum the walk can ask (m less k - j values among positions
// 1..n-j), the greatest p whose positions p..n make it, and 0 past that
// span; in bytes (up to 255 positions) and in 16-bit words (above), with
// duplicates (small max) and with sums clipped at m.
TEST(Search, LastStartsAgreeWithReachSets) {
  struct Sized {
    int max, n, k, most_values, m;
  };
  std::mt19937 random(17);
  for (const Sized& c : {Sized{1, 9, 5, 4, 5}, Sized{3, 40, 20, 6, 40}, Sized{1000, 60, 6, 5, 3000},
                         Sized{1000, 60, 30, 5, 12000}, Sized{32768, 20, 4, 3, 70000},
                         Sized{100, 255, 5, 4, 350}, Sized{100, 256, 5, 4, 350},
                         Sized{100, 256, 100, 4, 9000}, Sized{32768, 300, 3, 2, 65536},
                         // Rows that come to hold every sum of whole blocks.
                         Sized{2000, 400, 4, 3, 3000},
                         // The first two slots' rows kept for their sums alone.
                         Sized{32768, 60, 5, 4, 80000}, Sized{100000, 280, 4, 3, 150000}}) {
    SCOPED_TRACE("max=" + std::to_string(c.max) + " n=" + std::to_string(c.n) +
                 " k=" + std::to_string(c.k) + " m=" + std::to_string(c.m));
    std::vector<std::int32_t> x(static_cast<std::size_t>(c.n) + 1, 0);
    for (int i = 1; i <= c.n; ++i)
      x[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(random() % c.max) + 1;
    const LastStarts starts(x, c.n, c.k, c.most_values, c.m);
    ASSERT_EQ(starts.most_values(), c.most_values);
    // reach[j][s]: j values among positions p..n make s, for the current p.
    std::vector<std::vector<char>> reach(static_cast<std::size_t>(c.most_values) + 1,
                                         std::vector<char>(static_cast<std::size_t>(c.m) + 1, 0));
    reach[0][0] = 1;
    std::vector<std::vector<std::int32_t>> want(reach.size(),
                                                std::vector<std::int32_t>(reach[0].size(), 0));
    for (int p = c.n; p >= 1; --p) {
      const int v = x[static_cast<std::size_t>(p)];
      for (int j = c.most_values; j >= 1; --j)
        for (int s = c.m; s >= v; --s)
          if (reach[j - 1][s - v] && !reach[j][s]) {
            reach[j][s] = 1;
            want[j][s] = p;
          }
    }
    // The rows of k - 1 and k - 2 values are asked only by the first two
    // slots: for m less the value of the first slot's position a, from
    // a + 1 on, and for m less the values of a and the second's b, from
    // b + 1 on.  There they must be exact; elsewhere they may name an
    // earlier start or none, never a later one.
    std::vector<std::vector<int>> asked_after(reach.size(),
                                              std::vector<int>(reach[0].size(), c.n + 1));
    const int firsts = c.n - c.k + 1;
    for (int a = 1; a <= firsts; ++a) {
      const int after_first = c.m - x[static_cast<std::size_t>(a)];
      if (c.k - 1 <= c.most_values && after_first >= 0)
        asked_after[c.k - 1][after_first] = std::min(asked_after[c.k - 1][after_first], a);
      for (int b = a + 1; b <= firsts + 1 && c.k - 2 >= 1; ++b) {
        const int after_second = after_first - x[static_cast<std::size_t>(b)];
        if (c.k - 2 <= c.most_values && after_second >= 0)
          asked_after[c.k - 2][after_second] = std::min(asked_after[c.k - 2][after_second], b);
      }
    }
    for (int j = 1; j <= c.most_values; ++j) {
      std::vector<std::int32_t> before(x.begin() + 1, x.begin() + 1 + c.n - j);
      std::sort(before.begin(), before.end());
      const int chosen = c.k - j;
      const int low = c.m - std::accumulate(before.end() - chosen, before.end(), 0);
      const int high = c.m - std::accumulate(before.begin(), before.begin() + chosen, 0);
      const bool asked_only = j >= c.k - 2 && c.most_values == c.k - 1;
      for (int s = -2; s <= c.m + 2; ++s) {
        const std::int32_t expected = s < low || s > high || s < 0 || s > c.m ? 0 : want[j][s];
        const std::int32_t got = starts.last_start(j, s);
        if (asked_only && (s < 0 || s > c.m || expected <= asked_after[j][s])) {
          ASSERT_LE(got, expected) << "j=" << j << " s=" << s;
          continue;
        }
        ASSERT_EQ(got, expected) << "j=" << j << " s=" << s;
        const int p = 1 + static_cast<int>(random() % (c.n + 1));  // 1..n+1
        ASSERT_EQ(starts.holds_from(p, j, s), expected >= p);
      }
    }
  }
}

// The last starts of every count, read off the windows rows, against
// reach sets built by brute force: wherever the walk can ask (sum s in row
// (p, j)'s window), "j values among p..n make s" is told exactly, and no
// start is ever later than the true last one; in bytes and in 16-bit
// words, with duplicates,
// with fewer window values than counts, and with targets near the least
// and in the middle.
TEST(Search, LastStartsOfEveryCountFromTheWindows) {
  struct Sized {
    int max, n, k, most_terms, m_above_least;  // -1: the middle target
  };
  std::mt19937 random(23);
  for (const Sized& c :
       {Sized{1, 12, 6, 100, 0}, Sized{3, 40, 20, 100, 5}, Sized{1000, 60, 30, 100, 2000},
        Sized{1000, 60, 30, 12, 2000}, Sized{32768, 30, 15, 100, -1},
        Sized{100, 256, 12, 100, 300}, Sized{20, 300, 8, 100, -1}}) {
    std::vector<std::int32_t> x(static_cast<std::size_t>(c.n) + 1, 0);
    for (int i = 1; i <= c.n; ++i)
      x[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(random() % c.max) + 1;
    std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
    std::sort(sorted.begin(), sorted.end());
    const int least = std::accumulate(sorted.begin(), sorted.begin() + c.k, 0);
    const int greatest = std::accumulate(sorted.end() - c.k, sorted.end(), 0);
    const int m = c.m_above_least < 0 ? (least + greatest) / 2 : least + c.m_above_least;
    SCOPED_TRACE("max=" + std::to_string(c.max) + " n=" + std::to_string(c.n) +
                 " k=" + std::to_string(c.k) + " m=" + std::to_string(m));
    WindowRows windows;
    ASSERT_TRUE(windows.build(x, c.n, c.k, m, kSearchMemoryBudget, c.most_terms));
    const std::int32_t most = std::min(c.k - 1, windows.most_values());
    LastStarts all;
    ASSERT_TRUE(all.build_from_rows(windows, x, c.n, c.k, most, m));
    ASSERT_EQ(all.most_values(), most);
    BuildStop stop;
    stop.request();
    LastStarts stopped;
    EXPECT_FALSE(stopped.build_from_rows(windows, x, c.n, c.k, most, m, &stop));
    EXPECT_EQ(stopped.most_values(), 0);
    // reach[j][s]: j values among positions p..n make s, for the current p;
    // last[j][s]: the greatest such p so far.
    std::vector<std::vector<char>> reach(static_cast<std::size_t>(most) + 1,
                                         std::vector<char>(static_cast<std::size_t>(m) + 1, 0));
    std::vector<std::vector<std::int32_t>> last(reach.size(),
                                                std::vector<std::int32_t>(reach[0].size(), 0));
    reach[0][0] = 1;
    for (int p = c.n; p >= 1; --p) {
      const int v = x[static_cast<std::size_t>(p)];
      for (int j = most; j >= 1; --j)
        for (int s = m; s >= v; --s)
          if (reach[j - 1][s - v] && !reach[j][s]) {
            reach[j][s] = 1;
            last[j][s] = p;
          }
      // Row (p, j)'s window: m less the greatest and the least sum of the
      // k - j values chosen among 1..p-1.
      std::vector<std::int32_t> before(x.begin() + 1, x.begin() + p);
      std::sort(before.begin(), before.end());
      for (int j = 1; j <= most; ++j) {
        const int chosen = c.k - j;
        if (chosen > p - 1)
          continue;
        const int low = std::max(0, m - std::accumulate(before.end() - chosen, before.end(), 0));
        const int high = m - std::accumulate(before.begin(), before.begin() + chosen, 0);
        for (int s = low; s <= high; ++s) {
          ASSERT_EQ(all.holds_from(p, j, s), reach[j][s] != 0) << "p=" << p << " j=" << j
                                                               << " s=" << s;
        }
      }
    }
    for (int j = 1; j <= most; ++j)
      for (int s = 0; s <= m; ++s)
        ASSERT_LE(all.last_start(j, s), last[j][s]) << "j=" << j << " s=" << s;
  }
}

// The pieces the blocks are written with, up to the widest position.
TEST(Search, PositionPieces) {
  for (std::int32_t position : {1, 9, 10, 99, 100, 101, 109, 110, 999, 1000, 1009, 1099, 9999,
                                10000, 65535, 99999, 100000, 1234567,
                                99999999, 100000000, 999999999, 1000000000, 2147483647}) {
    char piece[16];
    const char* const start = piece;
    const char* end = put_position(piece, position);
    char want[16];
    std::snprintf(want, sizeof want, "x[%2d]", position);
    EXPECT_EQ(std::string(start, end), want);
  }
}

// Edges of the last positions only, the sum bounds above them, as a small
// budget leaves them: the lines of the brute force, on samples where the
// gaps between values leave holes near the edges.
TEST(Search, EdgesOfTheLastPositionsAgreeWithBruteForce) {
  std::mt19937 random(2026122223);
  int tails = 0;
  for (int max : {50, 3000}) {
    for (int n : {14, 17}) {
      const std::vector<std::int32_t> x = random_sample(random, max, n);
      std::vector<std::int32_t> sorted(x.begin() + 1, x.end());
      std::sort(sorted.begin(), sorted.end());
      for (int k : {3, n / 2, n - 2}) {
        const int least = std::accumulate(sorted.begin(), sorted.begin() + k, 0);
        const int most = std::accumulate(sorted.end() - k, sorted.end(), 0);
        for (int m : {least + max / 3, (least + most) / 2, most - 1}) {
          const Answer want = reference(x, k, m);
          const Parameters p{32768, n, k, m};  // as search() has them
          std::int32_t last_first = 0;
          // The walk's own arrays and blocks come out of the budget first.
          const std::size_t lines = CombinationSearch(x, p, options_for(0)).memory().lines;
          for (std::size_t budget = lines + 1024; budget < lines + (std::size_t{1} << 17);
               budget += 128) {
            const CombinationSearch probe(x, p, options_for(budget, Pruning::edges, kAllTerms,
                                          RowsBuild::before_walk));
            if (!probe.edges().built() || probe.edges().first_position() == 1)
              continue;
            if (probe.edges().first_position() == last_first)
              continue;  // the same rows as the budget before
            last_first = probe.edges().first_position();
            SCOPED_TRACE("max=" + std::to_string(max) + " n=" + std::to_string(n) +
                         " k=" + std::to_string(k) + " m=" + std::to_string(m) +
                         " budget=" + std::to_string(budget));
            expect_same(search(x, k, m, Pruning::edges, budget), want);
            ++tails;
          }
        }
      }
    }
  }
  EXPECT_GT(tails, 30);
}
