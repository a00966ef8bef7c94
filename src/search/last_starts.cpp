#include "search/last_starts.h"

#include "search/reach_table.h"
#include "search/tuning.h"
#include "search/window_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

std::size_t words_of(std::int64_t top_sum) { return static_cast<std::size_t>(top_sum) / 64 + 1; }

// The words a row takes in are tested for fresh sums this many at a time.
constexpr std::size_t kFreshBlock = 8;

// What a table of rows 1..most takes: the sums each row keeps, and the top
// sum each row's bitset must be right up to while it is built.  Row j must
// be right up to its own top and up to the top of row j + 1 less the least
// value, which any position moves row j by.
struct Layout {
  std::vector<LastStarts::Row> rows;  // by j, 0..most
  std::vector<std::int64_t> top;      // by j, 0..most
  // The least sum row j needs: its own, and those that row j + 1 needs less
  // the largest value.  Below it nothing is looked up or moved on.
  std::vector<std::size_t> bottom;  // by j, 0..most
  std::size_t entries = 0, work = 0;
};

// The sums of the r smallest of `values`, for the ranks r in [low, high]
// (within 0..size): selections at `low` and `high`, and a sort between.
// Reorders `values`.
std::vector<std::int64_t> sums_by_rank(std::vector<std::int32_t>& values, std::int64_t low,
                                       std::int64_t high) {
  const auto size = static_cast<std::int64_t>(values.size());
  low = std::clamp<std::int64_t>(low, 0, size);
  high = std::clamp<std::int64_t>(high, low, size);
  std::nth_element(values.begin(), values.begin() + low, values.end());
  std::nth_element(values.begin() + low, values.begin() + high, values.end());
  std::sort(values.begin() + low, values.begin() + high);
  std::vector<std::int64_t> sums(static_cast<std::size_t>(high - low) + 1, 0);
  for (std::int64_t r = 0; r < low; ++r)
    sums[0] += values[static_cast<std::size_t>(r)];
  for (std::int64_t r = low; r < high; ++r)
    sums[static_cast<std::size_t>(r - low) + 1] =
        sums[static_cast<std::size_t>(r - low)] + values[static_cast<std::size_t>(r)];
  return sums;
}

// The spans of rows 1..most of the walk's look-ups (see the header): row j
// takes m less the sums of k - j values among positions 1..n-j.  Those are
// the base, positions 1..n-most, and the few after it up to n - j; the c
// smallest of them are the i smallest of the few and the c - i smallest of
// the base for some i, their sum the least over i.  So the base's sums are
// needed only by ranks within `most` of those asked: c = k - j for the
// least sums, and c = n - k for the greatest (n - j values less the k - j
// greatest leave n - k).
std::vector<LastStarts::Row> spans(const std::vector<std::int32_t>& x, std::int32_t n,
                                   std::int32_t k, std::int32_t most, std::int32_t m,
                                   std::int32_t largest_value) {
  std::vector<LastStarts::Row> rows(static_cast<std::size_t>(most) + 1);
  const std::int64_t base_size = n - most;
  std::vector<std::int32_t> base(x.begin() + 1, x.begin() + 1 + base_size);
  std::int64_t base_total = 0;
  for (const std::int32_t v : base)
    base_total += v;
  const std::int64_t chosen_low = k - most, left_low = n - k - most + 1;
  const std::vector<std::int64_t> chosen_sums = sums_by_rank(base, chosen_low, k - 1);
  const std::vector<std::int64_t> left_sums = sums_by_rank(base, left_low, n - k);
  const auto base_sum = [&](const std::vector<std::int64_t>& sums, std::int64_t low,
                            std::int64_t r) {
    return sums[static_cast<std::size_t>(r - std::clamp<std::int64_t>(low, 0, base_size))];
  };
  // The few after the base, sorted, and the sums of their smallest.
  std::vector<std::int32_t> few;
  std::vector<std::int64_t> few_sums(1, 0);
  std::int64_t few_total = 0;
  const auto least_of = [&](const std::vector<std::int64_t>& sums, std::int64_t low,
                            std::int64_t c) {
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    const auto count = static_cast<std::int64_t>(few.size());
    for (std::int64_t i = std::max<std::int64_t>(0, c - base_size); i <= std::min(c, count); ++i)
      least = std::min(least, few_sums[static_cast<std::size_t>(i)] + base_sum(sums, low, c - i));
    return least;
  };
  for (std::int32_t j = most; j >= 1; --j) {
    if (j < most) {  // position n - j joins the few
      const std::int32_t v = x[static_cast<std::size_t>(n - j)];
      few.insert(std::upper_bound(few.begin(), few.end(), v), v);
      few_total += v;
      few_sums.assign(1, 0);
      for (const std::int32_t f : few)
        few_sums.push_back(few_sums.back() + f);
    }
    const std::int64_t chosen = k - j;  // values chosen before the row's positions
    const std::int64_t least = least_of(chosen_sums, chosen_low, chosen);
    const std::int64_t greatest = base_total + few_total - least_of(left_sums, left_low, n - k);
    LastStarts::Row& row = rows[static_cast<std::size_t>(j)];
    row.low = std::max<std::int64_t>(0, m - greatest);
    row.high = std::min<std::int64_t>(m - least, std::int64_t{j} * largest_value);
  }
  return rows;
}

