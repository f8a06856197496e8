// Opening a finished file with the user's default program.
#pragma once

// Shows the window in its default state.
inline constexpr int SW_SHOWDEFAULT = 10;

// With the verb "Open", starts `xdg-open` from PATH with the absolute path of file as its one
// argument (never through a shell) and reaps it in the background. owner, parameters, directory
// and showCmd are accepted for the caller's sake and not used. Returns false when the program could
// not be started or the verb is not "Open".
bool ShellExecuteA(void* owner, const char* verb, const char* file, const char* parameters,
                   const char* directory, int showCmd);
