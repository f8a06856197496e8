// The signals of a command-line program that writes image files.
#pragma once

namespace kelvaro {

// A closed pipe on standard output fails a write instead of ending the program midway. An
// interrupt (Ctrl-C, a hangup, a termination request; on Windows also Ctrl-Break and the console
// closed) removes the temporary files of renders still writing and then ends the program as the
// interrupt itself would have; one that is ignored when the program starts (nohup, trap '' INT, a
// Windows process group that ignores Ctrl-C) stays ignored. Programs started later get the default
// handling of every signal. Call in main before any thread starts.
void ReadyConsoleSignals();

}  // namespace kelvaro
