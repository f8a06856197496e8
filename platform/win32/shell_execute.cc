// The shell's "open" through ShellExecuteW, with the texts made UTF-16.
#include "platform/shell_execute.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>  // needs windows.h's types
// clang-format on

#include <string>

#include "platform/win32/system_text.h"

bool ShellExecuteA(void* owner, const char* verb, const char* file, const char* parameters,
                   const char* directory, int showCmd) {
  if (verb == nullptr || file == nullptr || file[0] == '\0' || _stricmp(verb, "Open") != 0) {
    return false;
  }
  using kelvaro::WideFromUtf8;
  std::wstring name = WideFromUtf8(file);
  if (directory != nullptr && name[0] == L'-') name = L".\\" + name;
  const std::wstring params = parameters ? WideFromUtf8(parameters) : L"";
  const std::wstring folder = directory ? WideFromUtf8(directory) : L"";
  // The program that opens the file may be reached through COM (an app's association), which the
  // calling thread must have ready; a thread that has it already keeps it as it is.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Results above 32 are success (the old HINSTANCE convention).
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      static_cast<HWND>(owner), L"open", name.c_str(), parameters ? params.c_str() : nullptr,
      directory ? folder.c_str() : nullptr, showCmd));
  if (SUCCEEDED(com)) CoUninitialize();
  return result > 32;
}

namespace kelvaro {

const char* OpenerName() { return "the shell's Open"; }

}  // namespace kelvaro
