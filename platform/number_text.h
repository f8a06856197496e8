// Numbers in control texts, read and written the same under every locale.
#pragma once

#include <cstddef>
#include <string>

namespace kelvaro {

// Reads text as "%f" does: skips leading white space and converts the longest prefix that forms a
// decimal number (sign, digits with an optional point, optional exponent) to the nearest float.
// No inf, nan or hexadecimal forms. Returns false, leaving *value alone, when no prefix is a
// number.
bool ScanFloat(const char* text, float* value);

// The value a number box stores for its text: the number ScanFloat reads, or 0 when the text
// holds none or one beyond single precision, so the value is always finite.
float NumberBoxValue(const char* text);

// Formats value as "%.<decimals>f" does in the "C" locale: a point, never a comma.
std::string FormatFixed(double value, int decimals);

}  // namespace kelvaro
