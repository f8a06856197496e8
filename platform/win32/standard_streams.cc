// Standard streams that have no handle get the NUL device; a console shows the program's UTF-8.
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace kelvaro {
namespace {

UINT g_consoleCodePage = 0;  // the console's output code page before the program changed it

void RestoreConsoleCodePage() {
  if (g_consoleCodePage != 0) SetConsoleOutputCP(g_consoleCodePage);
}

}  // namespace

bool OpenClosedStandardStreams() {
  FILE* const streams[] = {stdin, stdout, stderr};
  for (int fd = 0; fd <= 2; ++fd) {
    // No handle (-1, -2), or one that names nothing (a closed descriptor under wine).
    const intptr_t handle = _get_osfhandle(fd);
    SetLastError(NO_ERROR);
    if (handle >= 0 && (GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_UNKNOWN ||
                        GetLastError() == NO_ERROR)) {
      continue;
    }
    // Printing to it then succeeds and goes nowhere, as with /dev/null. The descriptor itself is
    // pointed at NUL, so the stream keeps its descriptor (reopening the stream fails under wine
    // for a program started with no handles at all, as from a shortcut).
    const int nul = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (nul == fd) continue;
    const bool moved = nul >= 0 && _dup2(nul, fd) == 0;
    if (nul >= 0) _close(nul);
    if (moved) continue;
    if (std::freopen("NUL", fd == 0 ? "r" : "w", streams[fd]) == nullptr) return false;
  }
  // The texts are UTF-8; a console shows them as such only in that code page. The console is
  // shared with the shell, so the old page comes back when the program ends.
  const UINT page = GetConsoleOutputCP();
  if (page != 0 && page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    g_consoleCodePage = page;
    std::atexit(RestoreConsoleCodePage);
  }
  return true;
}

}  // namespace kelvaro
