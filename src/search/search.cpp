#include "search/search.h"

#include "common/format.h"
#include "search/line_blocks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <optional>
#include <utility>

void write_sum_line(std::string& out, const std::int32_t* pos, std::int32_t k,
                    std::int32_t m) {
  // The walk's own writer, into a line of its own.
  std::vector<char> pieces(static_cast<std::size_t>(k) * 16 + kSlack);
  std::size_t prefix = 0;
  for (std::int32_t i = 1; i < k; ++i)
    prefix = static_cast<std::size_t>(put_piece(pieces.data() + prefix, pos[i]) - pieces.data());
  std::vector<char> lf(prefix + 32 + 2 * kSlack), crlf(prefix + 32 + 2 * kSlack);
  BlockCursor at{lf.data(), crlf.data()};
  at.write_sum_line(pieces.data(), prefix, pos[k], line_target(m));
  out.append(lf.data(), static_cast<std::size_t>(at.lf - lf.data()));
}

namespace {

// The least and the greatest sum of j values of a sample.
struct SumRange {
  std::int64_t least = 0, greatest = 0;
};

// The same from the counts per value.
SumRange sum_range(const std::vector<std::int32_t>& count, std::int64_t j) {
  SumRange range;
  std::int64_t left = j;
  for (std::size_t v = 1; v < count.size() && left > 0; ++v) {
    const std::int64_t take = std::min<std::int64_t>(left, count[v]);
    range.least += take * static_cast<std::int64_t>(v);
    left -= take;
  }
  left = j;
  for (std::size_t v = count.size() - 1; v >= 1 && left > 0; --v) {
    const std::int64_t take = std::min<std::int64_t>(left, count[v]);
    range.greatest += take * static_cast<std::int64_t>(v);
    left -= take;
  }
  return range;
}

// The values of x[1..n] in order: sorted where they are far fewer than
// 1..largest, whose counts would cost more to touch and to go through;
// else counts of at most n, 32 bits, half the pages a count over the values
// touches.
class ValuesInOrder {
 public:
  ValuesInOrder(const std::int32_t* x, std::int32_t n, std::int32_t largest) {
    if (static_cast<std::int64_t>(n) * tuning::kSortedValuesShare <= largest) {
      sorted_.assign(x + 1, x + n + 1);
      std::sort(sorted_.begin(), sorted_.end());
    } else {
      count_.assign(static_cast<std::size_t>(largest) + 1, 0);
      for (std::int32_t p = 1; p <= n; ++p)
        ++count_[static_cast<std::size_t>(x[p])];
    }
  }

  // The least and greatest sum of j values, 0 <= j <= n.
  SumRange range(std::int64_t j) const {
    if (!sorted_.empty()) {
      const auto taken = static_cast<std::ptrdiff_t>(j);
      return {std::accumulate(sorted_.begin(), sorted_.begin() + taken, std::int64_t{0}),
              std::accumulate(sorted_.end() - taken, sorted_.end(), std::int64_t{0})};
    }
    return sum_range(count_, j);
  }
  // The r-th smallest value, 1 <= r <= n.
  std::int64_t nth(std::int64_t r) const {
    if (!sorted_.empty())
      return sorted_[static_cast<std::size_t>(r - 1)];
    std::size_t v = 1;
    for (std::int64_t below = count_[1]; below < r; below += count_[++v]) {
    }
    return static_cast<std::int64_t>(v);
  }
  // How many values lie in [low, high].
  std::int64_t count_within(std::int64_t low, std::int64_t high) const {
    if (!sorted_.empty())
      return std::upper_bound(sorted_.begin(), sorted_.end(), high) -
             std::lower_bound(sorted_.begin(), sorted_.end(), low);
    std::int64_t count = 0;
    for (std::int64_t v = std::max<std::int64_t>(1, low);
         v <= std::min<std::int64_t>(static_cast<std::int64_t>(count_.size()) - 1, high); ++v)
      count += count_[static_cast<std::size_t>(v)];
    return count;
  }
  // How many pairs of positions have values adding up to low..high.
  std::uint64_t pairs_within(std::int64_t low, std::int64_t high) const {
    if (sorted_.empty())
      return PairsBySum::count(count_, low, high);
    return pairs_at_most(high) - pairs_at_most(low - 1);
  }

