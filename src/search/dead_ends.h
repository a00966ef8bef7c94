// The branches that came to nothing, remembered so that the walk does not
// enter them again.
#pragma once

#include "search/zeroed_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Where the walk's pruning is not exact, it may enter a branch that ends
// with no sum line: j values among positions p..n could not make `rest`
// after all.  That depends on (p, j, rest) alone, not on the choices that
// led there, and the same state comes back under many prefixes with the
// same sum.  The states are kept in a fixed table of buckets of four, each
// a cache line; a bucket that is full gives up its oldest.  A state found
// is one that came to nothing, whole and exact: forgetting one only costs
// the walk the branch again.  The table comes zeroed from the system, so
// its pages cost nothing until the walk first writes them.
//
// Most look-ups find nothing, and the table is too large for the nearest
// cache: a bitset of marks, sixteen per entry, says first whether a state
// may be there (a mark set by some state of the same hash).  When marks
// have been set for four times the entries, they are cleared: the states
// in the table are then forgotten until they come again.
class DeadEnds {
 public:
  DeadEnds() = default;
  // A table of at most `bytes` bytes (none below one bucket).
  explicit DeadEnds(std::size_t bytes);
  // What the table made for `bytes` takes (0: none).
  static std::size_t bytes_for(std::size_t bytes);

  // A bucket's line, and the marks of its four entries.
  static constexpr std::size_t kBucketBytes = 64, kMarksPerEntry = 16,
                               kBytesPerBucket = kBucketBytes + 4 * kMarksPerEntry / 8;
  bool empty() const { return buckets_ == 0; }
  std::size_t bytes() const { return buckets_ * kBytesPerBucket; }

  bool holds(std::int32_t p, std::int32_t j, std::int64_t rest) const {
    // Where the pruning is nearly exact no state is ever added, and each
    // look-up would cost a cache miss on the marks for nothing.
    if (marked_ == 0)
      return false;
    const std::uint64_t h = hash(p, j, rest);
    const std::size_t word = mark_of(h) / 64;
    if (!memory_.written(marks_ + word) || !((marks_[word] >> (mark_of(h) % 64)) & 1))
      return false;
    const Bucket& bucket = buckets()[h >> shift_];
    if (!memory_.written(&bucket))  // another state's mark
      return false;
    for (const Entry& e : bucket.entries)
      if (e.position == p && e.values == j && e.rest == rest)
        return true;
    return false;
  }
  void add(std::int32_t p, std::int32_t j, std::int64_t rest) {
    if (++marked_ > 4 * Bucket::kEntries * buckets_) {
      std::fill(marks_, marks_ + mark_words(), std::uint64_t{0});
      memory_.note_written(marks_, marks_ + mark_words());
      marked_ = 1;
    }
    const std::uint64_t h = hash(p, j, rest);
    const std::size_t word = mark_of(h) / 64;
    memory_.note_written(marks_ + word);
    marks_[word] |= std::uint64_t{1} << (mark_of(h) % 64);
    Bucket& bucket = buckets()[h >> shift_];
    if (memory_.written(&bucket)) {  // else all its entries are empty
      for (int e = Bucket::kEntries - 1; e > 0; --e)
        bucket.entries[e] = bucket.entries[e - 1];
    }
    memory_.note_written(&bucket);
    bucket.entries[0] = {p, j, rest};
  }

 private:
  // Positions start at 1, so an entry of zeros is no state.
  struct Entry {
    std::int32_t position = 0, values = 0;
    std::int64_t rest = 0;
  };
  struct Bucket {
    static constexpr int kEntries = 4;
    Entry entries[kEntries];
  };
  static_assert(sizeof(Bucket) == kBucketBytes);
  static_assert(kBytesPerBucket == kBucketBytes + Bucket::kEntries * kMarksPerEntry / 8);

  // A multiplicative hash, which mixes every bit of the state into its
  // high bits: the top ones pick the bucket, those below them the mark.
  static std::uint64_t hash(std::int32_t p, std::int32_t j, std::int64_t rest) {
    std::uint64_t h = static_cast<std::uint64_t>(rest) * 0x9E3779B97F4A7C15ull +
                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p)) << 32 |
                       static_cast<std::uint32_t>(j));
    h ^= h >> 31;
    return h * 0xC2B2AE3D27D4EB4Full;
  }
  std::size_t mark_words() const { return buckets_ * Bucket::kEntries * kMarksPerEntry / 64; }
  std::size_t mark_of(std::uint64_t h) const {
    return static_cast<std::size_t>(h >> 8) & (mark_words() * 64 - 1);
  }
  Bucket* buckets() const { return static_cast<Bucket*>(memory_.data()); }
  std::size_t buckets_ = 0;  // a power of two, at least 2
  int shift_ = 64;           // 64 - log2(buckets_)
  // The buckets, then the marks; a page never written is not read.
  ZeroedBlock memory_;
  std::uint64_t* marks_ = nullptr;
  std::size_t marked_ = 0;  // marks set since they were last cleared
};
