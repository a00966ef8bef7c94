#include "search/walk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace {

// The walk over slots[1..k].  Slot i never exceeds its top: the ceiling
// n - k + i, or, where the last starts answer its values, the last
// position from which they make the rest, which the look-up that entered
// the slot found.  rest = m - slots[i-1].partial, to be made by the
// j = k - i + 1 values still to choose.
//   1. [Start.]  i = 1, p = 1, top = n - k + 1.  (k = 1 is done apart:
//      every position that holds m.)
//   2. [Last two slots.]  If i = k - 1: unless no two values among p..n
//      make the rest, take each position p' in p..top whose value leaves a
//      rest that some later position holds, skipping runs of values too
//      large or too small for that, and write the sum line of every later
//      position holding the value left.  (Where the pairs by sum hold the
//      rest, their lines are read off them; else, where the words of values
//      are fewer than the positions, the positions that start a pair are
//      marked by value first.)  Go to 5.
//   3. [Next position.]  If p is above the top, or j values among p..n
//      cannot make the rest, the slot is done: go to 5.  (A slot just
//      entered was checked by the step that entered it.)  Otherwise advance
//      p to the first position after which j - 1 values can make the rest
//      less x[p], skipping runs of values that leave less than the least or
//      more than the greatest sum of j - 1 values; none up to the top: go
//      to 5.
//      A tight slot, whose rest is the least (greatest) sum that j values
//      among p..n make, takes the first position holding a value below
//      (above) v, or a copy of v while copies are needed; back from a copy,
//      the next such position while enough copies come after it, and back
//      from any other value it is done.  Where it needs every copy of v
//      left, or none, the slots left have no choice: it writes their line
//      at once and is done; where it places some copies, few enough left
//      out, it writes every line of them at once.  (A slot is marked tight
//      when it is entered, where the wavelet matrix is there; the tight
//      slots below inherit v and the copies left.)
//      A slot whose rest is within the near ends' width of an end is near
//      it: values too far beyond the threshold for any line below are passed
//      over, and a value every line below takes is taken with nothing
//      looked up; back from it the slot is done.  Among the values near
//      the threshold it steps as any slot.
//   4. [Enter.]  Put p in slot i; the next slot's top is the ceiling, or
//      the last start step 3 found; i = i + 1, p = p + 1; go to 2.
//   5. [Back.]  If i = 1 the search is over.  Otherwise i = i - 1,
//      p = pos[i] + 1; go to 3.  (Rows built beside the walk are taken
//      here once they are published; last starts of more counts too, and
//      then the tops of the open slots are lowered to what they say.)
// With exact rows, step 3 finds a position whenever the slot is not done
// and step 2 takes only positions that lead to a line, so every branch
// entered ends in a sum line; with the edges or the sum bounds one may
// come to nothing.  Step 5 counts those (a slot left with no line found
// since it was entered) as dead ends and tells the rows, which then do not
// let the same state in again where they only say maybe.
//
// The line is kept slot by slot: slot i's piece "x[%2d] + " is rendered
// when the slot is entered and ends at its line_end.  A sum line is that
// prefix and the last piece "x[%2d] = m\n", put straight into the blocks,
// once ended by LF and once by CR LF.
//
// Where the walk leaves out the positions every line takes (kEvery), each
// piece is rendered after those between it and the piece before, and each
// line ends with those after its last.
template <Exactness kind, bool kComplement, bool kEvery>
class Walker {
 public:
  Walker(const WalkInput& in, RowsOracle<kind>& rows, std::span<SumLineStream* const> outputs,
         bool line_by_line)
      : in_(in),
        rows_(rows),
        outputs_(outputs),
        line_by_line_(line_by_line),
        block_{in.lf_block, in.crlf_block},
        crlf_block_(in.crlf_block),
        crlf_spare_(in.crlf_spare),
        later_starts_pending_(in.read_starts != nullptr) {
    if (in.builder != nullptr) {
      rows_pending_ = starts_pending_ = few_starts_pending_ = more_starts_pending_ = true;
      take_published(0);
    }
    exact_values_ = rows.exact_values();
  }

  WalkResult run() {
    if constexpr (kComplement) {
      if (in_.k == 0) {  // every position: the one line, if the total is m
        if (in_.m == 0)
          write_complement_line(0);
      } else if (in_.k == 1)
        write_last_complement(1, in_.m);
      else
        walk_complement();
    } else {
      if (in_.k == 0)  // the positions every line takes are the line
        write_every_line();
      else if (in_.k == 1)
        write_last(1, in_.m, 0);
      else
        walk_slots();
    }
    return finish();
  }

  // The lines of the halves, which take the walk's place.
  WalkResult run_halves() {
    walk_halves();
    return finish();
  }

