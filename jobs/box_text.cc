// Number and file-name box rules.
#include "jobs/box_text.h"

#include "platform/number_text.h"
#include "platform/text_cut.h"

namespace kelvaro {

NumberBoxReading ReadNumberBox(const char* label, const char* text) {
  const float value = NumberBoxValue(text);
  return {value, label + FormatFixed(value, 12)};
}

std::string BoxTextOf(double value) { return FormatFixed(value, 6); }

double ShownValue(double value) {
  const std::string text = BoxTextOf(value);
  char shown[kNumberBoxBuffer];
  CopyTextCut(text.c_str(), text.size(), shown, sizeof shown);
  return NumberBoxValue(shown);
}

std::string FileNameOfBox(const char* text) { return std::string(text) + ".bmp"; }

}  // namespace kelvaro
