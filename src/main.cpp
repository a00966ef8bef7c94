// comb: of n random numbers, which k add up to m?
#include "platform.h"
#include "run.h"

#include <chrono>
#include <iostream>

int main() {
  if (!guard_standard_streams()) {
    std::cerr << "comb: standard output is closed\n";
    return 1;
  }
  // The empty braces are the working directory, so comb.txt resolves against the process's current
  // one; the terminal check is made once, here, and run() passes its answer to the search.
  const RunEnvironment environment{
      std::cin,
      std::cout,
      std::cerr,
      [] {
        return static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count());
      },
      pause_console,
      {},
      stdout_is_terminal(),
  };
  return run(environment);
}
