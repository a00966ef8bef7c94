#include "common/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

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

int create_report_file(const std::filesystem::path& path) {
  // Binary: the CR LF line ends are in the bytes already.
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

bool write_report_file(int handle, const char* data, std::size_t size) {
  constexpr std::size_t kLargestWrite = std::size_t{1} << 30;  // _write takes an unsigned
  while (size > 0) {
    const unsigned piece = static_cast<unsigned>(size < kLargestWrite ? size : kLargestWrite);
    const int done = _write(handle, data, piece);
    if (done <= 0) {
      if (done == 0)
        errno = EIO;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

bool close_report_file(int handle) {
  return _close(handle) == 0;
}

void buffer_standard_output() {
  // The Windows C runtime falls back to writing unbuffered when it cannot
  // take a buffer, and a console is flushed after every call anyway.
}

namespace {

unsigned __stdcall run_background(void* thread) {
  const BackgroundThread& started = *static_cast<BackgroundThread*>(thread);
  started.work(started.context);
  return 0;
}

}  // namespace

bool start_background(BackgroundThread& thread, void (*work)(void*), void* context) {
  thread.work = work;
  thread.context = context;
  // _beginthreadex rather than CreateThread: the work uses the C runtime.
  const std::uintptr_t handle =
      _beginthreadex(nullptr, 1u << 20, run_background, &thread, 0, nullptr);
  if (handle == 0)
    return false;
  thread.handle = handle;
  thread.running = true;
  return true;
}

void join_background(BackgroundThread& thread) {
  if (!thread.running)
    return;
  const HANDLE handle = reinterpret_cast<HANDLE>(thread.handle);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
  thread.running = false;
}

namespace {

// One lock and condition for every wait: there are few waiters, and a
// wake-up that finds its word unchanged just waits again.
SRWLOCK wait_lock = SRWLOCK_INIT;
CONDITION_VARIABLE wait_condition = CONDITION_VARIABLE_INIT;

}  // namespace

void wait_for_change(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  // The word is looked at under the lock that wake_waiters() takes, so a
  // change made before the wait begins is never missed.
  AcquireSRWLockExclusive(&wait_lock);
  if (word.load(std::memory_order_acquire) == seen)
    SleepConditionVariableSRW(&wait_condition, &wait_lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&wait_lock);
}

void wake_waiters() {
  AcquireSRWLockExclusive(&wait_lock);
  ReleaseSRWLockExclusive(&wait_lock);
  WakeAllConditionVariable(&wait_condition);
}

int usable_processors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    for (; process != 0; process &= process - 1)
      ++count;
    return count;
  }
  return 1;
}

void lower_this_thread(int niceness) {
  if (niceness > 0)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}