 private:
  // The pairs adding up to at most `sum`, two fingers over the sorted values.
  std::uint64_t pairs_at_most(std::int64_t sum) const {
    std::uint64_t pairs = 0;
    std::size_t j = sorted_.size();
    for (std::size_t i = 0; i < j; ++i) {
      while (j > i + 1 && sorted_[i] + std::int64_t{sorted_[j - 1]} > sum)
        --j;
      if (j <= i + 1)
        break;
      pairs += j - i - 1;
    }
    return pairs;
  }

  std::vector<std::int32_t> sorted_, count_;
};

// The most bytes a piece "x[%2d] + " of a position among 1..n takes.
std::size_t piece_bytes(std::int32_t n) {
  const std::size_t position_width = std::max<std::size_t>(2, decimal(n).size());
  return 2 + position_width + 1 + 3;
}

}  // namespace

CombinationSearch::CombinationSearch(const std::vector<std::int32_t>& x,
                                     const Parameters& parameters, const SearchOptions& options)
    : sample_(&x),
      line_k_(parameters.k),
      line_m_(parameters.m),
      n_(parameters.n),
      k_(parameters.k),
      m_(parameters.m),
      kept_n_(n_) {
  // A few dozen positions among large values meet in the middle, where
  // the rows of sums would cost more: every k.
  bool halves = false;
  std::size_t halves_bytes = 0;
  if (options.switches.halves && k_ >= 3) {
    const auto largest = *std::max_element(x.begin() + 1, x.begin() + n_ + 1);
    halves = halves_pay(x.data(), n_, k_, m_, largest, options.memory_budget, &halves_bytes);
  }
  // Where a line is every position but a few, the walk chooses those few,
  // which add up to the total less m, and copies each line from the
  // rendering of all the positions.
  if (!halves && options.switches.complement && k_ > n_ - k_ &&
      n_ - k_ <= tuning::kComplementMostValues) {
    std::int64_t total = 0;
    for (std::int32_t p = 1; p <= n_; ++p)
      total += x[static_cast<std::size_t>(p)];
    const std::int64_t rest = total - m_;
    if (rest >= 0 && rest <= std::numeric_limits<std::int32_t>::max()) {
      complement_ = true;
      k_ = n_ - k_;
      m_ = static_cast<std::int32_t>(rest);
    }
  }
  // The walk's own arrays and its blocks of lines come first: with k in the
  // hundreds of thousands they take tens of MiB, which the structures must
  // leave.  The slots are only reserved: the walk fills fewer where it
  // leaves out the positions every line takes.
  const auto slots = static_cast<std::size_t>(k_) + 1;
  slots_.reserve(slots);
  dead_ends_at_.reserve(slots);
  const std::size_t target_size = line_target(line_m_).size;  // " = m\n"
  const std::size_t piece = piece_bytes(n_);
  const std::size_t longest_line = static_cast<std::size_t>(line_k_) * piece - 3 + target_size;
  longest_line_ = longest_line;
  if (complement_) {
    piece_at_.assign(static_cast<std::size_t>(n_) + 2, 0);
    all_pieces_.assign(static_cast<std::size_t>(n_) * piece + kSlack, 0);
    std::size_t at = 0;
    for (std::int32_t p = 1; p <= n_; ++p) {
      piece_at_[static_cast<std::size_t>(p)] = at;
      at = static_cast<std::size_t>(put_piece(all_pieces_.data() + at, p) - all_pieces_.data());
    }
    piece_at_[static_cast<std::size_t>(n_) + 1] = at;
    line_size_ = kSlack;
  } else {
    line_size_ = longest_line +
                 static_cast<std::size_t>(std::min(n_ - k_, tuning::kTightMostLeftOut)) * piece +
                 kSlack;
  }
  // Left uninitialised: the walk writes each piece before a line copies it,
  // so a walk that never starts, or has no term of its own, touches none
  // of its pages.
  line_ = std::make_unique_for_overwrite<char[]>(line_size_);
  // Left uninitialised: what a tight slot writes at once.
  tight_cuts_size_ = 2 * (static_cast<std::size_t>(k_) + tuning::kTightMostLeftOut);
  tight_cuts_ = std::make_unique_for_overwrite<std::uint32_t[]>(tight_cuts_size_);
  // Left uninitialised: a small answer touches only the pages it uses.
  const std::size_t lf_size = tuning::kBlockSize + longest_line + kSlack;
  lf_block_ = std::make_unique_for_overwrite<char[]>(lf_size);
  // A line's CR LF form is one byte longer, and no line is shorter than two
  // bytes: twice the room always holds them.
  crlf_block_ = std::make_unique_for_overwrite<char[]>(2 * lf_size);
  block_bytes_ = 3 * lf_size;

  // Out of what the walk's own leave, as every structure.
  const std::size_t left = options.memory_budget - std::min(options.memory_budget, walk_bytes());
  if (halves && halves_bytes <= left) {
    try {  // a help, not a need
      halves_ = Halves(x.data(), n_, k_, m_);
      hopeless_ = halves_.hopeless();
      pruning_ = Pruning::halves;
    } catch (const std::bad_alloc&) {
      halves_ = Halves();
    }
  }
  if (halves_.empty())
    plan_and_build(x, options);
  if (!hopeless_) {  // a walk that never starts touches none of their pages
    slots_.assign(static_cast<std::size_t>(k_) + 1, Slot{});
    dead_ends_at_.assign(static_cast<std::size_t>(k_) + 1, 0);
  }
  // A second CR LF block, for a report written beside the walk, after all
  // the rest and outside the structures' budget: without it the report is
  // written in turn with the walk, so no run is refused for want of it.
  // Its pages are touched only once a report reads a block while the walk
  // fills the next.
  try {
    crlf_spare_ = std::make_unique_for_overwrite<char[]>(2 * lf_size);
  } catch (const std::bad_alloc&) {
  }
}

