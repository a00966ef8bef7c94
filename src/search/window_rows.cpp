#include "search/window_rows.h"

#include "search/tuning.h"
#include "search/value_counts.h"

#include <bit>
#include <limits>

namespace {

using Packed = std::uint64_t;  // a run of sums, low << 32 | high

Packed pack(std::int64_t low, std::int64_t high) {
  return static_cast<std::uint64_t>(low) << 32 | static_cast<std::uint64_t>(high);
}
std::int64_t low_of(Packed run) { return static_cast<std::int64_t>(run >> 32); }
std::int64_t high_of(Packed run) { return static_cast<std::int64_t>(run & 0xFFFFFFFFu); }

// Bits [from, to] of `bits` set, 0 <= from <= to: unsigned, the word and
// the bit are a shift and a mask.
void set_range(std::uint64_t* bits, std::int64_t from, std::int64_t to) {
  const auto low = static_cast<std::uint64_t>(from), high = static_cast<std::uint64_t>(to);
  const std::uint64_t first = low / 64, last = high / 64;
  const std::uint64_t head = ~std::uint64_t{0} << (low % 64);
  const std::uint64_t tail = ~std::uint64_t{0} >> (63 - high % 64);
  if (first == last) {
    bits[first] |= head & tail;
    return;
  }
  bits[first] |= head;
  for (std::uint64_t w = first + 1; w < last; ++w)
    bits[w] = ~std::uint64_t{0};
  bits[last] |= tail;
}

// The bits set in `word`, without a library call where the target has no
// instruction for it.
int bit_count(std::uint64_t word) {
  word -= (word >> 1) & 0x5555555555555555u;
  word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((word * 0x0101010101010101u) >> 56);
}

std::int64_t floor_div64(std::int64_t a) { return a >= 0 ? a / 64 : -((-a + 63) / 64); }

// The 64 bits of `bits` (of `words` words) from bit `bit` on; bits outside
// it read as 0.
std::uint64_t word_at(const std::uint64_t* bits, std::int64_t words, std::int64_t bit) {
  const std::int64_t w = floor_div64(bit);
  const std::int64_t shift = bit - w * 64;
  const std::uint64_t low = w >= 0 && w < words ? bits[w] : 0;
  if (shift == 0)
    return low;
  const std::uint64_t high = w + 1 >= 0 && w + 1 < words ? bits[w + 1] : 0;
  return low >> shift | high << (64 - shift);
}

// ORs the bitset `from` (from_words words) into `to` (to_words words), its
// bit b landing on bit b + offset of `to`; what falls outside `to` is
// dropped.  Word w of `to` reads bits 64 w - offset .. 64 w - offset + 63
// of `from`: the words whose source lies wholly inside `from` go through a
// loop without bounds checks, the few at either end through word_at.
void or_shifted(std::uint64_t* to, std::int64_t to_words, const std::uint64_t* from,
                std::int64_t from_words, std::int64_t offset) {
  const std::int64_t w_end = std::min(to_words, floor_div64(64 * from_words + offset + 63));
  std::int64_t w = std::max<std::int64_t>(0, floor_div64(offset));
  const std::int64_t shift = (64 - offset % 64) % 64;  // of bit 64 w - offset in its word
  for (; w < w_end && 64 * w - offset < 0; ++w)
    to[w] |= word_at(from, from_words, 64 * w - offset);
  if (shift == 0) {
    for (; w < w_end && (64 * w - offset) / 64 < from_words; ++w)
      to[w] |= from[(64 * w - offset) / 64];
  } else {
    for (; w < w_end && (64 * w - offset) / 64 + 1 < from_words; ++w) {
      const std::int64_t at = (64 * w - offset) / 64;
      to[w] |= from[at] >> shift | from[at + 1] << (64 - shift);
    }
  }
  for (; w < w_end; ++w)
    to[w] |= word_at(from, from_words, 64 * w - offset);
}

// The runs of `bits` (of `words` words, bit 0 standing for sum `base`),
// appended to `out`.
void append_runs(const std::uint64_t* bits, std::int64_t words, std::int64_t base,
                 std::vector<Packed>& out) {
  std::uint64_t carry = 0;  // the previous word's top bit
  std::int64_t from = 0;
  for (std::int64_t w = 0; w < words; ++w) {
    const std::uint64_t word = bits[w];
    const std::uint64_t next = w + 1 < words ? bits[w + 1] & 1 : 0;
    std::uint64_t starts = word & ~(word << 1 | carry);
    std::uint64_t ends = word & ~(word >> 1 | next << 63);
    carry = word >> 63;
    // Starts and ends alternate, a run's start before its end.
    while (starts | ends) {
      const int s = starts ? std::countr_zero(starts) : 64;
      const int e = ends ? std::countr_zero(ends) : 64;
      if (s <= e) {
        from = base + 64 * w + s;
        starts &= starts - 1;
      } else {
        out.push_back(pack(from, base + 64 * w + e));
        ends &= ends - 1;
      }
    }
  }
}

// One column of rows while it is built: rows j = first..last (j >= 1), each
// a list of runs or, where that is dense, a bitset over the row's window.
struct Column {
  struct Row {
    std::size_t begin = 0, end = 0;  // in runs, or in bits for a bitset
    std::int64_t base = -1;          // the sum of bit 0, or -1 for runs
  };
  std::int32_t first = 1, last = 0;
  std::vector<Packed> runs;
  std::vector<std::uint64_t> bits;
  std::vector<Row> rows;  // by j - first
  // The least and the greatest sum of row j's values, by j - first.
  std::vector<std::int64_t> least, greatest;

