// The sum bounds the walk asked last, by position and count of values.
#pragma once

#include "search/tuning.h"

#include "search/wavelet_matrix.h"
#include "search/zeroed_block.h"
#include "search/value_positions.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// Line after line the walk comes back to the same slots and asks the sum
// bounds of the same rows (p, j), and each answer costs a descent through
// every level of the wavelet matrix, or a move of the tree, with a cache miss
// or more at each step.  So the answers are kept, each kind apart (the
// least sum, the greatest, and the gap after the j-th smallest value, as
// they are asked), at two levels:
//   - for each count j, the last 8 positions asked, side by side in two
//     cache lines: the slot that asks rows of j tries positions close to
//     those it tried for the line before, and the walk goes from slot to
//     slot, so these lines follow one another in memory (counts that
//     many apart share a ring: no line re-enters that many slots);
//   - behind them a table mapped directly from (p, j), whose entry holds
//     the last row that fell on it.
// Near either end the rings answer most look-ups and the table most of the
// others (doc/search.md has the figures); the table's size is a trade
// between the caches and the rows it keeps.
//
// With hundreds of thousands of values to choose, a line enters more slots
// than the rings tell apart, and most rows it asks are new.  But each is
// next to one asked just before: the slot at p choosing j values asks
// (p + 1, j - 1), the slot after it (p + 2, j - 2), its next candidate
// (p + 3, j - 2), and back from a slot, the slot above asks (p, j + 1).
// So where the wavelet matrix answer, the memo also keeps, for each count,
// the smallest values of the last row of that count it answered: all the
// values there below some v, and t of the c copies of v there.  A row a
// few positions away, of the same count or one more or less, is worked
// out from it one position at a time.  Taking out a position's value x,
//   - with one value fewer to choose: x < v leaves the others; otherwise
//     one copy of v goes (and one of the c if x = v);
//   - with as many: x > v changes nothing; otherwise another copy of v
//     comes in (x = v: one of the c is gone);
// and putting one back undoes either.  Only where t would fall to 0 or
// pass c does the last value change: to the next value present above or
// below from the row's position on, found among the sample's values in
// order by its last position and counted among its positions, or by a
// descent where none is near.  The greatest sum of j values is the total
// less the least of the others, followed alike.  Following costs more than
// a ring's hit, so it comes before the rings only while they answer less
// than half the rows asked.
class BoundsMemo {
 public:
  BoundsMemo() = default;
  // A table of `entries`, a power of two, or none for 0; rings for counts
  // up to k.
  BoundsMemo(std::size_t entries, std::int32_t k);
  // The table's entries for rows of n positions and up to k values within
  // `bytes`, the rings' share taken first, at most 2^17; 0 where fewer
  // than 64 would fit.
  static std::size_t entries_within(std::int32_t n, std::int32_t k, std::size_t bytes);
  // What a memo of `entries` takes, its rings for counts up to k included.
  static std::size_t bytes_for(std::size_t entries, std::int32_t k) {
    return entries == 0 ? 0 : entries * sizeof(Entry) + kKinds * rings_for(k) * sizeof(Ring);
  }
  std::size_t bytes() const {
    return entries_.bytes() + least_rings_.bytes() + greatest_rings_.bytes() +
           gap_rings_.bytes() +
           (least_rows_.capacity() + greatest_rows_.capacity()) * sizeof(Followed) +
           present_.capacity() * sizeof(Present) + rank_.capacity() * sizeof(std::int32_t);
  }
  bool empty() const { return entries_.empty(); }

