#include "search/halves.h"

#include "search/tuning.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace {

// The sums of the subsets of `values` by mask, bit t for values[t].
std::vector<std::int64_t> subset_sums(const std::int64_t* values, int count) {
  std::vector<std::int64_t> sums(std::size_t{1} << count, 0);
  for (std::size_t mask = 1; mask < sums.size(); ++mask)
    sums[mask] = sums[mask & (mask - 1)] + values[std::countr_zero(mask)];
  return sums;
}

// Sorts one bucket's choices by sum, keeping the order of equal sums: they
// come in lexicographic order.  Most buckets hold a choice or two; where
// the sums crowd into a few, by a stable sort.
void sort_bucket(std::uint32_t* masks, std::uint32_t* sums, std::size_t size) {
  if (size > 16) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bucket(size);
    for (std::size_t i = 0; i < size; ++i)
      bucket[i] = {sums[i], masks[i]};
    std::stable_sort(bucket.begin(), bucket.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < size; ++i) {
      sums[i] = bucket[i].first;
      masks[i] = bucket[i].second;
    }
    return;
  }
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint32_t mask = masks[i], sum = sums[i];
    std::size_t at = i;
    for (; at > 0 && sums[at - 1] > sum; --at) {
      masks[at] = masks[at - 1];
      sums[at] = sums[at - 1];
    }
    masks[at] = mask;
    sums[at] = sum;
  }
}

}  // namespace

std::int32_t Halves::second_for(std::int32_t n) {
  return std::min(n, (n + tuning::kHalvesSecondMore) / 2);
}

std::uint64_t Halves::choices_for(std::int32_t n) {
  return (std::uint64_t{1} << (n - second_for(n))) + (std::uint64_t{1} << second_for(n));
}

std::size_t Halves::bytes_for(std::int32_t n) {
  // Each listed choice: its mask and sum, two buckets at most, and its
  // bits of the filter.
  return (std::size_t{1} << second_for(n)) * (4 * sizeof(std::uint32_t) + 2) +
         2 * (static_cast<std::size_t>(n) + 2) * (static_cast<std::size_t>(n) + 1) *
             sizeof(std::int64_t);
}

