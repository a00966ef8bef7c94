#include "common/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <iterator>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

// There is no PAUSE command here, and starting a shell for one would run
// whatever program of that name comes first on the PATH.  So the pause is
// done in place: the same text, one key read without echo and without
// Enter, and the terminal put back exactly as it was, also when a signal
// ends the wait.
//
// Job control is met as full-screen programs meet it.  Ctrl-Z gives the
// terminal its modes back before comb stops; when comb is continued in the
// foreground, it takes the modes it finds as the ones to put back, sets
// one-key mode again and goes on waiting.  The modes are changed only while
// comb is in the foreground: from the background, tcsetattr would stop comb
// with SIGTTOU or, were SIGTTOU ignored, change the modes under the shell.

namespace {

// The modes to put back: the terminal's when the pause began, or when comb
// was last given the terminal back after handing it over.
termios saved_modes;
// True while the terminal is in the one-key mode that comb set.
volatile std::sig_atomic_t holding_terminal = 0;

// Every signal the pause handles.  Each handler runs with all of them
// blocked, so that no handler interrupts another.
constexpr int kPauseSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP,
                                 SIGTSTP, SIGCONT};
struct sigaction stop_action;  // set again after each stop

// From here to pause_console() everything may run in a signal handler, so
// it calls only async-signal-safe functions.

// A terminal that is not comb's controlling terminal has no foreground
// for comb to be out of.
bool in_foreground() {
  const pid_t group = tcgetpgrp(STDIN_FILENO);
  return group == -1 || group == getpgrp();
}

// Sets one-key mode.  Unless comb holds the terminal already (it was
// stopped by SIGSTOP, say, and bash put its own modes back meanwhile), the
// modes found are the user's now, perhaps changed by an stty typed while
// comb was stopped, and those are the ones to put back at the end.
void hold_terminal() {
  if (!in_foreground())
    return;
  if (!holding_terminal && tcgetattr(STDIN_FILENO, &saved_modes) != 0)
    return;
  termios one_key = saved_modes;
  one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  one_key.c_cc[VMIN] = 1;
  one_key.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &one_key) == 0)
    holding_terminal = 1;
}

void release_terminal(int when) {
  if (holding_terminal && in_foreground() &&
      tcsetattr(STDIN_FILENO, when, &saved_modes) == 0)
    holding_terminal = 0;
}

void set_action(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// SIGINT, SIGQUIT, SIGTERM, SIGHUP: the terminal back, then the signal's
// own ending, which comes as soon as this handler returns and unblocks it.
void end_wait(int signal_number) {
  const int saved_errno = errno;
  release_terminal(TCSANOW);
  set_action(signal_number, SIG_DFL);
  raise(signal_number);
  errno = saved_errno;
}

// SIGTSTP: the terminal back, then the stop that Ctrl-Z asked for.
void stop(int) {
  const int saved_errno = errno;
  release_terminal(TCSANOW);
  set_action(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t stop_signal;
  sigemptyset(&stop_signal);
  sigaddset(&stop_signal, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);  // comb stops here
  // Continued.  SIGCONT, blocked meanwhile, is handled once this returns.
  sigprocmask(SIG_BLOCK, &stop_signal, nullptr);
  sigaction(SIGTSTP, &stop_action, nullptr);
  errno = saved_errno;
}

// SIGCONT, after any stop: SIGTSTP, SIGSTOP, or SIGTTIN at a read from the
// background.
void resume(int) {
  const int saved_errno = errno;
  hold_terminal();
  errno = saved_errno;
}

}  // namespace

void pause_console() {
  std::fflush(stdout);
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_modes) != 0)
    return;  // nobody at a keyboard to press a key
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);

  sigset_t pause_signals, previous_mask;
  sigemptyset(&pause_signals);
  for (int signal_number : kPauseSignals)
    sigaddset(&pause_signals, signal_number);
  sigprocmask(SIG_BLOCK, &pause_signals, &previous_mask);

  struct sigaction previous[std::size(kPauseSignals)];
  for (std::size_t i = 0; i < std::size(kPauseSignals); ++i) {
    const int signal_number = kPauseSignals[i];
    sigaction(signal_number, nullptr, &previous[i]);
    // A signal ignored by whoever started comb stays ignored.  Not so
    // SIGCONT: it continues comb all the same, and its handler only sets
    // one-key mode again.
    if (previous[i].sa_handler == SIG_IGN && signal_number != SIGCONT)
      continue;
    struct sigaction action {};
    action.sa_handler = signal_number == SIGTSTP   ? stop
                        : signal_number == SIGCONT ? resume
                                                   : end_wait;
    action.sa_mask = pause_signals;
    if (signal_number == SIGTSTP)
      stop_action = action;
    sigaction(signal_number, &action, nullptr);
  }
  hold_terminal();
  // In the background the read below stops comb with SIGTTIN until it is
  // brought to the foreground; only a terminal that refuses one-key mode
  // ends the wait at once.
  const bool wait_for_key = holding_terminal || !in_foreground();
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);

  if (wait_for_key) {
    char key;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
  }

  sigprocmask(SIG_BLOCK, &pause_signals, nullptr);
  // TCSAFLUSH also drops the rest of a key that sends several bytes.
  release_terminal(TCSAFLUSH);
  for (std::size_t i = 0; i < std::size(kPauseSignals); ++i)
    sigaction(kPauseSignals[i], &previous[i], nullptr);
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  std::fputs("\n", stdout);
  std::fflush(stdout);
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
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask);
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
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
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

