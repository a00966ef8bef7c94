// What differs between Windows and POSIX: the end-of-run pause and the
// question whether a person is watching the console.  One implementation
// per platform: platform-win32.cpp and platform-posix.cpp.
#pragma once

// Waits until the user has acknowledged the end of the run.
void pause_console();

// True when standard output is a terminal rather than a pipe or a file.
bool stdout_is_terminal();
