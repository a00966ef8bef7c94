#include "search/window_rows.h"

#include "search/value_counts.h"

#include <limits>

namespace {

using Packed = std::uint64_t;  // a run of sums, low << 32 | high

constexpr std::size_t kMostRows = std::size_t{1} << 22;
// The runs one pass may go through in rows of one value, which are built
// but not kept: a quarter of a second or so.  With many numbers and a wide
// window they have many holes and cost far more than the rows kept; past
// this the bounds serve better.  (The rows kept cost what they take, which
// the budget bounds.)
constexpr std::size_t kMostWork = std::size_t{1} << 26;



Packed pack(std::int64_t low, std::int64_t high) {
  return static_cast<std::uint64_t>(low) << 32 | static_cast<std::uint64_t>(high);
}
std::int64_t low_of(Packed run) { return static_cast<std::int64_t>(run >> 32); }
std::int64_t high_of(Packed run) { return static_cast<std::int64_t>(run & 0xFFFFFFFFu); }

// One column of rows while it is built: rows j = first..last (j >= 1), each
// a list of runs.
struct Column {
  std::int32_t first = 1, last = 0;
  std::vector<Packed> runs;
  std::vector<std::size_t> start;  // row j's runs begin at start[j - first]
  // The least and the greatest sum of row j's values, by j - first.
  std::vector<std::int64_t> least, greatest;

  std::int64_t least_of(std::int32_t j) const {
    if (j == 0)
      return 0;
    if (j < first || j > last)
      return std::numeric_limits<std::int64_t>::max() / 2;  // no j values: never the least
    return least[static_cast<std::size_t>(j - first)];
  }
  std::int64_t greatest_of(std::int32_t j) const {
    if (j == 0)
      return 0;
    if (j < first || j > last)
      return std::numeric_limits<std::int64_t>::min() / 2;  // never the greatest
    return greatest[static_cast<std::size_t>(j - first)];
  }

  void row(std::int32_t j, const Packed*& begin, const Packed*& end) const {
    static const Packed kZero = pack(0, 0);  // row j = 0 is {0} in every column
    if (j == 0) {
      begin = &kZero;
      end = &kZero + 1;
    } else if (j < first || j > last) {
      begin = end = runs.data();
    } else {
      begin = runs.data() + start[static_cast<std::size_t>(j - first)];
      end = runs.data() + start[static_cast<std::size_t>(j - first) + 1];
    }
  }
};

// Appends to `out` the union of the runs [a, a_end) and of the runs
// [b, b_end) moved up by `shift`, clipped to [low, high], runs that touch
// joined.
// Adds the runs it went through to `work`.
void merge_clipped(const Packed* a, const Packed* a_end, const Packed* b, const Packed* b_end,
                   std::int64_t shift, std::int64_t low, std::int64_t high,
                   std::vector<Packed>& out, std::size_t& work) {
  a = std::partition_point(a, a_end, [&](Packed r) { return high_of(r) < low; });
  b = std::partition_point(b, b_end, [&](Packed r) { return high_of(r) + shift < low; });
  bool open = false;
  std::int64_t from = 0, to = 0;
  for (;;) {
    std::int64_t run_low, run_high;
    const bool take_a = a != a_end && (b == b_end || low_of(*a) <= low_of(*b) + shift);
    if (take_a) {
      run_low = low_of(*a);
      run_high = high_of(*a++);
    } else if (b != b_end) {
      run_low = low_of(*b) + shift;
      run_high = high_of(*b++) + shift;
    } else {
      break;
    }
    if (run_low > high)
      break;
    ++work;
    run_low = std::max(run_low, low);
    run_high = std::min(run_high, high);
    if (open && run_low <= to + 1) {
      to = std::max(to, run_high);
    } else {
      if (open)
        out.push_back(pack(from, to));
      from = run_low;
      to = run_high;
      open = true;
    }
  }
  if (open)
    out.push_back(pack(from, to));
}

std::int32_t largest_value(const std::vector<std::int32_t>& x) {
  return std::max(1, *std::max_element(x.begin() + 1, x.end()));
}

}  // namespace

