// The exact reach sets the walk can ask about, each kept over its window
// only, as a list of runs of reachable sums or as a bitset, whichever is
// smaller.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "search/build_stop.h"
#include "search/tuning.h"

// Row (p, j), for 2 <= j <= k, is the set of sums that j values among
// positions p..n can make.  The walk asks about it only once k - j values
// are chosen among positions 1..p-1, so only for sums in the window
// [m - G, m - L], G and L being the greatest and least sum of k - j values
// among 1..p-1.  Windows nest: row (p, j)'s lies inside row (p+1, j)'s, and
// shifted by x[p] inside row (p+1, j-1)'s.  So building row (p, j) from
// the two rows below it, each clipped to its own window, stays exact
// inside the window:
//   R(p, j) = R(p+1, j)  U  (R(p+1, j-1) + x[p]),  clipped to the window.
// The rows of one value (j = 1) are built too but not kept: "some position
// from p on holds s" is answered by LastPositions.
//
// Rows (p, j) depend only on rows with fewer values, so the rows of
// j = 2..J alone are exact too: where all of them do not fit, the build
// keeps the largest J that does (the walk's last J slots), and the walk
// takes the sum bounds for more values.
//
// A first pass builds every row keeping only two columns (p+1 and p) of
// the build, each row in its least form (runs or bitset, whichever is
// smaller), and adds up, for each j, what the rows would take in each form
// the look-ups might prefer.  Once the rows so far no longer fit, it stops
// keeping them and lowers J until the totals of j = 2..J fit, building only
// those from then on.  If the rows kept fit beside their copy, they are
// then copied into the look-ups' form; only if not does a second pass build
// rows 2..J again and keep them so.  The first pass also gives up once the
// rows of one value, which are not kept, have cost more than a quick build
// would: then no rows are worth what they cost.
class WindowRows {
 public:
  WindowRows() = default;

  // Builds the rows of j = 2..J values for the largest J <= most_terms
  // whose rows, and the build itself, take at most `budget` bytes;
  // otherwise (not even J = 2) holds nothing and returns false.  Gives up
  // too, soon after `stop` (if given) is requested.
  // With `lean`, the rows of the counts the walk asks most lean furthest
  // to bitsets (see choose_leans()); it asks those of 1..answered_values
  // values of the last starts instead.
  bool build(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k, std::int32_t m,
             std::size_t budget, std::int32_t most_terms = std::numeric_limits<std::int32_t>::max(),
             BuildStop* stop = nullptr, std::int32_t answered_values = 0, bool lean = true);

  // J: the most values a kept row is for (k when every row is kept).
  std::int32_t most_values() const { return terms_; }

  // Whether j values among positions p..n add up to `sum`, for 2 <= j <= J,
  // k - j <= p - 1, and `sum` in the row's window (outside it the answer
  // is no).
  bool contains(std::int32_t p, std::int32_t j, std::int64_t sum) const {
    const Entry* const kept = entry_of(p, j);
    if (kept == nullptr)
      return false;
    // The row's least and greatest sums are few and close together, its
    // words many: most misses end here without touching them.
    const Entry& entry = *kept;
    if (sum < entry.least || sum > entry.greatest)
      return false;
    const std::uint64_t* begin = arena_.data() + entry.begin;
    const std::uint64_t* end = arena_.data() + kept[1].begin;
    const std::int64_t base = entry.bitset_base;
    if (base < 0) {  // runs, each packed as low << 32 | high
      if (begin == end)
        return false;
      if (sum <= static_cast<std::int64_t>(entry.head & 0xFFFFFFFFu))  // the first run
        return sum >= static_cast<std::int64_t>(entry.head >> 32);
      const std::uint64_t key = static_cast<std::uint64_t>(sum) << 32 | 0xFFFFFFFFu;
      const std::uint64_t* after = std::upper_bound(begin + 1, end, key);
      return static_cast<std::int64_t>(after[-1] & 0xFFFFFFFFu) >= sum;
    }
    const std::int64_t bit = sum - base;
    if (bit < 0 || bit >= (end - begin) * 64)
      return false;
    const std::uint64_t word = bit < 64 ? entry.head : begin[bit / 64];
    return (word >> (bit % 64)) & 1;
  }

  // The least and the greatest sum of j values among positions p..n, for
  // the same rows (0 and the largest integer for any other): the walk skips
  // the positions whose values leave a rest outside them.
  std::int64_t least(std::int32_t p, std::int32_t j) const {
    const Entry* const entry = entry_of(p, j);
    return entry != nullptr ? entry->least : 0;
  }
  std::int64_t greatest(std::int32_t p, std::int32_t j) const {
    const Entry* const entry = entry_of(p, j);
    return entry != nullptr ? entry->greatest : std::numeric_limits<std::int64_t>::max();
  }
  // Both from one look-up: false, and nothing set, for any other row.
  bool sums(std::int32_t p, std::int32_t j, std::int64_t& least, std::int64_t& greatest) const {
    const Entry* const entry = entry_of(p, j);
    if (entry == nullptr)
      return false;
    least = entry->least;
    greatest = entry->greatest;
    return true;
  }