  // What following rows takes beside, for n positions, counts up to k and
  // values up to largest_value.
  static std::size_t follow_bytes(std::int32_t n, std::int32_t k, std::int32_t largest_value) {
    return 2 * (static_cast<std::size_t>(k) + 2) * sizeof(Followed) +
           static_cast<std::size_t>(std::min(n, largest_value)) * sizeof(Present) +
           (static_cast<std::size_t>(largest_value) + 1) * sizeof(std::int32_t);
  }
  // From now on rows are followed, and looked up, in `sums`, the suffix
  // sums of x[1..n]; x and sums must outlive the memo.  Requires a memo
  // that is not empty; may throw std::bad_alloc, following nothing.
  // The last value of a row changes where it is found among its
  // neighbours, in `last` and `by_value` (which must not be empty).
  void follow(const std::int32_t* x, std::int32_t n, const WaveletMatrix& sums,
              const LastPositions& last, const ValuePositions& by_value,
              std::int32_t largest_value);
  bool follows() const { return sums_ != nullptr; }

  // The least and the greatest sum of j values among positions p..n,
  // p >= 1, 1 <= j <= n - p + 1: kept, or else look_up(p, j) and kept.
  // (Followed, the wavelet matrix are asked instead.)
  template <class LookUp>
  std::int64_t least(std::int32_t p, std::int32_t j, LookUp look_up) {
    return bound<Kind::least>(least_rings_, &Entry::least, p, j, look_up);
  }
  template <class LookUp>
  std::int64_t greatest(std::int32_t p, std::int32_t j, LookUp look_up) {
    return bound<Kind::greatest>(greatest_rings_, &Entry::greatest, p, j, look_up);
  }
  // Likewise the gap after the i-th smallest value among positions p..n.
  template <class LookUp>
  std::int64_t gap(std::int32_t p, std::int32_t i, LookUp look_up) {
    return bound<Kind::gap>(gap_rings_, &Entry::gap, p, i, look_up);
  }
  // The gap after the j-th smallest value, and after the (count - j)-th
  // (below the j greatest), count = n - p + 1, asked after least(p, j) and
  // greatest(p, j): 0 with no look-up where the row followed there leaves
  // copies of its last value over.
  template <class LookUp>
  std::int64_t gap_above_least(std::int32_t p, std::int32_t j, LookUp look_up) {
    if (spare_copies(least_rows_, p, j))
      return 0;
    return gap(p, j, look_up);
  }
  template <class LookUp>
  std::int64_t gap_below_greatest(std::int32_t p, std::int32_t j, std::int32_t count,
                                  LookUp look_up) {
    if (spare_copies(greatest_rows_, p, j))
      return 0;
    return gap(p, count - j, look_up);
  }

  // The j smallest values among positions p..n (1 <= j <= n - p + 1), as
  // the wavelet matrix gives them: from the row of that count followed
  // there, else followed there now, else a descent that the next rows
  // follow.  threshold_of_greatest(p, j) is that of the others, the count
  // - j smallest, 1 <= j < n - p + 1.  Requires follows().
  WaveletMatrix::Smallest threshold_of_least(std::int32_t p, std::int32_t j) {
    return threshold<Kind::least>(least_rows_, p, j);
  }
  WaveletMatrix::Smallest threshold_of_greatest(std::int32_t p, std::int32_t j) {
    return threshold<Kind::greatest>(greatest_rows_, p, j);
  }

 private:
  static constexpr std::int64_t kUnknown = -1;
  static constexpr std::uint64_t kMostEntries = tuning::kMemoMostEntries;
  static constexpr std::size_t kMostRings = tuning::kMemoMostRings;
  static constexpr int kRingPositions = tuning::kMemoRingPositions;
  static constexpr std::size_t kKinds = 3;  // least, greatest, gap
  struct Entry {
    std::int32_t p = 0, j = 0;  // no row has p = 0: an empty entry
    std::int64_t least = kUnknown, greatest = kUnknown, gap = kUnknown;
  };
  // The last positions asked of one count: the ring of count j & (rings -
  // 1), emptied when another count takes it.
  struct alignas(64) Ring {
    std::int32_t j = 0;
    std::uint32_t next = 0;  // the place the next position takes, mod kRingPositions
    std::int32_t p[kRingPositions] = {};
    std::int64_t bound[kRingPositions] = {};
  };
  static std::size_t rings_for(std::int32_t k) {
    return std::min(std::bit_ceil(static_cast<std::size_t>(k) + 1), kMostRings);
  }