Layout layout(const std::vector<LastStarts::Row>& spans, std::int32_t most, std::int32_t n,
              std::int32_t least_value, std::int32_t largest_value) {
  Layout plan;
  plan.rows.assign(spans.begin(), spans.begin() + most + 1);
  plan.top.assign(static_cast<std::size_t>(most) + 1, 0);
  plan.bottom.assign(static_cast<std::size_t>(most) + 1, 0);
  std::int64_t above = -1;  // the top row j + 1 needs, less the least value
  std::int64_t below = std::numeric_limits<std::int64_t>::max();  // and the bottom
  for (std::int32_t j = most; j >= 1; --j) {
    const LastStarts::Row& row = plan.rows[static_cast<std::size_t>(j)];
    const std::int64_t top = std::max(row.high, above);
    plan.top[static_cast<std::size_t>(j)] = top;
    above = top - least_value;
    const std::int64_t bottom = row.high >= row.low ? std::min(row.low, below) : below;
    plan.bottom[static_cast<std::size_t>(j)] =
        static_cast<std::size_t>(std::max<std::int64_t>(0, bottom));
    below = bottom - largest_value;
    if (row.high >= row.low)
      plan.entries += static_cast<std::size_t>(row.high - row.low + 1);
  }
  // Each position moves row j - 1 into row j, a word at a time.
  for (std::int32_t j = 1; j <= most; ++j)
    plan.work += static_cast<std::size_t>(n) *
                 (j == 1 ? 1 : words_of(plan.top[static_cast<std::size_t>(j) - 1]));
  return plan;
}

std::size_t table_bytes(const Layout& plan, std::int32_t n) {
  return plan.entries * (n <= 255 ? 1 : sizeof(std::uint16_t)) +
         plan.rows.size() * sizeof(LastStarts::Row);
}

