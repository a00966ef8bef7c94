#include "search/search.h"

#include "common/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 19;
constexpr std::int64_t kNoSum = std::numeric_limits<std::int64_t>::max();

// True when the product of `factors` is at most `budget`, without overflow.
bool fits(std::initializer_list<std::size_t> factors, std::size_t budget) {
  std::size_t product = 1;
  for (std::size_t factor : factors) {
    if (factor != 0 && product > budget / factor)
      return false;
    product *= factor;
  }
  return product <= budget;
}

std::size_t digit_count(std::int64_t value) {
  return decimal(value).size();
}

constexpr auto kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (int i = 0; i < 100; ++i) {
    digits[static_cast<std::size_t>(2 * i)] = i < 10 ? ' ' : static_cast<char>('0' + i / 10);
    digits[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

char* put_wide_position(char* at, std::int32_t position) {
  at = std::to_chars(at, at + 11, position).ptr;
  *at++ = ']';
  return at;
}

// Writes "x[%2d]" for a position; the one- and two-digit ones, which are
// most lines' pieces, from a table.
inline char* put_position(char* at, std::int32_t position) {
  at[0] = 'x';
  at[1] = '[';
  if (position >= 100)
    return put_wide_position(at + 2, position);
  std::memcpy(at + 2, &kTwoDigits[static_cast<std::size_t>(position) * 2], 2);
  at[4] = ']';
  return at + 5;
}

// Copies `size` bytes to two places in fixed 64-byte steps, which compile
// to a few plain moves; both destinations have room for the overshoot.
constexpr std::size_t kCopyStep = 64;

inline void copy_line_twice(char* to, char* also_to, const char* from, std::size_t size) {
  for (std::size_t done = 0; done < size; done += kCopyStep) {
    std::memcpy(to + done, from + done, kCopyStep);
    std::memcpy(also_to + done, from + done, kCopyStep);
  }
}

}  // namespace

void write_sum_line(std::string& out, const std::int32_t* pos, std::int32_t k,
                    std::int32_t m) {
  for (std::int32_t i = 1; i < k; ++i)
    append_filled(out, "x[%2d] + ", {decimal(pos[i])});
  append_filled(out, "x[%2d] = %d\n", {decimal(pos[k]), decimal(m)});
}

CombinationSearch::CombinationSearch(const std::vector<std::int32_t>& x,
                                     const Parameters& parameters,
                                     std::size_t memory_budget, Pruning most_exact)
    : x_(x), n_(parameters.n), k_(parameters.k), m_(parameters.m) {
  const auto rows_p = static_cast<std::size_t>(n_) + 2;  // positions 0..n+1
  const auto rows_j = static_cast<std::size_t>(k_) + 1;  // counts 0..k
  const std::size_t words = static_cast<std::size_t>(m_) / 64 + 1;

  // The most exact pruning that fits; an allocation that fails after all
  // falls back to the next one.
  if (most_exact == Pruning::reach_table &&
      fits({rows_p, rows_j, words, sizeof(std::uint64_t)}, memory_budget)) {
    try {
      words_ = words;
      reach_.assign(rows_p * rows_j * words, 0);
      build_reach_table();
      pruning_ = Pruning::reach_table;
    } catch (const std::bad_alloc&) {
      std::vector<std::uint64_t>().swap(reach_);
    }
  }
  if (reach_.empty() && most_exact != Pruning::suffix_bounds &&
      fits({rows_p, rows_j, 2, sizeof(std::int64_t)}, memory_budget)) {
    try {
      build_sum_bounds();
      pruning_ = Pruning::sum_bounds;
    } catch (const std::bad_alloc&) {
      std::vector<std::int64_t>().swap(least_);
      std::vector<std::int64_t>().swap(greatest_);
    }
  }
  if (reach_.empty() && least_.empty()) {
    build_suffix_bounds();
    pruning_ = Pruning::suffix_bounds;
  }

  pos_.assign(rows_j, 0);
  partial_.assign(rows_j, 0);
  line_end_.assign(rows_j, 0);
  target_ = " = " + decimal(m_) + "\n";
  const std::size_t position_width = std::max<std::size_t>(2, digit_count(n_));
  const std::size_t piece = 2 + position_width + 1 + 3;  // "x[%2d] + "
  const std::size_t longest_line =
      (rows_j - 2) * piece + 2 + position_width + 1 + target_.size();
  line_.assign(longest_line + kCopyStep, 0);
  // Lines are copied in fixed steps: room for the overshoot.
  // Left uninitialised: a small answer touches only the pages it uses.
  const std::size_t lf_size = kBlockSize + longest_line + kCopyStep;
  lf_block_ = std::make_unique_for_overwrite<char[]>(lf_size);
  // A line's CR LF form is one byte longer, and no line is shorter than two
  // bytes: twice the room always holds them.
  crlf_block_ = std::make_unique_for_overwrite<char[]>(2 * lf_size);
}

// Row (p, j) of the reach table holds bit s when some j values among
// positions p..n add up to s (s <= m).  Built from the last position back:
// row (n+1, 0) = {0}, and row (p, j) = row (p+1, j) | row (p+1, j-1) << x[p],
// cut at m.
void CombinationSearch::build_reach_table() {
  const std::size_t words = words_;
  const auto row = [&](std::int32_t p, std::int32_t j) {
    return reach_.data() + (static_cast<std::size_t>(p) * (static_cast<std::size_t>(k_) + 1) +
                            static_cast<std::size_t>(j)) * words;
  };
  const unsigned top_bits = static_cast<unsigned>(m_ % 64) + 1;
  const std::uint64_t top_mask = top_bits == 64 ? ~std::uint64_t{0}
                                                : (std::uint64_t{1} << top_bits) - 1;
  row(n_ + 1, 0)[0] = 1;
  for (std::int32_t p = n_; p >= 1; --p) {
    const auto shift = static_cast<std::size_t>(x_[static_cast<std::size_t>(p)]);
    const std::size_t word_shift = shift / 64;
    const unsigned bit_shift = static_cast<unsigned>(shift % 64);
    // Rows with more values than positions p..n hold stay empty.
    const std::int32_t most = std::min(k_, n_ - p + 1);
    for (std::int32_t j = 0; j <= most; ++j) {
      std::uint64_t* to = row(p, j);
      const std::uint64_t* same = row(p + 1, j);
      std::memcpy(to, same, words * sizeof *to);
      if (j == 0 || word_shift >= words)
        continue;
      const std::uint64_t* fewer = row(p + 1, j - 1);
      for (std::size_t w = words - 1; w >= word_shift; --w) {
        std::uint64_t moved = fewer[w - word_shift] << bit_shift;
        if (bit_shift != 0 && w > word_shift)
          moved |= fewer[w - word_shift - 1] >> (64 - bit_shift);
        to[w] |= moved;
        if (w == 0)
          break;
      }
      to[words - 1] &= top_mask;
    }
  }
}

// least(p, j) and greatest(p, j): the sums of the j smallest and the j
// largest values among positions p..n, kept as the k smallest and k largest
// values seen so far while p walks back from n.
void CombinationSearch::build_sum_bounds() {
  const auto rows_j = static_cast<std::size_t>(k_) + 1;
  least_.assign((static_cast<std::size_t>(n_) + 2) * rows_j, kNoSum);
  greatest_.assign(least_.size(), -kNoSum);
  std::vector<std::int32_t> smallest, largest;  // ascending, descending
  smallest.reserve(rows_j);
  largest.reserve(rows_j);
  const auto k = static_cast<std::size_t>(k_);

  least_[(static_cast<std::size_t>(n_) + 1) * rows_j] = 0;
  greatest_[(static_cast<std::size_t>(n_) + 1) * rows_j] = 0;
  for (std::int32_t p = n_; p >= 1; --p) {
    const std::int32_t v = x_[static_cast<std::size_t>(p)];
    if (smallest.size() < k || v < smallest.back()) {
      if (smallest.size() == k)
        smallest.pop_back();
      smallest.insert(std::upper_bound(smallest.begin(), smallest.end(), v), v);
    }
    if (largest.size() < k || v > largest.back()) {
      if (largest.size() == k)
        largest.pop_back();
      largest.insert(std::upper_bound(largest.begin(), largest.end(), v, std::greater<>()), v);
    }
    std::int64_t* least = &least_[static_cast<std::size_t>(p) * rows_j];
    std::int64_t* greatest = &greatest_[static_cast<std::size_t>(p) * rows_j];
    least[0] = greatest[0] = 0;
    for (std::size_t j = 1; j <= smallest.size(); ++j) {
      least[j] = least[j - 1] + smallest[j - 1];
      greatest[j] = greatest[j - 1] + largest[j - 1];
    }
  }
}

// The least and the greatest value among positions p..n.
void CombinationSearch::build_suffix_bounds() {
  least_.assign(static_cast<std::size_t>(n_) + 2, kNoSum);
  greatest_.assign(least_.size(), 0);
  for (std::int32_t p = n_; p >= 1; --p) {
    const auto i = static_cast<std::size_t>(p);
    least_[i] = std::min<std::int64_t>(least_[i + 1], x_[i]);
    greatest_[i] = std::max<std::int64_t>(greatest_[i + 1], x_[i]);
  }
}

bool CombinationSearch::pass_on(std::span<SumLineStream* const> outputs, std::size_t& lf_used,
                                std::size_t& crlf_used) {
  const SumLines lines{{lf_block_.get(), lf_used}, {crlf_block_.get(), crlf_used}};
  bool open = true;
  for (SumLineStream* output : outputs)
    open = output->write_lines(lines) && open;
  lf_used = crlf_used = 0;
  return open;
}

// The choices pos[1] < ... < pos[k] whose values add up to m, in
// lexicographic order, entering only branches that can still reach m.
// Slot i never exceeds its ceiling n - k + i; rest = m - partial[i-1].
//   1. Start with slot i = 1 and candidate position p = 1.
//   2. The last slots.  If i = k (so k = 1): write the sum line of every
//      position from p on whose value is the rest.  If i = k - 1: for each
//      position p' from p on after which some value is the rest less
//      x[p'], put p' in slot k - 1 and write the sum line of every later
//      position whose value is that.  Then go to 5.
//   3. If p is above the ceiling, or no k - i + 1 values among p..n can
//      make the rest, the slot is exhausted: go to 5.  Otherwise advance p
//      to the first position after which k - i values can make the rest
//      less x[p]; if there is none, go to 5.
//   4. Put p in slot i and go on with slot i + 1 and position p + 1 (step 2).
//   5. Go back: if i = 1 the search is over; otherwise i = i - 1 and carry
//      on from the position after pos[i] (step 2).
// With the reach table step 3 always finds a position once the slot is not
// exhausted, and step 2 takes only positions that lead to a line, so every
// branch entered ends in a sum line; with bounds a branch may still come to
// nothing.
//
// The line is kept slot by slot in line_: slot i's piece "x[%2d] + " is
// rendered when the slot changes and ends at line_end[i].  A sum line is
// that prefix and the last piece "x[%2d] = m\n", put straight into the
// blocks, once ended by LF and once by CR LF.
SearchCounts CombinationSearch::run(std::span<SumLineStream* const> outputs,
                                    bool line_by_line) {
  SearchCounts counts;
  switch (pruning_) {
    case Pruning::reach_table:
      walk<Pruning::reach_table>(outputs, line_by_line, counts);
      break;
    case Pruning::sum_bounds:
      walk<Pruning::sum_bounds>(outputs, line_by_line, counts);
      break;
    case Pruning::suffix_bounds:
      walk<Pruning::suffix_bounds>(outputs, line_by_line, counts);
      break;
  }
  return counts;
}

template <Pruning kind>
void CombinationSearch::walk(std::span<SumLineStream* const> outputs, bool line_by_line,
                             SearchCounts& counts) {
  // Everything the loop reads is copied to locals first: the stores to
  // pos and partial could otherwise alias the members and force reloads.
  const std::int32_t n = n_, k = k_;
  const std::int64_t m = m_;
  const std::int32_t* x = x_.data();
  std::int32_t* pos = pos_.data();
  std::int64_t* partial = partial_.data();
  const std::uint64_t* reach = reach_.data();
  const std::int64_t* least = least_.data();
  const std::int64_t* greatest = greatest_.data();
  const std::size_t words = words_, rows_j = static_cast<std::size_t>(k) + 1;
  char* const line = line_.data();
  std::size_t* const line_end = line_end_.data();
  char* const lf_block = lf_block_.get();
  char* const crlf_block = crlf_block_.get();
  // " = m\n" and " = m\r\n" padded to 16 bytes, so that each is copied
  // in one fixed step.
  char target[16] = {}, crlf_target[16] = {};
  std::memcpy(target, target_.data(), target_.size());
  std::memcpy(crlf_target, target_.data(), target_.size() - 1);
  std::memcpy(crlf_target + target_.size() - 1, "\r\n", 2);
  const std::size_t target_size = target_.size();
  std::size_t lf_used = 0, crlf_used = 0;

  // Whether j >= 1 values among positions p..n can add up to `rest`:
  // exactly with the reach table, as a necessary condition with the bounds.
  // The rest never exceeds m, since every value is positive.
  const auto can_make = [=](std::int32_t p, std::int32_t j, std::int64_t rest) -> bool {
    if (rest < 0)
      return false;
    const std::size_t row = static_cast<std::size_t>(p) * rows_j + static_cast<std::size_t>(j);
    if constexpr (kind == Pruning::reach_table) {
      const auto bit = static_cast<std::size_t>(rest);
      return (reach[row * words + bit / 64] >> (bit % 64)) & 1;
    } else if constexpr (kind == Pruning::sum_bounds) {
      return least[row] <= rest && rest <= greatest[row];
    } else {
      const auto at = static_cast<std::size_t>(p);
      return j <= n - p + 1 && j * least[at] <= rest && rest <= j * greatest[at];
    }
  };

  // Writes the sum line of every position from `from` on whose value is
  // `last`, after the first `prefix` bytes of the line.  False when an
  // output refused them.  It takes the loop's state by value and works on
  // copies in registers: every byte it stores could otherwise alias that
  // state and force it to be read again.
  const auto write_last = [=, this, &lf_used, &crlf_used, &counts](
                              std::int32_t from, std::int64_t last, std::size_t prefix) {
    char* const lf_start = lf_block;
    char* const crlf_start = crlf_block;
    const char* const head = line;
    const std::int32_t* const values = x;
    const std::int32_t end = n;
    const std::size_t tail = target_size;
    const bool each_line = line_by_line;
    char* lf_at = lf_start + lf_used;
    char* crlf_at = crlf_start + crlf_used;
    std::uint64_t found = 0;
    bool open = true;
    for (std::int32_t q = from; q <= end; ++q) {
      if (values[q] != last)
        continue;
      // The prefix from the line into both blocks, then the last piece
      // rendered into each; nothing just written is read back.
      copy_line_twice(lf_at, crlf_at, head, prefix);
      char* const at = put_position(lf_at + prefix, q);
      std::memcpy(at, target, sizeof target);
      std::memcpy(put_position(crlf_at + prefix, q), crlf_target, sizeof crlf_target);
      const auto length = static_cast<std::size_t>(at + tail - lf_at);
      lf_at += length;
      crlf_at += length + 1;
      ++found;
      if (each_line || lf_at - lf_start >= static_cast<std::ptrdiff_t>(kBlockSize)) {
        lf_used = static_cast<std::size_t>(lf_at - lf_start);
        crlf_used = static_cast<std::size_t>(crlf_at - crlf_start);
        open = pass_on(outputs, lf_used, crlf_used);
        lf_at = lf_start;
        crlf_at = crlf_start;
        if (!open)
          break;
      }
    }
    lf_used = static_cast<std::size_t>(lf_at - lf_start);
    crlf_used = static_cast<std::size_t>(crlf_at - crlf_start);
    counts.found += found;
    counts.stopped = !open;
    return open;
  };

  std::int32_t i = 1, p = 1;  // step 1
  partial[0] = 0;
  line_end[0] = 0;
  for (;;) {
    const std::int64_t rest = m - partial[i - 1];
    if (i == k) {  // step 2, k = 1
      if (!write_last(p, rest, 0))
        return;
    } else if (i == k - 1) {  // step 2, the last two slots
      if (can_make(p, 2, rest)) {
        for (; p < n; ++p) {
          const std::int64_t last = rest - x[p];
          if (!can_make(p + 1, 1, last))
            continue;
          char* at = put_position(line + line_end[k - 2], p);
          std::memcpy(at, " + ", 3);
          if (!write_last(p + 1, last, static_cast<std::size_t>(at + 3 - line)))
            return;
        }
      }
    } else {
      const std::int32_t ceiling = n - k + i;
      if (p <= ceiling && can_make(p, k - i + 1, rest)) {  // step 3
        while (p <= ceiling && !can_make(p + 1, k - i, rest - x[p]))
          ++p;
        if (p <= ceiling) {  // step 4
          pos[i] = p;
          partial[i] = partial[i - 1] + x[p];
          char* at = put_position(line + line_end[i - 1], p);
          std::memcpy(at, " + ", 3);
          line_end[i] = static_cast<std::size_t>(at + 3 - line);
          ++i;
          ++p;
          continue;
        }
      }
    }
    if (i == 1) {  // step 5
      if (lf_used != 0 && !pass_on(outputs, lf_used, crlf_used))
        counts.stopped = true;
      return;
    }
    --i;
    p = pos[i] + 1;
  }
}
