// Search options by the older knobs the tests name: the most exact pruning
// allowed, the most values a window holds and whether the windows are
// built beside the walk.
#pragma once

#include "search/search.h"

#include <cstddef>
#include <cstdint>
#include <limits>

enum class RowsBuild { beside_walk, before_walk };

inline SearchOptions options_for(std::size_t budget, Pruning most_exact = Pruning::reach_table,
                                 std::int32_t most_values = std::numeric_limits<std::int32_t>::max(),
                                 RowsBuild rows_build = RowsBuild::beside_walk) {
  SearchOptions options;
  options.memory_budget = budget;
  options.most_window_values = most_values;
  SearchSwitches& on = options.switches;
  // The halves, which take the place of all the others, only where asked.
  on.halves = most_exact == Pruning::halves;
  // And the pairs alone, for three terms.
  on.pairs_alone = most_exact == Pruning::pairs;
  on.table = most_exact == Pruning::reach_table || on.halves || on.pairs_alone;
  on.windows = on.table || most_exact == Pruning::windows;
  on.edges = most_exact != Pruning::sum_bounds;
  on.beside = rows_build == RowsBuild::beside_walk;
  return options;
}