  // The last row of a count that was followed or looked up: the smallest
  // values of positions p..n (p = 0: none), as the wavelet matrix give them.
  struct Followed {
    std::int64_t sum = 0;
    std::int32_t p = 0, value = 0, taken = 0, copies = 0;
  };
  // How far a row is followed: a position is a few instructions, a descent
  // of the wavelet matrix some hundred nanoseconds.  And how many of the
  // values present next to the last one are tried when it changes, each a
  // look at its last position, the one found a binary search among its
  // positions.
  static constexpr std::int32_t kMostSteps = tuning::kMemoMostSteps,
                                kMostValuesTried = tuning::kMemoMostValuesTried;

  enum class Kind { least, greatest, gap };
  // The count of smallest values that row (p, j) of a kind follows: j, or
  // for the greatest the others.
  template <Kind kind>
  std::int64_t followed_count(std::int32_t p, std::int32_t j) const {
    return kind == Kind::greatest ? std::int64_t{n_} - p + 1 - j : j;
  }
  template <Kind kind>
  std::int64_t bound_of(const Followed& row) const {
    return kind == Kind::greatest ? sums_->total(row.p) - row.sum : row.sum;
  }

  template <Kind kind, class LookUp>
  std::int64_t bound(ZeroedArray<Ring>& rings, std::int64_t Entry::*kept, std::int32_t p,
                     std::int32_t j, LookUp look_up) {
    // Followed, a row is worked out from the last of its count before the
    // rings are asked, while they answer too few: each of their misses
    // costs a cache miss or two.  Otherwise after them, before the table.
    std::vector<Followed>& rows = kind == Kind::least ? least_rows_ : greatest_rows_;
    const bool followed = kind != Kind::gap && sums_ != nullptr;
    if (followed) {
      const Followed& row = rows[static_cast<std::size_t>(j)];
      if (row.p == p)
        return bound_of<kind>(row);
      if (++asked_ == kWindow)
        choose_order();
      if (follow_first_ && follow<kind>(rows, p, j))
        return bound_of<kind>(row);
    }
    Ring& ring = rings[static_cast<std::size_t>(j) & (rings.size() - 1)];
    if (ring.j != j) {
      ring = Ring();
      ring.j = j;
    }
    for (int t = 0; t < kRingPositions; ++t)
      if (ring.p[t] == p) {
        ring_hits_ += followed;
        return ring.bound[t];
      }
    const std::uint32_t place = ring.next++ % kRingPositions;
    ring.p[place] = p;
    if (followed && !follow_first_ && follow<kind>(rows, p, j)) {
      ring.bound[place] = bound_of<kind>(rows[static_cast<std::size_t>(j)]);
      return ring.bound[place];
    }
    Entry& entry = at(p, j);
    if (entry.*kept == kUnknown) {
      if (kind != Kind::gap && sums_ != nullptr) {
        // A descent, whose row the next ones follow.
        Followed& row = rows[static_cast<std::size_t>(j)];
        const WaveletMatrix::Smallest smallest = sums_->smallest(p, followed_count<kind>(p, j));
        row = {smallest.sum, p, smallest.value, smallest.taken, smallest.copies};
        entry.*kept = bound_of<kind>(row);
      } else {
        entry.*kept = look_up(p, j);
      }
    }
    ring.bound[place] = entry.*kept;
    return entry.*kept;
  }

  template <Kind kind>
  WaveletMatrix::Smallest threshold(std::vector<Followed>& rows, std::int32_t p, std::int32_t j) {
    Followed& row = rows[static_cast<std::size_t>(j)];
    if (row.p != p && !follow<kind>(rows, p, j)) {
      const WaveletMatrix::Smallest smallest = sums_->smallest(p, followed_count<kind>(p, j));
      row = {smallest.sum, p, smallest.value, smallest.taken, smallest.copies};
    }
    return {row.sum, row.value, row.taken, row.copies};
  }

