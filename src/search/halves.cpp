#include "search/halves.h"

#include "search/tuning.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace {

// The choices of a few values, bit t for values[t], found through the
// choices of their low and high bits, each kept by count and sorted by sum:
// for the high choices of one count in ascending order of sum, those low
// choices of another count that bring a sum within a span are a stretch
// that only moves down.  Near either end of the sums few are gone through.
class SplitChoices {
 public:
  explicit SplitChoices(const std::vector<std::int64_t>& values)
      : low_bits_(static_cast<int>(values.size()) / 2),
        low_(by_count(values.data(), low_bits_)),
        high_(by_count(values.data() + low_bits_, static_cast<int>(values.size()) - low_bits_)) {}

  // take(mask, count, sum) for each choice whose sum lies in its count's
  // span (spans by count, 0..size).
  template <typename Take>
  void for_each(const std::vector<SumSpan>& spans, Take take) const {
    for_each_stretch(spans, [&](const Part& high, std::int32_t c, const Part* begin,
                                const Part* end) {
      for (const Part* at = begin; at != end; ++at)
        take(high.mask << low_bits_ | at->mask, c, high.sum + at->sum);
      return true;
    });
  }

  // How many there are, counted up to `most` (then more than `most`).
  std::uint64_t count(const std::vector<SumSpan>& spans, std::uint64_t most) const {
    std::uint64_t found = 0;
    for_each_stretch(spans, [&](const Part&, std::int32_t, const Part* begin, const Part* end) {
      found += static_cast<std::uint64_t>(end - begin);
      return found <= most;
    });
    return found;
  }

  // What a choice of the low or high bits takes.
  static constexpr std::size_t kPartBytes = 16;

  // The steps the stretches of `size` values take besides their choices:
  // each count of the low bits' choices with each high choice, and the
  // other way round.
  static std::uint64_t steps(std::int32_t size) {
    const std::int32_t low = size / 2, high = size - low;
    return (std::uint64_t{1} << low) * static_cast<std::uint64_t>(high + 1) +
           (std::uint64_t{1} << high) * static_cast<std::uint64_t>(low + 1);
  }

 private:
  struct Part {
    std::int64_t sum;
    std::uint32_t mask;
  };
  using ByCount = std::vector<std::vector<Part>>;
  static_assert(sizeof(Part) <= kPartBytes, "a part as the plan counts it");

  // Sorted as they are made: with each value, the choices of c values are
  // those without it merged with those of c - 1 values plus it, from the
  // back, in place.
  static ByCount by_count(const std::int64_t* values, int count) {
    ByCount parts(static_cast<std::size_t>(count) + 1);
    std::uint64_t choices = 1;  // C(count, c)
    for (std::size_t c = 0; c < parts.size(); ++c) {
      parts[c].reserve(static_cast<std::size_t>(choices));
      choices = choices * static_cast<std::uint64_t>(count - static_cast<int>(c)) / (c + 1);
    }
    parts[0].push_back({0, 0});
    for (int t = 0; t < count; ++t) {
      const std::int64_t value = values[t];
      const std::uint32_t bit = std::uint32_t{1} << t;
      for (auto c = static_cast<std::size_t>(t) + 1; c >= 1; --c) {
        std::vector<Part>& into = parts[c];
        const std::vector<Part>& with = parts[c - 1];
        std::size_t a = into.size(), b = with.size();
        into.resize(a + b);
        for (std::size_t to = a + b; b > 0;) {
          if (a > 0 && into[a - 1].sum > with[b - 1].sum + value) {
            into[--to] = into[--a];
          } else {
            --b;
            into[--to] = {with[b].sum + value, with[b].mask | bit};
          }
        }
      }
    }
    return parts;
  }

  // stretch(high, count, begin, end) for each high choice and each count of
  // the low ones, until it returns false.
  template <typename Stretch>
  void for_each_stretch(const std::vector<SumSpan>& spans, Stretch stretch) const {
    for (std::size_t high_count = 0; high_count < high_.size(); ++high_count) {
      for (std::size_t low_count = 0; low_count < low_.size(); ++low_count) {
        const std::size_t c = high_count + low_count;
        const SumSpan& span = spans[c];
        const std::vector<Part>& lows = low_[low_count];
        if (span.high < span.low || lows.empty())
          continue;
        const Part* const first = lows.data();
        const Part* begin = first + lows.size();
        const Part* end = begin;
        // From the first high choice that reaches the span with the
        // greatest low one.
        const std::vector<Part>& highs = high_[high_count];
        const auto from = std::lower_bound(
            highs.begin(), highs.end(), span.low - (end - 1)->sum,
            [](const Part& a, std::int64_t sum) { return a.sum < sum; });
        for (auto at = from; at != highs.end(); ++at) {
          const Part& high = *at;
          if (high.sum + first->sum > span.high)
            break;
          while (begin != first && (begin - 1)->sum + high.sum >= span.low)
            --begin;
          while (end != begin && (end - 1)->sum + high.sum > span.high)
            --end;
          if (begin != end && !stretch(high, static_cast<std::int32_t>(c), begin, end))
            return;
        }
      }
    }
  }

