// Cutting UTF-8 text at a character boundary.
#include "platform/text_cut.h"

#include <algorithm>
#include <cstring>

namespace kelvaro {

int CopyTextCut(const char* text, std::size_t length, char* buffer, int capacity) {
  if (capacity <= 0) return 0;
  std::size_t n = std::min(length, static_cast<std::size_t>(capacity - 1));
  if (n < length) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace kelvaro
