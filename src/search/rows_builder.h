// The exact rows and the helpers read off them, built before the walk or on
// a thread beside it.
//
// The contract with the walk:
// - The search builds here (build_edges, build_windows, build_all_starts)
//   before the walk starts, or calls start() once to build beside it.  From
//   start() on, only the builder's thread touches the edges, the windows and
//   the last starts of every count, until each is published.
// - They are published in this order: the edges (or none), the small
//   tables of last starts (or none), the windows (or none, and the walk goes
//   on without), the last starts of every count (or none), then the end of
//   the build.  Each is published once, by a release store of the
//   stage, and never changes again.
// - The walk reads the stage in one place, poll(), with an acquire load, and
//   from then on reads what it says is there, with no lock.  Everything the
//   builder reads (the sample) stays unchanged until the build has ended.
// - stop() asks the build to end soon (every loop of it looks at the
//   request) and waits for the thread; after stop() or wait() everything is
//   settled and may be read from any thread.
#pragma once

#include "common/platform.h"
#include "search/build_stop.h"
#include "search/edge_rows.h"
#include "search/last_starts.h"
#include "search/window_rows.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class RowsBuilder {
 public:
  // What a build beside the walk makes, and with how much memory.
  struct Job {
    const std::vector<std::int32_t>* x = nullptr;
    std::int32_t n = 0, k = 0, m = 0;
    std::size_t budget = 0;        // the edges, the windows and the last starts
    std::size_t edges_budget = 0;  // the edges, in at most this; 0: none
    // The target lies near either end of the sums: the edges come before
    // the tables of last starts, else after them.
    bool near_an_end = true;
    std::int32_t most_window_values = 0;
    bool windows = true, last_starts = true, last_rows = true;
    bool lean_rows = true;  // the windows' rows the walk asks most as bitsets first
    LastStarts::Shortcuts starts_shortcuts;
    std::size_t all_starts_bytes = 0;
    // The counts of the search's own small table of last starts (0: none):
    // beside the walk only more are worth building.
    std::int32_t few_values = 0;
    // The build's thread gives way to the walk's where they share one
    // processor.
    bool yields = false;
  };

  RowsBuilder() = default;
  RowsBuilder(const RowsBuilder&) = delete;
  RowsBuilder& operator=(const RowsBuilder&) = delete;
  ~RowsBuilder() { stop(); }

  // Before the walk, here: each says whether it was built, and publishes it.
  bool build_edges(const Job& job, std::size_t budget);
  // With `whole_only`, windows that hold fewer than every value are not
  // kept.  The walk asks the rows of up to `answered_values` values of its
  // last starts.
  bool build_windows(const Job& job, std::size_t budget, bool whole_only = false,
                     std::int32_t answered_values = 0);
  // The last starts of every count the windows hold, when they take more
  // counts than `few_values` and fit `budget`.
  bool build_all_starts(const Job& job, std::size_t budget, std::int32_t few_values);

  // Beside the walk: the edges in their budget, the small table of last
  // starts where the search has none (the rows of a few values, asked
  // most, then exact), then one of more counts over as many of the last
  // positions as are quick to build (the two tables before the edges
  // where the target lies inside the range), then the windows in what is
  // left, then the last starts of every count read off them.  Built here
  // when no thread is to be had.
  void start(const Job& job);

  // What has been published: the walk's one look.
  struct Published {
    const EdgeRows* edges = nullptr;
    const WindowRows* windows = nullptr;
    const LastStarts* starts = nullptr;
    const LastStarts* few_starts = nullptr;  // the small table, first of all
    // Then one of more counts, of every position or only of the last ones.
    const LastStarts* more_starts = nullptr;
    bool rows_settled = false;  // the windows came or will not
    bool settled = false;       // nothing more will come
  };
  Published poll() const {
    const int stage = stage_.load(std::memory_order_acquire);
    return {stage & kEdges ? &edges_ : nullptr, stage & kWindows ? &windows_ : nullptr,
            stage & kStarts ? &starts_ : nullptr, stage & kFewStarts ? &few_starts_ : nullptr,
            stage & kMoreStarts ? &more_starts_ : nullptr,
            (stage & kRowsSettled) != 0, (stage & kSettled) != 0};
  }

  void stop() {
    stop_.request();
    wait();
  }
  void wait() const { join_background(thread_); }

  // Once settled.
  const EdgeRows& edges() const { return edges_; }
  const WindowRows& windows() const { return windows_; }
  const LastStarts& starts() const { return starts_; }
  const LastStarts& few_starts() const { return few_starts_; }
  const LastStarts& more_starts() const { return more_starts_; }
  bool edges_built() const { return stage_.load(std::memory_order_acquire) & kEdges; }
  bool windows_built() const { return stage_.load(std::memory_order_acquire) & kWindows; }
  bool started() const { return started_; }
  const BuildStop& build_stop() const { return stop_; }

 private:
  enum Stage : int {
    kEdges = 1,
    kWindows = 2,
    kRowsSettled = 4,
    kStarts = 8,
    kSettled = 16,
    kFewStarts = 32,
    kMoreStarts = 64,
  };
  void publish(int stage) { stage_.fetch_or(stage, std::memory_order_release); }
  bool build_starts(const Job& job, std::size_t budget, std::size_t most_work,
                    std::size_t most_bytes, std::int32_t fewer_than, LastStarts& table,
                    Stage stage, bool last_positions);
  void build_beside() noexcept;
  static void run(void* builder);

  EdgeRows edges_;
  WindowRows windows_;
  LastStarts starts_;
  LastStarts few_starts_, more_starts_;  // never changed once published
  std::atomic<int> stage_{0};
  BuildStop stop_;
  Job job_;
  bool started_ = false;
  mutable BackgroundThread thread_;
};