  int low_bits_;
  ByCount low_, high_;
};

// The spans of the sums that the choices of one side, of `size` values,
// may have: m less a sum of k - c values of the other side, `other` sorted.
std::vector<SumSpan> spans_against(const std::vector<std::int64_t>& other, std::int32_t size,
                                   std::int32_t k, std::int64_t m) {
  std::vector<SumSpan> spans(static_cast<std::size_t>(size) + 1);
  const auto others = static_cast<std::int32_t>(other.size());
  for (std::int32_t c = std::max(0, k - others); c <= std::min(size, k); ++c) {
    std::int64_t least = 0, greatest = 0;
    for (std::int32_t t = 0; t < k - c; ++t) {
      least += other[static_cast<std::size_t>(t)];
      greatest += other[other.size() - 1 - static_cast<std::size_t>(t)];
    }
    spans[static_cast<std::size_t>(c)] = {std::max<std::int64_t>(0, m - greatest), m - least};
  }
  return spans;
}

// The values of each half, bit t of a choice for the half's t-th position
// from its end (bit t of the first half for position first - t, of the
// second half for n - t): the highest bit is the earliest position.
std::vector<std::int64_t> first_values(const std::int32_t* x, std::int32_t first) {
  std::vector<std::int64_t> values(static_cast<std::size_t>(first));
  for (std::int32_t t = 0; t < first; ++t)
    values[static_cast<std::size_t>(t)] = x[first - t];
  return values;
}
std::vector<std::int64_t> second_values(const std::int32_t* x, std::int32_t n, std::int32_t b) {
  std::vector<std::int64_t> values(static_cast<std::size_t>(b));
  for (std::int32_t t = 0; t < b; ++t)
    values[static_cast<std::size_t>(t)] = x[n - t];
  return values;
}