namespace {

void* run_background(void* thread) {
  const BackgroundThread& started = *static_cast<BackgroundThread*>(thread);
  started.work(started.context);
  return nullptr;
}

}  // namespace

bool start_background(BackgroundThread& thread, void (*work)(void*), void* context) {
  static_assert(sizeof(pthread_t) <= sizeof(thread.handle));
  thread.work = work;
  thread.context = context;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0)
    return false;
  // The work needs little stack, and a small one is more likely to be had
  // when memory is short.
  pthread_attr_setstacksize(&attributes, std::size_t{1} << 20);
  // The thread starts with every signal blocked, so that each one goes to
  // the main thread and its handlers, as it would without the thread.
  sigset_t all, previous_mask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous_mask);
  pthread_t id;
  const bool started = pthread_create(&id, &attributes, run_background, &thread) == 0;
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  pthread_attr_destroy(&attributes);
  if (!started)
    return false;
  std::memcpy(&thread.handle, &id, sizeof id);  // pthread_t may be a pointer
  thread.running = true;
  return true;
}

void join_background(BackgroundThread& thread) {
  if (!thread.running)
    return;
  pthread_t id;
  std::memcpy(&id, &thread.handle, sizeof id);
  pthread_join(id, nullptr);
  thread.running = false;
}

namespace {

// One lock and condition for every wait: there are few waiters, and a
// wake-up that finds its word unchanged just waits again.
pthread_mutex_t wait_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wait_condition = PTHREAD_COND_INITIALIZER;

}  // namespace

void wait_for_change(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  // The word is looked at under the lock that wake_waiters() takes, so a
  // change made before the wait begins is never missed.
  pthread_mutex_lock(&wait_lock);
  if (word.load(std::memory_order_acquire) == seen)
    pthread_cond_wait(&wait_condition, &wait_lock);
  pthread_mutex_unlock(&wait_lock);
}

void wake_waiters() {
  pthread_mutex_lock(&wait_lock);
  pthread_mutex_unlock(&wait_lock);
  pthread_cond_broadcast(&wait_condition);
}

int usable_processors() {
#ifdef __linux__
  // A process pinned to some processors (taskset, a container's limit)
  // runs only on those.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

void lower_this_thread(int niceness) {
#ifdef __linux__
  // Linux keeps a nice value for each thread, and 0 names the caller; a
  // higher one needs no privilege.  Elsewhere it would be the process's.
  // A refusal leaves the thread as it was, which is only slower.
  (void)setpriority(PRIO_PROCESS, 0, niceness);
#else
  (void)niceness;
#endif
}
