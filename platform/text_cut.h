// Texts cut to fit a buffer without splitting a character.
#pragma once

#include <cstddef>

namespace kelvaro {

// Copies at most capacity - 1 bytes of text, never ending inside a UTF-8 character, and a NUL
// into buffer (capacity > 0); returns the number of bytes copied.
int CopyTextCut(const char* text, std::size_t length, char* buffer, int capacity);

}  // namespace kelvaro
