// The combination search: every k-element choice of sample positions whose
// values add up to m, written as sum lines in lexicographic order.
#pragma once

#include "parameters.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One receiver of sum lines: the console, then the report.
class SumLineStream {
 public:
  virtual ~SumLineStream() = default;
  // `lines` is one or more whole lines, each ended by '\n'.  Returns false
  // when the stream can take nothing more; the search then stops.
  virtual bool write_lines(std::string_view lines) = 0;
};

struct SearchCounts {
  std::uint64_t total = 0;  // choices examined
  std::uint64_t found = 0;  // choices whose sum is m
  bool stopped = false;     // an output refused a line; the counts are partial
};

// Appends the sum line of the choice pos[1..k]: "x[%2d] + " for each slot
// but the last, then "x[%2d] = %d\n" with the last position and m.
void write_sum_line(std::string& out, const std::int32_t* pos, std::int32_t k,
                    std::int32_t m);

// Holds everything the search needs, allocated up front so that a lack of
// memory shows before the report file is touched.
class CombinationSearch {
 public:
  // Requires 1 <= k <= n == x.size() - 1.
  CombinationSearch(const std::vector<std::int32_t>& x, const Parameters& parameters);

  // Sends every sum line to each of `outputs`, in their order.  Lines are
  // passed on in large blocks, or one by one when `line_by_line` is set
  // (someone is watching the console).
  SearchCounts run(std::span<SumLineStream* const> outputs, bool line_by_line);

 private:
  bool pass_on(std::span<SumLineStream* const> outputs);

  const std::vector<std::int32_t>& x_;
  std::int32_t n_, k_, m_;
  std::vector<std::int32_t> pos_;  // pos_[0] stays 0: the left end of the scan
  std::string block_;
};
