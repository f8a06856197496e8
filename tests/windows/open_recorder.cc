// The viewer's stand-in that the test prefix opens .bmp and .png files with: appends one line
// with its arguments, in UTF-8 and separated by 0x1F, to the file that KELVARO_OPEN_LOG names;
// without that variable it does nothing.
#include <windows.h>

// clang-format off
#include <shellapi.h>  // needs windows.h's types
// clang-format on

#include <string>

#include "platform/win32/system_text.h"

int main() {
  wchar_t log[32768];
  const DWORD n = GetEnvironmentVariableW(L"KELVARO_OPEN_LOG", log, 32768);
  if (n == 0 || n >= 32768) return 0;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 1;
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? "\x1f" : "") + kelvaro::Utf8FromWide(argv[i]);
  line += "\n";
  LocalFree(argv);
  // Appends in one write, so that lines of openers running at once never mix.
  const HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == line.size() ? 0 : 1;
}
