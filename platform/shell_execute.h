// Opening a finished file with the user's default program.
#pragma once

#include <chrono>
#include <string>

// Shows the window in its default state.
inline constexpr int SW_SHOWDEFAULT = 10;

// With the verb "Open" (in any case), hands file to the desktop's default program for its kind:
// on Linux `xdg-open` from PATH, started without a shell and reaped in the background; on Windows
// the shell's "open". Without a directory the file's absolute path is handed on; with one, the
// program starts in that folder and gets file as given (with "./" before a leading '-'). owner,
// parameters and showCmd are accepted for the caller's sake; Windows passes owner and showCmd on.
// Returns false when no program could be started for the file or the verb is not "Open".
bool ShellExecuteA(void* owner, const char* verb, const char* file, const char* parameters,
                   const char* directory, int showCmd);

namespace kelvaro {

// Starts xdg-open for file and directory as ShellExecuteA does, then waits up to patience for it
// to end: an opener may stay as long as its viewer, so one still running then counts as a success
// and is reaped in the background. Empty on success; otherwise why it failed ("xdg-open was not
// found", "xdg-open ended with exit status 3", ...).
std::string OpenAndWatch(const char* file, const char* directory,
                         std::chrono::milliseconds patience);

// What opens files, as help texts name it ("xdg-open").
const char* OpenerName();

}  // namespace kelvaro
