// What differs between Windows and POSIX: the standard streams at start,
// the end-of-run pause, whether a person is watching the console, the
// report file's open, writes and close, and the threads beside the main
// one.  One implementation
// per platform: platform-win32.cpp and platform-posix.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>

// Puts the null device in the place of any standard stream that is closed,
// so that no file the run opens can take its number.  Returns false when
// standard output itself was closed.
bool guard_standard_streams();

// Waits until the user has acknowledged the end of the run.
void pause_console();

// True when standard output is a terminal rather than a pipe or a file.
bool stdout_is_terminal();

// The report file, written through the system's own calls rather than a
// C stream: no allocation once the run has begun writing, no wait at the
// open and no signal at a failed write.

// Creates `path`, or truncates it, for writing, and returns its handle, or
// -1 with errno set.  Never waits: a named pipe that nobody reads is an
// error (ENXIO) rather than a wait for a reader.
int create_report_file(const std::filesystem::path& path);

// Writes all `size` bytes at `data`.  False with errno set when the file
// takes no more; a reader that has left never raises a signal here.
bool write_report_file(int handle, const char* data, std::size_t size);

// Closes the file; false with errno set when that fails.
bool close_report_file(int handle);

// Gives standard output a buffer taken now, at the start, so that its first
// write never has to allocate one.
void buffer_standard_output();

// A piece of work run beside the main thread: the report's header while the
// console gets the listing, say.  The work must not throw, and it must not
// touch the console or the pause; every signal is left to the main thread.
// The work and its context live here, not on the heap: the new thread
// allocates nothing to start; `thread` stays where it is until joined.
struct BackgroundThread {
  std::uintptr_t handle = 0;
  bool running = false;
  void (*work)(void*) = nullptr;
  void* context = nullptr;
};

// Starts `work(context)` on a thread of its own.  False, with nothing
// started, when the system gives no thread (no memory, a limit on
// threads): the caller then does the work itself.
bool start_background(BackgroundThread& thread, void (*work)(void*), void* context);

// Waits until the work started on `thread` has ended; nothing when none was.
void join_background(BackgroundThread& thread);

// A wait for another thread: returns once `word` no longer holds `seen`,
// or now and then without a change (the caller looks again).  Whoever
// changes a word that someone may wait on calls wake_waiters() after.
void wait_for_change(const std::atomic<std::uint32_t>& word, std::uint32_t seen);
void wake_waiters();

// How many processors this process may run on: at least 1.
int usable_processors();

// Lowers the calling thread's priority below the main thread's, by
// `niceness` steps of the system's nice values (1..19; Windows has one
// step below normal), so that where the two share a processor the other
// keeps most of it.  Nothing where the system cannot do it for one thread.
void lower_this_thread(int niceness);
