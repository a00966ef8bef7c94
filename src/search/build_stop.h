// How the walk tells a build beside it to stop, and how the build shows
// that it did: every loop of a build counts its steps here and looks at the
// request as it goes, so the work done after a request is a count, not a
// time.
#pragma once

#include <atomic>
#include <cstdint>

class BuildStop {
 public:
  // The walk, once it no longer needs what is being built.
  void request() noexcept {
    work_at_request_.store(work_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    requested_.store(true, std::memory_order_relaxed);
  }
  bool requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

  // The build: counts `units` of work (a row, a run, a position gone
  // through) and says whether to stop.  One thread counts, so the count is
  // a plain load and store.
  bool step(std::uint64_t units = 1) noexcept {
    work_.store(work_.load(std::memory_order_relaxed) + units, std::memory_order_relaxed);
    return requested();
  }

  // Once the build has ended: the work it counted after the request (0
  // when none came).
  std::uint64_t work_after_request() const noexcept {
    if (!requested())
      return 0;
    return work_.load(std::memory_order_relaxed) -
           work_at_request_.load(std::memory_order_relaxed);
  }
  std::uint64_t work() const noexcept { return work_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> requested_{false};
  std::atomic<std::uint64_t> work_{0}, work_at_request_{0};
};

// For builds that run before the walk: never asked to stop.
inline bool build_step(BuildStop* stop, std::uint64_t units = 1) noexcept {
  return stop != nullptr && stop->step(units);
}