  std::int64_t least_of(std::int32_t j) const {
    if (j == 0)
      return 0;
    if (j < first || j > last)
      return std::numeric_limits<std::int64_t>::max() / 2;  // no j values: never the least
    return least[static_cast<std::size_t>(j - first)];
  }
  std::int64_t greatest_of(std::int32_t j) const {
    if (j == 0)
      return 0;
    if (j < first || j > last)
      return std::numeric_limits<std::int64_t>::min() / 2;  // never the greatest
    return greatest[static_cast<std::size_t>(j - first)];
  }

  // Row j as it is kept: `base` is -1 for runs [begin, end) of packed runs,
  // else the sum of bit 0 of the words [begin, end).
  struct View {
    const Packed* runs_begin = nullptr;
    const Packed* runs_end = nullptr;
    const std::uint64_t* bits_begin = nullptr;
    std::int64_t words = 0, base = -1;
  };
  View row(std::int32_t j) const {
    static const Packed kZero = pack(0, 0);  // row j = 0 is {0} in every column
    View view;
    if (j == 0) {
      view.runs_begin = &kZero;
      view.runs_end = &kZero + 1;
    } else if (j >= first && j <= last) {
      const Row& r = rows[static_cast<std::size_t>(j - first)];
      if (r.base < 0) {
        view.runs_begin = runs.data() + r.begin;
        view.runs_end = runs.data() + r.end;
      } else {
        view.bits_begin = bits.data() + r.begin;
        view.words = static_cast<std::int64_t>(r.end - r.begin);
        view.base = r.base;
      }
    }
    return view;
  }
};

// Appends to `out` the union of the runs [a, a_end) and of the runs
// [b, b_end) moved up by `shift`, clipped to [low, high], runs that touch
// joined.
// Adds the runs it went through to `work`.
void merge_clipped(const Packed* a, const Packed* a_end, const Packed* b, const Packed* b_end,
                   std::int64_t shift, std::int64_t low, std::int64_t high,
                   std::vector<Packed>& out, std::size_t& work) {
  a = std::partition_point(a, a_end, [&](Packed r) { return high_of(r) < low; });
  b = std::partition_point(b, b_end, [&](Packed r) { return high_of(r) + shift < low; });
  bool open = false;
  std::int64_t from = 0, to = 0;
  for (;;) {
    std::int64_t run_low, run_high;
    const bool take_a = a != a_end && (b == b_end || low_of(*a) <= low_of(*b) + shift);
    if (take_a) {
      run_low = low_of(*a);
      run_high = high_of(*a++);
    } else if (b != b_end) {
      run_low = low_of(*b) + shift;
      run_high = high_of(*b++) + shift;
    } else {
      break;
    }
    if (run_low > high)
      break;
    ++work;
    run_low = std::max(run_low, low);
    run_high = std::min(run_high, high);
    if (open && run_low <= to + 1) {
      to = std::max(to, run_high);
    } else {
      if (open)
        out.push_back(pack(from, to));
      from = run_low;
      to = run_high;
      open = true;
    }
  }
  if (open)
    out.push_back(pack(from, to));
}

std::int32_t largest_value(const std::vector<std::int32_t>& x) {
  return std::max(1, *std::max_element(x.begin() + 1, x.end()));
}

}  // namespace