// Everything but the halves: the summary, the plan and what it says.
void CombinationSearch::plan_and_build(const std::vector<std::int32_t>& x,
                                       const SearchOptions& options) {
  summarize(x, options);
  const SearchSwitches& on = options.switches;
  // The most exact the switches allow, until the build says what fits.
  pruning_ = on.table     ? Pruning::reach_table
             : on.windows ? Pruning::windows
             : on.edges   ? Pruning::edges
                          : Pruning::sum_bounds;
  SampleSummary summary;
  summary.n = kept_n_;
  summary.k = k_;
  summary.m = m_;
  summary.largest_value = largest_value_;
  summary.table_near_end = table_near_end_;
  summary.walk_bytes = walk_bytes();
  summary.kept_bytes = 2 * kept_values_.capacity() * sizeof(std::int32_t);
  summary.pairs = pair_count_;
  summary.pair_low = pair_low_;
  summary.pair_high = pair_high_;
  summary.pair_askers = pair_askers_;
  // Three terms on the pairs alone need neither table counted: the plan
  // says so before it reads their sizes.
  plan_ = make_plan(summary, options);
  const bool pairs_alone = plan_.attempt_count > 0 && plan_.attempts[0] == RowsAttempt::pairs;
  if (!hopeless_ && k_ >= 2 && on.last_starts && !pairs_alone) {
    summary.few_starts_counts =
        LastStarts::fitting_counts(*sample_, kept_n_, k_, m_, tuning::kStartsMostWork,
                                   tuning::kStartsMostBytes, &summary.few_starts_bytes,
                                   &summary.few_starts_work);
  }
  if (!hopeless_ && k_ >= 3 && on.table && !pairs_alone) {
    // Counted only as far as the table could be taken: beyond its share
    // of the budget where it is taken near either end, or the windows are
    // not built beside the walk.
    const bool anywhere = !(on.beside && on.windows) || (on.table_near_ends && table_near_end_);
    std::size_t most =
        anywhere ? options.memory_budget : options.memory_budget / tuning::kQuickTableShare;
    // Where the small table holds every count the walk asks, the table is
    // wanted only if it is quicker to build: counted only as far as that,
    // which a band record a row already passes where the small table's
    // steps are few (then the count stops before its pass over every
    // position).
    if (summary.few_starts_counts >= k_ - 1)
      most = std::min(most, summary.few_starts_work / tuning::kTableWordSteps *
                                sizeof(std::uint64_t));
    try {  // the count's own memory is a help too
      const ReachTable::Size table =
          ReachTable::size_for(*sample_, kept_n_, k_, m_, most, on.bands);
      summary.table_bytes = table.bytes;
      summary.table_whole = !table.in_bands;
    } catch (const std::bad_alloc&) {
    }
    // Held to a few milliseconds of word steps, the small table may fall
    // short of a count the walk asks, and the table or the rows beside the
    // walk come in its place: with three terms, say, 30 MB of table for
    // the one row the first slot asks.  The small table of every count is
    // taken where its steps are fewer than what a word of that table costs
    // (kTableWordSteps), its whole share where it is not counted.
    if (on.last_starts && summary.few_starts_counts < k_ - 1) {
      std::size_t table_bytes = summary.table_bytes;
      if (table_bytes == 0 || table_bytes == std::numeric_limits<std::size_t>::max())
        table_bytes = most;  // not counted, or past its share
      const std::size_t steps = std::max(
          tuning::kStartsMostWork,
          table_bytes / sizeof(std::uint64_t) * tuning::kTableWordSteps);
      std::size_t bytes = 0, work = 0;
      const std::int32_t counts = LastStarts::fitting_counts(
          *sample_, kept_n_, k_, m_, steps, tuning::kStartsMostBytes, &bytes, &work);
      if (counts >= k_ - 1) {
        summary.few_starts_counts = counts;
        summary.few_starts_bytes = bytes;
        summary.few_starts_work = work;
      }
    }
  }
  if (!pairs_alone)
    plan_ = make_plan(summary, options);
  if (!hopeless_ && k_ >= 2)
    build();
}

