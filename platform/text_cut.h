// Texts cut to fit a buffer without splitting a character, and texts made fit for one line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvaro {

// Copies at most capacity - 1 bytes of text, never ending inside a UTF-8 character, and a NUL
// into buffer (capacity > 0); returns the number of bytes copied.
int CopyTextCut(const char* text, std::size_t length, char* buffer, int capacity);

// The text with its control characters shown as escapes (\n, \t, \r, else \xNN), so that a file
// name holding them stays on one line of a message and says what it holds.
std::string EscapeControls(std::string_view text);

}  // namespace kelvaro