 private:
  // The last block passed on, and what the walk found.
  WalkResult finish() {
    if (open_ && block_.lf != in_.lf_block)
      flush(block_);
    // The blocks are the search's: no output reads them after the walk.
    for (SumLineStream* output : outputs_)
      output->finish_reading();
    WalkResult result;
    result.found = found_;
    result.stopped = !open_;
    // Slot s was entered where k - s values among the later positions could
    // make the rest: exact rows answered that for k - s up to the exact
    // values at the start.
    for (std::int32_t s = 1; s <= in_.k; ++s) {
      result.dead_ends += in_.slots[s].dead_ends;
      if (in_.k - s <= exact_values_)
        result.exact_dead_ends += in_.slots[s].dead_ends;
    }
    return result;
  }

  void walk_slots() {
    const std::int32_t n = in_.n, k = in_.k;
    Slot* const slots = in_.slots;
    std::int32_t i = 1, p = 1;  // step 1
    slots[0].partial = 0;
    slots[0].line_end = 0;
    slots[0].pos = 0;
    slots[1].top = n - k + 1;
    slots[1].tight = {};
    mark_tight(1, 1, k, in_.m);
    // Set when slot i has just been entered: the step that entered it
    // checked that j values among p..n make the rest.  A tight rest from
    // the start needs nothing checked, a rest near an end one look.
    bool entered = slots[1].tight.kind == TightEnd::low || slots[1].tight.kind == TightEnd::high;
    if (slots[1].tight.kind >= TightEnd::near_low) {
      if (!rows_.can_make(1, k, in_.m))
        return;
      entered = true;
    }
    for (;;) {
      std::int32_t chosen = 0;  // the position step 4 puts in slot i, if any
      // With the full table no slot is tight, and its walk, the quickest,
      // keeps its steps in one loop.
      if (i == k - 1)
        last_two_slots(i, p, entered);
      else if (kind == Exactness::table || slots[i].tight.kind == TightEnd::none)
        chosen = next_position(i, p, entered);
      else if constexpr (kind != Exactness::table) {
        if (slots[i].tight.kind >= TightEnd::near_low)
          chosen = next_near_position(i, p, entered);
        else
          chosen = next_tight_position(i, p, entered);
      }
      if (chosen != 0) {
        enter(i, chosen);
        ++i;
        p = chosen + 1;
        entered = true;
        continue;
      }
      if (!open_ || i == 1)
        break;
      --i;
      back(i);
      p = slots[i].pos + 1;
      entered = false;
    }
  }

  // The lines of the halves (see halves.h): for each choice of the first
  // half that a group completes, in their order, its pieces and then each
  // choice of its group.  Each choice of a group shares the pieces of its
  // positions above the first bit in which it differs from the one before;
  // those after are rendered again.
  void walk_halves() {
    const Halves& halves = *in_.halves;
    const std::int32_t h = halves.first_half(), n = in_.n;
    char* const line = in_.line;
    const bool each_line = line_by_line_;
    const LineTarget tail = in_.target;
    const char* const lf_start = in_.lf_block;
    const auto passed_on = [&](BlockCursor& at) {
      ++found_;
      if (each_line || at.lf - lf_start >= static_cast<std::ptrdiff_t>(tuning::kBlockSize))
        at = flush(at);
      return open_;
    };
    // ends[t]: where the line ends after the first half's pieces and t of
    // the second's.
    std::array<std::size_t, Halves::kMostSecondPositions + 1> ends;
    BlockCursor at = block_;
    for (const Halves::First& first : halves.firsts()) {
      std::size_t end = 0, before_last = 0;
      std::int32_t last = 0;
      for (std::uint32_t bits = first.mask; bits != 0;) {
        const int bit = 31 - std::countl_zero(bits);
        bits ^= std::uint32_t{1} << bit;
        last = h - bit;
        before_last = end;
        end = static_cast<std::size_t>(put_piece(line + end, name(last)) - line);
      }
      if (halves.choice(first.begin) == 0) {  // the first half's choice is the line
        at.write_sum_line(line, before_last, name(last), tail);
        if (!passed_on(at))
          break;
        continue;
      }
      ends[0] = end;
      std::uint32_t before = 0;
      for (std::uint32_t i = first.begin; i < first.begin + first.size; ++i) {
        const std::uint32_t mask = halves.choice(i);
        std::uint32_t unshared = mask;
        std::size_t t = 0;
        if (before != 0) {
          const int differs = 31 - std::countl_zero(mask ^ before);
          unshared = mask & ((std::uint32_t{1} << (differs + 1)) - 1);
          t = static_cast<std::size_t>(bits_set(mask >> (differs + 1)));
        }
        before = mask;
        for (; (unshared & (unshared - 1)) != 0; ++t) {
          const int bit = 31 - std::countl_zero(unshared);
          unshared ^= std::uint32_t{1} << bit;
          ends[t + 1] =
              static_cast<std::size_t>(put_piece(line + ends[t], name(n - bit)) - line);
        }
        at.write_sum_line(line, ends[t], name(n - std::countr_zero(unshared)), tail);
        if (!passed_on(at))
          break;
      }
      if (!open_)
        break;
    }
    block_ = at;
  }

