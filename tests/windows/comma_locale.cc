// The comma locale on Windows: German as the C runtime names it.
#include "tests/support/comma_locale.h"

#include <clocale>

bool UseCommaLocale() { return std::setlocale(LC_ALL, "German_Germany.1252") != nullptr; }
