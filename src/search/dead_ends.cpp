#include "search/dead_ends.h"

#include <cstdint>
#include <new>

DeadEnds::DeadEnds(std::size_t bytes) {
  std::size_t buckets = 2;
  int bits = 1;
  while (buckets * 2 * kBytesPerBucket <= bytes) {
    buckets *= 2;
    ++bits;
  }
  if (buckets * kBytesPerBucket > bytes)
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
}