bool WindowRows::build(const std::vector<std::int32_t>& x, std::int32_t n, std::int32_t k,
                       std::int32_t m, std::size_t budget, std::int32_t most_terms,
                       BuildStop* stop, std::int32_t answered_values, bool lean) {
  n_ = n;
  k_ = k;
  m_ = m;
  terms_ = k;
  stats_ = {};
  stats_.most_values = k;
  leans_.clear();
  if (k < 3)  // the walk asks rows of two or more values only below k - 1 slots
    return true;
  const std::size_t index_bytes = (static_cast<std::size_t>(n) + 2) * sizeof(std::uint32_t);
  // Every j from 2 to k has a row at each position from k - j + 1 to
  // n - j + 1.
  const auto rows_per_term = static_cast<std::size_t>(n - k + 1);
  const std::size_t counts_bytes = ValueCounts::bytes_for(largest_value(x));
  const auto fixed_for = [&](std::size_t rows) {
    return index_bytes + (rows + 1) * sizeof(Entry) + counts_bytes;
  };
  // J: the most values whose rows' entries fit the budget, within the cap
  // on rows.  Both bounds are linear in J, so J comes from a division.
  const std::size_t fixed_none = fixed_for(0);
  const std::size_t by_rows = tuning::kWindowsMostRows / rows_per_term;
  const std::size_t by_budget =
      budget < fixed_none ? 0 : (budget - fixed_none) / (rows_per_term * sizeof(Entry));
  const auto most = static_cast<std::size_t>(std::max(1, std::min(k, most_terms)));
  const auto terms = static_cast<std::int32_t>(
      std::max<std::size_t>(1, std::min(most, std::min(by_rows, by_budget) + 1)));
  if (terms < 2) {
    *this = WindowRows();
    return false;
  }
  terms_ = terms;
  const std::size_t rows = rows_per_term * static_cast<std::size_t>(terms - 1);
  const std::size_t fixed = fixed_for(rows);
  column_first_.assign(static_cast<std::size_t>(n) + 2, 0);
  entries_.reserve(rows + 1);
  std::vector<TermWords> words(static_cast<std::size_t>(terms) + 1);  // rows 2..J
  stop_ = stop;
  if (!pass(x, budget - fixed, false, words)) {
    *this = WindowRows();
    return false;
  }
  // The pass may have lowered J: the forms of rows 2..J.
  const Leans leans = choose_leans(words, budget - fixed, answered_values, lean);
  const std::size_t factor_words = leans.words;
  const Stats counted = stats_;
  const std::size_t least_need = counted.build_peak + fixed;
  stats_ = {};
  if (drafts_kept_ && (draft_words_ + factor_words) * sizeof(std::uint64_t) <= budget - fixed) {
    // The rows as the first pass kept them, and as their leans want them, side
    // by side: that fits, so they need not be built again.
    arena_.reserve(factor_words);
    take_drafts();
    stats_.build_peak = std::max((draft_words_ + factor_words) * sizeof(std::uint64_t),
                                 counted.build_peak) + fixed;
  } else {
    drafts_.clear();
    drafts_.shrink_to_fit();
    column_first_.assign(static_cast<std::size_t>(n) + 2, 0);
    const std::size_t kept_rows = rows_per_term * static_cast<std::size_t>(terms_ - 1);
    entries_ = {};
    entries_.reserve(kept_rows + 1);
    std::vector<TermWords> kept(static_cast<std::size_t>(terms_) + 1);
    arena_.reserve(factor_words);
    if (!pass(x, budget - fixed, true, kept)) {
      *this = WindowRows();
      return false;
    }
    stats_.build_peak = std::max(stats_.build_peak, counted.build_peak) + fixed;
    stats_.built_twice = true;
  }
  fill_heads();
  stats_.factor = leans.factor;
  stats_.leaning_to = leans.leaning_to;
  stats_.least_need = least_need;
  stats_.most_values = terms_;
  stop_ = nullptr;
  return true;
}

