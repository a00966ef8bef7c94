#include "common/platform.h"

#include <cstdio>
#include <cstdlib>
#include <io.h>

void pause_console() {
  std::fflush(stdout);
  // The command interpreter prints its own press-any-key text and waits.
  // Its result is of no interest: the run is over either way.
  (void)std::system("PAUSE");
}

bool guard_standard_streams() {
  // The C runtime gives a program without a console no standard handles
  // rather than reusable numbers; there is nothing to guard.
  return true;
}

bool stdout_is_terminal() {
  return _isatty(_fileno(stdout)) != 0;
}