  // After each window of rows asked, followed first while the rings
  // answered less than half of them, and once in a while the rings first
  // again, to see how they do.
  void choose_order() {
    if (follow_first_)
      follow_first_ = ++windows_following_ % kWindowsBeforeRings != 0;
    else
      follow_first_ = ring_hits_ < kWindow / 2;
    asked_ = 0;
    ring_hits_ = 0;
  }

  // Works out row (p, j) into rows[j] from the nearest of the last rows of
  // counts j + 1, j and j - 1: false where none is close enough, or the
  // last value changes to one not found near it.
  template <Kind kind>
  bool follow(std::vector<Followed>& rows, std::int32_t p, std::int32_t j) {
    const std::int64_t count = followed_count<kind>(p, j);
    if (count < 1 || j < 1)
      return false;
    const auto j_at = static_cast<std::size_t>(j);
    std::size_t from = 0;
    std::int64_t nearest = kMostSteps + 1;
    for (const std::size_t at : {j_at + 1, j_at, j_at - 1}) {
      const Followed& row = rows[at];
      const std::int64_t distance = std::abs(std::int64_t{p} - row.p);
      if (row.p != 0 && row.value != 0 && distance < nearest) {
        nearest = distance;
        from = at;
      }
    }
    if (nearest > kMostSteps)
      return false;
    Followed row = rows[from];
    if (!step(row, followed_count<kind>(row.p, static_cast<std::int32_t>(from)), p, count))
      return false;
    row.p = p;
    rows[j_at] = row;
    return true;
  }

  // Takes `row`, the from_count smallest values among positions row.p..n,
  // to the `count` smallest among p..n, one position's value at a time,
  // each with a value fewer or as many to choose (the cheaper where both
  // are left); false where the last value changes to one that is not found
  // near it.
  bool step(Followed& row, std::int64_t from_count, std::int32_t p, std::int64_t count) const {
    // Values to drop (from_count - count), or to take on, going forward.
    std::int64_t fewer = from_count - count;
    for (std::int32_t q = row.p; q < p; ++q) {  // forward: x[q] goes
      const std::int64_t x = x_[q], v = row.value;
      const bool drop =
          fewer > 0 && (fewer >= p - q || x < v || (x == v && row.taken == row.copies));
      if (drop) {
        --fewer;
        if (x < v) {
          row.sum -= x;
        } else {
          row.sum -= v;
          row.copies -= x == v;
          if (row.taken == 1) {  // the values below v are left
            if (!fall(row, q + 1))
              return false;
          } else {
            --row.taken;
          }
        }
      } else if (x <= v) {
        if (row.taken == row.copies) {  // every copy of v was taken: one above
          row.sum -= x;
          if (!rise(row, q + 1))
            return false;
        } else if (x < v) {
          ++row.taken;
          row.sum += v - x;
        } else {
          --row.copies;
        }
      }
    }
    for (std::int32_t q = row.p - 1; q >= p; --q) {  // back: x[q] comes
      const std::int64_t x = x_[q], v = row.value;
      const bool take = fewer < 0 && (-fewer >= q - p + 1 || x <= v);
      if (take) {
        ++fewer;
        if (x < v) {
          row.sum += x;
        } else if (x == v) {
          row.sum += v;
          ++row.taken;
          ++row.copies;
        } else if (row.taken == row.copies) {  // one above v, perhaps x
          if (!rise(row, q))
            return false;
        } else {
          row.sum += v;
          ++row.taken;
        }
      } else if (x < v) {
        row.sum += x - v;
        if (row.taken == 1) {  // v's one copy goes: the values below stay
          if (!fall(row, q))
            return false;
        } else {
          --row.taken;
        }
      } else if (x == v) {
        ++row.copies;
      }
    }
    // Counts that the positions passed did not make up.
    for (; fewer > 0; --fewer) {
      row.sum -= row.value;
      if (row.taken == 1) {
        if (!fall(row, p))
          return false;
      } else {
        --row.taken;
      }
    }
    for (; fewer < 0; ++fewer) {
      if (row.taken == row.copies) {
        if (!rise(row, p))
          return false;
      } else {
        row.sum += row.value;
        ++row.taken;
      }
    }
    return true;
  }

