#include "search/dead_ends.h"

#include <cstdint>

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
  // Zero pages mapped on first use: a walk with few dead ends touches few.
  memory_ = ZeroedBlock(buckets * kBytesPerBucket, kBucketBytes);
  marks_ = reinterpret_cast<std::uint64_t*>(static_cast<char*>(memory_.data()) +
                                            buckets * kBucketBytes);
  buckets_ = buckets;
  shift_ = 64 - bits;
}
