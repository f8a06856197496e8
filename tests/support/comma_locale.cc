// The comma locale on Linux: de_DE.UTF-8, generated into the build tree.
#include "tests/support/comma_locale.h"

#include <clocale>
#include <cstdlib>

bool UseCommaLocale() {
  setenv("LOCPATH", KELVARO_TEST_LOCALES, 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}