// Whether any k values make m, and which positions can be in a line: a
// position whose value leaves a rest that no k - 1 others can make is in
// none.  And which must be: one whose value leaves the others too little
// (too much) to make m without it is in every line, since without it the
// least (greatest) sum of k takes the (k+1)-th smallest (greatest) value
// in its place.  Where those two kinds are many, the walk goes over the
// others only, names them by their own positions, and renders the
// positions in every line around them: each such line is the same lines'
// choice of the others, and in the same order.
void CombinationSearch::summarize(const std::vector<std::int32_t>& x,
                                  const SearchOptions& options) {
  if (k_ < 2)  // one value needs nothing but a pass over the positions
    return;
  const std::int32_t largest = *std::max_element(x.begin() + 1, x.end());
  ValuesInOrder values(x.data(), n_, largest);
  const SumRange all = values.range(k_);
  if (m_ < all.least || m_ > all.greatest) {
    hopeless_ = true;
    return;
  }
  // How near m lies to either end of a range of sums: near enough for the
  // edges to come first, and for the table to be taken wherever it fits.
  const auto near_ends = [&](const SumRange& range) {
    const std::int64_t away = std::min(m_ - range.least, range.greatest - m_);
    const std::int64_t span = range.greatest - range.least;
    near_an_end_ = away * tuning::kEdgesNearShare <= span;
    table_near_end_ = away * 5 <= tuning::kTableNearFifths * span;
  };
  near_ends(all);
  const SumRange others = values.range(k_ - 1);
  const std::int64_t low = m_ - others.greatest, high = m_ - others.least;
  // In every line: values below every_below or above every_above.  (The
  // walk of the complement renders its lines from every position, and
  // leaves none out.)
  std::int64_t every_below = 0, every_above = std::int64_t{largest} + 1;
  if (options.switches.every_line && !complement_ && k_ < n_) {
    every_below = values.nth(k_ + 1) - (m_ - all.least);
    every_above = values.nth(n_ - k_) + (all.greatest - m_);
  }
  std::int32_t kept = 0, every = 0, every_kept = 0;
  std::int64_t every_sum = 0;
  for (std::int32_t p = 1; p <= n_; ++p) {
    const std::int32_t v = x[static_cast<std::size_t>(p)];
    const bool in_some = low <= v && v <= high;
    const bool in_every = v < every_below || v > every_above;
    kept += in_some;
    every += in_every;
    every_kept += in_every && in_some;
    every_sum += in_every ? v : 0;
  }
  // A position in every line that can be in none: no line at all.
  if (kept < k_ || every > k_ || every_kept < every || every_sum > m_) {
    hopeless_ = true;
    return;
  }
  // Worth it when it leaves many out: the walk then names each position
  // through a table, which costs a look-up per piece.
  if (options.switches.kept && kept - every <= n_ / tuning::kKeptShare)
    leave_out(x, low, high, every_below, every_above, kept - every, every);
  if (k_ < 2) {  // nothing to build: no choice, or a pass for one value
    hopeless_ = k_ == 0 && m_ != 0;
    return;
  }
  const auto [least_at, largest_at] =
      std::minmax_element(sample_->begin() + 1, sample_->begin() + kept_n_ + 1);
  least_value_ = *least_at;
  largest_value_ = *largest_at;
  // The values of the walk's sample in order: those above, unless positions
  // were left out (then taken once, where asked).
  std::optional<ValuesInOrder> own;
  const auto walked = [&]() -> const ValuesInOrder& {
    if (sample_ == &x)
      return values;
    if (!own)
      own.emplace(sample_->data(), kept_n_, largest_value_);
    return *own;
  };
  // Its range is the walk's where it leaves out positions every line takes.
  if (sample_ != &x && every > 0)
    near_ends(walked().range(k_));
  // The rests the last two slots may be asked for: m less what k - 2 values
  // of the walk's sample add up to, and what two of its values can make.
  // The pairs pay for three to a few terms only.
  if (options.switches.pairs && k_ >= 3 && k_ <= tuning::kPairsMostTerms) {
    const SumRange before = walked().range(k_ - 2);
    pair_low_ = std::max<std::int64_t>(m_ - before.greatest, 2 * std::int64_t{least_value_});
    pair_high_ = std::min<std::int64_t>(m_ - before.least, 2 * std::int64_t{largest_value_});
    // With three terms the rests asked are m less one value each: the
    // positions whose values ask for the pairs' sums.
    if (k_ == 3 && pair_low_ <= pair_high_)
      pair_askers_ = walked().count_within(m_ - pair_high_, m_ - pair_low_);
    // Counted only where the plan may keep them.
    if (pair_low_ <= pair_high_ && pairs_make_lines(pair_askers_, pair_high_ - pair_low_ + 1))
      pair_count_ = walked().pairs_within(pair_low_, pair_high_);
  }
}

