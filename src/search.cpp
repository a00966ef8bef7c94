#include "search.h"

#include "format.h"

namespace {
constexpr std::size_t kBlockSize = 1 << 16;
}

void write_sum_line(std::string& out, const std::int32_t* pos, std::int32_t k,
                    std::int32_t m) {
  for (std::int32_t i = 1; i < k; ++i)
    append_filled(out, "x[%2d] + ", {decimal(pos[i])});
  append_filled(out, "x[%2d] = %d\n", {decimal(pos[k]), decimal(m)});
}

CombinationSearch::CombinationSearch(const std::vector<std::int32_t>& x,
                                     const Parameters& parameters)
    : x_(x), n_(parameters.n), k_(parameters.k), m_(parameters.m),
      pos_(static_cast<std::size_t>(parameters.k) + 1, 0) {
  block_.reserve(kBlockSize + 4096);
}

bool CombinationSearch::pass_on(std::span<SumLineStream* const> outputs) {
  bool open = true;
  for (SumLineStream* output : outputs)
    open = output->write_lines(block_) && open;
  block_.clear();
  return open;
}

// The choices pos[1] < pos[2] < ... < pos[k] in lexicographic order; slot i
// never exceeds its ceiling n - k + i.
//   1. pos[i] = i for i = 0..k.
//   2. Form the sum of x[pos[1..k]].
//   3. Count the choice.
//   4. If the sum is m, write its sum line.
//   5. Find the rightmost slot i below its ceiling; if none, stop.
//   6. Increase pos[i], set pos[i+1..k] to follow it in steps of one; go to 2.
SearchCounts CombinationSearch::run(std::span<SumLineStream* const> outputs,
                                    bool line_by_line) {
  SearchCounts counts;
  std::int32_t* pos = pos_.data();
  const std::int32_t n = n_, k = k_;

  for (std::int32_t i = 0; i <= k; ++i)  // step 1
    pos[i] = i;
  for (;;) {
    std::int64_t sum = 0;  // step 2
    for (std::int32_t i = 1; i <= k; ++i)
      sum += x_[static_cast<std::size_t>(pos[i])];
    ++counts.total;  // step 3
    if (sum == m_) {  // step 4
      write_sum_line(block_, pos, k, m_);
      ++counts.found;
      if ((line_by_line || block_.size() >= kBlockSize) && !pass_on(outputs)) {
        counts.stopped = true;
        return counts;
      }
    }
    std::int32_t i = k;  // step 5
    while (i > 0 && pos[i] == n - k + i)
      --i;
    if (i == 0)
      break;
    ++pos[i];  // step 6
    for (std::int32_t j = i + 1; j <= k; ++j)
      pos[j] = pos[j - 1] + 1;
  }
  if (!block_.empty() && !pass_on(outputs))
    counts.stopped = true;
  return counts;
}
