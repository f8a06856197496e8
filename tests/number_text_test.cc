// "%f" reading and fixed-point formatting: the C library's results, under a comma locale too.
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "tests/support/comma_locale.h"

namespace {

using kelvaro::FormatFixed;
using kelvaro::ScanFloat;

struct ScanCase {
  const char* text;
  bool isNumber;
  float value;
};

const ScanCase kScanCases[] = {
    {"0.1", true, 0.1f},
    {"  \t-0.704493", true, -0.704493f},
    {"+3", true, 3.0f},
    {".5", true, 0.5f},
    {"5.", true, 5.0f},
    {"-0", true, -0.0f},
    {"1e-13", true, 1e-13f},
    {"2.5E+3abc", true, 2500.0f},
    {"7e", true, 7.0f},  // an exponent without digits is not part of the number
    {"7e+", true, 7.0f},
    {"2,5", true, 2.0f},      // never a comma
    {"0x10", true, 0.0f},     // no hexadecimal: the number is the "0"
    {"1e-50", true, 0.0f},    // below the smallest float
    {"1e-40", true, 1e-40f},  // a subnormal
    {"", false, 0.0f},
    {"-", false, 0.0f},
    {"-.", false, 0.0f},
    {".e5", false, 0.0f},
    {"inf", false, 0.0f},
    {"nan", false, 0.0f},
    {"abc", false, 0.0f},
    // Beyond double's range too, written with or without an exponent.
    {"-1e-400", true, -0.0f},
    {"1e400", true, std::numeric_limits<float>::infinity()},
    {"123456789012345678901234567890123456789012", true, std::numeric_limits<float>::infinity()},
    {"0.000000000000000000000000000000000000000000000001e-2", true, 0.0f},
};

class NumberTextTest : public ::testing::Test {
 protected:
  // A comma-decimal process locale, as Qt sets it from a German environment.
  void SetUp() override { UseCommaLocale(); }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(NumberTextTest, TheEnvironmentGivesACommaLocale) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
  EXPECT_STREQ(buffer, "0,5") << "the system has no German locale";
}

TEST_F(NumberTextTest, ScanFloatReadsTheLongestDecimalPrefix) {
  for (const ScanCase& c : kScanCases) {
    float value = 42.0f;
    EXPECT_EQ(ScanFloat(c.text, &value), c.isNumber) << c.text;
    if (c.isNumber) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
    } else {
      EXPECT_EQ(value, 42.0f) << c.text;
    }
  }
}

TEST_F(NumberTextTest, ScanFloatOverflowGivesInfinity) {
  float value = 0.0f;
  ASSERT_TRUE(ScanFloat("1e39", &value));
  EXPECT_TRUE(std::isinf(value));
}

// Formatting matches printf in the "C" locale digit for digit.
TEST_F(NumberTextTest, FormatFixedMatchesPrintfInTheCLocale) {
  const double values[] = {0.0,
                           -0.0,
                           0.1f,
                           -0.704493f,
                           2.4000000953674316,
                           0.5000000125,
                           2.17,
                           31 * 0.07,
                           1.0 / 3.0,
                           0.0000000000025,  // a tie in decimal, not in binary
                           0.125,
                           2.5,
                           -1e-13,
                           123456789.987654321,
                           std::numeric_limits<float>::max() * 1.25};
  std::vector<std::string> formatted;
  for (double v : values) {
    for (int decimals : {12, 6, 2}) formatted.push_back(FormatFixed(v, decimals));
  }
  std::setlocale(LC_ALL, "C");
  std::size_t i = 0;
  for (double v : values) {
    for (int decimals : {12, 6, 2}) {
      char expected[512];
      std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
      EXPECT_EQ(formatted[i++], expected) << v << " with " << decimals << " decimals";
    }
  }
}

}  // namespace
