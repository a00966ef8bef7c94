// comb: of n random numbers, which k add up to m?
#include "common/platform.h"
#include "run/run.h"

#include <chrono>
#include <iostream>

int main() {
  if (!guard_standard_streams()) {
    std::cerr << "comb: standard output is closed\n";
    return 1;
  }
  const RunEnvironment environment{
      .in = std::cin,
      .out = std::cout,
      .err = std::cerr,
      .clock_seconds =
          [] {
            return static_cast<std::int64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count());
          },
      .pause = pause_console,
      .working_directory = {},
      .out_is_terminal = stdout_is_terminal(),
  };
  return run(environment);
}