// Fills `table` with the last starts of rows 1..most, as laid out, each
// row j keeping only the sums in asked[j] where that is not empty; false
// where `stop` ended it first.
template <typename Position>
bool fill(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t first_position,
          const Layout& plan, const std::vector<std::vector<std::uint64_t>>& asked,
          bool by_sums, Position* table, BuildStop* stop) {
  const std::size_t rows = plan.rows.size();
  // The rows of positions p..n as bitsets up to their tops, row 0 being
  // {0}: the word of sums 64 w.. lies at w + 1, after a word of 0 and
  // before another, so that a word moved up reads its neighbours unchecked.
  // Past its top a row may miss sums (its source is right only up to its
  // own top), but it never holds one it cannot make, and what it misses
  // moves only past the tops of the rows above.  The span of words not 0,
  // unpadded, is kept for each row.
  std::vector<std::vector<std::uint64_t>> reach(rows);
  std::vector<std::size_t> first_word(rows, 1), last_word(rows, 0);  // empty while first > last
  reach[0].assign(3, 0);
  reach[0][1] = 1;
  first_word[0] = last_word[0] = 0;
  for (std::size_t j = 1; j < rows; ++j)
    reach[j].assign((plan.top[j] >= 0 ? words_of(plan.top[j]) : 0) + 2, 0);
  // The blocks of kFreshBlock words of each row, from its bottom, that may
  // still gain a sum; the words a row keeps, unpadded.  A row that keeps
  // the asked sums alone goes by its words that still miss one instead: a
  // word's few sums are found long before a block's many, and most words
  // hold none.
  std::vector<std::vector<std::uint32_t>> open(rows);
  std::vector<std::size_t> words(rows, 0);
  for (std::size_t j = 1; j < rows; ++j) {
    words[j] = reach[j].size() - 2;
    if (!asked[j].empty()) {
      for (std::size_t w = plan.bottom[j] / 64; w < words[j]; ++w)
        if (asked[j][w] != 0)
          open[j].push_back(static_cast<std::uint32_t>(w));
      continue;
    }
    for (std::size_t block = plan.bottom[j] / 64 / kFreshBlock;
         block * kFreshBlock < words[j]; ++block)
      open[j].push_back(static_cast<std::uint32_t>(block));
  }
  // While a row below the top holds few sums, it lists them too, and moves
  // into the next row by them: the values after a position, or their
  // pairs, among values up to some thousands are a few sums spread over
  // many words.  A row stops listing once its sums outnumber its words.
  std::vector<std::vector<std::uint32_t>> sums(rows);
  std::vector<char> listing(rows, 0);
  sums[0].push_back(0);
  for (std::size_t j = 0; j + 1 < rows; ++j)
    listing[j] = by_sums && 64 * (words[j] + 1) <= std::numeric_limits<std::uint32_t>::max();
  const auto list = [&](std::size_t j, std::int64_t sum) {
    sums[j].push_back(static_cast<std::uint32_t>(sum));
    if (sums[j].size() > words[j]) {
      listing[j] = 0;
      sums[j] = std::vector<std::uint32_t>();
    }
  };
  for (std::int32_t p = n; p >= first_position; --p) {
    const auto value = static_cast<std::size_t>(x[static_cast<std::size_t>(p)]);
    const std::size_t word_shift = value / 64;
    const unsigned bit_shift = static_cast<unsigned>(value % 64);
    const std::size_t most = std::min<std::size_t>(rows - 1, static_cast<std::size_t>(n - p + 1));
    if (build_step(stop, most))
      return false;
    // Row j - 1 still holds positions p + 1..n while row j takes it in.
    for (std::size_t j = most; j >= 1; --j) {
      if (first_word[j - 1] > last_word[j - 1])
        continue;
      const std::uint64_t* const from = reach[j - 1].data();
      std::uint64_t* const to = reach[j].data() + 1;
      const LastStarts::Row& row = plan.rows[j];
      // The sums the row keeps: where it is asked only for a few, those.
      const bool only_asked = !asked[j].empty();
      const auto keeps = [&](std::size_t w) {
        return only_asked ? asked[j][w] : ~std::uint64_t{0};
      };
      const std::size_t begin = first_word[j - 1] + word_shift;
      const std::size_t end = std::min(reach[j].size() - 2, last_word[j - 1] + word_shift + 2);
      std::size_t first = first_word[j], last = last_word[j];
      // Padded, word w - word_shift of the source is at w - word_shift + 1.
      const auto moved_at = [&](std::size_t w) {
        const std::uint64_t* const source = from + (w - word_shift);
        return (source[1] << bit_shift | source[0] >> 1 >> (63 - bit_shift)) & keeps(w);
      };
      // Word w gained a sum; a sum new to the row starts at p.
      const auto widen = [&](std::size_t w) {
        if (first > last) {
          first = last = w;
        } else {
          first = std::min(first, w);
          last = std::max(last, w);
        }
      };
      const auto found = [&](std::int64_t sum) {
        if (sum >= row.low && sum <= row.high)
          table[static_cast<std::size_t>(row.offset + sum)] = static_cast<Position>(p);
        if (listing[j] != 0)
          list(j, sum);
      };
      const auto take = [&](std::size_t w, std::uint64_t moved) {
        std::uint64_t fresh = moved & ~to[w];
        if (fresh == 0)
          return;
        to[w] |= moved;
        widen(w);
        for (; fresh != 0; fresh &= fresh - 1)
          found(static_cast<std::int64_t>(64 * w +
                                          static_cast<std::size_t>(std::countr_zero(fresh))));
      };
      const std::size_t lo = std::max(begin, plan.bottom[j] / 64);
      // A row of few sums moves by them where they are fewer than the
      // words it would move.
      if (listing[j - 1] != 0 && end > lo &&
          sums[j - 1].size() * tuning::kStartsWordsPerSum < end - lo) {
        const std::size_t bottom_word = plan.bottom[j] / 64;
        for (const std::uint32_t below : sums[j - 1]) {
          const std::size_t moved = below + value, w = moved / 64;
          const std::uint64_t bit = std::uint64_t{1} << (moved % 64);
          if (w < bottom_word || w >= words[j] || (keeps(w) & bit & ~to[w]) == 0)
            continue;
          to[w] |= bit;
          widen(w);
          found(static_cast<std::int64_t>(moved));
        }
        first_word[j] = first;
        last_word[j] = last;
        continue;
      }
      // Once a row has most of its sums, few words have a fresh one: the
      // words go in blocks, with one test for the block, and a block that
      // holds all its sums is passed over from then on.
      if (only_asked) {
        std::vector<std::uint32_t>& open_words = open[j];
        std::size_t at = static_cast<std::size_t>(
            std::lower_bound(open_words.begin(), open_words.end(), lo) - open_words.begin());
        std::size_t kept = at;
        for (; at < open_words.size() && open_words[at] < end; ++at) {
          const std::size_t w = open_words[at];
          take(w, moved_at(w));
          if ((asked[j][w] & ~to[w]) != 0)
            open_words[kept++] = open_words[at];
        }
        if (kept < at)
          open_words.erase(open_words.begin() + static_cast<std::ptrdiff_t>(kept),
                           open_words.begin() + static_cast<std::ptrdiff_t>(at));
        first_word[j] = first;
        last_word[j] = last;
        continue;
      }
      if (end <= lo + kFreshBlock) {  // a few words: not worth the blocks
        for (std::size_t w = lo; w < end; ++w)
          take(w, moved_at(w));
        first_word[j] = first;
        last_word[j] = last;
        continue;
      }
      std::vector<std::uint32_t>& blocks = open[j];
      std::size_t at = static_cast<std::size_t>(
          std::lower_bound(blocks.begin(), blocks.end(), lo / kFreshBlock) - blocks.begin());
      std::size_t kept = at;
      for (; at < blocks.size() && blocks[at] * kFreshBlock < end; ++at) {
        const std::uint32_t block = blocks[at];
        const std::size_t w0 = block * kFreshBlock, w1 = w0 + kFreshBlock;
        std::uint64_t all = 0;  // the sums the block holds after
        if (w0 >= lo && w1 <= end) {
          all = ~std::uint64_t{0};
          std::uint64_t moved[kFreshBlock];
          unsigned fresh = 0;  // bit i: word i has a fresh sum
          for (std::size_t i = 0; i < kFreshBlock; ++i) {
            moved[i] = moved_at(w0 + i);
            fresh |= static_cast<unsigned>((moved[i] & ~to[w0 + i]) != 0) << i;
            all &= moved[i] | to[w0 + i] | ~keeps(w0 + i);
          }
          for (; fresh != 0; fresh &= fresh - 1) {
            const auto i = static_cast<std::size_t>(std::countr_zero(fresh));
            take(w0 + i, moved[i]);
          }
        } else {
          for (std::size_t w = std::max(w0, lo); w < std::min(w1, end); ++w)
            take(w, moved_at(w));
          if (w1 <= words[j]) {
            all = ~std::uint64_t{0};
            for (std::size_t i = 0; i < kFreshBlock; ++i)
              all &= to[w0 + i] | ~keeps(w0 + i);
          }
        }
        if (all != ~std::uint64_t{0})  // a block past the row's words stays open
          blocks[kept++] = block;
      }
      if (kept < at)
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(kept),
                     blocks.begin() + static_cast<std::ptrdiff_t>(at));
      first_word[j] = first;
      last_word[j] = last;
    }
  }
  return true;
}

