// Gradients: colours at and between entries, the loop's seam, the blends of GIMP's gradients, and
// palette files with the line of their first fault.
#include "engine/gradient.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kelvaro::ColourF;
using kelvaro::Gradient;
using kelvaro::ParsePalette;

void ExpectNear(const ColourF& a, const ColourF& b) {
  EXPECT_NEAR(a.r, b.r, 1e-12);
  EXPECT_NEAR(a.g, b.g, 1e-12);
  EXPECT_NEAR(a.b, b.b, 1e-12);
}

// Four entries: each is exact at its position, halfway between two is their mean, and the last
// runs back into the first, so that whole periods meet without a seam.
TEST(GradientTest, PaletteEntriesLoop) {
  std::string error;
  const auto g =
      ParsePalette("255 0 0\n0 255 0\n0 0 255\n255 255 255 trailing words\n", "p", &error);
  ASSERT_TRUE(g) << error;
  const struct {
    double t;
    ColourF colour;
  } cases[] = {
      {0.0, {1, 0, 0}},       {0.25, {0, 1, 0}},
      {0.125, {0.5, 0.5, 0}}, {0.875, {1, 0.5, 0.5}},
      {1.0, {1, 0, 0}},       {-0.75, {0, 1, 0}},
      {3.5, {0, 0, 1}},       {0.999999999, {1, 1e-9 * 4, 1e-9 * 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    const ColourF at = g->At(c.t);
    EXPECT_NEAR(at.r, c.colour.r, 1e-8);
    EXPECT_NEAR(at.g, c.colour.g, 1e-8);
    EXPECT_NEAR(at.b, c.colour.b, 1e-8);
  }
  EXPECT_EQ(g->At(std::nan("")), g->At(0.0));
}

// The same palettes from files with each system's line endings and with a byte-order mark.
TEST(GradientTest, LineEndingsAndByteOrderMarkReadAlike) {
  const std::string map = "255 0 0\n0 255 0\n0 0 255\n";
  const std::string ggr = "GIMP Gradient\nName: g\n1\n0 0.5 1 0 0 0 1 1 1 1 1 0 0\n";
  for (const std::string& text : {map, ggr}) {
    std::string error;
    const auto unix = ParsePalette(text, "p", &error);
    ASSERT_TRUE(unix) << error;
    const auto with = [&](const std::string& eol, const std::string& start) {
      std::string other = start;
      for (const char c : text) other += c == '\n' ? eol : std::string(1, c);
      return other;
    };
    for (const std::string& other : {with("\r\n", ""), with("\r", ""), with("\n", "\xEF\xBB\xBF"),
                                     with("\r", "\xEF\xBB\xBF")}) {
      SCOPED_TRACE(other);
      const auto g = ParsePalette(other, "p", &error);
      ASSERT_TRUE(g) << error;
      EXPECT_EQ(g->name(), unix->name());
      EXPECT_TRUE(*g == *unix);
    }
  }
}

// A GIMP gradient with its name, two segments and the blends that move the halfway point.
TEST(GradientTest, GimpGradients) {
  std::string error;
  const auto g = ParsePalette(
      "GIMP Gradient\nName: Two halves\n2\n"
      "0.000000 0.250000 0.500000 0 0 0 1 1 1 1 1 0 0\n"
      "0.500000 0.750000 1.000000 1 0 0 1 0 0 1 1 0 0\n",
      "file", &error);
  ASSERT_TRUE(g) << error;
  EXPECT_EQ(g->name(), "Two halves");
  ExpectNear(g->At(0.25), {0.5, 0.5, 0.5});      // halfway at the middle
  ExpectNear(g->At(0.125), {0.25, 0.25, 0.25});  // linear on either side of it
  ExpectNear(g->At(0.75), {0.5, 0, 0.5});        // the second segment, in RGB as given
  // Curved: the colour is halfway at the middle, wherever it lies.
  const auto curved =
      ParsePalette("GIMP Gradient\nName: c\n1\n0 0.2 1 0 0 0 1 1 1 1 1 1 0\n", "file", &error);
  ASSERT_TRUE(curved) << error;
  ExpectNear(curved->At(0.2), {0.5, 0.5, 0.5});
  // From red to blue round the hue circle: counter-clockwise through green, clockwise through
  // magenta.
  for (const auto& [space, between] :
       {std::pair{1, ColourF{0, 1, 0}}, std::pair{2, ColourF{1, 0, 1}}}) {
    const std::string text =
        "GIMP Gradient\nName: h\n1\n0 0.5 1 1 0 0 1 0 0 1 1 0 " + std::to_string(space) + "\n";
    const auto hue = ParsePalette(text, "file", &error);
    ASSERT_TRUE(hue) << error;
    const ColourF at = hue->At(0.5);
    EXPECT_NEAR(at.r, between.r, 1e-5);
    EXPECT_NEAR(at.g, between.g, 1e-5);
    EXPECT_NEAR(at.b, between.b, 1e-5);
  }
}

// A fault names its line; nothing is made of the file.
TEST(GradientTest, FaultsNameTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "no colours"},
      {"\n  \n", "no colours"},
      {"1 2 3\n4 5\n", "line 2: expected three whole numbers from 0 to 255"},
      {"1 2 3\n4 5 256\n", "line 2: expected three whole numbers"},
      {"1 2 3\n\n-1 5 6\n", "line 3: expected three whole numbers"},
      {"1.5 2 3\n", "line 1: expected three whole numbers"},
      {"GIMP Gradient\nName: x\nmany\n", "line 3: expected the number of segments"},
      {"GIMP Gradient\nName: x\n2\n0 0.5 1 0 0 0 1 1 1 1 1 0 0\n",
       "line 5: the file ends before its 2 segments do"},
      {"GIMP Gradient\nName: x\n1\n0 0.5 1 0 0 0 1 1 1 1 1\n",
       "line 4: expected the segment's blending"},
      {"GIMP Gradient\nName: x\n1\n0 0.5 1 0 0 0 1 2 1 1 1 0 0\n", "line 4: a position, colour"},
      {"GIMP Gradient\nName: x\n1\n0 0.5 0.9 0 0 0 1 1 1 1 1 0 0\n",
       "line 4: the segments end before position 1"},
      {"GIMP Gradient\nName: x\n2\n0 0.2 0.4 0 0 0 1 1 1 1 1 0 0\n0.5 0.7 1 0 0 0 1 1 1 1 1 0 0\n",
       "line 5: the segment does not start where the last one ended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParsePalette(c.text, "p", &error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

TEST(GradientTest, BuiltInsByName) {
  for (const std::string& name : kelvaro::BuiltInGradientNames()) {
    SCOPED_TRACE(name);
    const auto g = kelvaro::BuiltInGradient(name);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name(), name);
    ExpectNear(g->At(0.0), g->At(1.0));  // the loop closes
  }
  EXPECT_FALSE(kelvaro::BuiltInGradient("nonesuch"));
}

}  // namespace