// The walk's sample made of the `free` positions with values in
// [low, high] that not every line takes; the `every` ones every line takes
// (below every_below or above every_above) come out of k and m, and are
// rendered for the lines.  A help, not a need: without the memory the walk
// goes over every position.
void CombinationSearch::leave_out(const std::vector<std::int32_t>& x, std::int64_t low,
                                  std::int64_t high, std::int64_t every_below,
                                  std::int64_t every_above, std::int32_t free,
                                  std::int32_t every) {
  const std::size_t piece = piece_bytes(n_);
  try {
    kept_values_.reserve(static_cast<std::size_t>(free) + 1);
    kept_positions_.reserve(static_cast<std::size_t>(free) + 1);
    kept_values_.push_back(0);
    kept_positions_.push_back(0);
    if (every > 0) {
      every_pieces_.resize(static_cast<std::size_t>(every) * piece + kSlack);
      every_at_.reserve(static_cast<std::size_t>(every) + 1);
      every_at_.push_back(0);
      every_before_.reserve(static_cast<std::size_t>(free) + 2);
      every_before_.push_back(0);
    }
    std::int64_t every_sum = 0;
    for (std::int32_t p = 1; p <= n_; ++p) {
      const std::int32_t v = x[static_cast<std::size_t>(p)];
      if (v < every_below || v > every_above) {
        char* const at = every_pieces_.data() + every_at_.back();
        every_at_.push_back(static_cast<std::size_t>(put_piece(at, p) - every_pieces_.data()));
        every_sum += v;
      } else if (low <= v && v <= high) {
        kept_values_.push_back(v);
        kept_positions_.push_back(p);
        if (every > 0)
          every_before_.push_back(static_cast<std::int32_t>(every_at_.size()) - 1);
      }
    }
    if (every > 0)
      every_before_.push_back(every);
    sample_ = &kept_values_;
    kept_n_ = free;
    k_ -= every;
    m_ -= static_cast<std::int32_t>(every_sum);
  } catch (const std::bad_alloc&) {
    kept_values_ = {};
    kept_positions_ = {};
    every_pieces_ = {};
    every_at_ = {};
    every_before_ = {};
  }
}

// What the plan says, in its order.  The helpers are helps, not needs: one
// that finds no memory is left out.  Of the exact rows the first attempt
// that is built is taken; the last always is.
void CombinationSearch::build() {
  const std::vector<std::int32_t>& x = *sample_;
  const std::int32_t n = kept_n_;
  // What the walk must have comes first: the last positions and, where the
  // rows may be the bounds, the tree that stands in for the wavelet matrix.
  // The helpers get only what these leave.
  last_ = LastPositions(x, n, largest_value_);
  if (k_ >= 3)
    tree_.emplace(largest_value_);
  try {
    if (plan_.pyramid)
      pyramid_.emplace(x, n);
    if (plan_.by_value)
      by_value_ = ValuePositions(x, n, largest_value_, plan_.switches.single_values);
    if (plan_.pairs && !by_value_.empty())
      pairs_ = PairsBySum(x, n, largest_value_, by_value_, pair_low_, pair_high_);
    if (plan_.pair_starts && !by_value_.empty())
      pair_starts_ = PairStarts(n, largest_value_);
  } catch (const std::bad_alloc&) {
    pairs_ = PairsBySum();
    pair_starts_ = PairStarts();
  }
  try {
    if (plan_.dead_ends_room > 0)
      dead_ends_ = DeadEnds(plan_.dead_ends_room);
  } catch (const std::bad_alloc&) {
    dead_ends_ = DeadEnds();
  }
  try {  // asked only where the wavelet matrix comes
    if (plan_.near_ends && pyramid_ && !by_value_.empty())
      near_ends_ = NearEnds(x.data(), n, largest_value_, *pyramid_, last_, by_value_);
  } catch (const std::bad_alloc&) {
    near_ends_ = NearEnds();
  }
  // The small table of last starts is read off the full table where that
  // comes first: a pass over its rows, where the build of its own goes
  // over every sum up to the top of each count.
  // It pays only for an answer of some size: the walk reads it once its
  // lines take a share of its bytes (see walk_with), the table answering
  // alone until then.
  const bool table_first = plan_.attempt_count > 0 && plan_.attempts[0] == RowsAttempt::table;
  if (plan_.few_starts && !table_first)
    take_few_starts();
  for (std::int32_t a = 0; a < plan_.attempt_count; ++a)
    if (take_rows(plan_.attempts[static_cast<std::size_t>(a)])) {
      if (plan_.few_starts && table_first) {
        if (plan_.switches.later_starts && pruning_ == Pruning::reach_table && !reach_.empty())
          starts_later_ = true;
        else
          take_few_starts();
      }
      return;
    }
}