// The form of each count's rows, from what the first pass counted in
// `words`; returns the words they take.  With `lean`, the rows of the
// counts the last starts answer are kept in their least form: the walk only
// reads them whole.  Then the counts just above those go into the bitsets
// of the largest factor while the rows fit, the others in their least
// form: the slots of fewer values are entered at least as often as those
// of more (each is entered under the one before it), so the walk asks
// their rows most.  Then the others take the largest factor that still
// fits.  They fit beside the drafts they are copied from, so they need not
// be built twice, and what comes after them keeps at least what the drafts
// took; without drafts, or without `lean`, in half of `budget`, every
// count in the largest factor that fits.
WindowRows::Leans WindowRows::choose_leans(const std::vector<TermWords>& words,
                                           std::size_t budget, std::int32_t answered_values,
                                           bool lean) {
  const std::size_t drafts = draft_words_ * sizeof(std::uint64_t);
  const std::size_t room =
      lean && drafts_kept_ && drafts < budget / 2 ? budget - drafts : budget / 2;
  const auto fits = [&](std::size_t words) {
    return words * sizeof(std::uint64_t) + stats_.working <= room;
  };
  const auto words_of = [&](std::int32_t j) -> const TermWords& {
    return words[static_cast<std::size_t>(j)];
  };
  constexpr std::size_t kTop = kFactorCount - 1;
  const std::int32_t answered = lean ? std::clamp(answered_values, 1, terms_) : 1;
  std::size_t kept_words = 0;
  for (std::int32_t j = 2; j <= answered; ++j)
    kept_words += words_of(j).least;
  for (std::int32_t j = answered + 1; j <= terms_; ++j)
    kept_words += words_of(j).by_factor[0];
  std::int32_t leaning_to = answered;
  while (lean && leaning_to < terms_) {
    const TermWords& next = words_of(leaning_to + 1);
    const std::size_t leaning = kept_words - next.by_factor[0] + next.by_factor[kTop];
    if (!fits(leaning))
      break;
    kept_words = leaning;
    ++leaning_to;
  }
  std::size_t uniform = 0;
  for (std::size_t f = 1; f < kFactorCount && leaning_to < terms_; ++f) {
    std::size_t more = 0;
    for (std::int32_t j = leaning_to + 1; j <= terms_; ++j)
      more += words_of(j).by_factor[f] - words_of(j).by_factor[0];
    if (!fits(kept_words + more))
      break;
    uniform = f;
  }
  for (std::int32_t j = leaning_to + 1; j <= terms_; ++j)
    kept_words += words_of(j).by_factor[uniform] - words_of(j).by_factor[0];
  leans_.assign(static_cast<std::size_t>(terms_) + 1, 1);
  for (std::int32_t j = answered + 1; j <= terms_; ++j)
    leans_[static_cast<std::size_t>(j)] = kFactors[j <= leaning_to ? kTop : uniform] * pair_weight(j);
  return {kept_words, kFactors[uniform], leaning_to > answered ? leaning_to : 0};
}

void WindowRows::fill_heads() {
  for (std::size_t at = 0; at + 1 < entries_.size(); ++at) {
    Entry& entry = entries_[at];
    entry.head = entry.begin < entries_[at + 1].begin ? arena_[entry.begin] : 0;
  }
}

