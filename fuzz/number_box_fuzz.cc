// Fuzzes the number boxes: any text a box can hold gives a finite value whose setting message
// reads back as a number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "jobs/box_text.h"
#include "platform/number_text.h"
#include "platform/text_cut.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the dialog reads a box, then converted as the box's handler converts it.
  char text[kelvaro::kNumberBoxBuffer];
  kelvaro::CopyTextCut(reinterpret_cast<const char*>(data), size, text, sizeof text);
  const kelvaro::NumberBoxReading reading = kelvaro::ReadNumberBox("Setting x: ", text);
  if (!std::isfinite(reading.value)) std::abort();
  // The widest single-precision value has 39 integer digits: sign, digits, point, 12 decimals.
  const std::size_t label = std::strlen("Setting x: ");
  if (reading.message.size() <= label || reading.message.size() > label + 53) std::abort();
  float back = 0.0f;
  if (!kelvaro::ScanFloat(reading.message.c_str() + label, &back) || !std::isfinite(back)) {
    std::abort();
  }
  return 0;
}
