// The run from the first prompt to the exit status, and the dialogue.
#pragma once

#include "parameters.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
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

// What one read of a number found.
enum class ReadResult { number, not_a_number, end_of_input };

// Reads one signed decimal integer as "%d" does: leading white space is
// skipped, an optional sign and digits are taken, and the first other
// character stays in the input.  A token that is no whole number in the
// 32-bit signed range yields not_a_number and the rest of its line is
// discarded; `value` is then left as it was.
ReadResult read_number(std::istream& in, std::int32_t& value);

// Asks for max, n, k and m until each is in its range.  Empty when the
// input ended first.
std::optional<Parameters> read_parameters(std::istream& in, std::ostream& out,
                                          std::ostream& err);

// The whole run; returns the exit status.
int run(const RunEnvironment& environment);
