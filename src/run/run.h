// The run from the first prompt to the exit status.
#pragma once

#include "common/parameters.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <ostream>

// Everything the run takes from the outside world.  main() passes the real
// console, clock and pause; tests pass their own.
struct RunEnvironment {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  std::function<std::int64_t()> clock_seconds;  // seconds since 1970-01-01 UTC
  std::function<void()> pause;
  std::filesystem::path working_directory;  // where comb.txt goes
  bool out_is_terminal = false;             // then sum lines show one by one
};

// The whole run; returns the exit status.
int run(const RunEnvironment& environment);
