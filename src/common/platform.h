// What differs between Windows and POSIX: the standard streams at start,
// the end-of-run pause and whether a person is watching the console.  One implementation
// per platform: platform-win32.cpp and platform-posix.cpp.
#pragma once

// Puts the null device in the place of any standard stream that is closed,
// so that no file the run opens can take its number.  Returns false when
// standard output itself was closed.
bool guard_standard_streams();

// Waits until the user has acknowledged the end of the run.
void pause_console();

// True when standard output is a terminal rather than a pipe or a file.
bool stdout_is_terminal();