  // The complement's walk: the same steps, each slot going down from its
  // top to just above the slot before it, so that the complements come in
  // descending lexicographic order and the lines they leave in ascending.
  void walk_complement() {
    const std::int32_t n = in_.n, k = in_.k;
    Slot* const slots = in_.slots;
    std::int32_t i = 1;
    slots[0].partial = 0;
    slots[0].pos = 0;
    slots[1].top = n - k + 1;
    std::int32_t p = slots[1].top;
    bool entered = false;
    for (;;) {
      std::int32_t chosen = 0;
      if (i == k - 1)
        last_two_complement(i, p, entered);
      else
        chosen = next_position_complement(i, p, entered);
      if (chosen != 0) {
        enter(i, chosen);
        ++i;
        p = slots[i].top;
        entered = true;
        continue;
      }
      if (!open_ || i == 1)
        break;
      --i;
      back(i);
      p = slots[i].pos - 1;
      entered = false;
    }
  }

  // Step 3 going down: the position to enter, or 0 when the slot is done.
  // The bounds hold for every position from the slot's floor on.
  std::int32_t next_position_complement(std::int32_t i, std::int32_t p, bool entered) {
    const std::int32_t n = in_.n, k = in_.k;
    const std::int64_t rest = in_.m - in_.slots[i - 1].partial;
    const std::int32_t j = k - i + 1;
    const std::int32_t floor = in_.slots[i - 1].pos + 1;
    p = std::min(p, in_.slots[i].top);
    if (p < floor || !(entered || j <= rows_.few_values() || rows_.can_make(floor, j, rest)))
      return 0;
    const auto sums = rows_.sums_from(floor + 1, j - 1, rest);
    const std::int64_t high = rest - sums.least, low = rest - sums.greatest;
    const std::int32_t next_ceiling = n - k + i + 1;
    const std::int32_t* const x = in_.x;
    for (;; --p) {
      while (p >= floor && (x[p] > high || x[p] < low))
        --p;
      if (p < floor)
        return 0;
      const std::int32_t top = rows_.admits(p, j - 1, rest - x[p], next_ceiling);
      if (top != 0) {
        Slot& next = in_.slots[i + 1];
        next.top = top;
        next.tight = {};
        return p;
      }
    }
  }

  // Step 2 going down: the last two slots, i = k - 1.
  void last_two_complement(std::int32_t i, std::int32_t p, bool entered) {
    const std::int64_t rest = in_.m - in_.slots[i - 1].partial;
    const std::int32_t floor = in_.slots[i - 1].pos + 1;
    if (!(entered || in_.k == 2 || rows_.can_make(floor, 2, rest)))
      return;
    const std::int64_t high = rest - in_.least_value, low = rest - in_.largest_value;
    const std::int32_t* const x = in_.x;
    const std::int32_t* const last_of_value = in_.last->by_value();
    for (p = std::min(p, in_.slots[i].top); p >= floor; --p) {
      const std::int64_t v = x[p];
      if (v > high || v < low || last_of_value[rest - v] <= p)
        continue;
      in_.slots[i].pos = p;
      const std::uint64_t before = found_;
      if (!write_last_complement(p + 1, rest - v))
        break;
      in_.slots[i].dead_ends += found_ == before;
    }
  }

  // Writes the line of every position q from `from` on whose value is
  // `value`, the last position of the complement, in descending order of
  // q.  False once an output refused them.
  bool write_last_complement(std::int32_t from, std::int64_t value) {
    const std::int32_t* q_begin = nullptr;
    const std::int32_t* q_end = nullptr;
    if (in_.by_value != nullptr)
      q_begin = in_.by_value->first_from(from, static_cast<std::int32_t>(value), q_end);
    for (std::int32_t scan = in_.n;;) {
      std::int32_t position;
      if (q_begin != nullptr) {
        if (q_end == q_begin)
          break;
        position = *--q_end;
      } else {
        while (scan >= from && in_.x[scan] != value)
          --scan;
        if (scan < from)
          break;
        position = scan--;
      }
      write_complement_line(position);
      if (line_by_line_ ||
          block_.lf - in_.lf_block >= static_cast<std::ptrdiff_t>(tuning::kBlockSize)) {
        block_ = flush(block_);
        if (!open_)
          break;
      }
    }
    return open_;
  }

  // The line of every position but those of slots 1..k-1 and `last`: the
  // rendering of all the positions, copied around the complement's pieces,
  // its last " + " turned into " = m".
  void write_complement_line(std::int32_t last) {
    const char* const all = in_.all_pieces;
    const std::size_t* const piece_at = in_.piece_at;
    BlockCursor at = block_;
    std::size_t from = 0;
    for (std::int32_t s = 1; s <= in_.k; ++s) {
      const std::int32_t c = name(s < in_.k ? in_.slots[s].pos : last);
      at.append(all + from, piece_at[c] - from);
      from = piece_at[c + 1];
    }
    at.append(all + from, piece_at[in_.all_n + 1] - from);
    at.end_with(in_.target);
    block_ = at;
    ++found_;
  }