// Sets table[s - low] = p for the sums s - low in `fresh`'s bits, word w:
// a whole word of them at once.
template <typename Position>
void set_fresh(Position* table, std::int64_t w, std::uint64_t fresh, Position p) {
  Position* const at = table + 64 * w;
  if (fresh == ~std::uint64_t{0}) {
    std::fill(at, at + 64, p);
    return;
  }
  for (; fresh != 0; fresh &= fresh - 1)
    at[std::countr_zero(fresh)] = p;
}

// The 64 bits of `bits` (of `words` words) from bit `bit` on; bits outside
// it read as 0.
std::uint64_t bits_at(const std::uint64_t* bits, std::int64_t words, std::int64_t bit) {
  const std::int64_t w = bit >= 0 ? bit / 64 : -((-bit + 63) / 64);
  const auto shift = static_cast<unsigned>(bit - 64 * w);
  const std::uint64_t low = w >= 0 && w < words ? bits[w] : 0;
  if (shift == 0)
    return low;
  const std::uint64_t high = w + 1 >= 0 && w + 1 < words ? bits[w + 1] : 0;
  return low >> shift | high << (64 - shift);
}

// Fills rows few_rows + 1.. of `table` from the exact rows that
// row_of(p, j) gives, as laid out in `rows`; false once a stop is
// requested.  `seen` holds the sums of the
// rows gone through, so what a row adds to it starts at its position.
template <typename Position, typename RowOf>
bool fill_from_rows(RowOf row_of, std::int32_t n, std::int32_t k,
                    const std::vector<LastStarts::Row>& rows, std::int32_t few_rows,
                    Position* table, BuildStop* stop) {
  std::vector<std::uint64_t> seen;  // bit s - low for sum s
  for (std::int32_t j = few_rows + 1; j < static_cast<std::int32_t>(rows.size()); ++j) {
    const LastStarts::Row& row = rows[static_cast<std::size_t>(j)];
    if (row.high < row.low)
      continue;
    const std::int64_t low = row.low, high = row.high;
    seen.assign(static_cast<std::size_t>(high - low) / 64 + 1, 0);
    Position* const base = table + (row.offset + low);
    for (std::int32_t p = n - j + 1; p >= std::max(1, k - j + 1); --p) {
      if (build_step(stop))
        return false;
      const auto at = static_cast<Position>(p);
      const WindowRows::RowView view = row_of(p, j);
      if (view.bitset_base < 0) {  // runs: few and long
        for (const std::uint64_t* r = view.begin; r != view.end; ++r) {
          const std::int64_t from = std::max(static_cast<std::int64_t>(*r >> 32), low) - low;
          const std::int64_t to = std::min(static_cast<std::int64_t>(*r & 0xFFFFFFFFu), high) - low;
          for (std::int64_t w = from / 64; from <= to && w <= to / 64; ++w) {
            std::uint64_t mask = ~std::uint64_t{0};
            if (w == from / 64)
              mask &= ~std::uint64_t{0} << (from % 64);
            if (w == to / 64)
              mask &= ~std::uint64_t{0} >> (63 - to % 64);
            const std::uint64_t fresh = mask & ~seen[static_cast<std::size_t>(w)];
            seen[static_cast<std::size_t>(w)] |= mask;
            if (fresh != 0)
              set_fresh(base, w, fresh, at);
          }
        }
        continue;
      }
      // A bitset, read a word of the table's sums at a time.
      const std::int64_t words = view.end - view.begin;
      const std::int64_t first = std::max(view.bitset_base, low) - low;
      const std::int64_t last = std::min(view.bitset_base + 64 * words - 1, high) - low;
      for (std::int64_t w = first / 64; first <= last && w <= last / 64; ++w) {
        std::uint64_t bits = bits_at(view.begin, words, low + 64 * w - view.bitset_base);
        if (w == last / 64)
          bits &= ~std::uint64_t{0} >> (63 - last % 64);
        const std::uint64_t fresh = bits & ~seen[static_cast<std::size_t>(w)];
        seen[static_cast<std::size_t>(w)] |= bits;
        if (fresh != 0)
          set_fresh(base, w, fresh, at);
      }
    }
  }
  return true;
}

}  // namespace

