// The walk: every choice pos[1] < ... < pos[k] whose values add up to m,
// in lexicographic order, entering only branches that can still reach m.
#pragma once

#include "search/halves.h"
#include "search/line_blocks.h"
#include "search/min_max_pyramid.h"
#include "search/pair_starts.h"
#include "search/pairs_by_sum.h"
#include "search/rows_builder.h"
#include "search/rows_oracle.h"
#include "search/sum_lines.h"
#include "search/value_positions.h"

#include <cstddef>
#include <cstdint>
#include <span>

// One slot of the choice: the position it holds, how far it may go, and
// what the line and the counts were when it was entered.
struct Slot {
  std::int64_t partial = 0;     // x[pos[1]] + ... + x[pos[i]]
  std::uint64_t found_at = 0;   // lines found when the slot was entered
  std::uint64_t dead_ends = 0;  // branches of this slot that came to nothing
  std::size_t line_end = 0;     // where the slot's piece ends in the line
  std::int32_t pos = 0;         // the position chosen
  std::int32_t top = 0;         // the last position the slot may take
  TightEnd tight;               // the slot's rest is an end of its sums
};

// What the walk goes over and where its lines go; the search owns it all.
struct WalkInput {
  const std::int32_t* x = nullptr;      // the sample the walk goes over, x[1..n]
  const std::int32_t* named = nullptr;  // the position each of them names, or null: itself
  std::int32_t n = 0, k = 0;
  std::int64_t m = 0, least_value = 1, largest_value = 1;
  Slot* slots = nullptr;  // slots 0..k
  char* line = nullptr;   // the pieces of the open slots, and room for
                          // tuning::kTightMostLeftOut more
  bool forced_runs = false;  // slots near an end take the values every line there takes
  // Room for a tight slot's lines at once: two cuts for each of up to k +
  // tuning::kTightMostLeftOut copies.  Null: the tight slots go one by one.
  std::uint32_t* tight_cuts = nullptr;
  char* lf_block = nullptr;
  char* crlf_block = nullptr;
  // A second CR LF block, or null: filled while an output still reads the
  // lines of the first.
  char* crlf_spare = nullptr;
  LineTarget target;
  const LastPositions* last = nullptr;
  const ValuePositions* by_value = nullptr;  // null where not built
  const PairsBySum* pairs = nullptr;         // null where not built
  PairStarts* pair_starts = nullptr;         // null where not built
  const MinMaxPyramid* pyramid = nullptr;       // null where not built
  RowsBuilder* builder = nullptr;            // the build beside, if any is going on
  const Halves* halves = nullptr;  // where the walk meets the second half's choices
  // Where the walk chooses the complement of each line: the rendering of
  // the pieces of positions 1..all_n, and where each begins (all_n + 2 of
  // them, the last one past the end).  Null otherwise.
  const char* all_pieces = nullptr;
  const std::size_t* piece_at = nullptr;
  std::int32_t all_n = 0;
  // Where the walk leaves out the positions every line takes: their pieces
  // in order, where the r-th begins, and for each of the walk's positions
  // 0..n + 1 how many come before the position it names.  Null otherwise.
  const char* every_pieces = nullptr;
  const std::size_t* every_at = nullptr;
  const std::int32_t* every_before = nullptr;
  // Where the small table of last starts comes once this many lines are
  // out: read_starts(starts_context) builds it and gives it (or null).
  const LastStarts* (*read_starts)(void* context) = nullptr;
  void* starts_context = nullptr;
  std::uint64_t starts_after_lines = 0;
};

struct WalkResult {
  std::uint64_t found = 0, dead_ends = 0, exact_dead_ends = 0, skipped = 0;
  bool stopped = false;
};

// Sends every sum line to each of `outputs`, in their order, in blocks or
// (line_by_line) one by one.
template <Exactness kind>
WalkResult walk(const WalkInput& input, RowsOracle<kind>& rows,
                std::span<SumLineStream* const> outputs, bool line_by_line);
