// Console events (Ctrl-C, Ctrl-Break, the console closed, logoff, shutdown) caught by a handler
// that removes the temporary output files and then lets the default handler end the program.
#include "platform/console_signals.h"

#include <windows.h>

#include "platform/output_file.h"

namespace kelvaro {
namespace {

BOOL WINAPI OnConsoleEvent(DWORD) {
  // Runs on a thread of its own while the render goes on; files that are still being written are
  // marked to vanish when the process ends, the others are removed here.
  RemovePendingOutputFiles();
  return FALSE;  // the next handler, the system's, ends the process
}

}  // namespace

void ReadyConsoleSignals() {
  // A Ctrl-C ignored from the start (a process group started so) reaches no handler, as before.
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace kelvaro
