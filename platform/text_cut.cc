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

std::string EscapeControls(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\n' || c == '\t' || c == '\r') {
      shown += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return shown;
}

}  // namespace kelvaro