// The small table read off the table for the walk that asked for it.
const LastStarts* CombinationSearch::read_starts_later(void* search) {
  auto* const self = static_cast<CombinationSearch*>(search);
  self->starts_later_ = false;
  self->take_few_starts();
  return self->starts_.most_values() > 0 ? &self->starts_ : nullptr;
}

LastStarts::Shortcuts CombinationSearch::starts_shortcuts() const {
  LastStarts::Shortcuts shortcuts;
  shortcuts.asked_first = plan_.switches.asked_starts;
  shortcuts.asked_second = plan_.switches.asked_second;
  shortcuts.by_sums = plan_.switches.starts_by_sums;
  return shortcuts;
}

// A help, not a need.
void CombinationSearch::take_few_starts() {
  const std::vector<std::int32_t>& x = *sample_;
  try {
    if (pruning_ == Pruning::reach_table && !reach_.empty()) {
      // As many counts as fit its bytes: their cost here is the rows'.
      const std::int32_t counts = LastStarts::counts_within(
          x, kept_n_, k_, tuning::kStartsMostCounts, m_, starts_off_table_bytes());
      if (counts > 0)
        starts_.build_from_table(reach_, x, kept_n_, k_, counts, m_);
    } else {
      starts_ =
          LastStarts(x, kept_n_, k_, plan_.few_starts_counts, m_, nullptr, 1, starts_shortcuts());
    }
  } catch (const std::bad_alloc&) {
    starts_ = LastStarts();
  }
}

RowsBuilder::Job CombinationSearch::rows_job() const {
  RowsBuilder::Job job;
  job.x = sample_;
  job.n = kept_n_;
  job.k = k_;
  job.m = m_;
  job.most_window_values = plan_.most_window_values;
  job.windows = plan_.switches.windows;
  job.lean_rows = plan_.switches.lean;
  job.last_starts = plan_.switches.last_starts;
  job.last_rows = plan_.switches.last_rows;
  job.starts_shortcuts = starts_shortcuts();
  job.all_starts_bytes = plan_.all_starts_bytes;
  return job;
}

bool CombinationSearch::take_rows(RowsAttempt attempt) {
  const std::size_t budget = plan_.rows_budget;
  switch (attempt) {
    case RowsAttempt::pairs:
      pruning_ = Pruning::pairs;
      return true;
    case RowsAttempt::starts:  // taken before, if it could be
      if (starts_.most_values() < k_ - 1)
        return false;
      pruning_ = Pruning::reach_table;
      return true;
    case RowsAttempt::table:
      try {
        reach_ = ReachTable(*sample_, kept_n_, k_, m_, !plan_.table_whole,
                            plan_.switches.half_table);
        pruning_ = Pruning::reach_table;
        return true;
      } catch (const std::bad_alloc&) {
        reach_ = ReachTable();
        return false;
      }
    case RowsAttempt::beside: {
      // The walk starts with the sum bounds; the edges serve it once they
      // are ready, and the windows after them.
      start_sum_bounds();
      RowsBuilder::Job job = rows_job();
      job.budget = plan_.beside_budget;
      job.edges_budget = plan_.beside_edges_budget;
      job.few_values = starts_.most_values();
      job.near_an_end = near_an_end_ || !plan_.switches.starts_first;
      job.yields = plan_.switches.beside_yields && usable_processors() < 2;
      builder_.start(job);
      pruning_ = Pruning::windows;
      return true;
    }
    case RowsAttempt::windows_whole:
    case RowsAttempt::windows: {
      const RowsBuilder::Job job = rows_job();
      if (!builder_.build_windows(job, budget, attempt == RowsAttempt::windows_whole,
                                  starts_.most_values()))
        return false;
      // Above their J values the walk takes the edges in what they left, or
      // the sum bounds; then the last starts of every count.
      pruning_ = Pruning::windows;
      const std::size_t windows = builder_.windows().bytes();
      if (builder_.windows().most_values() < k_)
        take_bounds(budget - std::min(budget, windows));
      const std::size_t used = windows + builder_.edges().bytes();
      builder_.build_all_starts(job, budget - std::min(budget, used), starts_.most_values());
      return true;
    }
    case RowsAttempt::edges:
      pruning_ = take_bounds(budget) ? Pruning::edges : Pruning::sum_bounds;
      return true;
  }
  return false;
}