// Builds the rows of j = 2..terms_ from the last position back.  Adds up in
// words[j] what row j takes with each factor kFactors[f] and at least.
// Without `keep` it keeps each row in its least form in the drafts while
// they fit `budget`; once they do not, it drops them and lowers terms_
// until the least form of rows 2..terms_ and the build fit, and gives up
// below two values.  With `keep`, it stores the rows in arena_, each in
// the form bitset_lean() gives its count.  Either gives up once a stop is
// requested.
//
// In the column a row is built by merging runs while its sources are runs
// and fewer than kOrRunsPerWord for each word of the window; once either
// source is a bitset, or their runs are many, by a word-wise shifted OR
// over the window, which costs a few passes over its words where a merge
// costs one step a run.  A row built as a bitset stays one in the column while it
// has at least one run per kDense words.
bool WindowRows::pass(const std::vector<std::int32_t>& x, std::size_t budget, bool keep,
                      std::vector<TermWords>& words) {
  constexpr std::int64_t kDense = tuning::kWindowsDense;
  constexpr std::int64_t kOrRunsPerWord = tuning::kWindowsOrRunsPerWord;
  const std::int32_t n = n_, k = k_;
  const std::int64_t m = m_;
  Column below, here;  // columns p + 1 and p
  ValueCounts before(largest_value(x));  // the values of positions 1..p-1
  for (std::int32_t q = 1; q < n; ++q)
    before.add(x[static_cast<std::size_t>(q)]);
  std::size_t working = 0, least_words = 0, work = 0, kept_work = 0;
  std::size_t stored_offset = 0;  // words stored so far, in arena_ or in the drafts
  std::size_t closed_room = 0;    // words left unused at the end of full draft pieces
  std::size_t draft_room = 0, need = 0;
  std::int32_t terms = terms_;
  bool drafting = !keep;

  for (std::int32_t p = n; p >= 1; --p) {
    if (build_step(stop_))
      return false;
    const std::int64_t value = x[static_cast<std::size_t>(p)];
    here.first = std::max(1, k - p + 1);
    if (here.first > terms)  // no row of at most `terms` values from here on
      break;
    here.last = std::min(terms, n - p + 1);
    here.runs.clear();
    here.bits.clear();
    here.rows.clear();
    here.least.clear();
    here.greatest.clear();
    column_first_[static_cast<std::size_t>(p)] = static_cast<std::uint32_t>(entries_.size());
    for (std::int32_t j = here.first; j <= here.last; ++j) {
      if (build_step(stop_))
        return false;
      Column::Row row{here.runs.size(), here.runs.size(), -1};
      here.least.push_back(std::min(below.least_of(j), below.least_of(j - 1) + value));
      here.greatest.push_back(std::max(below.greatest_of(j), below.greatest_of(j - 1) + value));
      const std::int64_t chosen = k - j;  // values already chosen among 1..p-1
      // The window, within the row's own least and greatest sum: the row
      // holds nothing outside them, and its build goes over the window.
      const std::int64_t low = std::max({m - before.greatest(chosen), std::int64_t{0}, here.least.back()});
      const std::int64_t high = std::min(m - before.least(chosen), here.greatest.back());
      // The row's runs (or none, if it is a bitset) and, once known, their
      // number and its least and greatest sum.
      std::size_t run_count = 0;
      std::int64_t first_sum = 0, last_sum = -1;
      if (low <= high) {
        const Column::View same = below.row(j), fewer = below.row(j - 1);
        const std::int64_t window_words = (high - low) / 64 + 1;
        const std::int64_t source_runs =
            (same.runs_end - same.runs_begin) + (fewer.runs_end - fewer.runs_begin);
        if (j >= 2 && (same.base >= 0 || fewer.base >= 0 ||
                       window_words * kOrRunsPerWord <= source_runs)) {
          // The shifted OR, clipped to the window [low, high] at bit 0.
          const std::size_t at = here.bits.size();
          here.bits.resize(at + static_cast<std::size_t>(window_words), 0);
          std::uint64_t* bits = here.bits.data() + at;
          const auto add = [&](const Column::View& source, std::int64_t shift) {
            if (source.base >= 0) {
              or_shifted(bits, window_words, source.bits_begin, source.words,
                         source.base + shift - low);
              return;
            }
            const Packed* r = std::partition_point(source.runs_begin, source.runs_end,
                                                   [&](Packed run) { return high_of(run) + shift < low; });
            for (; r != source.runs_end && low_of(*r) + shift <= high; ++r)
              set_range(bits, std::max(low_of(*r) + shift, low) - low,
                        std::min(high_of(*r) + shift, high) - low);
          };
          add(same, 0);
          add(fewer, value);
          const std::int64_t tail = (high - low + 1) % 64;
          if (tail != 0)
            bits[window_words - 1] &= (std::uint64_t{1} << tail) - 1;
          std::uint64_t carry = 0;
          std::int64_t first_word = -1, last_word = -1;
          for (std::int64_t w = 0; w < window_words; ++w) {
            const std::uint64_t word = bits[w];
            const std::uint64_t starts = word & ~(word << 1 | carry);
            if (starts != 0)
              run_count += static_cast<std::size_t>(bit_count(starts));
            carry = word >> 63;
            if (word != 0) {
              if (first_word < 0)
                first_word = w;
              last_word = w;
            }
          }
          if (run_count != 0) {
            first_sum = low + 64 * first_word + std::countr_zero(bits[first_word]);
            last_sum = low + 64 * last_word + 63 - std::countl_zero(bits[last_word]);
          }
          if (run_count != 0 && window_words <= kDense * static_cast<std::int64_t>(run_count)) {
            row = {at, at + static_cast<std::size_t>(window_words), low};
          } else {
            append_runs(bits, window_words, low, here.runs);
            here.bits.resize(at);
            row.end = here.runs.size();
          }
        } else {
          merge_clipped(same.runs_begin, same.runs_end, fewer.runs_begin, fewer.runs_end, value,
                        low, high, here.runs, j == 1 ? work : kept_work);
          row.end = here.runs.size();
          run_count = row.end - row.begin;
          if (run_count != 0) {
            first_sum = low_of(here.runs[row.begin]);
            last_sum = high_of(here.runs[row.end - 1]);
          }
        }
      }
      here.rows.push_back(row);
      if (j < 2)
        continue;
      // Kept as runs or as a bitset over the row's own span, whichever is
      // smaller.
      std::size_t bitset_words = 0;
      if (run_count != 0)
        bitset_words = static_cast<std::size_t>(last_sum - first_sum) / 64 + 1;
      const std::size_t weight = pair_weight(j);
      TermWords& row_words = words[static_cast<std::size_t>(j)];
      for (std::size_t f = 0; f < kFactorCount; ++f)
        row_words.by_factor[f] +=
            bitset_words < kFactors[f] * weight * run_count ? bitset_words : run_count;
      row_words.least += std::min(bitset_words, run_count);
      least_words += std::min(bitset_words, run_count);
      const bool as_bitset = bitset_words < bitset_lean(j) * run_count;
      ++stats_.rows;
      if (as_bitset) {
        ++stats_.bitset_rows;
        stats_.bitset_words += bitset_words;
      } else {
        stats_.runs += run_count;
      }
      if (!keep && !drafting)  // only counted
        continue;
      // The first pass keeps each row in its least form, the second as its
      // count leans.
      const bool stored_as_bitset = keep ? as_bitset : bitset_words < run_count;
      const std::size_t stored_words = stored_as_bitset ? bitset_words : run_count;
      std::vector<std::uint64_t>* out = &arena_;
      if (!keep) {
        // A draft never moves: it goes into a piece of its own once the
        // current one is full.
        if (drafts_.empty() ||
            drafts_.back().capacity() - drafts_.back().size() < stored_words) {
          const std::size_t previous = drafts_.empty() ? 0 : drafts_.back().capacity();
          if (!drafts_.empty())
            closed_room += drafts_.back().capacity() - drafts_.back().size();
          drafts_.emplace_back();
          drafts_.back().reserve(std::max(
              stored_words, std::clamp<std::size_t>(2 * previous, tuning::kFirstDraftWords, tuning::kMostDraftWords)));
        }
        out = &drafts_.back();
      }
      entries_.push_back({here.least.back(), here.greatest.back(),
                          static_cast<std::uint32_t>(stored_offset),
                          stored_as_bitset ? static_cast<std::int32_t>(first_sum) : -1, 0});
      stored_offset += stored_words;
      if (!stored_as_bitset) {
        if (row.base < 0)
          out->insert(out->end(), here.runs.begin() + static_cast<std::ptrdiff_t>(row.begin),
                      here.runs.begin() + static_cast<std::ptrdiff_t>(row.end));
        else
          append_runs(here.bits.data() + row.begin, static_cast<std::int64_t>(row.end - row.begin),
                      row.base, *out);
        continue;
      }
      const std::size_t first_word = out->size();
      out->resize(first_word + bitset_words, 0);
      std::uint64_t* bits = out->data() + first_word;
      if (row.base >= 0) {
        or_shifted(bits, static_cast<std::int64_t>(bitset_words), here.bits.data() + row.begin,
                   static_cast<std::int64_t>(row.end - row.begin), row.base - first_sum);
      } else {
        for (std::size_t r = row.begin; r < row.end; ++r)
          set_range(bits, low_of(here.runs[r]) - first_sum, high_of(here.runs[r]) - first_sum);
      }
    }
    working = std::max(working, (below.runs.capacity() + here.runs.capacity() +
                                 below.bits.capacity() + here.bits.capacity()) * sizeof(Packed) +
                                    (below.rows.capacity() + here.rows.capacity()) *
                                        sizeof(Column::Row));
    // The drafts' unused room counts too, while the build lasts.
    draft_room = closed_room;
    if (!drafts_.empty())
      draft_room += drafts_.back().capacity() - drafts_.back().size();
    if (!keep) {
      if (work > tuning::kWindowsMostWork)
        return false;
      // What the build takes now: the drafts while it keeps them, else
      // what rows 2..terms will take.
      const auto need_now = [&] {
        return (drafting ? stored_offset + draft_room : least_words) * sizeof(std::uint64_t) +
               working;
      };
      const auto too_much = [&] {
        return least_words > std::numeric_limits<std::uint32_t>::max() ||
               least_words > budget / sizeof(std::uint64_t) || need_now() > budget;
      };
      if (drafting && too_much()) {
        drafts_.clear();
        drafts_.shrink_to_fit();
        drafting = false;
        closed_room = draft_room = 0;
      }
      while (terms >= 2 && too_much()) {
        least_words -= words[static_cast<std::size_t>(terms)].least;
        --terms;
      }
      if (terms < 2)
        return false;
      need = std::max(need, need_now());
    } else {
      need = std::max(need, (stored_offset + draft_room) * sizeof(std::uint64_t) + working);
    }
    std::swap(below, here);
    if (p >= 2)
      before.remove(x[static_cast<std::size_t>(p) - 1]);
  }
  entries_.push_back({0, 0, static_cast<std::uint32_t>(stored_offset), -1, 0});
  stats_.build_peak = need;
  stats_.working = working;
  terms_ = terms;
  drafts_kept_ = drafting;
  least_words_ = least_words;
  draft_words_ = least_words + draft_room;
  return true;
}

