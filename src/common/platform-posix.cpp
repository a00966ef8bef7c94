#include "common/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <termios.h>
#include <unistd.h>

// There is no PAUSE command here, and starting a shell for one would run
// whatever program of that name comes first on the PATH.  So the pause is
// done in place: the same text, one key read without echo and without
// Enter, and the terminal put back exactly as it was, also when a signal
// ends the wait.

namespace {

termios saved_modes;
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void restore_and_reraise(int signal_number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);  // async-signal-safe
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void pause_console() {
  std::fflush(stdout);
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_modes) != 0)
    return;  // nobody at a keyboard to press a key

  struct sigaction restore {}, previous[std::size(kEndingSignals)];
  restore.sa_handler = restore_and_reraise;
  sigemptyset(&restore.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &restore, &previous[i]);
    if (previous[i].sa_handler == SIG_IGN)  // ignored by whoever started us
      sigaction(kEndingSignals[i], &previous[i], nullptr);
  }

  termios one_key = saved_modes;
  one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  one_key.c_cc[VMIN] = 1;
  one_key.c_cc[VTIME] = 0;
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &one_key) == 0) {
    char key;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    // TCSAFLUSH also drops the rest of a key that sends several bytes.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_modes);
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);

  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &previous[i], nullptr);
}

bool guard_standard_streams() {
  bool output_open = true;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    if (fd == STDOUT_FILENO)
      output_open = false;
    // open() takes the lowest free number, which is fd itself.
    if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd)
      return false;
  }
  return output_open;
}

bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO) != 0;
}