  // Step 2: the last two slots, i = k - 1.
  void last_two_slots(std::int32_t i, std::int32_t p, bool entered) {
    const std::int64_t rest = in_.m - in_.slots[i - 1].partial;
    if (in_.pairs != nullptr && in_.pairs->holds(rest)) {
      write_pairs(i, p, rest);
      return;
    }
    if (!(entered || in_.k == 2 || rows_.can_make(p, 2, rest)))
      return;
    const std::int64_t high = rest - in_.least_value, low = rest - in_.largest_value;
    const std::int32_t end = in_.slots[i].top;
    if (in_.pair_starts != nullptr && p <= end) {
      // The values that may start a pair, as the marks take them.
      const std::int64_t fit_low = std::max(low, in_.least_value);
      const std::int64_t fit_high = std::min(high, in_.largest_value);
      // A position the sets move over costs about what one visited does.
      const std::int64_t words = (fit_high - fit_low) / 32 +
                                 tuning::kPairStartsWordsPerPosition * in_.pair_starts->moves_to(p);
      if (words < tuning::kPairStartsWordsPerPosition * (end - p)) {
        if (fit_low <= fit_high)
          write_marked_pairs(i, p, end, rest, fit_low, fit_high);
        return;
      }
    }
    for (p = next_pair(p, end, rest, low, high); p <= end;
         p = next_pair(p + 1, end, rest, low, high)) {
      const char* at = put_piece_after(in_.line + in_.slots[i - 1].line_end,
                                       in_.slots[i - 1].pos, p);
      const std::uint64_t before = found_;
      if (!write_last(p + 1, rest - in_.x[p], static_cast<std::size_t>(at - in_.line)))
        break;
      in_.slots[i].dead_ends += found_ == before;
    }
  }

  // Step 2 from the starts of the pairs, marked by value: each mark a
  // position whose value has its partner later.  Requires least_value <=
  // low <= high <= largest_value.
  void write_marked_pairs(std::int32_t i, std::int32_t p, std::int32_t end, std::int64_t rest,
                          std::int64_t low, std::int64_t high) {
    const std::uint64_t* marks = in_.pair_starts->mark(in_.x, p, end, rest, low, high,
                                                       in_.last->by_value(), *in_.by_value);
    const std::int32_t words = (end - p) / 64 + 1;
    for (std::int32_t w = 0; w < words; ++w) {
      for (std::uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
        const std::int32_t q = p + 64 * w + std::countr_zero(bits);
        const char* at =
            put_piece_after(in_.line + in_.slots[i - 1].line_end, in_.slots[i - 1].pos, q);
        if (!write_last(q + 1, rest - in_.x[q], static_cast<std::size_t>(at - in_.line)))
          return;
      }
    }
  }

  // Step 2 from the pairs by sum: the lines of every pair of rest from p on
  // whose first position is at most the slot's top, each pair a line.
  void write_pairs(std::int32_t i, std::int32_t p, std::int64_t rest) {
    const PairsBySum::Pair* end = nullptr;
    const PairsBySum::Pair* pair = in_.pairs->from(rest, p, end);
    const std::int32_t top = in_.slots[i].top;
    BlockCursor at = block_;
    char* const head = in_.line;
    const std::size_t start = in_.slots[i - 1].line_end;
    const bool each_line = line_by_line_;
    const std::int32_t* const names = in_.named;
    const LineTarget tail = in_.target;
    const char* const lf_start = in_.lf_block;
    std::uint64_t lines = 0;
    // The first position's piece is rendered once for all its pairs.
    std::int32_t first = 0;
    std::size_t prefix = 0;
    for (; pair != end && pair->first <= top && open_; ++pair) {
      if (pair->first != first) {
        first = pair->first;
        prefix = static_cast<std::size_t>(
            put_piece_after(head + start, in_.slots[i - 1].pos, first) - head);
      }
      if constexpr (kEvery)
        write_around(at, head, prefix, first, pair->second);
      else
        at.write_sum_line(head, prefix, names != nullptr ? names[pair->second] : pair->second,
                          tail);
      ++lines;
      if (each_line || at.lf - lf_start >= static_cast<std::ptrdiff_t>(tuning::kBlockSize))
        at = flush(at);
    }
    block_ = at;
    found_ += lines;
  }

  // Step 3 for a slot that is not tight: the position to enter, or 0 when
  // the slot is done.
  std::int32_t next_position(std::int32_t i, std::int32_t p, bool entered) {
    const std::int32_t n = in_.n, k = in_.k;
    const std::int64_t rest = in_.m - in_.slots[i - 1].partial;
    const std::int32_t j = k - i + 1;
    const std::int32_t ceiling = in_.slots[i].top;
    if (p > ceiling || !(entered || j <= rows_.few_values() || rows_.can_make(p, j, rest)))
      return 0;
    const auto sums = rows_.sums_from(p + 1, j - 1, rest);
    const std::int64_t high = rest - sums.least, low = rest - sums.greatest;
    const std::int32_t next_ceiling = n - k + i + 1;
    for (;; ++p) {
      p = next_within(p, low, high);
      if (p > ceiling)
        return 0;
      const std::int32_t top = rows_.admits(p, j - 1, rest - in_.x[p], next_ceiling);
      if (top != 0) {
        Slot& next = in_.slots[i + 1];
        next.top = top;
        next.tight = {};
        mark_tight(i + 1, p + 1, j - 1, rest - in_.x[p]);
        return p;
      }
    }
  }