Halves::Halves(const std::int32_t* x, std::int32_t n, std::int32_t k, std::int64_t m)
    : n_(n), second_(second_for(n)), stride_(static_cast<std::size_t>(k) + 1) {
  // The bounds, from the last position back: the values of p..n sorted.
  least_.assign((static_cast<std::size_t>(n) + 2) * stride_, 0);
  greatest_.assign(least_.size(), 0);
  std::vector<std::int64_t> values;
  for (std::int32_t p = n; p >= 1; --p) {
    values.insert(std::upper_bound(values.begin(), values.end(), x[p]), x[p]);
    const std::size_t row = static_cast<std::size_t>(p) * stride_;
    const std::size_t most = std::min(values.size(), stride_ - 1);
    for (std::size_t j = 1; j <= most; ++j) {
      least_[row + j] = least_[row + j - 1] + values[j - 1];
      greatest_[row + j] = greatest_[row + j - 1] + values[values.size() - j];
    }
  }
  if (!may_make(1, k, m)) {
    hopeless_ = true;
    return;
  }

  // The first half's least and greatest sums of a values, which leave a
  // choice of the second half k - a values and m less those sums.
  const std::int32_t first = n - second_, b = second_;
  std::vector<std::int64_t> front(x + 1, x + first + 1);
  std::sort(front.begin(), front.end());
  counts_.assign(static_cast<std::size_t>(b) + 1, Count{});
  for (std::int32_t c = std::max(0, k - first); c <= std::min(b, k); ++c) {
    const std::int32_t a = k - c;
    std::int64_t least = 0, greatest = 0;
    for (std::int32_t t = 0; t < a; ++t) {
      least += front[static_cast<std::size_t>(t)];
      greatest += front[front.size() - 1 - static_cast<std::size_t>(t)];
    }
    Count& count = counts_[static_cast<std::size_t>(c)];
    count.low = std::max<std::int64_t>(0, m - greatest);
    count.high = m - least;
  }

  // Every choice of the second half by its mask, its sum from the sums of
  // its low and high bits.
  std::vector<std::int64_t> back(static_cast<std::size_t>(b));
  for (std::int32_t t = 0; t < b; ++t)
    back[static_cast<std::size_t>(t)] = x[n - t];
  const int low_bits = b / 2;
  const std::vector<std::int64_t> low_sums = subset_sums(back.data(), low_bits);
  const std::vector<std::int64_t> high_sums = subset_sums(back.data() + low_bits, b - low_bits);
  std::vector<std::int32_t> low_counts(low_sums.size());
  for (std::size_t low = 0; low < low_counts.size(); ++low)
    low_counts[low] = bits_set(static_cast<std::uint32_t>(low));

  // Those that some choice of the first half may complete, from the least
  // mask up: counted, and then, once the buckets are laid out, counted by
  // bucket and placed.  A choice is cheaper to make again than to keep.
  const auto for_each_listed = [&](auto take) {
    for (std::uint32_t high = 0; high < high_sums.size(); ++high) {
      const std::int64_t high_sum = high_sums[high];
      const std::int32_t high_count = bits_set(high);
      for (std::uint32_t low = 0; low < low_sums.size(); ++low) {
        const std::int64_t sum = high_sum + low_sums[low];
        const std::int32_t c = high_count + low_counts[low];
        const Count& count = counts_[static_cast<std::size_t>(c)];
        if (sum >= count.low && sum <= count.high)
          take(high << low_bits | low, c, sum);
      }
    }
  };
  std::vector<std::uint32_t> per_count(static_cast<std::size_t>(b) + 1, 0);
  std::size_t kept = 0;
  for_each_listed([&](std::uint32_t, std::int32_t c, std::int64_t) {
    ++per_count[static_cast<std::size_t>(c)];
    ++kept;
  });

  // Buckets: per count about one for each choice, each 2^shift sums wide.
  std::uint32_t buckets = 0;
  for (std::size_t c = 0; c < counts_.size(); ++c) {
    Count& count = counts_[c];
    if (per_count[c] == 0) {
      count.high = count.low - 1;  // nothing listed: no look-up finds any
      continue;
    }
    const std::uint64_t wanted = std::bit_ceil(std::uint64_t{per_count[c]});
    const auto span = static_cast<std::uint64_t>(count.high - count.low);
    while ((span >> count.shift) >= wanted)
      ++count.shift;
    count.base = buckets;
    buckets += static_cast<std::uint32_t>((span >> count.shift) + 1);
  }
  const auto bucket_of = [&](std::int32_t c, std::int64_t sum) {
    const Count& count = counts_[static_cast<std::size_t>(c)];
    return count.base + static_cast<std::uint32_t>((sum - count.low) >> count.shift);
  };
  starts_.assign(static_cast<std::size_t>(buckets) + 1, 0);
  for_each_listed([&](std::uint32_t, std::int32_t c, std::int64_t sum) {
    ++starts_[bucket_of(c, sum)];
  });
  std::uint32_t end_of = 0;
  for (std::uint32_t& start : starts_) {
    end_of += start;
    start = end_of;  // where the bucket ends, until it is filled from there down
  }
  // Each bucket filled from its end down, so that it holds its choices in
  // lexicographic order, the greatest mask first.
  masks_.resize(kept);
  sums_.resize(kept);
  filter_bits_ = std::max(6, static_cast<int>(std::bit_width(kept)) + kFilterBitsPerChoiceLog);
  filter_.assign((std::size_t{1} << filter_bits_) / 64, 0);
  for_each_listed([&](std::uint32_t mask, std::int32_t c, std::int64_t sum) {
    const std::uint32_t to = --starts_[bucket_of(c, sum)];
    masks_[to] = mask;
    sums_[to] = static_cast<std::uint32_t>(sum);
    const std::uint64_t bit = filter_bit(c, sum);
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  });
  for (std::size_t id = 0; id + 1 < starts_.size(); ++id) {
    const std::uint32_t begin = starts_[id], end = starts_[id + 1];
    if (end - begin > 1)
      sort_bucket(masks_.data() + begin, sums_.data() + begin, end - begin);
  }
}

std::span<const std::uint32_t> Halves::choices(std::int32_t count, std::int64_t sum) const {
  if (!may_complete(count, sum))
    return {};
  const Count& of = counts_[static_cast<std::size_t>(count)];
  const std::uint32_t id = of.base + static_cast<std::uint32_t>((sum - of.low) >> of.shift);
  std::uint32_t at = starts_[id];
  const std::uint32_t end = starts_[id + 1];
  const auto wanted = static_cast<std::uint32_t>(sum);
  while (at < end && sums_[at] < wanted)
    ++at;
  std::uint32_t last = at;
  while (last < end && sums_[last] == wanted)
    ++last;
  return {masks_.data() + at, last - at};
}