  // The last value becomes the next one above it among positions from..n,
  // taken once (added to the sum), or the next one below, taken whole (in
  // the sum already): false where none is found within a few values.
  bool rise(Followed& row, std::int32_t from) const {
    const auto end = static_cast<std::int32_t>(present_.size());
    for (std::int32_t at = rank_[static_cast<std::size_t>(row.value)] + 1, tried = 0;
         at < end && tried < kMostValuesTried; ++at, ++tried) {
      const Present& next = present_[static_cast<std::size_t>(at)];
      if (next.last >= from) {
        row.value = next.value;
        row.copies = copies(from, next.value);
        row.taken = 1;
        row.sum += next.value;
        return true;
      }
    }
    return false;
  }
  bool fall(Followed& row, std::int32_t from) const {
    for (std::int32_t at = rank_[static_cast<std::size_t>(row.value)] - 1, tried = 0;
         at >= 0 && tried < kMostValuesTried; --at, ++tried) {
      const Present& next = present_[static_cast<std::size_t>(at)];
      if (next.last >= from) {
        row.value = next.value;
        row.copies = copies(from, next.value);
        row.taken = row.copies;
        return true;
      }
    }
    return false;
  }
  std::int32_t copies(std::int32_t from, std::int32_t value) const {
    const std::int32_t* end = nullptr;
    const std::int32_t* first = by_value_->first_from(from, value, end);
    return static_cast<std::int32_t>(end - first);
  }

  // Whether the row last followed of count j is (p, j) and leaves copies
  // of its last value over.
  static bool spare_copies(const std::vector<Followed>& rows, std::int32_t p, std::int32_t j) {
    if (rows.empty())
      return false;
    const Followed& row = rows[static_cast<std::size_t>(j)];
    return row.p == p && row.value != 0 && row.taken < row.copies;
  }
  Entry& at(std::int32_t p, std::int32_t j) {
    const std::uint32_t hash = static_cast<std::uint32_t>(p) * 0x9E3779B1u +
                               static_cast<std::uint32_t>(j) * 0x85EBCA77u;
    Entry& entry = entries_[hash >> shift_];
    if (entry.p != p || entry.j != j)
      entry = {p, j, kUnknown, kUnknown, kUnknown};
    return entry;
  }

  // Zero is empty: no row has p = 0, and no ring a count 0.
  ZeroedArray<Entry> entries_;
  ZeroedArray<Ring> least_rings_, greatest_rings_, gap_rings_;
  int shift_ = 32;
  std::int32_t k_ = 0;
  // Followed: the sample, and the last row of each count 0..k + 1.
  const std::int32_t* x_ = nullptr;
  std::int32_t n_ = 0;
  const WaveletMatrix* sums_ = nullptr;
  const ValuePositions* by_value_ = nullptr;
  std::vector<Followed> least_rows_, greatest_rows_;
  // The values in the sample, ascending, each with its last position, and
  // where each stands among them: the neighbours of a last value are
  // those present from the row's position on, next to it here.
  struct Present {
    std::int32_t value, last;
  };
  std::vector<Present> present_;
  std::vector<std::int32_t> rank_;
  static constexpr std::uint32_t kWindow = tuning::kMemoWindow,
                                 kWindowsBeforeRings = tuning::kMemoWindowsBeforeRings;
  bool follow_first_ = false;
  std::uint32_t asked_ = 0, ring_hits_ = 0, windows_following_ = 0;
};