std::int32_t LastStarts::counts_within(const std::vector<std::int32_t>& x, std::int32_t n,
                                       std::int32_t k, std::int32_t most, std::int32_t m,
                                       std::size_t bytes) {
  most = std::min(most, k - 1);
  if (n > kMostPositions || n < k || most < 1)
    return 0;
  const auto [least, largest] = std::minmax_element(x.begin() + 1, x.begin() + n + 1);
  const std::vector<Row> all = spans(x, n, k, most, m, *largest);
  std::size_t entries = 0;
  const std::size_t entry = n <= 255 ? 1 : sizeof(std::uint16_t);
  for (std::int32_t j = 1; j <= most; ++j) {
    const Row& row = all[static_cast<std::size_t>(j)];
    if (row.high >= row.low)
      entries += static_cast<std::size_t>(row.high - row.low + 1);
    if (entries * entry + (static_cast<std::size_t>(j) + 1) * sizeof(Row) > bytes)
      return j - 1;
  }
  return most;
}

template <typename Position>
Position* LastStarts::zeroed_table(std::size_t entries) {
  table_ = ZeroedBlock(std::max<std::size_t>(entries, 1) * sizeof(Position), alignof(Position));
  entries_ = entries;
  auto* const table = static_cast<Position*>(table_.data());
  narrow_ = nullptr;
  wide_ = nullptr;
  if constexpr (sizeof(Position) == 1)
    narrow_ = table;
  else
    wide_ = table;
  return table;
}

