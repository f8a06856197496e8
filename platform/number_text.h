// Numbers read from and written into control texts, the same under every locale.
#pragma once

#include <string>

// Reads text as "%f" does: skips leading white space and converts the longest prefix that forms a
// decimal number (sign, digits with an optional point, optional exponent) to the nearest float.
// No inf, nan or hexadecimal forms. Returns false, leaving *value alone, when no prefix is a
// number.
bool ScanFloat(const char* text, float* value);

// Formats value as "%.<decimals>f" does in the "C" locale: a point, never a comma.
std::string FormatFixed(double value, int decimals);
