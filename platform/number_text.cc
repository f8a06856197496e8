// "%f"-style conversions with a point as the decimal separator whatever the process locale is.
#include "platform/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kelvaro {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a plain decimal number (digits, an optional point, an optional exponent) is 1 or more in
// magnitude, from the place of its first nonzero digit and its exponent, clamped far beyond any
// range. Tells an overflow from an underflow whatever the number of digits.
bool AtLeastOne(const char* p, const char* end) {
  long place = 0;  // the power of ten of the first nonzero digit, once seen
  bool seen = false, point = false;
  for (; p != end && (IsDigit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      point = true;
    } else if (!seen && *p != '0') {
      seen = true;
      if (point) --place;
    } else if (seen != point) {
      place += seen ? 1 : -1;  // a digit after the first before the point, or a 0 after the point
    }
  }
  if (!seen) return false;
  long exponent = 0;
  if (p != end) {
    const bool negative = p[1] == '-';
    for (p += p[1] == '-' || p[1] == '+' ? 2 : 1; p != end; ++p) {
      exponent = std::min(exponent * 10 + (*p - '0'), 1000000L);
    }
    if (negative) exponent = -exponent;
  }
  return place + exponent >= 0;
}

}  // namespace

bool ScanFloat(const char* text, float* value) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (IsDigit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (IsDigit(*q)) {
      while (IsDigit(*q)) ++q;
      p = q;
    }
  }
  // The prefix is plain decimal, which from_chars converts without the locale, rounding to nearest
  // as "%f" does. Beyond float's range from_chars leaves the value alone, where "%f" gives an
  // infinity (overflow) or zero (underflow), signed.
  const bool negative = *start == '-';
  const char* unsigned_ = *start == '+' || negative ? start + 1 : start;
  if (std::from_chars(unsigned_, p, *value).ec == std::errc::result_out_of_range) {
    *value = AtLeastOne(unsigned_, p) ? std::numeric_limits<float>::infinity() : 0.0f;
  }
  if (negative) *value = -*value;
  return true;
}

float NumberBoxValue(const char* text) {
  float value = 0.0f;
  if (!ScanFloat(text, &value) || !std::isfinite(value)) value = 0.0f;
  return value;
}

std::string FormatFixed(double value, int decimals) {
  char buffer[400];  // the widest double in fixed notation with up to 12 decimals fits
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc{}) return "";
  return std::string(buffer, result.ptr);
}

}  // namespace kelvaro
