// Opening a finished file with the user's default program.
#pragma once

#include <chrono>
#include <string>

// Shows the window in its default state.
inline constexpr int SW_SHOWDEFAULT = 10;

// With the verb "Open", starts `xdg-open` from PATH (never through a shell) with default signal
// handling and reaps it in the background. Without a directory its one argument is the absolute
// path of file; with one, it starts in that folder and gets file as given (with "./" before a
// leading '-'). owner, parameters and showCmd are accepted for the caller's sake and not used.
// Returns false when the program could not be started or the verb is not "Open".
bool ShellExecuteA(void* owner, const char* verb, const char* file, const char* parameters,
                   const char* directory, int showCmd);

namespace kelvaro {

// Starts xdg-open for file and directory as ShellExecuteA does, then waits up to patience for it
// to end: an opener may stay as long as its viewer, so one still running then counts as a success
// and is reaped in the background. Empty on success; otherwise why it failed ("xdg-open was not
// found", "xdg-open ended with exit status 3", ...).
std::string OpenAndWatch(const char* file, const char* directory,
                         std::chrono::milliseconds patience);

}  // namespace kelvaro
