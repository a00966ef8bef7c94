// The combination search: every k-element choice of sample positions whose
// values add up to m, written as sum lines in lexicographic order.
#pragma once

#include "common/parameters.h"
#include "search/sum_lines.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct SearchCounts {
  std::uint64_t found = 0;  // choices whose sum is m
  bool stopped = false;     // an output refused a line; `found` is partial
};

// Appends the sum line of the choice pos[1..k]: "x[%2d] + " for each slot
// but the last, then "x[%2d] = %d\n" with the last position and m.
void write_sum_line(std::string& out, const std::int32_t* pos, std::int32_t k,
                    std::int32_t m);

// How the search knows in advance that a branch cannot reach m.
enum class Pruning {
  reach_table,    // exact: the sums that j values among p..n can make
  sum_bounds,     // the least and greatest sum of j values among p..n
  suffix_bounds,  // j times the least and the greatest value among p..n
};

// The memory that the pruning structure may take.
inline constexpr std::size_t kSearchMemoryBudget = std::size_t{256} << 20;

// Holds everything the search needs, allocated up front, so that a lack of
// memory shows before the report file is touched and nothing is allocated
// while the choices are walked.
class CombinationSearch {
 public:
  // Requires 1 <= k <= n == x.size() - 1.  Takes the most exact pruning
  // that fits `memory_budget`, but none more exact than `most_exact`.
  CombinationSearch(const std::vector<std::int32_t>& x, const Parameters& parameters,
                    std::size_t memory_budget = kSearchMemoryBudget,
                    Pruning most_exact = Pruning::reach_table);

  // Sends every sum line to each of `outputs`, in their order.  Lines are
  // passed on in large blocks, or one by one when `line_by_line` is set
  // (someone is watching the console).
  SearchCounts run(std::span<SumLineStream* const> outputs, bool line_by_line);

  Pruning pruning() const { return pruning_; }

 private:
  void build_reach_table();
  void build_sum_bounds();
  void build_suffix_bounds();
  template <Pruning kind>
  void walk(std::span<SumLineStream* const> outputs, bool line_by_line, SearchCounts& counts);
  bool pass_on(std::span<SumLineStream* const> outputs, std::size_t& lf_used,
               std::size_t& crlf_used);

  const std::vector<std::int32_t>& x_;
  std::int32_t n_, k_, m_;
  Pruning pruning_ = Pruning::suffix_bounds;

  // reach_table: row (p, j) is a bitset over the sums 0..m, words_ words long.
  std::size_t words_ = 0;
  std::vector<std::uint64_t> reach_;
  // sum_bounds: least_[p * (k + 1) + j] and greatest_ likewise.
  // suffix_bounds: least_[p] and greatest_[p] are single values.
  std::vector<std::int64_t> least_, greatest_;

  std::vector<std::int32_t> pos_;      // the chosen positions, slots 1..k
  std::vector<std::int64_t> partial_;  // partial_[i] = x[pos[1]] + ... + x[pos[i]]
  std::vector<std::size_t> line_end_;  // where slot i's piece ends in line_
  std::vector<char> line_;             // the current line's pieces but the last
  std::string target_;                 // " = m\n"
  // The sum lines not yet passed on, with LF and with CR LF.
  std::unique_ptr<char[]> lf_block_, crlf_block_;
};