std::vector<std::int64_t> sorted(std::vector<std::int64_t> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// Sorts one bucket's choices by sum, and those of equal sums from the
// greatest mask down: in lexicographic order.  Most buckets hold a choice or
// two; where the sums crowd into a few, by a sort of their own.
void sort_bucket(std::uint32_t* masks, std::uint32_t* sums, std::size_t size) {
  const auto before = [](std::uint32_t sum, std::uint32_t mask, std::uint32_t other_sum,
                         std::uint32_t other_mask) {
    return sum < other_sum || (sum == other_sum && mask > other_mask);
  };
  if (size > 16) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bucket(size);
    for (std::size_t i = 0; i < size; ++i)
      bucket[i] = {sums[i], masks[i]};
    std::sort(bucket.begin(), bucket.end(), [&](const auto& a, const auto& b) {
      return before(a.first, a.second, b.first, b.second);
    });
    for (std::size_t i = 0; i < size; ++i) {
      sums[i] = bucket[i].first;
      masks[i] = bucket[i].second;
    }
    return;
  }
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint32_t mask = masks[i], sum = sums[i];
    std::size_t at = i;
    for (; at > 0 && before(sum, mask, sums[at - 1], masks[at - 1]); --at) {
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

std::size_t Halves::bytes_for(std::int32_t n, std::uint64_t listed, std::uint64_t walked) {
  // Each listed choice of the second half: its mask and sum, two buckets at
  // most, and its bits of the filter; each of the first half a First; and
  // while they are found, the choices of each half's low and high bits.
  const std::int32_t b = second_for(n);
  std::size_t parts = 0;
  for (const std::int32_t size : {n - b, b})
    parts += ((std::size_t{1} << (size / 2)) + (std::size_t{1} << (size - size / 2))) *
             SplitChoices::kPartBytes;
  return static_cast<std::size_t>(listed) * (4 * sizeof(std::uint32_t) + 2) +
         static_cast<std::size_t>(walked) * sizeof(First) + parts +
         (static_cast<std::size_t>(b) + 1) * sizeof(Count) + sizeof(std::uint64_t);
}

std::uint64_t Halves::least_steps_for(std::int32_t n) {
  const std::int32_t b = second_for(n);
  return SplitChoices::steps(n - b) + SplitChoices::steps(b);
}

Halves::Work Halves::work_for(const std::int32_t* x, std::int32_t n, std::int32_t k,
                              std::int64_t m, std::uint64_t most) {
  const std::int32_t b = second_for(n), first = n - b;
  const std::vector<std::int64_t> front = first_values(x, first);
  const std::vector<std::int64_t> back = second_values(x, n, b);
  const SplitChoices walked(front), listed(back);
  Work work;
  work.listed = listed.count(spans_against(sorted(front), b, k, m), most);
  work.steps = work.listed + least_steps_for(n);
  if (work.steps <= most) {
    work.walked = walked.count(spans_against(sorted(back), first, k, m), most);
    work.steps += work.walked;
  }
  return work;
}

Halves::Halves(const std::int32_t* x, std::int32_t n, std::int32_t k, std::int64_t m)
    : n_(n), second_(second_for(n)) {
  const std::vector<std::int64_t> all = sorted(std::vector<std::int64_t>(x + 1, x + n + 1));
  std::int64_t least = 0, greatest = 0;
  for (std::int32_t t = 0; t < k; ++t) {
    least += all[static_cast<std::size_t>(t)];
    greatest += all[all.size() - 1 - static_cast<std::size_t>(t)];
  }
  if (m < least || m > greatest) {
    hopeless_ = true;
    return;
  }

  // The second half's choices that some choice of the first half may
  // complete: of c values, adding up to m less a sum of k - c values of the
  // first half.  Counted, and then, once the buckets are laid out, counted
  // by bucket and placed, in any order: a choice is cheaper to find again
  // than to keep.
  const std::int32_t first = n - second_, b = second_;
  const std::vector<SumSpan> spans = spans_against(sorted(first_values(x, first)), b, k, m);
  counts_.assign(spans.size(), Count{});
  for (std::size_t c = 0; c < spans.size(); ++c) {
    counts_[c].low = spans[c].low;
    counts_[c].high = spans[c].high;
  }
  const SplitChoices second(second_values(x, n, b));
  const auto for_each_listed = [&](auto take) { second.for_each(spans, take); };
  // Each count's span narrowed to the sums it lists: near an end they
  // crowd at one side of it.
  std::vector<std::uint32_t> per_count(static_cast<std::size_t>(b) + 1, 0);
  std::vector<SumSpan> listed_sums(per_count.size(),
                                   {std::numeric_limits<std::int64_t>::max(), -1});
  std::size_t kept = 0;
  for_each_listed([&](std::uint32_t, std::int32_t c, std::int64_t sum) {
    ++per_count[static_cast<std::size_t>(c)];
    SumSpan& listed = listed_sums[static_cast<std::size_t>(c)];
    listed.low = std::min(listed.low, sum);
    listed.high = std::max(listed.high, sum);
    ++kept;
  });
  for (std::size_t c = 0; c < counts_.size(); ++c) {
    if (per_count[c] > 0) {
      counts_[c].low = listed_sums[c].low;
      counts_[c].high = listed_sums[c].high;
    }
  }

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

  // The choices of the first half that a group completes, each with its
  // group, from the greatest mask down: that is the order of their lines.
  // (A choice's lines come after those of every choice that takes another
  // of its positions, as the highest bit in which two masks differ says.)
  const std::vector<std::int64_t> front = first_values(x, first);
  SplitChoices(front).for_each(
      spans_against(sorted(second_values(x, n, b)), first, k, m),
      [&](std::uint32_t mask, std::int32_t c, std::int64_t sum) {
        const std::int32_t left = k - c;
        if (!may_complete(left, m - sum))
          return;
        const std::span<const std::uint32_t> group = choices(left, m - sum);
        if (!group.empty())
          firsts_.push_back({mask, static_cast<std::uint32_t>(group.data() - masks_.data()),
                             static_cast<std::uint32_t>(group.size())});
      });
  std::sort(firsts_.begin(), firsts_.end(),
            [](const First& a, const First& b) { return a.mask > b.mask; });
  // The lines need the list and the groups' choices alone: what found
  // them goes.
  sums_ = {};
  starts_ = {};
  filter_ = {};
  counts_ = {};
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