bool WindowRows::build(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                       std::int32_t m, std::size_t budget) {
  n_ = n;
  k_ = k;
  m_ = m;
  stats_ = {};
  if (k < 3)  // the walk asks rows of two or more values only below k - 1 slots
    return true;
  const std::size_t index_bytes = (static_cast<std::size_t>(n) + 2) * sizeof(std::uint32_t);
  if (index_bytes > budget)
    return false;
  std::size_t rows = 0;
  for (std::int32_t p = 1; p <= n; ++p) {
    const std::int32_t lo = std::max(2, k - p + 1), hi = std::min(k, n - p + 1);
    if (hi >= lo)
      rows += static_cast<std::size_t>(hi - lo + 1);
  }
  // Each row costs two descents of the prefix tree to build: beyond
  // kMostRows rows the build would take seconds before it found out whether
  // they fit.
  const std::size_t fixed = index_bytes + (rows + 1) * (sizeof(Entry) + 2 * sizeof(std::int64_t)) +
                            ValueCounts::bytes_for(largest_value(x));
  if (rows > kMostRows || fixed > budget)
    return false;
  std::size_t words[kFactorCount] = {};
  if (!pass(x, budget - fixed, false, 1, words))
    return false;
  std::size_t factor = 1;
  for (std::size_t f = 0; f < kFactorCount; ++f)
    if (words[f] * sizeof(std::uint64_t) + stats_.working <= (budget - fixed) / 2)
      factor = kFactors[f];
  const Stats counted = stats_;
  const std::size_t least_need = least_words_ * sizeof(std::uint64_t) + counted.working + fixed;
  column_first_.assign(static_cast<std::size_t>(n) + 2, 0);
  entries_.reserve(rows + 1);
  least_.reserve(rows + 1);
  greatest_.reserve(rows + 1);
  stats_ = {};
  std::size_t kept[kFactorCount] = {};
  arena_.reserve(words[std::find(std::begin(kFactors), std::end(kFactors), factor) - kFactors]);
  pass(x, budget - fixed, true, factor, kept);
  stats_.build_peak = std::max(stats_.build_peak, counted.build_peak) + fixed;
  stats_.factor = factor;
  stats_.least_need = least_need;
  return true;
}