// Moves the rows the first pass kept in their least form into arena_, each
// as its count leans: a bitset stays one, runs that the count's lean would
// rather keep as a bitset become one.  The drafts go piece by piece, in the order
// they were written, each freed once it is copied.
void WindowRows::take_drafts() {
  std::size_t piece = 0, in_piece = 0, at = 0;
  for (std::int32_t p = n_; p >= 1; --p) {
    const std::int32_t lo = std::max(2, k_ - p + 1), hi = std::min(terms_, n_ - p + 1);
    for (std::int32_t j = lo; j <= hi; ++j, ++at) {
      const std::size_t size = entries_[at + 1].begin - entries_[at].begin;
      if (size != 0 && in_piece + size > drafts_[piece].size()) {
        drafts_[piece] = std::vector<std::uint64_t>();
        ++piece;
        in_piece = 0;
      }
      const std::uint64_t* draft = drafts_.empty() ? nullptr : drafts_[piece].data() + in_piece;
      in_piece += size;
      const std::size_t begin = arena_.size();
      std::int64_t base = entries_[at].bitset_base;
      ++stats_.rows;
      if (base >= 0) {
        arena_.insert(arena_.end(), draft, draft + size);
        ++stats_.bitset_rows;
        stats_.bitset_words += size;
      } else if (size != 0) {
        const std::int64_t first_sum = low_of(draft[0]);
        const std::size_t bitset_words =
            static_cast<std::size_t>(high_of(draft[size - 1]) - first_sum) / 64 + 1;
        if (bitset_words < bitset_lean(j) * size) {
          base = first_sum;
          arena_.resize(begin + bitset_words, 0);
          for (std::size_t r = 0; r < size; ++r)
            set_range(arena_.data() + begin, low_of(draft[r]) - first_sum,
                      high_of(draft[r]) - first_sum);
          ++stats_.bitset_rows;
          stats_.bitset_words += bitset_words;
        } else {
          arena_.insert(arena_.end(), draft, draft + size);
          stats_.runs += size;
        }
      }
      entries_[at].begin = static_cast<std::uint32_t>(begin);
      entries_[at].bitset_base = static_cast<std::int32_t>(base);
    }
  }
  entries_[at].begin = static_cast<std::uint32_t>(arena_.size());
  entries_[at].bitset_base = -1;
  drafts_.clear();
  drafts_.shrink_to_fit();
}
