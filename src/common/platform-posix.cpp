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

int create_report_file(const std::filesystem::path& path) {
  // O_NONBLOCK only for the open itself: a named pipe without a reader
  // then fails at once instead of waiting for one.  Writes block as usual.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC,
                      0666);
  if (fd < 0)
    return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool write_report_file(int handle, const char* data, std::size_t size) {
  // A reader that leaves a pipe raises SIGPIPE at the write.  It is held
  // back for the write, and one that the write itself made pending is taken
  // away again, so that the write only fails with EPIPE.  The console keeps
  // the usual behaviour: SIGPIPE stays as it was for standard output.
  sigset_t pipe_signal, previous_mask, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe_signal, &previous_mask);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  bool written = true;
  while (size > 0) {
    const ssize_t done = write(handle, data, size);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0) {
      const int saved = errno;
      // Taken only when it is pending, so sigwait returns at once: an
      // ignored SIGPIPE is never pending.
      sigpending(&pending);
      if (saved == EPIPE && !was_pending && sigismember(&pending, SIGPIPE) == 1) {
        int taken;
        sigwait(&pipe_signal, &taken);
      }
      errno = done == 0 ? EIO : saved;
      written = false;
      break;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  const int saved = errno;
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  errno = saved;
  return written;
}

bool close_report_file(int handle) {
  // After a failed close the descriptor is gone all the same: no retry.
  return close(handle) == 0;
}

void buffer_standard_output() {
  // glibc takes the buffer at the first write; this one is here from the
  // start.  Line-buffered for a terminal, fully buffered otherwise, as the
  // C library would choose.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, sizeof buffer);
}