template <typename RowOf>
bool LastStarts::build_from(RowOf row_of, const std::vector<std::int32_t>& x, std::int32_t n,
                            std::int32_t k, std::int32_t most_values, std::int32_t m,
                            BuildStop* stop) {
  const auto largest = *std::max_element(x.begin() + 1, x.begin() + n + 1);
  rows_ = spans(x, n, k, most_values, m, largest);
  std::size_t entries = 0;
  for (std::size_t j = 1; j < rows_.size(); ++j) {
    Row& row = rows_[j];
    row.offset = static_cast<std::int64_t>(entries) - row.low;
    if (row.high >= row.low)
      entries += static_cast<std::size_t>(row.high - row.low + 1);
  }
  most_values_ = most_values;
  first_position_ = 1;
  // Row 1: the last position of each value.
  const auto last_of_each = [&](auto* table) {
    const Row& row = rows_[1];
    for (std::int32_t p = 1; p <= n; ++p) {
      const std::int64_t v = x[static_cast<std::size_t>(p)];
      if (v >= row.low && v <= row.high)
        table[static_cast<std::size_t>(row.offset + v)] =
            static_cast<std::remove_pointer_t<decltype(table)>>(p);
    }
  };
  bool done;
  if (n <= 255) {
    std::uint8_t* const table = zeroed_table<std::uint8_t>(entries);
    last_of_each(table);
    done = fill_from_rows(row_of, n, k, rows_, 1, table, stop);
  } else {
    std::uint16_t* const table = zeroed_table<std::uint16_t>(entries);
    last_of_each(table);
    done = fill_from_rows(row_of, n, k, rows_, 1, table, stop);
  }
  if (!done)
    *this = LastStarts();
  return done;
}

bool LastStarts::build_from_rows(const WindowRows& windows, const std::vector<std::int32_t>& x,
                                 std::int32_t n, std::int32_t k, std::int32_t most_values,
                                 std::int32_t m, BuildStop* stop) {
  return build_from([&](std::int32_t p, std::int32_t j) { return windows.row(p, j); }, x, n, k,
                    most_values, m, stop);
}

void LastStarts::build_from_table(const ReachTable& table, const std::vector<std::int32_t>& x,
                                  std::int32_t n, std::int32_t k, std::int32_t most_values,
                                  std::int32_t m) {
  std::vector<std::uint64_t> scratch;  // a row the table leaves out
  build_from(
      [&](std::int32_t p, std::int32_t j) {
        const ReachTable::Words words = table.row_words(p, j, scratch);
        return WindowRows::RowView{words.begin, words.end, words.first_sum};
      },
      x, n, k, most_values, m, nullptr);
}

std::int32_t LastStarts::fitting_counts(const std::vector<std::int32_t>& x, std::int32_t n,
                                        std::int32_t k, std::int32_t m, std::size_t most_work,
                                        std::size_t most_bytes, std::size_t* bytes,
                                        std::size_t* work) {
  if (bytes != nullptr)
    *bytes = 0;
  if (work != nullptr)
    *work = 0;
  // With two terms only rows of one value are asked, which the last
  // position of each value answers.
  if (n > kMostPositions || n < k || k < 3)
    return 0;
  const auto [least, largest] = std::minmax_element(x.begin() + 1, x.begin() + n + 1);
  // Rows of all k values are asked once, at the first slot.
  const std::int32_t most = std::min(k - 1, tuning::kStartsMostCounts);
  const std::vector<Row> all = spans(x, n, k, most, m, *largest);
  std::int32_t fitting = 0;
  for (std::int32_t j = 1; j <= most; ++j) {
    const Layout plan = layout(all, j, n, *least, *largest);
    const std::size_t taken = table_bytes(plan, n);
    if (plan.work > most_work || taken > most_bytes)
      break;
    fitting = j;
    if (bytes != nullptr)
      *bytes = taken;
    if (work != nullptr)
      *work = plan.work;
  }
  return fitting;
}