  // Step 3 for a slot near an end: the positions whose values are too far
  // beyond the threshold for any line below are passed over, and one whose
  // value every line below takes is taken, with nothing to look up: no line
  // passes it over.  Back from it the slot is done; from any other value,
  // and to choose among the values near the threshold, it steps as any.
  std::int32_t next_near_position(std::int32_t i, std::int32_t p, bool entered) {
    Slot& slot = in_.slots[i];
    const TightEnd near = slot.tight;
    const bool low = near.kind == TightEnd::near_low;
    const std::int64_t v = near.value, e = near.need;
    const auto forced = [&](std::int64_t value) { return low ? value < v - e : value > v + e; };
    if (!entered) {
      if (forced(in_.x[slot.pos]))
        return 0;
      return next_position(i, p, false);
    }
    const std::int32_t q =
        low ? next_within(p, in_.least_value, v + e) : next_within(p, v - e, in_.largest_value);
    if (q > slot.top)
      return 0;
    if (!forced(in_.x[q]))
      return next_position(i, q, true);
    Slot& next = in_.slots[i + 1];
    next.tight = near;
    next.top = in_.n - in_.k + i + 1;
    return q;
  }

  // Step 3 for a tight slot.
  std::int32_t next_tight_position(std::int32_t i, std::int32_t p, bool entered) {
    Slot& slot = in_.slots[i];
    const TightEnd tight = slot.tight;
    const std::int64_t v = tight.value;
    const std::int32_t need = tight.need;
    std::int32_t left = tight.left;
    const bool low = tight.kind == TightEnd::low;
    // The values the slot may take: up to v (from v) while copies of v are
    // needed, below (above) it once none are.
    const std::int64_t bound = need > 0 ? v : low ? v - 1 : v + 1;
    if (entered && (need == 0 || need == left)) {
      // Every copy of v from p on is needed, or none: the slots left have
      // no choice, and the line is written at once.  Back here the slot is
      // done.
      write_tight(i, p, bound, low);
      return 0;
    }
    if (entered && in_.tight_cuts != nullptr && in_.pyramid != nullptr &&
        at_once_pays(need, left)) {
      write_tight_at_once(i, p, v, need, left, low);
      return 0;
    }
    // Back from pos[i]: a value that had to be taken leaves the slot done;
    // a copy of v may be left to a later slot while enough copies come
    // after it.
    if (!(entered || (in_.x[slot.pos] == v && --left >= need)))
      return 0;
    const std::int32_t q =
        low ? next_within(p, in_.least_value, bound) : next_within(p, bound, in_.largest_value);
    if (q > slot.top)  // never, for a tight rest: the check is for safety
      return 0;
    slot.tight.left = left;
    const std::int32_t copy = in_.x[q] == v;
    Slot& next = in_.slots[i + 1];
    next.tight = {tight.kind, tight.value, need - copy, left - copy};
    next.top = in_.n - in_.k + i + 1;
    return q;
  }

  // Marks slot s tight where its rest is an end of the sums of its j
  // values from q on; the last two slots keep their own step.
  void mark_tight(std::int32_t s, std::int32_t q, std::int32_t j, std::int64_t rest) {
    if (!kComplement && s < in_.k - 1 && rows_.may_be_tight(j)) {
      in_.slots[s].tight = rows_.tight_end(q, j, rest);
      if (in_.slots[s].tight.kind == TightEnd::none && in_.forced_runs)
        in_.slots[s].tight = rows_.near_end(q, j, rest);
    }
  }

  // Step 4.
  void enter(std::int32_t i, std::int32_t chosen) {
    Slot& slot = in_.slots[i];
    slot.pos = chosen;
    slot.partial = in_.slots[i - 1].partial + in_.x[chosen];
    slot.found_at = found_;
    if constexpr (!kComplement) {
      const char* at =
          put_piece_after(in_.line + in_.slots[i - 1].line_end, in_.slots[i - 1].pos, chosen);
      slot.line_end = static_cast<std::size_t>(at - in_.line);
    }
  }

  // Step 5, back to slot i: a slot left with no line is a dead end, and
  // what the build beside has published is taken.
  void back(std::int32_t i) {
    Slot& slot = in_.slots[i];
    if (found_ == slot.found_at) {
      ++slot.dead_ends;
      rows_.came_to_nothing(slot.pos + 1, in_.k - i, in_.m - slot.partial);
    }
    if (rows_pending_ || starts_pending_)
      take_published(i);
    if (later_starts_pending_ && found_ >= in_.starts_after_lines) {
      later_starts_pending_ = false;
      if (const LastStarts* starts = in_.read_starts(in_.starts_context))
        take_starts(starts, i);
    }
  }