  // Row (p, j) as it is kept, for the same rows as contains(): the words
  // [begin, end), sorted runs packed as low << 32 | high where bitset_base
  // is -1, else a bitset whose bit 0 stands for the sum bitset_base.
  struct RowView {
    const std::uint64_t* begin = nullptr;
    const std::uint64_t* end = nullptr;
    std::int64_t bitset_base = -1;
  };
  RowView row(std::int32_t p, std::int32_t j) const {
    const Entry* const entry = entry_of(p, j);
    if (entry == nullptr)
      return {};
    return {arena_.data() + entry->begin, arena_.data() + entry[1].begin, entry->bitset_base};
  }

  // What the rows hold, for the benchmark.
  struct Stats {
    std::size_t rows = 0, runs = 0, bitset_rows = 0, bitset_words = 0, build_peak = 0;
    std::size_t factor = 1;  // rows as bitsets below this many times their runs' words
    std::int32_t leaning_to = 0;  // and those of counts up to this one below eight times
    std::size_t working = 0;     // the two columns of the build
    std::size_t least_need = 0;  // the least budget these rows fit in
    bool built_twice = false;    // the first pass's rows did not fit beside their copy
    std::int32_t most_values = 0;  // J
  };
  const Stats& stats() const { return stats_; }
  std::size_t bytes() const {
    return arena_.size() * sizeof(std::uint64_t) + entries_.size() * sizeof(Entry) +
           column_first_.size() * sizeof(std::uint32_t);
  }

 private:
  // A row's least and greatest sums, where its words are, and the first of
  // them, side by side: a look-up near the start of its window (where the
  // walk asks most, close to a target's ends) reads the entry alone, and
  // two entries share a cache line.
  struct Entry {
    std::int64_t least, greatest;
    std::uint32_t begin;       // the row's first word in arena_; it ends where the next begins
    std::int32_t bitset_base;  // the sum of the bitset's bit 0, or -1 for a list of runs
    std::uint64_t head;        // arena_[begin], 0 for a row of no words
  };
  static_assert(sizeof(Entry) == 32, "two entries to a cache line");
  // Row (p, j)'s entry, or null where no row is kept (j outside 2..J, or
  // k - j > p - 1); the entry after it says where its words end.
  const Entry* entry_of(std::int32_t p, std::int32_t j) const {
    const std::int32_t lo = std::max(2, k_ - p + 1);
    if (j < lo || j > std::min(terms_, n_ - p + 1))
      return nullptr;
    return entries_.data() + column_first_[static_cast<std::size_t>(p)] +
           static_cast<std::size_t>(j - lo);
  }
  void fill_heads();
  // A row is kept as a bitset when that takes less than `factor` times
  // the words of its runs: 1 for the least memory, larger for quicker
  // look-ups (not beyond 8: larger bitsets fall out of the caches).
  // choose_leans() gives each count its factor: the largest to the counts
  // the walk asks most while their rows fit, then to the others the
  // largest that still fits.
  static constexpr std::size_t kFactors[] = {1, 2, 4, 8};
  static constexpr std::size_t kFactorCount = std::size(kFactors);
  // What the rows of one j take: in each form kFactors chooses, and least.
  struct TermWords {
    std::size_t by_factor[kFactorCount] = {};
    std::size_t least = 0;
  };
  bool pass(const std::vector<std::int32_t>& x, std::size_t budget, bool keep,
            std::vector<TermWords>& words);
  // The forms choose_leans() gave: the words they take, the factor of the
  // counts that do not lean, and the last count that does (or 0).
  struct Leans {
    std::size_t words = 0, factor = 1;
    std::int32_t leaning_to = 0;
  };
  Leans choose_leans(const std::vector<TermWords>& words, std::size_t budget,
                     std::int32_t answered_values, bool lean);
  // Rows of two values are asked most often and are sparse: they lean
  // further towards bitsets.
  static std::size_t pair_weight(std::int32_t j) {
    return j == 2 ? tuning::kPairRowsBitsetWeight : 1;
  }
  void take_drafts();
  // Row j is kept as a bitset below this many times its runs' words: the
  // pair rows' weight alone while the first pass counts.
  std::size_t bitset_lean(std::int32_t j) const {
    return leans_.empty() ? pair_weight(j) : leans_[static_cast<std::size_t>(j)];
  }

  std::int32_t n_ = 0, k_ = 0, m_ = 0;
  std::int32_t terms_ = 0;  // J, the most values a kept row is for
  std::vector<std::uint32_t> column_first_;  // entry of row (p, max(2, k - p + 1))
  std::vector<Entry> entries_;               // p from n down to 1, j ascending; one more at the end
  std::vector<std::uint64_t> arena_;
  std::vector<std::vector<std::uint64_t>> drafts_;
  std::vector<std::size_t> leans_;  // bitset_lean() by count, once chosen
  Stats stats_;
  std::size_t least_words_ = 0;
  std::size_t draft_words_ = 0;  // the room the first pass's rows took
  bool drafts_kept_ = false;     // the first pass kept every row it built
  BuildStop* stop_ = nullptr;  // during build() only
};