std::size_t LastStarts::bytes_for(const std::vector<std::int32_t>& x, std::int32_t n,
                                  std::int32_t k, std::int32_t most_values, std::int32_t m) {
  const auto [least, largest] = std::minmax_element(x.begin() + 1, x.begin() + n + 1);
  return table_bytes(
      layout(spans(x, n, k, most_values, m, *largest), most_values, n, *least, *largest), n);
}

std::int32_t LastStarts::first_position_within(const std::vector<std::int32_t>& x,
                                               std::int32_t n, std::int32_t k,
                                               std::int32_t most_values, std::int32_t m,
                                               std::size_t most_work) {
  const auto [least, largest] = std::minmax_element(x.begin() + 1, x.begin() + n + 1);
  const Layout plan =
      layout(spans(x, n, k, most_values, m, *largest), most_values, n, *least, *largest);
  const std::size_t per_position =
      std::max<std::size_t>(plan.work / static_cast<std::size_t>(n), 1);
  const std::size_t positions = most_work / per_position;
  return positions >= static_cast<std::size_t>(n) ? 1
                                                  : n - static_cast<std::int32_t>(positions) + 1;
}

LastStarts::LastStarts(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                       std::int32_t most_values, std::int32_t m, BuildStop* stop,
                       std::int32_t first_position, const Shortcuts& shortcuts)
    : most_values_(most_values), first_position_(first_position) {
  const auto [least, largest] = std::minmax_element(x.begin() + 1, x.begin() + n + 1);
  Layout plan = layout(spans(x, n, k, most_values, m, *largest), most_values, n, *least, *largest);
  std::size_t entries = 0;
  for (std::size_t j = 1; j < plan.rows.size(); ++j) {
    Row& row = plan.rows[j];
    row.offset = static_cast<std::int64_t>(entries) - row.low;
    if (row.high >= row.low)
      entries += static_cast<std::size_t>(row.high - row.low + 1);
  }
  rows_ = plan.rows;
  // The row of k - 1 values is asked only by the first slot, for m less the
  // value of one of its positions, and the row of k - 2 values only by the
  // second, for m less the values of two: where those are few among the
  // row's sums, it keeps those alone, and comes to hold all of them sooner.
  std::vector<std::vector<std::uint64_t>> asked(plan.rows.size());
  const auto few_asked = [&](std::int32_t j, std::int64_t askers) {
    const Row& row = plan.rows[static_cast<std::size_t>(j)];
    if (row.high < row.low || askers * tuning::kStartsAskedShare >= row.high - row.low + 1)
      return false;
    asked[static_cast<std::size_t>(j)].assign(words_of(plan.top[static_cast<std::size_t>(j)]) + 1,
                                              0);
    return true;
  };
  const auto ask = [&](std::int32_t j, std::int64_t sum) {
    const Row& row = plan.rows[static_cast<std::size_t>(j)];
    if (sum >= row.low && sum <= row.high)
      asked[static_cast<std::size_t>(j)][static_cast<std::size_t>(sum) / 64] |= std::uint64_t{1}
                                                                                << (sum % 64);
  };
  const std::int64_t firsts = n - k + 1;
  if (shortcuts.asked_first && most_values == k - 1 && few_asked(k - 1, firsts)) {
    for (std::int32_t a = 1; a <= firsts; ++a)
      ask(k - 1, m - std::int64_t{x[static_cast<std::size_t>(a)]});
  }
  if (shortcuts.asked_second && most_values == k - 1 && k - 2 >= 2 &&
      few_asked(k - 2, firsts * (firsts + 1) / 2)) {
    for (std::int32_t a = 1; a <= firsts; ++a)
      for (std::int32_t b = a + 1; b <= firsts + 1; ++b)
        ask(k - 2, m - std::int64_t{x[static_cast<std::size_t>(a)]} -
                       x[static_cast<std::size_t>(b)]);
  }
  bool filled = false;
  if (n <= 255)
    filled = fill(x, n, first_position, plan, asked, shortcuts.by_sums,
                  zeroed_table<std::uint8_t>(entries), stop);
  else
    filled = fill(x, n, first_position, plan, asked, shortcuts.by_sums,
                  zeroed_table<std::uint16_t>(entries), stop);
  if (!filled)
    *this = LastStarts();
}
