// "%f"-style conversions with a point as the decimal separator whatever the process locale is.
#include "platform/number_text.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kelvaro {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The "C" locale, made once and kept for the program's life.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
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
  // The prefix is plain decimal, so strtof in the "C" locale converts exactly that, rounding to
  // nearest as "%f" does (overflow gives an infinity, underflow a subnormal or zero).
  const std::string number(start, p);
  *value = strtof_l(number.c_str(), nullptr, CLocale());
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
