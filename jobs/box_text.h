// What the dialog's text boxes store for their texts. No Qt: the dialog, the fuzzers and any other
// front end run the same rules.
#pragma once

#include <string>

namespace kelvaro {

// A number box's text is read into a buffer of this many bytes: at most 49 characters.
inline constexpr int kNumberBoxBuffer = 50;
// The file-name box's text is read into a buffer of this many bytes: at most 249 characters, to
// which ".bmp" is added.
inline constexpr int kFileNameBoxBuffer = 250;

// What a number box makes of the text read from it: the value it stores (widened to double) and
// the status message, label followed by the value with 12 decimals ("Setting x: 0.100000001490").
struct NumberBoxReading {
  float value;
  std::string message;
};
NumberBoxReading ReadNumberBox(const char* label, const char* text);

// The text a number box is given for a value the random search draws: six decimals, as "%f".
std::string BoxTextOf(double value);
// A value as a number box shows it: the value a box stores when given BoxTextOf(value), which is
// what fits its buffer read back in single precision.
double ShownValue(double value);

// The file name stored for the text read from the file-name box: the text with ".bmp" added,
// always.
std::string FileNameOfBox(const char* text);

}  // namespace kelvaro
