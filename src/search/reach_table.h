// The full reach table: for every position p and count j, the sums that j
// values among positions p..n can make, as a bitset over the band of sums
// the walk can ask that row about, or (rows kept whole) over 0..m.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// Row (p, j) is asked only for rests that k - j values among positions
// 1..p-1 leave of m, and holds only sums that j values among p..n make:
// its band is the meet of
//   [m - (greatest sum of k - j values among 1..p-1),
//    m - (least sum of k - j values among 1..p-1)] and
//   [least sum of j values among p..n, greatest sum of them],
// and outside it the row answers no.  Near either end of the sums the bands
// are a few words where whole rows would be m / 64.
//
// The bands nest so that a row is built from the two rows it comes from
// without looking outside theirs: a rest of row (p, j) that row (p + 1, j)
// makes lies in its band (the first interval only shrinks as p falls), and
// one that comes from row (p + 1, j - 1) moved up by x[p] lies, moved back,
// in that row's band (k - j values of 1..p-1 and x[p] are k - j + 1 values
// of 1..p).
class ReachTable {
 public:
  ReachTable() = default;
  // Throws std::bad_alloc when the table does not fit in memory.  With
  // `half` (rows cut to their bands only), the rows of every other
  // position are left out and answered from the next position's.
  ReachTable(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k, std::int32_t m,
             bool in_bands, bool half);

  // Whether j values among positions p..n add up to `rest`, for a rest that
  // k - j values among positions 1..p-1 leave of m (1 <= j <= k, rest >= 0).
  bool contains(std::int32_t p, std::int32_t j, std::int64_t rest) const {
    const std::size_t row = static_cast<std::size_t>(p) * rows_j_ + static_cast<std::size_t>(j);
    const auto bit = static_cast<std::uint64_t>(rest);
    if (whole_words_ != 0)  // rest <= m: the walk asks no more
      return (bits_[row * whole_words_ + bit / 64] >> (bit % 64)) & 1;
    if (!kept(p)) {
      // Row (p, j) is row (p + 1, j) and row (p + 1, j - 1) moved up by
      // x[p]; a rest it holds lies in their bands as they were built.
      const Band& band = bands_[row];
      if (rest < band.low || rest > band.high)
        return false;
      const std::int64_t value = values_[static_cast<std::size_t>(p)];
      return in_row(row + rows_j_, rest) ||
             (rest >= value && in_row(row + rows_j_ - 1, rest - value));
    }
    return in_row(row, rest);
  }

  // Row (p, j)'s words, begin..end, and the sum the first one's bit 0
  // stands for: exact within the band, and outside it holding only sums
  // the row makes.  No words where the band is empty.
  struct Words {
    const std::uint64_t* begin = nullptr;
    const std::uint64_t* end = nullptr;
    std::int64_t first_sum = 0;
  };
  // A row left out is made in `scratch`, which then holds it until the
  // next call.
  Words row_words(std::int32_t p, std::int32_t j, std::vector<std::uint64_t>& scratch) const;

  bool empty() const { return words_ == 0; }
  // Where the rows are cut to their bands, the least and greatest sum of
  // each (up to m + 1): row (p, j) for any p <= n + 1 and j <= min(k,
  // n - p + 1).
  bool in_bands() const { return !bands_.empty(); }
  std::int64_t least(std::int32_t p, std::int32_t j) const {
    return band_at(p, j).least;
  }
  std::int64_t greatest(std::int32_t p, std::int32_t j) const {
    return band_at(p, j).greatest;
  }
  std::size_t bytes() const { return words_ * sizeof(std::uint64_t) + bands_.size() * sizeof(Band); }
  // What every row's words take, and the records: those of the rows left
  // out too, which a pass over the rows makes again.
  std::size_t rows_bytes() const {
    return rows_words_ * sizeof(std::uint64_t) + bands_.size() * sizeof(Band);
  }
  // What the table of this sample takes, and whether its rows are cut to
  // their bands (never without `bands`) or kept whole; SIZE_MAX bytes
  // where that is past `most`.  Every row's words, halved or not: the
  // build goes through them all, and is judged by them.
  struct Size {
    std::size_t bytes = 0;
    bool in_bands = false;
  };
  static Size size_for(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                       std::int32_t m, std::size_t most, bool bands);
  // A table whose rows all hold every sum up to m.
  static std::size_t whole_bytes_for(std::int32_t n, std::int32_t k, std::int32_t m);

  // A row's sums, and where in the bits its sum 0 would lie, in words.
  struct Band {
    std::int64_t offset = 0;
    std::int32_t low = 1, high = 0;  // empty while low > high
    // The least and greatest sum of the row's j values, at most m + 1.
    std::uint32_t least = 0, greatest = std::numeric_limits<std::uint32_t>::max();
  };

 private:
  void build_in_bands(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                      std::int32_t m);
  void build_whole(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                   std::int32_t m);

  // Rows cut to their bands are kept for the positions n + 1, n - 1, ...
  // alone where the table is halved; the others' words are made in a
  // column of their own while the table is built, and left.
  bool kept(std::int32_t p) const { return !half_ || ((n_ + 1 - p) & 1) == 0; }
  const Band& band_at(std::int32_t p, std::int32_t j) const {
    return bands_[static_cast<std::size_t>(p) * rows_j_ + static_cast<std::size_t>(j)];
  }
  bool in_row(std::size_t row, std::int64_t rest) const {
    const Band& band = bands_[row];
    if (rest < band.low || rest > band.high)
      return false;
    const auto bit = static_cast<std::uint64_t>(rest);
    return (bits_[static_cast<std::size_t>(band.offset + static_cast<std::int64_t>(bit / 64))] >>
            (bit % 64)) & 1;
  }
  // Writes the words of row (p, j), within its band, from the rows of
  // p + 1: the whole band, from its first word.
  void make_row(std::int32_t p, std::int32_t j, std::int64_t value, std::uint64_t* row) const;

  bool half_ = false;
  std::int32_t n_ = 0;
  std::vector<std::int32_t> values_;  // x[p], where rows are left out
  std::size_t rows_j_ = 0, words_ = 0, rows_words_ = 0;
  // Whole rows take this many words each (row p * (k + 1) + j at that
  // many times its number); 0 where the rows are cut to their bands.
  std::size_t whole_words_ = 0;
  std::vector<Band> bands_;  // by p * (k + 1) + j, p = 0..n+1
  std::unique_ptr<std::uint64_t[]> bits_;
};
