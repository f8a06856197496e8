// Number and file-name box rules.
#include "jobs/box_text.h"

#include "platform/number_text.h"

namespace kelvaro {

NumberBoxReading ReadNumberBox(const char* label, const char* text) {
  const float value = NumberBoxValue(text);
  return {value, label + FormatFixed(value, 12)};
}

std::string FileNameOfBox(const char* text) { return std::string(text) + ".bmp"; }

}  // namespace kelvaro