// Builds every row from the last position back.  Adds up in words[f] what
// the rows take with each factor kFactors[f], and gives up once the least
// exceeds `budget`.  With `keep`, also stores the rows in arena_, each as
// `factor` chooses.
bool WindowRows::pass(const std::vector<std::int32_t>& x, std::size_t budget, bool keep,
                      std::size_t factor, std::size_t (&words)[kFactorCount]) {
  const std::int32_t n = n_, k = k_;
  const std::int64_t m = m_;
  Column below, here;  // columns p + 1 and p
  below.start.push_back(0);
  ValueCounts before(largest_value(x));  // the values of positions 1..p-1
  for (std::int32_t q = 1; q < n; ++q)
    before.add(x[static_cast<std::size_t>(q)]);
  std::size_t working = 0, least_words = 0, kept_words = 0, work = 0, kept_work = 0;

  for (std::int32_t p = n; p >= 1; --p) {
    const std::int64_t value = x[static_cast<std::size_t>(p)];
    here.first = std::max(1, k - p + 1);
    here.last = std::min(k, n - p + 1);
    here.runs.clear();
    here.start.clear();
    here.least.clear();
    here.greatest.clear();
    if (keep)
      column_first_[static_cast<std::size_t>(p)] = static_cast<std::uint32_t>(entries_.size());
    for (std::int32_t j = here.first; j <= here.last; ++j) {
      const std::size_t row_start = here.runs.size();
      here.start.push_back(row_start);
      here.least.push_back(std::min(below.least_of(j), below.least_of(j - 1) + value));
      here.greatest.push_back(std::max(below.greatest_of(j), below.greatest_of(j - 1) + value));
      const std::int64_t chosen = k - j;  // values already chosen among 1..p-1
      const std::int64_t low = std::max<std::int64_t>(m - before.greatest(chosen), 0);
      const std::int64_t high = m - before.least(chosen);
      if (low <= high) {
        const Packed *same, *same_end, *fewer, *fewer_end;
        below.row(j, same, same_end);
        below.row(j - 1, fewer, fewer_end);
        merge_clipped(same, same_end, fewer, fewer_end, value, low, high, here.runs,
                      j == 1 ? work : kept_work);
      }
      if (j < 2)
        continue;
      // Kept as runs or as a bitset over the row's own span, whichever is
      // smaller.
      const Packed* runs = here.runs.data() + row_start;
      const std::size_t run_count = here.runs.size() - row_start;
      std::size_t bitset_words = 0;
      std::int64_t base = 0;
      if (run_count != 0) {
        base = low_of(runs[0]);
        bitset_words = static_cast<std::size_t>(high_of(runs[run_count - 1]) - base) / 64 + 1;
      }
      // Rows of two values are the ones the walk asks most often and
      // finds sparse: they lean further towards bitsets.
      const std::size_t weight = j == 2 ? 8 : 1;
      for (std::size_t f = 0; f < kFactorCount; ++f)
        words[f] += bitset_words < kFactors[f] * weight * run_count ? bitset_words : run_count;
      least_words += std::min(bitset_words, run_count);
      const bool as_bitset = bitset_words < factor * weight * run_count;
      ++stats_.rows;
      if (as_bitset) {
        ++stats_.bitset_rows;
        stats_.bitset_words += bitset_words;
        kept_words += bitset_words;
      } else {
        stats_.runs += run_count;
        kept_words += run_count;
      }
      if (!keep)
        continue;
      entries_.push_back({static_cast<std::uint32_t>(arena_.size()),
                          as_bitset ? static_cast<std::int32_t>(base) : -1});
      least_.push_back(here.least.back());
      greatest_.push_back(here.greatest.back());
      if (!as_bitset) {
        arena_.insert(arena_.end(), runs, runs + run_count);
        continue;
      }
      const std::size_t first_word = arena_.size();
      arena_.resize(first_word + bitset_words, 0);
      std::uint64_t* bits = arena_.data() + first_word;
      for (std::size_t r = 0; r < run_count; ++r) {
        for (std::int64_t s = low_of(runs[r]) - base; s <= high_of(runs[r]) - base;) {
          const std::int64_t in_word = s % 64;
          const std::int64_t count = std::min<std::int64_t>(64 - in_word, high_of(runs[r]) - base - s + 1);
          const std::uint64_t mask = count == 64 ? ~std::uint64_t{0}
                                                 : ((std::uint64_t{1} << count) - 1) << in_word;
          bits[s / 64] |= mask;
          s += count;
        }
      }
    }
    here.start.push_back(here.runs.size());
    working = std::max(working, (below.runs.capacity() + here.runs.capacity()) * sizeof(Packed) +
                                    (below.start.capacity() + here.start.capacity()) *
                                        sizeof(std::size_t));
    if (!keep && (work > kMostWork || least_words > std::numeric_limits<std::uint32_t>::max() ||
                  least_words > budget / sizeof(std::uint64_t) ||
                  least_words * sizeof(std::uint64_t) + working > budget))
      return false;
    std::swap(below, here);
    if (p >= 2)
      before.remove(x[static_cast<std::size_t>(p) - 1]);
  }
  if (keep) {
    entries_.push_back({static_cast<std::uint32_t>(arena_.size()), -1});
    least_.push_back(0);
    greatest_.push_back(0);
  }
  stats_.build_peak = kept_words * sizeof(std::uint64_t) + working;
  stats_.working = working;
  least_words_ = least_words;
  return true;
}
