// Fuzzes the number-box conversion: any text a box can hold gives a finite value whose setting
// message formats.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char text[50];  // what the handler reads: at most 49 bytes and a NUL
  CopyTextCut(reinterpret_cast<const char*>(data), size, text, sizeof text);
  const float value = NumberBoxValue(text);
  if (!std::isfinite(value)) std::abort();
  const std::string shown = FormatFixed(value, 12);
  // The widest single-precision value has 39 integer digits: sign, digits, point, 12 decimals.
  if (shown.empty() || shown.size() > 53) std::abort();
  float back = 0.0f;
  if (!ScanFloat(shown.c_str(), &back) || !std::isfinite(back)) std::abort();
  return 0;
}
