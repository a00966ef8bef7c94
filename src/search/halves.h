// Meet in the middle, for a few dozen positions among large values.
//
// The positions split in two: the first h = n - b and the last b.  The
// choices of the second half are all listed beforehand and grouped by how
// many values they take and what those add up to; a choice of the first
// half, of c values adding up to s, is completed by exactly the group
// (k - c, m - s).  The rows the walk would otherwise ask span k times the
// largest value in sums for each of k counts and n positions; these are at
// most 2^h and 2^b choices, far fewer where the values are large, and near
// either end of the sums only those that can still reach m are gone
// through.
//
// Lines come in lexicographic order: the choices of the first half that a
// group completes are kept in the order of their lines, and within a group
// the choices are in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The bits set in a word, in a few plain operations on every machine.
inline int bits_set(std::uint32_t bits) {
  bits = bits - ((bits >> 1) & 0x55555555u);
  bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0Fu;
  return static_cast<int>((bits * 0x01010101u) >> 24);
}

// The sums a count's choices may have: low..high (none where high < low).
struct SumSpan {
  std::int64_t low = 0, high = -1;
};

class Halves {
 public:
  // The most positions of the second half: its choices, as bits of a
  // 32-bit mask, are all listed.
  static constexpr std::int32_t kMostSecondPositions = 24;

  Halves() = default;
  // For the k values of x[1..n] adding up to m; requires 1 <= k <= n and
  // second_for(n) <= kMostSecondPositions.  Throws std::bad_alloc.  Lists
  // nothing where no k values make m (hopeless()).
  Halves(const std::int32_t* x, std::int32_t n, std::int32_t k, std::int64_t m);

  // The positions of the second half, of n.
  static std::int32_t second_for(std::int32_t n);
  // What the halves would go through, for the plan: the choices of each
  // half within the sums the other half leaves them, and the look-ups that
  // find them; and how many of each there are.  Counted only up to `most`,
  // then more than `most`.
  struct Work {
    std::uint64_t steps = 0, listed = 0, walked = 0;
  };
  // The steps of the look-ups alone, whatever the sample.
  static std::uint64_t least_steps_for(std::int32_t n);
  static Work work_for(const std::int32_t* x, std::int32_t n, std::int32_t k, std::int64_t m,
                       std::uint64_t most);
  // What the halves of n positions take with `listed` choices of the
  // second half and `walked` of the first, while they are built too.
  static std::size_t bytes_for(std::int32_t n, std::uint64_t listed, std::uint64_t walked);

  bool empty() const { return n_ == 0; }
  bool hopeless() const { return hopeless_; }
  // Positions 1..first_half(), then the others.
  std::int32_t first_half() const { return n_ - second_; }
  std::int32_t second_half() const { return second_; }

  // A choice of the first half that a group of the second completes: bit
  // h - 1 - i of its mask stands for position 1 + i; its group is
  // `size` choices of the second half from `begin` on (choice()).
  struct First {
    std::uint32_t mask, begin, size;
  };
  // Every such choice, in the order of their lines.
  const std::vector<First>& firsts() const { return firsts_; }
  // The second half's listed choice at `at`: bit b - 1 - i stands for
  // position first_half() + 1 + i.
  std::uint32_t choice(std::uint32_t at) const { return masks_[at]; }

  std::size_t bytes() const {
    return (masks_.capacity() + sums_.capacity() + starts_.capacity()) * sizeof(std::uint32_t) +
           firsts_.capacity() * sizeof(First) + counts_.capacity() * sizeof(Count) +
           filter_.capacity() * sizeof(std::uint64_t);
  }

 private:
  // The listed choices of one count: sums low..high, in buckets of
  // 2^shift sums from bucket `base` on.
  struct Count {
    std::int64_t low = 0, high = -1;
    std::uint32_t base = 0;
    int shift = 0;
  };

  // Whether the second half may have choices of `count` values adding up
  // to `sum`: false for most that have none, from a filter that fits the
  // inner caches.
  bool may_complete(std::int32_t count, std::int64_t sum) const {
    if (count < 0 || count > second_)
      return false;
    const Count& of = counts_[static_cast<std::size_t>(count)];
    if (sum < of.low || sum > of.high)
      return false;
    const std::uint64_t bit = filter_bit(count, sum);
    return (filter_[bit / 64] >> (bit % 64)) & 1;
  }

  // The choices of the second half of `count` values adding up to `sum`, in
  // lexicographic order.
  std::span<const std::uint32_t> choices(std::int32_t count, std::int64_t sum) const;

  // A filter of 2^kFilterBitsPerChoiceLog bits a choice: one in that many
  // look-ups of no choice gets past it.
  static constexpr int kFilterBitsPerChoiceLog = 3;
  std::uint64_t filter_bit(std::int32_t count, std::int64_t sum) const {
    const std::uint64_t key =
        static_cast<std::uint64_t>(sum) << 6 | static_cast<std::uint32_t>(count);
    return (key * 0x9E3779B97F4A7C15u) >> (64 - filter_bits_);
  }

  std::int32_t n_ = 0, second_ = 0;
  int filter_bits_ = 6;
  std::vector<std::uint64_t> filter_;
  bool hopeless_ = false;
  std::vector<Count> counts_;  // by count, 0..b
  // The listed choices by bucket, each bucket's in order of sum and, for
  // equal sums, in lexicographic order; while the list of the first half is
  // made, their sums and where each bucket begins (one more at the end),
  // and with the counts and the filter let go once it is.
  std::vector<std::uint32_t> masks_, sums_, starts_;
  std::vector<First> firsts_;
};
