// A brute-force search to check the real one against: every k-subset by
// recursion, in lexicographic order, each line printed with printf's own
// conversions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Counts the subsets tried and those summing to m, gathering the latter's lines in one Answer
// shared by the whole recursion.
struct Answer {
  std::string lines;
  std::uint64_t total = 0;
  std::uint64_t found = 0;
};

inline void enumerate(const std::vector<std::int32_t>& x, int k, int m, int from,
               std::vector<int>& chosen, Answer& answer) {
  if (static_cast<int>(chosen.size()) == k) {
    ++answer.total;
    // Wider than the 32-bit values, so adding them does not overflow before the comparison with m.
    long long sum = 0;
    for (int p : chosen)
      sum += x[static_cast<std::size_t>(p)];
    if (sum != m)
      return;
    ++answer.found;
    char piece[64];
    for (int i = 0; i + 1 < k; ++i) {
      std::snprintf(piece, sizeof piece, "x[%2d] + ", chosen[static_cast<std::size_t>(i)]);
      answer.lines += piece;
    }
    // back() needs a chosen position, so k must be at least 1.
    std::snprintf(piece, sizeof piece, "x[%2d] = %d\n", chosen.back(), m);
    answer.lines += piece;
    return;
  }
  const int n = static_cast<int>(x.size()) - 1;
  for (int p = from; p <= n; ++p) {
    chosen.push_back(p);
    // Starting at p + 1 keeps positions ascending and distinct: n = 3, k = 2 gives 1 2, 1 3, 2 3.
    enumerate(x, k, m, p + 1, chosen, answer);
    chosen.pop_back();
  }
}

inline Answer reference(const std::vector<std::int32_t>& x, int k, int m) {
  Answer answer;
  std::vector<int> chosen;
  enumerate(x, k, m, 1, chosen, answer);
  return answer;
}