  // What the build beside has published since the last look.
  void take_published(std::int32_t i) {
    const RowsBuilder::Published now = in_.builder->poll();
    if (now.edges != nullptr)
      rows_.take_edges(now.edges);
    if (rows_pending_ && now.rows_settled) {
      rows_pending_ = false;
      if (now.windows != nullptr)
        rows_.take_windows(now.windows);
    }
    // The small table comes first, then one of more counts, the last
    // starts of every count once all is settled.
    if (more_starts_pending_ && now.more_starts != nullptr) {
      more_starts_pending_ = false;
      if (now.more_starts->first_position() == 1) {
        few_starts_pending_ = false;
        take_starts(now.more_starts, i);
      } else {
        rows_.take_last_rows(now.more_starts);
      }
    }
    if (few_starts_pending_ && now.few_starts != nullptr) {
      few_starts_pending_ = false;
      take_starts(now.few_starts, i);
    }
    if (starts_pending_ && now.settled) {
      starts_pending_ = few_starts_pending_ = more_starts_pending_ = false;
      if (now.starts != nullptr)
        take_starts(now.starts, i);
    }
  }
  // The slots open now take their tops from the new counts too.
  void take_starts(const LastStarts* starts, std::int32_t i) {
    rows_.take_starts(starts);
    const std::int32_t k = in_.k;
    for (std::int32_t s = 2; s <= i; ++s)
      if (k - s + 1 <= rows_.few_values())
        in_.slots[s].top = std::min(in_.slots[s].top,
                                    rows_.last_start(k - s + 1, in_.m - in_.slots[s - 1].partial));
  }

  std::int32_t name(std::int32_t p) const { return in_.named != nullptr ? in_.named[p] : p; }

  // --- Finding positions ----------------------------------------------------

  // The first position q >= p whose value lies in [low, high], or a
  // position above n.
  std::int32_t next_within(std::int32_t p, std::int64_t low, std::int64_t high) const {
    const std::int32_t* const x = in_.x;
    const std::int32_t n = in_.n;
    const MinMaxPyramid* const pyramid = in_.pyramid;
    if (pyramid == nullptr) {
      while (p <= n && (x[p] > high || x[p] < low))
        ++p;
      return p;
    }
    // A climb of the pyramid costs some steps: where values that fit are
    // near, plain steps find them first.
    for (const std::int32_t plain_end = std::min(n + 1, p + tuning::kPlainSteps); p < plain_end;
         ++p)
      if (x[p] <= high && x[p] >= low)
        return p;
    if (p > n)
      return p;
    for (;;) {
      p = pyramid->next_at_most(p, high);
      if (p > n || x[p] >= low)
        return p;
      p = pyramid->next_at_least(p, low);
      if (p > n || x[p] <= high)
        return p;
    }
  }

  // The first position q in p..end whose value v lies in [low, high] and
  // leaves a rest - v that some later position holds, or a position above
  // end.  The pairs are dense where most values fit: plain steps with a
  // look-up each, and the pyramid only over a run of values that do not.
  std::int32_t next_pair(std::int32_t q, std::int32_t end, std::int64_t rest, std::int64_t low,
                         std::int64_t high) const {
    const std::int32_t* const x = in_.x;
    const std::int32_t* const last_of_value = in_.last->by_value();
    std::int32_t misses = 0;
    while (q <= end) {
      const std::int64_t v = x[q];
      if (v <= high && v >= low) {  // then least_value <= rest - v <= largest_value
        misses = 0;
        if (last_of_value[rest - v] > q)
          return q;
        ++q;
      } else if (++misses < tuning::kPlainSteps) {
        ++q;
      } else {
        misses = 0;
        q = next_within(q, low, high);
      }
    }
    return q;
  }

  // The first position q >= p holding `value`, or n + 1: a stride at a time
  // where it can, which compiles to vector compares.
  std::int32_t next_equal(std::int32_t p, std::int64_t value) const {
    const std::int32_t* const x = in_.x;
    const std::int32_t n = in_.n;
    constexpr std::int32_t kStride = tuning::kEqualStride;
    for (; p + kStride - 1 <= n; p += kStride) {
      bool any = false;
      for (std::int32_t t = 0; t < kStride; ++t)
        any |= x[p + t] == value;
      if (any)
        break;
    }
    while (p <= n && x[p] != value)
      ++p;
    return p;
  }

  // --- Writing lines ----------------------------------------------------------

