// UTF-8 and UTF-16 texts at the Windows API's edge, and the reasons of its errors.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kelvaro {

// The text in UTF-16; false in *ok (when given) for text that is not valid UTF-8.
std::wstring WideFromUtf8(std::string_view text, bool* ok = nullptr);
std::string Utf8FromWide(std::wstring_view text);

// Why a call failed with this error code, in the words Linux uses for the same condition where
// there is one ("No such file or directory"), else the system's own message and the code.
std::string SystemErrorText(DWORD error);

// Whether the error says the disk (or the user's quota on it) is full.
bool IsDiskFull(DWORD error);

}  // namespace kelvaro
