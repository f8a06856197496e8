// A locale whose decimal separator is a comma, for tests that numbers never meet the locale.
#pragma once

// Makes this process's C locale a German one (de_DE.UTF-8 from the build tree on Linux); false
// when the system has none.
bool UseCommaLocale();
