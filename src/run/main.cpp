// comb: of n random numbers, which k add up to m?
#include "common/platform.h"
#include "run/run.h"
#include "sample/sample.h"

#include <chrono>
#include <iostream>

int main() {
  if (!guard_standard_streams()) {
    std::cerr << "comb: standard output is closed\n";
    return 1;
  }
  buffer_standard_output();
  const RunEnvironment environment{
      .in = std::cin,
      .out = std::cout,
      .err = std::cerr,
      .clock_seconds =
          [] { return whole_seconds_since_epoch(std::chrono::system_clock::now()); },
      .pause = pause_console,
      .working_directory = {},
      .out_is_terminal = stdout_is_terminal(),
  };
  return run(environment);
}