  // Where the walk leaves out the positions every line takes: renders
  // those between the walk's positions `after` and `before` at `at`, and
  // says where they end.  Elsewhere there are none.
  char* put_every(char* at, std::int32_t after, std::int32_t before) const {
    if constexpr (!kEvery)
      return at;
    const std::size_t from = in_.every_at[in_.every_before[after]];
    const std::size_t to = in_.every_at[in_.every_before[before]];
    std::memcpy(at, in_.every_pieces + from, to - from);
    return at + (to - from);
  }
  // The piece of q after those of the slot before, which holds `after`.
  char* put_piece_after(char* at, std::int32_t after, std::int32_t q) const {
    return put_piece(put_every(at, after, q), name(q));
  }
  // Appends the line of the first `prefix` bytes of `head`, whose last
  // piece is the walk's position `after`, then last the position q: with
  // the positions every line takes between and after them.
  // Kept out of the loops that write lines: it would crowd them.
  COMB_NOINLINE void write_around(BlockCursor& at, const char* head, std::size_t prefix,
                                  std::int32_t after, std::int32_t q) const {
    at.append(head, prefix);
    const std::size_t from = in_.every_at[in_.every_before[after]];
    const std::size_t to = in_.every_at[in_.every_before[q]];
    const std::size_t end = in_.every_at[in_.every_before[in_.n + 1]];
    at.append(in_.every_pieces + from, to - from);
    char piece[32];
    at.append(piece, static_cast<std::size_t>(put_piece(piece, name(q)) - piece));
    at.append(in_.every_pieces + to, end - to);
    at.end_with(in_.target);
  }
  // The line of the positions every line takes alone.
  void write_every_line() {
    if (in_.m != 0)
      return;
    block_.append(in_.every_pieces, in_.every_at[in_.every_before[in_.n + 1]]);
    block_.end_with(in_.target);
    ++found_;
  }

  // Passes the lines in the blocks on, and starts the blocks afresh: the
  // other CR LF block where an output still reads this one's lines.
  BlockCursor flush(BlockCursor at) {
    const SumLines lines{
        {in_.lf_block, static_cast<std::size_t>(at.lf - in_.lf_block)},
        {crlf_block_, static_cast<std::size_t>(at.crlf - crlf_block_)},
        crlf_spare_ != nullptr};
    bool open = true, read_later = false;
    for (SumLineStream* output : outputs_) {
      open = output->write_lines(lines) && open;
      read_later = read_later || output->reads_crlf_later();
    }
    open_ = open && open_;
    if (read_later && crlf_spare_ != nullptr)
      std::swap(crlf_block_, crlf_spare_);
    return BlockCursor{in_.lf_block, crlf_block_};
  }

  // Writes the sum line of every position from `from` on whose value is
  // `value`, after the first `prefix` bytes of the line.  False once an
  // output refused them.  The cursor and what the loop reads live in
  // locals here: every byte stored could otherwise alias them and force
  // them to be read again.
  bool write_last(std::int32_t from, std::int64_t value, std::size_t prefix) {
    BlockCursor at = block_;
    const char* const head = in_.line;
    const bool each_line = line_by_line_;
    const std::int32_t* const names = in_.named;
    const LineTarget tail = in_.target;
    const std::int32_t end = in_.n;
    const char* const lf_start = in_.lf_block;
    std::uint64_t lines = 0;
    const std::int32_t* q = nullptr;
    const std::int32_t* q_end = nullptr;
    if (in_.by_value != nullptr) {
      const auto v = static_cast<std::int32_t>(value);
      if (in_.by_value->repeated(v)) {
        q = in_.by_value->first_from(from, v, q_end);
      } else {  // its one position is its last
        const std::int32_t* const last = in_.last->by_value() + value;
        q_end = last + 1;
        q = *last >= from ? last : q_end;
      }
    }
    for (std::int32_t scan = from;;) {
      std::int32_t position;
      if (q != nullptr) {
        if (q == q_end)
          break;
        position = *q++;
      } else {
        scan = next_equal(scan, value);
        if (scan > end)
          break;
        position = scan++;
      }
      if constexpr (kEvery)
        write_around(at, head, prefix, from - 1, position);
      else
        at.write_sum_line(head, prefix, names != nullptr ? names[position] : position, tail);
      ++lines;
      if (each_line || at.lf - lf_start >= static_cast<std::ptrdiff_t>(tuning::kBlockSize)) {
        at = flush(at);
        if (!open_)
          break;
      }
    }
    block_ = at;
    found_ += lines;
    return open_;
  }

  // Writes the one line whose slots `from`..k take every position from p on
  // with a value at most `bound` (`low`; else at least), after the pieces
  // of the slots before.  Kept out of the walk's loop, which it would
  // otherwise crowd.
  COMB_NOINLINE void write_tight(std::int32_t from, std::int32_t p, std::int64_t bound, bool low) {
    const std::int32_t n = in_.n, k = in_.k;
    const std::int32_t* const x = in_.x;
    std::size_t end = in_.slots[from - 1].line_end;
    std::int32_t before = in_.slots[from - 1].pos;
    for (std::int32_t s = from, q = p; s <= k; ++s, ++q) {
      if (in_.pyramid != nullptr)
        q = low ? in_.pyramid->next_at_most(q, bound) : in_.pyramid->next_at_least(q, bound);
      else
        while (q <= n && (low ? x[q] > bound : x[q] < bound))
          ++q;
      if (q > n - k + s)  // never, for a tight rest: the check is for safety
        return;
      if (s == k) {
        if constexpr (kEvery)
          write_around(block_, in_.line, end, before, q);
        else
          block_.write_sum_line(in_.line, end, name(q), in_.target);
        ++found_;
        if (line_by_line_ ||
            block_.lf - in_.lf_block >= static_cast<std::ptrdiff_t>(tuning::kBlockSize))
          block_ = flush(block_);
        return;
      }
      end = static_cast<std::size_t>(put_piece_after(in_.line + end, before, q) - in_.line);
      before = q;
    }
  }

