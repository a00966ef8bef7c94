#include "search/rows_builder.h"

#include <algorithm>
#include <cstdint>
#include <new>

bool RowsBuilder::build_edges(const Job& job, std::size_t budget) {
  bool built = false;
  try {
    built = edges_.build(*job.x, job.n, job.k, job.m, budget, &stop_);
  } catch (const std::bad_alloc&) {
  }
  if (!built) {
    edges_ = EdgeRows();
    return false;
  }
  publish(kEdges);
  return true;
}

bool RowsBuilder::build_windows(const Job& job, std::size_t budget, bool whole_only,
                                std::int32_t answered_values) {
  bool built = false;
  try {
    built = job.windows && windows_.build(*job.x, job.n, job.k, job.m, budget,
                                          job.most_window_values, &stop_, answered_values,
                                          job.lean_rows);
  } catch (const std::bad_alloc&) {
  }
  if (!built || (whole_only && windows_.most_values() < job.k)) {
    windows_ = WindowRows();
    return false;
  }
  publish(kWindows);
  return true;
}

bool RowsBuilder::build_all_starts(const Job& job, std::size_t budget, std::int32_t few_values) {
  if (!job.last_starts)
    return false;
  const std::int32_t most = LastStarts::counts_within(
      *job.x, job.n, job.k, windows_.most_values(), job.m, std::min(budget, job.all_starts_bytes));
  if (most < 2 || most <= few_values)
    return false;
  bool built = false;
  try {
    built = starts_.build_from_rows(windows_, *job.x, job.n, job.k, most, job.m, &stop_);
  } catch (const std::bad_alloc&) {
  }
  if (!built) {
    starts_ = LastStarts();
    return false;
  }
  publish(kStarts);
  return true;
}

// A table of last starts of the counts whose build takes at most
// `most_work` word steps and `most_bytes`, where they are more than
// `fewer_than`, within `budget`; published as `stage`.  With
// `last_positions`, every count whose table fits `most_bytes`, built over
// as many of the last positions as `most_work` allows.
bool RowsBuilder::build_starts(const Job& job, std::size_t budget, std::size_t most_work,
                               std::size_t most_bytes, std::int32_t fewer_than, LastStarts& table,
                               Stage stage, bool last_positions) {
  if (!job.last_starts || stop_.requested())
    return false;
  try {  // a help, not a need: without it the rows answer
    std::size_t bytes = 0;
    const std::int32_t counts = LastStarts::fitting_counts(
        *job.x, job.n, job.k, job.m, last_positions ? SIZE_MAX : most_work, most_bytes, &bytes);
    if (counts > fewer_than && bytes <= budget) {
      const std::int32_t first =
          last_positions
              ? LastStarts::first_position_within(*job.x, job.n, job.k, counts, job.m, most_work)
              : 1;
      table = LastStarts(*job.x, job.n, job.k, counts, job.m, &stop_, first, job.starts_shortcuts);
      if (table.most_values() > 0) {
        publish(stage);
        return true;
      }
    }
  } catch (const std::bad_alloc&) {
    table = LastStarts();
  }
  return false;
}

void RowsBuilder::run(void* builder) {
  auto* const self = static_cast<RowsBuilder*>(builder);
  if (self->job_.yields)
    lower_this_thread(tuning::kBesideNiceness);
  self->build_beside();
}

void RowsBuilder::start(const Job& job) {
  job_ = job;
  started_ = true;
  if (!start_background(thread_, &RowsBuilder::run, this))
    build_beside();  // no thread to be had: here and now
}

// The walk goes on with the sum bounds alone when nothing fits, nothing
// is wanted after all, or no memory is found.
void RowsBuilder::build_beside() noexcept {
  const Job& job = job_;
  std::size_t budget = job.budget;
  std::int32_t few_values = job.few_values;
  // Each step begins only while the walk still goes on.
  const auto edges = [&] {
    if (job.edges_budget > 0 && !stop_.requested() &&
        build_edges(job, std::min(job.edges_budget, budget)))
      budget -= std::min(budget, edges_.bytes());
  };
  if (job.near_an_end)
    edges();
  // Before the windows, with one processor as with two: until it comes the
  // walk's rows of a few values are the edges' or the sum bounds', which
  // away from either end let in branches with no line.
  if (few_values == 0 && build_starts(job, budget, tuning::kStartsMostWork,
                                       tuning::kStartsMostBytes, 0, few_starts_, kFewStarts,
                                       false)) {
    few_values = few_starts_.most_values();
    budget -= std::min(budget, few_starts_.bytes());
  }
  // Then more counts over the last positions, as many as are quick to
  // build here: where few positions are left the rows of many values are
  // sparse, and the walk of the complement asks those first.
  if (job.last_rows &&
      build_starts(job, budget, tuning::kStartsBesideMostWork, tuning::kStartsBesideMostBytes,
                   few_values, more_starts_, kMoreStarts, true)) {
    if (more_starts_.first_position() == 1)
      few_values = more_starts_.most_values();
    budget -= std::min(budget, more_starts_.bytes());
  }
  // Inside the range the rests stay far from the ends, where the edges
  // answer nothing, and the tables first pay.
  if (!job.near_an_end)
    edges();
  const bool windows = !stop_.requested() && build_windows(job, budget, false, few_values);
  publish(kRowsSettled);
  const std::size_t left = budget - std::min(budget, windows_.bytes());
  if (windows)
    build_all_starts(job, left, few_values);
  publish(kSettled);
}