// The edges if they fit `budget`, else the sum bounds; says which.  Edges
// of the last positions only come with the sum bounds for the others: the
// edges leave room for them.
bool CombinationSearch::take_bounds(std::size_t budget) {
  const bool built =
      plan_.switches.edges &&
      builder_.build_edges(rows_job(), budget - std::min(budget, plan_.sum_bounds_bytes));
  if (!built || builder_.edges().first_position() > 1)
    start_sum_bounds();
  return built;
}

// The sum bounds: the wavelet matrix where the plan gives it room, else the
// tree of the values of positions cursor_..n, which takes O(max) but must
// follow the walk.
void CombinationSearch::start_sum_bounds() {
  const std::vector<std::int32_t>& x = *sample_;
  try {  // a help, not a need
    memo_ = BoundsMemo(plan_.memo_entries, k_);
  } catch (const std::bad_alloc&) {
    memo_ = BoundsMemo();
  }
  if (plan_.wavelet) {
    try {
      wavelet_.emplace(x, kept_n_, largest_value_);
    } catch (const std::bad_alloc&) {
      wavelet_.reset();
    }
  }
  if (wavelet_) {
    tree_.reset();
    try {  // a help, not a need
      if (!memo_.empty() && plan_.follow)
        memo_.follow(x.data(), kept_n_, *wavelet_, last_, by_value_, largest_value_);
    } catch (const std::bad_alloc&) {
    }
    return;
  }
  if (!tree_)
    tree_.emplace(largest_value_);
  tree_->add_all(x, 1, kept_n_);
  cursor_ = 1;
}

Pruning CombinationSearch::pruning() const {
  builder_.wait();
  if (pruning_ == Pruning::windows && builder_.started() && !builder_.windows_built())
    return builder_.edges_built() ? Pruning::edges : Pruning::sum_bounds;
  return pruning_;
}

std::size_t CombinationSearch::walk_bytes() const {
  return block_bytes_ + tight_cuts_size_ * sizeof(std::uint32_t) + line_size_ +
         slots_.capacity() * sizeof(Slot) + dead_ends_at_.capacity() * sizeof(std::uint64_t) +
         all_pieces_.size() + piece_at_.size() * sizeof(std::size_t) + every_pieces_.size() +
         every_at_.size() * sizeof(std::size_t) + every_before_.size() * sizeof(std::int32_t);
}

SearchMemory CombinationSearch::memory() const {
  builder_.wait();
  SearchMemory memory;
  memory.reach_table = reach_.bytes();
  memory.windows = builder_.windows().bytes();
  memory.windows_build_peak = builder_.windows().stats().build_peak;
  memory.edges = builder_.edges().bytes();
  memory.sum_bounds =
      (tree_ ? tree_->bytes() : wavelet_ ? wavelet_->bytes() : 0) + memo_.bytes();
  memory.last_positions = last_.bytes();
  memory.last_starts =
      starts_.bytes() + builder_.few_starts().bytes() + builder_.more_starts().bytes();
  memory.all_last_starts = builder_.starts().bytes();
  memory.value_positions = by_value_.bytes() + pairs_.bytes() + pair_starts_.bytes();
  memory.dead_ends = dead_ends_.bytes();
  memory.near_ends = near_ends_.bytes();
  memory.pyramid = pyramid_ ? pyramid_->bytes() : 0;
  memory.kept = (kept_values_.capacity() + kept_positions_.capacity()) * sizeof(std::int32_t);
  memory.lines = walk_bytes();
  memory.halves = halves_.bytes();
  return memory;
}