  // Whether a tight slot's lines, each placing `need` of the `left` copies
  // of its value, are better written at once: each line then copies around
  // the copies left out.
  static bool at_once_pays(std::int32_t need, std::int32_t left) {
    return left - need <= tuning::kTightMostLeftOut;
  }

  // Writes every line of tight slot i entered at p: all positions from p on
  // with a value below v (`low`; else above), and `need` of the `left`
  // copies of v, placed every way in lexicographic order.  The pieces of all
  // of them are rendered once after the slots before; each line is that,
  // less the pieces of the copies left out, which go through their choices
  // from the greatest in lexicographic order down (their complements, the
  // copies taken, then come up in order).
  COMB_NOINLINE void write_tight_at_once(std::int32_t i, std::int32_t p, std::int64_t v,
                                         std::int32_t need, std::int32_t left, bool low) {
    const std::int32_t n = in_.n;
    const std::int32_t* const x = in_.x;
    char* const line = in_.line;
    std::uint32_t* const cuts = in_.tight_cuts;
    std::size_t end = in_.slots[i - 1].line_end;
    std::int32_t copies = 0, before = in_.slots[i - 1].pos;
    for (std::int32_t q = p;; ++q) {
      q = low ? in_.pyramid->next_at_most(q, v) : in_.pyramid->next_at_least(q, v);
      if (q > n)
        break;
      const bool copy = x[q] == v;
      end = static_cast<std::size_t>(put_every(line + end, before, q) - line);
      if (copy)
        cuts[2 * copies] = static_cast<std::uint32_t>(end);
      end = static_cast<std::size_t>(put_piece(line + end, name(q)) - line);
      if (copy)
        cuts[2 * copies++ + 1] = static_cast<std::uint32_t>(end);
      before = q;
    }
    end = static_cast<std::size_t>(put_every(line + end, before, n + 1) - line);
    if (copies != left)  // never, for a tight rest: the check is for safety
      return;
    const std::int32_t out = left - need;
    std::array<std::int32_t, tuning::kTightMostLeftOut> left_out;  // at_once_pays says out fits
    for (std::int32_t t = 0; t < out; ++t)
      left_out[t] = need + t;
    for (;;) {
      BlockCursor at = block_;
      std::size_t from = 0;
      for (std::int32_t t = 0; t < out; ++t) {
        at.append(line + from, cuts[2 * left_out[t]] - from);
        from = cuts[2 * left_out[t] + 1];
      }
      at.append(line + from, end - from);
      at.end_with(in_.target);
      block_ = at;
      ++found_;
      if (line_by_line_ ||
          block_.lf - in_.lf_block >= static_cast<std::ptrdiff_t>(tuning::kBlockSize)) {
        block_ = flush(block_);
        if (!open_)
          return;
      }
      // The choice before: the last copy left out that can move down does,
      // and those after it go as far up as they can.
      std::int32_t t = out - 1;
      while (t >= 0 && left_out[t] == (t == 0 ? 0 : left_out[t - 1] + 1))
        --t;
      if (t < 0)
        return;
      --left_out[t];
      for (std::int32_t u = t + 1; u < out; ++u)
        left_out[u] = left - out + u;
    }
  }

  const WalkInput& in_;
  RowsOracle<kind>& rows_;
  std::span<SumLineStream* const> outputs_;
  const bool line_by_line_;
  BlockCursor block_;
  std::uint64_t found_ = 0;
  bool open_ = true;
  std::int32_t exact_values_ = 0;
  bool rows_pending_ = false, starts_pending_ = false, few_starts_pending_ = false,
       more_starts_pending_ = false;
  char* crlf_block_;  // the CR LF block being filled
  char* crlf_spare_;  // the other one, or null
  bool later_starts_pending_;  // the small table is still to be read off the table
};

}  // namespace

template <Exactness kind>
WalkResult walk(const WalkInput& input, RowsOracle<kind>& rows,
                std::span<SumLineStream* const> outputs, bool line_by_line) {
  if constexpr (kind == Exactness::table) {
    if (input.halves != nullptr)
      return Walker<kind, false, false>(input, rows, outputs, line_by_line).run_halves();
  }
  if (input.all_pieces != nullptr)
    return Walker<kind, true, false>(input, rows, outputs, line_by_line).run();
  if (input.every_before != nullptr)
    return Walker<kind, false, true>(input, rows, outputs, line_by_line).run();
  return Walker<kind, false, false>(input, rows, outputs, line_by_line).run();
}

template WalkResult walk(const WalkInput&, RowsOracle<Exactness::table>&,
                         std::span<SumLineStream* const>, bool);
template WalkResult walk(const WalkInput&, RowsOracle<Exactness::windows>&,
                         std::span<SumLineStream* const>, bool);
template WalkResult walk(const WalkInput&, RowsOracle<Exactness::bounds>&,
                         std::span<SumLineStream* const>, bool);
