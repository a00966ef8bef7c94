// The rows of few values in a form small enough for the caches: for each
// count j and sum s, the last position from which j values still add up to
// s.
#pragma once

#include "search/build_stop.h"
#include "search/inlining.h"
#include "search/tuning.h"
#include "search/zeroed_block.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ReachTable;
class WindowRows;

// The shortcuts of the small table's build (see LastStarts).
struct LastStartsShortcuts {
  bool asked_first = true, asked_second = true, by_sums = true;
};

// Row (p, j), the sums that j values among positions p..n make, only grows
// as p moves back, so one number per sum says it for every p: the greatest
// p whose row holds s, or 0.  Then "j values among p..n make s" is
// start(j, s) >= p.  For j = 1 that is the last position of the value s.
//
// The walk asks row (p, j) only for rests left by k - j values among
// positions 1..p-1, which lie between m less the greatest and m less the
// least sum of k - j values among 1..n-j: the table keeps that span of
// sums.  One byte per sum (a 16-bit word for more than 255 positions)
// answers every position, where the rows themselves take a bitset each, so
// the rows the walk asks most, those of few values, stay within the inner
// caches.
//
// Built from the last position back, keeping one bitset per count: at
// position p, for j from the most down, row j gains row j - 1 moved up by
// x[p], and each sum new to it starts at p.
class LastStarts {
 public:
  LastStarts() = default;
  // Rows j = 1..most_values; requires n <= kMostPositions and
  // most_values < k.  Beside the walk, `stop` may end the build early,
  // which then leaves no table (most_values() 0).
  LastStarts(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
             std::int32_t most_values, std::int32_t m, BuildStop* stop = nullptr)
      : LastStarts(x, n, k, most_values, m, stop, 1) {}
  // The same built from position n down to `first_position` only: then
  // last_start() names the greatest start from there on, and answers rows
  // of positions p >= first_position exactly.
  //
  // The shortcuts of the build, each a switch of the search.  Where the
  // table holds k - 1 counts, the rows the first two slots ask may keep
  // only the sums those slots ask them about: with `asked_first` the row
  // of k - 1 values the sums m - x[a], a <= n - k + 1, and with
  // `asked_second` the row of k - 2 values the sums m - x[a] - x[b],
  // a < b <= n - k + 2 (0 for the others).  Each is kept as it comes from
  // the row below it, so the row of k - 2 values is exact for the sums it
  // keeps; and the row of k - 1 values, moved up from those alone, still
  // names start p for m - x[a] wherever its true start p is after a, the
  // only case the first slot asks about (elsewhere its start may be
  // earlier, never later).  With `by_sums`, a row of few sums moves into
  // the next by its sums rather than its words.
  using Shortcuts = LastStartsShortcuts;
  LastStarts(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
             std::int32_t most_values, std::int32_t m, BuildStop* stop,
             std::int32_t first_position, const Shortcuts& shortcuts = {});
  // The first position from which the table of `most_values` counts is
  // built within `most_work` word steps (1: every one).
  static std::int32_t first_position_within(const std::vector<std::int32_t>& x, std::int32_t n,
                                            std::int32_t k, std::int32_t most_values,
                                            std::int32_t m, std::size_t most_work);

  // The positions the table can name.
  static constexpr std::int32_t kMostPositions = 65535;

  // The most counts worth a table for this sample and target: 0 if none.
  // The table is kept small (the inner caches are its point) and quick to
  // build.
  static std::int32_t fitting_counts(const std::vector<std::int32_t>& x, std::int32_t n,
                                     std::int32_t k, std::int32_t m) {
    return fitting_counts(x, n, k, m, tuning::kStartsMostWork, tuning::kStartsMostBytes);
  }
  // The same within `most_work` word steps of the build and `most_bytes`,
  // and (if asked) what that table takes, as bytes_for() says, and the
  // word steps of its build.
  static std::int32_t fitting_counts(const std::vector<std::int32_t>& x, std::int32_t n,
                                     std::int32_t k, std::int32_t m, std::size_t most_work,
                                     std::size_t most_bytes, std::size_t* bytes = nullptr,
                                     std::size_t* work = nullptr);
  static std::size_t bytes_for(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                               std::int32_t most_values, std::int32_t m);

  // The same table for rows j = 1..most_values: row 1 from the sample, the
  // others read off `windows`, which must hold the rows of up to
  // most_values values; requires most_values < k.  Row (p, j) of the
  // windows is exact inside its window, and the windows grow with p, so the
  // sums that row (p, j) holds and row (p + 1, j) does not are exactly
  // those whose last start is p: going from the last position back, each
  // sum is set once, at the first row that holds it.  Returns false,
  // holding nothing, once `stop` (if given) is requested.
  bool build_from_rows(const WindowRows& windows, const std::vector<std::int32_t>& x,
                       std::int32_t n, std::int32_t k, std::int32_t most_values, std::int32_t m,
                       BuildStop* stop = nullptr);

  // The same read off the full table, which holds every count: the cost
  // of a pass over its rows.
  void build_from_table(const ReachTable& table, const std::vector<std::int32_t>& x,
                        std::int32_t n, std::int32_t k, std::int32_t most_values, std::int32_t m);

  // The most counts, at most `most`, whose table takes at most `bytes`: 0 if
  // none.
  static std::int32_t counts_within(const std::vector<std::int32_t>& x, std::int32_t n,
                                    std::int32_t k, std::int32_t most, std::int32_t m,
                                    std::size_t bytes);

  // The counts j = 1..most_values() are answered.
  std::int32_t most_values() const { return most_values_; }
  // The rows of positions from here on are answered.
  std::int32_t first_position() const { return first_position_; }

  // The greatest p such that j values among positions p..n add up to `sum`,
  // or 0 if there is none; for 1 <= j <= most_values() and any sum the
  // walk can ask about row j (0 for any other).
  COMB_ALWAYS_INLINE std::int32_t last_start(std::int32_t j, std::int64_t sum) const {
    const Row& row = rows_[static_cast<std::size_t>(j)];
    if (sum < row.low || sum > row.high)
      return 0;
    const auto at = static_cast<std::size_t>(row.offset + sum);
    return narrow_ != nullptr ? narrow_[at] : wide_[at];
  }
  // Whether j values among positions p..n add up to `sum`.
  bool holds_from(std::int32_t p, std::int32_t j, std::int64_t sum) const {
    return last_start(j, sum) >= p;
  }

  std::size_t bytes() const {
    return entries_ * (narrow_ != nullptr ? 1 : sizeof(std::uint16_t)) +
           rows_.size() * sizeof(Row);
  }

  // The sums kept for row j, and where row j's sum 0 would lie in the table.
  struct Row {
    std::int64_t low = 0, high = -1, offset = 0;
  };

 private:
  template <typename RowOf>
  bool build_from(RowOf row_of, const std::vector<std::int32_t>& x, std::int32_t n,
                  std::int32_t k, std::int32_t most_values, std::int32_t m, BuildStop* stop);

  std::int32_t most_values_ = 0, first_position_ = 1;
  std::vector<Row> rows_;              // by j; row 0 unused
  // Makes a zeroed table of `entries`, and returns it.
  template <typename Position>
  Position* zeroed_table(std::size_t entries);
  // The table, zeroed pages mapped as the build first writes them: a build
  // stopped early has paid for what it wrote.  One byte an entry for at
  // most 255 positions, else two.
  ZeroedBlock table_;
  std::size_t entries_ = 0;
  const std::uint8_t* narrow_ = nullptr;
  const std::uint16_t* wide_ = nullptr;
};
