// The shell's "open" through ShellExecuteW, with the texts made UTF-16.
#include "platform/shell_execute.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>  // needs windows.h's types
// clang-format on

#include <string>

#include "platform/win32/system_text.h"

namespace {

// ShellExecuteW's "open" of file; its result, above 32 on success (the old HINSTANCE convention).
INT_PTR Open(void* owner, const char* file, const char* parameters, const char* directory,
             int showCmd) {
  using kelvaro::WideFromUtf8;
  std::wstring name = WideFromUtf8(file);
  if (directory != nullptr && name[0] == L'-') name = L".\\" + name;
  const std::wstring params = parameters ? WideFromUtf8(parameters) : L"";
  const std::wstring folder = directory ? WideFromUtf8(directory) : L"";
  // The program that opens the file may be reached through COM (an app's association), which the
  // calling thread must have ready; a thread that has it already keeps it as it is.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      static_cast<HWND>(owner), L"open", name.c_str(), parameters ? params.c_str() : nullptr,
      directory ? folder.c_str() : nullptr, showCmd));
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}

}  // namespace

bool ShellExecuteA(void* owner, const char* verb, const char* file, const char* parameters,
                   const char* directory, int showCmd) {
  if (verb == nullptr || file == nullptr || file[0] == '\0' || _stricmp(verb, "Open") != 0) {
    return false;
  }
  return Open(owner, file, parameters, directory, showCmd) > 32;
}

namespace kelvaro {

const char* OpenerName() { return "the shell's Open"; }

// The shell hands the file to its program and returns; what that program does later is not seen.
std::string OpenAndWatch(const char* file, const char* directory, std::chrono::milliseconds) {
  const INT_PTR result = Open(nullptr, file, nullptr, directory, SW_SHOWDEFAULT);
  if (result > 32) return "";
  switch (result) {
    case SE_ERR_NOASSOC:
      return "no program is set to open this kind of file";
    case SE_ERR_FNF:
    case SE_ERR_PNF:
      return "the shell could not find the file";
    case SE_ERR_ACCESSDENIED:
      return "the shell was denied access";
    default:
      return "the shell's Open failed (" + std::to_string(result) + ")";
  }
}

}  // namespace kelvaro
