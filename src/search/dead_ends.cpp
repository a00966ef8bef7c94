#include "search/dead_ends.h"

#include <cstdint>
#include <new>

namespace {

// The most buckets, a power of two, that `bytes` holds, and their bits.
std::size_t buckets_within(std::size_t bytes, int& bits) {
  std::size_t buckets = 2;
  bits = 1;
  while (buckets * 2 * DeadEnds::kBytesPerBucket <= bytes) {
    buckets *= 2;
    ++bits;
  }
  return buckets * DeadEnds::kBytesPerBucket > bytes ? 0 : buckets;
}

}  // namespace

std::size_t DeadEnds::bytes_for(std::size_t bytes) {
  int bits = 0;
  return buckets_within(bytes, bits) * kBytesPerBucket;
}

DeadEnds::DeadEnds(std::size_t bytes) {
  int bits = 0;
  const std::size_t buckets = buckets_within(bytes, bits);
  if (buckets == 0)
    return;
  // calloc: large blocks come as zero pages mapped on first use.
  memory_.reset(std::calloc(buckets * kBytesPerBucket + kBucketBytes, 1));
  if (!memory_)
    throw std::bad_alloc();
  const auto address = reinterpret_cast<std::uintptr_t>(memory_.get());
  aligned_ = static_cast<char*>(memory_.get()) + (kBucketBytes - address % kBucketBytes);
  marks_ = reinterpret_cast<std::uint64_t*>(static_cast<char*>(aligned_) + buckets * kBucketBytes);
  buckets_ = buckets;
  shift_ = 64 - bits;
  written_.assign(page_of(marks_ + mark_words() - 1) / 64 + 1, 0);
}