template <Exactness kind>
WalkResult CombinationSearch::walk_with(std::span<SumLineStream* const> outputs,
                                        bool line_by_line) {
  typename RowsOracle<kind>::Parts parts;
  parts.x = sample_->data();
  parts.n = kept_n_;
  parts.k = k_;
  parts.least_value = least_value_;
  parts.largest_value = largest_value_;
  parts.table = &reach_;
  parts.last = &last_;
  parts.starts = &starts_;
  parts.wavelet = wavelet_ ? &*wavelet_ : nullptr;
  parts.tree = tree_ ? &*tree_ : nullptr;
  parts.cursor = cursor_;
  parts.memo = memo_.empty() ? nullptr : &memo_;
  parts.dead_ends = dead_ends_.empty() ? nullptr : &dead_ends_;
  parts.near_ends = near_ends_.empty() || !wavelet_ ? nullptr : &near_ends_;
  parts.switches = plan_.switches;
  if (!builder_.started()) {  // all there is, is there now
    const RowsBuilder::Published now = builder_.poll();
    parts.edges = now.edges;
    parts.windows = now.windows;
    if (now.starts != nullptr)
      parts.starts = now.starts;
  }
  RowsOracle<kind> rows(parts);

  WalkInput in;
  in.x = sample_->data();
  in.named = kept_positions_.empty() ? nullptr : kept_positions_.data();
  in.n = kept_n_;
  in.k = k_;
  in.m = m_;
  in.least_value = least_value_;
  in.largest_value = largest_value_;
  for (Slot& slot : slots_)
    slot.dead_ends = 0;
  in.slots = slots_.data();
  in.line = line_.get();
  in.tight_cuts = plan_.switches.at_once ? tight_cuts_.get() : nullptr;
  in.forced_runs = plan_.switches.forced;
  in.lf_block = lf_block_.get();
  in.crlf_block = crlf_block_.get();
  in.crlf_spare = crlf_spare_.get();
  in.target = line_target(line_m_);
  if (!every_before_.empty()) {
    in.every_pieces = every_pieces_.data();
    in.every_at = every_at_.data();
    in.every_before = every_before_.data();
  }
  if (complement_) {
    in.all_pieces = all_pieces_.data();
    in.piece_at = piece_at_.data();
    in.all_n = n_;
  }
  in.last = &last_;
  in.by_value = by_value_.empty() ? nullptr : &by_value_;
  in.pairs = pairs_.empty() ? nullptr : &pairs_;
  in.pair_starts = pair_starts_.empty() ? nullptr : &pair_starts_;
  in.pyramid = pyramid_ ? &*pyramid_ : nullptr;
  in.builder = builder_.started() ? &builder_ : nullptr;
  in.halves = halves_.empty() ? nullptr : &halves_;
  if (starts_later_) {
    // Once the lines out take a share of the small table's bytes (at most
    // what the read-off may take).
    in.read_starts = &read_starts_later;
    in.starts_context = this;
    in.starts_after_lines =
        starts_off_table_bytes() / tuning::kStartsLaterShare / longest_line_ + 1;
  }
  WalkResult result = walk(in, rows, outputs, line_by_line);
  cursor_ = rows.cursor();
  result.skipped = rows.skipped();
  return result;
}

SearchCounts CombinationSearch::run(std::span<SumLineStream* const> outputs,
                                    bool line_by_line) {
  SearchCounts counts;
  if (!hopeless_) {
    WalkResult result;
    switch (pruning_) {
      case Pruning::reach_table:
      case Pruning::halves:
      case Pruning::pairs:  // the table's walk, with no table
        result = walk_with<Exactness::table>(outputs, line_by_line);
        break;
      case Pruning::windows:
        result = walk_with<Exactness::windows>(outputs, line_by_line);
        break;
      case Pruning::edges:
      case Pruning::sum_bounds:
        result = walk_with<Exactness::bounds>(outputs, line_by_line);
        break;
    }
    counts.found = result.found;
    counts.stopped = result.stopped;
    counts.dead_ends = result.dead_ends;
    counts.exact_dead_ends = result.exact_dead_ends;
    counts.dead_ends_skipped = result.skipped;
    for (std::size_t s = 0; s < slots_.size(); ++s)
      dead_ends_at_[s] = slots_[s].dead_ends;
  }
  // A build beside that has not ended is of no more use.
  builder_.stop();
  return counts;
}
