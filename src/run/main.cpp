// comb: of n random numbers, which k add up to m?
#include "common/platform.h"
#include "run/run.h"
#include "sample/sample.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <new>

namespace {

// When memory is short from the very start, the C++ runtime may have no
// room of its own left for an exception, and a std::bad_alloc that cannot
// be allocated ends the program with an abort.  So a little room is set
// aside here and given back by the first allocation that fails, just
// before it throws.  The guard after it keeps it from merging with the top
// of the heap, which the C library could hand back to the system instead.
constexpr std::size_t kExceptionRoom = std::size_t{16} << 10;
void* exception_room = nullptr;

[[noreturn]] void give_back_room_and_throw() {
  std::free(exception_room);
  exception_room = nullptr;
  throw std::bad_alloc();
}

}  // namespace

int main() {
  exception_room = std::malloc(kExceptionRoom);
  static void* const guard = std::malloc(1);
  if (exception_room == nullptr || guard == nullptr) {
    std::cerr << "comb: not enough memory\n";
    return 1;
  }
  std::set_new_handler(give_back_room_and_throw);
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
