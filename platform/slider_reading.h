// How a slider's position reads in the user's terms, for assistive technology.
#pragma once

#include <string>

namespace kelvaro {

// A slider position in the user's terms: a number and how it reads.
struct SliderReading {
  double value;
  std::string text;
};
using SliderReader = SliderReading (*)(int position);

}  // namespace kelvaro
